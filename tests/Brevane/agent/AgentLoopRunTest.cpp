/*
 * Drives whole runs of the lean agent loop against a scripted model and checks what comes out:
 * status, answer, trace, events, executed calls and the requests the model received. Each test
 * queues the model's steps in order, builds a request and passes both to runLoop, which records
 * everything the callbacks see. The loop calls the model, runs the requested tools, feeds their
 * results into the next request and goes on until a text reply, a stop call, a failure, a
 * cancellation or a spent budget ends it. The trace kinds, in order, are the main evidence of the
 * path taken.
 */
#include "Brevane/agent/AgentLoopInternal.hpp"

#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "tests/Brevane/agent/ScriptedModel.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace brevane;
using Agent::Block;
using brevane::test::ScriptedModel;

namespace {

// Holds what loop.run returned next to what its two callbacks saw, so that the trace in the result
// can be held against the live events.
struct Run {
    AgentRunResult result;
    std::vector<AgentRuntimeEvent> events;
    std::vector<std::pair<Agent::ToolUse, AgentToolExecutionContext>> executed;
};

// Tests change the returned request before running it. Fields of the budget changed that way skip
// the constructor's floors.
AgentLoop::Request request(AgentLoop::Budget budget = AgentLoop::Budget::standard()) {
    AgentLoop::Request r;
    r.sessionID = "session-1";
    r.userRequest = "What did Ana ask for?";
    r.systemPrompt = "You are the coach.";
    r.authority = AgentAuthority::readOnly();
    r.budget = budget;
    return r;
}

// The loop adds its own stop tool to these, so scripts may call stop without an entry here, and an
// entry of that name would be refused.
const std::vector<AgentRuntimeTool> kTools{
    {Agent::ToolDef("read_messages", "Read", R"({"type":"object"})"),
     AgentToolEffect::read(AgentCapability::readCorpus)},
    {Agent::ToolDef("add_task", "Add", R"({"type":"object"})"),
     AgentToolEffect::localReversible(AgentCapability::manageTasks)},
};

// Without a tool function every executed call succeeds with "ok". The default stop token can never
// be triggered.
Run runLoop(const std::shared_ptr<ScriptedModel> &model, const AgentLoop::Request &req,
            std::function<AgentToolOutcome(const Agent::ToolUse &)> tool = nullptr,
            std::stop_token stop = {}) {
    Run run;
    // Shared by both callbacks, so their records stay whole even if they are called from different
    // threads. The tool function runs with the lock held, which also keeps scripted tools from
    // overlapping.
    std::mutex mutex;
    AgentLoop loop(model);
    run.result = loop.run(
        req, kTools,
        [&](const Agent::ToolUse &use, const AgentToolExecutionContext &context) {
            std::lock_guard lock(mutex);
            // Recorded before the tool runs, so the call is kept even when the tool throws.
            run.executed.emplace_back(use, context);
            return tool ? tool(use) : AgentToolOutcome::success("ok");
        },
        [&](const AgentRuntimeEvent &event) {
            std::lock_guard lock(mutex);
            run.events.push_back(event);
        },
        stop);
    return run;
}

std::vector<std::string> kinds(const AgentRunResult &result) {
    std::vector<std::string> out;
    for (const auto &e : result.trace)
        out.push_back(e.kind);
    return out;
}

// Finds the first entry of the kind only; later ones have to be read by their index in the trace.
// The placeholder makes a missing kind fail the comparison visibly.
std::string detailOf(const AgentRunResult &result, const std::string &kind) {
    for (const auto &e : result.trace)
        if (e.kind == kind) return e.detail;
    return "<none>";
}

} // namespace

