/*
 * Holds the draft behind the sheet that adds or edits one reminder: a title, a due time and the
 * delete question. The inputs are set first, componentComplete turns them into the draft, and the
 * setters and step methods then change only that draft. Nothing reaches KivAppState until add,
 * save or confirmDelete. Changes are announced through the one signal changed(), on which the
 * displayed texts are read again.
 */
#include "LumoraKivApp/reminders/KivReminderEditorModel.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"
#include "LumoraKivApp/support/KivBidi.hpp"
#include "LumoraKivApp/support/KivDates.hpp"

#include <cmath>
#include <utility>

namespace {

QString qs(const std::string &text) { return QString::fromStdString(text); }

} // namespace

KivReminderEditorModel::KivReminderEditorModel(QObject *parent) : QObject(parent) {}

void KivReminderEditorModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    // Without this the previous state would go on triggering changed() here.
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    // The edit sheet's name follows a later change of the person's name.
    if (m_state)
        for (auto signal : {&KivAppState::namesChanged, &KivAppState::threadsChanged})
            connect(m_state, signal, this, &KivReminderEditorModel::changed);
    emit changed();
}

void KivReminderEditorModel::setHandleID(const QString &handle) {
    m_handleID = handle.toStdString();
    emit changed();
}

void KivReminderEditorModel::setPersonName(const QString &name) {
    m_name = name.toStdString();
    emit changed();
}

void KivReminderEditorModel::setInitialTitle(const QVariant &title) {
    m_initialTitle = title;
    emit changed();
}

void KivReminderEditorModel::setReminderID(const QString &id) {
    m_reminderID = id.toStdString();
    emit changed();
}

// A given title wins even when it is an empty string; only an invalid or null value gets the
// default, such as "Follow up with Ana" for the name "Ana".
QString KivReminderEditorModel::startingTitle(const QVariant &initialTitle, const std::string &name) {
    if (initialTitle.isValid() && !initialTitle.isNull()) return initialTitle.toString();
    return QStringLiteral("Follow up with ") + qs(name);
}

// Proposes nine o'clock on the day that is one day from now: Tuesday 15:30 gives Wednesday 09:00.
// If the calendar yields no finite date, the plain time one day later is used.
brevane::Date KivReminderEditorModel::initialDueAt(brevane::Date now, const brevane::Calendar &calendar) {
    const brevane::Date later = now.adding(brevane::kSecondsPerDay);
    const auto day = calendar.components(later);
    // Calendar::date moves a skipped wall time forward and takes a repeated one's first occurrence.
    const brevane::Date nine = calendar.date(day.year, day.month, day.day, 9, 0, 0);
    return std::isfinite(nine.seconds) ? nine : later;
}

// Runs once QML has set the initial properties. The draft is filled only here, so a later change
// of the name or initial title does not overwrite what the user typed.
void KivReminderEditorModel::componentComplete() {
    if (!m_state) return;
    if (editing()) {
        for (const auto &reminder : m_state->dispositions().reminders)
            if (reminder.id == m_reminderID) {
                m_reminder = reminder;
                break;
            }
        // An id that matches no reminder leaves m_reminder empty; then canConfirm is false, the
        // subtitle is empty, and save and confirmDelete change nothing.
        if (m_reminder) {
            m_title = qs(m_reminder->title);
            m_dueAt = m_reminder->dueAt;
        }
    } else {
        m_title = startingTitle(m_initialTitle, m_name);
        m_dueAt = initialDueAt(m_state->now(), brevane::Calendar());
    }
    emit changed();
}

QString KivReminderEditorModel::sheetTitle() const {
    return editing() ? QStringLiteral("Edit reminder") : QStringLiteral("Add reminder");
}

QString KivReminderEditorModel::subtitle() const {
    std::string name = m_name;
    // When editing, the name is looked up on every call instead of using m_name, which is how the
    // sheet follows a renamed person.
    if (editing()) {
        if (!m_state || !m_reminder) return {};
        const auto thread = m_state->thread(m_reminder->handleID);
        name = m_state->displayName(m_reminder->handleID, thread ? thread->displayName : std::nullopt);
    }
    const auto host = m_state ? m_state->host : lumora::KivHost::running();
    return QStringLiteral("For ") + qs(lumora::bidi::isolated(name)) +
           QStringLiteral(" \u00B7 stored only on this %1").arg(QLatin1String(host.computer()));
}

