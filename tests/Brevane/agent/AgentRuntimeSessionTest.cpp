// One run per session at a time, first come first served; other sessions overlap; steering.
#include "tests/Brevane/agent/AgentRuntimeTest.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace brevane;
using namespace brevane::test;
using namespace std::chrono_literals;
using Agent::Block;

namespace {

// Answers every request with an accepted finish, after an optional hook.
class FinishingModel : public AgentModelClient {
  public:
    // Runs inside respond before the reply is built, so a hook that blocks keeps its run in the
    // middle of a model call. When empty, the finish is returned at once.
    std::function<void(const AgentModelRequest &)> hook;

    // Runs of different sessions can be in here at the same time and nothing here locks, so set
    // the hook before starting any run and let it do its own synchronisation.
    AgentModelResponse respond(const AgentModelRequest &request, const TextCallback &,
                               std::stop_token) override {
        if (hook) hook(request);
        return {{finishBlock("f", "completed", "Done")}, AgentTokenUsage{1, 1, 0, 0}};
    }
};

AgentRunRequest sessionRequest(const std::string &sessionID, const std::string &question) {
    auto request = runtimeRequest(AgentRunBudget::standard(), sessionID);
    request.userRequest = question;
    return request;
}

// Polls about once a millisecond for up to five seconds, then checks the condition once more, so
// one that turns true right at the deadline still passes. The function returns void because
// ASSERT_TRUE needs that; a failed assertion leaves only this helper, and the calling test carries
// on.
void waitUntil(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(condition());
}

} // namespace

TEST(AgentRuntimeSessions, RunsOfOneSessionFollowEachOtherInArrivalOrder) {
    auto model = std::make_shared<FinishingModel>();
    std::promise<void> openGate;
    std::shared_future<void> gate = openGate.get_future().share();
    // Only q1 blocks on the gate; q2 and q3 pass straight through once it is their turn. The
    // question is recognised by the first block of the last message, which must be a text block.
    model->hook = [gate](const AgentModelRequest &request) {
        if (request.messages.back().content.at(0).as<Block::Text>()->text == "q1") gate.wait();
    };
    AgentRuntime runtime(model, std::make_shared<MemoryCheckpointStore>());

    // Events arrive on the threads of three runs, so appends are locked. The final comparison
    // reads the log without the lock because every future has been joined by then.
    std::mutex logMutex;
    std::vector<std::string> log;
    // Each async call copies this lambda, but the captures are references, so all copies share one
    // runtime and one log, while each run gets its own executor.
    auto runOne = [&](const std::string &question) {
        RecordingExecutor executor;
        return runtime.run(
            sessionRequest("s", question), {}, executor.executor(), [&](const AgentRuntimeEvent &event) {
                if (event.kind != AgentRuntimeEvent::Kind::trace) return;
                // Keeping just the start and finish of each run gives two entries per run, six in
                // all, so any overlap would show up as two starts in a row.
                if (event.traceEvent.kind != "run_started" && event.traceEvent.kind != "run_finished") return;
                std::lock_guard lock(logMutex);
                log.push_back(event.traceEvent.kind + " " + question);
            });
    };

    auto first = std::async(std::launch::async, runOne, "q1");
    // Starting a thread does not fix when it reaches the runtime, so each run must be seen in the
    // queue before the next is launched. The length counts the running one too: q1, held at the
    // gate, already makes it 1.
    waitUntil([&] { return runtime.sessionQueueLength("s") == 1; });
    auto second = std::async(std::launch::async, runOne, "q2");
    waitUntil([&] { return runtime.sessionQueueLength("s") == 2; });
    auto third = std::async(std::launch::async, runOne, "q3");
    waitUntil([&] { return runtime.sessionQueueLength("s") == 3; });
    // Opened only once all three runs are counted; any earlier and q1 could finish, so the length
    // might never reach 3.
    openGate.set_value();

    EXPECT_EQ(first.get().status, AgentRunStatus::completed);
    EXPECT_EQ(second.get().status, AgentRunStatus::completed);
    EXPECT_EQ(third.get().status, AgentRunStatus::completed);
    EXPECT_EQ(log, (std::vector<std::string>{"run_started q1", "run_finished q1", "run_started q2",
                                             "run_finished q2", "run_started q3", "run_finished q3"}));
    EXPECT_EQ(runtime.sessionQueueLength("s"), 0u);
}

