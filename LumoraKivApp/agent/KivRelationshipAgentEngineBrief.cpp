// The desk brief: the check, the pending brief and its spacing, the relay request on a worker,
// validation and files, the restore, and the morning loop.
#include "LumoraKivApp/agent/KivRelationshipAgentEngineInternal.hpp"

#include "LumoraKivApp/intelligence/KivPassServices.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/KivRelationshipIntelligence.hpp"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

using Engine = KivRelationshipAgentEngine;
using lumora::KivDeskBrief;
namespace policy = lumora::KivDeskBriefRefreshPolicy;

namespace {

constexpr std::int64_t kBriefMaxTokens = 12288;
// How much of a rejected answer goes into the "brief_invalid" note.
constexpr std::size_t kInvalidDetailCharacters = 250;

bool sameLocalDay(brevane::Date a, brevane::Date b) { return brevane::dates::isSameLocalDay(a, b); }

// Milliseconds until `deadline`, at most one tick: a wait looks at the clock again after each.
std::chrono::milliseconds nextLook(brevane::Date now, brevane::Date deadline,
                                   std::chrono::milliseconds tick) {
    // A deadline already passed gives zero. The fraction is rounded up so the timer doesn't wake
    // just short of the deadline: 0.2 ms left becomes 1 ms.
    const double ms = std::max(0.0, deadline.since(now) * 1000.0);
    return std::min(tick, std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(ms))));
}

} // namespace

// Compares the current work with the brief shown, the request in flight and the brief waiting, by
// fingerprint. Only work that none of them covers gets a new payload, which goes to
// `schedulePendingBriefIfNeeded`; sending it is left to that method.
void Engine::triage(KivAppState &state) {
    // Returning here changes nothing: a brief already shown or waiting stays as it is.
    if (m_private || state.isDemoMode() || !m_services || !m_services->ai.available()) return;
    const brevane::Date now = m_clock();
    auto items = state.visibleWorkItems();
    auto reminders = state.dueReminders();
    auto tasks = brevane::KivManualTaskSchedule::due(state.dispositions().manualTasks, now);

    // With nothing open, all brief state goes together. With the brief and its fingerprint both
    // cleared, the same work coming back later counts as new.
    if (items.empty() && tasks.empty() && reminders.empty()) {
        cancelBriefSchedule();
        // The stop is requested before the pointer is dropped. The worker holds its own reference
        // to the request, so it stays alive, and `briefRequestEnded` reads the stop flag to
        // discard the answer.
        if (m_briefTask) m_briefTask->stop.request_stop();
        m_briefTask.reset();
        m_pendingBrief.reset();
        m_briefInFlightFingerprint.reset();
        m_lastBriefFingerprint.clear();
        publishBrief(std::nullopt);
        return;
    }

    auto fingerprint = briefFingerprint(items, tasks, reminders);
    // A brief saved without its fingerprint file is adopted when it covers exactly this work.
    if (m_lastBriefFingerprint.empty() && m_brief && sameLocalDay(m_brief->generatedAt, now) &&
        reminders.empty() && tasks.empty()) {
        // Compared as sets, because the brief's order is its own: b, a covers a, b. Only work item
        // ids are compared, which is why the condition above requires that there be no tasks or
        // reminders.
        const std::set<std::string> ordered(m_brief->orderedItemIDs.begin(), m_brief->orderedItemIDs.end());
        std::set<std::string> ids;
        for (const auto &item : items)
            ids.insert(item.id);
        if (ordered == ids) m_lastBriefFingerprint = fingerprint;
    }
    // A brief from another local day is out of date even if the work is unchanged.
    const bool stale = !m_brief || !sameLocalDay(m_brief->generatedAt, now);

    // If work moves from A to B and back to A while A's request is in flight, the brief waiting
    // for B is dropped, as the running request already covers the work. Any other fingerprint goes
    // on to wait its turn.
    if (m_briefInFlightFingerprint) {
        if (*m_briefInFlightFingerprint == fingerprint) {
            m_pendingBrief.reset();
            return;
        }
    } else if (fingerprint == m_lastBriefFingerprint && !stale) {
        // The work is back to what today's brief covers, so a waiting brief and its timer are no
        // longer needed.
        m_pendingBrief.reset();
        cancelBriefSchedule();
        return;
    }
    // The waiting brief already covers this work, so its payload is not built again.
    if (m_pendingBrief && m_pendingBrief->fingerprint == fingerprint) return;

    // Has to come before the next statement, which moves `items` and `fingerprint` away. The state
    // is read here too, so the worker gets finished text and never touches `KivAppState`.
    auto payload = briefPayload(items, tasks, reminders, state);
    m_pendingBrief =
        PendingBrief{std::move(items), static_cast<std::int64_t>(tasks.size()),
                     static_cast<std::int64_t>(reminders.size()), std::move(fingerprint), std::move(payload)};
    schedulePendingBriefIfNeeded(now);
}

