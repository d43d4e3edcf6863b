// Load on lumora-relay: N concurrent streams through the relay to a scripted upstream that
// streams each reply for ten seconds, against the floor of the same clients straight to that
// upstream in the same run. Reports time to the first event (p50/p99, and over the floor), the
// latency of usage-event posts made while the streams run, and the relay's threads, CPU and
// peak memory. Everything stays on 127.0.0.1.
//
//   bench_relay_load [--relay PATH] [--streams 1000,10000] [--seconds 10]
//
// The upstream and the clients run here on their own event loops, so neither is the bottleneck;
// the relay is the real executable, started with a configuration of its own.
// Boost 1.74's Asio uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Both ends take the secret from here: RelayProcess writes it into the configuration as
// app_secret, and the chat and usage-event requests carry it in x-lumora-app.
const std::string kSecret = "bench-app-secret-0123456789";
// Floor and relay clients post the same bytes, so the two runs differ only in path, headers and
// route. The scripted upstream reads this body but never looks at it.
const std::string kBody = R"({"model":"anthropic","max_tokens":1000,"stream":true,"round":0,)"
                          R"("messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}]})";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Nearest rank on a sorted copy, with p in percent. For 50 values, p99 gives 0.99 * 49 = 48.51,
// rounded to index 49, the largest; p50 gives 24.5, rounded up to index 25. An empty set gives -1,
// which the report prints as it stands.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(std::lround(p / 100.0 * static_cast<double>(v.size() - 1)));
    return v[std::min(i, v.size() - 1)];
}

// Runs an io_context on a few threads until destroyed.
struct Loops {
    explicit Loops(int threads) {
        for (int i = 0; i < threads; ++i)
            pool.emplace_back([this] { ioc.run(); });
    }
    // Stopping drops handlers that have not run yet, so pending timers do not hold up the join.
    // The threads must be joined before the members go, because each of them is inside ioc.run().
    ~Loops() {
        work.reset();
        ioc.stop();
        for (auto &t : pool)
            t.join();
    }
    net::io_context ioc;
    // Keeps run() from returning while no operation is pending, as happens between construction
    // and the first accept or client, and again between two loads.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work{ioc.get_executor()};
    std::vector<std::thread> pool;
};

// ---- the scripted upstream: every request gets a reply streamed for `seconds` ----

std::string chunk(const std::string &data) {
    // HTTP chunk sizes are hexadecimal: 26 bytes of data are sent as "1a", a line break, the data
    // and a closing line break.
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

// The blank line at the end is what closes an event for a server-sent-events reader.
std::string sse(const std::string &type, const std::string &payload) {
    return "event: " + type + "\ndata: " + payload + "\n\n";
}

// One scripted reply. Control alternates between write() and next(), each started from the other's
// completion handler, so only one operation is pending at a time. Every handler holds a shared_ptr
// to the connection; when a handler returns without starting another operation, the last reference
// goes and the socket closes.
class UpstreamConnection : public std::enable_shared_from_this<UpstreamConnection> {
  public:
    UpstreamConnection(tcp::socket s, int seconds)
        : m_socket(std::move(s)), m_timer(m_socket.get_executor()), m_left(seconds) {}
    void start() {
        m_parser.body_limit(1 << 20);
        http::async_read(
            m_socket, m_buffer, m_parser, [self = shared_from_this()](error_code ec, std::size_t) {
                if (ec) return;
                // The head and the first event leave in one write with no delay, so a client's
                // time to first event holds none of the upstream's own pacing.
                self->m_out =
                    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                    "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                    chunk(sse("message_start",
                              R"({"type":"message_start","message":{"id":"m","type":"message",)"
                              R"("role":"assistant","content":[],"usage":{"input_tokens":1}}})"));
                self->write();
            });
    }

  private:
    void write() {
        // net::buffer only points at m_out, so the string must stay unchanged until this write
        // completes. That holds because next(), which replaces it, runs only from the completion
        // handler.
        net::async_write(m_socket, net::buffer(m_out),
                         [self = shared_from_this()](error_code ec, std::size_t) {
                             if (ec || self->m_done) return;
                             self->next();
                         });
    }
    void next() {
        m_timer.expires_after(1s);
        m_timer.async_wait([self = shared_from_this()](error_code ec) {
            if (ec) return;
            // With 10 seconds, message_start goes out at once, nine ticks follow at seconds 1 to
            // 9, and the tenth expiry sends message_stop. A value of 1 or less gives no ticks,
            // just the stop after one second.
            if (--self->m_left > 0) {
                self->m_out =
                    chunk(sse("content_block_delta", R"({"type":"content_block_delta","index":0,)"
                                                     R"("delta":{"type":"text_delta","text":"tick "}})"));
            } else {
                self->m_done = true;
                // The zero-length chunk ends the chunked body. m_done is set before this write, so
                // its handler starts nothing more and the connection is released.
                self->m_out = chunk(sse("message_stop", R"({"type":"message_stop"})")) + "0\r\n\r\n";
            }
            self->write();
        });
    }

    tcp::socket m_socket;
    net::steady_timer m_timer;
    int m_left;
    bool m_done = false;
    beast::flat_buffer m_buffer;
    http::request_parser<http::string_body> m_parser;
    std::string m_out;
};

