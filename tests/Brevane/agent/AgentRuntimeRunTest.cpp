// The run loop over a scripted model port and a recording tool executor.
#include "tests/Brevane/agent/AgentRuntimeTest.hpp"

#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Json.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace brevane;
using namespace brevane::test;
using Agent::Block;
using Agent::ChatMessage;
using Strings = std::vector<std::string>;

namespace {

const std::string kReminder =
    "Do not stop at an unverified draft answer. Continue the work, or call finish with "
    "completed, needs_input, or blocked and cite the evidence and action receipts you relied on.";
// This block follows the tool results of a turn without progress. The sentence after the colon is
// also the detail of the loop_detected trace event.
const std::string kGuard =
    "[Runtime progress guard: No new evidence, receipt, run state, or unique tool result was "
    "produced. Change approach; do not repeat the same call.]";
const std::string kFinishAlone =
    "Finish must be the only tool in its turn, after all requested work results have been observed.";

// The members are initialised in this order, and runtime is built from model and store, so it must
// stay below them. Sharing the two pointers lets a test script replies beforehand and read
// requests and saves afterwards.
struct Harness {
    std::shared_ptr<ScriptedModel> model = std::make_shared<ScriptedModel>();
    std::shared_ptr<MemoryCheckpointStore> store = std::make_shared<MemoryCheckpointStore>();
    AgentRuntime runtime{model, store};
    RecordingExecutor executor;
    std::vector<AgentRuntimeEvent> events;

    // A default stop_token can never be stopped, so a run is uncancellable unless the test passes
    // one.
    AgentRunResult run(const AgentRunRequest &request = runtimeRequest(), std::stop_token stop = {}) {
        return runtime.run(
            request, runtimeTools(), executor.executor(),
            [this](const AgentRuntimeEvent &e) { events.push_back(e); }, stop);
    }
    // Stores a checkpoint of the default request, as an earlier run would have left it.
    AgentRuntimeCheckpoint &storedRun() {
        // Session and request must match runtimeRequest(), or the run would ignore this checkpoint
        // and start afresh.
        AgentRuntimeCheckpoint c;
        c.runID = "EARLIER";
        c.sessionID = "s";
        c.originalRequest = runtimeRequest().userRequest;
        c.messages = {ChatMessage::user(c.originalRequest)};
        // The assignment yields the stored element and not the local c, so a test that edits the
        // returned reference changes what the run will load.
        return store->stored["s"] = c;
    }
};

// Returns the detail of the first event of the kind, and a visible placeholder when there is none.
std::string detail(const AgentRunResult &result, const std::string &kind) {
    for (const auto &e : result.trace)
        if (e.kind == kind) return e.detail;
    return "<none>";
}

Strings toolResultDetails(const AgentRunResult &result) {
    Strings out;
    for (const auto &e : result.trace)
        if (e.kind == "tool_result") out.push_back(e.detail);
    return out;
}

json::Json runContentOf(const Block &block) {
    if (const auto *r = block.as<Block::ToolResult>()) return json::parse(r->content);
    if (const auto *e = block.as<Block::ToolError>()) return json::parse(e->content);
    return nullptr;
}

} // namespace

