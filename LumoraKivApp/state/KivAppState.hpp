#pragma once
// The application model: the one observable object every view reads and every decision goes
// through. Built once by main (and by tests over a temporary support folder), it lives for the
// process; the watcher, the agent engine and the phone channel refer to it without owning it.
//
// Threads: main thread only. Work that reads databases or waits on the relay runs on workers
// (KivWorker members) whose results come back through the event loop and are dropped once a
// newer call has started or the state is gone.
//
// Ownership: the state owns the decisions, the work ledger, the watch list, the agent memory and
// the document store; it borrows the pass services and the neighbouring services (they outlive
// it) and the calendar connection attached after launch.
#include "LumoraKivApp/intelligence/KivHeartbeat.hpp"
#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/intelligence/KivWorkQueueIntelligence.hpp"
#include "LumoraKivApp/platform/KivHost.hpp"
#include "LumoraKivApp/relay/KivRelaySetup.hpp"
#include "LumoraKivApp/state/KivAnalysisRun.hpp"
#include "LumoraKivApp/state/KivAppStateTypes.hpp"
#include "LumoraKivApp/state/KivDispositionStore.hpp"
#include "LumoraKivApp/state/KivKeptChanges.hpp"
#include "LumoraKivApp/state/KivLaunchFlags.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"
#include "LumoraKivApp/support/KivDrops.hpp"
#include "LumoraKivApp/support/KivWorker.hpp"

#include "Brevane/corpus/CorpusRebuild.hpp"
#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/corpus/PersonResolver.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/intelligence/KivDocument.hpp"
#include "Brevane/intelligence/KivDraftComposer.hpp"
#include "Brevane/intelligence/KivRelationshipClassifier.hpp"
#include "Brevane/intelligence/KivScheduledAgentTask.hpp"
#include "Brevane/intelligence/KivSelfThreadLedger.hpp"
#include "Brevane/intelligence/KivSmartListQuery.hpp"
#include "Brevane/intelligence/KivTypeProposal.hpp"
#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/sources/NamelessNames.hpp"
#include "Brevane/work/KivChecklist.hpp"
#include "Brevane/work/KivKeepInTouch.hpp"
#include "Brevane/work/KivTriage.hpp"
#include "Brevane/work/KivWorkLedger.hpp"
#include "Brevane/work/KivWorkQueue.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace lumora {
struct KivRelationshipFacts;
} // namespace lumora

namespace lumora::test {
class AppStateAccess; // tests set the private fields an analysis run would fill
} // namespace lumora::test

class KivAppState : public QObject, public lumora::KivAppStateTypes {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by main over the user's support folder")

    // The phase as a word ("checkingAccess", "indexing", ...) and its text (progress or failure).
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(QString phaseText READ phaseMessage NOTIFY phaseChanged)
    Q_PROPERTY(QString tab READ tabName WRITE setTabName NOTIFY tabChanged)
    // "", "person", "group" or "smartList", and the handle or id it carries.
    Q_PROPERTY(QString detailKind READ detailKind NOTIFY detailChanged)
    Q_PROPERTY(QString detailValue READ detailValue NOTIFY detailChanged)
    Q_PROPERTY(bool isDemoMode READ isDemoMode CONSTANT)
    Q_PROPERTY(bool isDemoFilmMode READ isDemoFilmMode CONSTANT)
    Q_PROPERTY(bool isDemoDraftMode READ isDemoDraftMode CONSTANT)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(bool isAnalyzingWork READ isAnalyzingWork NOTIFY isAnalyzingWorkChanged)
    Q_PROPERTY(bool workAnalysisFailed READ workAnalysisFailed NOTIFY workAnalysisFailedChanged)
    Q_PROPERTY(bool workAnalysisIsPartial READ workAnalysisIsPartial NOTIFY workAnalysisIsPartialChanged)
    // The sentence about the relay when it keeps the model out of reach; empty otherwise.
    Q_PROPERTY(QString relayProblemText READ relayProblemText NOTIFY relayProblemChanged)
    Q_PROPERTY(QString relationshipSearch READ relationshipSearchText WRITE setRelationshipSearchText NOTIFY
                   relationshipSearchChanged)
    // The filter's label ("All", "Needs you", ...).
    Q_PROPERTY(QString relationshipFilter READ relationshipFilterLabel WRITE setRelationshipFilterLabel NOTIFY
                   relationshipFilterChanged)
    Q_PROPERTY(QString demoFilmScene READ demoFilmSceneName NOTIFY demoFilmSceneChanged)
    Q_PROPERTY(bool isProposingTypes READ isProposingTypes NOTIFY isProposingTypesChanged)
    Q_PROPERTY(QString whatsappStatus READ whatsappStatusName NOTIFY whatsappStatusChanged)
    Q_PROPERTY(bool whatsappLastSyncFailed READ whatsappLastSyncFailed NOTIFY whatsappLastSyncFailedChanged)
    Q_PROPERTY(int workItemCount READ workItemCount NOTIFY allWorkItemsChanged)
    Q_PROPERTY(int threadCount READ threadCount NOTIFY threadsChanged)
    Q_PROPERTY(int watchListCount READ watchListCount NOTIFY watchListCountChanged)
    Q_PROPERTY(bool isFillingStarterLists READ isFillingStarterLists NOTIFY isFillingStarterListsChanged)
    Q_PROPERTY(int documentCount READ documentCount NOTIFY documentListChanged)
    Q_PROPERTY(QString selectedDocumentID READ selectedDocumentIDText WRITE setSelectedDocumentIDText NOTIFY
                   selectedDocumentIDChanged)
    Q_PROPERTY(
        QString documentError READ documentErrorText WRITE setDocumentErrorText NOTIFY documentErrorChanged)
    Q_PROPERTY(QString documentErrorTitle READ documentErrorTitle NOTIFY documentErrorChanged)
    // Drafted documents the store refused, kept until a save goes through.
    Q_PROPERTY(int unsavedDocumentCount READ unsavedDocumentCount NOTIFY unsavedChanged)
    // Some store holds changes its folder refused (documents, agent memory, standing tasks,
    // decisions).
    Q_PROPERTY(bool hasUnsavedChanges READ hasUnsavedChanges NOTIFY unsavedChanged)
    // The offer of the changes a session's end kept in a recovery file; empty when there is none.
    Q_PROPERTY(QString recoveryOffer READ recoveryOffer NOTIFY recoveryChanged)
    Q_PROPERTY(QString selfThreadTestResult READ selfThreadTestResultText NOTIFY selfThreadTestResultChanged)
    // True while the test message is being sent; its buttons are disabled meanwhile.
    Q_PROPERTY(
        bool isSendingSelfThreadTest READ isSendingSelfThreadTest NOTIFY isSendingSelfThreadTestChanged)
    Q_PROPERTY(QString guessedWorld READ guessedWorldText NOTIFY guessedWorldChanged)
    Q_PROPERTY(QString worldSignal READ worldSignalText NOTIFY worldSignalChanged)

  public:
    using State = lumora::KivDispositionStore::State;
    using Reminder = lumora::KivDispositionStore::Reminder;
    using Clock = std::function<brevane::Date()>;
    using ThreadList = std::vector<brevane::ContactThread>;

    struct CorpusStats {
        std::int64_t people = 0;
        std::int64_t messages = 0;
        std::int64_t years = 1;
        bool operator==(const CorpusStats &) const = default;
    };

