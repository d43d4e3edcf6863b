/*
 * Turns an agent turn into the shared chat body, sends it through KivAI::sendChat() and returns
 * the reply's blocks together with its usage.
 */
#include "LumoraKivApp/relay/KivAgentModelClient.hpp"

#include "Brevane/foundation/Text.hpp"

namespace lumora {

nlohmann::json KivAgentModelClient::body(const brevane::AgentModelRequest &request) {
    auto body = KivAI::chatBody("anthropic", request.system, "1h", request.messages, request.tools,
                                request.maxOutputTokens, request.turn);
    // The member is left out when there is no session, rather than sent empty.
    if (!request.sessionID.empty()) body["session_id"] = brevane::text::prefix(request.sessionID, 256);
    return body;
}

brevane::AgentModelResponse KivAgentModelClient::respond(const brevane::AgentModelRequest &request,
                                                         const TextCallback &onText, std::stop_token stop) {
    // Tested before the body is built, which spares encoding a long conversation.
    if (!m_ai.available()) throw KivAIError::notConfigured();
    auto result = m_ai.sendChat("agent_chat", body(request), onText, std::move(stop));
    return brevane::AgentModelResponse{std::move(result.blocks), result.usage};
}

} // namespace lumora
