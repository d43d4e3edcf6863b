/*
 * Builds the POST requests for the relay's chat and event endpoints, sends them, and turns a
 * failed chat into a KivAIError. chat() builds a body with chatBody() and hands it to sendChat(),
 * which checks the configuration and address, adds the head, streams the reply and judges its
 * status. Events take a parallel path: eventRequest() builds the request with the same head but no
 * feature, and postEvent() sends it. The two paths treat failure in opposite ways: chat throws,
 * while events quietly come to nothing.
 */
#include "LumoraKivApp/relay/KivAI.hpp"

#include "Brevane/agent/AgentWire.hpp"
#include "Brevane/agent/RelayAgentModelClient.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Hash.hpp"

#include <algorithm>

namespace lumora {

using brevane::net::HttpHeaders;
using brevane::net::HttpRequest;

// The default stands in only when the bundle yields no text at all. An empty text is kept as it
// is, and available() is then false.
std::string KivAI::baseURL() const {
    return m_telemetry.bundle().string(kRelayBaseURLKey).value_or(kDefaultRelayBaseURL);
}

std::string KivAI::appSecret() const { return m_telemetry.bundle().string(kRelaySecretKey).value_or(""); }

// The first call that finds no stored id makes one and stores it, so later requests carry the same
// id.
std::string KivAI::deviceID() const {
    auto &defaults = m_telemetry.defaults();
    if (auto stored = defaults.string(kRelayDeviceIDKey)) return *stored;
    auto made = brevane::makeUUID();
    try {
        defaults.setString(kRelayDeviceIDKey, made);
    } catch (const brevane::FileError &) {
        // Not stored: this request still carries an id; the next one tries again.
    }
    return made;
}

// The default address is not empty, so in a bundle without an address the app secret alone decides
// the answer.
bool KivAI::available() const { return !baseURL().empty() && !appSecret().empty(); }

// Appended as text: a trailing "/" gives "//v1/chat".
std::string KivAI::chatURL() const { return baseURL() + "/v1/chat"; }

// Judges the full chat address, the same text sendChat() puts in the request, so a caller can ask
// beforehand what sendChat() will decide.
bool KivAI::addressAllowed() const { return brevane::net::isAllowedURL(chatURL()); }

// The fallback cuts at the last "@", because a password may itself contain one: "user:p@ss@host"
// gives "host". Text without an "@" comes back whole.
std::string KivAI::relayAddress() const {
    const std::string url = baseURL();
    if (auto parsed = brevane::net::hostAndPort(url)) return *parsed;
    const auto at = url.rfind('@');
    return at == std::string::npos ? url : url.substr(at + 1);
}

// `feature` is null for events, which then carry no feature header. The app secret and device id
// go into every head, whatever the telemetry switch says.
std::optional<HttpHeaders> KivAI::requestHead(const std::string *feature) const {
    HttpHeaders head = {
        {"Content-Type", "application/json"}, {"x-lumora-app", appSecret()}, {"x-lumora-device", deviceID()}};
    if (feature) head.emplace_back("x-lumora-feature", *feature);
    // analyticsID() makes and stores an id when there is none, so it must be called only inside
    // this branch; otherwise an id would appear while telemetry is off.
    if (!m_telemetry.demoMode() && !m_telemetry.telemetryDisabled()) {
        head.emplace_back("x-lumora-telemetry", "1");
        head.emplace_back("x-lumora-analytics-id", m_telemetry.analyticsID());
        head.emplace_back("x-lumora-app-version", m_telemetry.appVersion());
        head.emplace_back("x-lumora-os-version", m_telemetry.osVersion());
    }
    // Checked last so that the values added above are covered too. One bad value refuses the whole
    // head instead of leaving out a single header.
    for (const auto &[name, value] : head)
        if (!brevane::net::isSafeHeaderValue(value)) return std::nullopt;
    return head;
}

// For example 100 becomes 256, 4000 stays as it is, and 50000 becomes 32768.
std::int64_t KivAI::clampMaxTokens(std::int64_t maxTokens) {
    return std::clamp<std::int64_t>(maxTokens, 256, 32768);
}

nlohmann::json KivAI::withCacheBreakpoint(nlohmann::json messages) {
    return brevane::RelayAgentModelClient::withCacheBreakpoint(std::move(messages));
}

// Reads no settings, which is why it can be static. The token limit is clamped here, so callers
// may pass a number outside the range. The system text is wrapped in an explicit one-element array
// because its cache mark belongs to a block, not to a plain string.
nlohmann::json KivAI::chatBody(const std::string &model, const std::string &system,
                               const std::string &cacheTTL,
                               const std::vector<brevane::Agent::ChatMessage> &messages,
                               const std::vector<brevane::Agent::ToolDef> &tools, std::int64_t maxTokens,
                               std::int64_t round) {
    return {
        {"model", model},
        {"system", nlohmann::json::array({{{"type", "text"},
                                           {"text", system},
                                           {"cache_control", {{"type", "ephemeral"}, {"ttl", cacheTTL}}}}})},
        {"messages", withCacheBreakpoint(brevane::Agent::encode(messages))},
        {"tools", brevane::Agent::encode(tools)},
        {"max_tokens", clampMaxTokens(maxTokens)},
        {"thinking", {{"type", "adaptive"}}},
        {"output_config", {{"effort", "medium"}}},
        {"stream", true},
        {"round", round},
    };
}

brevane::Agent::StreamResult KivAI::sendChat(const std::string &feature, const nlohmann::json &body,
                                             const DeltaCallback &onDelta, std::stop_token stop) const {
    // Checked here as well as in chat(), since other callers come straight to this method with a
    // body of their own.
    if (!available()) throw KivAIError::notConfigured();
    HttpRequest request;
    request.method = "POST";
    request.url = chatURL();
    // A refused address is reported like a relay that did not answer, and nothing has been sent at
    // this point.
    if (!addressAllowed()) throw KivAIError::unreachable();
    auto head = requestHead(&feature);
    // A head value that cannot be sent counts as a configuration problem, which isRetryable() does
    // not offer for another try.
    if (!head) throw KivAIError::notConfigured();
    request.headers = std::move(*head);
    request.body = brevane::Agent::compactJSON(body);
    request.timeout = kChatTimeout;

    auto reply = brevane::Agent::streamReply(m_http, request, onDelta, std::move(stop));
    // Without a status no answer came, so this must be tested before the status is read below.
    if (!reply.status) throw KivAIError::unreachable();
    // Must come before the general test, which would otherwise report 429 as relayFailed and lose
    // the at-capacity text.
    if (*reply.status == 429) throw KivAIError::atCapacity();
    if (*reply.status != 200) throw KivAIError::relayFailed(*reply.status);
    return std::move(reply.result);
}

std::vector<brevane::Agent::Block> KivAI::chat(const std::string &system,
                                               const std::vector<brevane::Agent::ChatMessage> &messages,
                                               const std::vector<brevane::Agent::ToolDef> &tools,
                                               std::int64_t round, const std::string &feature,
                                               std::int64_t maxTokens, const std::string &model,
                                               const DeltaCallback &onDelta, std::stop_token stop) const {
    // Fails before the messages and tools are encoded for nothing.
    if (!available()) throw KivAIError::notConfigured();
    auto body = chatBody(model, system, "5m", messages, tools, maxTokens, round);
    // Only the blocks are passed on; a caller that also needs the usage figures calls sendChat()
    // itself.
    return sendChat(feature, body, onDelta, std::move(stop)).blocks;
}

// Each reason not to send, exceptions included, ends as nullopt, so the caller has one case to
// handle.
std::optional<HttpRequest> KivAI::eventRequest(const nlohmann::json &body) const noexcept {
    try {
        if (!available()) return std::nullopt;
        if (!body.is_object()) return std::nullopt;
        HttpRequest request;
        request.method = "POST";
        request.url = baseURL() + "/v1/events";
        // Tests the events address itself, because addressAllowed() looks only at the chat one.
        if (!brevane::net::isAllowedURL(request.url)) return std::nullopt;
        auto head = requestHead(nullptr);
        if (!head) return std::nullopt;
        request.headers = std::move(*head);
        request.body = body.dump(); // throws on invalid UTF-8: the event is then dropped
        request.timeout = kEventTimeout;
        request.maxBodyBytes = kEventAnswerMaxBytes;
        return request;
    } catch (...) {
        return std::nullopt;
    }
}

void KivAI::postEvent(const nlohmann::json &body, std::stop_token stop) const noexcept {
    try {
        // The catch below is needed because an exception leaving a noexcept function would end the
        // process.
        if (auto request = eventRequest(body)) m_http.send(*request, std::move(stop));
    } catch (...) {
        // The answer and every failure are ignored: an event is never worth an error.
    }
}

} // namespace lumora