    static constexpr double kStaleCopyAge = 21'600; // seconds: database copies older are swept
    static constexpr const char *kScheduledTasksFileName = "scheduled-agent-tasks.json";
    static constexpr const char *kSaveFailedMessage =
        "Ostrel couldn't save your task decisions. Check that your Application Support folder is writable.";
    static constexpr const char *kReadFailedMessage =
        "Ostrel couldn't finish reading Messages. Your live database was not modified.";
    static constexpr const char *kOpeningText = "Opening your private message archive\u2026";
    static constexpr const char *kSelfThreadLedgerFileName = "self-thread-ledger.json";
    static constexpr const char *kSelfThreadTestText =
        "Ostrel connected \u2014 this is your private channel. \u2713";

    // Runs the start-up steps in order; never fails. `services` and the neighbours' services
    // must outlive the state.
    KivAppState(brevane::PlatformPaths paths, lumora::KivLaunchFlags flags, Clock clock,
                lumora::KivPassServices &services, lumora::KivNeighbours neighbours,
                QObject *parent = nullptr);
    // Cancels the analysis and work discovery (not a type-proposal request), lets the last click's
    // corpus write land, and joins every worker.
    ~KivAppState() override;
    KivAppState(const KivAppState &) = delete;
    KivAppState &operator=(const KivAppState &) = delete;

    // Analysis and refresh (KivAppStateAnalysis.cpp). All return at once; the run works on its
    // own thread and only the newest run publishes.
    // First call of the root view: the sample workspace in demo mode, else the access probe and
    // the first analysis.
    Q_INVOKABLE void start();
    // The access probe again (after the user granted access, or "Try again"); nothing in demo mode.
    Q_INVOKABLE void recheckAccess();
    // The user's refresh: always a full run that re-reads recent days; silent from ready.
    Q_INVOKABLE void refresh();
    // Catch-up when the window becomes active: a silent run only when the Messages database is
    // newer than the last analysis.
    Q_INVOKABLE void refreshIfNeeded();
    // The watcher's silent refresh; nothing unless ready and not refreshing.
    void refreshFromWatcher();
    // The Messages database and its "-wal", then WhatsApp's and its "-wal" when WhatsApp is on.
    std::vector<std::string> watchedSourcePaths() const;
    // The file's modification date; none when its attributes cannot be read.
    static std::optional<brevane::Date> modificationDate(const std::string &path);
    // True while an analysis run is out (any run, silent or not).
    bool isAnalysisRunning() const { return m_analysisTask.isRunning(); }

    // Private channel (KivAppStatePrivateChannel.cpp): sends the test text to the self-thread on a
    // worker and records it in the ledger; nothing without a self-thread or while a test is out.
    Q_INVOKABLE void sendSelfThreadTest();
    bool isSendingSelfThreadTest() const { return m_isSendingSelfThreadTest; }
    const brevane::KivSelfThreadLedger &selfThreadLedger() const { return m_selfThreadLedger; }

    // Published fields, C++ side.
    const Phase &phaseValue() const { return m_phase; }
    // Any phase but failed while a decisions save has failed saves first, and is not taken while
    // the save still fails.
    void setPhase(Phase phase);
    Tab tab() const { return m_tab; }
    void setTab(Tab tab); // a different tab clears the detail
    const std::optional<Detail> &detail() const { return m_detail; }
    void setDetail(std::optional<Detail> detail);
    const std::vector<brevane::KivWorkQueue::Item> &allWorkItems() const { return m_allWorkItems; }
    void setAllWorkItems(std::vector<brevane::KivWorkQueue::Item> items);
    const std::optional<std::pair<int, int>> &discoveryProgress() const { return m_discoveryProgress; }
    void setDiscoveryProgress(std::optional<std::pair<int, int>> progress);
    const std::vector<brevane::ContactThread> &threads() const { return *m_threads; }
    void setThreads(std::vector<brevane::ContactThread> threads);
    const std::map<std::string, std::string> &names() const { return *m_names; }
    void setNames(std::map<std::string, std::string> names);
    // Counts the changes of the threads and the names: what the relationship views' facts are
    // made from.
    std::uint64_t publication() const { return m_publication; }
    const std::optional<brevane::Date> &lastUpdated() const { return m_lastUpdated; }
    void setLastUpdated(std::optional<brevane::Date> date);
    bool isRefreshing() const { return m_isRefreshing; }
    void setRefreshing(bool on);
    bool isAnalyzingWork() const { return m_isAnalyzingWork; }
    void setAnalyzingWork(bool on);
    bool workAnalysisFailed() const { return m_workAnalysisFailed; }
    void setWorkAnalysisFailed(bool on);
    bool workAnalysisIsPartial() const { return m_workAnalysisIsPartial; }
    void setWorkAnalysisIsPartial(bool on);
    // No relay in this build, or what the last work scan met at the relay (the app secret
    // refused, the relay out of reach); never in demo mode, which asks no model.
    lumora::KivRelaySetup::Problem relayProblem() const;
    QString relayProblemText() const;
    void setRelayFault(lumora::KivRelaySetup::Problem fault);
    // What a failed model call says to the user, the same on every page: what the call showed of
    // the relay is recorded first; then the set-up sentence when the relay is the reason, else
    // the relay's own account (at capacity, say); empty when neither says anything.
    std::string relayFailureText(const std::exception_ptr &failure);
    const std::string &relationshipSearch() const { return m_relationshipSearch; }
    void setRelationshipSearch(std::string text);
    RelationshipFilter relationshipFilter() const { return m_relationshipFilter; }
    void setRelationshipFilter(RelationshipFilter filter);
    DemoFilmScene demoFilmScene() const { return m_demoFilmScene; }
    void setDemoFilmScene(DemoFilmScene scene);
    const std::vector<brevane::KivTypeProposal> &typeProposals() const { return m_typeProposals; }
    void setTypeProposals(std::vector<brevane::KivTypeProposal> proposals);
    bool isProposingTypes() const { return m_isProposingTypes; }
    void setProposingTypes(bool on);
    const State &dispositions() const { return m_dispositions; }
    // Replaces the decisions in memory (callers save through saveDispositions()).
    void setDispositions(State state);
    WhatsAppIntegrationStatus whatsappStatus() const { return m_whatsappStatus; }
    bool whatsappLastSyncFailed() const { return m_whatsappLastSyncFailed; }
    void setWhatsAppLastSyncFailed(bool failed);
    const std::vector<brevane::PersonResolver::MergeProposal> &mergeProposals() const {
        return m_mergeProposals;
    }
    void setMergeProposals(std::vector<brevane::PersonResolver::MergeProposal> proposals);
    const std::set<std::string> &groupHandleIDs() const { return m_groupHandleIDs; }
    void setGroupHandleIDs(std::set<std::string> handles);
    const std::vector<brevane::KivDocument> &documentList() const { return m_documentList; }
    void setDocumentList(std::vector<brevane::KivDocument> documents);
    const std::optional<std::string> &selectedDocumentID() const { return m_selectedDocumentID; }
    void setSelectedDocumentID(std::optional<std::string> id);
    const std::set<std::string> &draftingItemIDs() const { return m_draftingItemIDs; }
    void setDraftingItemIDs(std::set<std::string> ids);
    const std::optional<std::string> &documentError() const { return m_documentError; }
    void setDocumentError(std::optional<std::string> text);
    const std::optional<std::string> &selfThreadHandleID() const { return m_selfThreadHandleID; }
    void setSelfThreadHandleID(std::optional<std::string> handle);
    const std::set<std::string> &privateChannelHandleIDs() const { return m_privateChannelHandleIDs; }
    void setPrivateChannelHandleIDs(std::set<std::string> handles);
    const std::optional<std::string> &selfThreadTestResult() const { return m_selfThreadTestResult; }
    void setSelfThreadTestResult(std::optional<std::string> text);
    const std::optional<std::string> &guessedWorld() const { return m_guessedWorld; }
    const std::optional<std::string> &worldSignal() const { return m_worldSignal; }
    void setWorldGuess(std::optional<std::string> world, std::optional<std::string> signal);
    bool isFillingStarterLists() const { return m_isFillingStarterLists; }
    void setFillingStarterLists(bool on);
    int watchListCount() const { return m_watchListCount; }
    void setWatchListCount(int count);