TEST(AgentRuntimeRun, AcceptedFinishAloneEndsTheRunAndClearsTheCheckpoint) {
    Harness h;
    // The second argument holds the pieces of text streamed during the call. They reach the caller
    // as text events but do not become part of the answer.
    h.model->reply({finishBlock("f1", "needs_input", "  Which deck? ")}, {"pie", "ce"});
    const auto result = h.run();

    EXPECT_EQ(result.status, AgentRunStatus::needsInput);
    EXPECT_EQ(result.answer, "Which deck?");
    EXPECT_FALSE(result.checkpoint);
    EXPECT_TRUE(h.store->stored.empty());
    // An accepted finish clears the stored run, so the next request in this session cannot resume
    // a finished one.
    EXPECT_EQ(h.store->clears, 1);
    EXPECT_EQ(traceKinds(result), (Strings{"run_started", "model_request", "run_finished"}));
    EXPECT_EQ(result.trace[0].detail, "session queued and started");
    EXPECT_EQ(result.trace[1].detail, "turn 1");
    // The trace uses the runtime's own spelling of the status, not the needs_input that the model
    // wrote.
    EXPECT_EQ(result.trace[2].detail, "needsInput");
    for (std::size_t i = 0; i < result.trace.size(); ++i)
        EXPECT_EQ(result.trace[i].sequence, static_cast<std::int64_t>(i));
    EXPECT_FALSE(result.trace[0].contextBytes);

    const auto &request = h.model->requests.at(0);
    // The size in the trace is that of the request really sent, so it can be computed again from
    // what the model port received.
    EXPECT_EQ(result.trace[1].contextBytes,
              brevane::contextBytes(request.system, request.messages, request.tools));
    // The request counts turns from 0 while the trace text counts from 1, so both name the same
    // call.
    EXPECT_EQ(request.turn, 0);
    EXPECT_EQ(request.runID, result.runID);
    EXPECT_TRUE(isUUID(result.runID));
    EXPECT_EQ(request.sessionID, "s");
    EXPECT_EQ(request.maxOutputTokens, 24576);
    EXPECT_EQ(request.system, AgentRuntimeInternal::system("Coach.", runtimeRequest().authority));
    EXPECT_EQ(request.messages, (std::vector<ChatMessage>{ChatMessage::user(runtimeRequest().userRequest)}));
    // The caller's tools come first in their given order, followed by the two control tools.
    Strings names;
    for (const auto &tool : request.tools)
        names.push_back(tool.name);
    EXPECT_EQ(names,
              (Strings{"read_messages", "send_message", "add_task", "add_note", "update_job", "finish"}));
    // A new run starts with these criteria, so the model has a standard to meet even if it never
    // calls update_job.
    EXPECT_EQ(result.job.successCriteria,
              (Strings{"Resolve the user's actual request, not merely describe how",
                       "Ground factual claims in evidence when evidence tools are available",
                       "Never claim an action succeeded without a successful receipt"}));

    // Trace events reach the caller as they happen, text pieces in between.
    Strings seen;
    for (const auto &e : h.events)
        seen.push_back(e.kind == AgentRuntimeEvent::Kind::text ? "text:" + e.text : e.traceEvent.kind);
    EXPECT_EQ(seen, (Strings{"run_started", "model_request", "text:pie", "text:ce", "run_finished"}));
}

TEST(AgentRuntimeRun, WorkThenFinishCitingWhatTheToolsReturned) {
    Harness h;
    // A work tool and update_job may share a turn; only finish has to be alone.
    h.model->reply(
        {Block::text("Reading first."), Block::toolUse("u1", "read_messages", R"({"person":"Ana"})"),
         Block::toolUse("u2", "update_job", R"({"plan":["read","send"],"completed_plan_indexes":[0]})")});
    h.model->reply({Block::toolUse("u3", "send_message", R"({"to":"Ana","text":"Ready"})")});
    // The cited ids come from outcomes of earlier turns. The receipt must be cited, since finish
    // refuses to hide a successful action.
    h.model->reply({finishBlock("f", "completed", "Told Ana.", R"(["e1"])", R"(["r1"])")});
    h.executor.answer = [](const Agent::ToolUse &use) {
        if (use.name == "read_messages")
            return AgentToolOutcome::success("1 message",
                                             {AgentEvidence{"e1", "Messages", "Ana asked", std::nullopt}});
        return AgentToolOutcome::success(
            "Sent", {}, AgentActionReceipt{"r1", AgentCapability::sendMessages, "Sent to Ana", std::nullopt});
    };
    const auto result = h.run();

    EXPECT_EQ(result.status, AgentRunStatus::completed);
    EXPECT_EQ(result.answer, "Told Ana.");
    EXPECT_EQ(result.citedEvidenceIDs, Strings{"e1"});
    EXPECT_EQ(result.citedReceiptIDs, Strings{"r1"});
    EXPECT_EQ(result.evidence.size(), 1u);
    EXPECT_EQ(result.receipts.size(), 1u);
    EXPECT_EQ(result.job.plan, (Strings{"read", "send"}));
    // Each of the three scripted replies reports one input and one output token, and the run adds
    // them up.
    EXPECT_EQ(result.usage, (AgentTokenUsage{3, 3, 0, 0}));
    // The accepted finish leaves no tool_result event; it shows up as run_finished.
    EXPECT_EQ(toolResultDetails(result),
              (Strings{"read_messages: success", "update_job: success", "send_message: success"}));
    EXPECT_EQ(h.executor.calls.size(), 2u); // update_job is the runtime's own
    EXPECT_EQ(h.model->requests.at(1).turn, 1);

    // The results of a turn come back in one user message, in the order of the uses.
    const auto &results = h.model->requests.at(1).messages.back();
    ASSERT_EQ(results.content.size(), 2u);
    EXPECT_EQ(runContentOf(results.content[0]),
              json::parse(R"({"status":"success","summary":"1 message","evidenceIDs":["e1"]})"));
    EXPECT_EQ(results.content[1].kind(), Block::Kind::toolResult);
    EXPECT_EQ(
        runContentOf(results.content[1])["summary"].get<std::string>().rfind("Run state updated. Goal: ", 0),
        0u);

    // Saved after each work use (the turn's results not yet there) and at the end of each turn.
    ASSERT_EQ(h.store->saves.size(), 6u);
    EXPECT_EQ(h.store->saves[0].messages.back().role, ChatMessage::Role::assistant);
    EXPECT_EQ(h.store->saves[0].toolCalls, 1);
    EXPECT_EQ(h.store->saves[2].messages.back(), results);
    // Two entries show that update_job is not cached. The pending one is what keeps an interrupted
    // send from being repeated on resume.
    EXPECT_EQ(h.store->saves[3].executionCache.size(), 2u); // the send's pending outcome beside the read
    EXPECT_TRUE(h.store->stored.empty());
}

