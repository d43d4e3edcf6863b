/*
 * Turns the application state's enums and phase into text and some of that text back into values,
 * and compares proposed agent actions. Each enum has one constant table pairing its values with
 * words, and the free functions are thin lookups in it, so writing and reading cannot disagree.
 * The phase is a variant rather than an enum, so its word is picked by type and its text is taken
 * from the payload. Nothing here keeps mutable state, so calls may come in any order.
 */
#include "LumoraKivApp/state/KivAppStateTypes.hpp"

#include "Brevane/foundation/EnumWords.hpp"
#include "Brevane/foundation/Text.hpp"

#include <type_traits>

namespace lumora {

namespace {

using Types = KivAppStateTypes;
using brevane::EnumWords;

// These words are also what the user reads, so rewording a label here changes what
// relationshipFilterFromRaw accepts as well.
constexpr EnumWords kFilterRaw{
    std::array{std::pair{Types::RelationshipFilter::all, std::string_view("All")},
               std::pair{Types::RelationshipFilter::needsYou, std::string_view("Needs you")},
               std::pair{Types::RelationshipFilter::quiet, std::string_view("Quiet")},
               std::pair{Types::RelationshipFilter::personal, std::string_view("Personal")},
               std::pair{Types::RelationshipFilter::groups, std::string_view("Groups")}}};

// The array takes its size from its rows, so a new kind needs its row added by hand.
constexpr EnumWords kActionKindRaw{std::array{
    std::pair{Types::AgentAction::Kind::draft, std::string_view("draft")},
    std::pair{Types::AgentAction::Kind::reminder, std::string_view("reminder")},
    std::pair{Types::AgentAction::Kind::memory, std::string_view("memory")},
    std::pair{Types::AgentAction::Kind::standingTask, std::string_view("standingTask")},
    std::pair{Types::AgentAction::Kind::cancelStandingTask, std::string_view("cancelStandingTask")},
    std::pair{Types::AgentAction::Kind::morningBrief, std::string_view("morningBrief")}}};

constexpr EnumWords kTabWords{
    std::array{std::pair{Types::Tab::desk, std::string_view("desk")},
               std::pair{Types::Tab::agent, std::string_view("agent")},
               std::pair{Types::Tab::documents, std::string_view("documents")},
               std::pair{Types::Tab::relationships, std::string_view("relationships")},
               std::pair{Types::Tab::contacts, std::string_view("contacts")}}};

// Scenes, like the WhatsApp states below, are only turned into words here; no function reads them
// back.
constexpr EnumWords kSceneWords{
    std::array{std::pair{Types::DemoFilmScene::today, std::string_view("today")},
               std::pair{Types::DemoFilmScene::agent, std::string_view("agent")},
               std::pair{Types::DemoFilmScene::relationships, std::string_view("relationships")},
               std::pair{Types::DemoFilmScene::callToAction, std::string_view("callToAction")}}};

constexpr EnumWords kWhatsAppWords{
    std::array{std::pair{Types::WhatsAppIntegrationStatus::notInstalled, std::string_view("notInstalled")},
               std::pair{Types::WhatsAppIntegrationStatus::off, std::string_view("off")},
               std::pair{Types::WhatsAppIntegrationStatus::on, std::string_view("on")}}};

} // namespace

// Written out by hand because a defaulted comparison would compare every string exactly. An "é"
// stored as one code point equals "e" plus a combining accent in the title, but not in input or
// outcome, which must match exactly. A field added to the struct takes no part until it is named
// here.
bool KivAppStateTypes::AgentAction::operator==(const AgentAction &other) const {
    return id == other.id && kind == other.kind &&
           brevane::text::canonicallyEqual(handleID, other.handleID) &&
           brevane::text::canonicallyEqual(personName, other.personName) &&
           brevane::text::canonicallyEqual(title, other.title) && input == other.input &&
           applied == other.applied && outcome == other.outcome && savePending == other.savePending;
}

std::string_view rawValue(KivAppStateTypes::RelationshipFilter filter) { return kFilterRaw.word(filter); }
std::optional<KivAppStateTypes::RelationshipFilter> relationshipFilterFromRaw(std::string_view raw) {
    return kFilterRaw.value(raw);
}
std::string_view rawValue(KivAppStateTypes::AgentAction::Kind kind) { return kActionKindRaw.word(kind); }
// The result is optional, so a caller has to deal with text that names no kind.
std::optional<KivAppStateTypes::AgentAction::Kind> agentActionKindFromRaw(std::string_view raw) {
    return kActionKindRaw.value(raw);
}

std::string_view word(KivAppStateTypes::Tab tab) { return kTabWords.word(tab); }
std::optional<KivAppStateTypes::Tab> tabFromWord(std::string_view word) { return kTabWords.value(word); }
std::string_view word(KivAppStateTypes::DemoFilmScene scene) { return kSceneWords.word(scene); }
std::string_view word(KivAppStateTypes::WhatsAppIntegrationStatus status) {
    return kWhatsAppWords.word(status);
}

std::string_view phaseWord(const KivAppStateTypes::Phase &phase) {
    return std::visit(
        [](const auto &p) -> std::string_view {
            using P = std::decay_t<decltype(p)>;
            // decltype(p) is a const reference, so without the decay no branch would match and
            // each phase would read "ready". Ready itself is reached through the final else, and
            // so would be any alternative added to Phase without a branch of its own.
            if constexpr (std::is_same_v<P, Types::NeedsAccess>)
                return "needsAccess";
            else if constexpr (std::is_same_v<P, Types::Indexing>)
                return "indexing";
            else if constexpr (std::is_same_v<P, Types::Failed>)
                return "failed";
            else if constexpr (std::is_same_v<P, Types::CheckingAccess>)
                return "checkingAccess";
            else
                return "ready";
        },
        phase);
}

// Returns a copy, so the text outlives the phase it came from. Failed{"Disk full"} gives "Disk
// full", while Ready matches neither get_if and gives an empty string.
std::string phaseText(const KivAppStateTypes::Phase &phase) {
    if (const auto *indexing = std::get_if<Types::Indexing>(&phase)) return indexing->text;
    if (const auto *failed = std::get_if<Types::Failed>(&phase)) return failed->message;
    return {};
}

} // namespace lumora