    // Plain fields.
    bool isDemoMode() const { return m_flags.isDemoMode; }
    bool isDemoFilmMode() const { return m_flags.isDemoFilmMode; }
    bool isDemoDraftMode() const { return m_flags.isDemoDraftMode; }
    Tab demoStartTab() const { return m_flags.demoStartTab; }
    const lumora::KivLaunchFlags &launchFlags() const { return m_flags; }
    const brevane::PlatformPaths &paths() const { return m_paths; }
    const std::string &chatDBPath() const { return m_chatDBPath; }
    const std::string &analysisGeneration() const { return m_analysisGeneration; }
    const std::vector<brevane::KivWorkLedger::Entry> &workLedger() const { return m_workLedger; }
    const std::optional<brevane::Date> &sourceModifiedAt() const { return m_sourceModifiedAt; }
    bool didAdoptIdentity() const { return m_didAdoptIdentity; }
    const std::set<std::string> &whatsappOnlyHandles() const { return m_whatsappOnlyHandles; }
    const std::vector<brevane::ContactThread> &groupThreadList() const { return *m_groupThreadList; }
    lumora::KivAgentMemoryService &agentMemory() { return *m_agentMemory; }
    brevane::KivChecklist &checklist() { return *m_checklist; }
    lumora::KivDocumentStoreService &documents() { return *m_documents; }
    lumora::KivCalendarService *calendar() const { return m_calendar; }
    bool worldClassificationStarted() const { return m_worldClassificationStarted; }
    bool pendingStarterFill() const { return m_pendingStarterFill; }
    bool heartbeatRunning() const { return m_heartbeatRunning; }
    // Run after work discovery publishes new items; set once by the application entry.
    std::function<void()> onWorkQueueRefreshed;

    // Writes the decisions (not in demo mode); a failed write sets the failed phase with
    // kSaveFailedMessage, keeps the change in memory and keeps the reason until a save works.
    void saveDispositions();
    // Why the last save of the decisions failed (the file error's text); none once a save
    // works. While it is set, the access re-check saves first.
    const std::optional<std::string> &decisionsSaveError() const { return m_decisionsSaveError; }
    // Where the decisions file that could not be read at launch is kept (moved aside at once, or
    // left where it was when it could not be moved, until the first save moves it); none when it
    // was read, in demo mode, and once the user has seen the notice.
    const std::optional<std::filesystem::path> &unreadableDecisionsCopy() const {
        return m_unreadableDecisionsCopy;
    }
    // The other stored files that could not be read whole (settings, standing tasks, the private
    // channel's record, memory notes): the sentence telling each and where it is kept, told with
    // the decisions notice until it is dismissed. One per file, the latest place.
    struct SetAsideFile {
        std::filesystem::path original;
        std::string sentence;
        bool operator==(const SetAsideFile &) const = default;
    };
    const std::vector<SetAsideFile> &setAsideFiles() const { return m_setAsideFiles; }
    // A launch that could not take its home's instance lock runs unguarded: told with the same
    // notice, naming the lock file's folder.
    void noteUnguarded(const std::filesystem::path &lockFile);
    // The temporaries of writes a killed launch left half done. Every launch removes those old
    // enough that no write can still use them; the copy holding the instance lock (`soleCopy`)
    // removes every one in the home's own folders.
    static void removeLeftoverTemporaries(const brevane::PlatformPaths &paths, bool soleCopy);
    void dismissUnreadableDecisionsNotice();
    // Recomputes whatsappStatus: off in demo mode, notInstalled without WhatsApp's database, else
    // from the corpus's enabled sources, read on a worker (off when it cannot be opened or read).
    void refreshWhatsAppStatus();
    // True while the corpus read of refreshWhatsAppStatus() is under way.
    bool isReadingWhatsAppStatus() const { return m_whatsappWorker.isRunning(); }

    // One open reminder's hold per open reminder, earliest due first (equal dates in stored order).
    std::vector<brevane::KivWorkLedger::ScheduledHold> reminderHolds() const;
    // The open reminders, earliest due first.
    std::vector<Reminder> activeReminders() const;

    // Files the user's edit of a proposed draft and saves; nothing when the texts are empty or
    // equal after trimming.
    void recordDraftRevision(const std::string &handleID, const std::string &goal,
                             const std::string &proposedText, const std::string &editedText);

    // The texted morning brief: absent values keep the current setting's (else 08:00, weekends off).
    void setMorningBrief(bool enabled, std::optional<std::int64_t> minutesFromMidnight = std::nullopt,
                         std::optional<bool> includeWeekends = std::nullopt);
    void markMorningBriefSent(brevane::Date now);
    // Keeps the calendar connection (borrowed: its owner keeps it alive while attached), listens to
    // its changes and, outside demo mode, starts it from the stored setting.
    void attachCalendar(lumora::KivCalendarService &calendar);
    // People (direct threads), their messages, and whole years since the first message (at least 1).
    CorpusStats corpusStats() const;

    // Work decisions (KivAppStateDecisions.cpp). Every list of open work starts from
    // visibleWorkItems(): all items without the done, dismissed, muted, private-channel and
    // still-snoozed ones, in the order of allWorkItems().
    std::vector<brevane::KivWorkQueue::Item> visibleWorkItems() const;
    // Items snoozed past now, counted over all items (done or muted ones too).
    int snoozedCount() const;
    std::vector<brevane::KivWorkQueue::Item> openLoops(const std::string &handleID) const;
    void markDone(const brevane::KivWorkQueue::Item &item);
    void dismiss(const brevane::KivWorkQueue::Item &item);
    void snooze(const brevane::KivWorkQueue::Item &item, brevane::Date until);
    void setMuted(const std::string &handleID, bool muted);
    // Hands the text to Messages (an "sms:" link) or WhatsApp through openLink; the user sends it
    // there. False when nothing took the link (a group handle, no link, no handler for it).
    bool openMessages(const std::string &handleID, const std::string &body);
    // Where links go: set once by the application entry to KivUrlOpener::open (tests record
    // them); true when the desktop took the link. Without it a link is dropped.
    std::function<bool(const std::string &link)> openLink;
    // What kind of computer this is, for the texts and ways out the pages offer (tests set it).
    lumora::KivHost host = lumora::KivHost::running();

