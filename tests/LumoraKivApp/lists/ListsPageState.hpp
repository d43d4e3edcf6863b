#pragma once
// A small application state for the Lists page's models: a temporary support folder, a fixed
// clock, people made from one-line threads, and a classifier that hands out whatever
// suggestions the test sets (suggestions only show in demo mode).
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include "LumoraKivApp/state/KivAppState.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lumora::test {

class FixedClassifier final : public KivRelationshipClassifierService {
  public:
    std::vector<brevane::KivRelationshipClassifier::Suggestion> list;
    std::vector<brevane::KivRelationshipClassifier::Suggestion>
    suggestions(const std::vector<brevane::ContactThread> &, brevane::Date) const override {
        return list;
    }
};

class ListsPageState {
  public:
    explicit ListsPageState(bool demo = false) {
        KivNeighbours neighbours = env.standIns.neighbours();
        neighbours.classifier = &classifier;
        std::vector<std::string> arguments{"lumora-kiv"};
        if (demo) arguments.emplace_back("--demo");
        m_state = std::make_unique<KivAppState>(
            env.paths, KivLaunchFlags::parse(arguments), [this] { return env.now; }, env.pass.services,
            std::move(neighbours));
    }

    KivAppState &state() { return *m_state; }

    // "+1555000000<i>" for person i.
    static std::string handle(int i) { return "+1555000000" + std::to_string(i); }

    // People 0..count-1 named "Person <i>", each with one message from them a day ago.
    void people(int count) {
        std::vector<brevane::ContactThread> threads;
        std::map<std::string, std::string> names;
        for (int i = 0; i < count; ++i) {
            brevane::RawMessage message{env.now.adding(-86'400.0 - i), false, "Hello", true};
            threads.push_back({handle(i), std::nullopt, std::nullopt, {message}});
            names[handle(i)] = "Person " + std::to_string(i);
        }
        m_state->setNames(names);
        m_state->setThreads(threads);
    }

    template <class Change> void decide(Change change) {
        auto decisions = m_state->dispositions();
        change(decisions);
        m_state->setDispositions(std::move(decisions));
    }

    std::filesystem::path decisionsFile() const { return env.decisionsFile(); }

    AppStateEnv env;
    FixedClassifier classifier;

  private:
    std::unique_ptr<KivAppState> m_state;
};

} // namespace lumora::test