TEST(AgentLoopRun, PlainTextReply) {
    auto model = std::make_shared<ScriptedModel>();
    // The second argument lists the pieces streamed while the call runs. They reach the event
    // callback with their spaces intact, whereas the answer is trimmed and leaves the thinking
    // out.
    model->reply({Block::thinking("hm", "sig"), Block::text("  She asked for the deck. \n")},
                 {"  She asked", " for the deck. \n"});
    const auto run = runLoop(model, request());

    EXPECT_EQ(run.result.status, AgentRunStatus::completed);
    EXPECT_EQ(run.result.answer, "She asked for the deck.");
    EXPECT_EQ(kinds(run.result),
              (std::vector<std::string>{"run_started", "model_request", "model_response", "run_finished"}));
    EXPECT_EQ(run.result.trace[0].detail, "session queued and started");
    EXPECT_EQ(run.result.trace[1].detail, "round 1");
    EXPECT_EQ(run.result.trace[2].detail, "round 1");
    EXPECT_EQ(run.result.trace[3].detail, "completed");
    // The context size is recorded with the model request. The fixed operating text alone passes
    // 1,000 bytes, so a smaller figure would mean the system prompt was not counted.
    ASSERT_TRUE(run.result.trace[1].contextBytes);
    EXPECT_GT(*run.result.trace[1].contextBytes, 1000);
    EXPECT_FALSE(run.result.trace[0].contextBytes);
    // Sequence numbers start at 0 and have no gaps, so an entry's number is also its index.
    for (std::size_t i = 0; i < run.result.trace.size(); ++i)
        EXPECT_EQ(run.result.trace[i].sequence, static_cast<std::int64_t>(i));

    // Events: traces in order, the text pieces between model_request and model_response.
    std::vector<std::string> seen;
    // An event carries either a piece of text or a trace entry; its kind decides which field to
    // read.
    for (const auto &e : run.events)
        seen.push_back(e.kind == AgentRuntimeEvent::Kind::text ? "text:" + e.text : e.traceEvent.kind);
    EXPECT_EQ(seen, (std::vector<std::string>{"run_started", "model_request", "text:  She asked",
                                              "text: for the deck. \n", "model_response", "run_finished"}));

    ASSERT_EQ(model->requests.size(), 1u);
    const auto &sent = model->requests[0];
    // Turns count from 0, while the trace counts rounds from 1.
    EXPECT_EQ(sent.turn, 0);
    EXPECT_EQ(sent.sessionID, "session-1");
    EXPECT_EQ(sent.runID, run.result.runID);
    EXPECT_TRUE(isUUID(run.result.runID));
    EXPECT_EQ(sent.maxOutputTokens, 24576);
    EXPECT_EQ(sent.system, AgentLoopInternal::system("You are the coach.", AgentAuthority::readOnly()));
    EXPECT_EQ(sent.messages,
              std::vector<Agent::ChatMessage>{Agent::ChatMessage::user("What did Ana ask for?")});
    // Both of the caller's tools come first and stop last. add_task is offered too, although the
    // authority here is read-only.
    ASSERT_EQ(sent.tools.size(), 3u);
    EXPECT_EQ(sent.tools[2].name, "stop");
    EXPECT_EQ(run.result.job.goal, "What did Ana ask for?");
    EXPECT_EQ(run.result.usage, (AgentTokenUsage{1, 1, 0, 0}));
    EXPECT_FALSE(run.result.checkpoint);
}

// Prior messages go in front as they were. The opening context is not a message of its own but
// shares one user message with the question, parted by a blank line.
TEST(AgentLoopRun, OpeningContextAndPriorHistory) {
    auto model = std::make_shared<ScriptedModel>();
    model->text("ok");
    auto req = request();
    req.openingContext = "Today is Monday.";
    // One pair is well inside the standard limits of 8 messages and 12,000 bytes, so nothing is
    // dropped.
    req.priorMessages = {Agent::ChatMessage::user("old q"), Agent::ChatMessage::assistant("old a")};
    runLoop(model, req);
    EXPECT_EQ(model->requests[0].messages,
              (std::vector<Agent::ChatMessage>{
                  Agent::ChatMessage::user("old q"), Agent::ChatMessage::assistant("old a"),
                  Agent::ChatMessage::user("Today is Monday.\n\nWhat did Ana ask for?")}));
}

