#pragma once
// The triage gate's model call: one request to the relay's small model (feature "triage") for
// all candidate conversations, turned into one decision per conversation. Holds no state.
#include "LumoraKivApp/intelligence/KivPassServices.hpp"

#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/work/KivTriage.hpp"

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace lumora::KivTriageIntelligence {

using Decisions = std::vector<brevane::KivTriage::Decision>;

// Blocks on the relay. nullopt when the gate did not run: relay not configured (no request,
// no log line), no threads (no request), or a failed call (a "triage_failed" log line). An
// unreadable answer is not a failure: every conversation then wakes. Never throws.
std::optional<Decisions> classify(const std::vector<brevane::ContactThread> &threads,
                                  const std::map<std::string, std::string> &names,
                                  const brevane::NamelessNames &nameless, brevane::Date now,
                                  const KivPassServices &services, std::stop_token stop = {});

// The same on a worker thread; `done` runs on that worker. `services` must outlive the thread.
std::jthread classifyAsync(std::vector<brevane::ContactThread> threads,
                           std::map<std::string, std::string> names, brevane::NamelessNames nameless,
                           brevane::Date now, const KivPassServices &services,
                           std::function<void(std::optional<Decisions>)> done);

} // namespace lumora::KivTriageIntelligence
