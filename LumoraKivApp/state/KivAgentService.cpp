/*
 * Polls the modification dates of the state's source files and turns a forward move into a refresh
 * request. start() arms the timer, each timeout hands the clock's time to tick(), and tick()
 * records dates, informs the scheduler and then picks a refresh, a heartbeat or nothing. The state
 * should be set before start(), which asks it about demo mode; a tick without a state does
 * nothing.
 */
#include "LumoraKivApp/state/KivAgentService.hpp"

#include "LumoraKivApp/intelligence/KivHeartbeat.hpp"

#include <cmath>

KivAgentService::KivAgentService(Clock clock, QObject *parent) : QObject(parent), m_clock(std::move(clock)) {
    m_timer.setInterval(kTickMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(m_clock()); });
}

void KivAgentService::start() {
    if (m_timer.isActive()) return;
    if (m_state && m_state->isDemoMode()) return;
    if (!m_isWatching) {
        m_isWatching = true;
        emit isWatchingChanged();
    }
    m_timer.start();
}

void KivAgentService::tick(brevane::Date now) {
    if (m_isPaused || !m_state) return;
    bool changed = false;
    for (const auto &path : m_state->watchedSourcePaths()) {
        const auto modified = KivAppState::modificationDate(path);
        if (!modified) continue;
        const auto known = m_knownModification.find(path);
        // A path seen for the first time only has its date recorded. Backward moves are recorded
        // too, so dates 100, 90, 95 report a change at 95.
        if (known != m_knownModification.end() && *modified > known->second) changed = true;
        m_knownModification.insert_or_assign(path, *modified);
    }
    if (changed) m_scheduler.observeChange(now);
    // A change seen now stays pending in the scheduler until the state is free again.
    if (m_state->isRefreshing() || m_state->isAnalyzingWork()) return;
    if (m_scheduler.shouldFire(now)) {
        m_lastTriggerAt = now;
        emit lastTriggerAtChanged();
        m_state->refreshFromWatcher();
        return;
    }
    if (!lumora::KivHeartbeat::isAwakeHour(now)) return;
    if (m_lastHeartbeatAt && now.since(*m_lastHeartbeatAt) < lumora::KivHeartbeat::interval) return;
    m_lastHeartbeatAt = now;
    // Started after this tick returns; the heartbeat keeps its own running flag.
    QTimer::singleShot(0, m_state.data(), [state = m_state] {
        if (state) state->runHeartbeat();
    });
}

QDateTime KivAgentService::lastTriggerDateTime() const {
    if (!m_lastTriggerAt) return {};
    // Rounds to the nearest millisecond instead of truncating: 12.3456 s becomes 12346 ms.
    return QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround(m_lastTriggerAt->unixSeconds() * 1000.0)));
}

void KivAgentService::setPaused(bool paused) {
    if (m_isPaused == paused) return;
    m_isPaused = paused;
    emit isPausedChanged();
}
