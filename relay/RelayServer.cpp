/*
 * Serves admitted connections over HTTP: a session checks a request's head, reads its body within
 * a limit, then records an event, asks the phone service, or sends a chat upstream and streams the
 * answer back piece by piece. Each step starts one asynchronous operation whose handler holds the
 * session and begins the next, so pending handlers keep a session alive while its loop's list
 * holds it weakly. The phase tells late handlers whether their work still matters. Handlers run on
 * the session's own loop, and replies from the phone service are posted there first. After an
 * answer the session reads the next head or drains and closes.
 */
#include "relay/RelayServer.hpp"

#include "relay/RelayCore.hpp"
#include "relay/RequestRules.hpp"

#include "Brevane/foundation/Date.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace lumora::relay {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// 16 KiB, or 16384 bytes, for one request head. The read buffer may grow to four times that, so
// the parser's limit is met before the buffer's.
constexpr std::size_t kMaxHeadBytes = std::size_t{16} * 1024;
// The body limit of "/v1/events"; a chat's limit comes from the configuration.
constexpr std::size_t kMaxEventBytes = std::size_t{16} * 1024;
// What is read and thrown away after a refusal, so the client sees the answer rather than a reset.
constexpr std::size_t kMaxDrainBytes = std::size_t{1024} * 1024;
// Set once when draining starts and not renewed by arriving data, so a client that trickles bytes
// is still cut after two seconds.
constexpr auto kDrainTime = std::chrono::seconds(2);
// Checked twice: against a declared Content-Length before the body is read, and by the parser
// while a body without one arrives.
constexpr std::size_t kMaxPhoneBodyBytes = std::size_t{64} * 1024;

// The phone paths answer {"error": word}, the form the app reads there.
std::string phoneError(const char *word) { return json{{"error", word}}.dump(); }

// The error is nested, {"type": "error", "error": {"type": ..., "message": ...}}, and the same
// form serves plain answers and the "data:" line that ends a broken stream.
std::string errorBody(const std::string &type, const std::string &message) {
    return json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump();
}

// Ends a stream whose upstream broke: blank lines close any event cut in half, then an
// "error" event whose message the clients show.
const std::string kBrokenStreamTail =
    "\n\nevent: error\ndata: " + errorBody("api_error", "The model connection was interrupted. Try again.") +
    "\n\n";

// A complete response built once at start-up, so turning a connection away needs neither a parsed
// request nor a serializer. The length is taken from the body, so the message can change without
// touching the head.
const std::string kBusyReply = [] {
    auto body = errorBody("overloaded_error", "The relay is at capacity. Try again shortly.");
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nConnection: close\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}();

// Outside text made safe for one log line: control characters replaced, length capped.
std::string loggable(std::string_view text, std::size_t limit = 64) {
    std::string out;
    for (char c : text.substr(0, limit)) {
        auto u = static_cast<unsigned char>(c);
        // A space is replaced too, because spaces separate the fields of a log line: "a b" is
        // logged as "a?b", and a device header cannot add a field of its own. Bytes from 0x80 up
        // pass unchanged.
        out += (u < 0x20 || u == 0x7F || c == ' ') ? '?' : c;
    }
    if (out.empty()) out = "-";
    return out;
}

// The view points into the fields and ends with them, so callers copy what must outlive the
// parser. A missing header and an empty one look the same, and of several lines with one name the
// first is returned.
std::string_view headerOf(const http::fields &fields, std::string_view name) {
    auto it = fields.find(beast::string_view(name.data(), name.size()));
    if (it == fields.end()) return {};
    auto v = it->value();
    return {v.data(), v.size()};
}

beast::string_view bsv(std::string_view s) { return {s.data(), s.size()}; }

// Gives the size line of an HTTP chunk, as in 255 -> "ff". A 64-bit size has at most 16 hex
// digits, so the buffer holds it with its terminator.
std::string hex(std::size_t n) {
    char buffer[24];
    auto len = std::snprintf(buffer, sizeof buffer, "%zx", n);
    return std::string(buffer, static_cast<std::size_t>(len));
}

} // namespace

void logToStderr(const std::string &line) {
    static std::mutex mutex; // one writer at a time keeps lines whole
    std::lock_guard lock(mutex);
    std::cerr << line << '\n';
}

// Compares SHA-256 digests rather than the texts, so the comparison covers 32 bytes whatever the
// lengths are and does not stop at the first difference. If a digest cannot be computed the answer
// is false, and the caller is refused.
bool constantTimeEquals(std::string_view a, std::string_view b) {
    unsigned char da[EVP_MAX_MD_SIZE], db[EVP_MAX_MD_SIZE];
    unsigned int la = 0, lb = 0;
    if (!EVP_Digest(a.data(), a.size(), da, &la, EVP_sha256(), nullptr) ||
        !EVP_Digest(b.data(), b.size(), db, &lb, EVP_sha256(), nullptr) || la != lb)
        return false;
    return CRYPTO_memcmp(da, db, la) == 0;
}

