#pragma once
// The application's client of the relay web service: availability, the streamed chat call
// every model feature makes, and the usage-event post. Holds no state of its own: every
// configuration value (base URL and app secret from the bundle, device id and telemetry switch
// from the user defaults, identity values from KivTelemetry) is read anew at each use.
//
// A KivAI is a cheap handle over the application's KivTelemetry (which must outlive it); make
// one wherever needed. All operations block the calling worker thread and are reentrant.
#include "LumoraKivApp/relay/KivAIError.hpp"
#include "LumoraKivApp/relay/KivTelemetry.hpp"

#include "Brevane/agent/Agent.hpp"
#include "Brevane/agent/AgentStream.hpp"
#include "Brevane/net/HttpClient.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace lumora {

inline constexpr const char *kRelayDeviceIDKey = "lumoraKivRelayDeviceID.v1";
// Used when the bundle has no "LumoraRelayBaseURL": a reserved name that never resolves, so a
// build without a relay fails as unreachable instead of talking to a guessed host.
inline constexpr const char *kDefaultRelayBaseURL = "https://relay.lumora-kiv.invalid";

class KivAI {
  public:
    using DeltaCallback = std::function<void(const std::string &)>;

    explicit KivAI(KivTelemetry &telemetry, brevane::net::HttpClient http = {})
        : m_telemetry(telemetry), m_http(std::move(http)) {}

    // True when the base URL and the app secret are both non-empty.
    bool available() const;
    // False when requests are refused before any network use: the address is not a URL, or is
    // plain http to a host other than this computer.
    bool addressAllowed() const;
    // Where the relay is looked for, for a sentence that names it: the configured address's
    // "host:port", or when it is not a URL, the text as written after any "@" (so no user or
    // password). Raw outside text: format it before showing it.
    std::string relayAddress() const;

    // One single-shot model call. onDelta receives each piece of reply text on this thread as
    // it arrives. Fails with KivAIError, the stream reader's Agent::StreamError,
    // brevane::Cancelled when `stop` is requested, or net::HttpError when the connection
    // breaks during the stream.
    std::vector<brevane::Agent::Block> chat(const std::string &system,
                                            const std::vector<brevane::Agent::ChatMessage> &messages,
                                            const std::vector<brevane::Agent::ToolDef> &tools,
                                            std::int64_t round, const std::string &feature,
                                            std::int64_t maxTokens, const std::string &model,
                                            const DeltaCallback &onDelta, std::stop_token stop = {}) const;

    // Posts one usage event; ignores the answer and every failure. Never throws.
    void postEvent(const nlohmann::json &body, std::stop_token stop = {}) const noexcept;
    // The request postEvent sends, for a caller that sends it itself; nullopt when nothing is
    // to be sent (relay not configured, not an object, a value that cannot go in the head or
    // text the JSON writer refuses).
    std::optional<brevane::net::HttpRequest> eventRequest(const nlohmann::json &body) const noexcept;

    // What both chat paths share (KivAgentModelClient sends its own body through it).
    // The body members common to every chat request; the caller adds its own.
    static nlohmann::json chatBody(const std::string &model, const std::string &system,
                                   const std::string &cacheTTL,
                                   const std::vector<brevane::Agent::ChatMessage> &messages,
                                   const std::vector<brevane::Agent::ToolDef> &tools, std::int64_t maxTokens,
                                   std::int64_t round);
    // Posts a chat body to "/v1/chat" with the request head for `feature` and reads the reply.
    brevane::Agent::StreamResult sendChat(const std::string &feature, const nlohmann::json &body,
                                          const DeltaCallback &onDelta, std::stop_token stop) const;

    static std::int64_t clampMaxTokens(std::int64_t maxTokens); // 256 ... 32768
    static nlohmann::json withCacheBreakpoint(nlohmann::json messages);

    static constexpr std::chrono::seconds kChatTimeout{240};
    static constexpr std::chrono::seconds kEventTimeout{15};
    // The relay answers an event with no body; more is never read.
    static constexpr std::size_t kEventAnswerMaxBytes = 64u << 10;

  private:
    std::string baseURL() const;
    std::string chatURL() const;
    std::string appSecret() const;
    std::string deviceID() const;
    // The request head in its fixed order, or nullopt when a value could split the head.
    std::optional<brevane::net::HttpHeaders> requestHead(const std::string *feature) const;

    KivTelemetry &m_telemetry;
    brevane::net::HttpClient m_http;
};

} // namespace lumora
