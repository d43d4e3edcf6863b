#pragma once
// A standing task the agent carries out for the user on a cadence, its JSON form (the one of
// "scheduled-agent-tasks.json": ISO-8601 dates to the second), the limit on their number and
// the step to the next firing. Plain values and pure functions; safe from any thread.
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Line.hpp"
#include "Brevane/foundation/NamedBy.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brevane {

struct KivScheduledAgentTask {
    std::string id; // upper-case UUID text
    std::string title;
    std::string instruction;
    std::string cadence; // "once", "daily", "weekly", "monthly", "every_n_days"; not enforced
    std::optional<std::int64_t> everyDays; // for "every_n_days"; stored as given
    Date createdAt;
    Date nextFireAt;
    std::optional<Date> lastFiredAt; // absent until the first firing
    // Who gave the title and instruction their words ("namedBy"). A task stored without it was
    // written by the model, as the tasks of that time were, and counts as outside text.
    text::NamedBy namedBy = text::NamedBy::outside;

    bool operator==(const KivScheduledAgentTask &) const = default;
};

// Keys are the field names; the two optionals are left out when absent; dates are ISO-8601
// texts in UTC to the whole second; "namedBy" is its word.
void to_json(nlohmann::ordered_json &out, const KivScheduledAgentTask &task);
// Throws json::DecodeError on a missing required key, a wrong type, an id that is not a UUID, a
// date that is not ISO-8601 or an unknown namer. Other keys are ignored; null optionals read as
// absent.
void from_json(const nlohmann::json &in, KivScheduledAgentTask &task);

namespace KivScheduledAgentTasks {

inline constexpr std::size_t maximumTasks = 20;

// The cadence words a new task may use; matched exactly (no case folding, no trimming).
const std::set<std::string, std::less<>> &cadences();

// The first firing of a new task: the start when one is given (even a past one); otherwise,
// for a repeating cadence, 09:00 tomorrow in the calendar's zone (a skipped 09:00 moves to the
// next valid time, a repeated one is the first). Nothing for an unknown cadence or for "once"
// without a start.
std::optional<Date> firstFire(std::string_view cadence, std::optional<Date> startAt, Date now,
                              const Calendar &calendar);

// Reached and inside the daytime window: from 08:00 (or the task's own earlier hour) to 20:59.
bool isDue(const KivScheduledAgentTask &task, Date now, const Calendar &calendar);

// The user turn that runs the task through the agent: title and instruction each on the one line
// of the template, marked when others' words went into them.
text::Line firePrompt(const KivScheduledAgentTask &task);

// The agent's answer is "SILENT" alone, or "SILENT" then a line feed and a reason (any case,
// outer white space ignored).
bool isSilent(std::string_view answer);

// The firing one step after `after` in local calendar time: a day, a week, a month (clamped to
// the month's end) or everyDays days (clamped to 1...365; absent is 1). Nothing for "once" or
// any other word (matched exactly).
std::optional<Date> nextFire(Date after, std::string_view cadence, std::optional<std::int64_t> everyDays);

// A repeating task stamped by a clock that ran ahead: its last firing (or, never fired, its
// creation) lies more than one period after `now`, which no firing or creation makes. Its next
// firing comes back by whole periods to the last step that still lies after `now`, keeping its
// hour and day, so the task fires within one period instead of staying silent until the wrong
// clock's time comes round. A small step of the clock (less than a period) changes nothing, so no
// task fires twice for it; nor does a first run the user set far ahead. Nothing when the task
// needs no change.
std::optional<Date> comeBack(const KivScheduledAgentTask &task, Date now);

// The file's content: one compact JSON array in list order.
std::string encode(const std::vector<KivScheduledAgentTask> &tasks);
// Throws json::DecodeError when the text or any task cannot be read: the list is read whole or not at all.
std::vector<KivScheduledAgentTask> decode(std::string_view bytes);

} // namespace KivScheduledAgentTasks

} // namespace brevane
