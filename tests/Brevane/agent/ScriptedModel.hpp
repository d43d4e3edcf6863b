/*
 * Queues step functions that stand in for model answers. A test fills the queue, and every respond
 * call then logs its request and time, takes the front step and runs it. The mutex is taken only
 * inside respond; the filling methods and the public logs go without it, so queue the script
 * before, and read the logs after, other threads use the model.
 */
#pragma once
// A model port that answers from a script, records every request and when it came, and can
// fail, stream text or wait for cancellation.
#include "Brevane/agent/AgentModelClient.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace brevane::test {

// Two bases let one throw be caught as a runtime_error or asked, as an AgentRetryableError,
// whether to retry.
struct FlakyRelayError : std::runtime_error, AgentRetryableError {
    explicit FlakyRelayError(bool retry) : std::runtime_error("flaky"), m_retry(retry) {}
    bool isRetryable() const override { return m_retry; }
    bool m_retry;
};

class ScriptedModel : public AgentModelClient {
  public:
    using Step =
        std::function<AgentModelResponse(const AgentModelRequest &, const TextCallback &, std::stop_token)>;

    // A reply whose text pieces stream first, then the blocks (text joined unless blocks given).
    void reply(std::vector<Agent::Block> blocks, std::vector<std::string> pieces = {},
               std::optional<AgentTokenUsage> usage = AgentTokenUsage{1, 1, 0, 0}) {
        // Captures by copy, since the step runs after reply has returned.
        steps.push_back([=](const AgentModelRequest &, const TextCallback &onText, std::stop_token) {
            for (const auto &piece : pieces)
                onText(piece);
            return AgentModelResponse{blocks, usage};
        });
    }
    void text(const std::string &answer) { reply({Agent::Block::text(answer)}, {answer}); }
    void fail(bool retryable) {
        steps.push_back(
            [retryable](const AgentModelRequest &, const TextCallback &,
                        std::stop_token) -> AgentModelResponse { throw FlakyRelayError(retryable); });
    }
    void step(Step s) { steps.push_back(std::move(s)); }

    AgentModelResponse respond(const AgentModelRequest &request, const TextCallback &onText,
                               std::stop_token stop) override {
        Step next;
        {
            std::lock_guard lock(m_mutex);
            // Logged before the check for an empty script, so a surplus call still shows up in
            // both logs.
            requests.push_back(request);
            callTimes.push_back(std::chrono::steady_clock::now());
            if (steps.empty()) throw std::logic_error("script exhausted");
            next = std::move(steps.front());
            steps.pop_front();
        }
        // Runs outside the lock, so a step that waits on its stop token doesn't hold up a
        // concurrent respond.
        return next(request, onText, stop);
    }

    std::deque<Step> steps;
    std::vector<AgentModelRequest> requests;
    std::vector<std::chrono::steady_clock::time_point> callTimes;

  private:
    std::mutex m_mutex;
};

} // namespace brevane::test
