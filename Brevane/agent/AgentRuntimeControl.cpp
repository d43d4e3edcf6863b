// The runtime's own tools: "update_job" keeps the job the model declares, "finish" is the only
// way a run ends with an answer and is checked against what the run recorded.
#include "Brevane/agent/AgentRuntimeInternal.hpp"

#include "Brevane/agent/AgentPrompts.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <optional>

namespace brevane::AgentRuntimeInternal {
namespace {

// Decodes and applies the two tools the runtime answers itself. Input JSON is first decoded into a
// plain struct, where an optional member keeps "not given" apart from "given but empty"; a
// malformed input yields no struct, and the model gets an error text instead of an exception.
// updateJob then edits the checkpoint's job in place, while finish only reads the checkpoint and
// returns either a result or the reason for refusal. jobSummary renders the job for update_job's
// answer and for compacted histories.
struct UpdateJobInput {
    std::optional<std::string> goal;
    std::optional<std::vector<std::string>> successCriteria;
    std::optional<std::vector<std::string>> plan;
    std::optional<std::vector<std::int64_t>> completedPlanIndexes;
    std::optional<std::vector<std::string>> unresolvedQuestions;
};

struct FinishInput {
    std::string status;
    std::string answer;
    std::optional<std::vector<std::string>> evidenceIDs;
    std::optional<std::vector<std::string>> receiptIDs;
    std::optional<std::vector<std::string>> remainingWork;
};

// Absent or null: nothing; any other value must be an array of the element kind (DecodeError).
template <class T, class Read>
std::optional<std::vector<T>> optList(const json::Json &object, const char *key, Read read) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_array()) throw json::DecodeError(std::string("\"") + key + "\" is not an array");
    std::vector<T> out;
    for (const auto &item : *it)
        out.push_back(read(item));
    return out;
}

std::optional<json::Json> inputObject(const std::string &inputJSON) {
    auto value = json::tryParseBounded(inputJSON);
    // An array or a scalar is refused here, so the decoders can look up keys without checking the
    // type again.
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

std::optional<UpdateJobInput> decodeUpdateJob(const std::string &inputJSON) {
    const auto object = inputObject(inputJSON);
    if (!object) return std::nullopt;
    try {
        UpdateJobInput input;
        input.goal = json::optString(*object, "goal");
        input.successCriteria = optList<std::string>(*object, "success_criteria", json::asString);
        input.plan = optList<std::string>(*object, "plan", json::asString);
        input.completedPlanIndexes = optList<std::int64_t>(*object, "completed_plan_indexes", json::asInt);
        input.unresolvedQuestions = optList<std::string>(*object, "unresolved_questions", json::asString);
        return input;
    } catch (const json::DecodeError &) {
        // One field of the wrong type rejects the whole input. updateJob decodes before it touches
        // the job, so a bad call never leaves the job half updated.
        return std::nullopt;
    }
}

std::optional<FinishInput> decodeFinish(const std::string &inputJSON) {
    const auto object = inputObject(inputJSON);
    if (!object) return std::nullopt;
    try {
        FinishInput input;
        input.status = json::getString(*object, "status");
        input.answer = json::getString(*object, "answer");
        input.evidenceIDs = optList<std::string>(*object, "evidence_ids", json::asString);
        input.receiptIDs = optList<std::string>(*object, "receipt_ids", json::asString);
        input.remainingWork = optList<std::string>(*object, "remaining_work", json::asString);
        return input;
    } catch (const json::DecodeError &) {
        return std::nullopt;
    }
}

// Entries trimmed, the empty ones dropped.
std::vector<std::string> cleaned(const std::vector<std::string> &entries) {
    std::vector<std::string> out;
    for (const auto &entry : entries) {
        std::string trimmed = text::trim(entry);
        if (!trimmed.empty()) out.push_back(std::move(trimmed));
    }
    return out;
}

// The ids not among the keys, each once, ascending, joined by ", ".
template <class Value>
std::string unknownIDs(const std::vector<std::string> &ids, const std::map<std::string, Value> &known) {
    std::set<std::string> unknown;
    for (const auto &id : ids)
        if (!known.count(id)) unknown.insert(id);
    return text::join(std::vector<std::string>(unknown.begin(), unknown.end()), ", ");
}

} // namespace

const std::vector<AgentRuntimeTool> &controlTools() {
    // Built on first use and then shared; the language makes this initialisation thread-safe, so
    // runs on several threads may call it at once.
    static const std::vector<AgentRuntimeTool> tools{
        {Agent::ToolDef("update_job", std::string(AgentPrompts::updateJobDescription),
                        std::string(AgentPrompts::updateJobSchema)),
         AgentToolEffect::internalState()},
        {Agent::ToolDef("finish", std::string(AgentPrompts::finishDescription),
                        std::string(AgentPrompts::finishSchema)),
         AgentToolEffect::internalState()},
    };
    return tools;
}