// One row per way a run can end without executing a tool. Each row gives the model's script, a
// change to the budget and the exact trace expected.
TEST(AgentLoopRun, Endings) {
    struct Case {
        const char *name;
        std::function<void(ScriptedModel &)> script;
        // Applied to a finished budget, so values the constructor would raise get through: zero
        // rounds, a negative number of seconds, negative retries. Negative retries behave like
        // none, and the first failure is final.
        std::function<void(AgentLoop::Budget &)> tweak;
        bool cancelFirst;
        AgentRunStatus status;
        std::string answer;
        std::vector<std::string> kinds;
    };
    const Case cases[] = {
        {"no rounds",
         [](ScriptedModel &) {},
         [](AgentLoop::Budget &b) { b.maxRounds = 0; },
         false,
         AgentRunStatus::budgetExhausted,
         "The run reached its round budget before it could answer.",
         {"run_started", "run_finished"}},
        {"retryable twice",
         [](ScriptedModel &m) {
             // The standard budget allows one retry, so two failures use up both attempts. They
             // share a single model_request entry, since a retry belongs to the same round.
             m.fail(true);
             m.fail(true);
         },
         [](AgentLoop::Budget &) {},
         false,
         AgentRunStatus::failed,
         "The model connection failed before the work could be completed.",
         {"run_started", "model_request", "model_retry", "model_failed", "run_finished"}},
        {"not retryable",
         [](ScriptedModel &m) { m.fail(false); },
         [](AgentLoop::Budget &) {},
         false,
         AgentRunStatus::failed,
         "The model connection failed before the work could be completed.",
         {"run_started", "model_request", "model_failed", "run_finished"}},
        {"not an error type",
         [](ScriptedModel &m) {
             // Throws an int, which a handler for std::exception would not catch. It has to end
             // the run as a failure without a retry.
             m.step([](const AgentModelRequest &, const AgentModelClient::TextCallback &,
                       std::stop_token) -> AgentModelResponse { throw 42; });
         },
         [](AgentLoop::Budget &) {},
         false,
         AgentRunStatus::failed,
         "The model connection failed before the work could be completed.",
         {"run_started", "model_request", "model_failed", "run_finished"}},
        {"negative retries",
         [](ScriptedModel &m) { m.fail(true); },
         [](AgentLoop::Budget &b) { b.maxModelRetries = -1; },
         false,
         AgentRunStatus::failed,
         "The model connection failed before the work could be completed.",
         {"run_started", "model_request", "model_failed", "run_finished"}},
        {"retry then answer",
         [](ScriptedModel &m) {
             // The trace goes from model_retry straight to model_response, with no second
             // model_request for the repeated call.
             m.fail(true);
             m.text("fine");
         },
         [](AgentLoop::Budget &) {},
         false,
         AgentRunStatus::completed,
         "fine",
         {"run_started", "model_request", "model_retry", "model_response", "run_finished"}},
        {"cancelled in call",
         [](ScriptedModel &m) {
             // A cancellation thrown by the call itself ends the run as blocked, not failed, and
             // leaves neither a retry nor a model_failed entry.
             m.step([](const AgentModelRequest &, const AgentModelClient::TextCallback &,
                       std::stop_token) -> AgentModelResponse { throw Cancelled(); });
         },
         [](AgentLoop::Budget &) {},
         false,
         AgentRunStatus::blocked,
         "The run was cancelled.",
         {"run_started", "model_request", "run_finished"}},
        {"cancelled at start",
         [](ScriptedModel &) {},
         [](AgentLoop::Budget &) {},
         true,
         AgentRunStatus::blocked,
         "The run was cancelled.",
         {"run_started", "run_finished"}},
        {"time budget",
         [](ScriptedModel &) {},
         [](AgentLoop::Budget &b) { b.maxSeconds = -1; },
         false,
         AgentRunStatus::budgetExhausted,
         "The run reached its time budget before it could answer.",
         {"run_started", "run_finished"}},
        {"stop needs input",
         [](ScriptedModel &m) {
             // A readable stop call wins over the rest of its reply: its reason becomes the answer
             // in place of "Let me ask.", and the read_messages call beside it is not run.
             m.reply({Block::text("Let me ask."),
                      Block::toolUse("s1", "stop", R"({"status":"needs_input","reason":"Which Ana?"})"),
                      Block::toolUse("t1", "read_messages", "{}")});
         },
         [](AgentLoop::Budget &) {},
         false,
         AgentRunStatus::needsInput,
         "Which Ana?",
         {"run_started", "model_request", "model_response", "run_finished"}},
        {"stop completed is blocked",
         [](ScriptedModel &m) {
             // The tool's schema does not list "completed". The run ends as blocked, so the model
             // cannot declare success this way, but its reason still becomes the answer.
             m.reply({Block::toolUse("s1", "stop", R"({"status":"completed","reason":"done"})")});
         },
         [](AgentLoop::Budget &) {},
         false,
         AgentRunStatus::blocked,
         "done",
         {"run_started", "model_request", "model_response", "run_finished"}},
        {"thinking only",
         [](ScriptedModel &m) { m.reply({Block::thinking("t", "s")}); },
         [](AgentLoop::Budget &) {},
         false,
         AgentRunStatus::completed,
         "",
         {"run_started", "model_request", "model_response", "run_finished"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = std::make_shared<ScriptedModel>();
        c.script(*model);
        // Built anew for each row, so one row's budget change cannot leak into the next.
        auto req = request();
        c.tweak(req.budget);
        std::stop_source source;
        // Requested before the run starts, so the loop must notice it ahead of the first model
        // call.
        if (c.cancelFirst) source.request_stop();
        const auto run = runLoop(model, req, nullptr, source.get_token());
        EXPECT_EQ(run.result.status, c.status);
        EXPECT_EQ(run.result.answer, c.answer);
        EXPECT_EQ(kinds(run.result), c.kinds);
        // The closing trace entry carries the status in its raw text form.
        EXPECT_EQ(run.result.trace.back().detail, rawValue(c.status));
        // A step left over would mean the run ended earlier than the row intends, even if status
        // and answer happened to match.
        EXPECT_TRUE(model->steps.empty()) << "every scripted step is used";
        EXPECT_TRUE(run.executed.empty()) << "no tool ran";
    }
}

TEST(AgentLoopRun, RetryWaitsAndReportsTheErrorType) {
    auto model = std::make_shared<ScriptedModel>();
    model->fail(true);
    model->fail(true);
    const auto run = runLoop(model, request());
    // The entry names the attempt about to start, not the one that failed.
    EXPECT_EQ(detailOf(run.result, "model_retry"), "attempt 2");
    // The detail is the name of the error's type, not its message.
    EXPECT_EQ(detailOf(run.result, "model_failed"), "FlakyRelayError");
    ASSERT_EQ(model->callTimes.size(), 2u);
    // Only a lower bound on the pause, so a slow machine cannot make it fail. The cancellation
    // test below relies on this figure to tell a shortened pause from a full one.
    EXPECT_GE(model->callTimes[1] - model->callTimes[0], std::chrono::milliseconds(195));
    // A repeated call keeps the turn number of the failed one.
    EXPECT_EQ(model->requests[0].turn, model->requests[1].turn);
    EXPECT_EQ(run.result.usage, AgentTokenUsage{}) << "failed calls add nothing";
}

// Follows one full round: the model asks for a tool, the result goes back with its evidence, and
// the next reply cites that evidence.
TEST(AgentLoopRun, ToolRoundThenCitedAnswer) {
    auto model = std::make_shared<ScriptedModel>();
    model->reply({Block::text("Looking."), Block::toolUse("u1", "read_messages", R"({"q":"deck"})")},
                 {"Looking."}, AgentTokenUsage{100, 10, 5, 1});
    // Cites one id the tool returned and one that nothing returned. The missing usage makes the
    // loop estimate it.
    model->reply({Block::text("He asked for the deck [message:7] and the notes [nope].")}, {}, std::nullopt);
    const auto run = runLoop(model, request(), [](const Agent::ToolUse &) {
        return AgentToolOutcome::success(
            "1 message", {AgentEvidence{"message:7", "Messages", "send the deck", std::nullopt}});
    });

    EXPECT_EQ(run.result.status, AgentRunStatus::completed);
    // A marker for known evidence is taken out together with the space before it and reported as a
    // citation. "[nope]" matches no evidence, so it stays in the text.
    EXPECT_EQ(run.result.answer, "He asked for the deck and the notes [nope].");
    EXPECT_EQ(run.result.citedEvidenceIDs, std::vector<std::string>{"message:7"});
    EXPECT_TRUE(run.result.citedReceiptIDs.empty());
    EXPECT_EQ(run.result.evidence.count("message:7"), 1u);
    EXPECT_EQ(kinds(run.result),
              (std::vector<std::string>{"run_started", "model_request", "model_response", "tools_started",
                                        "tool_result", "tools_finished", "model_request", "model_response",
                                        "run_finished"}));
    EXPECT_EQ(detailOf(run.result, "tools_started"), "1 call(s)");
    EXPECT_EQ(detailOf(run.result, "tool_result"), "read_messages: success");
    // Index 6 is the second model_request, which detailOf cannot reach.
    EXPECT_EQ(run.result.trace[6].detail, "round 2");

    ASSERT_EQ(run.executed.size(), 1u);
    // The key joins the run's id with the call's id, so two calls of one run share a key only if
    // the model repeats an id.
    EXPECT_EQ(run.executed[0].second.idempotencyKey, run.result.runID + ":u1");
    EXPECT_EQ(run.executed[0].second.sessionID, "session-1");

    ASSERT_EQ(model->requests.size(), 2u);
    EXPECT_EQ(model->requests[1].turn, 1);
    const auto &messages = model->requests[1].messages;
    // The question, the assistant's turn with the call, then the results.
    ASSERT_EQ(messages.size(), 3u);
    // Evidence is written below the tool's own text, one line with the id in brackets, which is
    // how the model learns what it may cite.
    EXPECT_EQ(messages[2].content,
              std::vector<Block>{Block::toolResult("u1", "1 message\n[message:7] send the deck")});

    // The second reply carried no usage: estimated from the context and the reply's wire size.
    const std::int64_t bytes = *run.result.trace[6].contextBytes;
    // Counts the reply as sent, citation marker included, not the trimmed answer.
    const std::int64_t replyBytes = AgentLoopInternal::blockBytes(
        {Block::text("He asked for the deck [message:7] and the notes [nope].")});
    // The estimate is a quarter of the bytes, each side divided as integers, so 4,003 bytes count
    // as 1,000 tokens. It is added to the 100 and 10 reported for the first call; the last two
    // fields get nothing from it.
    EXPECT_EQ(run.result.usage, (AgentTokenUsage{100 + bytes / 4, 10 + replyBytes / 4, 5, 1}));
}

TEST(AgentLoopRun, UndecodableStopRunsAsATool) {
    auto model = std::make_shared<ScriptedModel>();
    // The stop input lacks the required reason, so it cannot be read as an ending and is handed to
    // the executor like an ordinary call. The unknown tool is answered by the loop itself and
    // never reaches the executor, though both count as started.
    model->reply(
        {Block::toolUse("s1", "stop", R"({"status":"blocked"})"), Block::toolUse("u2", "nope", "{}")});
    model->text("done");
    const auto run = runLoop(model, request());
    EXPECT_EQ(run.result.status, AgentRunStatus::completed);
    EXPECT_EQ(detailOf(run.result, "tools_started"), "2 call(s)");
    ASSERT_EQ(run.executed.size(), 1u);
    EXPECT_EQ(run.executed[0].first.name, "stop");
    // Results keep the order of the calls, so index 1 belongs to "u2".
    const auto &results = model->requests[1].messages.back().content;
    EXPECT_EQ(results[1],
              Block::toolError("u2", "Unknown tool 'nope'. Inspect the available tool definitions."));
}

TEST(AgentLoopRun, RoundsRunOutWithTheLatestText) {
    for (bool withText : {true, false}) {
        auto model = std::make_shared<ScriptedModel>();
        // Two rounds, with the other values equal to the standard budget.
        auto req = request(AgentLoop::Budget(2, 120, 24576, 1, 2, 8, 12000, 300000, 32000));
        for (int i = 0; i < 2; ++i) {
            std::vector<Block> blocks{Block::toolUse("u" + std::to_string(i), "read_messages", "{}")};
            // Only the first round has text. The answer must therefore come from the latest round
            // that said something, not simply from the last one.
            if (withText && i == 0) blocks.insert(blocks.begin(), Block::text("Checking messages."));
            model->reply(blocks);
        }
        const auto run = runLoop(model, req);
        EXPECT_EQ(run.result.status, AgentRunStatus::budgetExhausted);
        EXPECT_EQ(run.result.answer, withText ? "Checking messages."
                                              : "The run reached its round budget before it could answer.");
        // The calls of the final round are still executed, although no model call is left to read
        // their results.
        EXPECT_EQ(run.executed.size(), 2u);
    }
}

// A server tool runs on the provider's side. A reply that ends with such a use and no result is
// unfinished: the loop sends it back unchanged and asks again, without calling the executor.
TEST(AgentLoopRun, PendingServerToolUseTakesARound) {
    auto model = std::make_shared<ScriptedModel>();
    const std::vector<Block> pending{Block::text("Searching the web."),
                                     Block::serverToolUse("s1", "web_search", "{}")};
    model->reply(pending);
    // The result arrives with the next reply and is traced after that reply's model_response. The
    // answer is the text of this reply alone, without "Searching the web."
    model->reply({Block::serverToolResult(R"({"type":"web_search_tool_result"})"), Block::text("Sunny.")});
    const auto run = runLoop(model, request());
    EXPECT_EQ(run.result.answer, "Sunny.");
    EXPECT_EQ(kinds(run.result),
              (std::vector<std::string>{"run_started", "model_request", "model_response", "model_request",
                                        "model_response", "server_tool_result", "run_finished"}));
    // The pending turn is the last message of the new request, with no user message after it.
    EXPECT_EQ(model->requests[1].messages.back(),
              (Agent::ChatMessage{Agent::ChatMessage::Role::assistant, pending}));
}

TEST(AgentLoopRun, CompactsEveryRoundWhenTheThresholdIsZero) {
    auto model = std::make_shared<ScriptedModel>();
    model->reply({Block::toolUse("u1", "read_messages", "{}")});
    model->text("done");
    auto req = request();
    // Set on the field because the constructor would raise it to 16,000.
    req.budget.compactAtBytes = 0;
    const auto run = runLoop(model, req);
    // Compaction is traced in both rounds, each time ahead of the model request, although these
    // conversations are too short to lose a message.
    EXPECT_EQ(kinds(run.result),
              (std::vector<std::string>{"run_started", "context_compacted", "model_request", "model_response",
                                        "tools_started", "tool_result", "tools_finished", "context_compacted",
                                        "model_request", "model_response", "run_finished"}));
    EXPECT_EQ(run.result.trace[1].contextBytes, run.result.trace[2].contextBytes);
    EXPECT_EQ(run.result.trace[1].detail, "preserved evidence and recent turns");
}

TEST(AgentLoopRun, CompactedRequestHoldsTheQuestion) {
    auto model = std::make_shared<ScriptedModel>();
    // Three tool rounds add two messages each to the question. The fourth request thus has seven,
    // the first count at which condensing writes a summary.
    for (int i = 0; i < 3; ++i)
        model->reply({Block::toolUse("u" + std::to_string(i), "read_messages", "{}")});
    model->text("done");
    auto req = request();
    req.openingContext = "Recent threads: none.";
    req.budget.compactAtBytes = 0;
    runLoop(model, req);
    ASSERT_EQ(model->requests.size(), 4u);
    const auto &messages = model->requests[3].messages;
    ASSERT_EQ(messages.size(), 7u); // the summary in place of the question, then six turns
    // rfind with position 0 tests whether the text starts with the given string. The summary
    // quotes the bare question, without the opening context that was joined to it.
    EXPECT_EQ(
        messages[0].content.at(0).as<Block::Text>()->text.rfind(
            "EARLIER WORK, CONDENSED — this replaces the turns above it.\nUser request: What did Ana ask "
            "for?\nEvidence gathered",
            0),
        0u);
}

TEST(AgentLoopRun, RejectsDuplicateToolNames) {
    AgentLoop loop(std::make_shared<ScriptedModel>());
    // Clashes with the stop tool the loop adds itself. Both callbacks may be null here because the
    // list is refused before anything is run.
    const std::vector<AgentRuntimeTool> tools{
        {Agent::ToolDef("stop", "", "{}"), AgentToolEffect::readOnlyEffect()}};
    EXPECT_THROW(loop.run(request(), tools, nullptr, nullptr), std::invalid_argument);
}

TEST(AgentLoopRun, CancellationCutsTheRetryPauseShort) {
    auto model = std::make_shared<ScriptedModel>();
    std::stop_source source;
    // The error is retryable, so the loop records a retry and enters the pause with the stop
    // already requested.
    model->step([&source](const AgentModelRequest &, const AgentModelClient::TextCallback &,
                          std::stop_token) -> AgentModelResponse {
        source.request_stop(); // cancelled while the call fails
        throw brevane::test::FlakyRelayError(true);
    });
    // A cancelled port answers the repeated call with a cancellation.
    model->step([](const AgentModelRequest &, const AgentModelClient::TextCallback &,
                   std::stop_token stop) -> AgentModelResponse {
        checkCancelled(stop);
        return {};
    });
    auto req = request();
    // More retries than are used: the second call is cancelled, and that ends the run at once.
    req.budget.maxModelRetries = 3;
    const auto run = runLoop(model, req, nullptr, source.get_token());
    EXPECT_EQ(run.result.status, AgentRunStatus::blocked);
    EXPECT_EQ(run.result.answer, "The run was cancelled.");
    // The retry is traced although the run is already cancelled, and no model_failed entry
    // follows.
    EXPECT_EQ(kinds(run.result),
              (std::vector<std::string>{"run_started", "model_request", "model_retry", "run_finished"}));
    ASSERT_EQ(model->callTimes.size(), 2u);
    // A full pause lasts at least 195 ms by the retry test above, so a gap under 150 ms can only
    // come from one cut short.
    EXPECT_LT(model->callTimes[1] - model->callTimes[0], std::chrono::milliseconds(150))
        << "the pause ends early";
}

// A call is told whether the context the model asked for it from held outside text: marked by an
// earlier turn, or by a result it read in an earlier reply; never by a sibling of its own reply.
TEST(AgentLoopRun, OutsideTextMarksTheCallsDecidedAfterIt) {
    struct Case {
        const char *name;
        bool prior;
        bool readCarriesOutsideText;
        std::vector<bool> told; // per call, in order: read, add_task beside it, add_task after
        bool result;
    };
    const Case cases[] = {
        {"a read marks the next reply", false, true, {false, false, true}, true},
        {"an earlier turn marks every call", true, false, {true, true, true}, true},
        {"nothing outside", false, false, {false, false, false}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = std::make_shared<ScriptedModel>();
        // The read and the first add_task share one reply, so the model chose both before seeing
        // any result. Even when the read brings outside text, the add_task beside it is told
        // false.
        model->reply(
            {Block::toolUse("t1", "read_messages", "{}"), Block::toolUse("t2", "add_task", R"({"a":1})")});
        model->reply({Block::toolUse("t3", "add_task", R"({"a":2})")});
        model->text("Done.");
        auto req = request();
        // Widens the read-only default so that add_task is within the run's authority.
        req.authority = AgentAuthority{{AgentCapability::readCorpus, AgentCapability::manageTasks}, ""};
        req.priorOutsideText = c.prior;
        const auto run = runLoop(model, req, [&c](const Agent::ToolUse &use) {
            auto outcome = AgentToolOutcome::success("ok");
            // Only the read can bring in outside text; the outcomes of add_task stay unmarked in
            // each row.
            outcome.outsideText = use.name == "read_messages" && c.readCarriesOutsideText;
            return outcome;
        });
        // Looked up by call id, so the check does not depend on the order in which calls of one
        // reply are executed.
        std::map<std::string, bool> told;
        for (const auto &[use, context] : run.executed)
            told[use.id] = context.outsideText;
        EXPECT_EQ((std::vector<bool>{told["t1"], told["t2"], told["t3"]}), c.told);
        // The result carries the mark whether it came from an earlier turn or from a read in this
        // run.
        EXPECT_EQ(run.result.outsideText, c.result);
    }
}
