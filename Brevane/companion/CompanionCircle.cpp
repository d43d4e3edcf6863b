/*
 * Converts the circle's person statuses, requested updates and kept preferences to and from JSON,
 * and decides whether a preference is valid and which of two wins. Two word tables serve both
 * directions, so a word written is also one that can be read. Decoding checks the form of the
 * fields but not their meaning, so a decoded preference still has to be asked for isValid.
 */
#include "Brevane/companion/CompanionCircle.hpp"

#include "Brevane/companion/RelationshipCommitment.hpp"
#include "Brevane/foundation/Text.hpp"

namespace brevane {

namespace CJ = JsonFields;

namespace {
// These words are the JSON form of each action. Renaming one breaks the exchange with a peer that
// still uses the old word.
constexpr EnumWords kActions{std::array{
    std::pair{CompanionCirclePerson::Action::reply, std::string_view("reply")},
    std::pair{CompanionCirclePerson::Action::checkIn, std::string_view("check_in")},
    std::pair{CompanionCirclePerson::Action::giveSpace, std::string_view("give_space")},
    std::pair{CompanionCirclePerson::Action::onTrack, std::string_view("on_track")},
    std::pair{CompanionCirclePerson::Action::unavailable, std::string_view("unavailable")},
}};
constexpr EnumWords kOperations{std::array{
    std::pair{CompanionCircleOperation::upsert, std::string_view("upsert")},
    std::pair{CompanionCircleOperation::remove, std::string_view("remove")},
}};

// Shared by updates and preferences, so both write the pair under the same keys.
void putChoice(json::Json &out, const std::optional<std::int64_t> &cadenceDays,
               const std::optional<std::string> &intent) {
    CJ::putOptional(out, "cadenceDays", cadenceDays);
    CJ::putOptional(out, "intent", intent);
}
} // namespace

std::string_view CompanionCirclePerson::word(Action action) { return kActions.word(action); }
std::optional<CompanionCirclePerson::Action> CompanionCirclePerson::actionFromWord(std::string_view word) {
    return kActions.value(word);
}

json::Json CompanionCirclePerson::toJson(const DateCodec &dates) const {
    json::Json out = {{"personID", personID},
                      {"cadenceDays", cadenceDays},
                      {"intent", intent},
                      {"action", std::string(word(action))},
                      {"nextCheckInAt", dates.encode(nextCheckInAt)}};
    CJ::putOptional(out, "displayName", displayName);
    CJ::putOptional(out, "daysSinceContact", daysSinceContact);
    return out;
}

CompanionCirclePerson CompanionCirclePerson::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &o = CJ::object(value);
    // The values fill the struct by position, so their order must follow the declaration of the
    // members. Braces also fix evaluation from left to right, so the first bad field in this order
    // is the one that fails.
    return {CJ::getString(o, "personID"),          CJ::optString(o, "displayName"),
            CJ::getInt(o, "cadenceDays"),          CJ::getString(o, "intent"),
            CJ::getWord(o, "action", kActions),    CJ::optInt(o, "daysSinceContact"),
            CJ::getDate(o, "nextCheckInAt", dates)};
}

std::string_view word(CompanionCircleOperation operation) { return kOperations.word(operation); }
std::optional<CompanionCircleOperation> companionCircleOperation(std::string_view word) {
    return kOperations.value(word);
}

json::Json CompanionCircleUpdate::toJson() const {
    json::Json out = {{"personID", personID}, {"operation", std::string(word(operation))}};
    putChoice(out, cadenceDays, intent);
    return out;
}

CompanionCircleUpdate CompanionCircleUpdate::fromJson(const json::Json &value) {
    const json::Json &o = CJ::object(value);
    return {CJ::getString(o, "personID"), CJ::getWord(o, "operation", kOperations),
            CJ::optInt(o, "cadenceDays"), CJ::optString(o, "intent")};
}

// For example, an upsert for "p1_x" needs both a known cadence and a known intent, and a remove
// for the same person must carry neither.
bool CompanionCirclePreference::isValid() const {
    if (!text::startsWith(personID, "p1_")) return false;
    // The limit is in characters, not bytes, so an id with multi-byte characters may take more
    // than 128 bytes.
    if (text::characterCount(personID) > maximumPersonIDCharacters) return false;
    if (operation == Operation::remove) return !cadenceDays && !intent;
    // The presence tests come first because the lookups dereference both optionals.
    return cadenceDays && intent && relationshipCadence(*cadenceDays) && relationshipIntent(*intent);
}

// Since the comparison is strict in both steps, two different preferences never supersede each
// other at once, and the outcome does not depend on which arrives first.
bool CompanionCirclePreference::supersedes(const CompanionCirclePreference &other) const {
    if (modifiedAt != other.modifiedAt) return modifiedAt > other.modifiedAt;
    // Lower-casing makes the spelling of the UUID irrelevant. An id starting with "B" beats one
    // starting with "a", although "B" sorts before "a" in raw bytes.
    return text::lower(changeID) > text::lower(other.changeID);
}

json::Json CompanionCirclePreference::toJson(const DateCodec &dates) const {
    json::Json out = {{"personID", personID},
                      {"operation", std::string(word(operation))},
                      {"modifiedAt", dates.encode(modifiedAt)},
                      {"changeID", CJ::writeUUID(changeID)}};
    putChoice(out, cadenceDays, intent);
    return out;
}

CompanionCirclePreference CompanionCirclePreference::fromJson(const json::Json &value,
                                                              const DateCodec &dates) {
    const json::Json &o = CJ::object(value);
    return {CJ::getString(o, "personID"),        CJ::getWord(o, "operation", kOperations),
            CJ::optInt(o, "cadenceDays"),        CJ::optString(o, "intent"),
            CJ::getDate(o, "modifiedAt", dates), CJ::getUUID(o, "changeID")};
}

} // namespace brevane