TEST(AgentRuntimeRun, FinishMustBeAloneInItsTurn) {
    Harness h;
    // The read runs and only the finish beside it is refused, because the model wrote it before it
    // could see the result.
    h.model->reply({Block::toolUse("u1", "read_messages", "{}"), finishBlock("f1", "completed", "Done")});
    // Two finishes are not alone either, so both are refused and neither takes precedence. Nothing
    // else happened in the turn, which makes it stagnant and adds the guard.
    h.model->reply({finishBlock("f2", "completed", "Done"), finishBlock("f3", "completed", "Done")});
    h.model->reply({finishBlock("f4", "completed", "Done")});
    const auto result = h.run();

    EXPECT_EQ(result.status, AgentRunStatus::completed);
    EXPECT_EQ(h.executor.calls.size(), 1u);
    const auto &first = h.model->requests.at(1).messages.back().content;
    ASSERT_EQ(first.size(), 2u); // the read made progress: no guard
    EXPECT_EQ(first[0].kind(), Block::Kind::toolResult);
    EXPECT_EQ(first[1], Block::toolError("f1", kFinishAlone));
    const auto &second = h.model->requests.at(2).messages.back().content;
    EXPECT_EQ(second, (std::vector<Block>{Block::toolError("f2", kFinishAlone),
                                          Block::toolError("f3", kFinishAlone), Block::text(kGuard)}));
}

TEST(AgentRuntimeRun, RejectedFinishGoesBackToTheModel) {
    Harness h;
    // A finish that fails its checks is answered with the checker's message as a tool error, so
    // the model can correct it in the next turn. The refusal counts as a turn without progress.
    h.model->reply({finishBlock("f1", "completed", "Done", R"(["e9"])")});
    h.model->reply({finishBlock("f2", "completed", "Done")});
    const auto result = h.run();
    EXPECT_EQ(result.status, AgentRunStatus::completed);
    EXPECT_EQ(h.model->requests.at(1).messages.back().content,
              (std::vector<Block>{Block::toolError("f1", "finish cited unknown evidence ids: e9"),
                                  Block::text(kGuard)}));
}

TEST(AgentRuntimeRun, TextOnlyRepliesGetTheReminderTwiceThenStop) {
    Harness h;
    h.model->text("First draft.");
    h.model->text("Second draft.");
    // A reply of blanks is stagnant like a draft, but it must not replace the last real text as
    // the answer.
    h.model->reply({Block::text("  ")});
    const auto result = h.run();

    EXPECT_EQ(result.status, AgentRunStatus::failed);
    EXPECT_EQ(result.answer, "Second draft."); // the last reply had no text
    EXPECT_EQ(h.model->requests.size(), 3u);
    EXPECT_EQ(h.model->requests[1].messages.back(), ChatMessage::user(kReminder));
    EXPECT_EQ(h.model->requests[2].messages.back(), ChatMessage::user(kReminder));
    // This ending adds no event of its own to the trace, unlike the one for repeated calls, which
    // records loop_detected.
    EXPECT_EQ(traceKinds(result),
              (Strings{"run_started", "model_request", "model_request", "model_request"}));
    ASSERT_TRUE(result.checkpoint);
    EXPECT_EQ(result.checkpoint->messages.back(),
              (ChatMessage{ChatMessage::Role::assistant, {Block::text("  ")}}));
    EXPECT_EQ(h.store->stored.at("s").messages, result.checkpoint->messages);
}

