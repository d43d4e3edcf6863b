// How a checkpointed run reaches outside: model calls with retries, and tool calls with
// capability checks, replay of side effects from the execution cache and executor retries.
#include "Brevane/agent/AgentRuntimeInternal.hpp"

#include "Brevane/agent/AgentPrompts.hpp"
#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <chrono>
#include <condition_variable>

namespace brevane::AgentRuntimeInternal {
namespace {

constexpr std::int64_t kMarkerAllowance = 80;

bool replaysSideEffects(const AgentToolEffect &effect) {
    return effect.kind == AgentToolEffect::Kind::localReversible ||
           effect.kind == AgentToolEffect::Kind::external;
}

// Sleeps for the pause unless the run is cancelled first (then throws Cancelled).
void pause(std::chrono::milliseconds duration, const std::stop_token &stop) {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    wakeUp.wait_for(lock, stop, duration, [] { return false; });
    checkCancelled(stop);
}

// The executor must not throw; one that does anyway is reported to the model as a failed call
// rather than tearing down the run.
AgentToolOutcome guardedCall(const AgentToolExecutor &execute, const Agent::ToolUse &use,
                             const AgentToolExecutionContext &context) {
    try {
        return execute(use, context);
    } catch (...) {
        return AgentToolOutcome::failed(std::string(AgentPrompts::toolDidNotRun), false);
    }
}

} // namespace

const std::string_view pendingSummary = AgentPrompts::pendingCall;

AgentModelResponse respondWithRetry(AgentModelClient &model, const AgentModelRequest &request,
                                    std::int64_t retries, const AgentModelClient::TextCallback &onText,
                                    std::stop_token stop) {
    std::int64_t attempts = 0;
    while (true) {
        try {
            return model.respond(request, onText, stop);
        } catch (const Cancelled &) {
            throw;
        } catch (const std::exception &error) {
            if (!isRetryableError(error) || attempts >= retries) throw;
        }
        pause(std::chrono::milliseconds(200 * (attempts + 1)), stop);
        ++attempts;
    }
}

AgentToolOutcome executeTool(AgentCheckpointStore &checkpoints, const Agent::ToolUse &use,
                             const AgentRuntimeTool &tool, const AgentRunRequest &request,
                             AgentRuntimeCheckpoint &checkpoint, const AgentToolExecutor &execute,
                             bool outsideText) {
    if (const auto needed = tool.effect.requiredCapability();
        needed && !request.authority.capabilities.count(*needed))
        return {AgentToolStatus::blocked,
                "Capability '" + std::string(rawValue(*needed)) + "' was not granted for this run.",
                {},
                std::nullopt,
                false};

    const std::string key = executionKey(use.name, use.inputJSON);
    const bool sideEffect = replaysSideEffects(tool.effect);
    if (sideEffect) {
        if (auto cached = checkpoint.executionCache.find(key); cached != checkpoint.executionCache.end())
            return cached->second;
    }

    const AgentToolExecutionContext context{checkpoint.runID,
                                            checkpoint.sessionID,
                                            request.userRequest,
                                            request.authority,
                                            checkpoint.runID + ":" + stableIdentifier(key),
                                            outsideText};
    if (sideEffect) {
        // Marks the call as under way on disk, so a crash before its result is saved is not
        // followed by a blind repeat after resume.
        checkpoint.executionCache[key] = {
            AgentToolStatus::blocked, std::string(AgentPrompts::pendingCall), {}, std::nullopt, false};
        try {
            checkpoints.save(checkpoint);
        } catch (...) {
            // The guard then holds only within this process.
        }
    }

    AgentToolOutcome outcome = guardedCall(execute, use, context);
    for (std::int64_t retried = 0; outcome.status == AgentToolStatus::failed && outcome.retryable &&
                                   retried < request.budget.maxToolRetries;
         ++retried)
        outcome = guardedCall(execute, use, context);

    outcome.summary = bounded(outcome.summary, request.budget.maxToolResultBytes);
    checkpoint.executionCache[key] = outcome;
    return outcome;
}

std::string executionKey(std::string_view name, std::string_view inputJSON) {
    std::string canonical(inputJSON);
    // Text nested past the bound is kept as it is, like text that is not JSON: the writer recurses.
    if (auto value = json::tryParseBounded(inputJSON); value && (value->is_object() || value->is_array()))
        canonical = json::compact(*value); // keys ascending at every level, no white space
    std::string key(name);
    key += '\n';
    key += canonical;
    return key;
}

std::string stableIdentifier(std::string_view text) { return fnv1a64Hex16(text); }

std::string bounded(std::string_view text, std::int64_t bytes) {
    if (static_cast<std::int64_t>(text.size()) <= bytes) return std::string(text);
    std::string out;
    if (bytes >= kMarkerAllowance)
        out = text::prefixFittingBytes(text, static_cast<std::size_t>(bytes - kMarkerAllowance));
    out += AgentPrompts::truncationMarker;
    return out;
}

void record(const AgentToolOutcome &outcome, AgentRuntimeCheckpoint &checkpoint) {
    for (const auto &item : outcome.evidence)
        checkpoint.evidence.insert_or_assign(item.id, item);
    if (outcome.receipt) checkpoint.receipts.insert_or_assign(outcome.receipt->id, *outcome.receipt);
    checkpoint.outsideText = checkpoint.outsideText || outcome.outsideText;
}

} // namespace brevane::AgentRuntimeInternal
