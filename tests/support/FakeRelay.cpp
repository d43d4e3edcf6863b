/*
 * Serves scripted HTTP answers on a loopback port and records the requests it gets, with their
 * headers in the order sent. A connection is read through a stream that keeps the raw bytes, and
 * the handler finds that stream through a thread-local pointer. The handler records the request,
 * takes the next reply scripted for its path and sends it whole or event by event. One mutex and
 * one condition variable connect the server's threads with tests that wait for requests, events or
 * ended streams.
 */
#include "tests/support/FakeRelay.hpp"

#include "tests/support/TestSupport.hpp"

#include <httplib.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace lumora::test {

namespace {

std::string lowerASCII(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    for (auto &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A socket stream that keeps every byte it reads, so the request head can be replayed with
// its header order (the parsed request keeps headers sorted by name).
class RecordingStream final : public httplib::Stream {
  public:
    explicit RecordingStream(int sock) : m_sock(sock) {}

    // Buffered bytes must count as readable, because poll() no longer reports data already taken
    // from the socket.
    bool is_readable() const override { return m_pos < m_buffer.size() || wait(POLLIN, 5000); }
    bool is_writable() const override { return wait(POLLOUT, 5000); }

    ssize_t read(char *ptr, size_t size) override {
        // Refills only once the buffer is used up. A time-out gives -1, while recv's 0 for a
        // closed connection is passed on. If 100 bytes arrive and the caller asks for 30, it gets
        // 30 and the next reads take the other 70 without touching the socket.
        if (m_pos == m_buffer.size()) {
            if (!wait(POLLIN, 5000)) return -1;
            char chunk[4096];
            ssize_t n = ::recv(m_sock, chunk, sizeof chunk, 0);
            if (n <= 0) return n;
            m_buffer.append(chunk, static_cast<size_t>(n));
            m_raw.append(chunk, static_cast<size_t>(n));
        }
        size_t n = std::min(size, m_buffer.size() - m_pos);
        std::copy_n(m_buffer.data() + m_pos, n, ptr);
        m_pos += n;
        if (m_pos == m_buffer.size()) {
            m_buffer.clear();
            m_pos = 0;
        }
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char *ptr, size_t size) override {
        if (!wait(POLLOUT, 5000)) return -1;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the whole test process.
        return ::send(m_sock, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    int socket() const override { return m_sock; }

    // Header lines of the request head, in order.
    std::vector<std::pair<std::string, std::string>> headLines() const {
        std::vector<std::pair<std::string, std::string>> out;
        // Body bytes may have arrived in the same chunk as the head, so the text is cut at the
        // blank line.
        auto end = m_raw.find("\r\n\r\n");
        std::string_view head(m_raw.data(), end == std::string::npos ? m_raw.size() : end);
        bool first = true;
        while (!head.empty()) {
            auto eol = head.find("\r\n");
            auto line = head.substr(0, eol);
            head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
            // The first line is the request line, such as "POST /path HTTP/1.1", and not a header.
            if (first) {
                first = false;
                continue;
            }
            auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            out.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        return out;
    }

  private:
    // A hang-up counts as ready, so that the following recv() can report the close at once instead
    // of the caller seeing a time-out.
    bool wait(short events, int ms) const {
        pollfd p{m_sock, events, 0};
        return ::poll(&p, 1, ms) > 0 && (p.revents & (events | POLLHUP)) != 0;
    }
    int m_sock;
    std::string m_buffer; // read but not yet consumed
    size_t m_pos = 0;
    std::string m_raw; // everything read from the connection
};

// The handler runs on the thread that reads the connection, inside process_request(), so a pointer
// per thread keeps parallel connections apart.
thread_local const RecordingStream *t_currentStream = nullptr;

class RecordingServer final : public httplib::Server {
  public:
    // httplib listens with a backlog of 5; bursts of connections would wait for SYN resends.
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

  private:
    // Handles one request and then closes the connection. Thus the stream's raw bytes start with
    // this request's head, which headLines() relies on.
    bool process_and_close_socket(int sock) override {
        RecordingStream stream(sock);
        t_currentStream = &stream;
        bool closed = false;
        bool ok = process_request(stream, true, closed, nullptr);
        // Worker threads are reused, so the pointer must not outlive the local stream.
        t_currentStream = nullptr;
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }
};

} // namespace

// Ignores case and returns the first match when a header was sent more than once.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    auto wanted = lowerASCII(name);
    for (const auto &[n, v] : headers)
        if (lowerASCII(n) == wanted) return v;
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto &h : headers)
        names.push_back(lowerASCII(h.first));
    return names;
}

// Throws if the recorded body is not valid JSON.
nlohmann::json RecordedRequest::json() const { return nlohmann::json::parse(body); }

// Cuts the text into events with their bytes unchanged: "data: a\n\ndata: b\n\n" becomes "data:
// a\n\n" and "data: b\n\n".
FakeReply FakeReply::sse(std::string_view text, std::chrono::milliseconds eventDelay) {
    FakeReply reply;
    reply.eventDelay = eventDelay;
    // An event ends at a blank line, whatever the line ending.
    std::string current;
    size_t i = 0;
    bool lineStart = true;
    while (i < text.size()) {
        char c = text[i];
        bool blank = lineStart && (c == '\n' || c == '\r');
        // "\r\n" is taken as one line ending; read as two, its "\n" would look like a blank line
        // and end the event early.
        size_t len = (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        if (c == '\n' || c == '\r') {
            current.append(text.substr(i, len));
            lineStart = true;
            if (blank) {
                reply.events.push_back(std::move(current));
                current.clear();
            }
        } else {
            current.push_back(c);
            lineStart = false;
        }
        i += len;
    }
    // Text that stops without a blank line still goes out, as a last unfinished event.
    if (!current.empty()) reply.events.push_back(std::move(current));
    return reply;
}

FakeReply FakeReply::sseFixture(const std::string &name, std::chrono::milliseconds eventDelay) {
    return sse(readText(fixturePath("sse/" + name)), eventDelay);
}

FakeReply FakeReply::withStatus(int status, std::string body, std::string contentType) {
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

// The head is sent once as an event, then the chunk is repeated for as long as writes succeed. An
// empty head adds no event, so the chunk comes first.
FakeReply FakeReply::endless(std::string head, std::string chunk, std::string contentType) {
    FakeReply reply;
    reply.contentType = std::move(contentType);
    if (!head.empty()) reply.events.push_back(std::move(head));
    reply.repeat = std::move(chunk);
    return reply;
}

// dump() escapes line breaks inside strings and adds none of its own, so the payload fits on a
// single data line.
std::string sseEvent(const nlohmann::json &payload) {
    return "event: " + payload.value("type", std::string("message")) + "\ndata: " + payload.dump() + "\n\n";
}

// Gives one delta per piece between a fixed start and end: {"Hel", "lo"} makes 2 + 2 + 3 = 7
// events, the number to count with when setting a hold or a drop.
std::string sseTextReply(const std::vector<std::string> &pieces) {
    using nlohmann::json;
    std::string out;
    out += sseEvent(
        {{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 10}, {"output_tokens", 1}}}}}});
    out += sseEvent(
        {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
    for (const auto &piece : pieces)
        out += sseEvent({{"type", "content_block_delta"},
                         {"index", 0},
                         {"delta", {{"type", "text_delta"}, {"text", piece}}}});
    out += sseEvent({{"type", "content_block_stop"}, {"index", 0}});
    out += sseEvent({{"type", "message_delta"}, {"usage", {{"output_tokens", 5}}}});
    out += sseEvent({{"type", "message_stop"}});
    return out;
}

struct FakeRelay::Impl {
    RecordingServer server;
    std::thread thread;
    int port = 0;

    // Guards the state below. The port is not covered: it is set before the server thread starts
    // and does not change afterwards.
    mutable std::mutex mutex;
    mutable std::condition_variable changed; // new request, or stopping
    bool stopping = false;
    bool released = false;        // held streams go on
    std::size_t eventsSent = 0;   // streamed events written, all answers together
    std::size_t streamsEnded = 0; // streamed answers over, whole or not
    std::vector<RecordedRequest> recorded;
    std::map<std::string, std::deque<FakeReply>> scripts;
    std::optional<std::size_t> bodyLimit;

    // Sleeps unless the server stops first; false when stopping.
    bool pause(std::chrono::milliseconds d) {
        if (d.count() <= 0) return true;
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value, true when stopping, hence the negation. Other
        // notifications only recheck it, and the sleep goes on for the time left.
        return !changed.wait_for(lock, d, [&] { return stopping; });
    }

    void handle(const httplib::Request &req, httplib::Response &res) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        rec.body = req.body;
        if (t_currentStream) rec.headers = t_currentStream->headLines();
        std::optional<FakeReply> reply;
        {
            std::lock_guard lock(mutex);
            recorded.push_back(std::move(rec));
            auto it = scripts.find(req.path);
            // Checked before the script, so a refused request uses up no reply. With a limit of
            // 100, a body of 100 bytes passes and one of 101 gets 413.
            if (bodyLimit && req.body.size() > *bodyLimit) {
                reply = FakeReply::withStatus(413, R"({"error":"request_too_large"})");
            } else if (it != scripts.end() && !it->second.empty()) {
                reply = it->second.front();
                // The last reply stays in the queue and is repeated: after scripting A and B, four
                // requests get A, B, B, B.
                if (it->second.size() > 1) it->second.pop_front();
            }
        }
        // Signalled before the head delay, so a waiting test can act while the answer is still
        // pending.
        changed.notify_all();
        if (!reply) {
            res.status = 404;
            return;
        }
        if (!pause(reply->headDelay)) {
            res.status = 503;
            return;
        }
        res.status = reply->status;
        if (reply->events.empty() && reply->repeat.empty()) {
            if (!reply->body.empty()) res.set_content(reply->body, reply->contentType.c_str());
            return;
        }
        // The provider runs after this function has returned, so the reply and the position must
        // live on in shared ownership.
        auto events = std::make_shared<FakeReply>(std::move(*reply));
        auto next = std::make_shared<size_t>(0);
        res.set_chunked_content_provider(
            events->contentType,
            [this, events, next](size_t, httplib::DataSink &sink) {
                size_t i = *next;
                // With holdAfter = 2, events 0 and 1 go out and the stream waits before event 2.
                // This comes before the drop check, so with equal values the stream is held first
                // and then cut.
                if (events->holdAfter && i == *events->holdAfter) {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return released || stopping; });
                    if (stopping) return false;
                }
                // Returning false without done() leaves out the closing chunk, so the client sees
                // a broken answer and not a complete one.
                if (events->dropAfter && i >= *events->dropAfter) return false; // cut off
                if (i >= events->events.size()) {
                    if (events->repeat.empty()) {
                        sink.done();
                        return true;
                    }
                    // Repeated chunks are written without delay and are not counted in eventsSent.
                    const auto &r = events->repeat;
                    return sink.write(r.data(), r.size());
                }
                // The delay lies between events; the first one follows the head at once.
                if (i > 0 && !pause(events->eventDelay)) return false;
                const auto &e = events->events[i];
                if (!sink.write(e.data(), e.size())) return false;
                *next = i + 1;
                {
                    std::lock_guard lock(mutex);
                    ++eventsSent;
                }
                changed.notify_all();
                return true;
            },
            [this](bool) {
                {
                    std::lock_guard lock(mutex);
                    ++streamsEnded;
                }
                changed.notify_all();
            });
    }
};