// Draft A counts 1, the read sets the count back to 0, and B, C and the empty reply bring it to 3.
// Without the reset the run would already stop at C, after four requests.
TEST(AgentRuntimeRun, ProgressRestartsTheStagnantCount) {
    Harness h;
    h.model->text("A");
    h.model->reply({Block::toolUse("u1", "read_messages", "{}")});
    h.model->text("B");
    h.model->text("C");
    h.model->reply({});
    const auto result = h.run();
    EXPECT_EQ(result.status, AgentRunStatus::failed);
    EXPECT_EQ(h.model->requests.size(), 5u);
    EXPECT_EQ(result.answer, "C");
}

TEST(AgentRuntimeRun, AReplyWithNoBlocksAddsNoEmptyMessage) {
    Harness h;
    // The last argument leaves out the usage, so the runtime has to estimate it.
    h.model->reply({}, {}, std::nullopt);
    h.model->reply({finishBlock("f", "blocked", "No access.")});
    const auto result = h.run();
    EXPECT_EQ(result.status, AgentRunStatus::blocked);
    const auto &messages = h.model->requests.at(1).messages;
    // Two user messages stand in a row because the empty reply was dropped; an assistant message
    // without content would otherwise go to the model.
    EXPECT_EQ(messages, (std::vector<ChatMessage>{ChatMessage::user(runtimeRequest().userRequest),
                                                  ChatMessage::user(kReminder)}));
    // Estimated usage: a quarter of the request's bytes in, at least one token out.
    const std::int64_t size = *result.trace.at(1).contextBytes;
    // The estimate is size / 4, and the added 1 is the input token reported by the second reply,
    // not rounding. The output line is built the same way.
    EXPECT_EQ(result.usage.inputTokens, size / 4 + 1);
    EXPECT_EQ(result.usage.outputTokens, AgentRuntimeInternal::blockBytes({}) / 4 + 1);
}

TEST(AgentRuntimeRun, AServerToolStillRunningJoinsUnsanitizedWithoutAReminder) {
    Harness h;
    auto budget = AgentRunBudget::standard();
    // With a limit of 1, a single stagnant turn would end the run, so reaching the second reply
    // proves that the first was not counted.
    budget.maxStagnantTurns = 1;
    const Block search = Block::serverToolUse("ws1", "web_search", R"({"q":"deck"})");
    h.model->reply({Block::text("Searching"), search});
    h.model->reply({finishBlock("f", "completed", "Done")});
    const auto result = h.run(runtimeRequest(budget));
    EXPECT_EQ(result.status, AgentRunStatus::completed); // the stop did not count as stagnant
    // The assistant message is the last one, with no user message after it, so the next call
    // carries on the same reply while the search is open.
    EXPECT_EQ(h.model->requests.at(1).messages.back(),
              (ChatMessage{ChatMessage::Role::assistant, {Block::text("Searching"), search}}));
}

TEST(AgentRuntimeRun, RepeatedCallsEndInStagnationWithEveryToolUseAnswered) {
    Harness h;
    // The four calls have different ids but one execution key. The first runs and is progress; the
    // other three are answered from the cache and make the three stagnant turns that end the run.
    for (int i = 0; i < 4; ++i)
        h.model->reply({Block::toolUse("u" + std::to_string(i), "send_message", R"({"to":"Ana"})")});
    const auto result = h.run();

    EXPECT_EQ(result.status, AgentRunStatus::failed);
    EXPECT_EQ(result.answer,
              "The agent repeated operations without making progress. The run was checkpointed instead "
              "of wasting more calls or claiming completion.");
    EXPECT_EQ(h.executor.calls.size(), 1u);
    EXPECT_EQ(traceKinds(result).back(), "loop_detected");
    EXPECT_EQ(detail(result, "loop_detected"), "No new evidence, receipt, run state, or unique tool result "
                                               "was produced. Change approach; do not repeat "
                                               "the same call.");
    ASSERT_TRUE(result.checkpoint);
    // The repeated calls are answered before the run stops, so the checkpoint can be resumed
    // without an open tool use.
    EXPECT_TRUE(everyToolUseAnswered(result.checkpoint->messages));
    EXPECT_EQ(result.checkpoint->messages.back().content.back(), Block::text(kGuard));
    EXPECT_EQ(h.store->stored.at("s").messages, result.checkpoint->messages);
    // Request 1 carries the answer to the first, real call. The guard first appears in request 2,
    // after the first repeat.
    EXPECT_EQ(h.model->requests[1].messages.back().content.size(), 1u); // turn 2: progress, no guard
    EXPECT_EQ(h.model->requests[2].messages.back().content.back(), Block::text(kGuard));
}

