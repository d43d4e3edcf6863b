/*
 * Turns a state, a kind and an id into the texts of one row. The setters store their input and
 * call reload(), which copies the matching record into m_record; the getters work from that copy,
 * the state's clock and the locale when they are read. Change signals of the state run the same
 * reload(), so the copy follows the lists. The actions hand the record to the state and alter
 * nothing here: the row refreshes when the state signals.
 */
#include "LumoraKivApp/desk/KivRecordRowModel.hpp"

#include "LumoraKivApp/desk/KivScheduledWorkText.hpp"
#include "LumoraKivApp/support/KivBidi.hpp"

#include <algorithm>
#include <unicode/locid.h>

namespace {

using Reminder = KivAppState::Reminder;
using brevane::KivManualTask;
using brevane::KivScheduledAgentTask;
namespace Text = lumora::KivScheduledWorkText;

// Gives null both for an empty record and for one of another type, so callers can test the types
// in turn. The pointer leads into the optional and is dead after the next reload().
template <class T> const T *as(const std::optional<KivRecordRowModel::Record> &record) {
    return record ? std::get_if<T>(&*record) : nullptr;
}

// The first match wins; an unknown id gives list.end(), which callers must test before use.
template <class List> auto findID(const List &list, const std::string &id) {
    return std::find_if(list.begin(), list.end(), [&](const auto &record) { return record.id == id; });
}

QString qs(const std::string &text) { return QString::fromStdString(text); }

} // namespace

KivRecordRowModel::KivRecordRowModel(QObject *parent)
    : QObject(parent), m_locale(icu::Locale::getDefault().getName()) {}

void KivRecordRowModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    // Cuts all connections from the old state to this row, so a state no longer shown cannot
    // trigger reload().
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (state) {
        for (auto signal : {&KivAppState::dispositionsChanged, &KivAppState::scheduledAgentTasksChanged,
                            &KivAppState::namesChanged, &KivAppState::threadsChanged,
                            &KivAppState::groupHandleIDsChanged, &KivAppState::derivedViewsChanged})
            connect(state, signal, this, &KivRecordRowModel::reload);
    }
    reload();
    emit inputsChanged();
}

void KivRecordRowModel::setKind(const QString &kind) {
    if (m_kind == kind) return;
    m_kind = kind;
    reload();
    emit inputsChanged();
}

void KivRecordRowModel::setRecordID(const QString &id) {
    if (m_recordID == id) return;
    m_recordID = id;
    reload();
    emit inputsChanged();
}

void KivRecordRowModel::reload() {
    // Dropped first, so that an unknown kind or id, or a record since deleted, leaves the row
    // empty and found() false.
    m_record.reset();
    if (m_state) {
        const std::string id = m_recordID.toStdString();
        const auto &decisions = m_state->dispositions();
        if (m_kind == QLatin1String("reminder")) {
            auto found = findID(decisions.reminders, id);
            if (found != decisions.reminders.end()) m_record = *found;
        } else if (m_kind == QLatin1String("task")) {
            auto found = findID(decisions.manualTasks, id);
            if (found != decisions.manualTasks.end()) m_record = *found;
        } else if (m_kind == QLatin1String("agentTask")) {
            const auto &tasks = m_state->scheduledAgentTasks();
            auto found = findID(tasks, id);
            if (found != tasks.end()) m_record = *found;
        }
    }
    // Sent even when the record is the same, since a new name or group list can alter the texts on
    // its own.
    emit changed();
}

// Uses the state unchecked, so callers test m_state first. The thread's own name goes along to
// displayName() when the thread is known.
std::string KivRecordRowModel::personName(const std::string &handleID) const {
    const auto thread = m_state->thread(handleID);
    return m_state->displayName(handleID, thread ? thread->displayName : std::nullopt);
}

std::optional<brevane::Date> KivRecordRowModel::date() const {
    if (const auto *reminder = as<Reminder>(m_record)) return reminder->dueAt;
    if (const auto *task = as<KivManualTask>(m_record)) return task->dueAt;
    if (const auto *task = as<KivScheduledAgentTask>(m_record)) return task->nextFireAt;
    return std::nullopt;
}

QString KivRecordRowModel::title() const {
    if (!m_record) return {};
    return qs(std::visit([](const auto &record) { return record.title; }, *m_record));
}

