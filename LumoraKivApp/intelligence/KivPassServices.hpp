#pragma once
// What a model pass needs from the application: the relay client, and where its usage events
// and agent-log lines go. The telemetry and the log are owned by the application and must
// outlive every pass (and every worker thread) that uses them; either may be absent in tests.
//
// Passes block the calling thread on the relay; the *Async forms run them on a std::jthread
// and deliver the result to a callback on that worker thread. The caller hops to its own main
// thread; destroying the returned jthread requests stop and joins (the relay call notices the
// stop at once).
#include "LumoraKivApp/relay/KivAI.hpp"
#include "LumoraKivApp/relay/KivAgentLog.hpp"
#include "LumoraKivApp/relay/KivTelemetry.hpp"

#include "Brevane/agent/Agent.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace lumora {

struct KivPassServices {
    KivAI ai;
    KivTelemetry *telemetry = nullptr; // usage events; none when null
    KivAgentLog *agentLog = nullptr;   // agent-log lines; none when null

    explicit KivPassServices(KivTelemetry &t, KivAgentLog *log = nullptr, brevane::net::HttpClient http = {})
        : ai(t, std::move(http)), telemetry(&t), agentLog(log) {}

    void note(std::string kind, std::string detail, std::int64_t ms, std::int64_t bytes) const {
        if (agentLog) agentLog->note(std::move(kind), std::move(detail), ms, bytes);
    }
};

namespace pass {

// The texts of every text block, in order, joined by line feeds; other blocks are skipped.
std::string joinedText(const std::vector<brevane::Agent::Block> &blocks);

// The agent-log detail of a failed call: only the error case and an HTTP status, never a
// body, header or message text ("relayFailed 503", "atCapacity", "cancelled", ...).
std::string errorDetail(const std::exception_ptr &error);

// Whole milliseconds since `start`, truncated.
std::int64_t elapsedMs(std::chrono::steady_clock::time_point start);

} // namespace pass

} // namespace lumora
