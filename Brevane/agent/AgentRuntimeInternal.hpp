#pragma once
// The checkpointed runtime's steps, for its run loop and its tests: model calls with retries,
// tool execution with replay of side effects, the control tools "update_job" and "finish", and
// what the model sees (contract prompt, size measures, compaction, result blocks). Not a
// contract for other callers; they use AgentRuntime.
//
// respondWithRetry and executeTool block on the model port, the executor and the store; the
// rest are pure functions, safe from any thread.
#include "Brevane/agent/Agent.hpp"
#include "Brevane/agent/AgentAuthority.hpp"
#include "Brevane/agent/AgentCheckpointStore.hpp"
#include "Brevane/agent/AgentModelClient.hpp"
#include "Brevane/agent/AgentRun.hpp"
#include "Brevane/agent/AgentToolOutcome.hpp"

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevane::AgentRuntimeInternal {

// ---- Model calls and tool execution ----

// One model call, repeated after 200 ms, 400 ms, ... while the error is retryable and fewer than
// `retries` retries were made. Throws the last error, or Cancelled.
AgentModelResponse respondWithRetry(AgentModelClient &model, const AgentModelRequest &request,
                                    std::int64_t retries, const AgentModelClient::TextCallback &onText,
                                    std::stop_token stop);
// One tool call: capability check, replay of a side effect already made in this run (saving a
// pending outcome to `checkpoints` before one is made), executor retries, summary bounded.
// `outsideText`: the context the model asked for the call from held outside text; the executor
// is told so. Never throws.
AgentToolOutcome executeTool(AgentCheckpointStore &checkpoints, const Agent::ToolUse &use,
                             const AgentRuntimeTool &tool, const AgentRunRequest &request,
                             AgentRuntimeCheckpoint &checkpoint, const AgentToolExecutor &execute,
                             bool outsideText = false);
// The tool's name, a line feed and the input's canonical JSON (keys sorted, compact), or the
// input as given when it is not an object or array within the nesting bound.
std::string executionKey(std::string_view name, std::string_view inputJSON);
std::string stableIdentifier(std::string_view text); // FNV-1a 64, 16 lower-case hex digits
// The text, or its leading whole characters within bytes - 80 followed by the truncation marker.
std::string bounded(std::string_view text, std::int64_t bytes);
// Files the outcome's evidence and receipt into the checkpoint (later ids win), and its outside
// text mark.
void record(const AgentToolOutcome &outcome, AgentRuntimeCheckpoint &checkpoint);
// The summary of the outcome that stands for a side-effecting call under way (status blocked).
extern const std::string_view pendingSummary;

// ---- Control tools ----

struct FinishResult {
    AgentRunStatus status = AgentRunStatus::completed;
    std::string answer;
    std::vector<std::string> evidenceIDs;
    std::vector<std::string> receiptIDs;
};
struct FinishValidationError {
    std::string message;
};
using FinishDecision = std::variant<FinishResult, FinishValidationError>;

const std::vector<AgentRuntimeTool> &controlTools(); // update_job, then finish
AgentToolOutcome updateJob(const Agent::ToolUse &use, AgentRuntimeCheckpoint &checkpoint);
FinishDecision finish(const Agent::ToolUse &use, const AgentRuntimeCheckpoint &checkpoint);
std::string jobSummary(const AgentJobState &job);

// ---- Contract prompt, sizes, compaction and result blocks ----

std::string_view contract();
std::string system(std::string_view domainPrompt, const AgentAuthority &authority);
std::int64_t blockBytes(const std::vector<Agent::Block> &blocks);
std::vector<Agent::ChatMessage> compact(const AgentRuntimeCheckpoint &checkpoint, std::int64_t recentCount,
                                        std::int64_t maxEvidenceCharacters);
Agent::Block resultBlock(const std::string &toolUseID, const AgentToolOutcome &outcome,
                         std::int64_t maxBytes);

} // namespace brevane::AgentRuntimeInternal