    // Reminders and manual tasks (KivAppStateReminders.cpp). Due: before the start of
    // tomorrow; scheduled: at or after it.
    std::vector<Reminder> dueReminders() const;
    std::vector<Reminder> scheduledReminders() const;
    // Adds a reminder with the trimmed title and closes the item as done; a blank title does nothing.
    void scheduleAsReminder(const brevane::KivWorkQueue::Item &item, brevane::Date dueAt);
    void completeReminder(const Reminder &reminder);
    void updateReminder(const Reminder &reminder, const std::string &title, brevane::Date dueAt);
    void deleteReminder(const Reminder &reminder);
    void completeManualTask(const brevane::KivManualTask &task);
    void deleteManualTask(const brevane::KivManualTask &task);

    // Relationships (KivAppStateRelationships.cpp): built on the state's KivRelationshipCache.
    std::vector<Relationship> allRelationships() const;
    std::vector<Relationship> peopleRelationships() const;
    bool isPeopleRelationship(const Relationship &relationship) const;
    bool isEstablishedRelationship(const Relationship &relationship) const;
    // What still makes a person listed or established once a kept entry's rules (muted, filed,
    // two-way, the message counts) said no: a fixed list or a memory note.
    bool isListedOrNoted(const std::string &handleID) const;
    std::vector<Relationship> quietRelationships() const;
    // The People list: relationshipSearch() and relationshipFilter() applied.
    std::vector<Relationship> relationships() const;
    RelationshipOverview relationshipOverview() const;
    std::vector<Relationship> ungroupedRelationships() const;
    std::vector<brevane::KivRelationshipClassifier::Suggestion> groupingSuggestions() const;
    // The one rule for showing a handle: its names entry (even an empty one) else the fallback
    // (by default the name its thread carries, such as a chat partner's), when it draws
    // something; otherwise the nameless name below. Every page and sheet names a person through it.
    std::string displayName(const std::string &handleID,
                            const std::optional<std::string> &fallback = std::nullopt) const;
    // The same rule over given names: what displayName() will say once these are published.
    static std::string displayNameIn(const std::map<std::string, std::string> &names,
                                     const std::unordered_map<std::string, std::string> &threadNames,
                                     const brevane::NamelessNames &nameless, const std::string &handleID,
                                     const std::optional<std::string> &fallback);
    // The name of the rule's own that draws something; none when the nameless name is the one.
    std::optional<std::string> givenName(const std::string &handleID,
                                         const std::optional<std::string> &fallback) const;
    static std::optional<std::string>
    givenNameIn(const std::map<std::string, std::string> &names,
                const std::unordered_map<std::string, std::string> &threadNames, const std::string &handleID,
                const std::optional<std::string> &fallback);
    // The threads' own names by handle (the first thread of a handle that has one).
    static std::unordered_map<std::string, std::string>
    threadNamesOf(const std::vector<brevane::ContactThread> &threads);
    // The names of the people in the threads who have none, apart from each other and from everyone's.
    const brevane::NamelessNames &namelessNames() const { return *m_nameless; }
    // Composed lines: a contact's name in one is outside text, and marks the run it starts.
    std::vector<brevane::text::Line> suggestedAgentQuestions() const;

    // Groups and saved lists (KivAppStateLists.cpp).
    std::vector<lumora::KivRelationshipGroup> relationshipGroups() const; // oldest first, then by name
    std::vector<Relationship> members(const lumora::KivRelationshipGroup &group) const;
    std::optional<lumora::KivRelationshipGroup> group(const std::string &handleID) const;
    // `namedBy`: who gave the name (the user, when they typed it).
    void createGroup(const std::string &name, const std::string &symbol, lumora::KivGroupAccent accent,
                     lumora::KivNamedBy namedBy = lumora::KivNamedBy::user);
    void deleteGroup(const lumora::KivRelationshipGroup &group);
    // Files the person in the group, or in none; saved.
    void fileInGroup(const std::string &handleID, std::optional<std::string> groupID);
    bool addToSmartList(const std::string &handleID, const std::string &listID);
    bool removeFromSmartList(const std::string &handleID, const std::string &listID);
    // An existing list of the same name and definition (letter case aside) comes back unchanged.
    // `namedBy`: who gave the name (the user, when their own click saves it).
    std::optional<lumora::KivSavedSmartList>
    createSmartList(const std::string &name, const std::string &definition,
                    const std::optional<std::vector<std::string>> &handleIDs = std::nullopt,
                    lumora::KivNamedBy namedBy = lumora::KivNamedBy::user);
    void acceptSuggestion(const brevane::KivRelationshipClassifier::Suggestion &suggestion,
                          const std::optional<lumora::KivRelationshipGroup> &into = std::nullopt);
    void finishGroupingOnboarding();
    void acceptTypeProposal(const brevane::KivTypeProposal &proposal);
    void skipTypeProposal(const brevane::KivTypeProposal &proposal);
    // The first direct thread of exactly this handle.
    std::optional<brevane::ContactThread> thread(const std::string &handleID) const;

    // Local list answers (KivAppStateAnswers.cpp): a named group first, then the list parser.
    AgentResult answerAgent(const std::string &request) const;
    std::vector<Relationship> contacts(const lumora::KivSavedSmartList &list) const;
    void saveSmartList(const AgentResult &result);

    // The context of a reply draft to the person (KivAppStateDraftContext.cpp).
    brevane::KivDraftComposer::Context draftContext(const Relationship &relationship,
                                                    const std::string &goal) const;

    // Standing agent tasks (KivAppStateTasks.cpp), kept in "scheduled-agent-tasks.json".
    const std::vector<brevane::KivScheduledAgentTask> &scheduledAgentTasks() const {
        return m_scheduledAgentTasks;
    }
    // False at the limit; nothing changes then.
    bool addScheduledTask(const brevane::KivScheduledAgentTask &task);
    bool cancelScheduledTask(const std::string &id);
    // Records the firing and moves the task past `at`, or removes it when it does not repeat.
    void markScheduledTaskFired(const std::string &id, brevane::Date at);
    // Brings back the tasks a clock running ahead moved past their next period
    // (KivScheduledAgentTasks::comeBack); saves when one changed.
    void bringBackScheduledTasks(brevane::Date now);

    // Work discovery after an analysis run (KivAppStateDiscovery.cpp): the cache and the triage
    // gate pick the conversations, the batches run on a worker, progress and provisional items
    // arrive after each wave. Returns at once; results of a superseded generation are dropped.
    void discoverWork(const std::vector<brevane::ContactThread> &threads,
                      std::map<std::string, std::string> names);

    // Intake of the background passes' items (KivAppStateIntake.cpp): reconciled with the ledger
    // and the decisions; known, decided or repeated work is left out, the rest appended.
    void appendWorkItems(const std::vector<brevane::KivWorkQueue::Item> &items);
    // The heartbeat's promotions as promise items, looked up in `threads`.
    void promote(const std::vector<lumora::KivHeartbeat::Promotion> &promotions,
                 const std::vector<brevane::ContactThread> &threads, brevane::Date now);

    // Keep-in-touch rhythms (KivAppStateKeepInTouch.cpp): "person:", "group:" or "list:" keys;
    // no days removes the key. Saves the decisions.
    void setKeepInTouch(const std::string &key, std::optional<std::int64_t> days);
    std::vector<brevane::KivKeepInTouch::Rule> keepInTouchRules() const;
    // Lapsed rhythms become at most three Desk items.
    void runKeepInTouchPass(brevane::Date now);

