/*
 * Sends a model request to the relay as a streaming POST and returns the reply's blocks and token
 * usage. respond checks its configuration before any traffic, builds the body from the encoded
 * conversation, streams the reply and then judges the HTTP status. Failures found in these steps
 * become a RelayAgentModelError, whose kind decides both the message and whether a retry makes
 * sense. The configuration is set once, in the constructor.
 */
#include "Brevane/agent/RelayAgentModelClient.hpp"

#include "Brevane/agent/AgentStream.hpp"
#include "Brevane/agent/AgentWire.hpp"
#include "Brevane/foundation/Cancellation.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace brevane {

namespace {

std::string describe(RelayAgentModelError::Kind kind, std::int64_t status) {
    using K = RelayAgentModelError::Kind;
    switch (kind) {
    case K::rejected:
        return "The agent model request was rejected (HTTP " + std::to_string(status) + ").";
    case K::upstream:
        return "The upstream model failed transiently (HTTP " + std::to_string(status) + ").";
    case K::notConfigured:
        return "The agent model relay is not configured.";
    case K::invalidURL:
        return "The agent model relay URL is invalid.";
    case K::network:
        return "The agent model relay could not be reached.";
    case K::capacity:
        return "The agent model relay is temporarily at capacity.";
    case K::requestTooLarge:
        return "The assembled agent context exceeded the relay transport ceiling.";
    }
    // Each case above returns, so this line is reached only by a value outside the enumerators.
    return "The agent model request failed.";
}

} // namespace

RelayAgentModelError::RelayAgentModelError(Kind kind, std::int64_t status)
    : std::runtime_error(describe(kind, status)), m_kind(kind), m_status(status) {}

bool RelayAgentModelError::isRetryable() const {
    // These kinds can pass without any change to the request. The others would meet the same
    // configuration, size or refusal again.
    return m_kind == Kind::upstream || m_kind == Kind::network || m_kind == Kind::capacity;
}

RelayAgentModelClient::RelayAgentModelClient(std::string baseURL, std::string appSecret, std::string deviceID,
                                             std::string model, std::string feature,
                                             std::optional<std::string> effort, double timeout,
                                             net::HttpClient session)
    : m_baseURL(std::move(baseURL)), m_appSecret(std::move(appSecret)), m_deviceID(std::move(deviceID)),
      m_model(std::move(model)), m_feature(std::move(feature)), m_effort(std::move(effort)),
      m_timeout(timeout), m_session(std::move(session)) {}

// Whether the base path ends in a slash matters, because resolution replaces everything after the
// last slash: "/api/" gives "/api/v1/chat", but "/api" gives "/v1/chat".
std::optional<std::string> RelayAgentModelClient::chatURL(const std::string &baseURL) {
    // The deleter frees the handle on every early return below.
    std::unique_ptr<CURLU, void (*)(CURLU *)> u(curl_url(), curl_url_cleanup);
    if (!u) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, baseURL.c_str(), 0) != CURLUE_OK) return std::nullopt;
    // With a URL already set, a relative reference is resolved against it.
    if (curl_url_set(u.get(), CURLUPART_URL, "v1/chat", 0) != CURLUE_OK) return std::nullopt;
    char *full = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) return std::nullopt;
    // curl allocated the text, so it is copied first and then released with curl_free.
    std::string url(full);
    curl_free(full);
    // The check is made on the resolved URL, the one that will be requested, not on the base.
    if (!net::isAllowedURL(url)) return std::nullopt;
    return url;
}

