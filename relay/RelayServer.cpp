#include "relay/RelayServer.hpp"

#include "relay/RateLimiter.hpp"

#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/net/HttpClient.hpp"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <stop_token>
#include <thread>

namespace lumora::relay {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Per serving thread: when the current request began and how many body bytes it streamed.
thread_local Clock::time_point t_started{};
thread_local bool t_timed = false;
thread_local std::size_t t_streamedBytes = 0;

std::string errorBody(const std::string &type, const std::string &message) {
    return json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump();
}

void reject(httplib::Response &res, int status, const std::string &type, const std::string &message) {
    res.status = status;
    res.set_content(errorBody(type, message), "application/json");
}

// Outside text made safe for one log line: control characters replaced, length capped.
std::string loggable(std::string_view text, std::size_t limit = 64) {
    std::string out;
    for (char c : text.substr(0, limit)) {
        auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7F || c == ' ') ? '?' : c;
    }
    if (out.empty()) out = "-";
    return out;
}

std::string trimSlash(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

// What an upstream call hands to the serving thread.
struct Channel {
    std::mutex mutex;
    std::condition_variable changed;
    bool headKnown = false;         // guarded by mutex
    long status = 0;                // guarded by mutex
    std::string contentType;        // guarded by mutex
    std::deque<std::string> chunks; // guarded by mutex
    bool ended = false;             // guarded by mutex
    bool unreachable = false;       // failed before a head; guarded by mutex
    bool broken = false;            // failed after the head; guarded by mutex
};

// A fixed set of threads running upstream calls, so a request does not pay for creating and
// tearing down a thread. Sized like the server's workers: every call in flight holds one of
// those, so a call never waits here. The destructor runs what is queued, then joins.
class UpstreamWorkers {
  public:
    explicit UpstreamWorkers(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            m_threads.emplace_back([this] { run(); });
    }
    ~UpstreamWorkers() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto &t : m_threads)
            t.join();
    }
    UpstreamWorkers(const UpstreamWorkers &) = delete;
    UpstreamWorkers &operator=(const UpstreamWorkers &) = delete;

    void submit(std::function<void()> job) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

  private:
    void run() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty()) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs; // guarded by m_mutex
    bool m_stopping = false;                  // guarded by m_mutex
    std::vector<std::thread> m_threads;
};

// The upstream transfer of one chat request, running on an upstream worker; the serving thread
// reads the head and then the body chunks from its channel. Releasing the call stops it.
struct UpstreamCall {
    std::shared_ptr<Channel> channel = std::make_shared<Channel>();
    std::stop_source stop;

    UpstreamCall(UpstreamWorkers &workers, brevane::net::HttpClient client, brevane::net::HttpRequest request,
                 std::stop_token shutdown) {
        workers.submit([channel = channel, client, request = std::move(request),
                        shutdown = std::move(shutdown), own = stop.get_token()] {
            std::stop_source either;
            std::stop_callback onOwn(own, [&] { either.request_stop(); });
            std::stop_callback onShutdown(shutdown, [&] { either.request_stop(); });
            auto &ch = *channel;
            try {
                client.receive(
                    request,
                    [&](const brevane::net::HttpResponseHead &head) {
                        std::lock_guard lock(ch.mutex);
                        ch.headKnown = true;
                        ch.status = head.status;
                        ch.contentType = head.header("content-type").value_or("text/event-stream");
                        ch.changed.notify_all();
                        return head.status == 200;
                    },
                    [&](std::string_view bytes) {
                        std::lock_guard lock(ch.mutex);
                        ch.chunks.emplace_back(bytes);
                        ch.changed.notify_all();
                    },
                    either.get_token());
            } catch (const std::exception &) {
                std::lock_guard lock(ch.mutex);
                (ch.headKnown ? ch.broken : ch.unreachable) = true;
            }
            std::lock_guard lock(ch.mutex);
            ch.ended = true;
            ch.changed.notify_all();
        });
    }
    ~UpstreamCall() { stop.request_stop(); }
    UpstreamCall(const UpstreamCall &) = delete;
    UpstreamCall &operator=(const UpstreamCall &) = delete;
};

// Ends a stream whose upstream broke: blank lines close any event cut in half, then an
// "error" event whose message the clients show.
const std::string kBrokenStreamTail =
    "\n\nevent: error\ndata: " + errorBody("api_error", "The model connection was interrupted. Try again.") +
    "\n\n";