// The upstream connection of one chat request: plain TCP to a loopback host or TLS.
struct Upstream {
    // Exactly one of the two streams is made, and lowest() and with() rely on that. A null context
    // means plain TCP; otherwise the context must outlive this object.
    Upstream(net::io_context &ioc, ssl::context *tls) : resolver(ioc) {
        if (tls)
            secure.emplace(ioc, *tls);
        else
            plain.emplace(ioc);
    }
    // The TCP stream below either kind. Time limits and closing are applied here, since the TLS
    // layer has no timer of its own.
    beast::tcp_stream &lowest() { return secure ? secure->next_layer() : *plain; }
    // Both branches are compiled whichever one runs, so the callable must accept either stream
    // type; the callers pass generic lambdas.
    template <class F> void with(F &&f) {
        if (secure)
            f(*secure);
        else
            f(*plain);
    }

    std::optional<beast::tcp_stream> plain;
    std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
    tcp::resolver resolver;
    http::request<http::string_body> request;
    // One buffer serves the head and the body: a read for the head may already bring in the first
    // body bytes, and they would be lost with a fresh buffer.
    beast::flat_buffer buffer{std::size_t{64} * 1024};
    // The body type writes into memory the session provides, here the chunk below, so an answer is
    // passed on in pieces and not collected whole.
    http::response_parser<http::buffer_body> parser;
    std::array<char, std::size_t{16} * 1024> chunk{};
};

class Session : public std::enable_shared_from_this<Session> {
  public:
    // `held`: the caller whose count of connections this one is in ("" for none).
    Session(RelayCore &impl, Loop &loop, tcp::socket socket, std::string held)
        : m_impl(impl), m_loop(loop), m_client(std::move(socket)), m_deadline(loop.ioc),
          m_held(std::move(held)) {}
    // The list entry exists only once start() has run. List iterators stay valid when other
    // sessions come and go, so the stored one still names this session's entry.
    ~Session() {
        if (m_registered) m_loop.sessions.erase(m_entry);
        releasePlace();
    }

    // On the session's loop.
    void start(bool busy) {
        // This cannot be done in the constructor: weak_from_this() needs the shared_ptr that
        // startSession() makes first.
        m_loop.sessions.push_front(weak_from_this());
        m_entry = m_loop.sessions.begin();
        m_registered = true;
        error_code ec;
        // Without this the kernel may hold back small writes to join them, which would delay short
        // stream events.
        m_client.socket().set_option(tcp::no_delay(true), ec);
        // A busy connection holds no place: admit() has already taken its count back and cleared
        // its caller. Returning before m_counted is set keeps releasePlace() from lowering the
        // count a second time.
        if (busy) return replyBusy();
        m_counted = true;
        if (m_impl.stopping) return close();
        auto remote = m_client.socket().remote_endpoint(ec);
        m_peer = ec ? std::string("-") : plainAddress(remote.address());
        m_caller = ec ? m_peer : callerOf(remote.address());
        readHead();
    }

    // The server is stopping: requests being read end, streams end with an error event.
    void shutdown() {
        // Read by answer() and readUpstreamBody(), so a write to the client that is under way can
        // finish before the session ends.
        m_stopping = true;
        error_code ec;
        if (m_phase == Phase::reading || m_draining) return close();
        if (m_phase == Phase::phone) {
            // A phone call still being handled may answer after this; phoneAnswered() then finds
            // the session closed and reports its texts as not delivered.
            if (m_waitID) m_impl.phone->cancelWait(m_waitID);
            m_deadline.cancel();
            return close();
        }
        // Closing the upstream makes its pending operation fail, and upstreamFailed() then sends a
        // 502 or the stream's error event. If a piece is just being written to the client, the
        // check at the top of readUpstreamBody() ends the stream instead.
        cutUpstream();
    }

  private:
    // A request starts in reading. An event goes straight to replying, a phone call passes through
    // phone, and a chat through forwarding and, on success, streaming. After replying the session
    // returns to reading or closes; nothing leads out of closed.
    enum class Phase { reading, forwarding, streaming, phone, replying, closed };

    // ---- the request ----

    void readHead() {
        // Runs again for each request on a kept connection. The request record and the parsers
        // start afresh, but the buffer keeps its contents, since bytes of the next request may
        // already be in it.
        m_phase = Phase::reading;
        m_request = {};
        m_body.reset();
        m_buffer.max_size(kMaxHeadBytes * 4);
        m_head.emplace();
        m_head->header_limit(kMaxHeadBytes);
        // The body is measured once the secret is known. (No boost::none here: Beast 1.74 then
        // takes every Content-Length as over the limit.)
        m_head->body_limit(std::numeric_limits<std::uint64_t>::max());
        // This limit covers the wait for the first byte as well, so a kept connection that sends
        // no further request is closed when it runs out.
        m_client.expires_after(std::chrono::seconds(m_impl.config.requestHeadTimeoutSeconds));
        http::async_read_header(
            m_client, m_buffer, *m_head,
            [self = shared_from_this()](error_code ec, std::size_t) { self->onHead(ec); });
    }

