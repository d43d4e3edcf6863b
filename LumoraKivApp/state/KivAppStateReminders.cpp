// Reminders made from work items and the user's manual tasks: the Desk's due and scheduled
// lists, and every change to them (each saved at once).
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>

namespace {

// Local midnight that ends today, taken afresh on every read (calendar arithmetic, so it
// follows daylight-saving changes).
brevane::Date startOfTomorrow(brevane::Date now) {
    // At 15:20 on the 4th this gives 00:00 on the 5th.
    return brevane::dates::addLocalDays(brevane::dates::startOfLocalDay(now), 1);
}

// The pointer reaches into the vector itself, so callers change the stored record through it;
// adding or erasing records may leave it dangling. Null means no record has the id.
template <class T> T *findByID(std::vector<T> &records, const std::string &id) {
    const auto found = std::find_if(records.begin(), records.end(), [&id](const T &r) { return r.id == id; });
    return found == records.end() ? nullptr : &*found;
}

} // namespace

std::vector<KivAppState::Reminder> KivAppState::dueReminders() const {
    auto reminders = activeReminders();
    const brevane::Date tomorrow = startOfTomorrow(m_clock());
    // What is overdue stays in along with what falls later today. A reminder due exactly at
    // midnight belongs to scheduledReminders, whose test is the exact opposite, so the two lists
    // never share one.
    std::erase_if(reminders, [tomorrow](const Reminder &r) { return r.dueAt >= tomorrow; });
    return reminders;
}

std::vector<KivAppState::Reminder> KivAppState::scheduledReminders() const {
    auto reminders = activeReminders();
    const brevane::Date tomorrow = startOfTomorrow(m_clock());
    std::erase_if(reminders, [tomorrow](const Reminder &r) { return r.dueAt < tomorrow; });
    return reminders;
}

void KivAppState::scheduleAsReminder(const brevane::KivWorkQueue::Item &item, brevane::Date dueAt) {
    std::string title = brevane::text::trim(item.title);
    // A blank title makes no reminder and leaves the work item open, since the closing below is
    // not reached.
    if (title.empty()) return;
    m_dispositions.reminders.push_back(
        Reminder{brevane::makeUUID(), item.handleID, std::move(title), dueAt, m_clock(), std::nullopt});
    dispositionsDidChange();
    saveDispositions();
    usageEvent("kiv_action_created", "reminder");
    // The item is closed only once the reminder is in the list and the save has been called, so
    // the work is not marked done before something stands in its place.
    closeObligation(item, brevane::KivWorkLedger::Status::done);
    usageEvent("kiv_work_action", "scheduled");
}

void KivAppState::completeReminder(const Reminder &reminder) {
    Reminder *stored = findByID(m_dispositions.reminders, reminder.id);
    if (!stored) return;
    // The record is stamped, not erased. The caller's reminder serves only for its id; the stored
    // one is changed.
    stored->completedAt = m_clock();
    dispositionsDidChange();
    saveDispositions();
}

void KivAppState::updateReminder(const Reminder &reminder, const std::string &title, brevane::Date dueAt) {
    std::string trimmed = brevane::text::trim(title);
    // Both checks come before any write, so a blank title also leaves the due time as it was.
    if (trimmed.empty()) return;
    Reminder *stored = findByID(m_dispositions.reminders, reminder.id);
    if (!stored) return;
    stored->title = std::move(trimmed);
    stored->dueAt = dueAt;
    dispositionsDidChange();
    saveDispositions();
    usageEvent("kiv_work_action", "reminder_updated");
}

void KivAppState::deleteReminder(const Reminder &reminder) {
    // Matched by id alone, so a caller's copy with an outdated title or time still removes the
    // right record.
    std::erase_if(m_dispositions.reminders, [&reminder](const Reminder &r) { return r.id == reminder.id; });
    dispositionsDidChange();
    saveDispositions();
    usageEvent("kiv_work_action", "reminder_deleted");
}

void KivAppState::completeManualTask(const brevane::KivManualTask &task) {
    brevane::KivManualTask *stored = findByID(m_dispositions.manualTasks, task.id);
    if (!stored) return;
    stored->completedAt = m_clock();
    dispositionsDidChange();
    saveDispositions();
    usageEvent("kiv_work_action", "task_done");
    // Run last, so the listener finds the task already completed. It may be unset, hence the test;
    // the reminder changes above do not call it themselves.
    if (onWorkQueueRefreshed) onWorkQueueRefreshed();
}

void KivAppState::deleteManualTask(const brevane::KivManualTask &task) {
    // Removes the record for good, where completeManualTask keeps it with a completion time.
    std::erase_if(m_dispositions.manualTasks,
                  [&task](const brevane::KivManualTask &t) { return t.id == task.id; });
    dispositionsDidChange();
    saveDispositions();
    usageEvent("kiv_work_action", "task_deleted");
    if (onWorkQueueRefreshed) onWorkQueueRefreshed();
}