TEST(AgentRuntimeSessions, RunsOfTwoSessionsOverlap) {
    auto model = std::make_shared<FinishingModel>();
    std::promise<void> secondArrived;
    std::shared_future<void> arrived = secondArrived.get_future().share();
    model->hook = [&](const AgentModelRequest &request) {
        // The first session's model call waits until the second session's call is under way;
        // if runs of different sessions were serialised this would time out.
        if (request.sessionID == "s1") {
            EXPECT_EQ(arrived.wait_for(5s), std::future_status::ready);
        } else {
            // A promise can be set only once, so this relies on the second session making exactly
            // one model call, which the immediate finish ensures.
            secondArrived.set_value();
        }
    };
    AgentRuntime runtime(model, std::make_shared<MemoryCheckpointStore>());
    RecordingExecutor e1, e2;
    auto first = std::async(std::launch::async, [&] {
        return runtime.run(sessionRequest("s1", "a"), {}, e1.executor(), nullptr);
    });
    // The first run may be counted before its model call begins. Either order works, because the
    // shared future stays ready once set.
    waitUntil([&] { return runtime.sessionQueueLength("s1") == 1; });
    const auto second = runtime.run(sessionRequest("s2", "b"), {}, e2.executor(), nullptr);
    EXPECT_EQ(second.status, AgentRunStatus::completed);
    EXPECT_EQ(first.get().status, AgentRunStatus::completed);
    EXPECT_EQ(runtime.sessionQueueLength("s1") + runtime.sessionQueueLength("s2"), 0u);
}

TEST(AgentRuntimeSessions, SteeringQueuedBeforeARunReachesItsFirstTurn) {
    // Each text is trimmed, blank ones are dropped, and the rest are joined by newlines under a
    // single heading. In the second case three texts go in, the blank one disappears, and the
    // count is 2.
    const struct {
        std::vector<std::string> steers;
        std::string injected; // empty: no steering message
        std::string detail;
    } cases[] = {
        {{" hello "}, "The user added this while you were working:\nhello", "incorporated 1 user update(s)"},
        {{"first", "  ", "second\n"},
         "The user added this while you were working:\nfirst\nsecond",
         "incorporated 2 user update(s)"},
        {{" \n "}, "", ""},
    };
    for (const auto &c : cases) {
        auto model = std::make_shared<ScriptedModel>();
        model->reply({finishBlock("f", "completed", "Done")});
        AgentRuntime runtime(model, std::make_shared<MemoryCheckpointStore>());
        for (const auto &text : c.steers)
            runtime.steer("s", text);
        // Steering is kept per session; the exact comparisons below would fail if this text leaked
        // into the run.
        runtime.steer("other", "not for this session");
        RecordingExecutor executor;
        const auto result = runtime.run(runtimeRequest(), {}, executor.executor(), nullptr);

        const auto &messages = model->requests.at(0).messages;
        if (c.injected.empty()) {
            EXPECT_EQ(messages.size(), 1u);
            EXPECT_EQ(traceKinds(result),
                      (std::vector<std::string>{"run_started", "model_request", "run_finished"}));
            continue;
        }
        // Fatal, because the next line indexes messages[1].
        ASSERT_EQ(messages.size(), 2u) << c.injected;
        EXPECT_EQ(messages[1], Agent::ChatMessage::user(c.injected));
        ASSERT_EQ(result.trace.at(1).kind, "steered");
        EXPECT_EQ(result.trace.at(1).detail, c.detail);
        EXPECT_FALSE(result.trace.at(1).contextBytes);
    }
}

