// A stopped run resumes from its checkpoint into a request the relay accepts. One stopped in the
// middle of its tool phase resumes from its checkpoint file: every tool use
// left without a result is answered before the first model call, and a side effect that may
// have happened is not repeated.
#include "tests/Brevane/agent/AgentRuntimeTest.hpp"

#include "Brevane/foundation/Json.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace brevane;
using namespace brevane::test;
using Agent::Block;
using lumora::test::TempDir;

namespace {

// resume() sends the same fields in the opposite order, so the repeat is recognised only if both
// inputs reduce to one execution key.
const std::string kSendInput = R"({"to":"Ana","text":"Ready"})";

// Reads the JSON of a result or an error alike, so a test can check the kind and the summary
// separately. Other blocks give JSON null.
json::Json contentOf(const Block &block) {
    if (const auto *r = block.as<Block::ToolResult>()) return json::parse(r->content);
    if (const auto *e = block.as<Block::ToolError>()) return json::parse(e->content);
    return nullptr;
}

// The model asks to send again and then finishes; the executor must not be reached.
AgentRunResult resume(const std::filesystem::path &folder, const AgentRunRequest &request,
                      const std::shared_ptr<ScriptedModel> &model, RecordingExecutor &executor) {
    // This send has the key of the interrupted one, so it must be answered from the cached pending
    // outcome.
    model->reply({Block::toolUse("u9", "send_message", R"({"text":"Ready","to":"Ana"})")});
    // Citing e1 is accepted only if the evidence of the earlier process came back with the
    // checkpoint, since nothing in this run produces it.
    model->reply({finishBlock("f", "needs_input", "Please check whether Ana got the message.", R"(["e1"])")});
    // A new runtime and a new store over the same folder share nothing with the stopped run except
    // its file.
    AgentRuntime runtime(model, std::make_shared<FileAgentCheckpointStore>(folder));
    return runtime.run(request, runtimeTools(), executor.executor(), nullptr);
}

// The answers must be in the last message of the first request, one for each use and in the order
// of the uses: one outcome that was recorded, one that is uncertain, and one for a call that never
// began.
void expectInterruptedUsesAnswered(const AgentModelRequest &first) {
    EXPECT_TRUE(everyToolUseAnswered(first.messages));
    const auto &results = first.messages.back().content;
    // A failed ASSERT leaves only this helper, so the calling test carries on with its own checks.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].kind(), Block::Kind::toolResult); // the read's recorded outcome
    EXPECT_EQ(contentOf(results[0])["evidenceIDs"], json::parse(R"(["e1"])"));
    EXPECT_EQ(results[1].kind(), Block::Kind::toolResult); // the send's pending outcome
    // Blocked tells the model that the outcome is open. Reported as failed, the send would invite
    // a second message; reported as success, it would claim something nobody saw.
    EXPECT_EQ(contentOf(results[1])["status"], "blocked");
    EXPECT_EQ(contentOf(results[1])["summary"], AgentRuntimeInternal::pendingSummary);
    EXPECT_EQ(results[2].kind(), Block::Kind::toolError); // never reached
    EXPECT_EQ(contentOf(results[2])["summary"], "The tool did not run.");
}

} // namespace