    void onHead(error_code ec) {
        if (ec) {
            // A client that closes between requests, or a connection that fails before sending a
            // byte, made no request, so nothing is answered or logged.
            if (ec == http::error::end_of_stream || (m_buffer.size() == 0 && ec != beast::error::timeout))
                return close();
            m_request.started = Clock::now();
            if (ec == beast::error::timeout) return closeAndLog(408); // the socket is already closed
            if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
                return reply(431, "invalid_request_error", "The request head is too large.", true);
            return reply(400, "invalid_request_error", "The request is not valid HTTP.", true);
        }
        // The time logged for a request counts from here, with its head complete, and leaves out
        // the wait for it on a kept connection.
        m_request.started = Clock::now();
        const auto &req = m_head->get();
        // These are copies because the parser they come from is moved away before the body is
        // read, while the log line is written after the answer.
        m_request.method = std::string(req.method_string());
        m_request.path = std::string(req.target());
        m_request.feature = std::string(headerOf(req, "x-lumora-feature"));
        m_request.device = std::string(headerOf(req, "x-lumora-device"));
        m_request.address = clientAddress(req);
        m_keepAlive = req.keep_alive();

        // Without a phone service these paths fall through to the 404 below. With one they have
        // their own checks and their own error form.
        if (m_impl.phone && PhoneService::handles(m_request.path)) return phoneHead(req);
        const bool chat = m_request.path == "/v1/chat";
        // The refusals in this method close the connection: the body has not been read, and on a
        // kept connection its bytes would be taken for the next request's head.
        if (!chat && m_request.path != "/v1/events") return reply(404, "not_found_error", "Not found.", true);
        if (req.method() != http::verb::post)
            return reply(405, "invalid_request_error", "Only POST is accepted.", true);
        // The secret first: nothing of a body is read for a caller without it.
        if (!constantTimeEquals(headerOf(req, "x-lumora-app"), m_impl.config.appSecret))
            return reply(401, "authentication_error", "The app secret is not valid.", true);
        // Checked before the device is used as a key in the limiters or written to the event log's
        // side of the work; the body has not been touched yet.
        if (!isValidDeviceID(m_request.device))
            return reply(400, "invalid_request_error",
                         "The header \"x-lumora-device\" must be 1 to 64 letters, digits or \"-\".", true);
        if (chat && !isFeatureWord(m_request.feature))
            return reply(400, "invalid_request_error",
                         "The header \"x-lumora-feature\" is not a known feature.", true);
        const std::size_t limit = chat ? m_impl.config.maxBodyBytes : kMaxEventBytes;
        // A declared length is refused before any of the body is read: for an event 16384 bytes
        // pass and 16385 do not. A chunked body declares none and is stopped by the parser's limit
        // instead.
        if (auto length = m_head->content_length(); length && *length > limit)
            return reply(413, "request_too_large", "The request body is too large.", true);

        readBodyWithin(limit);
    }

    void readBodyWithin(std::size_t limit) {
        // The new parser takes over the parsed head and goes on with a string body. This works
        // only before any body has been parsed, which is why the head was read with a parser of
        // its own.
        m_body.emplace(std::move(*m_head));
        m_head.reset();
        m_body->body_limit(limit); // counted as it arrives, whatever the framing
        m_client.expires_after(std::chrono::seconds(m_impl.config.requestBodyTimeoutSeconds));
        // Such a client holds its body back until it is told to go on, so without this line both
        // sides would wait until the time-out. It is sent after the checks on the head, so a
        // refused caller never gets it.
        if (beast::iequals(bsv(headerOf(m_body->get(), "expect")), "100-continue")) {
            net::async_write(m_client, net::buffer(kContinue),
                             [self = shared_from_this()](error_code e, std::size_t) {
                                 if (e) return self->close();
                                 self->readBody();
                             });
            return;
        }
        readBody();
    }

    void readBody() {
        http::async_read(m_client, m_buffer, *m_body,
                         [self = shared_from_this()](error_code ec, std::size_t) { self->onBody(ec); });
    }

    void onBody(error_code ec) {
        // Beast closes the socket when its timer runs out, so there is nobody to answer and the
        // 408 goes only to the log.
        if (ec == beast::error::timeout) return closeAndLog(408);
        // onHead() has already answered other unknown paths with 404, so whatever is neither of
        // these two is a phone path.
        const bool phonePath = m_request.path != "/v1/events" && m_request.path != "/v1/chat";
        if (ec == http::error::body_limit) {
            // An oversized phone body counts against its address like any refused call.
            if (phonePath) return phoneAnswer(m_impl.phone->refuse(m_request.address, 413, "too_large"));
            return reply(413, "request_too_large", "The request body is too large.", true);
        }
        if (ec) return closeAndLog(400);
        m_client.expires_never();
        if (m_request.path == "/v1/events") return event();
        if (phonePath) return phone();
        chat();
    }

    std::string clientAddress(const http::request_header<> &req) const {
        const auto &trusted = m_impl.config.forwardedBy;
        // The header counts only when the connection itself comes from a listed proxy; otherwise a
        // client could name an address of its choice and escape its limits. An entry that does not
        // parse as an address matches nobody.
        const bool forwarded = std::any_of(trusted.begin(), trusted.end(), [&](const std::string &proxy) {
            error_code ec;
            auto address = net::ip::make_address(proxy, ec);
            return !ec && plainAddress(address) == m_peer;
        });
        if (forwarded) {
            // The last line is the proxy's: one that appends rather than replaces passes on
            // whatever the client itself sent before it.
            std::string named;
            for (auto [it, end] = req.equal_range("x-real-ip"); it != end; ++it)
                named = std::string(it->value());
            error_code ec;
            auto address = net::ip::make_address(named, ec);
            if (!ec) return callerOf(address);
        }
        // Also reached when a proxy sends no usable header: the request is then counted against
        // the proxy's own address.
        return m_caller;
    }

    // ---- the phone channel ----

