// Model calls with retries and tool calls with capability checks, replay and retries.
#include "tests/Brevane/agent/AgentRuntimeTest.hpp"

#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/Hash.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace brevane;
using namespace brevane::test;
using namespace std::chrono_literals;

namespace {

// Members are initialised in declaration order, so model and store must stay above runtime, which
// is built from them. Each test makes its own fixture and so starts with an empty cache and no
// saves.
struct Fixture {
    std::shared_ptr<ScriptedModel> model = std::make_shared<ScriptedModel>();
    std::shared_ptr<MemoryCheckpointStore> store = std::make_shared<MemoryCheckpointStore>();
    AgentRuntime runtime{model, store};
    RecordingExecutor executor;
    AgentRunRequest request = runtimeRequest();
    AgentRuntimeCheckpoint checkpoint = [] {
        AgentRuntimeCheckpoint c;
        // A fixed run ID lets a test spell out the expected idempotency key, which starts with it.
        c.runID = "RUN";
        c.sessionID = "s";
        return c;
    }();

    // Runs one tool call directly, without a model turn. Repeated calls share the same checkpoint,
    // so the second sees what the first cached. The tool use id is "u" each time, so it cannot be
    // what tells two calls apart.
    AgentToolOutcome call(const std::string &tool, const std::string &input) {
        for (const auto &offered : runtimeTools())
            if (offered.definition.name == tool)
                return AgentRuntimeInternal::executeTool(*store, {"u", tool, input}, offered, request,
                                                         checkpoint, executor.executor());
        // A tool name missing from the list is a mistake in the test, so it throws instead of
        // returning an outcome that could be mistaken for a runtime answer.
        throw std::logic_error("no such tool");
    }
};

// Carries no retry information, unlike the scripted relay error, so the retry loop has to treat it
// as final.
struct PlainError : std::runtime_error {
    PlainError() : std::runtime_error("plain") {}
};

} // namespace

TEST(AgentRuntimeModelCalls, RetriesOnlyWhatSaysSoWithGrowingPauses) {
    // The retry count excludes the first attempt: 2 retries allow 1 + 2 = 3 calls, and 0 retries
    // still allow one. The first case scripts three failures so that the last attempt fails too
    // and its error leaves the loop.
    const struct {
        const char *name;
        std::function<void(ScriptedModel &)> script;
        std::int64_t retries;
        std::size_t calls;
    } cases[] = {
        {"retryable, 2 retries",
         [](ScriptedModel &m) {
             m.fail(true);
             m.fail(true);
             m.fail(true);
         },
         2, 3},
        {"retryable, 0 retries", [](ScriptedModel &m) { m.fail(true); }, 0, 1},
        {"not retryable", [](ScriptedModel &m) { m.fail(false); }, 2, 1},
        {"plain error",
         [](ScriptedModel &m) {
             m.step([](const AgentModelRequest &, const AgentModelClient::TextCallback &,
                       std::stop_token) -> AgentModelResponse { throw PlainError(); });
         },
         2, 1},
    };
    for (const auto &c : cases) {
        Fixture f;
        c.script(*f.model);
        EXPECT_ANY_THROW(AgentRuntimeInternal::respondWithRetry(*f.model, {}, c.retries, nullptr, {}))
            << c.name;
        EXPECT_EQ(f.model->requests.size(), c.calls) << c.name;
        // Three calls are needed to have two pauses to compare.
        if (c.calls == 3) {
            const auto firstPause = f.model->callTimes[1] - f.model->callTimes[0];
            const auto secondPause = f.model->callTimes[2] - f.model->callTimes[1];
            EXPECT_GE(firstPause, 200ms);
            EXPECT_GE(secondPause, 400ms);
            // Together with the 400 ms lower bound on the second pause, this upper bound proves
            // that the pause grows; two equal pauses of 400 ms would pass the lower bounds alone.
            EXPECT_LT(firstPause, 400ms);
        }
    }

    // One failure and one good reply with a single retry allowed: the caller gets the second reply
    // and sees nothing of the first error.
    Fixture f;
    f.model->fail(true);
    f.model->text("fine");
    EXPECT_EQ(AgentRuntimeInternal::respondWithRetry(*f.model, {}, 1, [](const std::string &) {}, {}).blocks,
              std::vector<Agent::Block>{Agent::Block::text("fine")});
}

