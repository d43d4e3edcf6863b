#pragma once
// The relay's configuration: a JSON file named on the command line. The upstream provider key
// lives in its own file, and both files must be private to their owner (no group or other
// access), since they hold the provider key and the accepted app secret.
#include "relay/PhoneConfig.hpp"

#include "Brevane/net/RelayLimits.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::relay {

// A configuration the relay refuses to start with; what() is the message for the operator.
struct RelayConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The upstream base URL taken apart: "https://api.example.com:8443/base" gives host
// "api.example.com", port "8443", path "/base".
struct UpstreamURL {
    bool tls = true;
    std::string host; // without brackets for an IPv6 literal
    std::string port; // the scheme's default when the URL names none
    std::string path; // "" or a prefix starting with "/", without a trailing "/"

    // Throws RelayConfigError naming what is wrong.
    static UpstreamURL parse(const std::string &url);
    std::string hostHeader() const; // "host" or "host:port" when the port is not the default
};

// Requests per sliding minute: for everyone together, per client address, per device.
struct RequestLimits {
    int perMinute;
    int perAddressPerMinute;
    int perDevicePerMinute;
};

struct RelayConfig {
    std::string listenAddress = "127.0.0.1";
    int port = 8787;             // 0 picks a free port (tests)
    std::string appSecret;       // the accepted "x-lumora-app"
    std::string upstreamBaseURL; // an Anthropic-Messages-compatible API, e.g. https://api.anthropic.com
    std::string upstreamKey;     // read from upstreamKeyFile
    std::filesystem::path upstreamKeyFile;
    std::string anthropicVersion = "2023-06-01";
    std::map<std::string, std::string> models; // relay model name -> upstream model id
    std::filesystem::path eventLog;
    // Peers (a TLS proxy in front) whose "X-Real-IP" header names the client's address.
    std::vector<std::string> forwardedBy;

    std::size_t maxBodyBytes = brevane::net::kRelayMaxChatBodyBytes;
    RequestLimits chatLimits{3000, 300, 60};
    RequestLimits eventLimits{30000, 1200, 240};
    int maxConnections = 10000;
    int maxConnectionsPerAddress = 100; // per client address (an IPv6 address by its /64)
    int requestHeadTimeoutSeconds = 5;
    int requestBodyTimeoutSeconds = 60;
    int upstreamIdleTimeoutSeconds = 240;
    int streamTimeoutSeconds = 1800;
    int threads = 0; // event loops; 0: one per processor

    std::optional<PhoneConfig> phone; // the "phone" section; without it the phone paths answer 404

    // Reads and checks the file; throws RelayConfigError with a message naming the problem.
    static RelayConfig load(const std::filesystem::path &file);
    // Parses the JSON text; keys as in README.md. The key file is read and checked here too.
    static RelayConfig parse(const std::string &text);
};

// Throws RelayConfigError unless the file is a regular file without group or other access.
void requirePrivateFile(const std::filesystem::path &file, const std::string &what);

} // namespace lumora::relay
