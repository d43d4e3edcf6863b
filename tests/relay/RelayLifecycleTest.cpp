// Streams cut at their deadlines, and the lumora-relay executable as an operator runs it:
// refusals at start, SIGHUP after log rotation, SIGTERM with streams in flight.
#include "tests/relay/RawClient.hpp"
#include "tests/relay/RelayHarness.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <future>

using namespace lumora;
using namespace lumora::test;
using brevane::Agent::ChatMessage;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::filesystem::path kBinary = std::filesystem::path(LUMORA_BIN_DIR) / "lumora-relay";

// Runs a chat through the app's client; returns the stream's error text, or "" when it ended well.
std::string chatOutcome(KivAI ai) {
    // Other exceptions get a prefix, so they can never equal the message the tests expect from a
    // stream that was cut.
    try {
        ai.chat("s", {ChatMessage::user("q")}, {}, 0, "triage", 1500, "anthropic-small", nullptr);
    } catch (const brevane::Agent::StreamError &e) {
        return e.what();
    } catch (const std::exception &e) {
        return std::string("other failure: ") + e.what();
    }
    return "";
}

// A file that cannot be opened counts as 0 lines, so a log that was never created fails the
// comparison and does not throw.
std::size_t lineCount(const std::filesystem::path &file) {
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

// lumora-relay started on a configuration file; stderr is read line by line.
class RelayProcess {
  public:
    explicit RelayProcess(const std::filesystem::path &config) {
        int pipeFds[2];
        // Both ends close on exec, so the child keeps only the copy that dup2 puts on its stderr,
        // which does not inherit the flag. The parent closes its own write end as well; otherwise
        // it would never see the end of the output after the child exits.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(pipeFds[1], 2);
            ::execl(kBinary.c_str(), kBinary.c_str(), "--config", config.c_str(),
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        m_err = pipeFds[0];
    }
    ~RelayProcess() {
        // Skipped once exitStatus has reaped the child, because the system may since have given
        // that process id to another process.
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_err >= 0) ::close(m_err);
    }

    // Waits for a stderr line holding the text; returns it, or "" on time-out or exit.
    std::string waitForLine(const std::string &text, std::chrono::milliseconds wait = 5s) {
        // Lines are consumed in order, also those that do not match: they move to m_output and a
        // later call will not find them. Tests must therefore wait for lines in the order the
        // relay writes them.
        auto until = Clock::now() + wait;
        while (Clock::now() < until) {
            auto newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                auto line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                m_output += line + "\n";
                if (line.find(text) != std::string::npos) return line;
                continue;
            }
            pollfd p{m_err, POLLIN, 0};
            // The short poll lets the loop look at its own deadline again while the relay is
            // silent.
            if (::poll(&p, 1, 20) <= 0) continue;
            char chunk[512];
            auto n = ::read(m_err, chunk, sizeof chunk);
            if (n <= 0) return "";
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return "";
    }
    int port() {
        auto line = waitForLine("listening on http://127.0.0.1:");
        return line.empty() ? 0 : std::stoi(line.substr(line.rfind(':') + 1));
    }
    void signal(int number) { ::kill(m_pid, number); }
    // The exit status, or -1 when the process is still running after the wait.
    int exitStatus(std::chrono::milliseconds wait = 5s) {
        auto until = Clock::now() + wait;
        while (Clock::now() < until) {
            int status = 0;
            // Polls without blocking, so a relay that hangs gives -1 and not a stuck test. A
            // status can be collected only once; a second call after success would run to its time
            // limit and return -1.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                // A death by signal is kept apart from a normal exit, as shells do it: SIGKILL,
                // number 9, gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    std::string output() {
        // No line is expected to hold this character, so the call reads until time-out or end of
        // output and leaves every complete line in m_output.
        waitForLine("\x01", 300ms); // drains what is there
        return m_output;
    }

  private:
    pid_t m_pid = -1;
    int m_err = -1;
    bool m_exited = false;
    std::string m_buffer, m_output;
};

// The harness's configuration as a private file, with one text replaced.
std::filesystem::path configFile(RelayHarness &h, const std::string &name, const std::string &from = "",
                                 const std::string &to = "") {
    auto text = h.configText("");
    // Only the first occurrence is replaced, and the text must be present: a failed find makes
    // replace throw std::out_of_range.
    if (!from.empty()) text.replace(text.find(from), from.size(), to);
    auto path = h.dir / name;
    writeText(path, text);
    ::chmod(path.c_str(), 0600);
    return path;
}

RelayEnv envFor(int port) {
    return RelayEnv(std::map<std::string, std::string>{
        {kRelayBaseURLKey, "http://127.0.0.1:" + std::to_string(port)}, {kRelaySecretKey, kTestSecret}});
}

} // namespace

TEST(RelayDeadlines, AQuietOrOverlongStreamEndsWithAnErrorEvent) {
    // In the first case events come 2.5 s apart, so the idle limit of 1 s runs out between two of
    // them. In the second they come every 200 ms, far inside the idle limit of 5 s, but 15 of them
    // need about 3 s and the total limit of 1 s cuts them off.
    struct Case {
        const char *name;
        const char *limits;
        std::chrono::milliseconds eventDelay;
        int events;
    } cases[] = {
        {"upstream quiet past the idle time", "\"upstream_idle_timeout_seconds\": 1", 2500ms, 3},
        {"stream past its total time", "\"upstream_idle_timeout_seconds\": 5, \"stream_timeout_seconds\": 1",
         200ms, 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RelayHarness h(c.limits);
        h.upstream.script(
            "/v1/messages",
            FakeReply::sse(sseTextReply(std::vector<std::string>(static_cast<std::size_t>(c.events), "x ")),
                           c.eventDelay));
        auto start = Clock::now();
        EXPECT_EQ(chatOutcome(h.ai()), "The model connection was interrupted. Try again.");
        auto took = Clock::now() - start;
        // The lower bound shows that the stream was not cut before its limit of one second; the
        // upper one lies below the time that either script would need to finish.
        EXPECT_GT(took, 900ms);
        EXPECT_LT(took, 2000ms);
    }
}

TEST(RelayExecutable, RefusesToStartWhereItCouldNotServe) {
    if (!std::filesystem::exists(kBinary)) GTEST_SKIP() << "lumora-relay is not built in " << LUMORA_BIN_DIR;
    RelayHarness h;
    // Each row replaces one text in a working configuration. The harness's own relay keeps running
    // to hold the port for the first row. The log path in the second runs through provider.key, a
    // regular file, so no directory can be made there. The last row puts a limits member in front
    // of event_log.
    struct Case {
        const char *name;
        std::string from, to;
        const char *says;
    } cases[] = {
        {"a port another relay holds", "\"port\": 0", "\"port\": " + std::to_string(h.server->port()),
         "cannot listen"},
        {"an event log that cannot be written", (h.dir / "events" / "events.jsonl").string(),
         (h.dir / "provider.key" / "events.jsonl").string(), "the event log"},
        {"an upstream URL with an empty port", h.upstream.baseURL(), "http://127.0.0.1:", "empty port"},
        {"a mistyped limit", "\"event_log\"", "\"limits\": {\"max_connections\": \"many\"}, \"event_log\"",
         "\"limits.max_connections\" must be a whole number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RelayProcess relay(configFile(h, "config.json", c.from, c.to));
        // The exit is awaited first; what the relay wrote stays in the pipe and can still be read
        // afterwards.
        EXPECT_EQ(relay.exitStatus(), 1);
        auto output = relay.output();
        EXPECT_NE(output.find("refusing to start"), std::string::npos) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}

TEST(RelayExecutable, SighupStartsANewEventLogAfterRotation) {
    if (!std::filesystem::exists(kBinary)) GTEST_SKIP() << "lumora-relay is not built in " << LUMORA_BIN_DIR;
    RelayHarness h;
    h.server.reset(); // the executable serves instead
    RelayProcess relay(configFile(h, "config.json"));
    auto env = envFor(relay.port());
    env.telemetry->event("kiv_app_opened", "");
    // The first event must be in the log before the rename, or it could end up in the new file and
    // upset both counts.
    env.telemetry->waitForPosts();
    auto rotated = h.eventLog().string() + ".1";
    // A rename does not affect a file that is already open: until it reopens the path, the relay
    // would go on writing to the rotated file. That is why the next event waits for the line that
    // follows SIGHUP.
    std::filesystem::rename(h.eventLog(), rotated);
    relay.signal(SIGHUP);
    EXPECT_NE(relay.waitForLine("reopening the event log"), "");
    env.telemetry->event("kiv_app_opened", "");
    env.telemetry->waitForPosts();
    // One line in each file shows that the first event survived the rotation and the second went
    // to the new log.
    EXPECT_EQ(lineCount(rotated), 1u);
    EXPECT_EQ(lineCount(h.eventLog()), 1u);
    relay.signal(SIGTERM);
    EXPECT_EQ(relay.exitStatus(), 0);
}

TEST(RelayExecutable, SigtermEndsStreamsInFlightWithAnErrorEvent) {
    if (!std::filesystem::exists(kBinary)) GTEST_SKIP() << "lumora-relay is not built in " << LUMORA_BIN_DIR;
    RelayHarness h;
    h.server.reset();
    // Twenty events at 300 ms last about 6 s, so the streams are still running when the signal
    // comes and could not end by themselves within the 2 s allowed below.
    h.upstream.script("/v1/messages",
                      FakeReply::sse(sseTextReply(std::vector<std::string>(20, "x ")), 300ms));
    RelayProcess relay(configFile(h, "config.json"));
    auto env = envFor(relay.port());
    // Declared after env, which the tasks use by reference. Futures from std::async wait for their
    // task when destroyed, so even an early return leaves env alive until the streams have ended.
    std::vector<std::future<std::string>> streams;
    for (int i = 0; i < 3; ++i)
        streams.push_back(std::async(std::launch::async, [&] { return chatOutcome(env.ai()); }));
    // The signal must not be sent before all three calls have reached the upstream; a call still
    // on its way could fail with a different error.
    ASSERT_TRUE(h.upstream.waitForRequests(3, 5s));
    std::this_thread::sleep_for(200ms);
    auto start = Clock::now();
    relay.signal(SIGTERM);
    for (auto &s : streams)
        EXPECT_EQ(s.get(), "The model connection was interrupted. Try again.");
    // Exit status 0 means that the relay handled SIGTERM and ended normally; dying from the signal
    // would give 128 + 15 = 143.
    EXPECT_EQ(relay.exitStatus(), 0);
    EXPECT_LT(Clock::now() - start, 2s);
}
