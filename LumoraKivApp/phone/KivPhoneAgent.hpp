#pragma once
// What the phone conversation needs of the agent engine: ask a question and hear the answer of
// that run, the status line of the tool it is running, and the desk brief. The application's
// engine answers through KivPhoneEngineAgent; tests give a fake.
//
// Main thread only; `done` is called there, exactly once.
#include "LumoraKivApp/intelligence/KivDeskBrief.hpp"
#include "LumoraKivApp/state/KivAppStateTypes.hpp"

#include "Brevane/foundation/Line.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

class KivPhoneAgent {
  public:
    // The run's answer and the actions it prepared.
    struct Answer {
        std::string text;
        std::vector<KivAppStateTypes::AgentAction> actions;
    };
    using Done = std::function<void(std::optional<Answer>)>;

    virtual ~KivPhoneAgent() = default;
    // False once the engine behind the agent is gone: the conversation then has no agent.
    virtual bool present() const { return true; }
    // A text in the user's own words.
    virtual void ask(const std::string &query, Done done) = 0;
    // A fired standing task's prompt: none of its words are the user's, so the write tools do not
    // take them as the user's request, and a prompt holding others' words marks the run.
    virtual void runTask(const brevane::text::Line &prompt, Done done) = 0;
    // The running tool's one-line status; none when no tool runs.
    virtual std::optional<std::string> toolStatus() const = 0;
    virtual std::optional<KivDeskBrief> brief() const = 0;
};

} // namespace lumora
