#pragma once
// Helpers of the work-pass tests: threads whose messages name their handle (so a recorded model
// request shows which conversations it carried), the model requests by feature, and a state over
// other pass services (an unconfigured relay).
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include <memory>
#include <string>
#include <vector>

namespace lumora::test {

// Four messages, alternating THEM and YOU, a minute apart, the newest `lastAgeDays` old.
inline brevane::ContactThread markedThread(const std::string &handle, brevane::Date now,
                                           double lastAgeDays = 0.1) {
    brevane::ContactThread t{handle, std::nullopt, std::nullopt, {}};
    for (int i = 0; i < 4; ++i)
        t.messages.push_back({now.adding(-(lastAgeDays * brevane::kSecondsPerDay + (3 - i) * 60.0)),
                              i % 2 == 1, "about " + handle + " part " + std::to_string(i), true});
    return t;
}

inline std::vector<brevane::ContactThread> markedThreads(int count, brevane::Date now) {
    std::vector<brevane::ContactThread> out;
    for (int i = 0; i < count; ++i)
        out.push_back(markedThread("+1555201" + std::to_string(1000 + i), now));
    return out;
}

// Model requests of one feature ("triage", "priority_inbox", "heartbeat", ...), in arrival order.
inline std::vector<RecordedRequest> chatRequests(const FakeRelay &relay, const std::string &feature) {
    std::vector<RecordedRequest> out;
    for (auto &r : requestsTo(relay, "/v1/chat"))
        if (r.header("x-lumora-feature") == feature) out.push_back(std::move(r));
    return out;
}

// A state over the environment's folder and clock that uses `services` for its model calls.
inline std::unique_ptr<KivAppState> makeWithServices(AppStateEnv &env, KivPassServices &services,
                                                     KivNeighbours neighbours) {
    return std::make_unique<KivAppState>(
        env.paths, KivLaunchFlags::parse({"lumora-kiv"}), [&env] { return env.now; }, services,
        std::move(neighbours));
}

// Waits for the worker of a discovery started by the test to hand its result over.
inline bool finishDiscovery(KivAppState &state) {
    return processUntil([&state] { return !AppStateAccess::isDiscovering(state); });
}

} // namespace lumora::test
