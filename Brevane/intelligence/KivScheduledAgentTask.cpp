/*
 * Stores scheduled agent tasks as JSON and works out when they fire. A new task gets its first
 * time from firstFire, isDue tells whether it may run now, and nextFire gives the time one period
 * on. comeBack pulls a stored time nearer when it lies implausibly far ahead of the present.
 * firePrompt words the request to the agent, and isSilent recognises the reply that asks for no
 * message. The functions keep no task state of their own; callers pass in the task and the current
 * time.
 */
#include "Brevane/intelligence/KivScheduledAgentTask.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace brevane {

namespace {

Date isoDate(const nlohmann::json &in, const char *key) {
    const auto parsed = dates::parseIso8601(json::getString(in, key));
    if (!parsed) throw json::DecodeError(std::string("scheduled task ") + key + " is not an ISO-8601 date");
    return *parsed;
}

std::optional<Date> optIsoDate(const nlohmann::json &in, const char *key) {
    // Only absence is tolerated: a date that is present but malformed still throws through
    // isoDate.
    if (!json::optString(in, key)) return std::nullopt;
    return isoDate(in, key);
}

} // namespace

void to_json(nlohmann::ordered_json &out, const KivScheduledAgentTask &task) {
    out = nlohmann::ordered_json::object();
    out["id"] = task.id;
    out["title"] = task.title;
    out["instruction"] = task.instruction;
    out["cadence"] = task.cadence;
    json::putOptional(out, "everyDays", task.everyDays);
    out["createdAt"] = dates::iso8601(task.createdAt);
    out["nextFireAt"] = dates::iso8601(task.nextFireAt);
    // The key is left out for a task that has not fired, which optIsoDate reads back as absent.
    if (task.lastFiredAt) out["lastFiredAt"] = dates::iso8601(*task.lastFiredAt);
    out["namedBy"] = text::rawValue(task.namedBy);
}

void from_json(const nlohmann::json &in, KivScheduledAgentTask &task) {
    json::requireObject(in, "scheduled task");
    task.id = json::getUUID(in, "id");
    task.title = json::getString(in, "title");
    task.instruction = json::getString(in, "instruction");
    task.cadence = json::getString(in, "cadence");
    task.everyDays = json::optInt(in, "everyDays");
    task.createdAt = isoDate(in, "createdAt");
    task.nextFireAt = isoDate(in, "nextFireAt");
    task.lastFiredAt = optIsoDate(in, "lastFiredAt");
    // Data without the key counts as named from outside; an unknown word throws rather than
    // falling back to this.
    task.namedBy = text::NamedBy::outside;
    if (auto word = json::optString(in, "namedBy")) {
        const auto namedBy = text::namedByFromRaw(*word);
        if (!namedBy) throw json::DecodeError("unknown namer of a scheduled task");
        task.namedBy = *namedBy;
    }
}