    void phoneHead(const http::request_header<> &req) {
        if (req.method() != http::verb::post) return answer(405, phoneError("method_not_allowed"), true);
        // An address refused too often is answered before anything else is looked at, and a
        // wrong secret counts only against its address: neither reads a body or a limit.
        // The provider's own calls come first: its right secret is never screened, so strangers
        // sharing its address cannot stop its texts.
        auto &phone = *m_impl.phone;
        if (PhoneService::isWebhook(m_request.path)) {
            // A right secret goes on to the size check without a device ID. With a wrong one, the
            // screen comes first and an address it lets through gets a 401 that is counted against
            // it.
            if (!phone.isWebhookSecret(headerOf(req, "x-phone-webhook-secret"))) {
                if (auto refused = phone.screen(m_request.address)) return phoneAnswer(std::move(*refused));
                return phoneAnswer(phone.refuse(m_request.address, 401, "unauthorized"));
            }
        } else {
            if (auto refused = phone.screen(m_request.address)) return phoneAnswer(std::move(*refused));
            if (!constantTimeEquals(headerOf(req, "x-lumora-app"), m_impl.config.appSecret))
                return phoneAnswer(phone.refuse(m_request.address, 401, "unauthorized"));
            if (!isValidDeviceID(m_request.device))
                return phoneAnswer(phone.refuse(m_request.address, 400, "bad_device"));
        }
        // This applies to webhook calls too, and a call refused for its size is counted against
        // its address.
        if (auto length = m_head->content_length(); length && *length > kMaxPhoneBodyBytes)
            return phoneAnswer(phone.refuse(m_request.address, 413, "too_large"));
        readBodyWithin(kMaxPhoneBodyBytes);
    }

    // Answered before the body: the connection closes, so nothing more of it is read.
    void phoneAnswer(PhoneReply reply) { answer(reply.status, std::move(reply.body), true); }

    void phone() {
        // Set before handle() is called, because phoneAnswered() treats a reply in any other phase
        // as one that came too late.
        m_phase = Phase::phone;
        const auto &req = m_body->get();
        PhoneRequest request{m_request.path,
                             m_request.device,
                             m_request.address,
                             std::string(headerOf(req, "x-lumora-timestamp")),
                             std::string(headerOf(req, "x-lumora-signature")),
                             std::string(headerOf(req, "x-lumora-nonce")),
                             std::string(headerOf(req, "x-phone-webhook-secret")),
                             std::move(m_body->get().body())};
        m_body.reset();
        // The callback only posts, so the reply is handled on this session's loop whatever thread
        // it is called from. Even if it is called at once, the posted part runs after this method
        // has returned, when the wait ID and the deadline are already set. The captured pointer
        // keeps the session alive meanwhile.
        auto started = m_impl.phone->handle(request, [self = shared_from_this()](PhoneReply reply) {
            auto &loop = self->m_loop;
            net::post(loop.ioc,
                      [self, reply = std::move(reply)]() mutable { self->phoneAnswered(std::move(reply)); });
        });
        // There are three outcomes: a reply at once; a wait ID with the time to wait, for which
        // the deadline below is set; or neither, and then the callback brings the answer with no
        // deadline set here.
        if (started.reply) return phoneAnswered(std::move(*started.reply));
        watchClient(); // a pull or send whose client leaves gives up its texts to the next pull
        if (!started.waitID) return;
        m_waitID = started.waitID;
        m_deadline.expires_after(started.wait);
        m_deadline.async_wait([self = shared_from_this()](error_code ec) {
            if (ec || self->m_phase != Phase::phone) return;
            // The reply and the deadline can race. An empty pull is sent only if cancelWait() says
            // the wait was still there to cancel; otherwise the answer is left to the callback, so
            // the client gets one answer and not two.
            if (self->m_impl.phone->cancelWait(self->m_waitID))
                self->phoneAnswered(PhoneService::emptyPull());
        });
    }

    void phoneAnswered(PhoneReply reply) {
        // The session ended while the reply was on its way. Its texts are reported as not written,
        // so they are not counted as delivered.
        if (m_phase != Phase::phone) return m_impl.phone->written(reply.delivered, false);
        m_waitID = 0;
        m_deadline.cancel();
        error_code ec;
        m_client.socket().cancel(ec); // the watch for a client leaving
        // Written to a client that has gone, the texts would leave the queue unread.
        if (clientGone()) {
            m_impl.phone->written(reply.delivered, false);
            return clientLeft();
        }
        // Kept until the write ends: the handler in answer() then tells the phone service whether
        // these texts went out.
        m_delivered = std::move(reply.delivered);
        answer(reply.status, std::move(reply.body), false);
    }

    void event() {
        auto event = parseBounded(m_body->get().body());
        // An event that fails here is dropped before the limiter sees it, so it uses up none of
        // the sender's allowance.
        if (!event || !isValidUsageEvent(*event))
            return reply(204, "", "", false); // answered all the same: clients ignore it
        if (m_impl.eventLimiter.admit(m_request.address, m_request.device) !=
            RequestLimiter::Verdict::admitted)
            return reply(429, "rate_limit_error", "Too many events. Try again shortly.", false);
        // The event is written without line breaks, and invalid UTF-8 is replaced, because dump()
        // would otherwise throw. A failed append is logged, but the client still gets its 204.
        if (!m_impl.eventLog.append(event->dump(-1, ' ', false, json::error_handler_t::replace)))
            m_impl.log("event log cannot be written: " + m_impl.eventLog.path().string());
        reply(204, "", "", false);
    }