class Upstream {
  public:
    Upstream(net::io_context &ioc, int seconds) : m_acceptor(ioc), m_seconds(seconds) {
        // Port 0 lets the system choose a free one; port() reads back the choice for the clients
        // and for the relay's configuration.
        tcp::endpoint at(net::ip::make_address("127.0.0.1"), 0);
        m_acceptor.open(at.protocol());
        m_acceptor.bind(at);
        m_acceptor.listen(net::socket_base::max_listen_connections);
        accept();
    }
    int port() const { return m_acceptor.local_endpoint().port(); }

  private:
    void accept() {
        m_acceptor.async_accept([this](error_code ec, tcp::socket s) {
            if (!ec) {
                s.set_option(tcp::no_delay(true), ec);
                std::make_shared<UpstreamConnection>(std::move(s), m_seconds)->start();
            }
            // Closing the acceptor aborts the pending accept, and that ends the chain. After any
            // other error the next accept is still started, so one failed connection does not stop
            // the upstream.
            if (ec != net::error::operation_aborted) accept();
        });
    }
    tcp::acceptor m_acceptor;
    int m_seconds;
};

// ---- the clients ----

struct Result {
    // Stays -1 until message_start has been seen; load() counts a stream without it as failed.
    double firstEventMs = -1;
    bool complete = false;
};

// One stream, from connect to message_stop. Its operations form a single chain of handlers, so no
// two of them run at once although the loop has two threads. Every path through the chain ends in
// exactly one finish(), which load() relies on to count the streams down. The Result and the
// counter belong to load() and must outlive that call.
class Client : public std::enable_shared_from_this<Client> {
  public:
    Client(net::io_context &ioc, tcp::endpoint to, std::string request, Result &result,
           std::atomic<int> &left)
        : m_socket(ioc), m_to(std::move(to)), m_request(std::move(request)), m_result(result), m_left(left) {}
    void start() {
        // Taken before the connect, so the time to the first event includes setting up the
        // connection and sending the request.
        m_start = Clock::now();
        m_socket.async_connect(m_to, [self = shared_from_this()](error_code ec) {
            if (ec) return self->finish();
            self->m_socket.set_option(tcp::no_delay(true), ec);
            net::async_write(self->m_socket, net::buffer(self->m_request), [self](error_code e, std::size_t) {
                if (e) return self->finish();
                self->read();
            });
        });
    }

  private:
    void read() {
        m_socket.async_read_some(net::buffer(m_chunk), [self = shared_from_this()](error_code ec,
                                                                                   std::size_t n) {
            // End of stream arrives here as an error too. A reply cut off before message_stop
            // therefore leaves complete false and is counted as a failure.
            if (ec) return self->finish();
            // The words may straddle two reads: look at the end of the previous one too.
            self->m_window.append(self->m_chunk.data(), n);
            if (self->m_result.firstEventMs < 0 && self->m_window.find("message_start") != std::string::npos)
                self->m_result.firstEventMs = ms(Clock::now() - self->m_start);
            if (self->m_window.find("message_stop") != std::string::npos) {
                self->m_result.complete = true;
                return self->finish();
            }
            // The search comes before the trim, so nothing just read is missed. The 64 bytes kept
            // are more than the 13 of "message_start", enough to join a word split between two
            // reads, while the window stays small however long the reply is.
            if (self->m_window.size() > 64) self->m_window.erase(0, self->m_window.size() - 64);
            self->read();
        });
    }
    void finish() {
        error_code ec;
        // Reset rather than linger: tens of thousands of TIME_WAIT sockets would exhaust ports.
        m_socket.set_option(net::socket_base::linger(true, 0), ec);
        m_socket.close(ec);
        // Must be the last use of load()'s data: once the count reaches zero, load() may return
        // and destroy both the results and the counter. The atomic step also makes this client's
        // Result visible to the waiting thread.
        --m_left;
    }

