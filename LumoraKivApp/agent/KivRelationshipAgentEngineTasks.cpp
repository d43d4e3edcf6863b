// The two tools that write the user's planning data at once: a task on the to-do list and a
// reminder about one contact. Each acts only when the user's own message asked for it.
#include "LumoraKivApp/agent/KivAgentTimestamp.hpp"
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/KivManualTask.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

using Engine = KivRelationshipAgentEngine;
using brevane::text::Line;
using brevane::text::ModelWords;
using brevane::text::Ours;
using brevane::text::Outside;

Engine::ToolExecution result(Line status, Line content) {
    return Engine::ToolExecution::of(std::move(status), std::move(content));
}

// Blanks around the model's timestamp are trimmed before it is read. An empty result means the
// text could not be read, and both callers then refuse instead of storing an entry without a time.
std::optional<brevane::Date> dueTime(const std::string &text) {
    return KivAgentTimestamp::read(brevane::text::trim(text), true);
}

// Two missing names count as equal, and a missing name never equals a given one. Given names are
// compared without regard to case, so "Ana" equals "ana".
bool sameOptionalName(const std::optional<std::string> &a, const std::optional<std::string> &b) {
    if (!a || !b) return !a && !b;
    return brevane::text::lower(*a) == brevane::text::lower(*b);
}

} // namespace

// The cues are looked for anywhere in the lowered text, so "Please Remind me on Friday" counts.
// The wording must hold a cue whole: "set reminder" without the article does not match.
bool Engine::explicitlyRequestsReminder(std::string_view text) {
    const std::string lowered = brevane::text::lower(text);
    constexpr std::array<std::string_view, 4> kCues{"remind me", "create a reminder", "set a reminder",
                                                    "add a reminder"};
    return std::any_of(kCues.begin(), kCues.end(),
                       [&](std::string_view cue) { return lowered.find(cue) != std::string::npos; });
}

// The checks run in a fixed order: the user's request, the text, the due time, the person, then
// duplicates. Each early return comes before setDispositions, so a refused call leaves the stored
// decisions as they were.
Engine::ToolExecution Engine::addTask(const ToolCall &call, KivAppState &state,
                                      const std::string &userQuery) const {
    if (!brevane::KivManualTaskIntent::explicitlyRequestsAddition(userQuery))
        return result(
            Line::compose("Held a task change for confirmation"),
            Line::compose("The user's current message did not explicitly ask to add something to their "
                          "task or to-do list. Nothing was added."));
    // The title stands in only when the task field is absent. A field that is present but blank is
    // kept, trims to nothing and is turned down by the next check.
    const std::string text = brevane::text::trim((call.task ? call.task : call.title).value_or(""));
    if (text.empty())
        return result(Line::compose("Skipped an empty task"),
                      Line::compose("add_task needs task text. Nothing was added."));
    std::optional<brevane::Date> due;
    // A missing due time is fine and gives an undated task. One that is given but unreadable stops
    // the call, since going on would store the task without the timing the user asked for.
    if (call.dueAt) {
        due = dueTime(*call.dueAt);
        if (!due)
            return result(
                Line::compose("Held a task with unclear timing"),
                Line::compose("The optional due time was not a valid ISO 8601 timestamp. Ask only for "
                              "the timing correction; no task was added."));
    }
    std::optional<std::string> handle;
    std::optional<std::string> personName;
    // The person as the line names them: a contact's name, or the words the model gave.
    Line personLine;
    // An unresolved person does not block a task, unlike in createReminder. With a match the task
    // gets both handle and contact name; without one it keeps only the trimmed name, and the
    // handle stays empty.
    if (call.person && !brevane::text::trim(*call.person).empty()) {
        const auto resolution = resolvePerson(call.person, state);
        if (const auto *found = resolution.found()) {
            handle = found->handleID;
            personName = found->name;
            personLine = Line::compose(" · {}", {Outside{found->name}});
        } else {
            personName = brevane::text::trim(*call.person);
            personLine = Line::compose(" · {}", {ModelWords{*personName}});
        }
    }

    const std::string loweredText = brevane::text::lower(text);
    // A task counts as a duplicate only when title, person name and due time all agree. One
    // difference is enough to add a second task, such as the same title for another person.
    for (const auto &existing : brevane::KivManualTaskSchedule::active(state.dispositions().manualTasks)) {
        // Due times agree when both are missing or lie less than one second apart: 10:00:00.0 and
        // 10:00:00.4 are the same, while a dated and an undated task differ.
        const bool sameDue = (!existing.dueAt && !due) ||
                             (existing.dueAt && due && std::abs(existing.dueAt->since(*due)) < 1.0);
        if (brevane::text::lower(existing.title) != loweredText ||
            !sameOptionalName(existing.personName, personName) || !sameDue)
            continue;
        auto execution = result(Line::compose("Task is already on the list"),
                                Line::compose("Already on your list: “{}”.", {Outside{existing.title}}));
        // The answer names the contact of the stored task, not the one resolved for this call,
        // because the stored task is what the user has.
        if (existing.handleID) execution.handles.insert(*existing.handleID);
        return execution;
    }

    // The values are matched to the fields by position, so a change in the member order of
    // KivManualTask must be followed here. The title is capped at 240, and the log note and the
    // answer below quote the capped title, so they show what was stored.
    brevane::KivManualTask task{
        brevane::makeUUID(), brevane::text::prefix(text, 240), handle, personName, due, m_clock(),
        std::nullopt};
    // The change is made on a copy and handed back whole. The save takes no argument, so it has to
    // follow setDispositions or the new task would not be part of what it writes.
    auto decisions = state.dispositions();
    decisions.manualTasks.push_back(task);
    state.setDispositions(std::move(decisions));
    state.saveDispositions();
    state.agentActionCreated("task");
    if (state.onWorkQueueRefreshed) state.onWorkQueueRefreshed();
    state.agentLogNote("task_added", task.title);

    auto execution = result(
        Line::compose("Added task to the list"),
        Line::compose("Added to your list: “{}”{}{}.",
                      {ModelWords{task.title}, personLine,
                       due ? Line::compose(" due {}", {Ours{KivAgentTimestamp::wording(*due)}}) : Line()}));
    // The handle has to be in before unlessUnsaved runs: when the store holds unsaved changes,
    // that call builds a fresh answer and carries over only the handles.
    if (handle) execution.handles.insert(*handle);
    return unlessUnsaved(state, KivAppState::Store::decisions, std::move(execution),
                         Line::compose("Couldn’t save the task"), "the task");
}

