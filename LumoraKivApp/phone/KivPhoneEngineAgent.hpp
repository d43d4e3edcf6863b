#pragma once
// The application's agent engine as the phone's agent. Main thread; borrows the engine, which
// outlives it.
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"
#include "LumoraKivApp/phone/KivPhoneAgent.hpp"

namespace lumora {

class KivPhoneEngineAgent final : public KivPhoneAgent {
  public:
    explicit KivPhoneEngineAgent(KivRelationshipAgentEngine &engine) : m_engine(engine) {}
    void ask(const std::string &query, bool fromUser, Done done) override {
        m_engine.ask(query, fromUser,
                     [done = std::move(done)](std::optional<KivRelationshipAgentEngine::AskAnswer> a) {
                         if (!a) return done(std::nullopt);
                         done(Answer{std::move(a->summary), std::move(a->actions)});
                     });
    }
    std::optional<std::string> toolStatus() const override { return m_engine.toolStatus(); }
    std::optional<KivDeskBrief> brief() const override { return m_engine.brief(); }

  private:
    KivRelationshipAgentEngine &m_engine;
};

} // namespace lumora
