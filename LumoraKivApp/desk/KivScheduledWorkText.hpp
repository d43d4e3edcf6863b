#pragma once
// The rule-chosen texts of the reminder and task rows of the Desk and of the later-work rows:
// due and schedule labels, details, the agent task's cadence and the date tile, through ICU in
// the user's locale and the calendar's zone. Pure functions; any thread.
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/intelligence/KivManualTask.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace lumora::KivScheduledWorkText {

struct Clock {
    brevane::Date now;
    const brevane::Calendar &calendar;
    const std::string &locale;
};

// "Once", "Daily", ..., "Every N days" (N at least 1, not capped), else "Scheduled".
std::string cadenceLabel(const std::string &cadence, std::optional<std::int64_t> everyDays);
// "tomorrow at 9:00 AM", else weekday, month, day and time ("Tue, Mar 4, 9:00 AM").
std::string scheduleLabel(brevane::Date date, const Clock &clock);
// A later manual task: its person and the full date form; "Task" with neither.
std::string scheduledTaskDetail(const brevane::KivManualTask &task, const Clock &clock);
// A due reminder: "today at …", "tomorrow at …", "overdue · <date>", else date and time.
std::string reminderDueLabel(brevane::Date dueAt, const Clock &clock);
// A due or undated manual task: its person and "today at …", "overdue · <date>" or date and
// time (no "tomorrow" form); "Your list" with neither.
std::string taskDetailLabel(const brevane::KivManualTask &task, const Clock &clock);
// The date tile: the abbreviated month in capitals over the day of the month.
std::string tileMonth(brevane::Date date, const Clock &clock);
std::string tileDay(brevane::Date date, const Clock &clock);

} // namespace lumora::KivScheduledWorkText