TEST(AgentRuntimeResumeDeathTest, KilledMidToolPhaseResumesFromItsCheckpoint) {
    // The fast style forks and goes on in the child. The threadsafe style runs the test again from
    // its start in a new process, where TempDir would be created anew and the parent would find no
    // checkpoint.
    GTEST_FLAG_SET(death_test_style, "fast"); // the child must share this test's folder
    TempDir dir;
    const auto folder = dir / "agent-runs";
    const auto request = runtimeRequest();

    EXPECT_EXIT(
        {
            auto model = std::make_shared<ScriptedModel>();
            model->reply({Block::text("Reading, then sending."),
                          Block::toolUse("u1", "read_messages", R"({"person":"Ana"})"),
                          Block::toolUse("u2", "send_message", kSendInput),
                          Block::toolUse("u3", "add_task", "{}")});
            AgentRuntime runtime(model, std::make_shared<FileAgentCheckpointStore>(folder));
            RecordingExecutor executor;
            executor.answer = [](const Agent::ToolUse &use) {
                // _exit runs no destructors, so the child does not remove the shared folder, and
                // only what the store had already written survives. The exit code 3 proves that
                // the run died here and did not reach the _exit(0) at the end.
                if (use.name == "send_message") ::_exit(3); // the process dies while the message goes out
                return AgentToolOutcome::success(
                    "1 message", {AgentEvidence{"e1", "Messages", "Ana asked", std::nullopt}});
            };
            runtime.run(request, runtimeTools(), executor.executor(), nullptr);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(3), "");

    // What the crash left: the turn's assistant message without results, the pending send.
    const auto left = FileAgentCheckpointStore(folder).load("s");
    // The pointer is used below, so the test must stop here if no checkpoint was written.
    ASSERT_TRUE(left);
    EXPECT_FALSE(everyToolUseAnswered(left->messages));
    // The pending entry has to be on disk before the executor is called. Written afterwards, it
    // would be missing here, and the resumed run would send the message again.
    EXPECT_EQ(left->executionCache.at(AgentRuntimeInternal::executionKey("send_message", kSendInput)).summary,
              AgentRuntimeInternal::pendingSummary);

    // The child's model and executor lived in its own memory, so the parent scripts fresh ones.
    auto model = std::make_shared<ScriptedModel>();
    RecordingExecutor executor;
    const auto result = resume(folder, request, model, executor);

    EXPECT_EQ(result.status, AgentRunStatus::needsInput);
    EXPECT_EQ(result.runID, left->runID);
    EXPECT_EQ(result.citedEvidenceIDs, std::vector<std::string>{"e1"});
    // Neither the repeated send nor the add_task that was never reached may run on resume. The
    // model has to ask for the latter again if it still wants it.
    EXPECT_TRUE(executor.calls.empty());
    ASSERT_EQ(model->requests.size(), 2u);
    // Turns count from 0, and the reply received before the crash is already counted in the
    // checkpoint.
    EXPECT_EQ(model->requests[0].turn, 1);
    expectInterruptedUsesAnswered(model->requests[0]);
    EXPECT_TRUE(everyToolUseAnswered(model->requests[1].messages));
    EXPECT_FALSE(std::filesystem::exists(folder / "s.json"));
}

TEST(AgentRuntimeResume, ResumesAnInterruptedCheckpointFile) {
    TempDir dir;
    const auto folder = dir / "agent-runs";
    std::filesystem::create_directories(folder);
    // The session "chat 7" is stored under chat_7.json, so the copy must carry that name to be
    // found. Working on a copy also keeps the fixture intact when the finished run clears its
    // checkpoint.
    std::filesystem::copy_file(lumora::test::fixturePath("runtime/interrupted-checkpoint.json"),
                               folder / "chat_7.json");

    auto model = std::make_shared<ScriptedModel>();
    RecordingExecutor executor;
    const auto result = resume(folder, runtimeRequest(AgentRunBudget::standard(), "chat 7"), model, executor);

    EXPECT_EQ(result.status, AgentRunStatus::needsInput);
    EXPECT_EQ(result.runID, "8C1F3A52-0B7E-4D55-9A61-2E0F6B1C9D47");
    EXPECT_TRUE(executor.calls.empty());
    ASSERT_EQ(model->requests.size(), 2u);
    expectInterruptedUsesAnswered(model->requests[0]);
    // Each scripted reply adds one input token, so the two calls made here add 2 to the 120
    // brought along by the file.
    EXPECT_EQ(result.usage.inputTokens, 122);
}

TEST(AgentRuntimeResume, StoppedRunResumesWithTheReminderAfterTheAssistantText) {
    const std::string reminder =
        "Do not stop at an unverified draft answer. Continue the work, or call finish "
        "with completed, needs_input, or blocked and cite the evidence and action "
        "receipts you relied on.";
    auto model = std::make_shared<ScriptedModel>();
    auto store = std::make_shared<MemoryCheckpointStore>();
    AgentRuntime runtime(model, store);
    RecordingExecutor executor;
    // Three replies without a tool call reach the limit on stagnant turns, so the run stops and
    // keeps its checkpoint.
    for (int i = 0; i < 3; ++i)
        model->text("Draft " + std::to_string(i));
    const auto stopped = runtime.run(runtimeRequest(), runtimeTools(), executor.executor(), nullptr);
    ASSERT_EQ(stopped.status, AgentRunStatus::failed);
    // The third draft ended the run, so no reminder followed it. The resumed run must add one, or
    // its first request would end with an assistant message.
    ASSERT_EQ(store->stored.at("s").messages.back().role, Agent::ChatMessage::Role::assistant);

    model->reply({finishBlock("f", "needs_input", "Which deck?")});
    const auto resumed = runtime.run(runtimeRequest(), runtimeTools(), executor.executor(), nullptr);
    EXPECT_EQ(resumed.status, AgentRunStatus::needsInput);
    ASSERT_EQ(model->requests.size(), 4u);
    const auto &messages = model->requests[3].messages;
    // One request and three pairs of draft and reminder make 1 + 3 * 2 = 7 messages. The draft
    // itself is kept, with the reminder behind it.
    ASSERT_EQ(messages.size(), 7u); // request, then three drafts each answered by the reminder
    EXPECT_EQ(messages[5], Agent::ChatMessage::assistant("Draft 2"));
    EXPECT_EQ(messages[6], Agent::ChatMessage::user(reminder));
}

// update_job has no side effect outside the checkpoint, so the stored job itself tells whether an
// unanswered call took effect.
TEST(AgentRuntimeResume, UpdateJobLeftUnansweredReportsWhatTheCheckpointHolds) {
    auto model = std::make_shared<ScriptedModel>();
    auto store = std::make_shared<MemoryCheckpointStore>();
    const auto request = runtimeRequest();
    AgentRuntimeCheckpoint left;
    left.runID = "EARLIER";
    left.sessionID = "s";
    // The stored request must equal the new one, or the run would start afresh and leave these
    // tool uses aside.
    left.originalRequest = request.userRequest;
    left.job.goal = "Ana knows the deck is ready";
    left.job.plan = {"Send", "Note"};
    left.job.completedPlanIndexes = {0};
    // The crash came after the first update was saved and before the second ran.
    left.messages = {
        Agent::ChatMessage::user(request.userRequest),
        {Agent::ChatMessage::Role::assistant,
         {Block::toolUse(
              "u1", "update_job",
              R"({"goal":" Ana knows the deck is ready","plan":["Send","Note"],"completed_plan_indexes":[0]})"),
          Block::toolUse("u2", "update_job", R"({"goal":"Something else"})"),
          Block::toolUse("u3", "update_job", R"({"goal":7})")}}};
    // The three uses cover the three answers. The values of u1, with the goal trimmed, are what
    // the job already holds, so it is reported as done. u2 would change the goal and so did not
    // run. u3 has a goal of the wrong type and gets the usual error.
    store->stored["s"] = left;
    model->reply({finishBlock("f", "needs_input", "Did Ana reply?")});
    AgentRuntime runtime(model, store);
    RecordingExecutor executor;
    const auto result = runtime.run(request, runtimeTools(), executor.executor(), nullptr);

    // Applying u2 now would set the goal to "Something else", although the model is told that the
    // call did not run.
    EXPECT_EQ(result.job, left.job); // answering changes no job
    ASSERT_EQ(model->requests.size(), 1u);
    const auto &results = model->requests[0].messages.back().content;
    ASSERT_EQ(results.size(), 3u);
    const struct {
        Block::Kind kind;
        std::string summary;
    } expected[] = {
        {Block::Kind::toolResult, "Run state updated. " + AgentRuntimeInternal::jobSummary(left.job)},
        {Block::Kind::toolError, "The tool did not run."},
        {Block::Kind::toolError, "Invalid update_job JSON."},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].kind(), expected[i].kind);
        EXPECT_EQ(contentOf(results[i])["summary"], expected[i].summary);
    }
}