    void chat() {
        const auto &text = m_body->get().body();
        // Tested on the raw text before parsing, so a body that is too deep gets this message and
        // not the general one below.
        if (!nestingWithin(text))
            return reply(400, "invalid_request_error",
                         "The body nests deeper than " + std::to_string(kMaxJsonDepth) + " levels.", false);
        auto body = parseBounded(text);
        if (!body || !body->is_object())
            return reply(400, "invalid_request_error", "The body is not a JSON object.", false);
        if (auto refusal = prepareChatBody(*body, m_impl.config.models))
            return reply(400, "invalid_request_error", *refusal, false);
        // The limiter comes after the checks on the body, so a malformed chat costs no allowance.
        // The refusals in this method keep the connection usable, as the body has been read in
        // full.
        switch (m_impl.chatLimiter.admit(m_request.address, m_request.device)) {
        case RequestLimiter::Verdict::admitted:
            break;
        case RequestLimiter::Verdict::device:
            return reply(429, "rate_limit_error", "Too many requests from this device. Try again shortly.",
                         false);
        case RequestLimiter::Verdict::address:
            return reply(429, "rate_limit_error", "Too many requests from this address. Try again shortly.",
                         false);
        case RequestLimiter::Verdict::overall:
            return reply(429, "rate_limit_error", "The relay is at capacity. Try again shortly.", false);
        }
        // What goes upstream is the checked value written out again, not the bytes received, so
        // the upstream sees what the checks saw.
        forward(body->dump(-1, ' ', false, json::error_handler_t::replace));
    }

    // ---- the upstream call ----

    void forward(std::string upstreamBody) {
        m_phase = Phase::forwarding;
        // The received text is no longer needed once the upstream body exists, and a stream may
        // last long. References into it, such as the one in chat(), end here.
        m_body.reset();
        const auto &c = m_impl.config;
        m_upstream = std::make_unique<Upstream>(m_loop.ioc, m_impl.tls ? &*m_impl.tls : nullptr);
        auto &req = m_upstream->request;
        req.method(http::verb::post);
        // The base URL's path has no trailing slash, so "/base" gives "/base/v1/messages" and an
        // empty path gives "/v1/messages".
        req.target(m_impl.upstream.path + "/v1/messages");
        req.version(11);
        req.set(http::field::host, m_impl.upstream.hostHeader());
        req.set(http::field::content_type, "application/json");
        req.set("x-api-key", c.upstreamKey);
        req.set("anthropic-version", c.anthropicVersion);
        req.body() = std::move(upstreamBody);
        // Sets Content-Length from the body, so it must come after the body is in place.
        req.prepare_payload();
        m_upstream->parser.header_limit(64 * 1024);
        // The answer is passed on in pieces and may have any length; Beast's default limit would
        // cut off a long one.
        m_upstream->parser.body_limit(std::numeric_limits<std::uint64_t>::max());

        // A limit on the whole call, from the address lookup to the last piece. It is not renewed,
        // unlike the idle limit, which starts again with each step.
        m_deadline.expires_after(std::chrono::seconds(c.streamTimeoutSeconds));
        m_deadline.async_wait([self = shared_from_this()](error_code ec) {
            if (ec) return;
            self->m_expired = true;
            self->cutUpstream();
        });
        watchClient();
        if (auto known = m_impl.cachedEndpoints()) return connect(*known);
        m_upstream->resolver.async_resolve(
            m_impl.upstream.host, m_impl.upstream.port,
            [self = shared_from_this()](error_code ec, const tcp::resolver::results_type &results) {
                if (ec || !self->m_upstream) return self->upstreamFailed();
                self->m_impl.remember(results);
                self->connect(results);
            });
    }

    void connect(const tcp::resolver::results_type &endpoints) {
        // The client may have left during the lookup, and then there is nothing to connect for.
        if (m_phase != Phase::forwarding) return;
        auto &lowest = m_upstream->lowest();
        lowest.expires_after(idle());
        lowest.async_connect(endpoints, [self = shared_from_this()](error_code ec, const tcp::endpoint &) {
            // Also taken when the session has moved on: upstreamFailed() acts only while
            // forwarding or streaming, so after a close it does nothing.
            if (ec || self->m_phase != Phase::forwarding) return self->upstreamFailed();
            error_code ignored;
            self->m_upstream->lowest().socket().set_option(tcp::no_delay(true), ignored);
            if (!self->m_upstream->secure) return self->sendUpstream();
            auto &s = *self->m_upstream->secure;
            const auto &host = self->m_impl.upstream.host;
            // Names the host in the TLS handshake, so a server with several certificates can
            // choose the right one. It has to be set before the handshake starts.
            if (!SSL_set_tlsext_host_name(s.native_handle(), host.c_str())) return self->upstreamFailed();
            // The context's verify mode checks that the certificate chain is valid; this callback
            // checks that the certificate was issued for this host. Without it any valid
            // certificate would do.
            s.set_verify_callback(ssl::host_name_verification(host));
            s.async_handshake(ssl::stream_base::client, [self](error_code e) {
                if (e || self->m_phase != Phase::forwarding) return self->upstreamFailed();
                self->sendUpstream();
            });
        });
    }

