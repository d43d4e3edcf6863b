/*
 * Checks the two directions of a plain-text exchange with a model: flatten turns a system prompt
 * and a conversation into one prompt string, and parseFlatResponse turns the reply text back into
 * blocks. A tool call travels in the reply as a fenced JSON body, and whatever does not parse as
 * one comes back as text. Prompts are compared whole, so each line feed matters.
 */
#include "Brevane/agent/AgentFlat.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using Agent::Block;
using Agent::ChatMessage;

namespace {
const std::string kClosing = "Reply as the coach to my last message — or call a tool if you still need "
                             "evidence. Plain text, no headings.";
}

// An empty system prompt still leaves its two line feeds, so the second prompt starts with a blank
// line.
TEST(AgentFlat, EmptyConversationIsFiveLines) {
    EXPECT_EQ(Agent::flatten("SYS", {}, "Me", "Coach"), "SYS\n\nOur conversation so far:\n\n" + kClosing);
    EXPECT_EQ(Agent::flatten("", {}, "Me", "Coach"), "\n\nOur conversation so far:\n\n" + kClosing);
}

// Thinking, redacted thinking, server results and provider state leave no trace in the prompt, and
// a server tool use shows its name without its input. An assistant message with no visible block,
// whether empty or holding only thinking, adds no line at all.
TEST(AgentFlat, EveryBlockKind) {
    const std::vector<ChatMessage> messages{
        ChatMessage::user("first\nsecond"),
        ChatMessage{ChatMessage::Role::assistant,
                    {Block::thinking("hidden", "sig"), Block::text("ok"),
                     Block::toolUse("t1", "search", R"({"a":1})"),
                     Block::serverToolUse("s1", "web_search", "{}"), Block::serverToolResult("{}"),
                     Block::redactedThinking("x"), Block::providerState("p", "{}")}},
        ChatMessage{ChatMessage::Role::user,
                    {Block::toolResult("t1", "3 hits"), Block::toolError("t2", "boom")}},
        ChatMessage{ChatMessage::Role::assistant, {}},
        ChatMessage{ChatMessage::Role::assistant, {Block::thinking("only reasoning", "s")}},
    };
    EXPECT_EQ(Agent::flatten("S", messages, "Me", "Coach"), "S\n\nOur conversation so far:\n"
                                                            "[Me] first\nsecond\n"
                                                            "[Coach] ok\n"
                                                            "[You called a tool] search {\"a\":1}\n"
                                                            "[You used web_search]\n"
                                                            "[Tool result]\n3 hits\n"
                                                            "[Tool error]\nboom\n\n" +
                                                                kClosing);
}

TEST(AgentFlat, ParseResponse) {
    struct Case {
        std::string reply;
        std::int64_t round;
        Block expected;
    };
    // The round number becomes the call's id, so round 3 gives "cli-3". Text around the fence is
    // dropped, and the entire JSON body, "tool" key included, becomes the input. The fence may
    // also open and close on a single line.
    const Case cases[] = {
        {"Let me check.\n```tool\n{\"tool\":\"search\",\"terms\":\"deck\"}\n```\nthanks", 3,
         Block::toolUse("cli-3", "search", R"({"tool":"search","terms":"deck"})")},
        {"```tool {\"tool\":\"count\"}```", 12, Block::toolUse("cli-12", "count", R"({"tool":"count"})")},
        // Unclosed fence: the whole reply, trimmed, fence included.
        {"  ```tool\n{\"tool\":\"search\"}\n", 1, Block::text("```tool\n{\"tool\":\"search\"}")},
        // A body that is no call (no "tool").
        {"```tool\n{\"terms\":\"x\"}\n```", 1, Block::text("```tool\n{\"terms\":\"x\"}\n```")},
        {" \n\t ", 1, Block::text("")},
        {"\nPlain answer.\n", 2, Block::text("Plain answer.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Agent::parseFlatResponse(c.reply, c.round), std::vector<Block>{c.expected}) << c.reply;
}
