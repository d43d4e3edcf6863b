#pragma once
// The background watcher of the message sources. Every 30 seconds it reads the modification
// dates of the state's watched source files; when one moved forward it asks the state for a
// silent refresh, debounced by a poll scheduler, and on the ticks that do not refresh it starts
// the follow-through heartbeat at most once per half hour during awake hours.
//
// Threads: main thread only; the ticks come from a QTimer. Ownership: built once by the
// application entry for the life of the process; it holds the state weakly (QPointer).
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Date.hpp"
#include "Brevane/work/KivPollScheduler.hpp"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <string>

class KivAgentService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by main for the life of the process")

    Q_PROPERTY(bool isWatching READ isWatching NOTIFY isWatchingChanged)
    // Invalid until a tick first asked for a refresh.
    Q_PROPERTY(QDateTime lastTriggerAt READ lastTriggerDateTime NOTIFY lastTriggerAtChanged)
    Q_PROPERTY(bool isPaused READ isPaused WRITE setPaused NOTIFY isPausedChanged)

  public:
    using Clock = std::function<brevane::Date()>;
    static constexpr int kTickMilliseconds = 30'000;

    explicit KivAgentService(Clock clock, QObject *parent = nullptr);

    // The state to watch; held weakly.
    void setState(KivAppState *state) { m_state = state; }
    // Starts the ticks, the first 30 s from now; nothing when already started or when the state
    // is in demo mode.
    void start();
    // One watcher step at `now` (the timer passes the clock's time).
    void tick(brevane::Date now);

    bool isWatching() const { return m_isWatching; }
    const std::optional<brevane::Date> &lastTriggerAt() const { return m_lastTriggerAt; }
    QDateTime lastTriggerDateTime() const;
    bool isPaused() const { return m_isPaused; }
    void setPaused(bool paused);
    const std::optional<brevane::Date> &lastHeartbeatAt() const { return m_lastHeartbeatAt; }

  signals:
    void isWatchingChanged();
    void lastTriggerAtChanged();
    void isPausedChanged();

  private:
    Clock m_clock;
    bool m_isWatching = false;
    std::optional<brevane::Date> m_lastTriggerAt;
    bool m_isPaused = false;
    QPointer<KivAppState> m_state;
    QTimer m_timer;
    brevane::KivPollScheduler m_scheduler{0, 30, 30};
    std::map<std::string, brevane::Date> m_knownModification; // by path; never cleared
    std::optional<brevane::Date> m_lastHeartbeatAt;
};
