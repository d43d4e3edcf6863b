/*
 * Converts film plans and beats to and from JSON, and gives each validation case its message and
 * rejection code. The enum word tables serve writing and reading alike, so a word that toJson
 * emits is one that fromJson accepts. Decoding settles only shape and vocabulary; limits on beats,
 * wording and cited messages are left to validate and review in UsFilmAnalyzer. Those raise
 * UsFilmValidationError, whose message is fixed on construction while its code is built on
 * request.
 */
#include "Brevane/reports/UsFilmPlan.hpp"

#include "Brevane/foundation/EnumWords.hpp"

namespace brevane {

using namespace JsonFields;

namespace {

// These words are part of the JSON form: after a change, documents holding the old word fail in
// readWord.
constexpr EnumWords kTones{std::array{
    std::pair{UsFilmTone::sweet, std::string_view("sweet")},
    std::pair{UsFilmTone::funny, std::string_view("funny")},
}};

// Besides being the JSON form, these words complete the "invalid_" rejection code, so renaming one
// changes that code too.
constexpr EnumWords kKinds{std::array{
    std::pair{UsFilmBeatKind::stat, std::string_view("stat")},
    std::pair{UsFilmBeatKind::quote, std::string_view("quote")},
    std::pair{UsFilmBeatKind::exchange, std::string_view("exchange")},
    std::pair{UsFilmBeatKind::signature, std::string_view("signature")},
}};

using Case = UsFilmValidationError::Case;

// Becomes the what() text of the exception. A new Case needs an entry both here and in
// kRejectionCodes.
constexpr EnumWords kCaseTexts{std::array{
    std::pair{Case::unsupportedSchema, std::string_view("The film plan used an unsupported format.")},
    std::pair{Case::wrongTone, std::string_view("The film did not match the tone you selected.")},
    std::pair{Case::invalidStructure, std::string_view("The film did not contain a complete story.")},
    std::pair{Case::invalidCopy, std::string_view("The film included unsupported generated wording.")},
    std::pair{Case::unsupportedStatistic,
              std::string_view("The film tried to use a statistic that was not verified.")},
    std::pair{Case::missingMessage,
              std::string_view("The film referenced a message that was not in the selected conversation.")},
    std::pair{Case::unsafeQuote,
              std::string_view("One of the selected messages was not safe to place in a film.")},
}};

// invalidStructure's code goes on with the beat kind that broke the story.
constexpr EnumWords kRejectionCodes{std::array{
    std::pair{Case::unsupportedSchema, std::string_view("unsupported_schema")},
    std::pair{Case::wrongTone, std::string_view("wrong_tone")},
    std::pair{Case::invalidStructure, std::string_view("invalid_")},
    std::pair{Case::invalidCopy, std::string_view("invalid_beat_copy")},
    std::pair{Case::unsupportedStatistic, std::string_view("unsupported_statistic")},
    std::pair{Case::missingMessage, std::string_view("missing_source")},
    std::pair{Case::unsafeQuote, std::string_view("unsafe_or_reused_source")},
}};

// T is deduced from the parse function passed in. A word the table lacks becomes a DecodeError
// quoting it, so no default value can slip into a plan.
template <class T> T readWord(const json::Json &v, std::optional<T> (*parse)(std::string_view)) {
    const std::string word = json::asString(v);
    const auto parsed = parse(word);
    if (!parsed) throw json::DecodeError("unknown word \"" + word + "\"");
    return *parsed;
}

json::Json copyJson(const UsFilmCopy &copy) { return {{"headline", copy.headline}, {"body", copy.body}}; }

// Braces fill the members by position, so the order has to follow UsFilmCopy's declaration; they
// also evaluate left to right, so a bad headline is reported before a bad body.
UsFilmCopy readCopy(const json::Json &v) { return {getString(v, "headline"), getString(v, "body")}; }

} // namespace

namespace UsFilmWords {
std::string_view word(UsFilmTone tone) { return kTones.word(tone); }
std::string_view word(UsFilmBeatKind kind) { return kKinds.word(kind); }
std::optional<UsFilmTone> tone(std::string_view word) { return kTones.value(word); }
std::optional<UsFilmBeatKind> kind(std::string_view word) { return kKinds.value(word); }
} // namespace UsFilmWords

json::Json UsFilmBeat::toJson() const {
    json::Json out = {{"id", id},
                      {"kind", std::string(UsFilmWords::word(kind))},
                      {"caption", caption},
                      {"source_message_ids", sourceMessageIDs}};
    // stat_key is left out when there is no key, matching the optional read in fromJson, while
    // source_message_ids is written even when empty.
    if (statKey) out["stat_key"] = std::string(UsFilmStatKeys::word(*statKey));
    return out;
}

UsFilmBeat UsFilmBeat::fromJson(const json::Json &value) {
    UsFilmBeat beat;
    beat.id = getString(value, "id");
    beat.kind = getWith(value, "kind", [](const json::Json &v) { return readWord(v, &UsFilmWords::kind); });
    beat.caption = getString(value, "caption");
    beat.statKey = optWith(value, "stat_key",
                           [](const json::Json &v) { return readWord(v, &UsFilmStatKeys::fromWord); });
    // The list may be missing, and the beat then cites no messages, which is what a stat beat
    // needs. Whether the count suits the other kinds is decided in validateBeat.
    if (member(value, "source_message_ids"))
        beat.sourceMessageIDs =
            getListWith(value, "source_message_ids", [](const json::Json &v) { return json::asString(v); });
    return beat;
}

json::Json UsFilmPlan::toJson() const {
    json::Json list = json::Json::array();
    for (const UsFilmBeat &beat : beats)
        list.push_back(beat.toJson());
    return {{"schema_version", schemaVersion},
            {"tone", std::string(UsFilmWords::word(tone))},
            {"opening", copyJson(opening)},
            {"beats", std::move(list)},
            {"closing", copyJson(closing)}};
}

// schema_version is read but not compared here: a plan of another version decodes if its fields
// fit, and validate then rejects it with unsupportedSchema.
UsFilmPlan UsFilmPlan::fromJson(const json::Json &value) {
    UsFilmPlan plan;
    plan.schemaVersion = getInt(value, "schema_version");
    plan.tone = getWith(value, "tone", [](const json::Json &v) { return readWord(v, &UsFilmWords::tone); });
    plan.opening = getWith(value, "opening", readCopy);
    plan.beats = getListWith(value, "beats", [](const json::Json &v) { return UsFilmBeat::fromJson(v); });
    plan.closing = getWith(value, "closing", readCopy);
    return plan;
}

// text can be called in the base initializer, before m_value is set, because it works from its
// argument alone. The explicit std::string is needed since runtime_error has no string_view
// constructor.
UsFilmValidationError::UsFilmValidationError(Case value)
    : std::runtime_error(std::string(text(value))), m_value(value) {}

std::string_view UsFilmValidationError::text(Case value) { return kCaseTexts.word(value); }

// The kind matters only for invalidStructure: with an exchange beat the code is
// "invalid_exchange", whereas missingMessage gives "missing_source" for any kind.
std::string UsFilmValidationError::rejectionCode(UsFilmBeatKind kind) const {
    std::string code(kRejectionCodes.word(m_value));
    if (m_value == Case::invalidStructure) code += UsFilmWords::word(kind);
    return code;
}

} // namespace brevane