    tcp::socket m_socket;
    tcp::endpoint m_to;
    std::string m_request;
    Result &m_result;
    std::atomic<int> &m_left;
    Clock::time_point m_start;
    std::array<char, 4096> m_chunk{};
    std::string m_window;
};

std::string chatRequest(const std::string &path, bool relay, int i) {
    std::string r = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (relay) {
        char device[40];
        // Each stream presents itself as a device of its own; i = 42 becomes BENCH-00000042.
        std::snprintf(device, sizeof device, "BENCH-%08d", i);
        r += "x-lumora-app: " + kSecret + "\r\nx-lumora-device: " + device +
             "\r\nx-lumora-feature: agent_chat\r\n";
    }
    return r + "Content-Length: " + std::to_string(kBody.size()) + "\r\n\r\n" + kBody;
}

// One blocking usage-event post; its latency in ms, or -1 when it failed.
double postEvent(int port) {
    const std::string body = R"({"event":"kiv_app_opened","stage":"","app_version":"1.0"})";
    const std::string request =
        "POST /v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "x-lumora-app: " +
        kSecret + "\r\nx-lumora-device: BENCH-EVENTS\r\nConnection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    // Serves only to construct the socket and is never run: the calls below block on the calling
    // thread. Each post opens a new connection, and the connect is part of the latency.
    net::io_context ioc;
    tcp::socket s(ioc);
    auto start = Clock::now();
    error_code ec;
    s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    if (ec) return -1;
    net::write(s, net::buffer(request), ec);
    std::string answer;
    std::array<char, 1024> buffer{};
    // A 204 answer has no body, so the blank line after the head completes it. If the write
    // failed, ec is already set, the loop is skipped and the empty answer gives -1 below.
    while (!ec && answer.find("\r\n\r\n") == std::string::npos) {
        auto n = s.read_some(net::buffer(buffer), ec);
        answer.append(buffer.data(), n);
    }
    if (answer.rfind("HTTP/1.1 204", 0) != 0) return -1;
    return ms(Clock::now() - start);
}

struct Run {
    std::vector<double> firstEvent;
    int failures = 0;
};

// Starts n clients spread over `ramp`, waits for all to end.
Run load(net::io_context &ioc, int port, const std::string &path, bool relay, int n, Clock::duration ramp,
         const std::function<void()> &whileRunning) {
    // Sized once and never grown, because every client keeps a reference to its own element.
    std::vector<Result> results(static_cast<std::size_t>(n));
    std::atomic<int> left{n};
    tcp::endpoint to(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    auto begin = Clock::now();
    for (int i = 0; i < n; ++i) {
        // Start times are counted from the common beginning, so one late wake-up does not push
        // back the rest. With n = 1000 and a ramp of 500 ms, client i is due at i / 2 ms.
        std::this_thread::sleep_until(begin + ramp * i / n);
        auto c = std::make_shared<Client>(ioc, to, chatRequest(path, relay, i),
                                          results[static_cast<std::size_t>(i)], left);
        // The connect begins on a loop thread, where the client also takes its start time; this
        // thread only paces the starts.
        net::post(ioc, [c] { c->start(); });
    }
    // Runs on this thread once every client has been posted and before the wait, so it can measure
    // while the streams are still going.
    if (whileRunning) whileRunning();
    while (left > 0)
        std::this_thread::sleep_for(20ms);
    Run run;
    for (const auto &r : results) {
        // Only streams that ran to message_stop add a time. One that started and then broke off is
        // a failure, even though its first event was measured.
        if (r.firstEventMs >= 0 && r.complete)
            run.firstEvent.push_back(r.firstEventMs);
        else
            ++run.failures;
    }
    return run;
}

// ---- the relay process ----

struct ProcessFigures {
    int threads = 0;
    long rssKiB = 0, peakKiB = 0;
    double cpuSeconds = 0;
};

ProcessFigures figures(pid_t pid) {
    ProcessFigures f;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) f.threads = std::atoi(line.c_str() + 8);
        if (line.rfind("VmRSS:", 0) == 0) f.rssKiB = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) f.peakKiB = std::atol(line.c_str() + 6);
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name, in parentheses, may itself hold blanks or brackets, so counting fields
    // starts after the last ')'. Skipping two characters lands on field 3, which is why the loop
    // begins at 3 to reach 14 and 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    // The kernel counts in clock ticks: 250 ticks at 100 a second are 2.5 s. The total runs from
    // the start of the process, so main() subtracts an earlier reading.
    f.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return f;
}

