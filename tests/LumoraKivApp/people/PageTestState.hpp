#pragma once
// A state for the person and list page models: the fixed clock and folder of the state tests,
// the core agent memory (the page writes notes), the question-recording engine, a calendar that
// hands out fixed events, and helpers for conversations a whole number of seconds quiet.
#include "tests/LumoraKivApp/people/PeopleTestState.hpp"

#include "LumoraKivApp/state/KivCoreNeighbours.hpp"

#include "Brevane/intelligence/KivCalendar.hpp"

#include <memory>
#include <string>
#include <vector>

namespace lumora::test {

// The calendar connection: the events it holds, overlapping [from, to), in the given order.
class FixedCalendar final : public KivCalendarService {
  public:
    void bootstrap(bool, const std::optional<std::set<std::string>> &) override {}
    void setOnChange(ChangeHandler) override {}
    std::vector<std::string> availabilityLines(brevane::Date) const override { return {}; }
    std::vector<brevane::KivCalendar::Event> events(brevane::Date from, brevane::Date to) const override {
        std::vector<brevane::KivCalendar::Event> out;
        for (const auto &event : held)
            if (event.start < to && from < event.end) out.push_back(event);
        return out;
    }
    std::vector<brevane::KivCalendar::Event> held;
};

class PageTestState {
  public:
    PageTestState() {
        KivNeighbours neighbours = env.standIns.neighbours();
        neighbours.engine = &engine;
        neighbours.makeAgentMemory = [](const std::optional<std::filesystem::path> &folder) {
            return std::make_unique<KivAgentMemoryAdapter>(folder);
        };
        m_state = std::make_unique<KivAppState>(
            env.paths, KivLaunchFlags::parse({"lumora-kiv"}), [this] { return env.now; }, env.pass.services,
            std::move(neighbours));
        m_state->openLink = [this](const std::string &link) {
            links.push_back(link);
            return true;
        };
    }

    KivAppState &state() { return *m_state; }

    // A conversation whose newest message is `quietSeconds` old, with one older message before it.
    brevane::ContactThread conversation(const std::string &handle, double quietSeconds,
                                        bool lastFromMe = false,
                                        std::string lastText = "See you then") const {
        brevane::ContactThread t{handle, std::nullopt, std::nullopt, {}};
        t.messages.push_back(
            brevane::RawMessage{env.now.adding(-quietSeconds - 3600), !lastFromMe, "hello", true});
        t.messages.push_back(
            brevane::RawMessage{env.now.adding(-quietSeconds), lastFromMe, std::move(lastText), true});
        return t;
    }
    static double days(double n) { return n * brevane::kSecondsPerDay; }

    AppStateEnv env;
    QuestionEngine engine;
    FixedCalendar calendar;
    std::vector<std::string> links;

  private:
    std::unique_ptr<KivAppState> m_state;
};

} // namespace lumora::test
