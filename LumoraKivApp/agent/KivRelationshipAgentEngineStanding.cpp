// Standing tasks the agent runs again later, and the texted morning brief's setting.
#include "LumoraKivApp/agent/KivAgentTimestamp.hpp"
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/KivScheduledAgentTask.hpp"

#include <charconv>
#include <cstdio>
#include <utility>

namespace {

using Engine = KivRelationshipAgentEngine;

Engine::ToolExecution fromTemplate(std::string statusTemplate, const std::vector<std::string> &values,
                                   std::string content) {
    return Engine::ToolExecution::fromTemplate(std::move(statusTemplate), values, std::move(content));
}

std::optional<std::int64_t> integer(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto *end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end) return std::nullopt;
    return value;
}

// "7:5" is 425; empty pieces are dropped, so "7::30" reads as 07:30.
std::optional<std::int64_t> minutesFromMidnight(std::string_view hour) {
    std::vector<std::string> pieces;
    for (auto &piece : brevane::text::split(hour, ":"))
        if (!piece.empty()) pieces.push_back(std::move(piece));
    if (pieces.size() != 2) return std::nullopt;
    const auto h = integer(pieces[0]);
    const auto m = integer(pieces[1]);
    if (!h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59) return std::nullopt;
    return *h * 60 + *m;
}

} // namespace

Engine::ToolExecution Engine::listScheduledTasks(const KivAppState &state) {
    std::vector<std::string> lines;
    for (const auto &task : state.scheduledAgentTasks())
        lines.push_back(
            "id=" + brevane::text::upper(task.id) + " · " + brevane::text::untrustedLine(task.title) + " · " +
            task.cadence +
            (task.everyDays ? " (every " + std::to_string(*task.everyDays) + "d)" : std::string()) +
            " · next " + brevane::dates::dayString(task.nextFireAt) +
            " · instruction: " + brevane::text::untrustedLine(task.instruction));
    return fromTemplate("Checked standing tasks", {},
                        lines.empty() ? "No standing tasks are scheduled."
                                      : brevane::text::join(lines, "\n"));
}

Engine::ToolExecution Engine::scheduleTask(const ToolCall &call, KivAppState &state) const {
    const std::string title = brevane::text::trim(call.title.value_or(""));
    const std::string instruction = brevane::text::trim(call.instruction.value_or(""));
    const auto &cadences = brevane::KivScheduledAgentTasks::cadences();
    if (title.empty() || instruction.empty() || !call.cadence ||
        cadences.find(*call.cadence) == cadences.end())
        return fromTemplate(
            "Skipped an incomplete standing task", {},
            "schedule_task needs a title, a complete instruction, and a valid cadence. Nothing "
            "was scheduled.");
    const std::string &cadence = *call.cadence;
    const auto startAt = call.startAt ? KivAgentTimestamp::read(*call.startAt, false) : std::nullopt;
    const brevane::Date now = m_clock();
    const auto first = brevane::KivScheduledAgentTasks::firstFire(cadence, startAt, now, brevane::Calendar());
    if (!first)
        return fromTemplate("Skipped a standing task with no valid time", {},
                            "A one-time task needs startAt as an ISO 8601 timestamp. Nothing was scheduled.");
    const brevane::KivScheduledAgentTask task{brevane::makeUUID(), title, instruction, cadence,
                                              call.everyDays,      now,   *first,      std::nullopt};
    if (!state.addScheduledTask(task))
        return fromTemplate("Standing-task slots are full", {},
                            "The limit is " + std::to_string(brevane::KivScheduledAgentTasks::maximumTasks) +
                                " standing tasks. Ask the user which to cancel first.");
    state.agentActionCreated("reminder");
    state.agentLogNote("task_scheduled", cadence + ": " + title);
    return unlessUnsaved(
        state, KivAppState::Store::standingTasks,
        fromTemplate("Scheduled “{}”", {title},
                     "Scheduled (id " + task.id + ") — " + cadence + ", first run " +
                         brevane::dates::dayString(*first) +
                         ". Results reach the user by text when warranted; silence otherwise."),
        "Couldn’t save the standing task “{}”", {title}, "the standing task");
}

Engine::ToolExecution Engine::cancelScheduledTask(const ToolCall &call, KivAppState &state) {
    if (!call.taskID || !brevane::isUUID(*call.taskID))
        return fromTemplate("Skipped an invalid cancellation", {},
                            "manage_scheduled_task with operation=cancel needs a task id from list_workspace "
                            "entity=scheduled_tasks.");
    // Stored ids are upper-case; the model may send either case.
    if (!state.cancelScheduledTask(brevane::text::upper(*call.taskID)))
        return fromTemplate("No such standing task", {},
                            "No standing task has id " + *call.taskID +
                                ". Use list_workspace with entity=scheduled_tasks.");
    state.agentLogNote("task_cancelled", *call.taskID);
    return unlessUnsaved(state, KivAppState::Store::standingTasks,
                         fromTemplate("Cancelled the standing task", {}, "Cancelled " + *call.taskID + "."),
                         "Couldn’t save the cancellation", {}, "the cancellation");
}

Engine::ToolExecution Engine::setMorningBrief(const ToolCall &call, KivAppState &state) {
    if (!call.enabled)
        return fromTemplate("Held a morning-brief change", {},
                            "set_morning_brief requires enabled true or false. Nothing was changed.");
    std::optional<std::int64_t> minutes;
    if (call.hour) {
        minutes = minutesFromMidnight(*call.hour);
        if (!minutes)
            return fromTemplate(
                "Held a morning-brief change", {},
                "The time \"" + *call.hour +
                    "\" is not a valid 24-hour HH:MM. Ask the user to confirm the time. Nothing "
                    "was changed.");
    }
    state.setMorningBrief(*call.enabled, minutes, call.includeWeekends);
    const auto &brief = state.dispositions().morningBrief;
    const std::int64_t stored = brief ? brief->minutesFromMidnight : 480;
    char time[48];
    std::snprintf(time, sizeof time, "%02lld:%02lld", static_cast<long long>(stored / 60),
                  static_cast<long long>(stored % 60));
    const std::string days = brief && brief->includeWeekends ? "every day" : "weekdays";
    const std::string confirm = " Confirm this to the user in one short line.";
    const auto saved = [&state](ToolExecution done) {
        return unlessUnsaved(state, KivAppState::Store::decisions, std::move(done),
                             "Couldn’t save the morning brief setting", {}, "the morning brief setting");
    };
    if (!*call.enabled) {
        state.agentLogNote("morning_brief", "off");
        return saved(fromTemplate("Turned the morning brief off", {}, "Morning brief is off." + confirm));
    }
    state.agentLogNote("morning_brief", days + " " + time);
    return saved(
        fromTemplate("Scheduled the morning brief", {},
                     "Morning brief is on — " + days + " at " + time + ", delivered by text." + confirm));
}
