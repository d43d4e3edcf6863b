#pragma once
// The relay web service: POST "/v1/chat" checks the app secret, the device and feature headers,
// the body and the request limits, maps the model name and forwards the request to the
// upstream Messages API, passing its server-sent events through as they arrive; POST
// "/v1/events" appends a valid usage event to the event log. One log line per request (time,
// path, feature, device, status, duration, bytes) - never the secret, the key or any content.
//
// Every connection, and the upstream call it makes, is served by asynchronous I/O on a few
// event loops, so a stream costs memory and two sockets, not a thread: slow clients and long
// streams never keep a short request waiting. start() serves on background threads until
// stop() or destruction. Thread-safe.
#include "relay/RelayConfig.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lumora::relay {

using LogSink = std::function<void(const std::string &line)>;

// Writes the line to standard error.
void logToStderr(const std::string &line);

// Equal texts in time that depends only on their lengths' digests, not on where they differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

class RelayServer {
  public:
    // Opens the event log; throws RelayConfigError when it cannot be written.
    explicit RelayServer(RelayConfig config, LogSink log = logToStderr);
    ~RelayServer();
    RelayServer(const RelayServer &) = delete;
    RelayServer &operator=(const RelayServer &) = delete;

    // Binds the address (never shared with another process) and starts serving; throws
    // RelayConfigError saying "cannot listen" when it cannot bind.
    void start();
    // Stops accepting, ends streams in flight with an error event and waits for the threads.
    void stop();
    // Starts a new event log file at the configured path (after rotation); false on failure.
    bool reopenEventLog();

    int port() const;
    std::string baseURL() const; // "http://<address>:<port>"

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace lumora::relay