TEST(AgentRuntimeRun, ToolUsesPastTheBudgetAreSkipped) {
    Harness h;
    auto budget = AgentRunBudget::standard();
    budget.maxToolCalls = 2;
    // The unknown tool uses up a call even though no executor runs, so u1 and u2 fill the budget
    // of 2 and u3 is skipped.
    h.model->reply({Block::toolUse("u1", "read_messages", R"({"n":1})"),
                    Block::toolUse("u2", "nonesuch", "{}"),
                    Block::toolUse("u3", "read_messages", R"({"n":3})")});
    const auto result = h.run(runtimeRequest(budget));

    EXPECT_EQ(result.status, AgentRunStatus::budgetExhausted);
    EXPECT_EQ(result.answer,
              "The run reached its tool-call safety budget before it could verify completion.");
    EXPECT_EQ(toolResultDetails(result),
              (Strings{"read_messages: success", "nonesuch: failed", "read_messages: skipped at budget"}));
    EXPECT_EQ(h.executor.calls.size(), 1u);
    const auto &results = result.checkpoint->messages.back().content;
    // The skipped use still gets an answer, so the checkpoint stays complete, but it is not
    // counted: toolCalls remains 2.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(runContentOf(results[1])["summary"],
              "Unknown tool 'nonesuch'. Inspect the available tool definitions.");
    EXPECT_EQ(results[2].kind(), Block::Kind::toolError);
    EXPECT_EQ(runContentOf(results[2])["summary"],
              "The tool-call budget was exhausted before this call could run.");
    EXPECT_EQ(result.checkpoint->toolCalls, 2);
}

TEST(AgentRuntimeRun, BudgetEndingsAtTheTopOfATurn) {
    // Each setUp puts a stored run at its limit, so the check at the start of the turn fires
    // before a model call. The time case uses a negative limit, which is over at once and needs no
    // waiting.
    const struct {
        const char *name;
        std::function<void(AgentRunBudget &, AgentRuntimeCheckpoint &)> setUp;
        Strings trace;
        std::string answer;
    } cases[] = {
        {"model calls",
         [](AgentRunBudget &, AgentRuntimeCheckpoint &c) { c.modelCalls = 32; },
         {"run_started", "budget_exhausted"},
         "The run reached its model-call safety budget before it could verify completion."},
        {"tool calls",
         [](AgentRunBudget &, AgentRuntimeCheckpoint &c) { c.toolCalls = 64; },
         {"run_started", "budget_exhausted"},
         "The run reached its tool-call safety budget before it could verify completion."},
        {"tokens",
         [](AgentRunBudget &, AgentRuntimeCheckpoint &c) {
             // Input and output alone add up to 1000000 tokens here, 999999 + 1.
             c.aggregateUsage = {999999, 1, 50, 50};
         },
         {"run_started", "budget_exhausted"},
         "The run reached its aggregate token budget before it could verify completion."},
        {"time",
         [](AgentRunBudget &b, AgentRuntimeCheckpoint &) { b.maxWallClockSeconds = -1.0; },
         {"run_started", "budget_exhausted"},
         "The run reached its time budget before it could verify completion."},
        {"context",
         [](AgentRunBudget &b, AgentRuntimeCheckpoint &) {
             // Ten bytes is less than the system prompt alone, so compaction runs and still cannot
             // make the request fit. The trace must therefore show context_compacted before the
             // budget ends the run.
             b.compactAtBytes = 10;
             b.maxContextBytes = 10;
         },
         {"run_started", "context_compacted", "budget_exhausted"},
         "The required context exceeds the run's safe context budget even after compaction."},
    };
    for (const auto &c : cases) {
        Harness h;
        auto request = runtimeRequest();
        // The stored checkpoint is edited in place through the reference, before the run loads it.
        c.setUp(request.budget, h.storedRun());
        const auto result = h.run(request);
        EXPECT_EQ(result.status, AgentRunStatus::budgetExhausted) << c.name;
        EXPECT_EQ(result.answer, c.answer) << c.name;
        EXPECT_EQ(traceKinds(result), c.trace) << c.name;
        EXPECT_EQ(detail(result, "budget_exhausted"), c.answer) << c.name;
        EXPECT_TRUE(h.model->requests.empty()) << c.name;
        ASSERT_TRUE(result.checkpoint) << c.name;
        EXPECT_EQ(result.runID, "EARLIER") << c.name;
        // Comparing the encoded forms covers what is written to a file, not just a few chosen
        // fields.
        EXPECT_EQ(encodeAgentCheckpoint(h.store->stored.at("s")), encodeAgentCheckpoint(*result.checkpoint))
            << c.name;
    }
}

