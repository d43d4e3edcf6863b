#pragma once
// Sets the fields of a state that an analysis run fills (WhatsApp-only handles), and builds the
// threads and work items the relationship tests start from.
#include "LumoraKivApp/state/KivAppState.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include "Brevane/foundation/Hash.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lumora::test {

class AppStateAccess {
  public:
    static void setWhatsAppStatus(KivAppState &state, KivAppState::WhatsAppIntegrationStatus status) {
        state.setWhatsAppStatus(status);
    }
    static void setWhatsAppOnlyHandles(KivAppState &state, std::set<std::string> handles) {
        state.m_whatsappOnlyHandles = std::move(handles);
    }
    // What the analysis entry does before it starts a new run.
    static void newAnalysisGeneration(KivAppState &state) {
        state.m_analysisGeneration = brevane::makeUUID();
    }
    static bool isDiscovering(const KivAppState &state) { return state.m_workDiscoveryTask.isRunning(); }
    static bool isWorldCallOut(const KivAppState &state) { return state.m_worldTask.isRunning(); }
    static bool isHeartbeatCallOut(const KivAppState &state) { return state.m_heartbeatTask.isRunning(); }
    static std::shared_ptr<const KivAppState::ThreadList> people(const KivAppState &state) {
        return state.m_people;
    }
    // A share of each published list, as a worker reading them holds one.
    static std::pair<std::shared_ptr<const KivAppState::ThreadList>,
                     std::shared_ptr<const KivAppState::ThreadList>>
    sharedLists(const KivAppState &state) {
        return {state.m_threads, state.m_groupThreadList};
    }
    static void setGroupThreadList(KivAppState &state, std::vector<brevane::ContactThread> threads) {
        state.m_groupThreadList = std::make_shared<KivAppState::ThreadList>(std::move(threads));
    }
    // Called on the run's thread before the run body starts.
    static void setRunGate(KivAppState &state, std::function<void()> gate) {
        state.m_runGate = std::move(gate);
    }
    // A run of the current generation hands back `outcome`, published when this returns (a
    // worker still reading the published lists defers it until they are copied).
    static void finishRun(KivAppState &state, KivAnalysisRun::Outcome outcome) {
        state.finishRun(state.m_analysisGeneration, std::move(outcome), state.m_clock());
        waitFor([&state] { return !state.m_analysisTask.isRunning(); });
    }
    static void apply(KivAppState &state, const KivAppState::Analysis &analysis) { state.apply(analysis); }
    static void applyIncremental(KivAppState &state, const KivAppState::IncrementalAnalysis &analysis) {
        state.applyIncremental(analysis);
    }
    // Waits until every run started so far has returned; their hops still go through the loop.
    static void waitForRuns(KivAppState &state) { state.m_analysisTask.wait(); }
    static void setSelfThreadLedger(KivAppState &state, brevane::KivSelfThreadLedger ledger) {
        state.m_selfThreadLedger = std::move(ledger);
    }
};

// A message `ageDays` days before `now`.
inline brevane::RawMessage message(brevane::Date now, double ageDays, bool fromMe, std::string text = "hi") {
    return brevane::RawMessage{now.adding(-ageDays * brevane::kSecondsPerDay), fromMe, std::move(text), true};
}

// A thread of `received` then `sent` messages, the newest `lastAgeDays` old, one day apart.
inline brevane::ContactThread thread(const std::string &handle, brevane::Date now, int received, int sent,
                                     double lastAgeDays = 1, std::optional<std::string> name = std::nullopt) {
    brevane::ContactThread t{handle, std::move(name), std::nullopt, {}};
    const int total = received + sent;
    for (int i = 0; i < total; ++i)
        t.messages.push_back(message(now, lastAgeDays + (total - 1 - i), i >= received));
    return t;
}

// The handles of a relationship list, in its order.
inline std::vector<std::string> handles(const std::vector<KivAppState::Relationship> &list) {
    std::vector<std::string> out;
    for (const auto &r : list)
        out.push_back(r.handleID);
    return out;
}

// The usage events posted so far as "event:stage" (a whole value appended after "="), in
// the order they were made: posts run concurrently and may arrive in any order.
inline std::vector<std::string> orderedEvents(AppStateEnv &env) {
    env.pass.telemetry.waitForPosts();
    std::vector<std::pair<double, std::string>> timed;
    for (const auto &request : requestsTo(env.relay, "/v1/events")) {
        const auto body = request.json();
        std::string text = body.at("event").get<std::string>() + ":" + body.at("stage").get<std::string>();
        if (body.contains("value"))
            text += "=" + std::to_string(static_cast<long long>(body.at("value").get<double>()));
        timed.emplace_back(body.at("occurred_at_epoch").get<double>(), std::move(text));
    }
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto &[at, text] : timed)
        out.push_back(std::move(text));
    return out;
}

// Memory notes by handle, fixed for the test.
class FixedNotes final : public KivAgentMemoryService {
  public:
    explicit FixedNotes(std::map<std::string, std::string> notes) : m_notes(std::move(notes)) {}
    void adoptPersons(const std::vector<brevane::PersonAliasGroup> &) override {}
    std::string note(const std::string &handleID) const override {
        const auto found = m_notes.find(handleID);
        return found == m_notes.end() ? std::string() : found->second;
    }

  private:
    std::map<std::string, std::string> m_notes;
};

// A state over the environment's folder whose agent memory holds `notes`.
inline std::unique_ptr<KivAppState> makeWithNotes(AppStateEnv &env, std::map<std::string, std::string> notes,
                                                  const std::vector<std::string> &flags = {}) {
    std::vector<std::string> arguments{"lumora-kiv"};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    KivNeighbours neighbours = env.standIns.neighbours();
    neighbours.makeAgentMemory = [notes = std::move(notes)](const std::optional<std::filesystem::path> &) {
        return std::make_unique<FixedNotes>(notes);
    };
    return std::make_unique<KivAppState>(
        env.paths, KivLaunchFlags::parse(arguments), [&env] { return env.now; }, env.pass.services,
        std::move(neighbours));
}

inline brevane::KivWorkQueue::Item
item(const std::string &id, const std::string &handle, const std::string &title, brevane::Date evidenceAt,
     brevane::KivWorkQueue::Kind kind = brevane::KivWorkQueue::Kind::reply) {
    return brevane::KivWorkQueue::Item(id, kind, handle, std::nullopt, title, "reason",
                                       brevane::RawMessage{evidenceAt, false, "evidence", true}, 1, 1);
}

} // namespace lumora::test