bool validEvent(const json &event) {
    if (!event.is_object()) return false;
    auto name = event.find("event");
    auto stage = event.find("stage");
    if (name == event.end() || !name->is_string() || stage == event.end() || !stage->is_string())
        return false;
    const auto &n = name->get_ref<const std::string &>();
    if (n.empty() || n.size() > 64) return false;
    for (char c : n)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    if (stage->get_ref<const std::string &>().size() > 64) return false;
    for (const auto &[key, value] : event.items()) {
        if (key == "event" || key == "stage") continue;
        if (key == "value" || key == "occurred_at_epoch") {
            if (!value.is_number()) return false;
        } else if (key == "app_version" || key == "os_version" || key == "email" || key == "user_name") {
            if (!value.is_string() || value.get_ref<const std::string &>().size() > 256) return false;
        } else {
            return false; // not a member of a usage event
        }
    }
    return true;
}

} // namespace

void logToStderr(const std::string &line) {
    static std::mutex mutex; // one writer at a time keeps lines whole
    std::lock_guard lock(mutex);
    std::cerr << line << '\n';
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    unsigned char da[EVP_MAX_MD_SIZE], db[EVP_MAX_MD_SIZE];
    unsigned int la = 0, lb = 0;
    if (!EVP_Digest(a.data(), a.size(), da, &la, EVP_sha256(), nullptr) ||
        !EVP_Digest(b.data(), b.size(), db, &lb, EVP_sha256(), nullptr) || la != lb)
        return false;
    return CRYPTO_memcmp(da, db, la) == 0;
}

// httplib listens with a backlog of 5: a burst of connections overflows it and the dropped
// ones wait a full second for their SYN to be resent. Listening again widens the queue.
class WideBacklogServer final : public httplib::Server {
  public:
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

struct RelayServer::Impl {
    RelayConfig config;
    LogSink log;
    RateLimiter limiter;
    UpstreamWorkers upstreamWorkers;
    WideBacklogServer server;
    std::thread thread;
    int port = 0;
    std::stop_source shutdown;
    // DNS answers and TLS sessions kept across upstream calls.
    std::shared_ptr<brevane::net::HttpSessionCache> sessions =
        std::make_shared<brevane::net::HttpSessionCache>();
    std::mutex eventMutex; // one event-log writer at a time

    Impl(RelayConfig c, LogSink l)
        : config(std::move(c)), log(std::move(l)), limiter(config.requestsPerDevicePerMinute),
          upstreamWorkers(static_cast<std::size_t>(config.workerThreads)) {}

    bool authorised(const httplib::Request &req) const {
        return constantTimeEquals(req.get_header_value("x-lumora-app"), config.appSecret);
    }

    void chat(const httplib::Request &req, httplib::Response &res) {
        if (!authorised(req)) return reject(res, 401, "authentication_error", "The app secret is not valid.");
        const auto device = req.get_header_value("x-lumora-device");
        const auto feature = req.get_header_value("x-lumora-feature");
        if (device.empty() || feature.empty())
            return reject(res, 400, "invalid_request_error", "The device and feature headers are required.");
        if (!limiter.admit(device))
            return reject(res, 429, "rate_limit_error",
                          "Too many requests from this device. Try again shortly.");

        auto body = brevane::json::tryParse(req.body);
        if (!body || !body->is_object())
            return reject(res, 400, "invalid_request_error", "The body is not a JSON object.");
        auto model = body->find("model");
        if (model == body->end() || !model->is_string() || !config.models.count(model->get<std::string>()))
            return reject(res, 400, "invalid_request_error", "Unknown model name.");
        (*body)["model"] = config.models.at(model->get<std::string>());
        body->erase("round"); // relay-only members the upstream does not accept
        body->erase("session_id");

        brevane::net::HttpRequest upstream;
        upstream.method = "POST";
        upstream.url = trimSlash(config.upstreamBaseURL) + "/v1/messages";
        upstream.headers = {{"content-type", "application/json"},
                            {"x-api-key", config.upstreamKey},
                            {"anthropic-version", config.anthropicVersion}};
        upstream.body = body->dump(-1, ' ', false, json::error_handler_t::replace);
        upstream.timeout = std::chrono::seconds(config.upstreamIdleTimeoutSeconds);

        auto call = std::make_shared<UpstreamCall>(upstreamWorkers, brevane::net::HttpClient(sessions),
                                                   std::move(upstream), shutdown.get_token());
        auto &ch = *call->channel;
        long status = 0;
        std::string contentType;
        {
            std::unique_lock lock(ch.mutex);
            ch.changed.wait(lock, [&] { return ch.headKnown || ch.ended; });
            if (ch.unreachable || !ch.headKnown) {
                lock.unlock();
                return reject(res, 502, "api_error", "The model service could not be reached.");
            }
            status = ch.status;
            contentType = ch.contentType;
        }
        if (status != 200) {
            if (status == 429 || status == 529)
                return reject(res, 429, "rate_limit_error",
                              "The model service is at capacity. Try again later.");
            if (status >= 500 || status == 401 || status == 403)
                return reject(res, 502, "api_error",
                              "The model service failed (HTTP " + std::to_string(status) + ").");
            return reject(res, static_cast<int>(status), "invalid_request_error",
                          "The model service refused the request (HTTP " + std::to_string(status) + ").");
        }
        res.status = 200;
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(
            contentType,
            [call](size_t, httplib::DataSink &sink) {
                auto &c = *call->channel;
                std::unique_lock lock(c.mutex);
                c.changed.wait(lock, [&] { return !c.chunks.empty() || c.ended; });
                if (!c.chunks.empty()) {
                    std::string chunk = std::move(c.chunks.front());
                    c.chunks.pop_front();
                    lock.unlock();
                    if (!sink.write(chunk.data(), chunk.size())) return false; // the client left
                    t_streamedBytes += chunk.size();
                    return true;
                }
                bool broken = c.broken;
                lock.unlock();
                if (broken) {
                    if (!sink.write(kBrokenStreamTail.data(), kBrokenStreamTail.size())) return false;
                    t_streamedBytes += kBrokenStreamTail.size();
                }
                sink.done();
                return true;
            },
            [call](bool) { call->stop.request_stop(); });
    }

