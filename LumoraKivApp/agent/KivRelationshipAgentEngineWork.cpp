// The open-work lister and the preparer of reviewable drafts and reminders. Both only read the
// state; a prepared action is the user's to accept on the Agent page.
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/KivManualTask.hpp"

#include <algorithm>
#include <utility>

namespace {

using Engine = KivRelationshipAgentEngine;
using brevane::text::Line;
using brevane::text::ModelWords;
using brevane::text::Ours;
using brevane::text::Outside;

// The name comes from the state, with the item's own name passed as the fallback, and also labels
// the other side's messages in the context. Each message is limited to 500, so a long one cannot
// crowd out the rest of the line.
Line workLine(const brevane::KivWorkQueue::Item &item, const KivAppState &state) {
    const std::string who = state.displayName(item.handleID, item.displayName);
    std::vector<Line> context;
    for (const auto &message : item.focusedContext())
        context.push_back(Line::said(message.isFromMe, who, Outside{message.text, 500}));
    return Line::quoted(Outside{who}) +
           Line::compose(" · {}: {} · why: {} · context: {}",
                         {Ours{brevane::KivWorkQueue::rawValue(item.kind)}, Line::quoted(Outside{item.title}),
                          Line::quoted(Outside{item.reason}), Line::conversation(context)});
}

} // namespace

// Work items, tasks and reminders are gathered in separate passes, each with its own filter and
// limit, and then joined into one answer. The state is only read.
Engine::ToolExecution Engine::openWork(const ToolCall &call, const KivAppState &state) {
    std::optional<std::string> handle;
    // An unresolved name must end the call here. Going on with an empty handle would mean "no
    // filter" below and list everybody's work as if it were this person's.
    if (call.person) {
        const auto resolution = resolvePerson(call.person, state);
        const auto *found = resolution.found();
        if (!found)
            return ToolExecution::of(
                Line::compose("Couldn’t resolve {} for open work", {ModelWords{*call.person}}),
                personResolutionMessage(resolution));
        handle = found->handleID;
    }
    // A missing kind means everything. A kind that fits no section and no work item's raw value
    // leaves all three lists empty and ends in "No open work matches."
    const std::string kind = call.kind ? brevane::text::lower(*call.kind) : std::string("any");
    // No limit gives 40, 0 gives 1 and 500 gives 80. The clamp comes before the cast, since a
    // negative number would turn into a huge size. The limit holds for each section, so "any" with
    // 40 can list up to 120 lines.
    const auto limit = static_cast<std::size_t>(std::clamp<std::int64_t>(call.limit.value_or(40), 1, 80));
    const auto forPerson = [&handle](const std::string &h) { return !handle || h == *handle; };

    std::set<std::string> handles;
    std::vector<Line> workLines;
    if (kind != "reminder")
        for (const auto &item : state.visibleWorkItems()) {
            if (!forPerson(item.handleID)) continue;
            if (kind != "any" && kind != brevane::KivWorkQueue::rawValue(item.kind)) continue;
            handles.insert(item.handleID);
            if (workLines.size() < limit) workLines.push_back(workLine(item, state));
        }

    std::vector<Line> taskLines;
    if (kind == "any" || kind == "task")
        for (const auto &task : brevane::KivManualTaskSchedule::active(state.dispositions().manualTasks)) {
            // A task's handle is optional, so the two optionals are compared directly instead of
            // through forPerson. When a person is asked for, a task without a handle is left out,
            // even if it carries a name.
            if (handle && task.handleID != handle) continue;
            if (taskLines.size() >= limit) break;
            Line line = task.personName ? Line::quoted(Outside{*task.personName}) + Line::compose(" · task")
                                        : Line::compose("task");
            if (task.dueAt) line += Line::compose(" due {}", {Ours{brevane::dates::dayString(*task.dueAt)}});
            taskLines.push_back(line + Line::compose(": {}", {Line::quoted(Outside{task.title})}));
            if (task.handleID) handles.insert(*task.handleID);
        }

    std::vector<Line> reminderLines;
    if (kind == "any" || kind == "reminder")
        for (const auto &reminder : state.activeReminders()) {
            if (!forPerson(reminder.handleID)) continue;
            if (reminderLines.size() >= limit) break;
            // The thread may be missing. Its name is only the fallback for displayName, so the
            // reminder is still listed without it.
            const auto thread = state.thread(reminder.handleID);
            const auto fallback = thread ? thread->displayName : std::nullopt;
            reminderLines.push_back(
                Line::quoted(Outside{state.displayName(reminder.handleID, fallback)}) +
                Line::compose(" · reminder due {}: {}", {Ours{brevane::dates::dayString(reminder.dueAt)},
                                                         Line::quoted(Outside{reminder.title})}));
            handles.insert(reminder.handleID);
        }

    // The order of the answer is fixed: work items, then tasks, then reminders.
    std::vector<Line> lines = std::move(workLines);
    lines.insert(lines.end(), taskLines.begin(), taskLines.end());
    lines.insert(lines.end(), reminderLines.begin(), reminderLines.end());
    // The number is that of the lines listed after the limits, so it can be lower than the amount
    // of open work.
    auto execution =
        ToolExecution::of(Line::compose("Reviewed {} open commitments", {lines.size()}),
                          lines.empty() ? Line::compose("No open work matches.") : Line::join(lines, "\n"));
    // Both sets get the same contacts. The copy has to come first, because the second assignment
    // moves the set away.
    execution.handles = handles;
    execution.evidenceHandles = std::move(handles);
    return execution;
}