TEST(AgentRuntimeRun, CompactedRequestHoldsTheQuestion) {
    Harness h;
    // This budget makes the runtime compact before each model call and keep two messages, as the
    // trace in the next test shows.
    auto budget = AgentRunBudget::unchecked(32, 64, 2, 2, 600, 1000000, 24576, 1, 1000000, 48000, 2, 3);
    h.model->reply({Block::toolUse("u1", "update_job", R"({"goal":"Deck note sent"})")});
    h.model->reply({finishBlock("f", "completed", "Done")});
    const auto request = runtimeRequest(budget);
    h.run(request);
    const auto &second = h.model->requests.at(1).messages;
    // The three messages are the compacted state, the call and its result.
    ASSERT_EQ(second.size(), 3u);
    const auto &state = second[0].content.at(0).as<Block::Text>()->text;
    // The goal was rewritten in the first turn, so only the request line still tells the model
    // what the user asked.
    EXPECT_NE(state.find("\nUser request: " + request.userRequest + "\nGoal: Deck note sent\n"),
              std::string::npos)
        << state;
}

TEST(AgentRuntimeRun, CompactionReplacesOlderTurns) {
    Harness h;
    auto budget = AgentRunBudget::unchecked(32, 64, 2, 2, 600, 1000000, 24576, 1, 1000000, 48000, 2, 3);
    h.model->reply({Block::toolUse("u1", "read_messages", "{}")});
    h.model->reply({finishBlock("f", "completed", "Done")});
    const auto result = h.run(runtimeRequest(budget));
    EXPECT_EQ(result.status, AgentRunStatus::completed);
    // The first compaction is recorded although there is just one message and nothing to drop; the
    // event tells that the threshold was passed, not that the request shrank.
    EXPECT_EQ(traceKinds(result), (Strings{"run_started", "context_compacted", "model_request", "tool_result",
                                           "context_compacted", "model_request", "run_finished"}));
    const auto &second = h.model->requests.at(1).messages;
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0].content.at(0).as<Block::Text>()->text.rfind("COMPACTED RUN STATE", 0), 0u);
    // The call stays together with its result, which would otherwise answer a use that the model
    // cannot see.
    EXPECT_EQ(second[1].content.at(0), Block::toolUse("u1", "read_messages", "{}"));
    // The compaction event records the size after compacting, so it equals the size of the request
    // that follows.
    EXPECT_EQ(result.trace[4].contextBytes, result.trace[5].contextBytes);
}

TEST(AgentRuntimeRun, ResumesAStoredRunOfTheSameRequest) {
    Harness h;
    auto &stored = h.storedRun();
    // Five calls are already spent, so the next one has turn 5, shown as turn 6. Usage goes on
    // from the stored totals in the same way, 10 + 1 and 5 + 1, so stopping and resuming does not
    // win a new budget.
    stored.modelCalls = 5;
    stored.aggregateUsage = {10, 5, 0, 0};
    h.model->reply({finishBlock("f", "completed", "Done")});
    const auto result = h.run();
    EXPECT_EQ(result.runID, "EARLIER");
    EXPECT_EQ(h.model->requests.at(0).turn, 5);
    EXPECT_EQ(result.trace.at(1).detail, "turn 6");
    // The event numbers start again at 0 with each call to run(), even though the run itself goes
    // on.
    EXPECT_EQ(result.trace.at(0).sequence, 0);
    EXPECT_EQ(h.model->requests.at(0).messages.size(), 1u); // the question is not added again
    EXPECT_EQ(result.usage, (AgentTokenUsage{11, 6, 0, 0}));
}