    // The follow-through heartbeat (KivAppStateHeartbeat.cpp): keep-in-touch, then one model
    // recheck of the due watch-list entries on a worker. Nothing in demo mode, before the ready
    // phase, or while a run is out.
    void runHeartbeat();

    // Documents for work items (KivAppStateDocuments.cpp): the model drafts on a worker per item;
    // the answer is stored, selected and shown on the Documents tab. Failures land in
    // documentError. A second request for an item already drafting does nothing.
    void draftWithAgent(const brevane::KivWorkQueue::Item &item);
    void deleteDocument(const std::string &id);
    using DraftedDocument = lumora::KivDraftedDocument;
    // Saves it (the caller publishes the list); a rewrite of a document gone since is saved as a
    // new one. A refused write keeps the draft among the unsaved ones, sets documentError to why
    // and what to do, and gives none; nothing throws.
    std::optional<brevane::KivDocument> saveDraftedDocument(DraftedDocument draft);
    // Keeps a draft whose save failed elsewhere (the agent's document tools) and says so; a later
    // rewrite of the same document replaces the kept one.
    void keepUnsavedDocument(DraftedDocument draft, const std::exception_ptr &error);
    // The same for the editor's own edit, which the editor tells itself: no alert.
    void keepUnsavedEdit(DraftedDocument edit);
    // Takes the kept rewrite of the document out of the kept drafts: a new rewrite builds on it.
    std::optional<DraftedDocument> takeKeptRewrite(const std::string &documentID);
    const std::vector<DraftedDocument> &unsavedDocuments() const { return m_unsavedDocuments; }
    int unsavedDocumentCount() const { return static_cast<int>(m_unsavedDocuments.size()); }

    // Changes a folder refused stay in memory, are read as if written and go out with the store's
    // next save (KivAppStateUnsaved.cpp). The decisions say it on their own failure screen.
    enum class Store { documents, memory, standingTasks, decisions, settings, sourceSwitch, conversation };
    // Whether the store's last write was refused and what it holds is not on disk yet.
    bool holdsUnsaved(Store store) const;
    bool hasUnsavedChanges() const { return !m_unsavedStores.empty() || m_decisionsSaveError.has_value(); }
    // What a quit must settle: the unsaved changes and a click whose write is still under way.
    bool hasUnwrittenChanges() const { return hasUnsavedChanges() || m_switchInFlight.has_value(); }
    // Save again: every store holding unsaved changes tries once more; documents oldest first,
    // the last saved one shown. A refusal keeps the rest and says so again.
    Q_INVOKABLE void saveUnsavedChanges();
    // Every change still kept, each store's part in its own form.
    lumora::KivKeptChanges keptChanges() const;
    // The Ask conversation's files, written by the agent engine: the text of a write the folder
    // refused is kept (Store::conversation) until a later write of that file goes through. Save
    // again asks the engine to write them again (savingKeptConversation); a restore hands the
    // recovered ones to it (conversationRecovered, then takeRecoveredConversation).
    void conversationFileWritten(const std::string &name, std::string text, bool refused);
    std::map<std::string, std::string> takeRecoveredConversation() {
        return std::exchange(m_recoveredConversation, {});
    }
    // A session's end: the saves once more, then what is still kept goes to a recovery file in the
    // first folder that takes it. Where it went; none when nothing was left or no folder took it.
    std::optional<std::filesystem::path> keepForNextLaunch();
    // The recovery files found at launch (none in demo mode), offered as one: their changes go
    // back into the stores item by item, oldest first, and out with their saves; the files go once
    // every save went through (a refusal keeps them, and says so).
    QString recoveryOffer() const;
    Q_INVOKABLE void restoreRecovered();
    Q_INVOKABLE void discardRecovered();

    // The user's world and profile (KivAppStateProfile.cpp): a local guess, then at most one model
    // guess per launch once there are threads and a relay.
    void classifyWorld();
    // Trimmed name and address are stored even when empty; the usage events take them too.
    void saveProfile(const std::string &name, const std::string &email,
                     const std::optional<std::string> &world);
    // Starter lists: groups made for the kept slices (an existing name is kept), then filled by
    // the model once the first analysis has published threads.
    struct StarterSlice {
        std::string name;
        std::string symbol;
        lumora::KivGroupAccent accent = lumora::KivGroupAccent::forest;
    };
    void createStarterLists(const std::vector<StarterSlice> &slices);
    void maybeFillStarterLists();

    // The next moment the passing of time changes a derived view (a snooze's end, local midnight);
    // the single-shot timer emits derivedViewsChanged() then.
    std::optional<brevane::Date> nextDerivedViewsChange() const { return m_nextDerivedChange; }

    // QML side.
    QString phaseName() const;
    QString phaseMessage() const;
    QString tabName() const;
    void setTabName(const QString &name);
    QString detailKind() const;
    QString detailValue() const;
    QString relationshipSearchText() const { return QString::fromStdString(m_relationshipSearch); }
    void setRelationshipSearchText(const QString &text) { setRelationshipSearch(text.toStdString()); }
    QString relationshipFilterLabel() const;
    void setRelationshipFilterLabel(const QString &label);
    QString demoFilmSceneName() const;
    QString whatsappStatusName() const;
    int workItemCount() const { return static_cast<int>(m_allWorkItems.size()); }
    int threadCount() const { return static_cast<int>(m_threads->size()); }
    int documentCount() const { return static_cast<int>(m_documentList.size()); }
    QString selectedDocumentIDText() const {
        return QString::fromStdString(m_selectedDocumentID.value_or(std::string()));
    }
    void setSelectedDocumentIDText(const QString &id);
    QString documentErrorText() const {
        return QString::fromStdString(m_documentError.value_or(std::string()));
    }
    void setDocumentErrorText(const QString &text);
    QString documentErrorTitle() const;
    QString selfThreadTestResultText() const {
        return QString::fromStdString(m_selfThreadTestResult.value_or(std::string()));
    }
    QString guessedWorldText() const {
        return QString::fromStdString(m_guessedWorld.value_or(std::string()));
    }
    QString worldSignalText() const { return QString::fromStdString(m_worldSignal.value_or(std::string())); }

    // Agent tools (KivAppStateAgentTools.cpp) ------------------------------------------------
    // A "kiv_action_created" usage event of the stage; none in demo mode.
    void agentActionCreated(std::string_view stage);
    // One agent-log line without duration or size; none without an agent log.
    void agentLogNote(std::string kind, std::string detail);

    // Merges and the WhatsApp switch (KivAppStateIntegrations.cpp) ---------------------------
    // The list or the status changes at once; the corpus work runs on a worker and the refresh
    // starts when it is done. A WhatsApp click also stops the run under way (before it keeps
    // anything it read), and no run starts until the click's write has landed. A switch the
    // corpus refuses stays as clicked and is kept like a refused setting (Store::sourceSwitch).
    void acceptMergeProposal(const brevane::PersonResolver::MergeProposal &proposal);
    void dismissMergeProposal(const brevane::PersonResolver::MergeProposal &proposal);
    void setWhatsAppEnabled(bool enabled);
    bool isSwitchingCorpus() const { return m_mergeWorker.isRunning() || m_sourceSwitchWorker.isRunning(); }

