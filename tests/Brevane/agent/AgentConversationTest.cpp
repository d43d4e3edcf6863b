/*
 * Pins down the two JSON forms of a chat message and the helpers around them. The stored form
 * names its kinds in camelCase, carries nested JSON as text and throws DecodeError on a missing or
 * mistyped key. The wire form uses snake_case, embeds nested JSON as values and is lenient:
 * encoding puts an empty value in place of unusable JSON, and decodeContent skips entries it
 * cannot use. The tests share no state, only the two small helpers below.
 */
#include "Brevane/agent/Agent.hpp"
#include "Brevane/agent/AgentWire.hpp"

#include "Brevane/foundation/Json.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using Agent::Block;
using Agent::ChatMessage;
using Json = nlohmann::json;

namespace {

// The order must match the list of type names in EveryCaseRoundTrips, which compares by position;
// a new kind goes into both.
std::vector<Block> everyCase() {
    return {Block::text("hi"),
            Block::toolUse("tu1", "search", R"({"q":1})"),
            Block::toolResult("tu1", "found"),
            Block::toolError("tu1", "broke"),
            Block::thinking("reason", "sig"),
            Block::redactedThinking("opaque"),
            Block::providerState("relay", R"({"k":[1]})"),
            Block::serverToolUse("s1", "web_search", R"({"query":"x"})"),
            Block::serverToolResult(R"({"type":"web_search_tool_result","content":[]})")};
}

// Text that is not JSON fails in Json::parse with nlohmann's own exception, so the texts expected
// to give DecodeError have to be valid JSON.
ChatMessage decodeMessage(const std::string &text) { return Json::parse(text).get<ChatMessage>(); }

} // namespace