// The result refers to m_calendar and m_locale instead of copying them, so it must not outlive
// this object.
lumora::KivScheduledWorkText::Clock KivRecordRowModel::clock() const {
    return {m_state->now(), m_calendar, m_locale};
}

QString KivRecordRowModel::dueSubtitle() const {
    if (!m_state) return {};
    const auto when = clock();
    // The name is isolated so that a right-to-left one cannot reorder the separator and the date
    // after it.
    if (const auto *reminder = as<Reminder>(m_record))
        return qs(lumora::bidi::isolated(personName(reminder->handleID)) + " \u00B7 " +
                  Text::reminderDueLabel(reminder->dueAt, when));
    if (const auto *task = as<KivManualTask>(m_record)) return qs(Text::taskDetailLabel(*task, when));
    return {};
}

// Compares moments, not days: at 10:00 a reminder due at 9:00 the same day is overdue, though
// dueSubtitle() still says "today at" for it.
bool KivRecordRowModel::overdue() const {
    const auto due = date();
    return m_state && due && *due < m_state->now();
}

QString KivRecordRowModel::scheduledDetail() const {
    if (!m_state) return {};
    const auto when = clock();
    if (const auto *reminder = as<Reminder>(m_record))
        return qs(lumora::bidi::isolated(personName(reminder->handleID)) + " \u00B7 " +
                  Text::scheduleLabel(reminder->dueAt, when));
    if (const auto *task = as<KivManualTask>(m_record)) return qs(Text::scheduledTaskDetail(*task, when));
    if (const auto *task = as<KivScheduledAgentTask>(m_record)) return qs(task->instruction);
    return {};
}

// An agent task on "every_n_days" with 3 days and a run tomorrow at nine reads "Every 3 days ·
// next tomorrow at 9:00 AM" in US English.
QString KivRecordRowModel::cadenceLine() const {
    const auto *task = as<KivScheduledAgentTask>(m_record);
    if (!task || !m_state) return {};
    const auto when = clock();
    return qs(Text::cadenceLabel(task->cadence, task->everyDays) + " \u00B7 next " +
              Text::scheduleLabel(task->nextFireAt, when));
}

bool KivRecordRowModel::hasTile() const { return date().has_value(); }

QString KivRecordRowModel::tileMonth() const {
    const auto due = date();
    if (!due || !m_state) return {};
    const auto when = clock();
    return qs(Text::tileMonth(*due, when));
}

QString KivRecordRowModel::tileDay() const {
    const auto due = date();
    if (!due || !m_state) return {};
    const auto when = clock();
    return qs(Text::tileDay(*due, when));
}

bool KivRecordRowModel::offersMessages() const {
    if (!m_state) return false;
    if (const auto *reminder = as<Reminder>(m_record))
        return !m_state->groupHandleIDs().contains(reminder->handleID);
    if (const auto *task = as<KivManualTask>(m_record))
        return task->handleID && !m_state->groupHandleIDs().contains(*task->handleID);
    return false;
}

void KivRecordRowModel::complete() {
    if (!m_state) return;
    // Passes a copy, here and in the other actions: if the state signals a change during the call,
    // reload() resets m_record, and a reference into it would dangle.
    if (const auto *reminder = as<Reminder>(m_record))
        m_state->completeReminder(Reminder(*reminder));
    else if (const auto *task = as<KivManualTask>(m_record))
        m_state->completeManualTask(KivManualTask(*task));
}

void KivRecordRowModel::remove() {
    if (!m_state) return;
    if (const auto *reminder = as<Reminder>(m_record))
        m_state->deleteReminder(Reminder(*reminder));
    else if (const auto *task = as<KivManualTask>(m_record))
        m_state->deleteManualTask(KivManualTask(*task));
    else if (const auto *agentTask = as<KivScheduledAgentTask>(m_record))
        (void)m_state->cancelScheduledTask(std::string(agentTask->id));
}

// The group check of offersMessages() is not repeated here; a task without a handle, or an agent
// task, does nothing.
void KivRecordRowModel::openMessages() {
    if (!m_state) return;
    if (const auto *reminder = as<Reminder>(m_record))
        m_state->openMessages(std::string(reminder->handleID), "");
    else if (const auto *task = as<KivManualTask>(m_record); task && task->handleID)
        m_state->openMessages(std::string(*task->handleID), "");
}