TEST(AgentRuntimeModelCalls, CancellationDuringAPauseEndsAtOnce) {
    Fixture f;
    std::stop_source stop;
    // Cancelled as the failed call returns, so the 200 ms pause before the retry is under way.
    f.model->step([&](const AgentModelRequest &, const AgentModelClient::TextCallback &,
                      std::stop_token) -> AgentModelResponse {
        stop.request_stop();
        throw FlakyRelayError(true);
    });
    // Scripted so that a retry made in spite of the stop would succeed, and the missing exception
    // would then expose it.
    f.model->text("never");
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_THROW(AgentRuntimeInternal::respondWithRetry(*f.model, {}, 2, nullptr, stop.get_token()),
                 Cancelled);
    // Shorter than the 200 ms pause, so a loop that slept it out before noticing the stop would
    // fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 190ms);
    EXPECT_EQ(f.model->requests.size(), 1u);
}

TEST(AgentRuntimeToolCalls, CapabilityNotGranted) {
    Fixture f;
    const auto outcome = f.call("add_note", "{}");
    EXPECT_EQ(outcome, (AgentToolOutcome{AgentToolStatus::blocked,
                                         "Capability 'writeMemory' was not granted for this run.",
                                         {},
                                         std::nullopt,
                                         false}));
    // The refusal comes before any side effect: nothing runs, nothing is saved, and no cache entry
    // is left that could replay the refusal later.
    EXPECT_TRUE(f.executor.calls.empty());
    EXPECT_TRUE(f.checkpoint.executionCache.empty());
    EXPECT_TRUE(f.store->saves.empty());
}

TEST(AgentRuntimeToolCalls, ExternalCallRunsOnceWhateverTheKeyOrder) {
    Fixture f;
    f.executor.answer = [](const Agent::ToolUse &) {
        return AgentToolOutcome::success(
            "Sent", {}, AgentActionReceipt{"r1", AgentCapability::sendMessages, "Sent", std::nullopt});
    };
    const auto first = f.call("send_message", R"({"b":1,"a":2})");
    // Sorting the keys and dropping the spaces turns both inputs into {"a":2,"b":1}, so this call
    // finds the first outcome in the cache and the message is not sent twice.
    const auto second = f.call("send_message", R"({ "a": 2, "b": 1 })");
    EXPECT_EQ(first, second);
    ASSERT_EQ(f.executor.calls.size(), 1u);
    const auto &context = f.executor.calls[0].second;
    // The key is the run ID, a colon and a hash of the tool name, a newline and the normalised
    // input. Both sides of the comparison depend on that exact form, so changing the normalisation
    // changes the keys.
    EXPECT_EQ(context.idempotencyKey, "RUN:" + fnv1a64Hex16("send_message\n{\"a\":2,\"b\":1}"));
    EXPECT_EQ(context.runID, "RUN");
    EXPECT_EQ(context.sessionID, "s");
    EXPECT_EQ(context.userRequest, f.request.userRequest);
    EXPECT_EQ(context.authority, f.request.authority);

    // The pending outcome was saved before the executor ran, and only once.
    ASSERT_EQ(f.store->saves.size(), 1u);
    // The saved copy still holds the pending text while the live checkpoint holds the real
    // outcome. If the process died during the call, a restart would load the pending entry and
    // know that the action may have happened.
    EXPECT_EQ(f.store->saves[0].executionCache.begin()->second.summary, AgentRuntimeInternal::pendingSummary);
    EXPECT_EQ(f.checkpoint.executionCache.begin()->second, first);
    // A changed input is another call.
    f.call("send_message", R"({"a":3})");
    EXPECT_EQ(f.executor.calls.size(), 2u);
}

