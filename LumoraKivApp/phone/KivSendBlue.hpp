#pragma once
// The Mac's client of the relay's phone channel: register the user's number, confirm the texted
// code, pull the user's sealed texts (opened here), send answers and typing indicators, unpair.
// Every call is one signed JSON POST; the client keeps nothing between calls. Each call has an
// overall deadline besides the transport's idle time-out, so a relay that trickles bytes cannot
// hold it; a stop still ends it at once.
//
// Calls block: run them on a worker thread (KivSendBlueChannel does). Thread-safe as long as
// the telemetry, identity and log it was given outlive it.
#include "LumoraKivApp/phone/KivDeviceIdentity.hpp"
#include "LumoraKivApp/relay/KivAgentLog.hpp"
#include "LumoraKivApp/relay/KivTelemetry.hpp"

#include "Brevane/net/HttpClient.hpp"

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace lumora {

class KivSendBlue {
  public:
    // One opened text from the paired phone.
    struct Inbound {
        std::string handle; // "" when the relay gave none
        std::string from;   // also the salt that opened it
        std::string content;
        std::string sentAt;  // as the relay wrote it, "" when absent
        std::string service; // "iMessage" when absent
    };
    // What a "stale_timestamp" tells of the relay's clock.
    struct RelayClock {
        double now = 0;             // its time, seconds since 1970
        std::optional<bool> synced; // whether it keeps network time; none when not said
        double local = 0;           // this computer's time when the answer came
        bool operator==(const RelayClock &) const = default;
    };
    // A relay failure; what() is the text the user sees.
    class Failure : public std::runtime_error {
      public:
        explicit Failure(const std::string &details, std::string word = {}, std::string limit = {},
                         std::optional<RelayClock> clock = std::nullopt)
            : std::runtime_error(details), m_word(std::move(word)), m_limit(std::move(limit)),
              m_clock(clock) {}
        std::string details() const { return what(); }
        // The relay's error word ("no_code_yet", "rate_limited", ...) or its status; "" when the
        // failure is this Mac's own.
        const std::string &word() const { return m_word; }
        // The limit a "rate_limited" names ("registrations_per_address"); "" when it names none.
        const std::string &limit() const { return m_limit; }
        // The relay's clock, when a "stale_timestamp" told it.
        const std::optional<RelayClock> &relayClock() const { return m_clock; }

      private:
        std::string m_word;
        std::string m_limit;
        std::optional<RelayClock> m_clock;
    };
    // This computer's keys could not be read: its sentence names the keyring and what to do.
    class KeyringUnavailable : public Failure {
      public:
        using Failure::Failure;
    };
    // The relay refused this computer (HTTP 403 other than "no_code_yet").
    class Unauthorized : public std::runtime_error {
      public:
        explicit Unauthorized(std::string word = {})
            : std::runtime_error("The relay refused this computer."), m_word(std::move(word)) {}
        // "bad_code", "no_binding", "bad_signature", ...; "" when the relay named none.
        const std::string &word() const { return m_word; }

      private:
        std::string m_word;
    };
    // A registration: the agent's number to text, and the digits (four or more) naming this
    // Mac's registration to the relay ("" from a relay that gives none).
    struct Registered {
        std::string line;
        std::string tag;
    };
    // Sends one request; HttpClient::send by default. Tests look at what is sent.
    using Transport =
        std::function<brevane::net::HttpResponse(const brevane::net::HttpRequest &, std::stop_token)>;

    // `pullGrace`: how long past the relay's hold a pull may take in all.
    KivSendBlue(KivTelemetry &telemetry, KivDeviceIdentity &identity, KivAgentLog *log,
                Transport transport = {}, std::chrono::milliseconds pullGrace = kPullGrace);

    // Throws Failure, Unauthorized, net::HttpError, brevane::Cancelled.
    Registered registerNumber(const std::string &ownNumber, std::stop_token stop = {});
    // The bound number and the agent's number.
    std::pair<std::string, std::string> confirm(const std::string &code, std::stop_token stop = {});
    std::vector<Inbound> pull(int waitMS, std::stop_token stop = {});
    void send(const std::string &content, const std::optional<std::string> &replyTo,
              const std::optional<std::string> &style, std::stop_token stop = {});
    void typing(std::stop_token stop = {}) noexcept;
    void unpair(std::stop_token stop = {});
    // Gives this computer a new relay device id (the one KivAI sends too), for when the relay
    // says another computer's key holds the current one ("device_taken"). False when it could
    // not be stored.
    bool renewDeviceID();

    static constexpr std::chrono::seconds kTimeout{30};
    static constexpr std::chrono::seconds kPullGrace{15};

  private:
    // `idle`: the transport's time-out for a quiet connection; `deadline`: the whole call.
    std::string signedPost(const std::string &path, const nlohmann::json &body,
                           std::chrono::milliseconds idle, std::chrono::milliseconds deadline,
                           std::stop_token stop);
    brevane::net::HttpResponse within(const brevane::net::HttpRequest &request,
                                      std::chrono::milliseconds deadline, std::stop_token stop) const;
    std::string deviceID() const;

    KivTelemetry &m_telemetry;
    KivDeviceIdentity &m_identity;
    KivAgentLog *m_log;
    Transport m_transport;
    std::chrono::milliseconds m_pullGrace;
};

} // namespace lumora
