#pragma once
// The result of one tool call (status, a summary for the model, evidence, an optional receipt)
// and the executor signature both loops take. Executors never throw: every refusal and failure
// travels as an outcome.
#include "Brevane/agent/Agent.hpp"
#include "Brevane/agent/AgentAuthority.hpp"
#include "Brevane/foundation/Date.hpp"

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevane {

enum class AgentToolStatus { success, blocked, failed };

std::string_view rawValue(AgentToolStatus status);
std::optional<AgentToolStatus> agentToolStatus(std::string_view raw); // exact match only
void to_json(nlohmann::json &j, AgentToolStatus status);
void from_json(const nlohmann::json &j, AgentToolStatus &status);

// One fact a tool observed; the model cites it as "[id]".
struct AgentEvidence {
    std::string id;
    std::string source;
    std::string summary;
    std::optional<Date> occurredAt;

    bool operator==(const AgentEvidence &) const = default;
};

// Proof of one change a tool made.
struct AgentActionReceipt {
    std::string id;
    AgentCapability capability = AgentCapability::readCorpus;
    std::string summary;
    std::optional<std::string> undoToken;

    bool operator==(const AgentActionReceipt &) const = default;
};

struct AgentToolOutcome {
    AgentToolStatus status = AgentToolStatus::success;
    std::string summary;
    std::vector<AgentEvidence> evidence;
    std::optional<AgentActionReceipt> receipt;
    bool retryable = false; // meaningful for failed outcomes only
    // The summary or the evidence carries text someone other than the user, the model or this
    // program wrote. Whatever the model decides after reading it may have been steered by it.
    bool outsideText = false;

    static AgentToolOutcome success(std::string summary, std::vector<AgentEvidence> evidence = {},
                                    std::optional<AgentActionReceipt> receipt = std::nullopt) {
        return {AgentToolStatus::success,
                std::move(summary),
                std::move(evidence),
                std::move(receipt),
                false,
                false};
    }
    static AgentToolOutcome failed(std::string summary, bool retryable) {
        return {AgentToolStatus::failed, std::move(summary), {}, std::nullopt, retryable, false};
    }

    bool operator==(const AgentToolOutcome &) const = default;
};

// Dates are ISO-8601 text (the checkpoint file's form). "occurredAt", "undoToken" and "receipt"
// are omitted when absent and read as absent when missing or null; "outsideText" is written only
// when true and read as false when missing; every other key is required.
void to_json(nlohmann::json &j, const AgentEvidence &evidence);
void from_json(const nlohmann::json &j, AgentEvidence &evidence);
void to_json(nlohmann::json &j, const AgentActionReceipt &receipt);
void from_json(const nlohmann::json &j, AgentActionReceipt &receipt);
void to_json(nlohmann::json &j, const AgentToolOutcome &outcome);
void from_json(const nlohmann::json &j, AgentToolOutcome &outcome);

// The tool executor: never throws, may be called from several threads at once for read-class
// tools, never concurrently for two write-class tools.
using AgentToolExecutor =
    std::function<AgentToolOutcome(const Agent::ToolUse &, const AgentToolExecutionContext &)>;

} // namespace brevane
