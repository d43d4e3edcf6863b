// Changes to what every later run believes (a fact about the user, a standing task or its
// cancellation, the morning brief), asked for once the model's context held text other people
// wrote: checked as the tool would check them, then offered on the answer for the user to
// confirm. Their click applies the change, once.
#include "LumoraKivApp/agent/KivRelationshipAgentEngineInternal.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Line.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/KivAgentMemory.hpp"
#include "Brevane/intelligence/KivRelationshipIntelligenceToolCall.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using Engine = KivRelationshipAgentEngine;
using Kind = Engine::AgentAction::Kind;
using brevane::text::Line;
using brevane::text::ModelWords;
using brevane::text::Ours;

// What the model is told: nothing changed, and where the user confirms it.
Engine::ToolExecution prepared(Engine::AgentAction action, std::string_view what) {
    auto execution = Engine::ToolExecution::of(
        Line::compose("Prepared {} for your confirmation", {Ours{what}}),
        Line::compose(
            "Nothing was changed yet. This conversation holds text other people wrote, so this change "
            "waits for the user's own confirmation under Next moves on the Ask page of Ostrel on "
            "their computer. Tell the user it is ready to confirm there; do not say it was done."));
    execution.actions.push_back(std::move(action));
    return execution;
}

// The first run a prepared standing task's row showed, kept beside the tool's own input.
constexpr const char *kFirstRunKey = "preparedFirstRun";

std::optional<brevane::Date> preparedFirstRun(const std::string &input) {
    const auto parsed = nlohmann::json::parse(input, nullptr, false);
    if (!parsed.is_object() || !parsed.contains(kFirstRunKey) || !parsed[kFirstRunKey].is_number())
        return std::nullopt;
    return brevane::Date{parsed[kFirstRunKey].get<double>()};
}

std::string dayAndCadence(const brevane::KivScheduledAgentTask &task) {
    return task.cadence +
           (task.everyDays ? " (every " + std::to_string(*task.everyDays) + "d)" : std::string());
}

} // namespace

Engine::ToolExecution Engine::prepareConfirmation(Route route, const ToolCall &call, const KivAppState &state,
                                                  bool allowAction) const {
    AgentAction action;
    action.id = brevane::makeUUID();
    nlohmann::json input = nlohmann::json::object();
    std::string_view what;
    switch (route) {
    case Route::remember: {
        // The fact as the memory keeps it: cleaned, one line, cut to its length. One that cleans
        // to nothing is not offered.
        const std::string note = brevane::text::cleanLine(call.note.value_or(""));
        if (note.empty()) return emptyMemoryNote();
        action.kind = Kind::memory;
        action.title = brevane::text::prefix(note, brevane::KivAgentMemory::noteLengthLimit);
        input["note"] = action.title;
        what = "a memory note";
        break;
    }
    case Route::scheduleTask: {
        auto planned = plannedStandingTask(call);
        if (auto *refusal = std::get_if<ToolExecution>(&planned)) return std::move(*refusal);
        const auto &task = std::get<brevane::KivScheduledAgentTask>(planned);
        if (state.scheduledAgentTasks().size() >= brevane::KivScheduledAgentTasks::maximumTasks)
            return standingTaskSlotsFull();
        action.kind = Kind::standingTask;
        action.title =
            Line::compose("“{}” · {} · first run {} · {}",
                          {ModelWords{task.title}, Ours{dayAndCadence(task)},
                           Ours{brevane::dates::dayString(task.nextFireAt)}, ModelWords{task.instruction}})
                .text();
        // The cleaned values the row shows are what the click stores, its first run included
        // (planned again at the click, it would move with the time of the click).
        input = {{"title", task.title},
                 {"instruction", task.instruction},
                 {"cadence", task.cadence},
                 {kFirstRunKey, task.nextFireAt.seconds}};
        if (call.everyDays) input["everyDays"] = *call.everyDays;
        if (call.startAt) input["startAt"] = *call.startAt;
        what = "a standing task";
        break;
    }
    case Route::cancelScheduledTask: {
        if (auto refusal = invalidCancellation(call)) return std::move(*refusal);
        const auto &tasks = state.scheduledAgentTasks();
        const std::string id = brevane::text::upper(*call.taskID);
        const auto task =
            std::find_if(tasks.begin(), tasks.end(), [&id](const auto &t) { return t.id == id; });
        if (task == tasks.end()) return noSuchStandingTask(call);
        action.kind = Kind::cancelStandingTask;
        action.title =
            Line::compose("“{}” · {} · next {}", {ModelWords{task->title}, Ours{dayAndCadence(*task)},
                                                  Ours{brevane::dates::dayString(task->nextFireAt)}})
                .text();
        input["taskID"] = id;
        what = "a standing-task cancellation";
        break;
    }
    case Route::setMorningBrief: {
        auto time = morningBriefTime(call);
        if (auto *refusal = std::get_if<ToolExecution>(&time)) return std::move(*refusal);
        const auto minutes = std::get<std::optional<std::int64_t>>(time);
        action.kind = Kind::morningBrief;
        input["enabled"] = *call.enabled;
        if (*call.enabled) {
            // What the setting will read: the given time and days, else the stored ones, written
            // out so the click stores them even when the stored ones change before it.
            const auto &stored = state.dispositions().morningBrief;
            const bool weekends = call.includeWeekends.value_or(stored && stored->includeWeekends);
            const std::int64_t at = minutes.value_or(stored ? stored->minutesFromMidnight : 480);
            input["hour"] = std::to_string(at / 60) + ":" + std::to_string(at % 60);
            input["includeWeekends"] = weekends;
            action.title = "On, " + morningBriefWording(at, weekends) + ", by text";
        } else {
            action.title = "Off";
        }
        what = "a morning-brief change";
        break;
    }
    default:
        // Not a change that waits for the user: nothing to prepare.
        return malformedLookup();
    }
    if (!allowAction) return actionLimitReached();
    action.input = input.dump();
    return prepared(std::move(action), what);
}

