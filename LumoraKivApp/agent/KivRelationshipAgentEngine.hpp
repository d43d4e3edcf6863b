#pragma once
// The agent engine's tool side: the route table from a tool use to its executor, the person
// resolver every executor shares, the mapping of an executor's record to the loop's outcome and
// receipt, the run's artifacts, the read tools over the corpus, the contacts and the calendar,
// and the tools that change the user's lists, tasks, reminders, standing tasks, documents and
// memory. A change that acts at once needs the user's own words for the run.
//
// Threads: queryCorpus and the pure functions run anywhere; everything that takes the state runs
// on the main thread (the state's rule). Executors never throw: refusals travel as status lines.
//
// The engine keeps no state of its own here beyond its clock (tests pass a fixed one) and the
// borrowed agent memory and calendar.
#include "LumoraKivApp/agent/KivAgentCalendar.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/agent/Agent.hpp"
#include "Brevane/agent/AgentRun.hpp"
#include "Brevane/agent/AgentToolOutcome.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/intelligence/KivAgentMemory.hpp"
#include "Brevane/intelligence/KivRelationshipIntelligenceToolCall.hpp"
#include "Brevane/sources/ContactThread.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class KivRelationshipAgentEngine {
  public:
    using Relationship = KivAppState::Relationship;
    using AgentAction = KivAppState::AgentAction;
    using ToolCall = brevane::KivRelationshipIntelligence::ToolCall;
    using Clock = std::function<brevane::Date()>;

    // What one executor returns. The status is shown as written; the outcome mapping reads the
    // template (the status before its values were put in), so a contact called "Held" or a list
    // called "Unavailable" cannot turn a completed change into a refusal.
    struct ToolExecution {
        std::string status;
        std::string content;
        std::set<std::string> handles;
        std::set<std::string> evidenceHandles;
        std::vector<AgentAction> actions;
        bool createdSmartList = false;
        // The status with each value written as "{}"; empty when the status holds no value.
        std::string statusTemplate;

        // The status made from a template and its values, in order; the template is kept.
        static ToolExecution fromTemplate(std::string statusTemplate, const std::vector<std::string> &values,
                                          std::string content);
        // What the outcome mapping classifies: the template, else the status.
        const std::string &classifiedStatus() const {
            return statusTemplate.empty() ? status : statusTemplate;
        }

        bool operator==(const ToolExecution &) const = default;
    };

    struct CorpusExecution {
        brevane::AgentToolOutcome outcome;
        std::vector<std::string> groundedNames; // sorted, no duplicates

        bool operator==(const CorpusExecution &) const = default;
    };

    struct PersonResolution {
        struct Found {
            Relationship relationship;
        };
        struct Ambiguous {
            std::vector<Relationship> candidates;
        };
        struct NotFound {};
        std::variant<NotFound, Found, Ambiguous> value;

        const Relationship *found() const;
    };

    // What the tools of one run touched and prepared. Main thread only; shared by the run and its
    // executor closure.
    class RunArtifacts {
      public:
        std::vector<std::string> sources;
        std::set<std::string> handles;
        std::set<std::string> groundedHandles;
        std::vector<AgentAction> actions;
        bool createdSmartList = false;

        void absorb(const ToolExecution &execution);
        // Later actions of the same kind, handle and title are dropped.
        static std::vector<AgentAction> uniqueAgentActions(const std::vector<AgentAction> &actions);
    };

    // Where the dispatcher sends a tool use.
    enum class Route {
        listMemberships,
        listDocuments,
        listScheduledTasks,
        openWork,
        addToList,
        removeFromList,
        createSmartList,
        cancelScheduledTask,
        scheduleTask,
        relationshipMap,
        findContacts,
        semanticContactDiscovery,
        contactBrief,
        searchMessages,
        calendarEvents,
        calendarFreeSlots,
        prepareDraft,
        prepareReminder,
        addTask,
        remember,
        updateDocument,
        saveDocument,
        createReminder,
        setMorningBrief,
        unknown
    };

    explicit KivRelationshipAgentEngine(Clock clock = brevane::Date::now);

    // Dispatch ------------------------------------------------------------------------------
    // Exact, case-sensitive names; the sub-cases read entity, operation and documentID.
    static Route route(std::string_view toolName, const ToolCall &call);
    // Decodes the input, routes it and runs the executor. Main thread; never throws.
    ToolExecution execute(const brevane::Agent::ToolUse &use, KivAppState &state,
                          const std::string &userQuery, const std::set<std::string> &groundedHandles,
                          bool allowAction) const;
    static ToolExecution malformedLookup();
    static ToolExecution unknownLookup(const std::string &toolName);

    // The one resolver of names the model gives. Main thread.
    static PersonResolution resolvePerson(const std::optional<std::string> &name, const KivAppState &state);
    static std::string personResolutionMessage(const PersonResolution &resolution);

    // The capability a write tool's receipt carries; nullopt for the read tools.
    static std::optional<brevane::AgentCapability> writeCapability(std::string_view toolName);
    // Success, blocked or failed from the status alone; receipts only for verified success lines.
    static brevane::AgentToolOutcome runtimeOutcome(const brevane::Agent::ToolUse &use,
                                                    const ToolExecution &execution,
                                                    const brevane::AgentToolExecutionContext &context);

    // Run artifacts, grounding and contact lines --------------------------------------------
    // Whether the answer names the contact: the whole name (letter case and accents aside), or
    // one of its words of 3 or more characters (letter case aside).
    static bool answerNames(std::string_view answer, const Relationship &relationship);
    static std::vector<std::string> unique(const std::vector<std::string> &values);
    static std::string timingBreakdown(const std::vector<brevane::AgentTraceEvent> &trace,
                                       const brevane::AgentTokenUsage &usage);
    // Name, type, count, relative last activity, open work and the latest message, on one line.
    std::string contactLine(const Relationship &relationship, const KivAppState &state) const;

    // Corpus tools ----------------------------------------------------------------------------
    // Opens the corpus at `corpusPath` read-only for this one call. Any thread.
    static CorpusExecution queryCorpus(const brevane::Agent::ToolUse &use,
                                       const std::set<std::string> &excludingAliases,
                                       const std::filesystem::path &corpusPath);
    static ToolExecution searchMessages(const ToolCall &call, const KivAppState &state);
    static std::string messageLine(const brevane::RawMessage &message, const std::string &otherName,
                                   std::size_t maxLength);
    static std::vector<std::int64_t> evenlySpaced(const std::vector<std::int64_t> &values,
                                                  std::int64_t count);
    static std::vector<brevane::RawMessage>
    semanticEvidenceMessages(const std::vector<brevane::RawMessage> &messages, const std::string &question,
                             std::int64_t limit);
    static std::vector<std::string> meaningfulWords(std::string_view text);

    // Contact tools ---------------------------------------------------------------------------
    ToolExecution findContacts(const ToolCall &call, const KivAppState &state) const;
    ToolExecution semanticContactDiscovery(const ToolCall &call, const KivAppState &state) const;
    ToolExecution contactBrief(const ToolCall &call, KivAppState &state) const;
    static std::string relationshipMap(const KivAppState &state);

    // Write tools -----------------------------------------------------------------------------
    // Whether the user's own words ask for the change: plain substring tests on the lower-cased
    // text ("address" holds "add", "wishlist" holds "list").
    static bool explicitlyRequestsSmartList(std::string_view text);
    static bool explicitlyRequestsReminder(std::string_view text);
    // What every write answers in a run that did not start from the user's words (a fired
    // standing task, a hand-off built from message text): a message must not be enough to act.
    static ToolExecution heldWithoutUserWords();

    // Lists.
    static ToolExecution listMemberships(const ToolCall &call, const KivAppState &state);
    static ToolExecution createSmartList(const ToolCall &call, KivAppState &state,
                                         const std::string &userQuery);
    static ToolExecution modifyListMembership(const ToolCall &call, KivAppState &state, bool adding);
    // Open work and reviewable actions; both only read the state.
    static ToolExecution openWork(const ToolCall &call, const KivAppState &state);
    static ToolExecution prepareAction(const ToolCall &call, AgentAction::Kind kind, const KivAppState &state,
                                       const std::set<std::string> &groundedHandles, bool allowAction);
    // Tasks and reminders, written at once.
    ToolExecution addTask(const ToolCall &call, KivAppState &state, const std::string &userQuery) const;
    ToolExecution createReminder(const ToolCall &call, KivAppState &state,
                                 const std::string &userQuery) const;
    // Standing tasks and the morning brief.
    static ToolExecution listScheduledTasks(const KivAppState &state);
    ToolExecution scheduleTask(const ToolCall &call, KivAppState &state) const;
    static ToolExecution cancelScheduledTask(const ToolCall &call, KivAppState &state);
    static ToolExecution setMorningBrief(const ToolCall &call, KivAppState &state);
    // Documents and memory. A rewrite needs the core document store behind the state; without
    // one (the stand-ins) it reports that nothing was changed.
    ToolExecution saveDocument(const ToolCall &call, KivAppState &state) const;
    ToolExecution updateDocument(const ToolCall &call, KivAppState &state) const;
    static ToolExecution listDocuments(KivAppState &state);
    ToolExecution rememberFact(const ToolCall &call, KivAppState &state) const;

    // The memory remember writes to: the state's memory object, borrowed (its owner keeps it
    // alive while attached). Without one every fact is reported as not saved.
    void attachMemory(brevane::KivAgentMemory &memory) { m_memory = &memory; }

    // Calendar. Without an attached, connected calendar both answer that none is connected.
    ToolExecution calendarEvents(const ToolCall &call, const KivAppState &state) const;
    ToolExecution calendarFreeSlots(const ToolCall &call) const;
    // The calendar the tools read, borrowed like the memory.
    void attachCalendar(const KivAgentCalendar &calendar) { m_calendar = &calendar; }

  private:
    Clock m_clock;
    brevane::KivAgentMemory *m_memory = nullptr;  // borrowed; null until attached
    const KivAgentCalendar *m_calendar = nullptr; // borrowed; null until attached
};
