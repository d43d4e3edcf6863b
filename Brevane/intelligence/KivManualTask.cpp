// Manual-task record, schedule and add intent.
#include "Brevane/intelligence/KivManualTask.hpp"

#include <algorithm>
#include <array>

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

namespace brevane {

namespace {

// An absent key stays an absent date, so an undated or open task reads back as one rather than as
// Date{0}.
std::optional<Date> optDate(const json::Json &in, std::string_view key) {
    auto seconds = json::optDouble(in, key);
    if (!seconds) return std::nullopt;
    return Date{*seconds};
}

// Dated before undated, then earlier due, then earlier created.
bool displaysBefore(const KivManualTask &a, const KivManualTask &b) {
    // When just one of the two has a due date, that one goes first: a dated and b undated gives
    // true, the reverse gives false.
    if (a.dueAt.has_value() != b.dueAt.has_value()) return a.dueAt.has_value();
    // From here on both are dated or both are not, so testing a alone is enough before reading
    // b.dueAt.
    if (a.dueAt && *a.dueAt != *b.dueAt) return *a.dueAt < *b.dueAt;
    return a.createdAt < b.createdAt;
}

// Steps by a local calendar day instead of 86400 seconds, so the result is midnight even when the
// clocks change.
Date startOfTomorrow(Date now) { return dates::addLocalDays(dates::startOfLocalDay(now), 1); }

bool containsAny(std::string_view text, std::initializer_list<std::string_view> cues) {
    return std::any_of(cues.begin(), cues.end(),
                       [&](std::string_view cue) { return text.find(cue) != std::string_view::npos; });
}

} // namespace

void to_json(nlohmann::ordered_json &out, const KivManualTask &task) {
    out = nlohmann::ordered_json::object();
    out["id"] = task.id;
    out["title"] = task.title;
    json::putOptional(out, "handleID", task.handleID);
    json::putOptional(out, "personName", task.personName);
    if (task.dueAt) out["dueAt"] = task.dueAt->seconds;
    out["createdAt"] = task.createdAt.seconds;
    if (task.completedAt) out["completedAt"] = task.completedAt->seconds;
}

// A throw partway leaves the task half filled. Optional fields are assigned even when their key is
// missing, which clears an earlier value.
void from_json(const nlohmann::json &in, KivManualTask &task) {
    json::requireObject(in, "manual task");
    task.id = json::getUUID(in, "id");
    task.title = json::getString(in, "title");
    task.handleID = json::optString(in, "handleID");
    task.personName = json::optString(in, "personName");
    task.dueAt = optDate(in, "dueAt");
    task.createdAt = Date{json::getDouble(in, "createdAt")};
    task.completedAt = optDate(in, "completedAt");
}

namespace KivManualTaskSchedule {

std::vector<KivManualTask> active(const std::vector<KivManualTask> &tasks) {
    std::vector<KivManualTask> open;
    std::copy_if(tasks.begin(), tasks.end(), std::back_inserter(open),
                 [](const KivManualTask &t) { return !t.completedAt; });
    std::stable_sort(open.begin(), open.end(), displaysBefore);
    return open;
}

// With now at 15:00 on 10 March, tomorrow is 00:00 on 11 March: a task due at 23:59 is included,
// one due exactly at 00:00 is left to scheduled().
std::vector<KivManualTask> due(const std::vector<KivManualTask> &tasks, Date now) {
    const Date tomorrow = startOfTomorrow(now);
    std::vector<KivManualTask> result;
    // active() returns fresh copies, so moving tasks out of them leaves the caller's list
    // untouched.
    for (KivManualTask &task : active(tasks))
        if (!task.dueAt || *task.dueAt < tomorrow) result.push_back(std::move(task));
    return result;
}

// The complement of due(): for the same now, an open task is in exactly one of the two lists.
std::vector<KivManualTask> scheduled(const std::vector<KivManualTask> &tasks, Date now) {
    const Date tomorrow = startOfTomorrow(now);
    std::vector<KivManualTask> result;
    for (KivManualTask &task : active(tasks))
        if (task.dueAt && *task.dueAt >= tomorrow) result.push_back(std::move(task));
    return result;
}

} // namespace KivManualTaskSchedule

namespace KivManualTaskIntent {

bool explicitlyRequestsAddition(std::string_view message) {
    const std::string lowered = text::lower(message);
    const bool namesList =
        containsAny(lowered, {"my list", "the list", "task list", "todo", "to-do", "a task"});
    const bool addingVerb = containsAny(lowered, {"add", "put", "create", "make"});
    // "Put milk on my list" holds "my list" and "put" and passes; "What is on my list?" has no
    // adding verb and fails.
    return (namesList && addingVerb) || containsAny(lowered, {"remember to"});
}

} // namespace KivManualTaskIntent

} // namespace brevane