  private:
    // The switch's corpus writes run one at a time, and only the last click's lands: a write
    // whose click was followed by another writes nothing, whatever order the workers run in. A
    // write waits for the corpus for as long as its click is the last; the main thread only moves
    // the ticket on, so it never waits for a worker's hold on the mutex.
    struct SourceSwitchGate {
        std::mutex mutex;                      // held by the worker writing
        std::atomic<std::uint64_t> latest = 0; // the ticket of the last click
    };
    std::shared_ptr<SourceSwitchGate> m_sourceSwitchGate = std::make_shared<SourceSwitchGate>();
    // A run was stopped or kept from starting by a switch still being written: its write's refresh
    // makes up for it, or, should the write fail, a refresh then.
    bool m_analysisOwed = false;
    // The switch as clicked and as the corpus last had it, while the corpus refuses the write.
    struct KeptSourceSwitch {
        bool kept;
        bool written;
    };
    std::optional<KeptSourceSwitch> m_keptSourceSwitch;
    // The last click while its write is under way: unwritten until the write succeeds.
    std::optional<KeptSourceSwitch> m_switchInFlight;
    // Whether the status shows what the corpus holds (false until read, or when the read failed).
    bool m_whatsappStatusRead = false;
    void switchSource(bool enabled, bool waitForCorpus);
    // Save again's write of a kept switch; its outcome is in before this returns.
    void saveKeptSourceSwitch();
    lumora::KivWorker m_mergeWorker{this};
    lumora::KivWorker m_sourceSwitchWorker{this};

  public:
    // Onboarding and the demo film (KivAppStateOnboarding.cpp, KivAppStateFilm.cpp) -----------
    // A usage event of the first-run flow; none in demo mode.
    void onboardingEvent(std::string_view name, std::string_view stage,
                         std::optional<double> value = std::nullopt);
    // The demo film (KivAppStateFilm.cpp): steps the scene and the tab with timed holds; nothing
    // without "--demo-film". A new film replaces a running one.
    Q_INVOKABLE void playDemoFilm();
    // The root view went away: the pending hold answers false and the film stops where it stands.
    Q_INVOKABLE void cancelDemoFilm();
    // Waits `seconds` on the main thread without blocking it, then calls `then` with true, or with
    // false when the film was cancelled meanwhile (at once when it already was).
    void filmHold(double seconds, std::function<void(bool)> then);
    // Schedules `fire` after `ms` milliseconds; a single-shot QTimer unless a test replaces it.
    using FilmTimer = std::function<void(int ms, std::function<void()> fire)>;
    void setFilmTimer(FilmTimer timer) { m_filmTimer = std::move(timer); }

    // Lists page: the services a sheet's own agent engine talks to the relay through.
    lumora::KivPassServices &passServices() const { return m_services; }
    // Reply drafting, the Desk and the list sheets: the state's clock (the quiet figures too) and
    // the relay client a sheet's engine asks.
    brevane::Date now() const { return m_clock(); }
    const lumora::KivAI &ai() const { return m_services.ai; }
    // The engine neighbour the pages read the brief from and hand questions to; null without one.
    lumora::KivAgentEngineService *agentEngine() const { return m_neighbours.engine; }
    void useAgentEngine(lumora::KivAgentEngineService *engine) { m_neighbours.engine = engine; }

    // List sheets (KivAppStateTypeProposals.cpp).
    // Drafts relationship types from the history on a worker (the sample answer, at once, in demo
    // mode): isProposingTypes while it runs, then the validated typeProposals; a failure leaves the
    // list empty. A new call supersedes a running one.
    void proposeTypes();

    // Documents page (KivAppStateDocumentsDemo.cpp): the demo's sample introduction, stored and
    // returned; the memory-only store starts with it and the demo's draftWithAgent stores it.
    brevane::KivDocument storeDemoDocument(const std::optional<std::string> &personName,
                                           const std::optional<std::string> &handleID,
                                           const std::optional<std::string> &sourceItemID);

  private:
    struct FilmRun {
        bool cancelled = false;
        std::function<void(bool)> pending;
    };
    std::shared_ptr<FilmRun> m_film;
    FilmTimer m_filmTimer;

  signals:
    void phaseChanged();
    // decisionsSaveError or unreadableDecisionsCopy changed.
    void decisionsFileStatusChanged();
    void tabChanged();
    void detailChanged();
    void allWorkItemsChanged();
    void discoveryProgressChanged();
    void threadsChanged();
    void namesChanged();
    void lastUpdatedChanged();
    void isRefreshingChanged();
    void isAnalyzingWorkChanged();
    void workAnalysisFailedChanged();
    void workAnalysisIsPartialChanged();
    void relayProblemChanged();
    void relationshipSearchChanged();
    void relationshipFilterChanged();
    void demoFilmSceneChanged();
    void typeProposalsChanged();
    void isProposingTypesChanged();
    void dispositionsChanged();
    void whatsappStatusChanged();
    void whatsappLastSyncFailedChanged();
    void mergeProposalsChanged();
    void groupHandleIDsChanged();
    void documentListChanged();
    void selectedDocumentIDChanged();
    void draftingItemIDsChanged();
    void documentErrorChanged();
    void unsavedChanged();
    void recoveryChanged();
    void savingKeptConversation();
    void conversationRecovered();
    void selfThreadHandleIDChanged();
    void privateChannelHandleIDsChanged();
    void selfThreadTestResultChanged();
    void isSendingSelfThreadTestChanged();
    void guessedWorldChanged();
    void worldSignalChanged();
    void isFillingStarterListsChanged();
    void watchListCountChanged();
    void scheduledAgentTasksChanged();
    // A view derived from the published state (visible work, relationships, due reminders...) may
    // have changed: on every change of an input, and when time passes a snooze's end or midnight.
    void derivedViewsChanged();

  private:
    friend class lumora::test::AppStateAccess;

