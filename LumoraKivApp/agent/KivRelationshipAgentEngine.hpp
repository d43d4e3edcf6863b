#pragma once
// The agent engine's tool side: the route table from a tool use to its executor, the person
// resolver every executor shares, the mapping of an executor's record to the loop's outcome and
// receipt, the run's artifacts, the read tools over the corpus, the contacts and the calendar,
// and the tools that change the user's lists, tasks, reminders, standing tasks, documents and
// memory. A change that acts at once needs the user's own words for the run. Every line an
// executor returns is built by brevane::text::Line, which neutralises and marks outside values;
// once the model's context holds a marked line, a fact about the user, a standing task and the
// morning brief become prepared actions the user confirms on the Agent page.
//
// Threads: queryCorpus and the pure functions run anywhere; everything that takes the state runs
// on the main thread (the state's rule). Executors never throw: refusals travel as status lines.
//
// The engine side: one QObject on the main thread that answers a question with a tool-using run
// on a worker thread (lean loop, or the checkpointed runtime with "--legacy-agent"), shows its
// live progress, keeps the answers and stores the conversation and its history in the support
// folder. Every run carries a generation; stop, a finished run and a new question renew it, and
// whatever an older run sends back is dropped.
//
// Threads: the loop blocks its own std::jthread. Events come back as queued calls in order;
// query_corpus runs on the worker; every other tool hops to the main thread for one
// uninterrupted step, the worker waiting with the run's stop token. stop() and the destructor
// only request stop: the main thread never waits for a worker.
//
// The desk brief: triage() decides whether the open work changed since the last brief, keeps at
// most one request in flight and one waiting, starts requests at least 600 seconds apart, and
// publishes and stores a validated answer. A morning loop checks again after every 07:00.
#include "LumoraKivApp/agent/KivAgentCalendar.hpp"
#include "LumoraKivApp/agent/KivAgentResultsModel.hpp"
#include "LumoraKivApp/agent/KivFeatureFlags.hpp"
#include "LumoraKivApp/intelligence/KivDeskBrief.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "Brevane/agent/Agent.hpp"
#include "Brevane/agent/AgentRun.hpp"
#include "Brevane/agent/AgentToolOutcome.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Line.hpp"
#include "Brevane/intelligence/KivAgentMemory.hpp"
#include "Brevane/intelligence/KivManualTask.hpp"
#include "Brevane/intelligence/KivRelationshipIntelligenceToolCall.hpp"
#include "Brevane/intelligence/KivScheduledAgentTask.hpp"
#include "Brevane/net/RelayLimits.hpp"
#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/sources/NamelessNames.hpp"
#include "Brevane/work/KivWorkQueue.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevane {
class AgentLoop;
class AgentRuntime;
} // namespace brevane

namespace lumora {
struct KivPassServices;
} // namespace lumora

class QTimer;

class KivRelationshipAgentEngine final : public QObject, public lumora::KivAgentEngineService {
    Q_OBJECT
    Q_PROPERTY(KivAgentResultsModel *results READ resultsModel CONSTANT)
    Q_PROPERTY(bool thinking READ thinking NOTIFY progressChanged)
    Q_PROPERTY(QString pendingQuery READ pendingQueryText NOTIFY progressChanged)
    Q_PROPERTY(QString streamText READ streamTextValue NOTIFY progressChanged)
    Q_PROPERTY(QString toolStatus READ toolStatusText NOTIFY progressChanged)
    Q_PROPERTY(QString errorText READ errorTextValue NOTIFY progressChanged)
    Q_PROPERTY(QVariantList archivedConversations READ archivedConversationRows NOTIFY archiveChanged)

  public:
    using Relationship = KivAppState::Relationship;
    using AgentAction = KivAppState::AgentAction;
    using ToolCall = brevane::KivRelationshipIntelligence::ToolCall;
    using Clock = std::function<brevane::Date()>;
    using Line = brevane::text::Line;

    // What one executor returns: its status line (shown as written) and the content the model
    // reads, both composed lines.
    struct ToolExecution {
        Line status;
        Line content;
        std::set<std::string> handles;
        std::set<std::string> evidenceHandles;
        std::vector<AgentAction> actions;
        bool createdSmartList = false;
        // The store refused the file but holds the change, and writes it at the next save.
        bool keptUnsaved = false;