    void sendUpstream() {
        // A client that hung up while its call was being set up is never billed for it.
        if (clientGone()) return clientLeft();
        m_upstream->lowest().expires_after(idle());
        m_upstream->with([&](auto &s) {
            http::async_write(s, m_upstream->request,
                              [self = shared_from_this()](error_code ec, std::size_t) {
                                  if (ec || self->m_phase != Phase::forwarding) return self->upstreamFailed();
                                  // Frees the sent body for the rest of the call.
                                  self->m_upstream->request = {};
                                  self->readUpstreamHead();
                              });
        });
    }

    void readUpstreamHead() {
        m_upstream->lowest().expires_after(idle());
        m_upstream->with([&](auto &s) {
            http::async_read_header(s, m_upstream->buffer, m_upstream->parser,
                                    [self = shared_from_this()](error_code ec, std::size_t) {
                                        if (ec || self->m_phase != Phase::forwarding)
                                            return self->upstreamFailed();
                                        self->onUpstreamHead();
                                    });
        });
    }

    void onUpstreamHead() {
        const auto &head = m_upstream->parser.get();
        const int status = static_cast<int>(head.result_int());
        if (status != 200) {
            dropUpstream();
            // This test must precede the one for 500 and above, or a 529 would become a 502.
            if (status == 429 || status == 529)
                return reply(429, "rate_limit_error", "The model service is at capacity. Try again later.",
                             false);
            // A 401 or 403 concerns the relay's own key and not the caller, so it is reported as a
            // failure of the service.
            if (status >= 500 || status == 401 || status == 403)
                return reply(502, "api_error",
                             "The model service failed (HTTP " + std::to_string(status) + ").", false);
            // Other client errors keep their status, so a 400 stays a 400, while an unexpected one
            // such as 302 becomes 502.
            return reply(status >= 400 && status < 500 ? status : 502, "invalid_request_error",
                         "The model service refused the request (HTTP " + std::to_string(status) + ").",
                         false);
        }
        // From here on the client is being sent a 200, so a later failure can no longer become an
        // error status; upstreamFailed() ends the stream with an error event instead.
        m_phase = Phase::streaming;
        m_request.status = 200;
        auto type = headerOf(head, "content-type");
        m_streamHead.emplace(http::status::ok, 11);
        m_streamHead->set(http::field::content_type, type.empty() ? "text/event-stream" : bsv(type));
        m_streamHead->set(http::field::cache_control, "no-cache");
        m_streamHead->keep_alive(false);
        // The total length is unknown in advance, so the body goes out in chunks and endStream()
        // writes the closing one.
        m_streamHead->chunked(true);
        // The serializer refers to the head and does not copy it; both are members so that they
        // last until the write ends.
        m_streamWriter.emplace(*m_streamHead);
        m_client.expires_after(idle());
        http::async_write_header(m_client, *m_streamWriter,
                                 [self = shared_from_this()](error_code ec, std::size_t n) {
                                     if (ec) return self->clientLeft();
                                     self->m_request.bytes += n;
                                     self->readUpstreamBody();
                                 });
    }

    void readUpstreamBody() {
        // A cut that comes while a piece is being written to the client leaves no upstream
        // operation to fail, so it is noticed here before the next read.
        if (m_stopping || m_expired) return upstreamFailed();
        auto &p = m_upstream->parser;
        if (p.is_done()) return endStream(false);
        // The parser moves this pointer and lowers the size as it fills the chunk, so both are set
        // again for each read.
        p.get().body().data = m_upstream->chunk.data();
        p.get().body().size = m_upstream->chunk.size();
        m_upstream->lowest().expires_after(idle());
        m_upstream->with([&](auto &s) {
            http::async_read_some(
                s, m_upstream->buffer, p, [self = shared_from_this()](error_code ec, std::size_t) {
                    // This only says that the chunk is full, which is not a failure.
                    if (ec == http::error::need_buffer) ec = {};
                    if (self->m_phase != Phase::streaming) return;
                    if (ec) return self->upstreamFailed();
                    auto &up = *self->m_upstream;
                    // The size now holds the room left: with 16384 bytes given and 16000 left, 384
                    // have arrived.
                    auto n = up.chunk.size() - up.parser.get().body().size;
                    // The read may bring only framing and no content. An empty chunk must not be
                    // written, since a chunk of size zero marks the end of the body.
                    if (n == 0) return self->readUpstreamBody();
                    self->m_client.expires_after(self->idle());
                    // The next upstream read starts when this write is done, so the chunk is not
                    // overwritten while in use, and a slow client slows the reading instead of
                    // filling memory.
                    net::async_write(self->m_client, http::make_chunk(net::buffer(up.chunk.data(), n)),
                                     [self](error_code e, std::size_t written) {
                                         if (e) return self->clientLeft();
                                         self->m_request.bytes += written;
                                         self->readUpstreamBody();
                                     });
                });
        });
    }

    // Ends the upstream call; its pending operation fails and the session answers from there,
    // so a write to the client is never started while another is under way.
    void cutUpstream() {
        error_code ec;
        if (!m_upstream) return;
        // During the lookup no socket is open yet, so closing alone would not stop it.
        m_upstream->resolver.cancel();
        m_upstream->lowest().socket().close(ec);
    }

    // The upstream broke, went quiet, ran past the stream deadline, or the server is stopping.
    void upstreamFailed() {
        // Nothing has been sent to the client in this phase, so a proper error answer is still
        // possible.
        if (m_phase == Phase::forwarding) {
            dropUpstream();
            if (m_expired) return reply(502, "api_error", "The model service did not answer in time.", false);
            return reply(502, "api_error", "The model service could not be reached.", false);
        }
        if (m_phase == Phase::streaming) endStream(true);
    }

