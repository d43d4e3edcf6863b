#pragma once
// A scripted HTTP server on 127.0.0.1 standing in for the relay (or for the relay's upstream).
// It records every request (method, path, headers in the order sent, body) and answers each
// path from a script: streamed server-sent events (optionally paced, optionally cut off), a
// plain status and body, or a delay before the head. Thread-safe; stops in its destructor.
//
//   FakeRelay relay;
//   relay.script("/v1/chat", FakeReply::sseFixture("basic_response.txt"));
//   ... point the client at relay.baseURL() ...
//   auto request = relay.requests().at(0);
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::test {

struct RecordedRequest {
    std::string method;
    std::string path;                                         // without the query
    std::vector<std::pair<std::string, std::string>> headers; // as sent, in order
    std::string body;

    // The first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    // Header names in the order sent, lower-cased.
    std::vector<std::string> headerNames() const;
    nlohmann::json json() const; // the body parsed; throws when it is not JSON
};

// One scripted answer.
struct FakeReply {
    int status = 200;
    std::string contentType = "text/event-stream";
    // Streamed chunk by chunk (each one write); empty with an empty body means no body.
    std::vector<std::string> events;
    std::string body;                        // sent whole when there are no events
    std::chrono::milliseconds headDelay{0};  // before the response head is sent
    std::chrono::milliseconds eventDelay{0}; // before every event but the first
    std::optional<std::size_t> dropAfter;    // close the connection after this many events
    // After this many events the stream is held open until FakeRelay::release().
    std::optional<std::size_t> holdAfter;
    // After the events, written again and again until the client goes away: an endless body.
    std::string repeat;

    // Server-sent events: the stream text split after each blank line, so each event is one
    // chunk. Line endings are kept as written.
    static FakeReply sse(std::string_view streamText, std::chrono::milliseconds eventDelay = {});
    // A recorded stream from the shared fixtures ("basic_response.txt" in fixtures/sse/).
    static FakeReply sseFixture(const std::string &name, std::chrono::milliseconds eventDelay = {});
    static FakeReply withStatus(int status, std::string body = {},
                                std::string contentType = "application/json");
    // A 200 answer whose body never ends: `head` once, then `chunk` for ever.
    static FakeReply endless(std::string head, std::string chunk,
                             std::string contentType = "text/event-stream");
};

// Builds the "data: {json}\n\n" text of one event.
std::string sseEvent(const nlohmann::json &payload);
// A minimal complete text reply streamed in the given pieces.
std::string sseTextReply(const std::vector<std::string> &pieces);

class FakeRelay {
  public:
    FakeRelay();
    // On that port of 127.0.0.1: the relay started again where a client already points.
    explicit FakeRelay(int port);
    ~FakeRelay();
    FakeRelay(const FakeRelay &) = delete;
    FakeRelay &operator=(const FakeRelay &) = delete;

    int port() const;
    std::string baseURL() const; // "http://127.0.0.1:<port>"

    // Adds an answer for the path. Answers are used in order; the last one is kept for every
    // later request. A path without a script answers 404.
    void script(const std::string &path, FakeReply reply);
    // From now on a request body longer than this is recorded and answered 413, as the relay
    // answers one over its body limit.
    void refuseBodiesOver(std::size_t bytes);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Waits until at least n requests have been received; false on time-out.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
    // Waits until at least n streamed events have been written; false on time-out.
    bool waitForEventsSent(std::size_t n, std::chrono::milliseconds timeout) const;
    // Lets every held stream (FakeReply::holdAfter) go on.
    void release();
    // Waits until at least n streamed answers have ended, whole or cut off (the client gone, the
    // connection dropped); false on time-out.
    bool waitForStreamsEnded(std::size_t n, std::chrono::milliseconds timeout) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace lumora::test