TEST(AgentRuntimeRun, StartsAfreshWhenTheCheckpointIsForAnotherRequest) {
    Harness h;
    // The session still matches, so the different request text alone must make the runtime drop
    // the stored run.
    h.storedRun().originalRequest = "Something else";
    h.model->reply({Block::text("Thinking")});
    h.model->reply({finishBlock("f", "completed", "Done")});
    auto request = runtimeRequest();
    request.priorMessages = {ChatMessage::user("earlier"), ChatMessage::assistant("reply")};
    const auto result = h.run(request);
    EXPECT_NE(result.runID, "EARLIER");
    // A fresh run takes the two earlier messages and adds the new question, which makes 3.
    EXPECT_EQ(h.model->requests.at(0).messages.size(), 3u);
    EXPECT_EQ(h.store->saves.at(0).runID, result.runID);

    // resumeFrom is taken instead of the store, and only when it matches.
    for (bool matching : {false, true}) {
        Harness other;
        other.model->reply({finishBlock("f", "completed", "Done")});
        auto resume = runtimeRequest();
        AgentRuntimeCheckpoint checkpoint;
        checkpoint.runID = "GIVEN";
        // A different session is enough to refuse the given checkpoint, even with the same request
        // text.
        checkpoint.sessionID = matching ? "s" : "t";
        checkpoint.originalRequest = resume.userRequest;
        checkpoint.messages = {ChatMessage::user("given")};
        resume.resumeFrom = checkpoint;
        const auto resumed = other.run(resume);
        EXPECT_EQ(resumed.runID == "GIVEN", matching);
        // The store is not consulted even when the given checkpoint is refused; that run simply
        // starts new.
        EXPECT_EQ(other.store->loads, 0);
    }
}

TEST(AgentRuntimeRun, ModelFailures) {
    const struct {
        const char *name;
        std::function<void(ScriptedModel &)> script;
        std::size_t calls;
    } cases[] = {
        {"not retryable", [](ScriptedModel &m) { m.fail(false); }, 1},
        {"retryable three times",
         [](ScriptedModel &m) {
             // Three failures use up the attempts, and a fourth call would find nothing scripted.
             // The attempts share a single model_request event, since they belong to one turn.
             m.fail(true);
             m.fail(true);
             m.fail(true);
         },
         3},
    };
    for (const auto &c : cases) {
        Harness h;
        c.script(*h.model);
        const auto result = h.run();
        EXPECT_EQ(result.status, AgentRunStatus::failed) << c.name;
        EXPECT_EQ(result.answer,
                  "The model connection failed before the work could be completed. The run was "
                  "checkpointed for retry.");
        EXPECT_EQ(traceKinds(result), (Strings{"run_started", "model_request", "model_failed"})) << c.name;
        // The trace gets only this name of the error, and the user gets a general sentence.
        EXPECT_EQ(detail(result, "model_failed"), "FlakyRelayError") << c.name;
        EXPECT_EQ(h.model->requests.size(), c.calls) << c.name;
        // A failed call is not counted, so a retry from the checkpoint repeats the turn with its
        // budget intact.
        EXPECT_EQ(h.store->stored.at("s").modelCalls, 0) << c.name;
    }
}

TEST(AgentRuntimeRun, Cancellation) {
    {
        Harness h;
        std::stop_source stop;
        // The stop comes before the run starts, so no model call is made, but the checkpoint is
        // stored and the request can be resumed.
        stop.request_stop();
        const auto result = h.run(runtimeRequest(), stop.get_token());
        EXPECT_EQ(result.status, AgentRunStatus::blocked);
        EXPECT_EQ(result.answer, "The run was cancelled.");
        EXPECT_EQ(traceKinds(result), Strings{"run_started"});
        EXPECT_TRUE(h.store->stored.count("s"));
    }
    {
        Harness h;
        std::stop_source stop;
        // Here the stop arrives during the model call. The exception must be taken as a
        // cancellation and not as a connection failure, so the trace has no model_failed and the
        // call is not counted.
        h.model->step([&stop](const AgentModelRequest &, const AgentModelClient::TextCallback &,
                              std::stop_token) -> AgentModelResponse {
            stop.request_stop();
            throw Cancelled();
        });
        const auto result = h.run(runtimeRequest(), stop.get_token());
        EXPECT_EQ(result.status, AgentRunStatus::blocked);
        EXPECT_EQ(traceKinds(result), (Strings{"run_started", "model_request"}));
        EXPECT_EQ(result.checkpoint->modelCalls, 0);
    }
}