class RelayProcess {
  public:
    RelayProcess(const std::filesystem::path &binary, int upstreamPort, int streams) {
        m_dir = std::filesystem::temp_directory_path() / ("relay-load-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        auto key = m_dir / "provider.key";
        std::ofstream(key) << "sk-bench\n";
        ::chmod(key.c_str(), 0600);
        auto config = m_dir / "config.json";
        // The limits grow with the load so that they do not become what is measured: 1000 streams
        // give 5000 for each of them.
        const std::string big = std::to_string(streams * 4 + 1000);
        std::ofstream(config) << R"({"listen_address":"127.0.0.1","port":0,"app_secret":")" << kSecret
                              << R"(","upstream_base_url":"http://127.0.0.1:)" << upstreamPort
                              << R"(","upstream_key_file":")" << key.string()
                              << R"(","models":{"anthropic":"big","anthropic-small":"small"},"event_log":")"
                              << (m_dir / "events.jsonl").string() << R"(","limits":{"requests_per_minute":)"
                              << big << R"(,"requests_per_address_per_minute":)" << big
                              << R"(,"events_per_address_per_minute":)" << big
                              << R"(,"events_per_device_per_minute":)" << big << R"(,"max_connections":)"
                              << big << "}}";
        ::chmod(config.c_str(), 0600);
        m_log = m_dir / "relay.log";
        m_pid = ::fork();
        // The child sends its stderr to the log file, where the parent looks for the port, and
        // then becomes the relay. If exec fails it leaves through _exit, so no destructors or exit
        // handlers copied from the bench run in it.
        if (m_pid == 0) {
            std::freopen(m_log.c_str(), "w", stderr);
            ::execl(binary.c_str(), binary.c_str(), "--config", config.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 500 && m_port == 0; ++i) {
            std::this_thread::sleep_for(10ms);
            std::ifstream log(m_log);
            for (std::string line; std::getline(log, line);)
                if (auto at = line.find("listening on http://127.0.0.1:"); at != std::string::npos)
                    m_port = std::atoi(line.c_str() + line.rfind(':') + 1);
        }
    }
    ~RelayProcess() {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        // By now the relay has been waited for, so it no longer writes into the directory. The
        // error_code form keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }

  private:
    std::filesystem::path m_dir, m_log;
    pid_t m_pid = -1;
    int m_port = 0;
};

// Raises the open-file limit as far as allowed: each stream holds up to four descriptors here.
rlim_t raiseOpenFileLimit(rlim_t wanted) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Never asks for less than is already set. With 5000 wanted, a soft limit of 1024 and a hard
    // one of 4096, this asks for 5000 on both; if that is refused, the second try settles for
    // 4096. The caller must use the returned value, which may be below what it wanted.
    rlimit raised{std::max(limit.rlim_cur, wanted), std::max(limit.rlim_max, wanted)};
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) { // not privileged: up to the hard limit
        raised = {limit.rlim_max, limit.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &raised);
    }
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

} // namespace