TEST(AgentStoredForm, EveryCaseRoundTrips) {
    const ChatMessage message{ChatMessage::Role::assistant, everyCase()};
    const Json stored = message;
    EXPECT_EQ(stored["role"], "assistant");
    const std::vector<std::string> types{"text",          "toolUse",       "toolResult",
                                         "toolError",     "thinking",      "redactedThinking",
                                         "providerState", "serverToolUse", "serverToolResult"};
    // Stops the test on a mismatch, because the loop below indexes a const array without a range
    // check.
    ASSERT_EQ(stored["content"].size(), types.size());
    for (std::size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(stored["content"][i]["type"], types[i]);
    EXPECT_EQ(stored.get<ChatMessage>(), message);

    AgentTokenUsage usage{1, 2, 3, 4};
    EXPECT_EQ(Json(usage).get<AgentTokenUsage>(), usage);
    Agent::ToolUse use{"a", "b", "{}"};
    EXPECT_EQ(Json(use).get<Agent::ToolUse>(), use);
}

TEST(AgentStoredForm, PayloadKeys) {
    EXPECT_EQ(Agent::toStored(Block::thinking("why", "sig")),
              Json::parse(R"({"type":"thinking","text":"why","signature":"sig"})"));
    // data holds the JSON as a text, "[1]", where the wire form has the list itself. Saved
    // conversations use these key names: another name would make existing ones fail to decode.
    EXPECT_EQ(Agent::toStored(Block::providerState("p", "[1]")),
              Json::parse(R"({"type":"providerState","provider":"p","data":"[1]"})"));
    EXPECT_EQ(Agent::toStored(Block::serverToolResult("{}")),
              Json::parse(R"({"type":"serverToolResult","data":"{}"})"));
    EXPECT_EQ(Agent::toStored(Block::toolUse("i", "n", "{}")),
              Json::parse(R"({"type":"toolUse","id":"i","name":"n","inputJSON":"{}"})"));
}

TEST(AgentStoredForm, DecodingRules) {
    // An extra unknown key is accepted; keys of other cases are ignored.
    EXPECT_EQ(decodeMessage(R"({"role":"user","content":[{"type":"text","text":"x","extra":1,"id":"y"}]})"),
              ChatMessage::user("x"));
    // Each text departs in one point from a form that decodes: a wire name in place of the stored
    // one, for the type or for a key, a missing key, a number for a text, or an unknown role.
    const char *failing[] = {
        R"({"role":"user","content":[{"type":"tool_use","id":"a","name":"b","inputJSON":"{}"}]})",
        R"({"role":"user","content":[{"type":"thinking","text":"no signature"}]})",
        R"({"role":"user","content":[{"type":"thinking","thinking":"wire name","signature":"s"}]})",
        R"({"role":"user","content":[{"type":"text","text":5}]})",
        R"({"role":"system","content":[]})",
        R"({"role":"user"})",
        R"({"role":"user","content":[{"text":"no type"}]})",
    };
    for (const char *text : failing)
        EXPECT_THROW(decodeMessage(text), json::DecodeError) << text;
    // All four counts are required, and in the next check 1.5 is refused, not cut to 1.
    EXPECT_THROW(
        Json::parse(R"({"inputTokens":1,"outputTokens":2,"cacheReadTokens":3})").get<AgentTokenUsage>(),
        json::DecodeError);
    EXPECT_THROW(
        Json::parse(R"({"inputTokens":1.5,"outputTokens":2,"cacheReadTokens":3,"cacheWriteTokens":4})")
            .get<AgentTokenUsage>(),
        json::DecodeError);
}

TEST(AgentConversation, ConstructorsAndEquality) {
    EXPECT_EQ(ChatMessage::user("").content, std::vector<Block>{Block::text("")});
    EXPECT_EQ(ChatMessage::assistant("a").role, ChatMessage::Role::assistant);
    // A raw definition is sent as the JSON it was given, so its description and schema are mere
    // fillers.
    const auto raw = Agent::ToolDef::raw("web_search", R"({"type":"web_search_20250305"})");
    EXPECT_EQ(raw.description, "");
    EXPECT_EQ(raw.inputSchemaJSON, "{}");
    EXPECT_EQ(Block::toolResult("a", "b"), Block::toolResult("a", "b"));
    EXPECT_NE(Block::toolResult("a", "b"), Block::toolError("a", "b"));
    EXPECT_EQ(Block::toolError("a", "b").kind(), Block::Kind::toolError);
}

TEST(AgentWire, BlockObjects) {
    struct Case {
        Block block;
        const char *wire;
    };
    // Tool input that is not a JSON object, whether a list, a text or empty, goes out as {}, and
    // unreadable provider data as []. A tool error shares the type of a result and is told apart
    // by is_error. A server tool's result is sent as its own JSON without a wrapper, or as {} when
    // that is no object.
    const Case cases[] = {
        {Block::text("t"), R"({"type":"text","text":"t"})"},
        {Block::toolUse("i", "n", R"({"a":[1]})"),
         R"({"type":"tool_use","id":"i","name":"n","input":{"a":[1]}})"},
        {Block::toolUse("i", "n", "[1,2]"), R"({"type":"tool_use","id":"i","name":"n","input":{}})"},
        {Block::toolUse("i", "n", ""), R"({"type":"tool_use","id":"i","name":"n","input":{}})"},
        {Block::toolUse("i", "n", "\"str\""), R"({"type":"tool_use","id":"i","name":"n","input":{}})"},
        {Block::toolResult("i", "c"), R"({"type":"tool_result","tool_use_id":"i","content":"c"})"},
        {Block::toolError("i", "c"),
         R"({"type":"tool_result","tool_use_id":"i","content":"c","is_error":true})"},
        {Block::thinking("why", "s"), R"({"type":"thinking","thinking":"why","signature":"s"})"},
        {Block::redactedThinking("d"), R"({"type":"redacted_thinking","data":"d"})"},
        {Block::providerState("p", "[1]"), R"({"type":"provider_state","provider":"p","data":[1]})"},
        {Block::providerState("p", "nope"), R"({"type":"provider_state","provider":"p","data":[]})"},
        {Block::serverToolUse("s", "web", "{\"q\":\"x\"}"),
         R"({"type":"server_tool_use","id":"s","name":"web","input":{"q":"x"}})"},
        {Block::serverToolResult(R"({"type":"web_search_tool_result","tool_use_id":"s"})"),
         R"({"type":"web_search_tool_result","tool_use_id":"s"})"},
        {Block::serverToolResult("[1]"), R"({})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Agent::encode(c.block), Json::parse(c.wire)) << c.wire;
}

TEST(AgentWire, MessagesAndTools) {
    EXPECT_EQ(Agent::encode(std::vector<ChatMessage>{}), Json::array());
    EXPECT_EQ(Agent::encode(std::vector<Agent::ToolDef>{}), Json::array());
    EXPECT_EQ(Agent::encode(std::vector<ChatMessage>{ChatMessage{ChatMessage::Role::assistant, {}},
                                                     ChatMessage::user("q")}),
              Json::parse(R"([{"role":"assistant","content":[]},
                              {"role":"user","content":[{"type":"text","text":"q"}]}])"));
    // Definitions that cannot be used still take their place in the list: an unreadable schema
    // becomes {}, and a raw definition that is not an object becomes {} as a whole.
    const std::vector<Agent::ToolDef> tools{
        Agent::ToolDef("search", "Find things", R"({"type":"object","properties":{}})"),
        Agent::ToolDef("broken", "d", "not json"),
        Agent::ToolDef::raw("web_search",
                            R"({"type":"web_search_20250305","name":"web_search","max_uses":5})"),
        Agent::ToolDef::raw("bad", "[]"),
    };
    EXPECT_EQ(Agent::encode(tools), Json::parse(R"([
        {"name":"search","description":"Find things","input_schema":{"type":"object","properties":{}}},
        {"name":"broken","description":"d","input_schema":{}},
        {"type":"web_search_20250305","name":"web_search","max_uses":5},
        {}])"));
}

// A text is cut by what it takes on the wire: escapes count for their whole length, and a cut
// never falls inside a code point.
TEST(AgentWire, PrefixFittingWireCountsEscapesAndKeepsCodePoints) {
    // For "a", U+0001 and "b" the sizes are 1, 6 and 1, so a limit of 6 keeps just the "a"; two
    // characters would need 7. That text is written as two literals because in "\x01b" the b would
    // be read as part of the hex escape.
    const struct {
        std::string text;
        std::size_t maxBytes;
        std::string kept;
    } cases[] = {
        {"plain", 5, "plain"},
        {"plain", 4, "plai"},
        {"a\"b", 3, "a\""}, // the quote takes two bytes
        {"a\"b", 2, "a"},   // and not half of it
        {"a\nb", 3, "a\n"}, // so does a line feed
        {std::string("a\x01"
                     "b"),
         6, "a"},             // a control character takes six bytes
        {"a\u00e9b", 2, "a"}, // é is two bytes, kept whole or not at all
        {"a\u00e9b", 3, "a\u00e9"},
        {"", 0, ""},
        {"x", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text + " within " + std::to_string(c.maxBytes));
        const std::string kept = Agent::prefixFittingWire(c.text, c.maxBytes);
        EXPECT_EQ(kept, c.kept);
        EXPECT_LE(Agent::textWireBytes(kept), c.maxBytes);
    }
    // The sizes of two texts add up, so a note appended to a cut text is counted exactly.
    EXPECT_EQ(Agent::textWireBytes("a\"b"), 4U);
    // The letter a, the escaped quote and b take 1 + 2 + 1 = 4 bytes and the line feed 2, so both
    // sides are 6. The sum holds because the quotes around a JSON text are not counted.
    EXPECT_EQ(Agent::textWireBytes("a\"b\n"), Agent::textWireBytes("a\"b") + Agent::textWireBytes("\n"));
}

TEST(AgentWire, ServerBlockPairing) {
    const Block use = Block::serverToolUse("s1", "web", "{}");
    const Block use2 = Block::serverToolUse("s2", "web", "{}");
    const Block result = Block::serverToolResult(R"({"type":"web_search_tool_result"})");
    const Block text = Block::text("t");
    using List = std::vector<Block>;
    struct Case {
        List in, out;
    };
    // The cases fit a rule of position, not of ids: a result stays if a use came before it, and a
    // use stays if a result comes after it. So one result keeps both uses in the third case, while
    // use2 in the fifth has none after it and goes. Text and ordinary tool calls are left alone.
    const Case cases[] = {
        {{use, text, result}, {use, text, result}},
        {{result, use}, {}},
        {{use, use2, result}, {use, use2, result}},
        {{text, Block::toolUse("a", "b", "{}")}, {text, Block::toolUse("a", "b", "{}")}},
        {{use, result, use2}, {use, result}},
        {{result, use, result}, {use, result}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Agent::sanitizeServerBlocks(c.in), c.out);
    EXPECT_FALSE(Agent::hasUnresolvedServerToolUse({}));
    EXPECT_FALSE(Agent::hasUnresolvedServerToolUse({use, result}));
    EXPECT_TRUE(Agent::hasUnresolvedServerToolUse({text, use}));
}

TEST(AgentWire, DecodeContent) {
    const Json objects = Json::parse(R"([
        {"type":"text"},
        {},
        {"type":5},
        {"type":"text","text":"kept"},
        {"type":"thinking"},
        {"type":"tool_use","id":"a","name":"b"},
        {"type":"tool_use","id":"a","name":"b","input":[1]},
        {"type":"tool_use","id":"a","name":"b","input":"text"},
        {"type":"tool_use","id":"a"},
        {"type":"tool_result","tool_use_id":"a","content":"c"},
        {"type":"redacted_thinking","data":"d"},
        {"type":"provider_state","provider":"p","data":{"x":1}},
        {"type":"provider_state","provider":"p","data":"str"},
        {"type":"server_tool_use","id":"s","name":"web","input":{"q":"x"}},
        {"type":"web_search_tool_result","tool_use_id":"s","content":[]}
    ])");
    const auto blocks = Agent::decodeContent(objects);
    // Of 15 entries 9 remain. Dropped are the text block without its text, the empty object, the
    // numeric type, the tool use without a name, the tool result, and the provider state whose
    // data is a plain text. The indexing below relies on this count.
    ASSERT_EQ(blocks.size(), 9u);
    EXPECT_EQ(blocks[0], Block::text("kept"));
    EXPECT_EQ(blocks[1], Block::thinking("", ""));
    EXPECT_EQ(blocks[2], Block::toolUse("a", "b", "{}"));
    // A list is kept as input here, though encoding it again would send {}; a bare text falls back
    // to {} already.
    EXPECT_EQ(blocks[3], Block::toolUse("a", "b", "[1]"));
    EXPECT_EQ(blocks[4], Block::toolUse("a", "b", "{}"));
    EXPECT_EQ(blocks[5], Block::redactedThinking("d"));
    EXPECT_EQ(blocks[6], Block::providerState("p", R"({"x":1})"));
    EXPECT_EQ(blocks[7], Block::serverToolUse("s", "web", R"({"q":"x"})"));
    // Must hold before as<>() is dereferenced below. The whole object is kept, and it is compared
    // as parsed JSON so that its key order does not matter.
    ASSERT_EQ(blocks[8].kind(), Block::Kind::serverToolResult);
    EXPECT_EQ(Json::parse(blocks[8].as<Block::ServerToolResult>()->json), objects[14]);
}
