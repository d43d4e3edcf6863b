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

Engine::ToolExecution fromTemplate(std::string statusTemplate, const std::vector<std::string> &values,
                                   std::string content) {
    return Engine::ToolExecution::fromTemplate(std::move(statusTemplate), values, std::move(content));
}

std::string workLine(const brevane::KivWorkQueue::Item &item, const KivAppState &state) {
    using brevane::text::untrustedLine;
    const std::string name = untrustedLine(state.displayName(item.handleID, item.displayName));
    std::vector<std::string> context;
    for (const auto &message : item.focusedContext())
        context.push_back((message.isFromMe ? std::string("me") : name) + ": " +
                          brevane::text::prefix(untrustedLine(message.text), 500));
    return name + " · " + std::string(brevane::KivWorkQueue::rawValue(item.kind)) + ": " +
           untrustedLine(item.title) + " · why: " + untrustedLine(item.reason) +
           " · context: " + brevane::text::join(context, " | ");
}

} // namespace

Engine::ToolExecution Engine::openWork(const ToolCall &call, const KivAppState &state) {
    std::optional<std::string> handle;
    if (call.person) {
        const auto resolution = resolvePerson(call.person, state);
        const auto *found = resolution.found();
        if (!found)
            return fromTemplate("Couldn’t resolve {} for open work", {*call.person},
                                personResolutionMessage(resolution));
        handle = found->handleID;
    }
    const std::string kind = call.kind ? brevane::text::lower(*call.kind) : std::string("any");
    const auto limit = static_cast<std::size_t>(std::clamp<std::int64_t>(call.limit.value_or(40), 1, 80));
    const auto forPerson = [&handle](const std::string &h) { return !handle || h == *handle; };

    std::set<std::string> handles;
    std::vector<std::string> workLines;
    if (kind != "reminder")
        for (const auto &item : state.visibleWorkItems()) {
            if (!forPerson(item.handleID)) continue;
            if (kind != "any" && kind != brevane::KivWorkQueue::rawValue(item.kind)) continue;
            handles.insert(item.handleID);
            if (workLines.size() < limit) workLines.push_back(workLine(item, state));
        }

    std::vector<std::string> taskLines;
    if (kind == "any" || kind == "task")
        for (const auto &task : brevane::KivManualTaskSchedule::active(state.dispositions().manualTasks)) {
            if (handle && task.handleID != handle) continue;
            if (taskLines.size() >= limit) break;
            std::string line = task.personName ? brevane::text::untrustedLine(*task.personName) + " · task"
                                               : std::string("task");
            if (task.dueAt) line += " due " + brevane::dates::dayString(*task.dueAt);
            taskLines.push_back(line + ": " + brevane::text::untrustedLine(task.title));
            if (task.handleID) handles.insert(*task.handleID);
        }

    std::vector<std::string> reminderLines;
    if (kind == "any" || kind == "reminder")
        for (const auto &reminder : state.activeReminders()) {
            if (!forPerson(reminder.handleID)) continue;
            if (reminderLines.size() >= limit) break;
            const auto thread = state.thread(reminder.handleID);
            const auto fallback = thread ? thread->displayName : std::nullopt;
            reminderLines.push_back(
                brevane::text::untrustedLine(state.displayName(reminder.handleID, fallback)) +
                " · reminder due " + brevane::dates::dayString(reminder.dueAt) + ": " +
                brevane::text::untrustedLine(reminder.title));
            handles.insert(reminder.handleID);
        }

    std::vector<std::string> lines = std::move(workLines);
    lines.insert(lines.end(), taskLines.begin(), taskLines.end());
    lines.insert(lines.end(), reminderLines.begin(), reminderLines.end());
    auto execution = fromTemplate("Reviewed {} open commitments", {std::to_string(lines.size())},
                                  lines.empty() ? "No open work matches." : brevane::text::join(lines, "\n"));
    execution.handles = handles;
    execution.evidenceHandles = std::move(handles);
    return execution;
}

Engine::ToolExecution Engine::prepareAction(const ToolCall &call, AgentAction::Kind kind,
                                            const KivAppState &state,
                                            const std::set<std::string> &groundedHandles, bool allowAction) {
    const auto resolution = resolvePerson(call.person, state);
    const auto *found = resolution.found();
    if (!found)
        return fromTemplate("Couldn’t prepare an action for an unknown contact", {},
                            personResolutionMessage(resolution) +
                                " Do not claim that an action was prepared.");
    const Relationship who = *found;
    const auto execution = [&who](ToolExecution result) {
        result.handles.insert(who.handleID);
        return result;
    };
    if (groundedHandles.count(who.handleID) == 0)
        return execution(
            fromTemplate("Required evidence before preparing an action for {}", {who.name},
                         "No conversation or open-work evidence has been read for this contact in "
                         "this run. Use query_corpus or list_workspace before trying again."));
    if (!allowAction)
        return execution(
            fromTemplate("Stopped at the three-action review limit", {},
                         "Three reviewable actions are already prepared. Do not prepare or claim "
                         "additional actions."));
    const bool draft = kind == AgentAction::Kind::draft;
    const std::string goal = brevane::text::trim((draft ? call.goal : call.title).value_or(""));
    if (goal.empty())
        return execution(fromTemplate("Skipped an action without a concrete next move", {},
                                      "The proposed action was missing a specific goal. Do not claim that an "
                                      "action was prepared."));
    const std::string word = draft ? "draft" : "reminder";
    auto prepared = execution(fromTemplate("Prepared a reviewed " + word + " for {}", {who.name},
                                           "A " + word +
                                               " proposal is ready for the user to review. It has not been "
                                               "created, opened, or sent."));
    prepared.actions.push_back(
        {brevane::makeUUID(), kind, who.handleID, who.name, brevane::text::prefix(goal, 180)});
    return prepared;
}