namespace KivScheduledAgentTasks {

namespace {

// `periods` whole periods of the cadence from `from`, back when negative; nothing for a cadence
// that does not repeat.
std::optional<Date> stepped(Date from, std::string_view cadence, std::optional<std::int64_t> everyDays,
                            int periods) {
    if (cadence == "daily") return dates::addLocalDays(from, periods);
    if (cadence == "weekly") return dates::addLocalDays(from, 7 * periods);
    if (cadence == "monthly") return dates::addLocalMonths(from, periods);
    // The interval is clamped before it is narrowed to int: a missing value or 0 counts as 1 and
    // 1000 as 365. With everyDays 10 and periods -3 the step is 30 days back.
    if (cadence == "every_n_days")
        return dates::addLocalDays(
            from, static_cast<int>(std::clamp<std::int64_t>(everyDays.value_or(1), 1, 365)) * periods);
    return std::nullopt;
}

} // namespace

std::optional<Date> nextFire(Date after, std::string_view cadence, std::optional<std::int64_t> everyDays) {
    const auto next = stepped(after, cadence, everyDays, 1);
    // The calendar helpers hand back their input when they cannot form the date.
    if (!next || *next <= after) return std::nullopt;
    return next;
}

// Finds an earlier firing for a task whose times were set while the clock ran ahead. Weekly
// example: now is 1 June, the last firing 22 June and the next 29 June, all at the same hour. Both
// lie beyond 8 June, one period on; the estimate is 28 / 7 - 1 = 3 steps back, a fourth would land
// on now itself, so the answer is 8 June.
std::optional<Date> comeBack(const KivScheduledAgentTask &task, Date now) {
    const auto onePeriod = nextFire(now, task.cadence, task.everyDays);
    if (!onePeriod || task.nextFireAt <= *onePeriod) return std::nullopt;
    // A far next firing alone is not enough, since a user may have chosen a distant start. The
    // last firing, or the creation time if there was none, must also lie more than a period ahead.
    if (task.lastFiredAt.value_or(task.createdAt) <= *onePeriod) return std::nullopt;
    // `periods` steps back from the stored next firing; the estimate from one period's length is
    // walked to the last step back that still lies after now.
    const auto back = [&](int periods) {
        return stepped(task.nextFireAt, task.cadence, task.everyDays, -periods);
    };
    const double period = onePeriod->since(now);
    auto periods =
        static_cast<int>(std::clamp(std::floor(task.nextFireAt.since(now) / period) - 1.0, 1.0, 100000.0));
    // Months vary in length, so the estimate can fall short. Requiring each step to be strictly
    // earlier ends the loop if the date stops moving.
    for (auto earlier = back(periods + 1); earlier && *earlier > now && *earlier < *back(periods);
         earlier = back(periods + 1))
        ++periods;
    // Corrects an estimate that went too far back; it stops at one step, which the check below may
    // still reject.
    while (periods > 1 && !(*back(periods) > now))
        --periods;
    const auto at = back(periods);
    if (!at || *at <= now || *at >= task.nextFireAt) return std::nullopt;
    return at;
}

const std::set<std::string, std::less<>> &cadences() {
    // The transparent comparator lets a string_view be looked up without building a string.
    static const std::set<std::string, std::less<>> words{"once", "daily", "weekly", "monthly",
                                                          "every_n_days"};
    return words;
}

std::optional<Date> firstFire(std::string_view cadence, std::optional<Date> startAt, Date now,
                              const Calendar &calendar) {
    if (!cadences().contains(cadence)) return std::nullopt;
    // An explicit start is returned as given, without comparison to now. A "once" task has no
    // other source for its time; repeating ones default to nine o'clock the next day.
    if (startAt) return startAt;
    if (cadence == "once") return std::nullopt;
    const auto tomorrow = calendar.components(calendar.addingDays(now, 1));
    return calendar.date(tomorrow.year, tomorrow.month, tomorrow.day, 9);
}

// Holds an overdue task until a fitting hour. The window opens at 8, or at the task's own hour if
// earlier, and closes at 21. A task set for 22:00 therefore waits until 8:00 the next day, while
// one set for 6:00 may run from 6:00.
bool isDue(const KivScheduledAgentTask &task, Date now, const Calendar &calendar) {
    if (task.nextFireAt > now) return false;
    const int nowHour = calendar.hour(now);
    return nowHour >= std::min(calendar.hour(task.nextFireAt), 8) && nowHour < 21;
}

// The word SILENT in this text must stay in step with isSilent.
text::Line firePrompt(const KivScheduledAgentTask &task) {
    return text::Line::compose(
        "SCHEDULED TASK \u2014 you set this for yourself at the user's request (\u201c{}\u201d). "
        "Instruction: {}"
        "\nInvestigate with your tools as needed, then decide: if something genuinely merits the user's "
        "attention, answer with the short text you would send them. If nothing does, reply with exactly "
        "SILENT and nothing else \u2014 an unimportant interruption is worse than none.",
        {text::nameValue(task.title, task.namedBy), text::nameValue(task.instruction, task.namedBy)});
}

bool isSilent(std::string_view answer) {
    const std::string upper = text::upper(text::trim(answer));
    // Case is ignored and a reason on a following line is accepted, but "SILENT." or "Silent
    // night" counts as a real answer.
    return upper == "SILENT" || text::startsWith(upper, "SILENT\n");
}

std::string encode(const std::vector<KivScheduledAgentTask> &tasks) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto &task : tasks)
        array.push_back(task);
    return json::write(array);
}

std::vector<KivScheduledAgentTask> decode(std::string_view bytes) {
    const auto parsed = json::parse(bytes);
    if (!parsed.is_array()) throw json::DecodeError("scheduled tasks are not an array");
    std::vector<KivScheduledAgentTask> tasks;
    // One element that fails to decode throws out of the loop, so the caller gets the full list or
    // none of it.
    for (const auto &element : parsed)
        tasks.push_back(element.get<KivScheduledAgentTask>());
    return tasks;
}

} // namespace KivScheduledAgentTasks

} // namespace brevane
