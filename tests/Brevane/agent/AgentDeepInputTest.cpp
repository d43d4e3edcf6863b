// Model input nested tens of thousands of levels deep (injected message text can induce it):
// no reader takes it in, no recursive walk meets it, the call fails and the run goes on.
#include "Brevane/agent/AgentCheckpointStore.hpp"
#include "Brevane/agent/AgentLoopInternal.hpp"
#include "Brevane/agent/AgentStream.hpp"
#include "Brevane/agent/AgentWire.hpp"
#include "Brevane/foundation/Json.hpp"
#include "tests/Brevane/agent/AgentRuntimeTest.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using namespace brevane::test;
using Agent::Block;
using Agent::ChatMessage;

namespace {

// Builds well-formed JSON text: nested(2) gives [[]]. Only its depth can make a reader turn it
// down, not its syntax.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

const std::string kDeep = nested(60000); // 120 KB
// Compared whole in two places: as the "summary" of the runtime's JSON content and as the entire
// content in the lean loop. A change of wording or of the 128 limit has to be made here too.
const std::string kDeepText =
    "The tool input nests more than 128 levels deep and was not read. Call the tool again with a flat input.";

// Gives an empty string for other block kinds, so a wrong kind shows up as a text mismatch instead
// of a null dereference.
std::string contentText(const Block &block) {
    if (const auto *r = block.as<Block::ToolResult>()) return r->content;
    if (const auto *e = block.as<Block::ToolError>()) return e->content;
    return {};
}

// at() throws on an index past the end, but the cast is not checked: the index must name a tool
// use block.
const Agent::ToolUse &useAt(const ChatMessage &message, std::size_t index) {
    return *message.content.at(index).as<Agent::ToolUse>();
}

} // namespace

// Puts the deep text into four block kinds that carry raw JSON and runs each through the encoder
// and both byte counters.
TEST(AgentDeepInput, WireFormAndKeysNeverWalkDeepText) {
    const Block blocks[] = {Block::toolUse("u", "add_task", kDeep), Block::serverToolUse("s", "web", kDeep),
                            Block::providerState("p", kDeep), Block::serverToolResult(kDeep)};
    for (const auto &block : blocks) {
        SCOPED_TRACE(std::string(Agent::caseName(block.kind())));
        const auto wire = Agent::compactJSON(Agent::encode(block));
        // The input is 120,000 bytes, so a bound of 200 fails as soon as the deep text is copied
        // into the wire form.
        EXPECT_LT(wire.size(), 200u); // sent as an empty object or array
        EXPECT_GT(AgentRuntimeInternal::blockBytes({block}), 0);
        EXPECT_GT(AgentLoopInternal::blockBytes({block}), 0);
    }
    EXPECT_EQ(Agent::encode(blocks[0])["input"], nlohmann::json::object());
    // A key over text that is not read is the text itself, as for text that is not JSON.
    EXPECT_EQ(AgentRuntimeInternal::executionKey("add_task", kDeep), "add_task\n" + kDeep);
    EXPECT_GT(brevane::contextBytes("s", {ChatMessage{ChatMessage::Role::assistant, {blocks[0]}}}, {}), 0);
}

// The deep text sits in two kinds of place. In the first two events it is part of the event's own
// JSON, so the whole event is dropped; in the delta it lies inside a JSON string, where brackets
// need no escape, so that event stays shallow and readable.
TEST(AgentDeepInput, StreamReaderSkipsDeepEventsAndKeepsDeepToolInputAsText) {
    const std::vector<std::string> lines{
        R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"web_search_tool_result","content":)" +
            kDeep + "}}",
        R"(data: {"type":"message_start","message":{"usage":)" + kDeep + "}}",
        R"(data: {"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"u","name":"add_task"}})",
        R"(data: {"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":")" +
            kDeep + R"("}})",
        R"(data: {"type":"message_stop"})",
    };
    const auto result = Agent::collectStream(lines, nullptr);
    // Only index 1 yields a block, since the start event for index 0 was skipped. Usage stays
    // unset because the message_start that carried it was skipped as well.
    ASSERT_EQ(result.blocks.size(), 1u);
    EXPECT_EQ(result.blocks[0], Block::toolUse("u", "add_task", kDeep));
    EXPECT_FALSE(result.usage);
}

