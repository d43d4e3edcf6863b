#pragma once
// The application's model port for the agent loops: each agent turn goes to the relay's chat
// endpoint like KivAI::chat, with feature "agent_chat", model "anthropic", a one-hour cache
// mark on the system block, the turn as "round" and the session id (first 256 characters).
// Holds only a reference to the application's KivTelemetry (which must outlive it); copies
// may serve several runs at once.
#include "LumoraKivApp/relay/KivAI.hpp"

#include "Brevane/agent/AgentModelClient.hpp"

#include <utility>

namespace lumora {

class KivAgentModelClient final : public brevane::AgentModelClient {
  public:
    explicit KivAgentModelClient(KivTelemetry &telemetry, brevane::net::HttpClient http = {})
        : m_ai(telemetry, std::move(http)) {}

    // Fails with KivAIError, Agent::StreamError, brevane::Cancelled or net::HttpError, as
    // KivAI::chat does.
    brevane::AgentModelResponse respond(const brevane::AgentModelRequest &request, const TextCallback &onText,
                                        std::stop_token stop) override;

    // The request body as sent.
    static nlohmann::json body(const brevane::AgentModelRequest &request);

  private:
    KivAI m_ai;
};

} // namespace lumora
