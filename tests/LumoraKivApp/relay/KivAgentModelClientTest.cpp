/*
 * Covers the adapter that turns one agent turn into a relay chat request and the streamed reply
 * into a model response. A shared request builder supplies a short tool-using conversation. The
 * tests then either send it through a client to a FakeRelay and look at both ends, or build the
 * body directly to check its limits. Failures have to match those of the plain chat client, so
 * that the agent's retry decision agrees with the error's own.
 */
#include "LumoraKivApp/relay/KivAgentModelClient.hpp"

#include "tests/LumoraKivApp/relay/RelayTestEnv.hpp"

#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::test;
using brevane::AgentModelRequest;
using brevane::Agent::Block;
using brevane::Agent::ChatMessage;
using nlohmann::json;

namespace {

// A complete tool round trip: a question, the assistant's call "t1", and the result that answers
// the same id. The run id is a distinctive text so that it can be searched for in the raw request
// body.
AgentModelRequest request(std::string sessionID = "session-1") {
    AgentModelRequest r;
    r.runID = "RUN-ID-7";
    r.sessionID = std::move(sessionID);
    r.turn = 3;
    r.system = "You are the agent.";
    r.messages = {ChatMessage::user("Who owes me a reply?"),
                  ChatMessage{ChatMessage::Role::assistant, {Block::toolUse("t1", "search", R"({"q":"x"})")}},
                  ChatMessage{ChatMessage::Role::user, {Block::toolResult("t1", "3 threads")}}};
    r.tools = {brevane::Agent::ToolDef("search", "Search the corpus.", R"({"type":"object"})")};
    r.maxOutputTokens = 24576;
    return r;
}

} // namespace

TEST(KivAgentModelClient, SendsTheAgentTurn) {
    FakeRelay relay;
    relay.script("/v1/chat", FakeReply::sseFixture("tool_use_response.txt"));
    RelayEnv env(relay);
    KivAgentModelClient client(*env.telemetry);
    std::string text;
    auto response = client.respond(request(), [&](const std::string &p) { text += p; }, {});

    // Only the text block reaches the callback. The response still holds two blocks, because the
    // tool call is returned but not streamed as text.
    EXPECT_EQ(text, "I'll check the current weather in Paris for you.");
    ASSERT_EQ(response.blocks.size(), 2u);
    ASSERT_TRUE(response.usage.has_value());
    EXPECT_EQ(response.usage->inputTokens, 377);
    EXPECT_EQ(response.usage->outputTokens, 65);

    auto r = relay.requests().at(0);
    EXPECT_EQ(r.header("x-lumora-feature"), "agent_chat");
    EXPECT_EQ(r.header("x-lumora-telemetry"), "1");
    auto body = r.json();
    EXPECT_EQ(body["model"], "anthropic");
    // Agent turns ask for a one hour lifetime on the system text, where the plain chat request
    // asks for 5 minutes.
    EXPECT_EQ(body["system"][0]["cache_control"], json::parse(R"({"type":"ephemeral","ttl":"1h"})"));
    EXPECT_EQ(body["system"][0]["text"], "You are the agent.");
    // The turn number travels as the round.
    EXPECT_EQ(body["round"], 3);
    EXPECT_EQ(body["session_id"], "session-1");
    EXPECT_EQ(body["max_tokens"], 24576);
    EXPECT_EQ(body["output_config"], json::parse(R"({"effort":"medium"})"));
    EXPECT_EQ(body["tools"][0]["name"], "search");
    // Only the newest message, here the tool result, carries the moving mark; the earlier tool
    // call stays unmarked.
    EXPECT_EQ(body["messages"][2]["content"][0]["cache_control"], json::parse(R"({"type":"ephemeral"})"));
    EXPECT_FALSE(body["messages"][1]["content"][0].contains("cache_control"));
    // Searches the raw bytes rather than one member, so the id is found wherever it might appear.
    EXPECT_EQ(r.body.find("RUN-ID-7"), std::string::npos) << "the run id is never sent";
}

// An empty session id is left out of the body altogether, and a long one is cut to 256 characters
// as a reader counts them.
TEST(KivAgentModelClient, SessionIDAndOutputBudget) {
    auto body = [](AgentModelRequest r) { return KivAgentModelClient::body(r); };
    EXPECT_FALSE(body(request("")).contains("session_id"));

    // 300 user-perceived characters, each an "e" with a combining accent (two code points).
    std::string longID;
    for (int i = 0; i < 300; ++i)
        longID += "e\xCC\x81";
    auto sent = body(request(longID))["session_id"].get<std::string>();
    EXPECT_EQ(brevane::text::characterCount(sent), 256u);
    // Each character is 3 bytes, one for the letter and two for the accent, so 256 characters are
    // 768 of the 900 bytes. Counting code points instead would stop after 128 characters.
    EXPECT_EQ(sent, longID.substr(0, 256 * 3));

    struct Case {
        std::int64_t given, sent;
    } cases[] = {{100, 256}, {64000, 32768}, {4096, 4096}};
    // The same 256 to 32768 range as for plain chat: 100 rises to 256, 64000 falls to 32768, and
    // 4096 passes unchanged.
    for (const auto &c : cases) {
        auto r = request();
        r.maxOutputTokens = c.given;
        EXPECT_EQ(body(r)["max_tokens"], c.sent) << c.given;
    }
}

// The relay client's errors must come through the adapter unchanged in type and meaning.
TEST(KivAgentModelClient, FailuresFollowTheRelayClient) {
    struct Case {
        int status;
        bool retryable;
    } cases[] = {{413, false}, {502, true}, {429, true}};
    for (const auto &c : cases) {
        FakeRelay relay;
        relay.script("/v1/chat", FakeReply::withStatus(c.status));
        RelayEnv env(relay);
        KivAgentModelClient client(*env.telemetry);
        try {
            client.respond(request(), nullptr, {});
            ADD_FAILURE() << c.status;
        } catch (const KivAIError &e) {
            EXPECT_EQ(e.isRetryable(), c.retryable) << c.status;
            // The general retry test has to agree with the error's own answer, as a caller may see
            // just the general one. So 413 stops, while 502 and 429 may be tried again.
            EXPECT_EQ(brevane::isRetryableError(e), c.retryable) << c.status;
        }
    }

    FakeRelay relay;
    // The bundle has an endpoint but no secret, so the call must fail before it reaches the relay.
    RelayEnv env(std::map<std::string, std::string>{{kRelayBaseURLKey, relay.baseURL()}});
    KivAgentModelClient client(*env.telemetry);
    try {
        client.respond(request(), nullptr, {});
        ADD_FAILURE();
    } catch (const KivAIError &e) {
        EXPECT_EQ(e.kind(), KivAIError::Kind::notConfigured);
    }
    EXPECT_EQ(relay.requestCount(), 0u);
}
