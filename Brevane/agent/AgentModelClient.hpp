#pragma once
// The model port of the agent loops: one request per model turn, the reply's blocks back, the
// reply text streamed through a callback while it arrives. The loops never touch the network.
#include "Brevane/agent/Agent.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brevane {

// One model turn of an agent run. Fields are stored as given; the loops fill them.
struct AgentModelRequest {
    std::string runID;     // never sent
    std::string sessionID; // the agent conversation the run belongs to
    std::int64_t turn = 0; // the model turn's number within the run
    std::string system;
    std::vector<Agent::ChatMessage> messages;
    std::vector<Agent::ToolDef> tools;
    std::int64_t maxOutputTokens = 0;
};

// One reply as the loops see it; usage is absent when the reply reported none.
struct AgentModelResponse {
    std::vector<Agent::Block> blocks;
    std::optional<AgentTokenUsage> usage;
};

// Mixed into an error type whose failure may pass when the same request is repeated. The loops
// retry a failed model call only when the exception derives from this and says so.
class AgentRetryableError {
  public:
    virtual ~AgentRetryableError() = default;
    virtual bool isRetryable() const = 0;

  protected:
    AgentRetryableError() = default;
    AgentRetryableError(const AgentRetryableError &) = default;
    AgentRetryableError &operator=(const AgentRetryableError &) = default;
};

// True when the exception is an AgentRetryableError that says a retry may help.
inline bool isRetryableError(const std::exception &error) {
    const auto *retryable = dynamic_cast<const AgentRetryableError *>(&error);
    return retryable != nullptr && retryable->isRetryable();
}

// The measure of a model request's context both loops budget against: the byte length of the
// compact wire-form JSON of its system text, messages and tools. Bad text is replaced by the
// writer, so every request can be measured.
std::int64_t contextBytes(std::string_view system, const std::vector<Agent::ChatMessage> &messages,
                          const std::vector<Agent::ToolDef> &tools);

// The unqualified name of an exception's dynamic type ("KivAIError"), for trace details.
std::string errorTypeName(const std::exception &error);

// The model port. Implementations hold no per-call state and may serve several runs at once.
// respond() blocks the calling (worker) thread until the reply is complete; onText receives
// each piece of reply text in stream order, on the calling thread, before respond() returns.
// When `stop` is requested the call ends with brevane::Cancelled (which is not retryable).
// Other failures are exceptions; those that may pass on a repeat derive from AgentRetryableError.
class AgentModelClient {
  public:
    using TextCallback = std::function<void(const std::string &)>;

    virtual ~AgentModelClient() = default;
    virtual AgentModelResponse respond(const AgentModelRequest &request, const TextCallback &onText,
                                       std::stop_token stop) = 0;
};

} // namespace brevane
