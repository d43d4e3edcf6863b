#pragma once
// A relay server in front of a fake upstream, both on 127.0.0.1, and the application's own
// relay client pointed at the relay.
#include "relay/RelayServer.hpp"

#include "tests/LumoraKivApp/relay/RelayTestEnv.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumora::test {

inline const std::string kTestSecret = "test-app-secret-0123456789";
inline const std::string kTestKey = "sk-upstream-key-abcdef";

struct RelayHarness {
    explicit RelayHarness(const std::string &extraLimits = "", const std::string &extraMembers = "") {
        writeText(dir / "provider.key", kTestKey + "\n");
        ::chmod((dir / "provider.key").c_str(), 0600);
        auto config = relay::RelayConfig::parse(configText(extraLimits, extraMembers));
        server = std::make_unique<relay::RelayServer>(std::move(config), [this](const std::string &line) {
            std::unique_lock lock(logMutex);
            logLines.push_back(line);
            logWritten.notify_all();
            logWritten.wait(lock, [this] { return !logsHeld; });
        });
        server->start();
        env = std::make_unique<RelayEnv>(
            std::map<std::string, std::string>{{kRelayBaseURLKey, server->baseURL()},
                                               {kRelaySecretKey, kTestSecret},
                                               {kShortVersionKey, "1.4"}});
    }

    // The server logs from its own threads: it stops before the lines it writes to go away.
    ~RelayHarness() {
        releaseLogs();
        server.reset();
    }

    // While held, the server thread that writes a line waits in the sink once the line is in:
    // with "threads": 1 that holds the relay's only loop, so a test can set up what the relay
    // finds when it goes on, without racing it.
    void holdLogs() {
        std::lock_guard lock(logMutex);
        logsHeld = true;
    }
    void releaseLogs() {
        {
            std::lock_guard lock(logMutex);
            logsHeld = false;
        }
        logWritten.notify_all();
    }

    std::string configText(const std::string &extraLimits, const std::string &extraMembers = "") const {
        std::string limits = extraLimits.empty() ? "" : ", \"limits\": {" + extraLimits + "}";
        if (!extraMembers.empty()) limits += ", " + extraMembers;
        return R"({"listen_address": "127.0.0.1", "port": 0, "app_secret": ")" + kTestSecret +
               R"(", "upstream_base_url": ")" + upstream.baseURL() + R"(", "upstream_key_file": ")" +
               (dir / "provider.key").string() +
               R"(", "models": {"anthropic": "claude-test-large", "anthropic-small": "claude-test-small"},
                  "event_log": ")" +
               (dir / "events" / "events.jsonl").string() + "\"" + limits + "}";
    }

    std::vector<std::string> logs() {
        std::lock_guard lock(logMutex);
        return logLines;
    }
    // The line is written once the response has gone out, which may be just after the client
    // has read its end.
    std::vector<std::string> waitForLogs(std::size_t n) {
        std::unique_lock lock(logMutex);
        logWritten.wait_for(lock, kLogPatience, [&] { return logLines.size() >= n; });
        return logLines;
    }

    // Waits for `n` lines holding `fragment` (one by default), each written once its request's
    // answer went out.
    bool waitForLog(const std::string &fragment, std::size_t n = 1) {
        std::unique_lock lock(logMutex);
        return logWritten.wait_for(lock, kLogPatience, [&] {
            return static_cast<std::size_t>(
                       std::count_if(logLines.begin(), logLines.end(), [&](const std::string &line) {
                           return line.find(fragment) != std::string::npos;
                       })) >= n;
        });
    }

    KivAI ai() { return env->ai(); }
    std::filesystem::path eventLog() const { return dir / "events" / "events.jsonl"; }

    TempDir dir;
    FakeRelay upstream;
    std::unique_ptr<relay::RelayServer> server;
    std::unique_ptr<RelayEnv> env;
    // A bound for a line that never comes, not a pace: waits end when the line is written.
    static constexpr std::chrono::seconds kLogPatience{30};
    std::mutex logMutex;
    std::condition_variable logWritten;
    std::vector<std::string> logLines;
    bool logsHeld = false;
};

} // namespace lumora::test
