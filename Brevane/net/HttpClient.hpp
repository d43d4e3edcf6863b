#pragma once
// Blocking HTTP client over libcurl for worker threads. One call = one request on the calling
// thread; a streamed body reaches a callback line by line as it arrives. The time-out is an
// idle time-out (a long stream with steady traffic is never cut), a stop request ends the call
// at once with brevane::Cancelled, redirects are never followed and TLS is always verified.
// Plain http is refused except to a loopback host, so secrets never travel in clear.
// A client object holds no state: copies are free and may serve several threads at once.
#include "Brevane/net/LineSplitter.hpp"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevane::net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers; // sent in this order
    std::string body;
    // Fails the call when no byte moves for this long (also bounds the connection set-up).
    std::chrono::milliseconds timeout{60'000};
    // send() keeps at most this much of a body; stream() takes lines up to this length. Past
    // either the call fails with HttpError (tooLarge), so a peer cannot make memory grow.
    std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
    std::size_t maxLineBytes = LineSplitter::kDefaultMaxLineBytes;

    static constexpr std::size_t kDefaultMaxBodyBytes = 16u << 20;
};

struct HttpResponseHead {
    long status = 0;
    HttpHeaders headers; // as received, in order
    // The first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
    HttpResponseHead head;
    std::string body;
};

enum class HttpErrorKind {
    invalidRequest, // bad or refused URL, header value with control characters
    connection,     // no response head: refused, unresolved, TLS failure, reset
    timeout,        // no traffic for the request's time-out
    transfer,       // the connection broke after the response head
    tooLarge,       // a body or line passed the request's cap; the rest was not read
};

class HttpError : public std::runtime_error {
  public:
    HttpError(HttpErrorKind kind, std::string detail);
    HttpErrorKind kind() const { return m_kind; }
    // libcurl's or our own account of the failure (never holds header values).
    const std::string &detail() const { return m_detail; }

  private:
    HttpErrorKind m_kind;
    std::string m_detail;
};

// True for an https URL, or an http URL whose host is loopback (localhost, 127.0.0.0/8, ::1).
bool isAllowedURL(std::string_view url);
// The URL's "host:port" (the scheme's port when none is written; an IPv6 host in brackets), or
// nullopt when it does not parse. Never the user, password, path or query: safe to show.
std::optional<std::string> hostAndPort(std::string_view url);
// True when the value holds no control character (C0 or DEL), so it cannot split a header.
bool isSafeHeaderValue(std::string_view value);

// Shares DNS answers and TLS sessions between the requests of every client made with it, so a
// busy caller (the relay) skips repeated look-ups and resumes TLS sessions instead of paying a
// full handshake per request. Thread-safe; clients keep it alive while they use it.
class HttpSessionCache {
  public:
    HttpSessionCache();
    ~HttpSessionCache();
    HttpSessionCache(const HttpSessionCache &) = delete;
    HttpSessionCache &operator=(const HttpSessionCache &) = delete;
    void *handle() const; // the libcurl share handle

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class HttpClient {
  public:
    HttpClient() = default;
    explicit HttpClient(std::shared_ptr<HttpSessionCache> cache) : m_cache(std::move(cache)) {}

    using HeadCallback = std::function<bool(const HttpResponseHead &)>;
    using LineCallback = std::function<void(std::string_view)>;
    using BytesCallback = std::function<void(std::string_view)>;

    // Sends the request and returns the whole response, whatever its status.
    HttpResponse send(const HttpRequest &request, std::stop_token stop = {}) const;

    // Sends the request; onHead sees the response head first and returns whether to read the
    // body. The body is then split on LF, CRLF or CR and each line (without its terminator)
    // goes to onLine as it arrives; a last line without a terminator is delivered at the end.
    // Exceptions thrown by a callback end the transfer and reach the caller unchanged.
    // Returns the head. Throws HttpError, or brevane::Cancelled when `stop` was requested.
    HttpResponseHead stream(const HttpRequest &request, const HeadCallback &onHead,
                            const LineCallback &onLine, std::stop_token stop = {}) const;

    // As stream(), but the body reaches onBytes in the chunks it arrives in, unsplit.
    HttpResponseHead receive(const HttpRequest &request, const HeadCallback &onHead,
                             const BytesCallback &onBytes, std::stop_token stop = {}) const;

  private:
    std::shared_ptr<HttpSessionCache> m_cache; // may be null
};

// Runs several requests at once on the one thread that owns it (one libcurl multi handle), for
// a caller that keeps many small requests going without a thread each. add(), poll() and the
// completions run on the owning thread; only wakeup() may be called from any thread. The same
// rules as HttpClient::send apply to each request (URL check, idle time-out, body cap).
class HttpMulti {
  public:
    // error is null when an answer arrived (whatever its status); response is then filled.
    using Completion = std::function<void(std::exception_ptr error, HttpResponse response)>;

    explicit HttpMulti(std::shared_ptr<HttpSessionCache> cache = {});
    // Drops the requests still running without calling their completions.
    ~HttpMulti();
    HttpMulti(const HttpMulti &) = delete;
    HttpMulti &operator=(const HttpMulti &) = delete;

    // Starts a request; an invalid one completes at once with its HttpError.
    void add(HttpRequest request, Completion done);
    std::size_t running() const;
    // Moves the transfers on and calls the completions of those that ended; waits up to `wait`
    // for traffic or wakeup() when none ended.
    void poll(std::chrono::milliseconds wait);
    // Ends a poll() that is waiting.
    void wakeup();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace brevane::net