TEST(AgentRuntimeToolCalls, PendingOutcomeFromACheckpointBlocksTheCall) {
    Fixture f;
    const AgentToolOutcome pending{
        AgentToolStatus::blocked, std::string(AgentRuntimeInternal::pendingSummary), {}, std::nullopt, false};
    // Seeds the cache as a restart after an interrupted call would find it. The key is built from
    // compact JSON and the call below uses spaced JSON, so the match also depends on
    // normalisation.
    f.checkpoint.executionCache[AgentRuntimeInternal::executionKey("add_task", R"({"title":"Deck"})")] =
        pending;
    EXPECT_EQ(f.call("add_task", R"({ "title" : "Deck" })"), pending);
    EXPECT_EQ(pending.summary,
              "A previous attempt may have been interrupted before its result was recorded. Inspect "
              "current state before deciding whether another action is safe.");
    // The pending entry is returned as it stands and the tool stays untouched, because running it
    // again could repeat an action that already took effect.
    EXPECT_TRUE(f.executor.calls.empty());
    EXPECT_TRUE(f.store->saves.empty());
}

TEST(AgentRuntimeToolCalls, ReadsRunEveryTimeAndKeepTheLatestOutcome) {
    Fixture f;
    // Numbers the answers, so the cached summary shows which of the two reads it came from.
    int n = 0;
    f.executor.answer = [&n](const Agent::ToolUse &) {
        return AgentToolOutcome::success("read " + std::to_string(++n));
    };
    f.call("read_messages", R"({"person":"Ana"})");
    f.call("read_messages", R"({"person":"Ana"})");
    EXPECT_EQ(f.executor.calls.size(), 2u);
    // The cache is keyed by the readable text, tool name, newline and compact input; the hash
    // appears in the idempotency key.
    EXPECT_EQ(f.checkpoint.executionCache.at("read_messages\n{\"person\":\"Ana\"}").summary, "read 2");
    EXPECT_TRUE(f.store->saves.empty()); // reads save no pending outcome
}

TEST(AgentRuntimeToolCalls, ExecutorRetries) {
    // A repeat needs both a failed status and the retryable flag. The last case sets the flag on a
    // blocked outcome and still gets a single call.
    const struct {
        const char *name;
        AgentToolOutcome answer;
        std::int64_t maxToolRetries;
        std::size_t calls;
    } cases[] = {
        {"failed retryable, 2 retries", AgentToolOutcome::failed("busy", true), 2, 3},
        {"failed retryable, 0 retries", AgentToolOutcome::failed("busy", true), 0, 1},
        {"failed, not retryable", AgentToolOutcome::failed("bad", false), 2, 1},
        {"blocked marked retryable", {AgentToolStatus::blocked, "no", {}, std::nullopt, true}, 2, 1},
    };
    for (const auto &c : cases) {
        Fixture f;
        f.request.budget.maxToolRetries = c.maxToolRetries;
        f.executor.answer = [&](const Agent::ToolUse &) { return c.answer; };
        EXPECT_EQ(f.call("add_task", "{}"), c.answer) << c.name;
        ASSERT_EQ(f.executor.calls.size(), c.calls) << c.name;
        // Each attempt carries the same key, so a receiver can recognise a retry as the same
        // action.
        for (const auto &call : f.executor.calls)
            EXPECT_EQ(call.second.idempotencyKey, f.executor.calls[0].second.idempotencyKey);
        // The final failure replaces the pending entry in the cache, so the checkpoint does not
        // keep claiming that the call was interrupted.
        EXPECT_EQ(f.checkpoint.executionCache.begin()->second, c.answer) << c.name;
    }
}

TEST(AgentRuntimeToolCalls, SummaryIsBoundedAndAThrowingExecutorIsAFailedCall) {
    Fixture f;
    f.executor.answer = [](const Agent::ToolUse &) {
        return AgentToolOutcome::success(std::string(48001, 's'));
    };
    const auto outcome = f.call("read_messages", "{}");
    // The kept 47,920 characters and the 53-character notice, newline included, make 47,973, so
    // the shortened summary is smaller than the 48,001 characters that came in.
    EXPECT_EQ(outcome.summary,
              std::string(47920, 's') + "\n[truncated by runtime; narrow or paginate the query]");

    f.executor.answer = [](const Agent::ToolUse &) -> AgentToolOutcome { throw std::runtime_error("bug"); };
    // The exception becomes a plain, non-retryable failure, and its own text "bug" does not reach
    // the summary.
    EXPECT_EQ(f.call("add_task", "{}"), AgentToolOutcome::failed("The tool did not run.", false));
}