TEST(AgentRuntimeRun, StoreFailuresDoNotChangeTheRun) {
    Harness h;
    // A load that fails is treated as finding no earlier run, and a save that fails does not stop
    // the work, so the task is still added exactly once.
    h.store->failLoads = true;
    h.store->failSaves = true;
    h.model->reply({Block::toolUse("u1", "add_task", R"({"title":"Deck"})")});
    h.model->reply({finishBlock("f", "completed", "Added.")});
    const auto result = h.run();
    EXPECT_EQ(result.status, AgentRunStatus::completed);
    EXPECT_EQ(h.executor.calls.size(), 1u);
}

TEST(AgentRuntimeRun, AChangedJobIsProgressEvenBesideARepeatedCall) {
    Harness h;
    h.model->reply({Block::toolUse("u1", "send_message", R"({"to":"Ana"})")});
    // The repeated send is answered from the cache and is no progress by itself, but the new plan
    // beside it is enough to keep the turn from counting as stagnant.
    h.model->reply({Block::toolUse("u2", "send_message", R"({"to":"Ana"})"),
                    Block::toolUse("u3", "update_job", R"({"plan":["send"],"completed_plan_indexes":[0]})")});
    // The same update once more leaves the job equal to what it was. Progress is judged by the
    // change of state, not by the success of the call, so the guard appears.
    h.model->reply({Block::toolUse("u4", "update_job", R"({"plan":["send"],"completed_plan_indexes":[0]})")});
    h.model->reply({finishBlock("f", "completed", "Sent.")});
    const auto result = h.run();
    EXPECT_EQ(result.status, AgentRunStatus::completed);
    EXPECT_EQ(h.executor.calls.size(), 1u);
    EXPECT_EQ(h.model->requests.at(2).messages.back().content.size(), 2u); // no guard: the job changed
    EXPECT_EQ(h.model->requests.at(3).messages.back().content.back(), Block::text(kGuard)); // same job again
}

// The checkpointed run carries the mark like the lean loop, and keeps it in its checkpoint, so a
// run resumed from one starts marked.
TEST(AgentRuntimeRun, OutsideTextMarksTheCallsDecidedAfterItAndTheCheckpoint) {
    // A case sets where the mark comes from: a read in this run, the caller's earlier turns, or
    // the stored checkpoint. told lists what the executor must see for t1, t2 and t3.
    struct Case {
        const char *name;
        bool prior;
        bool resumedMarked;
        std::vector<bool> told; // read, add_task beside it, add_task after
    };
    const Case cases[] = {
        {"a read marks the next reply", false, false, {false, false, true}},
        {"an earlier turn", true, false, {true, true, true}},
        {"a resumed run that had read some", false, true, {true, true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.resumedMarked) h.storedRun().outsideText = true;
        // The model wrote both calls before it saw the text of the read. In the first case
        // add_task is therefore unmarked although it runs after the read; the mark takes effect
        // with the next reply.
        h.model->reply(
            {Block::toolUse("t1", "read_messages", "{}"), Block::toolUse("t2", "add_task", R"({"a":1})")});
        // The input differs from that of t2, so the call reaches the executor instead of being
        // answered from the cache.
        h.model->reply({Block::toolUse("t3", "add_task", R"({"a":2})")});
        h.model->reply({finishBlock("f", "blocked", "Stopped.", "[]", "[]")});
        h.executor.answer = [](const Agent::ToolUse &use) {
            auto outcome = AgentToolOutcome::success("ok");
            // Only the read reports outside text, so add_task cannot be the source of the mark.
            outcome.outsideText = use.name == "read_messages";
            return outcome;
        };
        auto request = runtimeRequest();
        request.priorOutsideText = c.prior;
        const auto result = h.run(request);
        // Collecting the marks by id ties each one to its call, whatever order the executor
        // received them in.
        std::map<std::string, bool> told;
        for (const auto &[use, context] : h.executor.calls)
            told[use.id] = context.outsideText;
        EXPECT_EQ((std::vector<bool>{told["t1"], told["t2"], told["t3"]}), c.told);
        // Once set, the mark stays for the rest of the run. The last save must hold it as well, or
        // a run stopped here would resume unmarked with the outside text still in its messages.
        EXPECT_TRUE(result.outsideText);
        ASSERT_FALSE(h.store->saves.empty());
        EXPECT_TRUE(h.store->saves.back().outsideText);
    }
}
