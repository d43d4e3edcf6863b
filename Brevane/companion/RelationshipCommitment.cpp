/*
 * Turns cadences and intents into numbers, words and titles, and commitments into JSON and back. A
 * cadence is its own number of days, while an intent has one table for its stored word and another
 * for its title. toJson and fromJson go through these same lookups, so what one writes the other
 * can read.
 */
#include "Brevane/companion/RelationshipCommitment.hpp"

namespace brevane {

namespace CJ = JsonFields;

namespace {
struct CadenceText {
    RelationshipCadence cadence;
    std::string_view title;
    std::string_view shortTitle;
};
constexpr std::array<CadenceText, 4> kCadences{{
    {RelationshipCadence::weekly, "Every week", "Weekly"},
    {RelationshipCadence::biweekly, "Every 2 weeks", "Every 2 weeks"},
    {RelationshipCadence::monthly, "Every month", "Monthly"},
    {RelationshipCadence::quarterly, "Every 3 months", "Quarterly"},
}};
// These words are written to JSON, so after a change here records that hold the old word no longer
// match.
constexpr EnumWords kIntents{std::array{
    std::pair{RelationshipIntent::stayClose, std::string_view("stayClose")},
    std::pair{RelationshipIntent::reconnect, std::string_view("reconnect")},
    std::pair{RelationshipIntent::followThrough, std::string_view("followThrough")},
    std::pair{RelationshipIntent::communicateBetter, std::string_view("communicateBetter")},
}};
// Display text, kept apart from kIntents so that its wording can change without touching stored
// records.
constexpr EnumWords kIntentTitles{std::array{
    std::pair{RelationshipIntent::stayClose, std::string_view("Stay close")},
    std::pair{RelationshipIntent::reconnect, std::string_view("Reconnect")},
    std::pair{RelationshipIntent::followThrough, std::string_view("Follow through")},
    std::pair{RelationshipIntent::communicateBetter, std::string_view("Communicate better")},
}};

// Returns a reference into the constant table, so the titles taken from it stay valid for the
// whole run.
const CadenceText &textOf(RelationshipCadence cadence) {
    for (const CadenceText &entry : kCadences)
        if (entry.cadence == cadence) return entry;
    return kCadences[0]; // unreachable: every case is in the table
}
} // namespace

std::int64_t days(RelationshipCadence cadence) { return static_cast<std::int64_t>(cadence); }

// Only the listed day counts convert: 14 gives biweekly, 10 gives nothing. The call is qualified
// because the parameter days hides the function of that name.
std::optional<RelationshipCadence> relationshipCadence(std::int64_t days) {
    for (RelationshipCadence cadence : allRelationshipCadences)
        if (brevane::days(cadence) == days) return cadence;
    return std::nullopt;
}

std::string_view title(RelationshipCadence cadence) { return textOf(cadence).title; }
std::string_view shortTitle(RelationshipCadence cadence) { return textOf(cadence).shortTitle; }

std::string_view word(RelationshipIntent intent) { return kIntents.word(intent); }
std::optional<RelationshipIntent> relationshipIntent(std::string_view word) { return kIntents.value(word); }
std::string_view title(RelationshipIntent intent) { return kIntentTitles.word(intent); }

json::Json RelationshipCommitment::toJson(const DateCodec &dates) const {
    return {{"handleID", handleID},
            {"cadence", days(cadence)},
            {"intent", std::string(word(intent))},
            {"createdAt", dates.encode(createdAt)}};
}

RelationshipCommitment RelationshipCommitment::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &o = CJ::object(value);
    // The values stand in the order of the struct's members, as the braced initialiser needs, and
    // are read in that order too.
    return {CJ::getString(o, "handleID"),
            CJ::getWith(o, "cadence",
                        [](const json::Json &number) {
                            const std::int64_t days = json::asInt(number);
                            // A day count without an enumerator, such as 10, ends decoding here,
                            // so a cadence the rest of the code cannot name never gets into a
                            // commitment.
                            if (const auto cadence = relationshipCadence(days)) return *cadence;
                            throw json::DecodeError("unknown cadence " + std::to_string(days));
                        }),
            CJ::getWord(o, "intent", kIntents), CJ::getDate(o, "createdAt", dates)};
}

} // namespace brevane