TEST(AgentRuntimeSessions, SteeringDuringARunJoinsTheNextTurn) {
    auto model = std::make_shared<ScriptedModel>();
    model->reply({Block::toolUse("u1", "read_messages", R"({"person":"Ana"})")});
    model->reply({finishBlock("f", "completed", "Done")});
    AgentRuntime runtime(model, std::make_shared<MemoryCheckpointStore>());
    RecordingExecutor executor;
    // Called between the first and second model calls, on behalf of the active run, so steer has
    // to return without waiting for that run to end.
    executor.answer = [&](const Agent::ToolUse &) {
        runtime.steer("s", "Also mention Friday.");
        return AgentToolOutcome::success("read");
    };
    const auto result = runtime.run(runtimeRequest(), runtimeTools(), executor.executor(), nullptr);
    EXPECT_EQ(result.status, AgentRunStatus::completed);
    const auto &second = model->requests.at(1).messages;
    // The steering text comes after the tool result, which makes it the last message of the second
    // request.
    EXPECT_EQ(second.back(),
              Agent::ChatMessage::user("The user added this while you were working:\nAlso mention Friday."));
    EXPECT_EQ(traceKinds(result), (std::vector<std::string>{"run_started", "model_request", "tool_result",
                                                            "steered", "model_request", "run_finished"}));
}

TEST(AgentRuntimeSessions, SteeringAfterTheLastTurnWaitsForTheNextRun) {
    auto model = std::make_shared<ScriptedModel>();
    // Provides the first scripted step, which is replaced below by one that also steers.
    model->reply({Block::text("Draft")});
    model->reply({finishBlock("f", "completed", "Done")});
    AgentRuntime runtime(model, std::make_shared<MemoryCheckpointStore>());
    auto budget = AgentRunBudget::standard();
    // A plain text draft does not finish a run, so a second call would be needed, and this limit
    // forbids it.
    budget.maxModelCalls = 1;
    // The text arrives while the only allowed model call is under way; the budget check ends
    // the run before the next steering point.
    model->steps.front() = [&runtime](const AgentModelRequest &, const AgentModelClient::TextCallback &,
                                      std::stop_token) {
        runtime.steer("s", "late");
        return AgentModelResponse{{Block::text("Draft")}, AgentTokenUsage{1, 1, 0, 0}};
    };
    RecordingExecutor executor;
    auto first = runtime.run(runtimeRequest(budget), {}, executor.executor(), nullptr);
    EXPECT_EQ(first.status, AgentRunStatus::budgetExhausted);

    auto request = runtimeRequest();
    request.userRequest = "Something else";
    const auto second = runtime.run(request, {}, executor.executor(), nullptr);
    EXPECT_EQ(second.status, AgentRunStatus::completed);
    // The first run made one request, so index 1 is the opening request of the second run. Running
    // out of budget did not discard the queued text.
    EXPECT_EQ(model->requests.at(1).messages.back(),
              Agent::ChatMessage::user("The user added this while you were working:\nlate"));
}

TEST(AgentRuntimeSessions, ToolNamesMustBeDistinctAndNotTheControlTools) {
    auto model = std::make_shared<ScriptedModel>();
    AgentRuntime runtime(model, std::make_shared<MemoryCheckpointStore>());
    RecordingExecutor executor;
    // Either name is refused even when it is the only tool in the list.
    for (const char *name : {"finish", "update_job"}) {
        std::vector<AgentRuntimeTool> tools{
            {Agent::ToolDef(name, "x", "{}"), AgentToolEffect::readOnlyEffect()}};
        EXPECT_THROW(runtime.run(runtimeRequest(), tools, executor.executor(), nullptr),
                     std::invalid_argument)
            << name;
    }
    auto twice = runtimeTools();
    twice.push_back(twice.front());
    EXPECT_THROW(runtime.run(runtimeRequest(), twice, executor.executor(), nullptr), std::invalid_argument);
    // A rejected run must leave no queue entry behind, or later runs of the session would wait for
    // it.
    EXPECT_EQ(runtime.sessionQueueLength("s"), 0u);
    // The tool list is checked before the first model call, which is why the model needs no
    // scripted replies.
    EXPECT_TRUE(model->requests.empty());
}
