// The engine's creation, teardown, attach, stop and reset, its loop objects and the demo answer.
#include "LumoraKivApp/agent/KivRelationshipAgentEngineInternal.hpp"

#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/relay/KivAgentModelClient.hpp"
#include "LumoraKivApp/state/KivCoreNeighbours.hpp"
#include "LumoraKivApp/state/KivSampleNames.hpp"

#include "Brevane/agent/AgentCheckpointStore.hpp"
#include "Brevane/agent/AgentLoop.hpp"
#include "Brevane/agent/AgentRuntime.hpp"
#include "Brevane/foundation/Hash.hpp"

#include <QTimer>
#include <QVariantMap>

using Engine = KivRelationshipAgentEngine;

// The link is shared, so a copy held elsewhere can outlast the engine and still be asked whether
// the engine is there. Both timers are children of this object and are destroyed with it, which is
// why their callbacks can capture the engine.
Engine::KivRelationshipAgentEngine(Clock clock)
    : m_clock(std::move(clock)), m_link(std::make_shared<Link>(this)), m_generation(brevane::makeUUID()),
      m_activeConversationID(brevane::makeUUID()), m_activeConversationDate(m_clock()),
      m_briefScheduleTimer(new QTimer(this)), m_morningTimer(new QTimer(this)) {
    // The brief timer fires once for each start, so every further brief tick needs a new start.
    // The morning timer keeps Qt's repeating default.
    m_briefScheduleTimer->setSingleShot(true);
    connect(m_briefScheduleTimer, &QTimer::timeout, this, [this] { briefScheduleTick(); });
    connect(m_morningTimer, &QTimer::timeout, this, [this] { morningTick(); });
}

Engine::KivRelationshipAgentEngine(const lumora::KivPassServices &services,
                                   std::optional<lumora::KivFeatureFlags> flags, Clock clock)
    : KivRelationshipAgentEngine(std::move(clock)) {
    // Only the address is kept, so the services object has to outlive the engine.
    m_services = &services;
    // Flags passed in here win for good: attach reads the launch flags only when none were given.
    m_flagsGiven = flags.has_value();
    if (flags) m_flags = *flags;
}

Engine::~KivRelationshipAgentEngine() {
    // Workers finish on their own; whatever they post from now on finds no engine.
    if (m_run) m_run->stop.request_stop();
    if (m_briefTask) m_briefTask->stop.request_stop();
    // The destructor does not wait for workers. It asks the current run and brief to stop, then
    // clears this pointer, which must happen on the main thread because queued calls read it
    // there.
    m_link->engine = nullptr;
}

int Engine::runningWorkers() const { return m_link->workers.load(); }

// This is an aliasing shared pointer: it points at the counter but owns the whole Link, so the
// count stays readable after the engine has been destroyed.
std::shared_ptr<const std::atomic<int>> Engine::workerCount() const { return {m_link, &m_link->workers}; }

// The connections, flags, memory and log are set up before the demo and private checks, so those
// modes get them too. The morning loop and the restoring of saved work come after, for ordinary
// use only.
void Engine::attach(KivAppState &state) {
    m_state = &state;
    // A unique connection makes a second attach to the same state harmless: each signal still
    // reaches its slot once.
    connect(&state, &KivAppState::unsavedChanged, this, &KivRelationshipAgentEngine::settleSavedActions,
            Qt::UniqueConnection);
    connect(&state, &KivAppState::savingKeptConversation, this,
            &KivRelationshipAgentEngine::saveKeptConversation, Qt::UniqueConnection);
    connect(&state, &KivAppState::conversationRecovered, this,
            &KivRelationshipAgentEngine::adoptRecoveredConversation, Qt::UniqueConnection);
    if (!m_flagsGiven) m_flags = lumora::KivFeatureFlags::from(state.launchFlags());
    // Core memory is attached only if the state's memory is this adapter; with another kind the
    // cast gives null and the step is skipped.
    if (auto *core = dynamic_cast<lumora::KivAgentMemoryAdapter *>(&state.agentMemory()))
        attachMemory(core->memory());
    if (m_services && m_services->agentLog) m_services->agentLog->setEnabled(!state.isDemoMode());
    if (state.isDemoMode()) {
        // The sample answer is added only to an empty, idle conversation, so attaching again does
        // not add a second one.
        if (results().empty() && !m_thinking) m_results.append(demoResult(state, kDemoQuestion));
        return;
    }
    if (m_private) return;
    startMorningBriefLoop(state);
    if (!m_persistenceRestored) {
        // Set before the two restores run, so saved work is restored at most once per engine. The
        // private return above leaves it false, so a later attach that is not private can still
        // restore.
        m_persistenceRestored = true;
        restore();
        restoreBrief();
    }
}

void Engine::stop() {
    // This has to come before clearProgress, which sets m_thinking to false and would hide that
    // something was stopped.
    if (m_thinking) usage("stopped", std::nullopt);
    m_generation = brevane::makeUUID();
    if (m_run) {
        m_run->stop.request_stop();
        // The callback is taken out and null left in its place before the run is dropped, so the
        // question is answered once. The empty optional tells the asker that no answer came.
        auto done = std::exchange(m_run->askDone, nullptr);
        m_run.reset();
        if (done) done(std::nullopt);
    }
    clearProgress();
}