// The count of three appears only in the wording. The caller keeps the count and passes the
// outcome to prepareAction as allowAction.
Engine::ToolExecution Engine::actionLimitReached() {
    return ToolExecution::of(
        Line::compose("Stopped at the three-action review limit"),
        Line::compose(
            "Three reviewable actions are already prepared. Do not prepare or claim additional actions."));
}

// The checks run in order: a known contact, evidence read for that contact, room for another
// action, a concrete goal. The action is stored nowhere here; it travels back in the answer's
// actions, and the answers without one tell the model not to claim it.
Engine::ToolExecution Engine::prepareAction(const ToolCall &call, AgentAction::Kind kind,
                                            const KivAppState &state,
                                            const std::set<std::string> &groundedHandles, bool allowAction) {
    const auto resolution = resolvePerson(call.person, state);
    const auto *found = resolution.found();
    if (!found)
        return ToolExecution::of(Line::compose("Couldn’t prepare an action for an unknown contact"),
                                 personResolutionMessage(resolution) +
                                     Line::compose(" Do not claim that an action was prepared."));
    const Relationship who = *found;
    // From here on the contact is known, so every answer goes through this helper and names the
    // contact, refusals included.
    const auto execution = [&who](ToolExecution result) {
        result.handles.insert(who.handleID);
        return result;
    };
    // The evidence check comes before the limit, so a contact without evidence gets the advice to
    // read first even when no action is left.
    if (groundedHandles.count(who.handleID) == 0)
        return execution(ToolExecution::of(
            Line::compose("Required evidence before preparing an action for {}", {Outside{who.name}}),
            Line::compose("No conversation or open-work evidence has been read for this contact in this run. "
                          "Use query_corpus or list_workspace before trying again.")));
    if (!allowAction) return execution(actionLimitReached());
    const bool draft = kind == AgentAction::Kind::draft;
    // A draft takes its text from the goal, any other kind from the title. The field not used for
    // the kind is ignored, even when it is the only one filled.
    const std::string goal = brevane::text::trim((draft ? call.goal : call.title).value_or(""));
    if (goal.empty())
        return execution(ToolExecution::of(
            Line::compose("Skipped an action without a concrete next move"),
            Line::compose("The proposed action was missing a specific goal. Do not claim that an action was "
                          "prepared.")));
    const Ours word{draft ? "draft" : "reminder"};
    auto prepared = execution(ToolExecution::of(
        Line::compose("Prepared a reviewed {} for {}", {word, Outside{who.name}}),
        Line::compose(
            "A {} proposal is ready for the user to review. It has not been created, opened, or sent.",
            {word})));
    // The fields are filled by position, and the goal is capped at 180, the same cap
    // createReminder puts on a title.
    prepared.actions.push_back(
        {brevane::makeUUID(), kind, who.handleID, who.name, brevane::text::prefix(goal, 180)});
    return prepared;
}