TEST(AgentDeepInput, RuntimeAnswersDeepCallsWithAFailedOutcome) {
    auto model = std::make_shared<ScriptedModel>();
    auto store = std::make_shared<MemoryCheckpointStore>();
    // The second call is a proper object with a deep value under "goal", so depth below the top
    // level counts too. The third is flat and shows that refused siblings do not hold it back.
    model->reply({Block::text("Working."), Block::toolUse("u1", "add_task", kDeep),
                  Block::toolUse("u2", "update_job", R"({"goal":)" + kDeep + "}"),
                  Block::toolUse("u3", "read_messages", R"({"person":"Ana"})")});
    model->reply({finishBlock("f", "completed", "Done.")});
    AgentRuntime runtime(model, store);
    RecordingExecutor executor;
    const auto request = runtimeRequest();
    const auto result = runtime.run(request, runtimeTools(), executor.executor(), nullptr);

    EXPECT_EQ(result.status, AgentRunStatus::completed);
    ASSERT_EQ(executor.calls.size(), 1u);
    EXPECT_EQ(executor.calls[0].first.name, "read_messages");
    // The refused update_job leaves the goal as the user's request.
    EXPECT_EQ(result.job.goal, request.userRequest);
    std::vector<std::string> details;
    for (const auto &event : result.trace)
        if (event.kind == "tool_result") details.push_back(event.detail);
    // Results are traced in the order of the calls in the reply, failed ones included.
    EXPECT_EQ(details,
              (std::vector<std::string>{"add_task: failed", "update_job: failed", "read_messages: success"}));

    ASSERT_EQ(model->requests.size(), 2u);
    const auto &messages = model->requests[1].messages;
    ASSERT_GE(messages.size(), 2u);
    // The second request ends with the assistant's turn followed by the tool results, hence the
    // last but one message.
    const auto &call = messages[messages.size() - 2];
    // Index 0 holds the text "Working.", so the deep calls are at 1 and 2. Their input is replaced
    // by an empty object, which keeps the deep text out of later requests.
    EXPECT_EQ(useAt(call, 1).inputJSON, "{}");
    EXPECT_EQ(useAt(call, 2).inputJSON, "{}");
    const auto &results = messages.back().content;
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].kind(), Block::Kind::toolError);
    EXPECT_EQ(json::parse(contentText(results[0]))["summary"], kDeepText);
    EXPECT_EQ(results[1].kind(), Block::Kind::toolError);
    EXPECT_EQ(results[2].kind(), Block::Kind::toolResult);
    // What was saved on the way encodes and reads back.
    ASSERT_FALSE(store->saves.empty());
    const auto saved = encodeAgentCheckpoint(store->saves.back());
    EXPECT_EQ(encodeAgentCheckpoint(decodeAgentCheckpoint(saved)), saved);
}

TEST(AgentDeepInput, LeanLoopAnswersDeepCallsWithAFailedOutcome) {
    auto model = std::make_shared<ScriptedModel>();
    // A stop call whose input was not read does not end the run. It gets an error result like the
    // other call, and the model is asked again.
    model->reply({Block::toolUse("u1", "read_messages", kDeep), Block::toolUse("u2", "stop", kDeep)});
    model->text("Ana asked for the deck.");
    AgentLoop loop(model);
    AgentLoop::Request request;
    request.userRequest = "What did Ana ask for?";
    request.authority = AgentAuthority::readOnly();
    std::size_t executed = 0;
    const std::vector<AgentRuntimeTool> tools{runtimeTools()[0]};
    const auto result = loop.run(
        request, tools,
        [&executed](const Agent::ToolUse &, const AgentToolExecutionContext &) {
            ++executed;
            return AgentToolOutcome::success("ok");
        },
        nullptr);

    EXPECT_EQ(result.status, AgentRunStatus::completed);
    EXPECT_EQ(result.answer, "Ana asked for the deck.");
    EXPECT_EQ(executed, 0u);
    ASSERT_EQ(model->requests.size(), 2u);
    const auto &messages = model->requests[1].messages;
    // This reply had no leading text, so the calls start at index 0.
    const auto &call = messages[messages.size() - 2];
    EXPECT_EQ(useAt(call, 0).inputJSON, "{}");
    EXPECT_EQ(useAt(call, 1).inputJSON, "{}");
    for (const auto &block : messages.back().content) {
        EXPECT_EQ(block.kind(), Block::Kind::toolError);
        EXPECT_EQ(contentText(block), kDeepText);
    }
}