    // The analysis entry: cancels the current run and discovery, draws a new generation and
    // starts the run body on a worker.
    void analyze(bool silent, bool reconcileSources);
    void probeAccessAndAnalyze();
    // Publishes a full analysis; `nameless` when the run has made them over its threads.
    // `facts` when the run has made the relationship views' share over them too, `views` when
    // it has made the views from those.
    void apply(Analysis analysis, std::optional<brevane::NamelessNames> nameless = std::nullopt,
               std::shared_ptr<const lumora::KivRelationshipFacts> facts = nullptr,
               const std::shared_ptr<lumora::KivRelationshipViews> &views = nullptr);
    // Merges the conversations an incremental run projected again into the published lists, by
    // `merge` when the run worked it out against the threads still published.
    // `facts` when the run has made the relationship views' share over the merged threads too,
    // `views` when it has made the views from those.
    void applyIncremental(IncrementalAnalysis analysis, PreparedMerge *merge = nullptr,
                          std::shared_ptr<const lumora::KivRelationshipFacts> facts = nullptr,
                          const std::shared_ptr<lumora::KivRelationshipViews> &views = nullptr);
    // Sets the threads and the names together, then tells each change once: a view reading on
    // either notice finds both. The nameless names are made here when not given.
    void publishThreads(std::vector<brevane::ContactThread> threads, std::map<std::string, std::string> names,
                        std::optional<brevane::NamelessNames> nameless,
                        std::shared_ptr<const lumora::KivRelationshipFacts> facts = nullptr,
                        const std::shared_ptr<lumora::KivRelationshipViews> &views = nullptr);
    // The run's main-thread steps; nothing unless `generation` is still the current one.
    void finishRun(const std::string &generation, lumora::KivAnalysisRun::Outcome outcome,
                   brevane::Date startedAt);
    // A worker still reads a published list the incremental outcome would change in place (a
    // discovery, a type proposal, a starter fill): copying it costs the history, so it is copied on
    // a worker and the outcome finished after.
    void unshareThenFinish(const std::string &generation, lumora::KivAnalysisRun::Outcome outcome,
                           brevane::Date startedAt);
    void finishFullRun(lumora::KivAnalysisRun::Full &full, double elapsedMs);
    void finishIncrementalRun(lumora::KivAnalysisRun::Incremental &incremental, double elapsedMs);
    void finishUnchangedRun(const lumora::KivAnalysisRun::Unchanged &unchanged, double elapsedMs);
    void finishFailedRun(const std::string &generation, const std::exception_ptr &error,
                         const lumora::KivAnalysisRun::Common &common, brevane::Date startedAt);
    // Work discovery over the published threads and group threads without the muted handles.
    void discoverUnmuted();
    // The same over `lists` without the `skipped` handles. The lists are shared and never change
    // in place: the discovery's worker reads them and copies only what it may look at.
    void discoverWork(std::vector<std::shared_ptr<const ThreadList>> lists, std::set<std::string> skipped,
                      std::shared_ptr<const std::map<std::string, std::string>> names);
    // Private channel (KivAppStatePrivateChannel.cpp).
    void refreshPrivateChannelDetection();
    void loadSelfThreadLedger();
    void saveSelfThreadLedger();
    void setSendingSelfThreadTest(bool on);

    // Start-up (KivAppStateStartup.cpp).
    void runStartup();
    void reconcileCachedWorkOnLaunch(); // KivAppStateLaunch.cpp
    void applyOnboardingRule();
    void keepUnreadableDecisions();
    // KivAppStateSetAside.cpp: files set aside at launch and later, leftovers of killed writes.
    void setAsideUnreadableFiles();
    void noteSetAside(const std::filesystem::path &original, std::string sentence);
    void noteMovedAside(const std::filesystem::path &original, const std::filesystem::path &kept);
    void noteMemorySetAside();
    // A corpus set aside and made again, told with what of the user's could not be carried over.
    void noteCorpusRebuilt(const brevane::CorpusRebuild::Outcome &outcome);
    // A sync the corpus refused, told with its cause until a sync goes through (a null failure).
    void noteSyncFailure(const std::exception_ptr &failure);
    void watchSettingsWrites();
    void settingsWritten();

    // Decisions changed in memory: notify, and re-arm the timer (snooze ends may have moved). Every
    // change of a mute, a list, or a done, dismissed or snoozed item must end here: the views a run
    // made are taken as they are when no notice came while it worked.
    void dispositionsDidChange();
    void setWhatsAppStatus(WhatsAppIntegrationStatus status);
    void calendarDidChange(bool enabled, const std::set<std::string> &selectedIDs, bool selectionChosen);
    // A usage event; none in demo mode.
    void usageEvent(std::string_view name, std::string_view stage,
                    std::optional<double> value = std::nullopt);
    // Decisions on items (KivAppStateDecisions.cpp); status is done or dismissed.
    void closeObligation(const brevane::KivWorkQueue::Item &item, brevane::KivWorkLedger::Status status);
    void recordDecision(const brevane::KivWorkQueue::Item &item, brevane::KivWorkLedger::Status status);
    void saveWorkLedger();
    // Decisions and ledger entries move onto each person's preferred alias and are saved (both
    // untouched when the map is empty).
    void remapToPreferredAliases(const std::unordered_map<std::string, std::string> &map);
    bool hasMemoryNote(const std::string &handleID) const;
    bool isFixedListMember(const std::string &handleID) const;
    // No open loops, not muted, last message before the cut-off, established.
    bool isQuiet(const Relationship &relationship, brevane::Date cutoff) const;
    std::vector<Relationship> contactsMatching(const brevane::KivSmartListQuery::Intent &intent) const;
    void loadScheduledTasks();
    void saveScheduledTasks();
    void setScheduledAgentTasks(std::vector<brevane::KivScheduledAgentTask> tasks);
    // Work discovery's steps; the run is shared by the worker callbacks of one discovery.
    struct DiscoveryRun;
    // On the discovery's worker: fingerprints, the cache, the copies in scope and the triage
    // candidates, each of which reads every thread.
    static void prepareDiscovery(DiscoveryRun &run,
                                 const std::vector<std::shared_ptr<const ThreadList>> &lists,
                                 const std::set<std::string> &skipped, const std::set<std::string> &decided,
                                 const std::filesystem::path &supportFolder);
    // Back on the main thread: the last run's work shown, then the triage gate or the batches.
    void continueDiscovery(const std::shared_ptr<DiscoveryRun> &run);
    void finishTriage(const std::shared_ptr<DiscoveryRun> &run, const std::set<std::string> &candidateHandles,
                      std::optional<std::vector<brevane::KivTriage::Decision>> decisions);
    void startDiscoveryBatches(const std::shared_ptr<DiscoveryRun> &run);
    void publishDiscoveryProgress(int done, int total, const std::vector<brevane::KivWorkQueue::Item> &items,
                                  brevane::Date now);
    void completeDiscovery(const DiscoveryRun &run,
                           const lumora::KivWorkQueueIntelligence::DiscoveryResult &result);
    // Moves each snooze from an item's earlier id to its new one; true when one moved.
    bool moveSnoozes(const std::map<std::string, std::string> &migratedIDs);
    void showDocument(const std::string &id);
    void finishDrafting(const std::string &itemID);
    // Among the kept drafts, replacing an earlier version of the same document.
    void keepDraft(DraftedDocument draft);
    // The kept drafts, oldest first, until one is refused; true when none is left.
    bool saveKeptDocuments();
    // The store refused a write: the save alert says so in the user's words, with Save again.
    void keepUnsaved(Store store);
    void keepUnsaved(Store store, std::string sentence);
    // The store's own later save went through.
    void unsavedSaved(Store store);
    // Restored recovery files go once nothing is left unsaved.
    void forgetRestoredFiles();
    void setAlert(std::optional<std::string> text, bool saveRefused);
    std::optional<std::string> locallyGuessedWorld() const;
    void applyStarterAssignments(const std::vector<lumora::KivStarterListService::Assignment> &assignments);
    // An input of the derived views changed.
    void inputsChanged();
    // While one is alive the derived views' notice waits; its end gives one notice for all the
    // changes it held (an analysis publishes several inputs at once: each view rebuilds once).
    class InputsHold {
      public:
        explicit InputsHold(KivAppState &state) : m_state(state) { ++m_state.m_inputsHeld; }
        ~InputsHold();
        InputsHold(const InputsHold &) = delete;
        InputsHold &operator=(const InputsHold &) = delete;

      private:
        KivAppState &m_state;
    };
    void nameTheNameless();
    void nameThreads(); // the threads' own names, by handle
    void armDerivedViewsTimer();

