#pragma once
// The user's own to-dos: the record as the decisions file stores it, the rules that order the
// open ones and split them into today's and later ones, and the cue-word test for a message
// that asks to add one. Pure functions and plain values; safe from any thread.
#include "Brevane/foundation/Date.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevane {

struct KivManualTask {
    std::string id; // upper-case UUID text
    std::string title;
    std::optional<std::string> handleID;   // absent for a task about no one
    std::optional<std::string> personName; // the person's name when the task was made
    std::optional<Date> dueAt;             // absent for an undated task
    Date createdAt;
    std::optional<Date> completedAt; // absent while open

    bool operator==(const KivManualTask &) const = default;
};

// Keys are the field names; absent optionals are left out; dates are seconds since 2001.
void to_json(nlohmann::ordered_json &out, const KivManualTask &task);
// Throws json::DecodeError on a missing required key, a wrong type or an invalid UUID.
// The id is read in either case and kept upper-case.
void from_json(const nlohmann::json &in, KivManualTask &task);

namespace KivManualTaskSchedule {

// Open tasks, dated before undated, earlier due first, then earlier created; stable.
std::vector<KivManualTask> active(const std::vector<KivManualTask> &tasks);
// Open tasks that need the user today (undated, overdue, or due before the next local
// midnight), in the order of active(). Local time is the process's default time zone.
std::vector<KivManualTask> due(const std::vector<KivManualTask> &tasks, Date now);
// Open tasks due at or after the next local midnight, in the order of active().
std::vector<KivManualTask> scheduled(const std::vector<KivManualTask> &tasks, Date now);

} // namespace KivManualTaskSchedule

namespace KivManualTaskIntent {

// True when the message names a list and has an adding verb, or says "remember to".
// Plain substring tests on the lower-cased text ("address" holds "add").
bool explicitlyRequestsAddition(std::string_view message);

} // namespace KivManualTaskIntent

} // namespace brevane
