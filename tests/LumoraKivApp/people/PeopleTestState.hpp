#pragma once
// A state for the People tab's models: the fixed clock and support folder of the state tests,
// the fake engine as the engine neighbour, and helpers for threads, group threads and work.
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include "LumoraKivApp/state/KivAppState.hpp"

#include <memory>
#include <string>
#include <vector>

namespace lumora::test {

// The engine neighbour: records the questions it was given.
class QuestionEngine final : public KivAgentEngineService {
  public:
    void attach(KivAppState &) override {}
    void triage(KivAppState &) override {}
    void begin(const brevane::text::Line &query) override {
        queries.push_back(query.text());
        marked.push_back(query.outside());
    }
    std::vector<std::string> queries;
    std::vector<bool> marked; // whether each question carried outside text
};

class PeopleTestState {
  public:
    PeopleTestState() {
        KivNeighbours neighbours = env.standIns.neighbours();
        neighbours.engine = &engine;
        m_state = std::make_unique<KivAppState>(
            env.paths, KivLaunchFlags::parse({"lumora-kiv"}), [this] { return env.now; }, env.pass.services,
            std::move(neighbours));
        m_state->openLink = [this](const std::string &link) {
            links.push_back(link);
            return true;
        };
    }

    KivAppState &state() { return *m_state; }

    // A group thread of `total` messages, `mine` of them the user's, the last `lastAgeSeconds` old.
    brevane::ContactThread group(const std::string &handle, int total, int mine, double lastAgeSeconds,
                                 std::optional<std::string> title = std::nullopt,
                                 std::string lastText = "hi") {
        brevane::ContactThread t{handle, std::move(title), std::nullopt, {}};
        for (int i = 0; i < total; ++i)
            t.messages.push_back(brevane::RawMessage{env.now.adding(-lastAgeSeconds - (total - 1 - i) * 60.0),
                                                     i < mine, i == total - 1 ? lastText : "older", true});
        return t;
    }
    void setGroups(std::vector<brevane::ContactThread> groups) {
        AppStateAccess::setGroupThreadList(*m_state, std::move(groups));
        // As an analysis does: the group threads first, then the threads' notice.
        m_state->setThreads(m_state->threads());
    }
    void mute(const std::string &handle) { m_state->setMuted(handle, true); }

    AppStateEnv env;
    QuestionEngine engine;
    std::vector<std::string> links;

  private:
    std::unique_ptr<KivAppState> m_state;
};

} // namespace lumora::test
