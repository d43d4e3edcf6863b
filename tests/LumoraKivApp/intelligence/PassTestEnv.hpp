#pragma once
// Model-pass services over a scripted fake relay: telemetry on a temporary user-defaults file,
// an agent log in a temporary folder, and helpers to script text answers and read the log.
#include "LumoraKivApp/intelligence/KivPassServices.hpp"

#include "tests/support/FakeRelay.hpp"
#include "tests/support/TestSupport.hpp"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lumora::test {

struct PassEnv {
    // With a relay: configured against it. Without: no app secret, so the relay is unavailable.
    explicit PassEnv(const FakeRelay *relay) : PassEnv(bundle(relay)) {}
    // Configured with that relay address, which need not answer.
    explicit PassEnv(const std::string &baseURL)
        : PassEnv({{kRelayBaseURLKey, baseURL}, {kRelaySecretKey, "app-secret"}, {kShortVersionKey, "1.4"}}) {
    }
    // With these values of the build.
    explicit PassEnv(const std::map<std::string, std::string> &values)
        : defaults(dir / "defaults.json"), telemetry(defaults, BundleInfo::fromStrings(values), "Linux 6.1"),
          log(dir.path()), services(telemetry, &log) {}

    std::vector<nlohmann::json> logLines() {
        log.flush();
        std::vector<nlohmann::json> out;
        std::ifstream in(log.fileURL());
        for (std::string line; std::getline(in, line);)
            out.push_back(nlohmann::json::parse(line));
        return out;
    }

    static std::map<std::string, std::string> bundle(const FakeRelay *relay) {
        if (!relay) return {{kShortVersionKey, "1.4"}};
        return {
            {kRelayBaseURLKey, relay->baseURL()}, {kRelaySecretKey, "app-secret"}, {kShortVersionKey, "1.4"}};
    }

    TempDir dir;
    UserDefaults defaults;
    KivTelemetry telemetry;
    KivAgentLog log;
    KivPassServices services;
};

// A streamed reply holding one text block.
inline FakeReply textReply(const std::string &text, std::chrono::milliseconds headDelay = {}) {
    FakeReply reply = FakeReply::sse(sseTextReply({text}));
    reply.headDelay = headDelay;
    return reply;
}

// Requests to one path, in arrival order.
inline std::vector<RecordedRequest> requestsTo(const FakeRelay &relay, const std::string &path) {
    std::vector<RecordedRequest> out;
    for (auto &r : relay.requests())
        if (r.path == path) out.push_back(std::move(r));
    return out;
}

} // namespace lumora::test
