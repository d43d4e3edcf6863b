#pragma once
// The core library's own model port over the relay's chat endpoint. Its whole configuration
// (endpoint, credentials, model, feature word, effort, time-out, HTTP client) comes from its
// fields; it adds no telemetry headers and reports failures as RelayAgentModelError.
// An immutable value: copies may serve several runs at once.
#include "Brevane/agent/AgentModelClient.hpp"
#include "Brevane/net/HttpClient.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace brevane {

class RelayAgentModelError : public std::runtime_error, public AgentRetryableError {
  public:
    enum class Kind { rejected, upstream, notConfigured, invalidURL, network, capacity, requestTooLarge };

    static RelayAgentModelError rejected(std::int64_t status) { return {Kind::rejected, status}; }
    static RelayAgentModelError upstream(std::int64_t status) { return {Kind::upstream, status}; }
    static RelayAgentModelError notConfigured() { return {Kind::notConfigured, 0}; }
    static RelayAgentModelError invalidURL() { return {Kind::invalidURL, 0}; }
    static RelayAgentModelError network() { return {Kind::network, 0}; }
    static RelayAgentModelError capacity() { return {Kind::capacity, 0}; }
    static RelayAgentModelError requestTooLarge() { return {Kind::requestTooLarge, 0}; }

    Kind kind() const { return m_kind; }
    // The HTTP status of rejected and upstream; 0 otherwise.
    std::int64_t status() const { return m_status; }
    // The user-facing text (what()).
    std::string errorDescription() const { return what(); }
    bool isRetryable() const override;

  private:
    RelayAgentModelError(Kind kind, std::int64_t status);
    Kind m_kind;
    std::int64_t m_status;
};

class RelayAgentModelClient final : public AgentModelClient {
  public:
    RelayAgentModelClient(std::string baseURL, std::string appSecret, std::string deviceID, std::string model,
                          std::string feature, std::optional<std::string> effort, double timeout,
                          net::HttpClient session);

    // Fails with RelayAgentModelError, brevane::Cancelled (a stop at any point), the stream
    // reader's Agent::StreamError, or net::HttpError when the connection breaks mid-stream.
    AgentModelResponse respond(const AgentModelRequest &request, const TextCallback &onText,
                               std::stop_token stop) override;

    // The request body as sent (tests and callers that measure it).
    nlohmann::json body(const AgentModelRequest &request) const;

    // "v1/chat" resolved against the base URL by RFC 3986; nullopt when that gives no URL or
    // the result is neither https nor http to a loopback host.
    static std::optional<std::string> chatURL(const std::string &baseURL);

    // The prompt-cache breakpoint: the last block of the last message gets
    // "cache_control" {"type":"ephemeral"} when it is a "text" or "tool_result" block.
    // Anything else is returned unchanged.
    static nlohmann::json withCacheBreakpoint(nlohmann::json messages);

    const std::string &baseURL() const { return m_baseURL; }
    const std::string &model() const { return m_model; }
    const std::string &feature() const { return m_feature; }
    const std::optional<std::string> &effort() const { return m_effort; }
    double timeout() const { return m_timeout; }

  private:
    std::string m_baseURL;
    std::string m_appSecret;
    std::string m_deviceID;
    std::string m_model;
    std::string m_feature;
    std::optional<std::string> m_effort;
    double m_timeout; // seconds
    net::HttpClient m_session;
};

} // namespace brevane