        static ToolExecution of(Line status, Line content) {
            ToolExecution execution;
            execution.status = std::move(status);
            execution.content = std::move(content);
            return execution;
        }
        // Someone else's words or names went into the status or the content.
        bool carriesOutsideText() const { return status.outside() || content.outside(); }
        // What the outcome mapping classifies: the status before its values were put in, so a
        // contact called "Held" or a list called "Unavailable" cannot turn a change into a refusal.
        const std::string &classifiedStatus() const { return status.pattern(); }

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

    // Tool side only: no relay, so every question gets the local answer.
    explicit KivRelationshipAgentEngine(Clock clock = brevane::Date::now);
    // `services` (relay, usage events, agent log) must outlive the engine and its workers.
    // Without `flags` the state's launch flags decide at attach.
    explicit KivRelationshipAgentEngine(const lumora::KivPassServices &services,
                                        std::optional<lumora::KivFeatureFlags> flags = std::nullopt,
                                        Clock clock = brevane::Date::now);
    ~KivRelationshipAgentEngine() override;
    KivRelationshipAgentEngine(const KivRelationshipAgentEngine &) = delete;
    KivRelationshipAgentEngine &operator=(const KivRelationshipAgentEngine &) = delete;

    // Dispatch ------------------------------------------------------------------------------
    // Exact, case-sensitive names; the sub-cases read entity, operation and documentID.
    static Route route(std::string_view toolName, const ToolCall &call);
    // Decodes the input, routes it and runs the executor. Main thread; never throws.
    // `outsideText`: the model asked for this call after its context held text others wrote
    // (AgentToolExecutionContext::outsideText); a change to what every later run believes is then
    // only prepared for the user's confirmation.
    ToolExecution execute(const brevane::Agent::ToolUse &use, KivAppState &state,
                          const std::string &userQuery, const std::set<std::string> &groundedHandles,
                          bool allowAction, bool outsideText = false) const;
    static ToolExecution malformedLookup();
    static ToolExecution unknownLookup(const std::string &toolName);

    // The one resolver of names the model gives. Main thread.
    static PersonResolution resolvePerson(const std::optional<std::string> &name, const KivAppState &state);
    static Line personResolutionMessage(const PersonResolution &resolution);

    // The capability a write tool's receipt carries; nullopt for the read tools.
    static std::optional<brevane::AgentCapability> writeCapability(std::string_view toolName);
    // Success, blocked or failed from the status alone; receipts only for verified success lines.
    static brevane::AgentToolOutcome runtimeOutcome(const brevane::Agent::ToolUse &use,
                                                    const ToolExecution &execution,
                                                    const brevane::AgentToolExecutionContext &context);
    // The status holds a refusal phrase.
    static bool refused(const ToolExecution &execution);
    // A write's status proves the change (a success prefix, or " is already ").
    static bool verifiedWrite(const ToolExecution &execution);

    // Run artifacts, grounding and contact lines --------------------------------------------
    // Whether the answer names the contact: the whole name (letter case and accents aside), or
    // one of its words of 3 or more characters (letter case aside).
    static bool answerNames(std::string_view answer, const Relationship &relationship);
    static std::vector<std::string> unique(const std::vector<std::string> &values);
    static std::string timingBreakdown(const std::vector<brevane::AgentTraceEvent> &trace,
                                       const brevane::AgentTokenUsage &usage);
    // Name, type, count, relative last activity, open work and the latest message, on one line.
    Line contactLine(const Relationship &relationship, const KivAppState &state) const;

