// The checkpointed runtime: session admission and steering. The run itself: AgentRuntimeRun.cpp.
#include "Brevane/agent/AgentRuntime.hpp"

#include "Brevane/foundation/Text.hpp"

#include <stdexcept>

namespace brevane {

// Admits one run per session at a time and holds user text until the run loop collects it. acquire
// either marks the session active or parks a waiter; release hands the session to the oldest
// waiter or frees it, so each acquire needs exactly one release. Text enters through steer and
// leaves as one batch through takeSteering. One mutex guards all three containers.
AgentRuntime::AgentRuntime(std::shared_ptr<AgentModelClient> model,
                           std::shared_ptr<AgentCheckpointStore> checkpoints)
    : m_model(std::move(model)), m_checkpoints(std::move(checkpoints)) {
    if (!m_model) throw std::invalid_argument("AgentRuntime needs a model port");
    if (!m_checkpoints) throw std::invalid_argument("AgentRuntime needs a checkpoint store");
}

void AgentRuntime::steer(const std::string &sessionID, std::string_view message) {
    std::string trimmed = text::trim(message);
    if (trimmed.empty()) return;
    std::lock_guard lock(m_mutex);
    m_steering[sessionID].push_back(std::move(trimmed));
}

std::vector<std::string> AgentRuntime::takeSteering(const std::string &sessionID) {
    std::lock_guard lock(m_mutex);
    auto entry = m_steering.find(sessionID);
    if (entry == m_steering.end()) return {};
    std::vector<std::string> texts = std::move(entry->second);
    // Erasing the entry means a text is delivered once and an idle session keeps no map entry.
    m_steering.erase(entry);
    return texts;
}

void AgentRuntime::acquire(const std::string &sessionID) {
    std::unique_lock lock(m_mutex);
    if (m_activeSessions.insert(sessionID).second) return;
    // The test above and the append below happen under one lock: no release slips between them.
    Waiter waiter;
    m_sessionWaiters[sessionID].push_back(&waiter);
    // The queue holds only the address of this stack object; release pops it before setting
    // admitted, so no dangling pointer remains. The predicate absorbs spurious wakeups.
    waiter.resumed.wait(lock, [&waiter] { return waiter.admitted; });
}

void AgentRuntime::release(const std::string &sessionID) {
    std::lock_guard lock(m_mutex);
    auto waiters = m_sessionWaiters.find(sessionID);
    if (waiters != m_sessionWaiters.end() && !waiters->second.empty()) {
        // The session passes straight to the next waiter; it never becomes free in between.
        Waiter *next = waiters->second.front();
        waiters->second.pop_front();
        next->admitted = true;
        // Notified under the lock: the waiter cannot return and destroy its condition variable
        // before this call is done.
        next->resumed.notify_one();
        return;
    }
    m_activeSessions.erase(sessionID);
    if (waiters != m_sessionWaiters.end()) m_sessionWaiters.erase(waiters);
}

std::size_t AgentRuntime::sessionQueueLength(const std::string &sessionID) {
    std::lock_guard lock(m_mutex);
    auto waiters = m_sessionWaiters.find(sessionID);
    return m_activeSessions.count(sessionID) +
           (waiters == m_sessionWaiters.end() ? 0 : waiters->second.size());
}

} // namespace brevane
