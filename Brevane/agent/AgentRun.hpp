#pragma once
// Records that frame one agent run: the checkpointed runtime's request and budget, the job the
// model declares, the trace of steps and the live events, the result, and the resumable state.
// Plain values; the lean loop has its own request and budget (AgentLoop.hpp) but returns the
// same result and events.
#include "Brevane/agent/Agent.hpp"
#include "Brevane/agent/AgentAuthority.hpp"
#include "Brevane/agent/AgentToolOutcome.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brevane {

// Limits of one checkpointed run. The constructor raises each value to its lower bound;
// decoded budgets keep the values as written.
struct AgentRunBudget {
    std::int64_t maxModelCalls;
    std::int64_t maxToolCalls;
    std::int64_t maxToolRetries;
    std::int64_t maxModelRetries;
    double maxWallClockSeconds;
    std::int64_t maxAggregateTokens;
    std::int64_t maxOutputTokensPerCall;
    std::int64_t compactAtBytes;
    std::int64_t maxContextBytes;
    std::int64_t maxToolResultBytes;
    std::int64_t protectedRecentMessages;
    std::int64_t maxStagnantTurns;

    AgentRunBudget(std::int64_t maxModelCalls, std::int64_t maxToolCalls, std::int64_t maxToolRetries,
                   std::int64_t maxModelRetries, double maxWallClockSeconds, std::int64_t maxAggregateTokens,
                   std::int64_t maxOutputTokensPerCall, std::int64_t compactAtBytes,
                   std::int64_t maxContextBytes, std::int64_t maxToolResultBytes,
                   std::int64_t protectedRecentMessages, std::int64_t maxStagnantTurns);
    static AgentRunBudget standard();
    // Keeps the values exactly as given (the decoded form).
    static AgentRunBudget unchecked(std::int64_t maxModelCalls, std::int64_t maxToolCalls,
                                    std::int64_t maxToolRetries, std::int64_t maxModelRetries,
                                    double maxWallClockSeconds, std::int64_t maxAggregateTokens,
                                    std::int64_t maxOutputTokensPerCall, std::int64_t compactAtBytes,
                                    std::int64_t maxContextBytes, std::int64_t maxToolResultBytes,
                                    std::int64_t protectedRecentMessages, std::int64_t maxStagnantTurns);

    bool operator==(const AgentRunBudget &) const = default;

  private:
    AgentRunBudget() = default;
};

void to_json(nlohmann::json &j, const AgentRunBudget &budget);
AgentRunBudget agentRunBudgetFromJSON(const nlohmann::json &j); // throws json::DecodeError

// The job as the model declares it.
struct AgentJobState {
    std::string goal;
    std::vector<std::string> successCriteria;
    std::vector<std::string> plan;
    std::set<std::int64_t> completedPlanIndexes;
    std::vector<std::string> unresolvedQuestions;

    bool operator==(const AgentJobState &) const = default;
};

void to_json(nlohmann::json &j, const AgentJobState &job);
void from_json(const nlohmann::json &j, AgentJobState &job);

enum class AgentRunStatus { completed, needsInput, blocked, budgetExhausted, failed };

std::string_view rawValue(AgentRunStatus status);
std::optional<AgentRunStatus> agentRunStatus(std::string_view raw); // exact match only
void to_json(nlohmann::json &j, AgentRunStatus status);
void from_json(const nlohmann::json &j, AgentRunStatus &status);

// One step of a run's trace.
struct AgentTraceEvent {
    std::int64_t sequence = 0;
    std::string kind; // lower-case words joined by underscores
    std::string detail;
    std::int64_t elapsedMilliseconds = 0;
    std::optional<std::int64_t> contextBytes;

    bool operator==(const AgentTraceEvent &) const = default;
};

void to_json(nlohmann::json &j, const AgentTraceEvent &event);
void from_json(const nlohmann::json &j, AgentTraceEvent &event);

// What a run reports while it goes on: a trace step, or a piece of streamed reply text.
struct AgentRuntimeEvent {
    enum class Kind { trace, text };
    Kind kind = Kind::trace;
    AgentTraceEvent traceEvent; // when kind == trace
    std::string text;           // when kind == text

    static AgentRuntimeEvent trace(AgentTraceEvent event) { return {Kind::trace, std::move(event), {}}; }
    static AgentRuntimeEvent textPiece(std::string piece) { return {Kind::text, {}, std::move(piece)}; }
};

using AgentEventHandler = std::function<void(const AgentRuntimeEvent &)>;

// The resumable state of one checkpointed run; version is always 1.
struct AgentRuntimeCheckpoint {
    std::int64_t version = 1;
    std::string runID;
    std::string sessionID;
    std::string originalRequest;
    AgentJobState job;
    std::vector<Agent::ChatMessage> messages;
    std::map<std::string, AgentEvidence> evidence;
    std::map<std::string, AgentActionReceipt> receipts;
    std::map<std::string, AgentToolOutcome> executionCache;
    std::int64_t modelCalls = 0;
    std::int64_t toolCalls = 0;
    AgentTokenUsage aggregateUsage;
    // The messages hold outside text (AgentToolOutcome::outsideText). A stored checkpoint written
    // before the mark existed counts as marked when it holds any tool result or cached outcome.
    bool outsideText = false;
};

// What a caller asks of the checkpointed runtime.
struct AgentRunRequest {
    std::string sessionID;
    std::string userRequest;
    std::string systemPrompt;
    std::vector<Agent::ChatMessage> priorMessages;
    AgentAuthority authority;
    AgentRunBudget budget;
    std::optional<AgentRuntimeCheckpoint> resumeFrom;
    // The prior messages carry outside text: an earlier turn of the conversation read some.
    bool priorOutsideText = false;
};

struct AgentRunResult {
    std::string runID;
    AgentRunStatus status = AgentRunStatus::failed;
    std::string answer;
    AgentJobState job;
    std::map<std::string, AgentEvidence> evidence;
    std::map<std::string, AgentActionReceipt> receipts;
    std::vector<std::string> citedEvidenceIDs;
    std::vector<std::string> citedReceiptIDs;
    std::vector<AgentTraceEvent> trace;
    AgentTokenUsage usage;
    std::optional<AgentRuntimeCheckpoint> checkpoint;
    // The run's context held outside text by its end (its own tools', its prior messages' or a
    // resumed checkpoint's): a later turn that carries this one's answer carries it too.
    bool outsideText = false;
    // What the model call that failed the run threw; null when none did. The port's caller
    // reads from it what the failure says about the model's service.
    std::exception_ptr modelError;
};

} // namespace brevane