// A reminder needs a resolved contact, a title and a due time, where a task can do without the
// contact and the time. As in addTask, every refusal returns before the decisions are touched.
Engine::ToolExecution Engine::createReminder(const ToolCall &call, KivAppState &state,
                                             const std::string &userQuery) const {
    if (!explicitlyRequestsReminder(userQuery))
        return result(Line::compose("Held a reminder change for confirmation"),
                      Line::compose("The user's current message did not explicitly ask to create or set a "
                                    "reminder. Use prepare_reminder for a reviewable suggestion instead."));
    const auto resolution = resolvePerson(call.person, state);
    const auto *found = resolution.found();
    if (!found)
        return result(Line::compose("Couldn’t create a reminder for an unknown contact"),
                      personResolutionMessage(resolution) + Line::compose(" No reminder was created."));
    const Relationship who = *found;
    const brevane::Date now = m_clock();
    const std::string title = brevane::text::trim(call.title.value_or(""));
    const auto due = call.dueAt ? dueTime(*call.dueAt) : std::nullopt;
    // A minute of grace covers the time between the request and this call: a due time 30 seconds
    // ago passes, one 60 seconds ago does not. The negated comparison also refuses a difference
    // that is not a number.
    if (title.empty() || !due || !(due->since(now) > -60.0)) {
        auto held =
            result(Line::compose("Held a reminder with unclear timing"),
                   Line::compose("The reminder needs concrete text and a future ISO 8601 timestamp with "
                                 "timezone. Ask the user for the missing detail. No reminder was created."));
        // The contact is already known here, so even the held answer carries the handle.
        held.handles.insert(who.handleID);
        return held;
    }
    const KivAppState::Reminder reminder{
        brevane::makeUUID(), who.handleID, brevane::text::prefix(title, 180), *due, now, std::nullopt};
    auto decisions = state.dispositions();
    decisions.reminders.push_back(reminder);
    state.setDispositions(std::move(decisions));
    state.saveDispositions();
    state.agentActionCreated("reminder");
    auto execution = result(Line::compose("Created reminder for {}", {Outside{who.name}}),
                            Line::compose("Created a local reminder for {}: “{}” due {}.",
                                          {Outside{who.name}, ModelWords{reminder.title},
                                           Ours{KivAgentTimestamp::wording(*due)}}));
    execution.handles.insert(who.handleID);
    // Reminders are kept in the same decisions as tasks, so the same store is asked whether the
    // write went through.
    return unlessUnsaved(state, KivAppState::Store::decisions, std::move(execution),
                         Line::compose("Couldn’t save the reminder for {}", {Outside{who.name}}),
                         "the reminder");
}