    void events(const httplib::Request &req, httplib::Response &res) {
        if (!authorised(req)) return reject(res, 401, "authentication_error", "The app secret is not valid.");
        res.status = 204;
        auto event = brevane::json::tryParse(req.body);
        if (!event || !validEvent(*event)) return; // answered all the same: clients ignore it
        append(event->dump(-1, ' ', false, json::error_handler_t::replace));
    }

    void append(const std::string &line) {
        std::lock_guard lock(eventMutex);
        try {
            brevane::files::appendLine(config.eventLog, line);
        } catch (const std::exception &) {
            log("event log cannot be written: " + config.eventLog.string());
        }
    }

    void logRequest(const httplib::Request &req, const httplib::Response &res) {
        long long ms =
            t_timed ? std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t_started).count()
                    : 0;
        std::size_t bytes = res.body.size() + t_streamedBytes;
        t_timed = false;
        t_streamedBytes = 0;
        log(brevane::dates::iso8601(brevane::Date::now()) + " " + loggable(req.method, 8) + " " +
            loggable(req.path, 128) + " feature=" + loggable(req.get_header_value("x-lumora-feature")) +
            " device=" + loggable(req.get_header_value("x-lumora-device")) + " status=" +
            std::to_string(res.status) + " ms=" + std::to_string(ms) + " bytes=" + std::to_string(bytes));
    }
};

RelayServer::RelayServer(RelayConfig config, LogSink log)
    : m_impl(std::make_unique<Impl>(std::move(config), std::move(log))) {
    auto &impl = *m_impl;
    auto &s = impl.server;
    const auto workers = static_cast<std::size_t>(impl.config.workerThreads);
    s.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    s.set_payload_max_length(impl.config.maxBodyBytes);
    s.set_tcp_nodelay(true); // events are small writes that must leave at once, not wait for an ACK
    s.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        t_started = Clock::now();
        t_timed = true;
        t_streamedBytes = 0;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Post("/v1/chat", [&impl](const httplib::Request &req, httplib::Response &res) { impl.chat(req, res); });
    s.Post("/v1/events",
           [&impl](const httplib::Request &req, httplib::Response &res) { impl.events(req, res); });
    s.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            switch (res.status) {
            case 413:
                reject(res, 413, "request_too_large", "The request body is too large.");
                break;
            case 404:
                reject(res, 404, "not_found_error", "Not found.");
                break;
            default:
                reject(res, res.status, "invalid_request_error", "The request was refused.");
                break;
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    s.set_logger(
        [&impl](const httplib::Request &req, const httplib::Response &res) { impl.logRequest(req, res); });
}

RelayServer::~RelayServer() { stop(); }

void RelayServer::start() {
    auto &impl = *m_impl;
    if (impl.config.port == 0)
        impl.port = impl.server.bind_to_any_port(impl.config.listenAddress);
    else
        impl.port =
            impl.server.bind_to_port(impl.config.listenAddress, impl.config.port) ? impl.config.port : -1;
    if (impl.port <= 0)
        throw RelayConfigError("cannot listen on " + impl.config.listenAddress + ":" +
                               std::to_string(impl.config.port));
    impl.server.widenBacklog();
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    while (!impl.server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void RelayServer::stop() {
    auto &impl = *m_impl;
    impl.shutdown.request_stop();
    impl.server.stop();
    if (impl.thread.joinable()) impl.thread.join();
}

int RelayServer::port() const { return m_impl->port; }

std::string RelayServer::baseURL() const {
    const auto &a = m_impl->config.listenAddress;
    bool v6 = a.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + a + "]" : a) + ":" + std::to_string(m_impl->port);
}

} // namespace lumora::relay
