/*
 * Converts nudges and the archetype to and from JSON, using a single table of kind words for both
 * directions so that reading and writing cannot drift apart.
 */
#include "Brevane/companion/CompanionNudge.hpp"

namespace brevane {

namespace CJ = JsonFields;

namespace {
// A new Kind needs a row here. Changing a word makes JSON written with the old one unreadable as
// that kind.
constexpr EnumWords kKinds{std::array{
    std::pair{CompanionNudge::Kind::waiting, std::string_view("waiting")},
    std::pair{CompanionNudge::Kind::warmthDip, std::string_view("warmth_dip")},
    std::pair{CompanionNudge::Kind::neglected, std::string_view("neglected")},
}};
} // namespace

std::string_view CompanionNudge::word(Kind kind) { return kKinds.word(kind); }
std::optional<CompanionNudge::Kind> CompanionNudge::kindFromWord(std::string_view word) {
    return kKinds.value(word);
}

json::Json CompanionNudge::toJson() const {
    return {{"id", CJ::writeUUID(id)},
            {"kind", std::string(word(kind))},
            {"personID", personID},
            {"summary", summary},
            {"suggestedQuestion", suggestedQuestion}};
}

CompanionNudge CompanionNudge::fromJson(const json::Json &value) {
    const json::Json &o = CJ::object(value);
    // The order follows the member declarations; the last three are all strings, so a swap among
    // them would compile and silently mix up their contents.
    return {CJ::getUUID(o, "id"), CJ::getWord(o, "kind", kKinds), CJ::getString(o, "personID"),
            CJ::getString(o, "summary"), CJ::getString(o, "suggestedQuestion")};
}

json::Json CompanionArchetype::toJson() const {
    return {{"title", title}, {"description", description}, {"isAIEnhanced", isAIEnhanced}};
}

CompanionArchetype CompanionArchetype::fromJson(const json::Json &value) {
    const json::Json &o = CJ::object(value);
    return {CJ::getString(o, "title"), CJ::getString(o, "description"), CJ::getBool(o, "isAIEnhanced")};
}

} // namespace brevane