bool Engine::applyPreparedAction(const std::string &resultID, const std::string &actionID) {
    if (!m_state) return false;
    const auto &rows = m_results.rows();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return r.id == resultID; });
    if (row == rows.end()) return false;
    const auto found = std::find_if(row->actions.begin(), row->actions.end(),
                                    [&](const AgentAction &a) { return a.id == actionID; });
    if (found == row->actions.end() || !found->isConfirmed() || found->applied) return false;

    const auto call = brevane::KivRelationshipIntelligence::call({actionID, "", found->input});
    ToolExecution execution = malformedLookup();
    if (call) {
        KivAppState &state = *m_state;
        switch (found->kind) {
        case Kind::memory:
            execution = rememberFact(*call, state);
            break;
        case Kind::standingTask:
            // Prepared because the run had read others' text: the task keeps it as theirs.
            execution =
                scheduleTask(*call, state, preparedFirstRun(found->input), brevane::text::NamedBy::outside);
            break;
        case Kind::cancelStandingTask:
            execution = cancelScheduledTask(*call, state);
            break;
        case Kind::morningBrief:
            execution = setMorningBrief(*call, state);
            break;
        default:
            break;
        }
    }
    // A change the store keeps for its next save is applied: a second click would add it twice.
    // It reads as not saved until a save goes through (settleSavedActions).
    const bool applied = execution.keptUnsaved || verifiedWrite(execution);
    const auto record = [&](AgentAction &action) {
        action.applied = applied;
        action.savePending = execution.keptUnsaved;
        action.outcome = execution.keptUnsaved ? std::string(kNotSavedYet) : execution.status.text();
    };
    KivAppState::AgentResult changed = *row;
    for (auto &action : changed.actions)
        if (action.id == actionID) record(action);
    m_results.update(std::move(changed));
    // The stored answer keeps it too, so a restored one never applies it again.
    for (auto &turn : m_storedTurns)
        for (auto &action : turn.actions)
            if (action.id == actionID) {
                record(action);
                persistActive();
            }
    return applied;
}

void Engine::settleSavedActions() {
    if (!m_state) return;
    using Store = KivAppState::Store;
    // A fact waits in the memory the tool wrote to; the other changes in the state's stores.
    const auto holds = [this](Kind kind) {
        if (kind == Kind::memory)
            return m_memory ? m_memory->hasUnsaved() : m_state->holdsUnsaved(Store::memory);
        return m_state->holdsUnsaved(kind == Kind::morningBrief ? Store::decisions : Store::standingTasks);
    };
    const auto settle = [&](AgentAction &action) {
        if (!action.savePending || holds(action.kind)) return false;
        action.savePending = false;
        action.outcome = kSaved;
        return true;
    };
    std::vector<KivAppState::AgentResult> settled;
    for (auto row : m_results.rows()) {
        bool changed = false;
        for (auto &action : row.actions)
            changed = settle(action) || changed;
        if (changed) settled.push_back(std::move(row));
    }
    for (auto &row : settled)
        m_results.update(std::move(row));
    bool stored = false;
    for (auto &turn : m_storedTurns)
        for (auto &action : turn.actions)
            stored = settle(action) || stored;
    if (stored) persistActive();
}