// Reached from the check, from the timer and at the end of a request. One request runs at a time;
// a brief that arrives meanwhile waits until `finishBriefRun` calls back here.
void Engine::schedulePendingBriefIfNeeded(brevane::Date now) {
    if (!m_pendingBrief || m_briefInFlightFingerprint) return;
    // Clamped to one interval: a start stamped in the future holds the next one back no longer.
    const double remaining = policy::delay(m_lastBriefStartedAt, now);
    if (remaining <= 0) {
        startPendingBrief(now);
        return;
    }
    // A wait already set keeps its deadline. Newer work replaces the pending brief but doesn't
    // push the start back, so steady changes can't postpone it forever.
    if (m_briefScheduleAt) return;
    m_briefScheduleAt = now.adding(remaining);
    m_briefScheduleTimer->start(nextLook(now, *m_briefScheduleAt, m_briefTick));
}

void Engine::briefScheduleTick() {
    if (!m_briefScheduleAt) return;
    const brevane::Date now = m_clock();
    if (now < *m_briefScheduleAt) {
        m_briefScheduleTimer->start(nextLook(now, *m_briefScheduleAt, m_briefTick));
        return;
    }
    // Cleared before the call, because the scheduler returns early while a deadline is set and
    // would not arm a new wait.
    m_briefScheduleAt.reset();
    schedulePendingBriefIfNeeded(now);
}

void Engine::cancelBriefSchedule() {
    m_briefScheduleAt.reset();
    m_briefScheduleTimer->stop();
}

// Moves the pending brief into a shared request that the engine, the worker and the posted answer
// all hold, so none of them depends on another's lifetime.
void Engine::startPendingBrief(brevane::Date now) {
    if (!m_pendingBrief || m_briefInFlightFingerprint) return;
    auto request = std::make_shared<BriefRequest>();
    request->brief = std::move(*m_pendingBrief);
    m_pendingBrief.reset();
    cancelBriefSchedule();
    m_briefInFlightFingerprint = request->brief.fingerprint;
    // Stamped at the start, not on success, so a failed request also counts towards the spacing.
    m_lastBriefStartedAt = now;
    m_briefTask = request;
    request->started = std::chrono::steady_clock::now();

    const std::string system =
        KivDeskBrief::systemPrompt(brevane::KivRelationshipIntelligence::currentTimestamp(m_clock()));
    // The worker captures the link and not `this`. The posted callback reaches the engine through
    // `link->engine` and does nothing if that is null.
    auto link = m_link;
    // Raised before the thread exists and lowered after the answer is posted, so the count covers
    // the worker until its result is handed over.
    ++link->workers;
    // Detached like a run: the engine never waits for it; what comes back after a stop is dropped.
    std::jthread([link, request, system, ai = m_services->ai] {
        std::vector<brevane::Agent::Block> blocks;
        std::exception_ptr error;
        try {
            blocks = ai.chat(
                system, {brevane::Agent::ChatMessage::user(request->brief.payload)}, {}, 0, "desk_brief",
                kBriefMaxTokens, "anthropic", [](const std::string &) {}, request->stop.get_token());
        } catch (...) {
            // An exception leaving a thread's function ends the program, so it is carried to
            // `briefRequestEnded` as a value.
            error = std::current_exception();
        }
        link->post([link, request, blocks = std::move(blocks), error] {
            if (link->engine) link->engine->briefRequestEnded(request, blocks, error);
        });
        --link->workers;
    }).detach();
}