    // Corpus tools ----------------------------------------------------------------------------
    // Opens the corpus at `corpusPath` read-only for this one call. Any thread. A person without
    // a name goes by theirs in `nameless` (the state's, taken when the run starts).
    static CorpusExecution queryCorpus(const brevane::Agent::ToolUse &use,
                                       const std::set<std::string> &excludingAliases,
                                       const std::filesystem::path &corpusPath,
                                       const brevane::NamelessNames &nameless = {});
    static ToolExecution searchMessages(const ToolCall &call, const KivAppState &state);
    static Line messageLine(const brevane::RawMessage &message, const std::string &otherName,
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
    // Marked: type and list names are outside values wherever a tool hands them on.
    static Line relationshipMap(const KivAppState &state);

    // Write tools -----------------------------------------------------------------------------
    // Whether the user's own words ask for the change: plain substring tests on the lower-cased
    // text ("address" holds "add", "wishlist" holds "list").
    static bool explicitlyRequestsSmartList(std::string_view text);
    static bool explicitlyRequestsReminder(std::string_view text);
    // What every write answers in a run that did not start from the user's words (a fired
    // standing task, a hand-off built from message text): a message must not be enough to act.
    static ToolExecution heldWithoutUserWords();
    // Whether a remember call is about the user rather than a contact.
    static bool remembersAboutTheUser(const ToolCall &call);
    // What a write answers when its store refused the file: the change is kept for the next save
    // and the model hears it is not saved ("Couldn’t" status: failed, no receipt).
    static ToolExecution notSaved(Line status, std::string_view what);
    // `done` when the store saved the tool's change; otherwise notSaved with done's handles.
    static ToolExecution unlessUnsaved(const KivAppState &state, KivAppState::Store store, ToolExecution done,
                                       Line status, std::string_view what);
    // A change to what every later run believes (a fact about the user, a standing task or its
    // cancellation, the morning brief), asked for once the model's context held outside text:
    // checked as the tool would, then offered as an action the user confirms. Changes nothing.
    ToolExecution prepareConfirmation(Route route, const ToolCall &call, const KivAppState &state,
                                      bool allowAction) const;
    // Applies a prepared action of the answer with that id: the user's click. Runs the tool on
    // the stored input once; a second click, or one on a restored answer already applied, does
    // nothing. Returns whether this click applied it. Main thread.
    bool applyPreparedAction(const std::string &resultID, const std::string &actionID);
    // What a confirmed change reads while its store holds it unsaved, and once a save went through.
    static constexpr const char *kNotSavedYet = "Not saved yet";
    static constexpr const char *kSaved = "Saved";

    // Lists.
    static ToolExecution listMemberships(const ToolCall &call, const KivAppState &state);
    // `outsideText`: the model's context held other people's words, so the name it gives is theirs.
    static ToolExecution createSmartList(const ToolCall &call, KivAppState &state,
                                         const std::string &userQuery, bool outsideText = false);
    static ToolExecution modifyListMembership(const ToolCall &call, KivAppState &state, bool adding);
    // Open work and reviewable actions; both only read the state.
    static ToolExecution openWork(const ToolCall &call, const KivAppState &state);
    static ToolExecution prepareAction(const ToolCall &call, AgentAction::Kind kind, const KivAppState &state,
                                       const std::set<std::string> &groundedHandles, bool allowAction);
    // What every preparer answers once the run holds three actions.
    static ToolExecution actionLimitReached();
    // Tasks and reminders, written at once.
    ToolExecution addTask(const ToolCall &call, KivAppState &state, const std::string &userQuery) const;
    ToolExecution createReminder(const ToolCall &call, KivAppState &state,
                                 const std::string &userQuery) const;
    // Standing tasks and the morning brief.
    static ToolExecution listScheduledTasks(const KivAppState &state);
    // What each change asks for before anything is written, or its refusal: shared by the tools
    // and by the preparer of the actions the user confirms.
    std::variant<ToolExecution, brevane::KivScheduledAgentTask>
    plannedStandingTask(const ToolCall &call) const;
    static ToolExecution standingTaskSlotsFull();
    static std::optional<ToolExecution> invalidCancellation(const ToolCall &call);
    static ToolExecution noSuchStandingTask(const ToolCall &call);
    // The minutes `hour` sets (none: the stored time stays), or the refusal.
    static std::variant<ToolExecution, std::optional<std::int64_t>> morningBriefTime(const ToolCall &call);
    // "weekdays at 07:30", "every day at 08:00".
    static std::string morningBriefWording(std::int64_t minutes, bool includeWeekends);
    static ToolExecution emptyMemoryNote();
    // `firstRun`: the one a prepared row showed, stored as it was rather than planned again.
    // `namedBy`: whose words the task keeps; a row confirmed from a run that read others' text
    // keeps theirs.
    ToolExecution scheduleTask(const ToolCall &call, KivAppState &state,
                               std::optional<brevane::Date> firstRun = std::nullopt,
                               brevane::text::NamedBy namedBy = brevane::text::NamedBy::model) const;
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

    // Engine ----------------------------------------------------------------------------------
    enum class Surface { panel, phone };

    struct StoredTurn {
        std::string query;
        std::string title;
        std::string summary;
        brevane::Date date;
        // The prepared actions the user confirms, with whether each was applied ("actions").
        std::vector<AgentAction> actions{};
        // The run's context held outside text, so every later turn's does ("outsideText"); a turn
        // stored before the mark existed counts as marked.
        bool outsideText = false;
        bool operator==(const StoredTurn &) const = default;
    };
    struct StoredConversation {
        std::string id; // upper-case UUID
        brevane::Date date;
        std::vector<StoredTurn> turns;
        bool operator==(const StoredConversation &) const = default;
    };
    // One row of the history menu; never stored.
    struct ArchivedConversation {
        std::string id;
        std::string title; // the first question, or "Conversation"
        brevane::Date date;
        std::int64_t turnCount = 0;
        bool operator==(const ArchivedConversation &) const = default;
    };
    // What the phone is texted back: the answer and its prepared actions.
    struct AskAnswer {
        std::string summary;
        std::vector<AgentAction> actions;
    };
    using AskDone = std::function<void(std::optional<AskAnswer>)>;

    static constexpr std::size_t kHistoryLimit = 30;
    // An answer is kept (shown, stored and given back to the model) within this many bytes on
    // the wire, more than a model's reply can hold: the next request carries the latest answers
    // whole, up to four of them, and must stay within the relay's body limit.
    static constexpr std::size_t kKeptAnswerBytes = brevane::net::kRelayMaxChatBodyBytes / 64;
    static constexpr const char *kCutAnswerNote =
        "\n\n[Ostrel kept only the beginning of this answer: all of it was too long to carry on "
        "the conversation with.]";
    // The answer as kept: whole when it fits kKeptAnswerBytes, else its beginning and the note.
    static std::string keptAnswer(std::string answer);
    static constexpr const char *kActiveFile = "agent-active-conversation.json";
    static constexpr const char *kTranscriptFile = "agent-transcript.json";
    static constexpr const char *kHistoryFile = "agent-conversation-archive.json";
    static constexpr const char *kTurnLogFile = "agent-transcript-archive.jsonl";

    // Binds to the state (kept weakly) and borrows its core memory; the first attach outside
    // demo mode restores the files.
    void attach(KivAppState &state) override;
    // Before the first attach: a one-question engine of a sheet. It restores and writes no file
    // and keeps no brief or morning loop, so the user's conversation with the application's
    // engine stays as it was.
    void makePrivate() { m_private = true; }
    bool isPrivate() const { return m_private; }

    // A question as the user's own words; returns at once.
    Q_INVOKABLE void submit(const QString &query) { begin(query.toStdString(), Surface::panel); }
    void begin(const std::string &query, Surface surface);
    // A page's question about an item: the panel surface, none of its words the user's.
    void begin(const Line &question) override { begin(question, Surface::panel, std::nullopt); }
    // `userWords` are what the write tools may act on: the typed request when a caller wraps
    // other text around it, nullopt when none of the text came from the user; a question the
    // user chose counts with its own words only (Line::ownWords), never a name in it. Words
    // wrapped around the user's, or a marked line, mark the run from its first step, and the
    // turn keeps the mark for the conversation's later questions.
    void begin(const Line &question, Surface surface, std::optional<std::string> userWords);
    // The phone's question, in the user's own words: waits out a running question, runs its own
    // and hands `done` that run's answer (none for a local, fallback or stopped one). Main
    // thread; `done` is called there, exactly once.
    void ask(const std::string &channelQuery, AskDone done);
    // A fired standing task, asked as the phone's question is: none of its words are the user's,
    // and a prompt holding others' words marks the run from its first step.
    void runTask(const Line &prompt, AskDone done);
    Q_INVOKABLE void stop();
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void openArchivedConversation(const QString &id) {
        openArchivedConversation(id.toStdString());
    }
    void openArchivedConversation(const std::string &id);

    KivAgentResultsModel *resultsModel() { return &m_results; }
    const std::vector<KivAppState::AgentResult> &results() const { return m_results.rows(); }
    bool thinking() const { return m_thinking; }
    const std::string &pendingQuery() const { return m_pendingQuery; }
    const std::string &streamText() const { return m_streamText; }
    const std::optional<std::string> &toolStatus() const { return m_toolStatus; }
    const std::optional<std::string> &errorText() const { return m_errorText; }
    const std::vector<ArchivedConversation> &archivedConversations() const { return m_archivedConversations; }
    const std::vector<StoredTurn> &storedTurns() const { return m_storedTurns; }
    const std::string &activeConversationID() const { return m_activeConversationID; }
    const std::vector<brevane::Agent::ChatMessage> &conversation() const { return m_conversation; }
    // Which loop objects exist: each is made on first use.
    bool hasLeanLoop() const { return m_leanLoop != nullptr; }
    bool hasRuntime() const { return m_runtime != nullptr; }
    // Workers still running, stopped ones included (they end on their own).
    int runningWorkers() const;

    QString pendingQueryText() const { return QString::fromStdString(m_pendingQuery); }
    QString streamTextValue() const { return QString::fromStdString(m_streamText); }
    QString toolStatusText() const { return QString::fromStdString(m_toolStatus.value_or(std::string())); }
    QString errorTextValue() const { return QString::fromStdString(m_errorText.value_or(std::string())); }
    QVariantList archivedConversationRows() const;

    // The canned answer of demo mode, over the sample workspace's people.
    static KivAppState::AgentResult demoResult(const KivAppState &state, const std::string &query);
    static constexpr const char *kDemoQuestion = "Where is there hidden momentum across my network?";

    // File forms: compact JSON, dates as seconds since 2001, ids upper-case. Decoding throws on a
    // missing key or a wrong type.
    static nlohmann::json toJSON(const StoredTurn &turn);
    static nlohmann::json toJSON(const StoredConversation &conversation);
    static StoredTurn storedTurn(const nlohmann::json &json);
    static StoredConversation storedConversation(const nlohmann::json &json);

    // Desk brief ------------------------------------------------------------------------------
    using WorkItem = brevane::KivWorkQueue::Item;
    using Reminder = KivAppState::Reminder;

    // A brief waiting to be requested; never stored.
    struct PendingBrief {
        std::vector<WorkItem> items;
        std::int64_t taskCount = 0;
        std::int64_t reminderCount = 0;
        std::string fingerprint;
        std::string payload;
    };
    static constexpr const char *kBriefFile = "desk-brief.json";
    static constexpr const char *kBriefFingerprintFile = "desk-brief-fingerprint.json";

    // The brief check after the open work may have changed. Main thread.
    void triage(KivAppState &state) override;
    std::optional<lumora::KivDeskBrief> brief() const override { return m_brief; }
    void setOnBriefChange(const std::function<void()> &callback) override { m_onBriefChange = callback; }
    // The one user message of a brief request: open work, due tasks and reminders, recent people.
    std::string briefPayload(const std::vector<WorkItem> &items,
                             const std::vector<brevane::KivManualTask> &manualTasks,
                             const std::vector<Reminder> &reminders, const KivAppState &state) const;
    // The identity of a brief's inputs: work-item ids, "manual-<id>" per due task, reminder ids.
    static std::string briefFingerprint(const std::vector<WorkItem> &items,
                                        const std::vector<brevane::KivManualTask> &manualTasks,
                                        const std::vector<Reminder> &reminders);
    const std::string &lastBriefFingerprint() const { return m_lastBriefFingerprint; }
    const std::optional<PendingBrief> &pendingBrief() const { return m_pendingBrief; }
    bool briefInFlight() const { return m_briefInFlightFingerprint.has_value(); }
    bool morningLoopRunning() const;
    // How often the brief's waits look at the clock (a minute unless a test sets it): a machine
    // that slept through the time it waited for acts at the next look.
    void setBriefTick(std::chrono::milliseconds tick);
    // Workers still running, counted beyond the engine's life: a test tears the engine down and
    // waits for this to reach 0 before the services go.
    std::shared_ptr<const std::atomic<int>> workerCount() const;

    // The engine's .cpp files' own records (KivRelationshipAgentEngineInternal.hpp).
    struct Run;
    struct Link;
    struct AskState;
    struct BriefRequest;

  signals:
    void progressChanged();
    void archiveChanged();

  private:
    // Lifecycle.
    void reset(const std::string &generation);
    void clearProgress();
    std::shared_ptr<brevane::AgentLoop> leanLoop();
    std::shared_ptr<brevane::AgentRuntime> runtime();
    // Runs.
    // `outsideText`: the question itself holds other people's words.
    bool startRun(const std::string &query, Surface surface, std::optional<std::string> userWords,
                  AskDone done, bool outsideText = false);
    void beginRun(const std::string &query, Surface surface, std::optional<std::string> userWords,
                  bool outsideText);
    void applyEvent(const std::shared_ptr<Run> &run, const brevane::AgentRuntimeEvent &event);
    void finish(const std::shared_ptr<Run> &run, const brevane::AgentRunResult &result);
    brevane::AgentToolOutcome executeOnMain(Run &run, const brevane::Agent::ToolUse &use,
                                            const brevane::AgentToolExecutionContext &context);
    brevane::AgentToolOutcome absorbCorpus(Run &run, const CorpusExecution &execution);
    void askAttempt(const std::shared_ptr<AskState> &ask);
    void note(std::string kind, std::string detail, std::optional<std::int64_t> ms = std::nullopt,
              std::optional<std::int64_t> bytes = std::nullopt);
    void usage(std::string_view stage, std::optional<double> value);
    // Confirmed changes kept unsaved whose store has since saved read as saved.
    void settleSavedActions();
    // History and files.
    bool canWrite() const;
    // A refused write of the conversation's files is reported to the state, which keeps and says it.
    void persist(const nlohmann::json &value, const std::string &name);
    void persistActive();
    void persistHistory();
    // Save again of a kept conversation, and a restore's recovered one merged into this one's.
    void saveKeptConversation();
    void adoptRecoveredConversation();
    void loadTurns(std::vector<StoredTurn> turns);
    void refreshArchiveIndex();
    void saveActiveConversationToHistory();
    void archive(const std::vector<StoredTurn> &turns);
    void restore();
    std::optional<nlohmann::json> readEngineFile(const std::string &name);
    // Desk brief.
    void schedulePendingBriefIfNeeded(brevane::Date now);
    void startPendingBrief(brevane::Date now);
    void briefRequestEnded(const std::shared_ptr<BriefRequest> &request,
                           const std::vector<brevane::Agent::Block> &blocks, const std::exception_ptr &error);
    void finishBriefRun(const std::shared_ptr<BriefRequest> &request);
    void cancelBriefSchedule();
    void briefScheduleTick();
    void startMorningBriefLoop(KivAppState &state);
    void morningTick();
    void publishBrief(std::optional<lumora::KivDeskBrief> brief);
    void restoreBrief();
    void briefUsage(std::string_view stage, std::optional<double> value);

    Clock m_clock;
    brevane::KivAgentMemory *m_memory = nullptr;  // borrowed; null until attached
    const KivAgentCalendar *m_calendar = nullptr; // borrowed; null until attached

    const lumora::KivPassServices *m_services = nullptr; // null: no relay
    lumora::KivFeatureFlags m_flags;
    bool m_flagsGiven = false;
    QPointer<KivAppState> m_state;
    std::shared_ptr<Link> m_link; // what workers post through; outlives the engine while they run
    KivAgentResultsModel m_results;
    bool m_thinking = false;
    std::string m_pendingQuery;
    std::string m_streamText;
    std::optional<std::string> m_toolStatus;
    std::optional<std::string> m_errorText;
    std::vector<ArchivedConversation> m_archivedConversations;
    std::vector<brevane::Agent::ChatMessage> m_conversation;
    std::string m_generation;
    std::shared_ptr<Run> m_run; // the run in progress
    std::vector<StoredTurn> m_storedTurns;
    std::vector<StoredConversation> m_conversationArchive;
    std::string m_activeConversationID;
    brevane::Date m_activeConversationDate;
    bool m_persistenceRestored = false;
    bool m_private = false;
    std::set<std::string> m_unreadableFiles; // moved aside before their first rewrite
    std::shared_ptr<brevane::AgentRuntime> m_runtime;
    std::shared_ptr<brevane::AgentLoop> m_leanLoop;

    std::optional<lumora::KivDeskBrief> m_brief;
    std::function<void()> m_onBriefChange;
    std::shared_ptr<BriefRequest> m_briefTask;
    std::optional<brevane::Date> m_briefScheduleAt; // set while the delayed start waits
    QTimer *m_briefScheduleTimer = nullptr;         // child of the engine
    QTimer *m_morningTimer = nullptr;               // child of the engine
    QPointer<KivAppState> m_morningState;           // the state the morning loop was started with
    bool m_morningStarted = false;                  // once per engine
    std::optional<brevane::Date> m_nextMorning;
    std::string m_lastBriefFingerprint;
    std::optional<std::string> m_briefInFlightFingerprint;
    std::optional<brevane::Date> m_lastBriefStartedAt;
    std::optional<PendingBrief> m_pendingBrief;
    std::chrono::milliseconds m_briefTick{std::chrono::minutes(1)};
};