void KivReminderEditorModel::setTitle(const QString &title) {
    // An unchanged title emits nothing, so a text field bound both ways does not keep triggering
    // itself.
    if (title == m_title) return;
    m_title = title;
    emit changed();
}

bool KivReminderEditorModel::canConfirm() const {
    if (editing() && !m_reminder) return false;
    // A title of blanks alone counts as empty, the same test that add() makes.
    return !brevane::text::trim(m_title.toStdString()).empty();
}

// Emits even for an equal date, so a field whose text was typed in another form shows the standard
// text again.
void KivReminderEditorModel::setDueAt(brevane::Date date) {
    m_dueAt = date;
    emit changed();
}

QString KivReminderEditorModel::dateText() const { return qs(lumora::KivDates::fieldDate(m_dueAt)); }

QString KivReminderEditorModel::timeText() const { return qs(lumora::KivDates::fieldTime(m_dueAt)); }

bool KivReminderEditorModel::setDateText(const QString &text) {
    const auto day = lumora::KivDates::readFieldDate(text.toStdString());
    if (!day) {
        emit changed(); // the field shows the date in force again
        return false;
    }
    const brevane::Calendar calendar;
    const auto c = calendar.components(m_dueAt);
    // Only the day changes: 12 May 14:30 with 20 May entered becomes 20 May 14:30.
    setDueAt(calendar.date(day->year, day->month, day->day, c.hour, c.minute, c.second));
    return true;
}

bool KivReminderEditorModel::setTimeText(const QString &text) {
    const auto time = lumora::KivDates::readFieldTime(text.toStdString());
    if (!time) {
        emit changed();
        return false;
    }
    const brevane::Calendar calendar;
    const auto c = calendar.components(m_dueAt);
    // Keeps the day and sets the seconds to zero, so an entered 09:15 means 09:15:00.
    setDueAt(calendar.date(c.year, c.month, c.day, time->hour, time->minute, 0));
    return true;
}

void KivReminderEditorModel::stepDays(int days) { setDueAt(brevane::Calendar().addingDays(m_dueAt, days)); }

// Adds elapsed time, so -15 moves the due time back 900 seconds and may cross midnight; stepDays
// goes through the calendar instead.
void KivReminderEditorModel::stepMinutes(int minutes) { setDueAt(m_dueAt.adding(minutes * 60.0)); }

void KivReminderEditorModel::add() {
    if (!m_state) return;
    const std::string trimmed = brevane::text::trim(m_title.toStdString());
    if (trimmed.empty()) return;
    // Works on a copy of the whole state and hands it back with the reminder appended. It must be
    // set before saveDispositions, or the save would miss the new reminder.
    KivAppState::State decisions = m_state->dispositions();
    decisions.reminders.push_back(
        {brevane::makeUUID(), m_handleID, trimmed, m_dueAt, m_state->now(), std::nullopt});
    m_state->setDispositions(std::move(decisions));
    m_state->saveDispositions();
    m_state->agentActionCreated("reminder");
}

void KivReminderEditorModel::save() {
    // Passes the reminder as it was loaded together with the new title and due time; m_reminder
    // itself stays unchanged.
    if (m_state && m_reminder) m_state->updateReminder(*m_reminder, m_title.toStdString(), m_dueAt);
}

// Only raises the question; the reminder stays until confirmDelete.
void KivReminderEditorModel::requestDelete() {
    m_confirmingDelete = true;
    emit changed();
}

void KivReminderEditorModel::cancelDelete() {
    m_confirmingDelete = false;
    emit changed();
}

void KivReminderEditorModel::confirmDelete() {
    // Cleared before the deletion, so a changed() raised while it runs already finds the question
    // closed.
    m_confirmingDelete = false;
    if (m_state && m_reminder) m_state->deleteReminder(*m_reminder);
    emit changed();
}