    void endStream(bool broken) {
        // Set before the upstream is dropped, so a handler that is cut off finds the stream over
        // and does nothing.
        m_phase = Phase::replying;
        dropUpstream();
        // The error event is sent as one more chunk, its size in hex before it, followed by the
        // zero chunk that ends the body. Without that last chunk the client would see a truncated
        // response.
        m_tail = broken ? hex(kBrokenStreamTail.size()) + "\r\n" + kBrokenStreamTail + "\r\n0\r\n\r\n"
                        : std::string("0\r\n\r\n");
        m_client.expires_after(std::chrono::seconds(5));
        net::async_write(m_client, net::buffer(m_tail),
                         [self = shared_from_this()](error_code ec, std::size_t n) {
                             self->m_request.bytes += n;
                             self->closeAndLog(ec ? self->m_request.status : 200);
                         });
    }

    void dropUpstream() {
        // The callers do this before they write an answer: the cancel on the client's socket stops
        // whatever is pending there, and would also stop an answer already being written.
        m_deadline.cancel();
        error_code ec;
        m_client.socket().cancel(ec); // the watch for a client leaving
        cutUpstream();
        // Handlers still queued hold the session, so the connection object outlives them.
    }

    // Notices a client that hangs up while its request is being forwarded or streamed, or while
    // a phone call waits.
    void watchClient() {
        // Waits for readability without reading, so the bytes of a following request stay where
        // they are. The end of the connection makes a socket readable too, and clientGone() tells
        // the two apart.
        m_client.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
            const auto phase = self->m_phase;
            if (ec || (phase != Phase::forwarding && phase != Phase::streaming && phase != Phase::phone))
                return;
            if (self->clientGone()) {
                if (phase == Phase::phone && self->m_waitID) self->m_impl.phone->cancelWait(self->m_waitID);
                return self->clientLeft();
            }
            // The watch is not set again, as the unread bytes would trigger it at once; a client
            // that leaves later is noticed when a write to it fails.
            self->m_keepAlive = false; // a pipelined request: answered by closing after this one
        });
    }

    bool clientGone() {
        char c;
        // Looks at one byte without taking it. Zero means the client has ended its side, EAGAIN
        // that it is connected but quiet, and a positive result that data is waiting. A client
        // that closes only its sending side therefore counts as gone.
        auto n = ::recv(m_client.socket().native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }

    void clientLeft() {
        // The watch and a failed write can both report the same departure; the second one stops
        // here.
        if (m_phase == Phase::closed) return;
        // 499 marks a client that left before an answer was chosen. A stream that had begun keeps
        // its 200 in the log.
        if (m_request.status == 0) m_request.status = 499;
        dropUpstream();
        closeAndLog(m_request.status);
    }

    // Limits each upstream step, and also each write to the client during a stream.
    std::chrono::seconds idle() const {
        return std::chrono::seconds(m_impl.config.upstreamIdleTimeoutSeconds);
    }

    // ---- answers ----

    void reply(int status, const std::string &type, const std::string &message, bool close) {
        answer(status, type.empty() ? std::string() : errorBody(type, message), close);
    }

    // A JSON body, or none when it is empty.
    void answer(int status, std::string body, bool close) {
        m_phase = Phase::replying;
        m_request.status = status;
        // The flag can only take keep-alive away: with false, the client's own wish still decides.
        if (close) m_keepAlive = false;
        m_reply.emplace(static_cast<http::status>(status), 11);
        if (!body.empty()) {
            m_reply->set(http::field::content_type, "application/json");
            m_reply->body() = std::move(body);
        }
        m_reply->keep_alive(m_keepAlive && !m_stopping);
        // Comes last, since it derives Content-Length from the finished body.
        m_reply->prepare_payload();
        m_client.expires_after(std::chrono::seconds(10));
        http::async_write(m_client, *m_reply, [self = shared_from_this()](error_code ec, std::size_t n) {
            self->m_request.bytes += n;
            // The exchange empties the list, so the texts are reported once and not again with a
            // later answer on this connection.
            if (!self->m_delivered.empty())
                self->m_impl.phone->written(std::exchange(self->m_delivered, {}), !ec);
            self->logRequest();
            if (ec || self->m_stopping) return self->close();
            if (self->m_keepAlive && !self->m_stopping) return self->readHead();
            self->drainAndClose();
        });
    }

    void replyBusy() {
        m_phase = Phase::replying;
        m_client.expires_after(std::chrono::seconds(2));
        net::async_write(m_client, net::buffer(kBusyReply),
                         [self = shared_from_this()](error_code ec, std::size_t) {
                             // Gives back the count admit() took for this reply, whether or not
                             // the write succeeded; otherwise the allowance for such replies would
                             // run out.
                             --self->m_impl.busyReplies;
                             if (ec) return self->close();
                             self->drainAndClose();
                         });
    }

    // Closing with unread input makes the kernel reset the connection, which can destroy the
    // answer before the client reads it; so the rest is read and dropped for a moment first.
    void drainAndClose() {
        error_code ec;
        // Tells the client that the answer is complete while the relay still reads what it sends.
        m_client.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return close();
        // The answer is out, so shutdown() may close a draining session at once.
        m_draining = true;
        m_client.expires_after(kDrainTime);
        drain();
    }
    void drain() {
        m_client.async_read_some(net::buffer(m_discard),
                                 [self = shared_from_this()](error_code ec, std::size_t n) {
                                     self->m_drained += n;
                                     if (ec || self->m_drained > kMaxDrainBytes) return self->close();
                                     self->drain();
                                 });
    }

    // A time-out has closed the socket already: the place is freed before the line is logged,
    // so whoever reads the line finds it free.
    void closeAndLog(int status) {
        m_request.status = status;
        releasePlace();
        logRequest();
        close();
    }

    // Frees the connection's place in the caps before its socket closes, so a caller that sees
    // it closed finds the place free.
    void releasePlace() {
        // Called from closeAndLog(), close() and the destructor. The exchanges clear what is held,
        // so each count is given back once however many of them run.
        if (std::exchange(m_counted, false)) --m_impl.connections;
        if (!m_held.empty()) m_impl.callers.release(std::exchange(m_held, {}));
    }

    void close() {
        releasePlace();
        // Handlers still pending hold the session and run later with an error; this phase keeps
        // them from starting anything new.
        m_phase = Phase::closed;
        m_deadline.cancel();
        error_code ec;
        m_client.socket().close(ec);
        if (m_upstream) m_upstream->lowest().socket().close(ec);
    }

    void logRequest() {
        if (m_request.logged) return;
        // Allows one line per request, and readHead() clears it with the rest of the record. The
        // byte count is what was sent to the client, heads and chunk framing included.
        m_request.logged = true;
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_request.started).count();
        m_impl.log(brevane::dates::iso8601(brevane::Date::now()) + " " + loggable(m_request.method, 8) + " " +
                   loggable(m_request.path, 128) + " feature=" + loggable(m_request.feature) +
                   " device=" + loggable(m_request.device) + " status=" + std::to_string(m_request.status) +
                   " ms=" + std::to_string(ms) + " bytes=" + std::to_string(m_request.bytes));
    }

    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

    struct Request {
        Clock::time_point started = Clock::now();
        // The dashes stand in the log line of a request whose head never parsed; an empty feature
        // or device becomes "-" in loggable().
        std::string method = "-", path = "-", feature, device, address;
        int status = 0;
        std::size_t bytes = 0;
        bool logged = false;
    };

    RelayCore &m_impl;
    Loop &m_loop;
    // Valid only while m_registered is true.
    std::list<std::weak_ptr<Session>>::iterator m_entry;
    bool m_registered = false;
    // True while this session holds a place in the shared connection count.
    bool m_counted = false;
    beast::tcp_stream m_client;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_head;
    std::optional<http::request_parser<http::string_body>> m_body;
    std::optional<http::response<http::string_body>> m_reply;
    std::optional<http::response<http::empty_body>> m_streamHead;
    std::optional<http::response_serializer<http::empty_body>> m_streamWriter;
    std::unique_ptr<Upstream> m_upstream;
    // Serves as the total limit of a chat and as the waiting time of a pull; a session is never in
    // both at once.
    net::steady_timer m_deadline;
    std::string m_tail;
    std::array<char, 4096> m_discard{};
    std::size_t m_drained = 0;
    std::string m_peer = "-";   // the connection's own address
    std::string m_caller = "-"; // what the per-address limits count it as
    Request m_request;
    Phase m_phase = Phase::reading;
    bool m_keepAlive = false;
    bool m_stopping = false;
    bool m_expired = false; // the stream ran past its total deadline
    bool m_draining = false;
    std::string m_held;                    // the caller whose open connections count this one
    std::uint64_t m_waitID = 0;            // a pull waiting in the phone service
    std::vector<std::int64_t> m_delivered; // queued texts in the answer being written
};