// Only a validated answer moves `m_lastBriefFingerprint`. After an error or an invalid answer the
// old fingerprint stays, so the next check with the same work can queue it again.
void Engine::briefRequestEnded(const std::shared_ptr<BriefRequest> &request,
                               const std::vector<brevane::Agent::Block> &blocks,
                               const std::exception_ptr &error) {
    const PendingBrief &pending = request->brief;
    // A superseded request is recognised first: its cancellation is not a relay failure.
    const bool superseded = request->stop.stop_requested();
    if (superseded) {
        // Only the closing line below.
    } else if (error) {
        note("brief_error", lumora::pass::errorDetail(error));
        briefUsage("error", std::nullopt);
    } else {
        const std::string text = lumora::pass::joinedText(blocks);
        std::vector<std::string> known;
        known.reserve(pending.items.size());
        for (const auto &item : pending.items)
            known.push_back(item.id);
        if (auto validated = lumora::KivDeskBriefValidator::validate(text, known, m_clock())) {
            m_lastBriefFingerprint = pending.fingerprint;
            // Copied before the brief is moved into `publishBrief`, because the note below still
            // needs it.
            const std::string headline = validated->headline;
            // Comes before the save, which writes `m_brief`.
            publishBrief(std::move(validated));
            persist(nlohmann::json(*m_brief), kBriefFile);
            persist(nlohmann::json(pending.fingerprint), kBriefFingerprintFile);
            note("brief_saved", headline);
            briefUsage("saved", static_cast<double>(pending.items.size()));
        } else {
            note("brief_invalid", brevane::text::prefix(text, kInvalidDetailCharacters));
            briefUsage("invalid", std::nullopt);
        }
    }
    note("brief",
         "items " + std::to_string(pending.items.size()) + " tasks " + std::to_string(pending.taskCount) +
             " reminders " + std::to_string(pending.reminderCount),
         lumora::pass::elapsedMs(request->started), static_cast<std::int64_t>(pending.payload.size()));
    // Runs for every outcome, so a failure frees the in-flight slot as well.
    finishBriefRun(request);
}

void Engine::finishBriefRun(const std::shared_ptr<BriefRequest> &request) {
    // A request the check cancelled is no longer the one in flight.
    if (m_briefTask != request || m_briefInFlightFingerprint != request->brief.fingerprint) return;
    m_briefInFlightFingerprint.reset();
    m_briefTask.reset();
    // Work that changed during the request has been waiting as the pending brief and can start
    // now, or after the rest of the interval.
    schedulePendingBriefIfNeeded(m_clock());
}

// An equal brief is not announced. The member is set before the callback, so a listener that reads
// the brief gets the new one.
void Engine::publishBrief(std::optional<KivDeskBrief> brief) {
    if (brief == m_brief) return;
    m_brief = std::move(brief);
    if (m_onBriefChange) m_onBriefChange();
}

void Engine::briefUsage(std::string_view stage, std::optional<double> value) {
    if (m_services && m_services->telemetry) m_services->telemetry->event("kiv_brief", stage, value);
}

// The two files are read separately. If only the brief comes back, the fingerprint stays empty and
// `triage` may adopt the brief by comparing item ids.
void Engine::restoreBrief() {
    if (auto stored = readEngineFile(kBriefFile)) {
        try {
            publishBrief(stored->get<KivDeskBrief>());
        } catch (const std::exception &) {
            m_unreadableFiles.insert(kBriefFile);
        }
    }
    if (auto stored = readEngineFile(kBriefFingerprintFile)) {
        if (stored->is_string())
            m_lastBriefFingerprint = stored->get<std::string>();
        else
            m_unreadableFiles.insert(kBriefFingerprintFile);
    }
    // The spacing counts from the saved brief across a restart.
    if (m_brief) m_lastBriefStartedAt = m_brief->generatedAt;
}

void Engine::startMorningBriefLoop(KivAppState &state) {
    if (m_morningStarted || state.isDemoMode()) return;
    m_morningStarted = true;
    // The address is kept and used at later ticks, so the state must outlive the loop.
    m_morningState = &state;
    m_nextMorning = policy::nextMorning(m_clock());
    if (m_nextMorning) m_morningTimer->start(m_briefTick);
}

bool Engine::morningLoopRunning() const { return m_morningTimer->isActive(); }

// A running timer is restarted with the new tick at once; an armed brief keeps its deadline and
// only the time to the next look changes.
void Engine::setBriefTick(std::chrono::milliseconds tick) {
    m_briefTick = tick;
    if (m_morningTimer->isActive()) m_morningTimer->start(tick);
    if (m_briefScheduleAt) m_briefScheduleTimer->start(nextLook(m_clock(), *m_briefScheduleAt, tick));
}

void Engine::morningTick() {
    // Looked at every tick rather than slept through: a suspended machine briefs at wake.
    if (!m_morningState || !m_nextMorning) {
        m_morningTimer->stop();
        return;
    }
    if (m_clock() < *m_nextMorning) return;
    triage(*m_morningState);
    // Worked out from the clock after the check, not by adding a day to the old value, so mornings
    // missed during a long sleep lead to one check, not one for each.
    m_nextMorning = policy::nextMorning(m_clock());
    if (!m_nextMorning) m_morningTimer->stop();
}
