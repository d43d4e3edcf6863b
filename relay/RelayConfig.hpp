#pragma once
// The relay's configuration: a JSON file named on the command line. The upstream provider key
// lives in its own file, and both files must be private to their owner (no group or other
// access), since they hold the provider key and the accepted app secret.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace lumora::relay {

// A configuration the relay refuses to start with; what() is the message for the operator.
struct RelayConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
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
    std::size_t maxBodyBytes = 8 * 1024 * 1024;
    int requestsPerDevicePerMinute = 60;
    int upstreamIdleTimeoutSeconds = 240;
    int workerThreads = 64; // requests served at once

    // Reads and checks the file; throws RelayConfigError with a message naming the problem.
    static RelayConfig load(const std::filesystem::path &file);
    // Parses the JSON text; keys as in README.md. The key file is read and checked here too.
    static RelayConfig parse(const std::string &text);
};

// Throws RelayConfigError unless the file is a regular file without group or other access.
void requirePrivateFile(const std::filesystem::path &file, const std::string &what);

} // namespace lumora::relay
