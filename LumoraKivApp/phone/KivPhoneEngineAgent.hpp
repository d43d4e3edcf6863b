#pragma once
// The application's engine as the phone's agent. Main thread. The engine is held weakly: once it
// is gone the agent is no longer present, and a question asked then gets no answer.
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"
#include "LumoraKivApp/phone/KivPhoneAgent.hpp"

#include <QPointer>

#include <algorithm>

namespace lumora {

class KivPhoneEngineAgent final : public KivPhoneAgent {
  public:
    // Appended to a reply whose run prepared a change the user confirms: there is no click on
    // the phone, so the change waits for the computer.
    static constexpr const char *kConfirmOnComputer =
        "Nothing changed yet: confirm it in Ostrel on your computer, under Next moves on the Ask page.";

    explicit KivPhoneEngineAgent(KivRelationshipAgentEngine &engine) : m_engine(&engine) {}
    bool present() const override { return !m_engine.isNull(); }
    void ask(const std::string &query, Done done) override {
        if (!m_engine) return done(std::nullopt);
        m_engine->ask(query, answered(std::move(done)));
    }
    void runTask(const brevane::text::Line &prompt, Done done) override {
        if (!m_engine) return done(std::nullopt);
        m_engine->runTask(prompt, answered(std::move(done)));
    }
    std::optional<std::string> toolStatus() const override {
        return m_engine ? m_engine->toolStatus() : std::nullopt;
    }
    std::optional<KivDeskBrief> brief() const override { return m_engine ? m_engine->brief() : std::nullopt; }

  private:
    static KivRelationshipAgentEngine::AskDone answered(Done done) {
        return [done = std::move(done)](std::optional<KivRelationshipAgentEngine::AskAnswer> a) {
            if (!a) return done(std::nullopt);
            if (std::any_of(a->actions.begin(), a->actions.end(),
                            [](const auto &action) { return action.isConfirmed() && !action.applied; }))
                a->summary += std::string("\n\n") + kConfirmOnComputer;
            done(Answer{std::move(a->summary), std::move(a->actions)});
        };
    }

    QPointer<KivRelationshipAgentEngine> m_engine;
};

} // namespace lumora
