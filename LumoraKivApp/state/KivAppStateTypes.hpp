#pragma once
// The application state's small value types: its phase, page, detail and filter, the agent's
// answers and proposed actions, the results of an analysis and the per-person summary. Plain
// values, no Qt; KivAppState inherits this struct so they read as KivAppState::Phase and so on.
#include "Brevane/corpus/PersonResolver.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/AliasKey.hpp"
#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/sources/MessagesDatabaseAccess.hpp"
#include "Brevane/sources/NamelessNames.hpp"
#include "Brevane/work/KivWorkQueue.hpp"
#include "LumoraKivApp/lists/records/KivNamedBy.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace lumora {

struct KivAppStateTypes {
    // The application's phase; the root view switches on it. Cases in declaration order.
    struct NeedsAccess {
        brevane::MessagesDatabaseAccess access; // the last probe's result
        bool operator==(const NeedsAccess &) const = default;
    };
    struct Indexing {
        std::string text; // progress text
        bool operator==(const Indexing &) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed &) const = default;
    };
    struct CheckingAccess {
        bool operator==(const CheckingAccess &) const = default;
    };
    struct Ready {
        bool operator==(const Ready &) const = default;
    };
    // Equal when the cases are equal and so are their payloads.
    using Phase = std::variant<NeedsAccess, Indexing, Failed, CheckingAccess, Ready>;

    enum class Tab { desk, agent, documents, relationships, contacts };

    // What the detail column shows.
    struct PersonDetail {
        std::string handleID;
        bool operator==(const PersonDetail &) const = default;
    };
    struct GroupDetail {
        std::string groupID; // UUID text, upper-case
        bool operator==(const GroupDetail &) const = default;
    };
    struct SmartListDetail {
        std::string listID; // UUID text, upper-case
        bool operator==(const SmartListDetail &) const = default;
    };
    // A person and a group are never equal, even when their texts coincide.
    using Detail = std::variant<PersonDetail, GroupDetail, SmartListDetail>;

    // The People tab's filter; its raw value is also its label.
    enum class RelationshipFilter { all, needsYou, quiet, personal, groups };
    static constexpr std::array<RelationshipFilter, 5> kAllRelationshipFilters{
        RelationshipFilter::all, RelationshipFilter::needsYou, RelationshipFilter::quiet,
        RelationshipFilter::personal, RelationshipFilter::groups};

    enum class DemoFilmScene { today, agent, relationships, callToAction };
    enum class WhatsAppIntegrationStatus { notInstalled, off, on };

    // The per-person summary the People lists hold; identified by `id` (the handle).
    struct Relationship {
        std::string id;
        std::string handleID;
        std::string name;
        brevane::Date firstMessageAt;
        brevane::Date lastMessageAt;
        std::string lastMessagePreview;
        bool lastMessageIsFromMe = false;
        std::int64_t totalMessages = 0;
        std::int64_t sentMessages = 0;
        std::int64_t receivedMessages = 0;
        std::int64_t openLoopCount = 0; // visible work items of this handle
        bool operator==(const Relationship &) const = default;
    };

    // The People header's counts.
    struct RelationshipOverview {
        std::int64_t relationshipCount = 0;
        std::int64_t touchedLast30Days = 0;
        std::int64_t touchedPrevious30Days = 0;
        std::int64_t needYouCount = 0;
        std::int64_t quietCount = 0;
        bool operator==(const RelationshipOverview &) const = default;
    };

    // An action the agent proposes for review. A draft or a reminder opens its sheet; the other
    // kinds are changes the agent was not allowed to make on its own word (a fact about the user,
    // a standing task or its cancellation, the morning brief), applied by the user's click.
    struct AgentAction {
        enum class Kind { draft, reminder, memory, standingTask, cancelStandingTask, morningBrief };
        std::string id; // UUID text
        Kind kind = Kind::draft;
        std::string handleID;   // empty for the kinds the user confirms
        std::string personName; // empty for the kinds the user confirms
        std::string title;      // what the user reads: for a confirmed kind, exactly what changes
        // The kinds the user confirms: the tool input their click applies (a JSON object text).
        std::string input{};
        // Set once a click applied it; it never applies again.
        bool applied = false;
        // The change's own line from the last click; empty before one.
        std::string outcome{};
        // Applied, but its store refused the file and holds it for the next save: the row reads
        // "not saved yet", not done, until a save goes through.
        bool savePending = false;

        bool isConfirmed() const { return kind != Kind::draft && kind != Kind::reminder; }
        // Texts compare by canonical equivalence, as the user sees them.
        bool operator==(const AgentAction &other) const;
    };

    // One answer of the agent on the Agent page.
    struct AgentResult {
        std::string id; // UUID text
        std::string query;
        std::string title;
        // Who named what the title shows (a type's name, or our own wording): a list saved from
        // the answer keeps it.
        lumora::KivNamedBy titleNamedBy = lumora::KivNamedBy::user;
        std::string summary;
        std::vector<Relationship> contacts;
        bool canSave = false; // may be saved as a smart list
        std::vector<std::string> sources;
        bool isIntelligent = false; // from the model, not the local list parser
        std::vector<AgentAction> actions;
    };

    // A full analysis, applied on the main thread.
    struct Analysis {
        std::vector<brevane::ContactThread> threads;
        std::map<std::string, std::string> names; // display name by handle
        std::vector<brevane::KivWorkQueue::Item> workItems;
        std::optional<brevane::Date> sourceModifiedAt;
        std::vector<brevane::ContactThread> groupThreads;
        std::vector<brevane::ContactThread> people; // every person known, without messages
    };

    // An analysis of the changed conversations only, merged into the published threads.
    struct IncrementalAnalysis {
        std::vector<brevane::ContactThread> directThreads;
        std::set<std::string> replacedDirectPersonIDs;
        std::unordered_set<brevane::AliasKey> replacedDirectAliases;
        std::vector<brevane::ContactThread> groupThreads;
        std::set<std::string> replacedGroupGUIDs;
        std::map<std::string, std::string> names;
        std::optional<brevane::Date> sourceModifiedAt;
        std::optional<std::vector<brevane::ContactThread>>
            people; // every person, no messages; none: unchanged
        std::optional<std::vector<brevane::PersonResolver::MergeProposal>> mergeProposals; // none: unchanged
        std::optional<std::set<std::string>> whatsappOnlyHandles;                          // none: unchanged
    };

    // An incremental merge worked out off the main thread against the published threads of one
    // publication: valid only while that publication is current.
    struct PreparedMerge {
        std::uint64_t publication = 0;
        brevane::NamelessNames nameless; // over the merged threads, the names and the people
        // The merged threads in their order: a published place kept, or a place in the analysis's
        // direct threads.
        struct Place {
            bool published = false;
            std::size_t at = 0;
        };
        std::vector<Place> order;
    };
};

// Raw values: the filter's label ("Needs you") and the action kind's word ("draft"); the readers
// match exactly, case and spaces included.
std::string_view rawValue(KivAppStateTypes::RelationshipFilter filter);
std::optional<KivAppStateTypes::RelationshipFilter> relationshipFilterFromRaw(std::string_view raw);
std::string_view rawValue(KivAppStateTypes::AgentAction::Kind kind);
std::optional<KivAppStateTypes::AgentAction::Kind> agentActionKindFromRaw(std::string_view raw);

// Words for the views (QML binds on texts): "desk", "needsAccess", "notInstalled", ...
std::string_view word(KivAppStateTypes::Tab tab);
std::optional<KivAppStateTypes::Tab> tabFromWord(std::string_view word);
std::string_view word(KivAppStateTypes::DemoFilmScene scene);
std::string_view word(KivAppStateTypes::WhatsAppIntegrationStatus status);
std::string_view phaseWord(const KivAppStateTypes::Phase &phase);
// The indexing text or the failure message; empty for the other phases.
std::string phaseText(const KivAppStateTypes::Phase &phase);

} // namespace lumora