struct RelayServer::Impl : RelayCore {
    using RelayCore::RelayCore;
};

void startSession(RelayCore &core, Loop &loop, tcp::socket socket, std::string held, bool busy) {
    // The shared_ptr must exist before start(), which hands out pointers to the session. It ends
    // with this statement, and from then on the pending handlers own the session.
    std::make_shared<Session>(core, loop, std::move(socket), std::move(held))->start(busy);
}

void shutdownSessions(Loop &loop) {
    // Locked first: a session that ends during shutdown() leaves the list.
    std::vector<std::shared_ptr<Session>> live;
    for (auto &weak : loop.sessions)
        if (auto s = weak.lock()) live.push_back(std::move(s));
    for (auto &s : live)
        s->shutdown();
}

RelayServer::RelayServer(RelayConfig config, LogSink log)
    : m_impl(std::make_unique<Impl>(std::move(config), std::move(log))) {}

// The loops' threads must be joined before the state they use is destroyed. If the server never
// started or has already stopped, stop() finds no loops and returns.
RelayServer::~RelayServer() { stop(); }

void RelayServer::start() { m_impl->start(); }

void RelayServer::stop() { m_impl->stop(); }

bool RelayServer::reopenEventLog() { return m_impl->eventLog.reopen(); }

// The port actually bound, which differs from the configured one when that is 0; it is 0 until
// start() has bound it.
int RelayServer::port() const { return m_impl->port; }

std::string RelayServer::baseURL() const {
    const auto &a = m_impl->config.listenAddress;
    // A colon in the address means IPv6, which needs brackets in a URL to keep its own colons
    // apart from the one before the port.
    bool v6 = a.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + a + "]" : a) + ":" + std::to_string(m_impl->port);
}

} // namespace lumora::relay