FakeRelay::FakeRelay() : FakeRelay(0) {}

FakeRelay::FakeRelay(int port) : m_impl(std::make_unique<Impl>()) {
    auto &impl = *m_impl;
    // A held or endless stream occupies its worker until it is over, so the pool needs room for
    // many of them beside ordinary requests.
    impl.server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    impl.server.set_tcp_nodelay(true);
    auto handler = [&impl](const httplib::Request &req, httplib::Response &res) { impl.handle(req, res); };
    impl.server.Post(".*", handler);
    impl.server.Get(".*", handler);
    impl.server.Put(".*", handler);
    impl.server.Delete(".*", handler);
    // Port 0 lets the system choose a free port. A failed bind to a given port becomes -1, so both
    // ways end in the same check.
    if (port == 0)
        impl.port = impl.server.bind_to_any_port("127.0.0.1");
    else
        impl.port = impl.server.bind_to_port("127.0.0.1", port) ? port : -1;
    if (impl.port <= 0) throw std::runtime_error("the fake relay could not bind a port");
    // Needs the socket made by the bind, and comes before the thread starts accepting.
    impl.server.widenBacklog();
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    while (!impl.server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Setting `stopping` under the mutex ensures that a handler about to wait cannot miss it. Held and
// delayed answers then give up, which lets the workers finish and the join return.
FakeRelay::~FakeRelay() {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->changed.notify_all();
    m_impl->server.stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

int FakeRelay::port() const { return m_impl->port; }

std::string FakeRelay::baseURL() const { return "http://127.0.0.1:" + std::to_string(m_impl->port); }

// Replies for one path queue up in call order, and may be added while the server runs.
void FakeRelay::script(const std::string &path, FakeReply reply) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->scripts[path].push_back(std::move(reply));
}

void FakeRelay::refuseBodiesOver(std::size_t bytes) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->bodyLimit = bytes;
}

std::vector<RecordedRequest> FakeRelay::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->recorded;
}

std::size_t FakeRelay::requestCount() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->recorded.size();
}

// Counts from the start of the server, not from this call, so it returns at once if n requests
// have already come.
bool FakeRelay::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->recorded.size() >= n; });
}

// An event counts once it is written to the socket, which does not mean that the client has read
// it.
bool FakeRelay::waitForEventsSent(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->eventsSent >= n; });
}

// Stays in force: streams that reach their hold point later pass it without waiting.
void FakeRelay::release() {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->released = true;
    }
    m_impl->changed.notify_all();
}

bool FakeRelay::waitForStreamsEnded(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->streamsEnded >= n; });
}

} // namespace lumora::test