    brevane::PlatformPaths m_paths;
    lumora::KivLaunchFlags m_flags;
    Clock m_clock;
    lumora::KivPassServices &m_services;
    lumora::KivNeighbours m_neighbours;
    brevane::StoredFile m_decisionsFile; // remembers an undecodable file until it is moved aside
    std::optional<std::string> m_decisionsSaveError;
    std::optional<std::filesystem::path> m_unreadableDecisionsCopy;
    std::vector<SetAsideFile> m_setAsideFiles;

    // The fields, in declaration order.
    Phase m_phase = CheckingAccess{};
    Tab m_tab = Tab::desk;
    std::optional<Detail> m_detail;
    std::vector<brevane::KivWorkQueue::Item> m_allWorkItems;
    std::optional<std::pair<int, int>> m_discoveryProgress; // done, total
    // Shared with the workers that read a publication; replaced, or changed in place only while
    // nothing else holds it.
    std::shared_ptr<ThreadList> m_threads = std::make_shared<ThreadList>();
    // Replaced whole, never changed in place: a worker shares them instead of a copy made here.
    using Names = std::map<std::string, std::string>;
    std::shared_ptr<const Names> m_names = std::make_shared<const Names>();
    // Made from m_threads, m_people and m_names whenever one changes.
    std::shared_ptr<const brevane::NamelessNames> m_nameless =
        std::make_shared<const brevane::NamelessNames>();
    // Every person the last analysis knew, no messages; replaced whole: a run shares it.
    std::shared_ptr<const ThreadList> m_people = std::make_shared<const ThreadList>();
    // Whether m_people is still what the corpus holds. Each start of a run or of another write of
    // persons (a merge, a source switch) counts one; m_people was read after the writes counted
    // up to m_peopleReadAt, by the run counted m_runWrites.
    std::uint64_t m_personWrites = 0;
    std::uint64_t m_runWrites = 0;
    std::optional<std::uint64_t> m_peopleReadAt;
    brevane::MessageCorpus::PeopleStamp m_peopleStamp;          // the corpus's when m_people was read
    std::unordered_map<std::string, std::string> m_threadNames; // handle -> its thread's own name
    std::uint64_t m_publication = 0;                            // see publication()
    std::optional<brevane::Date> m_lastUpdated;
    bool m_isRefreshing = false;
    bool m_isAnalyzingWork = false;
    bool m_workAnalysisFailed = false;
    bool m_workAnalysisIsPartial = false;
    lumora::KivRelaySetup::Problem m_relayFault = lumora::KivRelaySetup::Problem::none;
    std::string m_relationshipSearch;
    RelationshipFilter m_relationshipFilter = RelationshipFilter::all;
    DemoFilmScene m_demoFilmScene = DemoFilmScene::today;
    std::vector<brevane::KivTypeProposal> m_typeProposals;
    bool m_isProposingTypes = false;
    // onWorkQueueRefreshed (public); isDemoMode, isDemoFilmMode, isDemoDraftMode in m_flags.
    std::unique_ptr<lumora::KivAgentMemoryService> m_agentMemory; // non-null after start-up
    std::string m_chatDBPath;
    std::optional<brevane::KivChecklist> m_checklist; // made in start-up order
    // demoStartTab in m_flags.
    std::optional<brevane::Date> m_sourceModifiedAt;
    lumora::KivWorker m_analysisTask{this};
    lumora::KivDrops m_drops{this}; // a run's outcome, once published
    bool m_didAdoptIdentity = false;
    lumora::KivWorker m_workDiscoveryTask{this};
    lumora::KivWorker m_typeProposalTask{this};
    std::string m_analysisGeneration; // a UUID
    State m_dispositions;
    // As last read, or the bytes last written (kept rather than a copy of the state): a kept
    // change is what differs.
    std::variant<State, std::string> m_dispositionsWritten;
    std::vector<brevane::KivWorkLedger::Entry> m_workLedger;
    lumora::KivCalendarService *m_calendar = nullptr; // borrowed; null until attached
    WhatsAppIntegrationStatus m_whatsappStatus = WhatsAppIntegrationStatus::off;
    bool m_whatsappLastSyncFailed = false;
    std::vector<brevane::PersonResolver::MergeProposal> m_mergeProposals;
    std::set<std::string> m_whatsappOnlyHandles;
    std::set<std::string> m_groupHandleIDs;
    std::shared_ptr<ThreadList> m_groupThreadList = std::make_shared<ThreadList>(); // as m_threads
    std::unique_ptr<lumora::KivDocumentStoreService> m_documents;                   // non-null after start-up
    std::vector<brevane::KivDocument> m_documentList;
    std::optional<std::string> m_selectedDocumentID;
    std::set<std::string> m_draftingItemIDs;
    std::optional<std::string> m_documentError;
    std::vector<DraftedDocument> m_unsavedDocuments;            // oldest first
    std::map<Store, std::string> m_unsavedStores;               // the user's sentence for each refusing store
    std::map<std::string, std::string> m_keptConversation;      // file name -> text the folder refused
    std::map<std::string, std::string> m_recoveredConversation; // restored, until the engine takes it
    bool m_documentErrorIsSave = false;                         // the alert says a save was refused
    std::vector<lumora::KivRecovery> m_recoveries;              // offered until restored or discarded
    std::vector<std::filesystem::path> m_restoredFiles;         // restored, until every save went through
    std::optional<std::string> m_selfThreadHandleID;
    std::set<std::string> m_privateChannelHandleIDs;
    std::optional<std::string> m_selfThreadTestResult;
    brevane::KivSelfThreadLedger m_selfThreadLedger;
    brevane::StoredFile m_selfThreadLedgerFile; // remembers an undecodable file until it is moved aside
    std::vector<brevane::KivScheduledAgentTask> m_scheduledAgentTasks; // in the order added
    brevane::StoredFile m_tasksFile; // remembers an undecodable file until it is moved aside
    std::vector<brevane::KivScheduledAgentTask> m_tasksWritten; // as last read or written
    std::optional<std::string> m_guessedWorld;
    std::optional<std::string> m_worldSignal;
    bool m_worldClassificationStarted = false;
    bool m_isFillingStarterLists = false;
    bool m_pendingStarterFill = false;
    int m_watchListCount = 0;
    bool m_heartbeatRunning = false;

    lumora::KivWorker m_whatsappWorker{this}; // the corpus read of refreshWhatsAppStatus()
    lumora::KivWorker m_heartbeatTask{this};  // the heartbeat's model call; one at a time
    lumora::KivWorker m_worldTask{this};      // the world guess's model call
    lumora::KivWorker m_starterFillTask{this};
    std::map<std::string, std::unique_ptr<lumora::KivWorker>> m_documentTasks; // by work-item id
    QTimer m_derivedViewsTimer; // single shot, armed for m_nextDerivedChange
    std::optional<brevane::Date> m_nextDerivedChange;
    int m_inputsHeld = 0;                         // InputsHolds alive
    bool m_inputsOwed = false;                    // a change came while held
    lumora::KivWorker m_selfThreadTestTask{this}; // the test send; one at a time
    bool m_isSendingSelfThreadTest = false;
    // The work discovery the newest run cancelled; restarted when that run finds nothing new.
    bool m_discoveryInterrupted = false;
    // Called on the run's thread as its first step (tests hold a run there).
    std::function<void()> m_runGate;
};