nlohmann::json RelayAgentModelClient::withCacheBreakpoint(nlohmann::json messages) {
    if (!messages.is_array() || messages.empty()) return messages;
    auto &last = messages.back();
    if (!last.is_object()) return messages;
    auto content = last.find("content");
    if (content == last.end() || !content->is_array() || content->empty()) return messages;
    // One element that is not an object leaves the whole list unmarked, even when the last block
    // would qualify.
    for (const auto &block : *content)
        if (!block.is_object()) return messages;
    auto &block = content->back();
    auto type = block.find("type");
    if (type == block.end() || !type->is_string()) return messages;
    // Failed tool results qualify too, since they are encoded with the type "tool_result".
    if (*type != "text" && *type != "tool_result") return messages;
    block["cache_control"] = {{"type", "ephemeral"}};
    return messages;
}

nlohmann::json RelayAgentModelClient::body(const AgentModelRequest &request) const {
    // Two cache breakpoints are set: one on the system text with a lifetime of "1h", and one on
    // the end of the conversation with no lifetime given. "stream" has to stay true because
    // respond reads the reply as a stream.
    nlohmann::json body = {
        {"model", m_model},
        {"session_id", request.sessionID},
        {"system", nlohmann::json::array({{{"type", "text"},
                                           {"text", request.system},
                                           {"cache_control", {{"type", "ephemeral"}, {"ttl", "1h"}}}}})},
        {"messages", withCacheBreakpoint(Agent::encode(request.messages))},
        {"tools", Agent::encode(request.tools)},
        {"max_tokens", request.maxOutputTokens},
        {"thinking", {{"type", "adaptive"}}},
        {"stream", true},
        {"round", request.turn},
    };
    // Without an effort the key is left out altogether, not sent as null.
    if (m_effort) body["output_config"] = {{"effort", *m_effort}};
    return body;
}

AgentModelResponse RelayAgentModelClient::respond(const AgentModelRequest &request,
                                                  const TextCallback &onText, std::stop_token stop) {
    // An empty secret is reported before the URL is looked at, so when both are wrong the caller
    // sees notConfigured.
    if (m_appSecret.empty()) throw RelayAgentModelError::notConfigured();
    auto url = chatURL(m_baseURL);
    if (!url) throw RelayAgentModelError::invalidURL();
    // A secret or device id that could split the request head is never sent.
    if (!net::isSafeHeaderValue(m_appSecret) || !net::isSafeHeaderValue(m_deviceID))
        throw RelayAgentModelError::notConfigured();
    if (!net::isSafeHeaderValue(m_feature)) throw RelayAgentModelError::notConfigured();

    net::HttpRequest http;
    http.method = "POST";
    http.url = *url;
    http.headers = {{"Content-Type", "application/json"},
                    {"x-lumora-app", m_appSecret},
                    {"x-lumora-device", m_deviceID},
                    {"x-lumora-feature", m_feature}};
    http.body = Agent::compactJSON(body(request));
    // Seconds become milliseconds: 30 gives 30000, zero or a negative value gives 1, and infinity
    // or NaN gives 1e12. The clamp has to precede the cast, since converting a double outside the
    // integer's range is undefined.
    double ms = std::isfinite(m_timeout) ? std::clamp(m_timeout * 1000.0, 1.0, 1e12) : 1e12;
    http.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(ms));

    auto reply = Agent::streamReply(m_session, http, onText, std::move(stop));
    // No status means that no HTTP answer arrived, which is reported as a network failure.
    if (!reply.status) throw RelayAgentModelError::network();
    const long status = *reply.status;
    // Only 200 counts as success; even 204 ends as rejected.
    if (status != 200) {
        // These codes are picked out before the general cases, otherwise they would fall through
        // to rejected and not be retried. So 429 gives capacity, 503 gives upstream and 404 gives
        // rejected.
        if (status == 408 || status == 425 || status == 429) throw RelayAgentModelError::capacity();
        if (status == 413) throw RelayAgentModelError::requestTooLarge();
        if (status >= 500 && status <= 599) throw RelayAgentModelError::upstream(status);
        throw RelayAgentModelError::rejected(status);
    }
    return AgentModelResponse{std::move(reply.result.blocks), reply.result.usage};
}

} // namespace brevane
