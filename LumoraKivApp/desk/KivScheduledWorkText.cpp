/*
 * Builds the rows' texts from a date, a task and a Clock, and keeps nothing between calls. The due
 * and schedule labels sort the date by calendar day against clock.now, then pick a fixed phrase or
 * a locale format. The detail functions gather the parts that exist and leave the separators and
 * the fallback word to joined().
 */
#include "LumoraKivApp/desk/KivScheduledWorkText.hpp"

#include "LumoraKivApp/support/KivBidi.hpp"
#include "LumoraKivApp/support/KivDates.hpp"

#include <vector>

namespace lumora::KivScheduledWorkText {

namespace {

using Style = KivDates::Style;

std::string shortTime(brevane::Date date, const Clock &clock) {
    return KivDates::formatStyle(date, Style::none, Style::shortTime, clock.calendar, clock.locale);
}

std::string mediumDate(brevane::Date date, const Clock &clock) {
    return KivDates::formatStyle(date, Style::mediumDate, Style::none, clock.calendar, clock.locale);
}

std::string dateAndTime(brevane::Date date, const Clock &clock) {
    return KivDates::formatStyle(date, Style::mediumDate, Style::shortTime, clock.calendar, clock.locale);
}

// The skeleton only names the fields; the locale sets their order, and "j" takes its usual 12- or
// 24-hour clock.
std::string fullForm(brevane::Date date, const Clock &clock) {
    return KivDates::formatSkeleton(date, "EEEMMMdjmm", clock.calendar, clock.locale);
}

bool isToday(brevane::Date date, const Clock &clock) {
    return clock.calendar.dayNumber(date) == clock.calendar.dayNumber(clock.now);
}

// Counts calendar days, not spans of 24 hours: seen at 23:00, 01:00 the next morning is already
// tomorrow.
bool isTomorrow(brevane::Date date, const Clock &clock) {
    return clock.calendar.dayNumber(date) == clock.calendar.dayNumber(clock.now) + 1;
}

// An empty part at the front would get no separator after it, so callers leave empty names out.
std::string joined(const std::vector<std::string> &parts, const char *empty) {
    if (parts.empty()) return empty;
    std::string out;
    for (const std::string &part : parts)
        out += (out.empty() ? "" : " \u00B7 ") + part;
    return out;
}

} // namespace

std::string cadenceLabel(const std::string &cadence, std::optional<std::int64_t> everyDays) {
    if (cadence == "once") return "Once";
    if (cadence == "daily") return "Daily";
    if (cadence == "weekly") return "Weekly";
    if (cadence == "monthly") return "Monthly";
    // A missing, zero or negative count is read as 1; a count given with another cadence is
    // ignored.
    if (cadence == "every_n_days")
        return "Every " + std::to_string(everyDays && *everyDays >= 1 ? *everyDays : 1) + " days";
    return "Scheduled";
}

// There is no form for today or the past: both get the full date.
std::string scheduleLabel(brevane::Date date, const Clock &clock) {
    if (isTomorrow(date, clock)) return "tomorrow at " + shortTime(date, clock);
    return fullForm(date, clock);
}

std::string scheduledTaskDetail(const brevane::KivManualTask &task, const Clock &clock) {
    std::vector<std::string> parts;
    if (task.personName && !task.personName->empty()) parts.push_back(bidi::isolated(*task.personName));
    if (task.dueAt) parts.push_back(fullForm(*task.dueAt, clock));
    return joined(parts, "Task");
}

// The day tests come before the past test, so a time already gone today still reads "today at".
// With now at Mar 4, 10:00, a due time of Mar 4, 9:00 gives "today at", and one on Mar 3 gives
// "overdue".
std::string reminderDueLabel(brevane::Date dueAt, const Clock &clock) {
    if (isToday(dueAt, clock)) return "today at " + shortTime(dueAt, clock);
    if (isTomorrow(dueAt, clock)) return "tomorrow at " + shortTime(dueAt, clock);
    if (dueAt < clock.now) return "overdue \u00B7 " + mediumDate(dueAt, clock);
    return dateAndTime(dueAt, clock);
}

std::string taskDetailLabel(const brevane::KivManualTask &task, const Clock &clock) {
    std::vector<std::string> parts;
    if (task.personName && !task.personName->empty()) parts.push_back(bidi::isolated(*task.personName));
    if (task.dueAt) {
        const brevane::Date due = *task.dueAt;
        if (isToday(due, clock))
            parts.push_back("today at " + shortTime(due, clock));
        else if (due < clock.now)
            parts.push_back("overdue \u00B7 " + mediumDate(due, clock));
        else
            parts.push_back(dateAndTime(due, clock));
    }
    return joined(parts, "Your list");
}

std::string tileMonth(brevane::Date date, const Clock &clock) {
    // Capitals depend on the locale too: Turkish turns "i" into a dotted capital.
    return KivDates::upper(KivDates::formatSkeleton(date, "MMM", clock.calendar, clock.locale), clock.locale);
}

std::string tileDay(brevane::Date date, const Clock &clock) {
    return KivDates::formatSkeleton(date, "d", clock.calendar, clock.locale);
}

} // namespace lumora::KivScheduledWorkText