int main(int argc, char **argv) {
    std::filesystem::path relayBinary = std::filesystem::path(argv[0]).parent_path() / "lumora-relay";
    std::vector<int> sizes = {1000, 10000};
    int seconds = 10;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--relay" && i + 1 < argc) {
            relayBinary = argv[++i];
        } else if (arg == "--streams" && i + 1 < argc) {
            sizes.clear();
            std::stringstream list(argv[++i]);
            for (std::string n; std::getline(list, n, ',');)
                sizes.push_back(std::atoi(n.c_str()));
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else {
            std::cerr << "usage: bench_relay_load [--relay PATH] [--streams 1000,10000] [--seconds 10]\n";
            return 2;
        }
    }
    if (!std::filesystem::exists(relayBinary)) {
        std::cerr << "bench_relay_load: no relay at " << relayBinary
                  << " (build lumora-relay or pass --relay)\n";
        return 2;
    }
    // A write to a closed connection must come back as an error, not end the bench. An ignored
    // signal stays ignored across exec, so the relay starts out the same way.
    std::signal(SIGPIPE, SIG_IGN);
    const int largest = *std::max_element(sizes.begin(), sizes.end());
    // Here: a client and an upstream socket per stream; the relay inherits the limit and needs two.
    auto limit = raiseOpenFileLimit(static_cast<rlim_t>(largest) * 4 + 1000);
    std::cout << "open-file limit " << limit << "; upstream streams each reply for " << seconds << " s\n";

    // Declared before the upstream so that the loops are destroyed after the acceptor that uses
    // them.
    Loops upstreamLoops(2), clientLoops(2);
    Upstream upstream(upstreamLoops.ioc, seconds);

    for (int n : sizes) {
        // Here and in the relay each stream holds two descriptors (and a few more are open).
        if (static_cast<rlim_t>(n) * 2 + 200 > limit) {
            // The inverse of the test above: a limit of 4096 leaves room for (4096 - 200) / 2 =
            // 1948 streams.
            int fits = static_cast<int>((limit - 200) / 2);
            std::cout << n << " streams do not fit the open-file limit " << limit << "; running " << fits
                      << " instead\n";
            n = fits;
        }
        // 1000 streams start over 500 ms and 10000 over 2000 ms, which is 2 and 5 connections per
        // millisecond.
        const auto ramp = std::chrono::milliseconds(std::max(500, n / 5)); // connection set-up spread out
        // Runs to its end before the relay exists, so the floor and the relay do not compete for
        // the machine.
        auto floor = load(clientLoops.ioc, upstream.port(), "/v1/messages", false, n, ramp, nullptr);

        // A new process for each size: its limits depend on n, and peak memory and CPU time only
        // ever grow within one process, so a shared relay would carry figures over from the
        // previous size.
        RelayProcess relay(relayBinary, upstream.port(), n);
        if (relay.port() == 0) {
            std::cerr << "bench_relay_load: the relay did not start\n";
            return 1;
        }
        auto before = figures(relay.pid());
        std::vector<double> posts;
        int postFailures = 0;
        ProcessFigures during;
        auto start = Clock::now();
        // The posts must fit between the last start and the first stream's end. At 10000 streams
        // they begin at 3 s and, with 50 pauses of 50 ms, take at least 2.5 s, so they normally
        // finish well before the first reply ends at 10 s. A small --seconds value removes that
        // margin.
        auto relayed = load(clientLoops.ioc, relay.port(), "/v1/chat", true, n, ramp, [&] {
            // Usage events posted while every stream is open.
            std::this_thread::sleep_until(start + ramp + 1s);
            for (int i = 0; i < 50; ++i) {
                auto t = postEvent(relay.port());
                if (t < 0)
                    ++postFailures;
                else
                    posts.push_back(t);
                std::this_thread::sleep_for(50ms);
            }
            // Read before the streams end, so the thread count and resident memory show the relay
            // under load.
            during = figures(relay.pid());
        });
        auto wall = std::chrono::duration<double>(Clock::now() - start).count();
        auto after = figures(relay.pid());

        auto p50 = percentile(relayed.firstEvent, 50), p99 = percentile(relayed.firstEvent, 99);
        auto f50 = percentile(floor.firstEvent, 50), f99 = percentile(floor.firstEvent, 99);
        std::printf("%d streams (started over %.1f s):\n", n, ms(ramp) / 1000);
        std::printf("  first event  floor p50 %.2f ms  p99 %.2f ms  (%d failed)\n", f50, f99, floor.failures);
        std::printf("               relay p50 %.2f ms  p99 %.2f ms  (%d failed)\n", p50, p99,
                    relayed.failures);
        // The difference between the two runs' percentiles, not a percentile of per-stream
        // differences; the streams of the two runs are not paired.
        std::printf("               over the floor: p50 %+.2f ms  p99 %+.2f ms\n", p50 - f50, p99 - f99);
        std::printf("  usage-event post under load: p50 %.2f ms  p99 %.2f ms  max %.2f ms  (%d failed)\n",
                    percentile(posts, 50), percentile(posts, 99), percentile(posts, 100), postFailures);
        std::printf(
            "  relay: %d threads; CPU %.2f s over %.1f s (%.0f%% of one core); RSS %.1f MiB under load, "
            "peak %.1f MiB\n",
            during.threads, after.cpuSeconds - before.cpuSeconds, wall,
            100 * (after.cpuSeconds - before.cpuSeconds) / wall, static_cast<double>(during.rssKiB) / 1024,
            static_cast<double>(after.peakKiB) / 1024);
        // Shows this size's figures before the next long run, and leaves none of them in the
        // buffer for the next fork to copy.
        std::fflush(stdout);
    }
    return 0;
}
