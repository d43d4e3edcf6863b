// Standing tasks the agent runs again later, and the texted morning brief's setting.
#include "LumoraKivApp/agent/KivAgentTimestamp.hpp"
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/KivScheduledAgentTask.hpp"

#include <charconv>
#include <utility>

namespace {

using Engine = KivRelationshipAgentEngine;
using brevane::text::Line;
using brevane::text::ModelWords;
using brevane::text::Ours;

Engine::ToolExecution result(Line status, Line content) {
    return Engine::ToolExecution::of(std::move(status), std::move(content));
}

// Accepts a whole decimal number or nothing: "30" gives 30, while "7a", an empty piece and a
// number too large for 64 bits give nullopt.
std::optional<std::int64_t> integer(std::string_view text) {
    // from_chars does not take a leading plus, so one is removed first, before the end pointer is
    // worked out.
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
    // Exactly hour and minute must remain: "7" leaves one piece and "07:30:00" three, and both are
    // refused.
    if (pieces.size() != 2) return std::nullopt;
    const auto h = integer(pieces[0]);
    const auto m = integer(pieces[1]);
    // The accepted range runs from 0 for "00:00" to 1439 for "23:59".
    if (!h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59) return std::nullopt;
    return *h * 60 + *m;
}

// "07:05".
std::string clockTime(std::int64_t minutes) {
    const auto two = [](std::int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    return two(minutes / 60) + ":" + two(minutes % 60);
}

} // namespace

// The id leads each line because the model must send it back to cancel a task. It is shown in
// upper case, the form cancelScheduledTask looks up.
Engine::ToolExecution Engine::listScheduledTasks(const KivAppState &state) {
    std::vector<Line> lines;
    // Titles and instructions are whoever's words the task keeps: a task the model wrote after
    // reading others' text marks the run that reads it.
    for (const auto &task : state.scheduledAgentTasks())
        lines.push_back(Line::compose(
            "id={} · {} · {}{} · next {} · instruction: {}",
            {Ours{brevane::text::upper(task.id)}, brevane::text::nameValue(task.title, task.namedBy),
             Ours{task.cadence}, task.everyDays ? Line::compose(" (every {}d)", {*task.everyDays}) : Line(),
             Ours{brevane::dates::dayString(task.nextFireAt)},
             brevane::text::nameValue(task.instruction, task.namedBy)}));
    // An empty list gets a sentence of its own, so the model reads a definite answer rather than
    // blank content.
    return result(Line::compose("Checked standing tasks"),
                  lines.empty() ? Line::compose("No standing tasks are scheduled.")
                                : Line::join(lines, "\n"));
}

// Checks a request and builds the task without storing it; scheduleTask does the storing. The
// variant holds either a refusal to hand back to the model or a task ready to add.
std::variant<Engine::ToolExecution, brevane::KivScheduledAgentTask>
Engine::plannedStandingTask(const ToolCall &call) const {
    // Cleaned as a fact is: what a row shows, the file stores and a fired run reads are one text.
    const std::string title = brevane::text::cleanLine(call.title.value_or(""));
    const std::string instruction = brevane::text::cleanLine(call.instruction.value_or(""));
    const auto &cadences = brevane::KivScheduledAgentTasks::cadences();
    // Tested after cleaning, so a title or instruction that cleans down to nothing is refused like
    // a missing one. The cadence must match a catalogue entry exactly.
    if (title.empty() || instruction.empty() || !call.cadence ||
        cadences.find(*call.cadence) == cadences.end())
        return result(
            Line::compose("Skipped an incomplete standing task"),
            Line::compose("schedule_task needs a title, a complete instruction, and a valid cadence. "
                          "Nothing was scheduled."));
    const std::string &cadence = *call.cadence;
    // A missing startAt is not refused here, since whether one is needed depends on the cadence;
    // firstFire decides, and its empty result becomes the refusal below.
    const auto startAt = call.startAt ? KivAgentTimestamp::read(*call.startAt, false) : std::nullopt;
    const brevane::Date now = m_clock();
    const auto first = brevane::KivScheduledAgentTasks::firstFire(cadence, startAt, now, brevane::Calendar());
    if (!first)
        return result(
            Line::compose("Skipped a standing task with no valid time"),
            Line::compose("A one-time task needs startAt as an ISO 8601 timestamp. Nothing was scheduled."));
    return brevane::KivScheduledAgentTask{brevane::makeUUID(), title, instruction, cadence,
                                          call.everyDays,      now,   *first,      std::nullopt};
}

Engine::ToolExecution Engine::standingTaskSlotsFull() {
    return result(Line::compose("Standing-task slots are full"),
                  Line::compose("The limit is {} standing tasks. Ask the user which to cancel first.",
                                {brevane::KivScheduledAgentTasks::maximumTasks}));
}

// The order matters: plan, adjust, store, and only then log, so a refused task leaves no note that
// it was scheduled.
Engine::ToolExecution Engine::scheduleTask(const ToolCall &call, KivAppState &state,
                                           std::optional<brevane::Date> firstRun,
                                           brevane::text::NamedBy namedBy) const {
    auto planned = plannedStandingTask(call);
    if (auto *refusal = std::get_if<ToolExecution>(&planned)) return std::move(*refusal);
    auto &task = std::get<brevane::KivScheduledAgentTask>(planned);
    // A caller's firstRun replaces the planned time, but only after planning succeeded: a request
    // with no valid time of its own is still refused.
    if (firstRun) task.nextFireAt = *firstRun;
    // Set before the task is stored, because listScheduledTasks later uses this mark to say whose
    // words the title and instruction are.
    task.namedBy = namedBy;
    if (!state.addScheduledTask(task)) return standingTaskSlotsFull();
    state.agentActionCreated("reminder");
    state.agentLogNote("task_scheduled", task.cadence + ": " + task.title);
    // The task is already in the state at this point. The success and failure wordings are both
    // passed, and the store named here is the one whose saving is in question.
    return unlessUnsaved(
        state, KivAppState::Store::standingTasks,
        result(Line::compose("Scheduled “{}”", {brevane::text::nameValue(task.title, task.namedBy)}),
               Line::compose(
                   "Scheduled (id {}) — {}, first run {}. Results reach the user by text when "
                   "warranted; silence otherwise.",
                   {Ours{task.id}, Ours{task.cadence}, Ours{brevane::dates::dayString(task.nextFireAt)}})),
        Line::compose("Couldn’t save the standing task “{}”",
                      {brevane::text::nameValue(task.title, task.namedBy)}),
        "the standing task");
}

// An empty return means the request may go ahead. It also guarantees that taskID is present, which
// cancelScheduledTask relies on when it dereferences it.
std::optional<Engine::ToolExecution> Engine::invalidCancellation(const ToolCall &call) {
    if (call.taskID && brevane::isUUID(*call.taskID)) return std::nullopt;
    return result(
        Line::compose("Skipped an invalid cancellation"),
        Line::compose("manage_scheduled_task with operation=cancel needs a task id from list_workspace "
                      "entity=scheduled_tasks."));
}

// The id is quoted as ModelWords because it came from the model's call, not from our own text.
Engine::ToolExecution Engine::noSuchStandingTask(const ToolCall &call) {
    return result(Line::compose("No such standing task"),
                  Line::compose("No standing task has id {}. Use list_workspace with entity=scheduled_tasks.",
                                {ModelWords{call.taskID.value_or("")}}));
}

Engine::ToolExecution Engine::cancelScheduledTask(const ToolCall &call, KivAppState &state) {
    if (auto refusal = invalidCancellation(call)) return std::move(*refusal);
    // Stored ids are upper-case; the model may send either case.
    if (!state.cancelScheduledTask(brevane::text::upper(*call.taskID))) return noSuchStandingTask(call);
    // Reached only when a task was really removed. The note keeps the id in the case the model
    // sent, not the upper-case form used for the lookup.
    state.agentLogNote("task_cancelled", *call.taskID);
    return unlessUnsaved(state, KivAppState::Store::standingTasks,
                         result(Line::compose("Cancelled the standing task"),
                                Line::compose("Cancelled {}.", {ModelWords{*call.taskID}})),
                         Line::compose("Couldn’t save the cancellation"), "the cancellation");
}

// Three results are possible: a refusal, an empty optional when no hour was given, or the minutes.
// "07:30" gives 450 and "25:00" a refusal. A bad hour is refused even when the brief is being
// turned off.
std::variant<Engine::ToolExecution, std::optional<std::int64_t>>
Engine::morningBriefTime(const ToolCall &call) {
    if (!call.enabled)
        return result(
            Line::compose("Held a morning-brief change"),
            Line::compose("set_morning_brief requires enabled true or false. Nothing was changed."));
    if (!call.hour) return std::optional<std::int64_t>();
    // The condition tests whether a time was read, not its value, so midnight, which is 0 minutes,
    // is accepted.
    if (const auto minutes = minutesFromMidnight(*call.hour)) return minutes;
    return result(
        Line::compose("Held a morning-brief change"),
        Line::compose("The time \"{}\" is not a valid 24-hour HH:MM. Ask the user to confirm the time. "
                      "Nothing was changed.",
                      {ModelWords{*call.hour}}));
}

// For example, 480 without weekends reads "weekdays at 08:00".
std::string Engine::morningBriefWording(std::int64_t minutes, bool includeWeekends) {
    return std::string(includeWeekends ? "every day" : "weekdays") + " at " + clockTime(minutes);
}

// Both turning on and turning off go through setMorningBrief first; the branches after it differ
// only in the note and the wording.
Engine::ToolExecution Engine::setMorningBrief(const ToolCall &call, KivAppState &state) {
    auto time = morningBriefTime(call);
    if (auto *refusal = std::get_if<ToolExecution>(&time)) return std::move(*refusal);
    const auto minutes = std::get<std::optional<std::int64_t>>(time);
    state.setMorningBrief(*call.enabled, minutes, call.includeWeekends);
    // Read back from the state instead of the call, so the confirmation can name a time and days
    // even when the request left them out.
    const auto &brief = state.dispositions().morningBrief;
    // 480 minutes is 08:00, used in the wording when the state holds no brief.
    const std::int64_t stored = brief ? brief->minutesFromMidnight : 480;
    const std::string days = brief && brief->includeWeekends ? "every day" : "weekdays";
    // Wraps both endings, so on and off report a failed save in the same words.
    const auto saved = [&state](ToolExecution done) {
        return unlessUnsaved(state, KivAppState::Store::decisions, std::move(done),
                             Line::compose("Couldn’t save the morning brief setting"),
                             "the morning brief setting");
    };
    if (!*call.enabled) {
        state.agentLogNote("morning_brief", "off");
        return saved(
            result(Line::compose("Turned the morning brief off"),
                   Line::compose("Morning brief is off. Confirm this to the user in one short line.")));
    }
    // The note is terser than the reply: "weekdays 08:00" here, "weekdays at 08:00" to the model.
    state.agentLogNote("morning_brief", days + " " + clockTime(stored));
    return saved(result(
        Line::compose("Scheduled the morning brief"),
        Line::compose("Morning brief is on — {}, delivered by text. Confirm this to the user in one short "
                      "line.",
                      {Ours{morningBriefWording(stored, brief && brief->includeWeekends)}})));
}