void Engine::reset(const std::string &generation) {
    // A late finisher cannot clear newer work. If a run began under generation A and stop has
    // since made it B, reset(A) returns here without touching anything.
    if (generation != m_generation) return;
    m_generation = brevane::makeUUID();
    m_run.reset();
    clearProgress();
}

void Engine::clearProgress() {
    m_thinking = false;
    m_pendingQuery.clear();
    m_streamText.clear();
    // The signal goes out after all four fields are cleared, so a listener never sees a
    // half-cleared state.
    m_toolStatus.reset();
    emit progressChanged();
}

// Built on first use and then shared. It needs an engine constructed with services, since the
// telemetry is dereferenced without a check.
std::shared_ptr<brevane::AgentLoop> Engine::leanLoop() {
    if (!m_leanLoop)
        m_leanLoop = std::make_shared<brevane::AgentLoop>(
            std::make_shared<lumora::KivAgentModelClient>(*m_services->telemetry));
    return m_leanLoop;
}

std::shared_ptr<brevane::AgentRuntime> Engine::runtime() {
    if (!m_runtime) {
        // Besides the services this needs attach to have run, because the checkpoint folder comes
        // from the state. The folder is fixed at the first call and stays the same for later ones.
        const auto folder = m_state->paths().supportFolder / brevane::FileAgentCheckpointStore::folderName;
        m_runtime = std::make_shared<brevane::AgentRuntime>(
            std::make_shared<lumora::KivAgentModelClient>(*m_services->telemetry),
            std::make_shared<brevane::FileAgentCheckpointStore>(folder));
    }
    return m_runtime;
}

void Engine::note(std::string kind, std::string detail, std::optional<std::int64_t> ms,
                  std::optional<std::int64_t> bytes) {
    // Without services or a log the note is dropped, so callers need no check of their own.
    if (m_services && m_services->agentLog)
        m_services->agentLog->note(std::move(kind), std::move(detail), ms, bytes);
}

void Engine::usage(std::string_view stage, std::optional<double> value) {
    if (m_services && m_services->telemetry) m_services->telemetry->event("kiv_agent_query", stage, value);
}

QVariantList Engine::archivedConversationRows() const {
    QVariantList rows;
    for (const auto &entry : m_archivedConversations) {
        QVariantMap row;
        row.insert("conversationID", QString::fromStdString(entry.id));
        row.insert("title", QString::fromStdString(entry.title));
        // Dates leave as Unix seconds, and the string keys must match those the rows' readers use.
        row.insert("date", entry.date.unixSeconds());
        row.insert("turnCount", static_cast<qlonglong>(entry.turnCount));
        rows.push_back(row);
    }
    return rows;
}

KivAppState::AgentResult Engine::demoResult(const KivAppState &state, const std::string &query) {
    namespace names = lumora::KivSampleNames;
    const auto fullName = [](std::size_t n) {
        return std::string(names::contact(n).firstName) + " " + std::string(names::contact(n).lastName);
    };
    KivAppState::AgentResult result;
    result.id = brevane::makeUUID();
    result.query = query;
    const auto all = state.allRelationships();
    // Each person named below is named for what their own sample thread is about: the deck and
    // the self tape (1), the two sponsor threads (4, 8) and the Friday offer (2), who comes last
    // because the reminder goes to the fourth.
    for (std::size_t n : {1U, 4U, 8U, 2U}) {
        const auto handle = std::string(names::contact(n).handle);
        // Contacts are matched by handle and added in the order 1, 4, 8, 2. One that is absent
        // from the state is skipped, while the title, summary and actions still name them.
        for (const auto &r : all)
            if (r.handleID == handle) {
                result.contacts.push_back(r);
                break;
            }
    }
    result.title = fullName(1) + " and " + fullName(2) + " are where the momentum is";
    result.summary =
        "**" + fullName(1) +
        "** wants the revised deck before your 3pm and casting still wants a self tape; " + fullName(4) +
        " and " + fullName(8) +
        " keep circling the same campaign and sponsor conversation.\n\n**Next move:** check in with " +
        std::string(names::contact(1).firstName) +
        " about the self-tape, then lock in Friday\u2019s offer call with " +
        std::string(names::contact(2).firstName) + ".";
    result.canSave = true;
    result.isIntelligent = true;
    // These lines are fixed text: the 8 is not counted from the state.
    result.sources = {"Compared recent momentum across 8 relationships",
                      "Connected casting, media, sponsor, and offer context"};
    using Kind = KivAppState::AgentAction::Kind;
    result.actions = {{brevane::makeUUID(), Kind::draft, std::string(names::contact(1).handle), fullName(1),
                       "Ask whether the callback self-tape is ready and offer help with the next step"},
                      {brevane::makeUUID(), Kind::reminder, std::string(names::contact(2).handle),
                       fullName(2), "Confirm Friday’s offer call"}};
    return result;
}
