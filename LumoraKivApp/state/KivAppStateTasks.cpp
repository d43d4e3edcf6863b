// The standing agent tasks: the list the agent's tools add to and cancel from, the firings the
// phone channel records, and "scheduled-agent-tasks.json" that keeps them (a refused write is
// kept and said, KivAppStateUnsaved.cpp).
#include "LumoraKivApp/state/KivAppState.hpp"

#include <algorithm>
#include <exception>

namespace KivScheduledAgentTasks = brevane::KivScheduledAgentTasks;
using Task = brevane::KivScheduledAgentTask;

void KivAppState::setScheduledAgentTasks(std::vector<Task> tasks) {
    m_scheduledAgentTasks = std::move(tasks);
    emit scheduledAgentTasksChanged();
}

void KivAppState::loadScheduledTasks() {
    if (m_flags.isDemoMode) return;
    m_scheduledAgentTasks = m_tasksFile.load<std::vector<Task>>(
        [](std::string_view bytes) { return KivScheduledAgentTasks::decode(bytes); }, {});
    m_tasksWritten = m_scheduledAgentTasks;
    bringBackScheduledTasks(m_clock());
}

void KivAppState::saveScheduledTasks() {
    if (m_flags.isDemoMode) return;
    try {
        // Created 0600 by the atomic writer; an undecodable file is moved aside first.
        auto kept = m_tasksFile.save(KivScheduledAgentTasks::encode(m_scheduledAgentTasks));
        m_tasksWritten = m_scheduledAgentTasks;
        if (kept) noteMovedAside(m_tasksFile.path(), *kept); // the launch could not move it
    } catch (const std::exception &) {
        // Memory keeps the whole list, so the next save that goes through writes this change too.
        keepUnsaved(Store::standingTasks);
        return;
    }
    unsavedSaved(Store::standingTasks);
}

bool KivAppState::addScheduledTask(const Task &task) {
    if (m_scheduledAgentTasks.size() >= KivScheduledAgentTasks::maximumTasks) return false;
    auto tasks = m_scheduledAgentTasks;
    tasks.push_back(task);
    setScheduledAgentTasks(std::move(tasks));
    saveScheduledTasks();
    return true;
}

bool KivAppState::cancelScheduledTask(const std::string &id) {
    auto tasks = m_scheduledAgentTasks;
    if (std::erase_if(tasks, [&id](const Task &t) { return t.id == id; }) == 0) return false;
    setScheduledAgentTasks(std::move(tasks));
    saveScheduledTasks();
    return true;
}

void KivAppState::markScheduledTaskFired(const std::string &id, brevane::Date at) {
    auto tasks = m_scheduledAgentTasks;
    const auto found = std::find_if(tasks.begin(), tasks.end(), [&id](const Task &t) { return t.id == id; });
    if (found == tasks.end()) return;
    found->lastFiredAt = at;
    auto next = KivScheduledAgentTasks::nextFire(found->nextFireAt, found->cadence, found->everyDays);
    if (!next) {
        tasks.erase(found);
    } else {
        // Missed periods are skipped: the task fires once now, then keeps its own rhythm.
        while (*next <= at) {
            const auto after = KivScheduledAgentTasks::nextFire(*next, found->cadence, found->everyDays);
            if (!after) break;
            next = after;
        }
        found->nextFireAt = *next;
    }
    setScheduledAgentTasks(std::move(tasks));
    saveScheduledTasks();
}

void KivAppState::bringBackScheduledTasks(brevane::Date now) {
    auto tasks = m_scheduledAgentTasks;
    bool changed = false;
    for (auto &task : tasks)
        if (const auto next = KivScheduledAgentTasks::comeBack(task, now)) {
            task.nextFireAt = *next;
            changed = true;
        }
    if (!changed) return;
    setScheduledAgentTasks(std::move(tasks));
    saveScheduledTasks();
}