AgentToolOutcome updateJob(const Agent::ToolUse &use, AgentRuntimeCheckpoint &checkpoint) {
    const auto input = decodeUpdateJob(use.inputJSON);
    if (!input) return AgentToolOutcome::failed("Invalid update_job JSON.", false);
    AgentJobState &job = checkpoint.job;
    // An absent field leaves the job's value alone. A goal that is blank after trimming is ignored
    // too, so the goal can be replaced but not erased.
    if (input->goal) {
        std::string goal = text::trim(*input->goal);
        if (!goal.empty()) job.goal = std::move(goal);
    }
    if (input->successCriteria) {
        auto criteria = cleaned(*input->successCriteria);
        // As with the goal, a list with no usable entry keeps the old criteria, so the job does
        // not lose its measure of success.
        if (!criteria.empty()) job.successCriteria = std::move(criteria);
    }
    // Here an empty array does clear the value. The plan must be replaced before the indexes below
    // are read, because they are checked against the length of the new plan.
    if (input->plan) job.plan = cleaned(*input->plan);
    if (input->completedPlanIndexes) {
        const auto steps = static_cast<std::int64_t>(job.plan.size());
        std::set<std::int64_t> done;
        // Indexes count from 0, and the new set replaces the old one. With a plan of 3 steps, [0,
        // 2, 2, 3, -1] becomes {0, 2}: the duplicate, the index past the end and the negative one
        // are dropped.
        for (auto index : *input->completedPlanIndexes)
            if (index >= 0 && index < steps) done.insert(index);
        job.completedPlanIndexes = std::move(done);
    }
    if (input->unresolvedQuestions) job.unresolvedQuestions = cleaned(*input->unresolvedQuestions);
    // The answer depends on nothing but the input and the job, which is what lets a resumed run
    // recompute it for a call that was left unanswered.
    return AgentToolOutcome::success("Run state updated. " + jobSummary(job));
}

FinishDecision finish(const Agent::ToolUse &use, const AgentRuntimeCheckpoint &checkpoint) {
    const auto input = decodeFinish(use.inputJSON);
    // A refusal is a value, not an exception: the run loop sends the message back as a tool error,
    // and the model can correct its call in a later turn.
    if (!input) return FinishValidationError{"Invalid finish JSON."};
    std::string answer = text::trim(input->answer);
    if (answer.empty()) return FinishValidationError{"finish.answer cannot be empty."};
    AgentRunStatus status;
    // The match is exact, so "Completed" or a status with spaces around it is refused.
    if (input->status == "completed")
        status = AgentRunStatus::completed;
    else if (input->status == "needs_input")
        status = AgentRunStatus::needsInput;
    else if (input->status == "blocked")
        status = AgentRunStatus::blocked;
    else
        return FinishValidationError{"finish.status must be completed, needs_input, or blocked."};

    // A missing list counts as an empty one, so a run that recorded no receipts can finish without
    // naming any ids.
    const auto evidenceIDs = input->evidenceIDs.value_or(std::vector<std::string>{});
    const auto receiptIDs = input->receiptIDs.value_or(std::vector<std::string>{});
    if (auto unknown = unknownIDs(evidenceIDs, checkpoint.evidence); !unknown.empty())
        return FinishValidationError{"finish cited unknown evidence ids: " + unknown};
    if (auto unknown = unknownIDs(receiptIDs, checkpoint.receipts); !unknown.empty())
        return FinishValidationError{"finish cited unknown receipt ids: " + unknown};
    // Receipts must be cited in full, whatever the status: with r1 and r2 recorded and only r1
    // cited, the refusal names r2. Evidence has no such rule; it may go uncited, but an id that is
    // cited must exist.
    const std::set<std::string> cited(receiptIDs.begin(), receiptIDs.end());
    std::vector<std::string> uncited;
    for (const auto &entry : checkpoint.receipts) // map order is ascending
        if (!cited.count(entry.first)) uncited.push_back(entry.first);
    if (!uncited.empty())
        return FinishValidationError{"finish must cite every successful action receipt: " +
                                     text::join(uncited, ", ")};
    // needs_input and blocked may leave work and questions open; only completed claims that
    // nothing is left. Empty strings in the list do not count as remaining work.
    if (status == AgentRunStatus::completed) {
        const auto &remaining = input->remainingWork;
        if (remaining &&
            std::any_of(remaining->begin(), remaining->end(), [](const auto &w) { return !w.empty(); }))
            return FinishValidationError{"A completed run cannot declare remaining work."};
        // The model gets past this by calling update_job with an empty unresolved_questions array,
        // in a turn before the one that calls finish.
        if (!checkpoint.job.unresolvedQuestions.empty())
            return FinishValidationError{
                "Resolve or clear the job's unresolved questions before completing."};
    }
    return FinishResult{status, std::move(answer), evidenceIDs, receiptIDs};
}

std::string jobSummary(const AgentJobState &job) {
    std::vector<std::string> criteria;
    // Criteria are numbered from 1 for reading, unlike the plan indexes of update_job, which start
    // at 0.
    for (std::size_t i = 0; i < job.successCriteria.size(); ++i)
        criteria.push_back(std::to_string(i + 1) + ". " + job.successCriteria[i]);
    std::vector<std::string> steps;
    // A plan of "read" and "write" with index 0 completed gives "[done] read; [open] write".
    for (std::size_t i = 0; i < job.plan.size(); ++i)
        steps.push_back(
            (job.completedPlanIndexes.count(static_cast<std::int64_t>(i)) ? "[done] " : "[open] ") +
            job.plan[i]);
    return "Goal: " + job.goal + "\nSuccess: " + text::join(criteria, " ") +
           "\nPlan: " + (steps.empty() ? std::string("not recorded") : text::join(steps, "; ")) +
           "\nUnresolved: " +
           (job.unresolvedQuestions.empty() ? std::string("none")
                                            : text::join(job.unresolvedQuestions, "; "));
}

} // namespace brevane::AgentRuntimeInternal
