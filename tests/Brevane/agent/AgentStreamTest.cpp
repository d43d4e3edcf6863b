/*
 * Checks how a model's event stream becomes message blocks, in two stages: bytes are cut into
 * lines, then the lines are folded into blocks, token usage and streamed text pieces. The helpers
 * mirror those stages, so a test can start from raw bytes, from a recorded stream or from
 * hand-written lines. Recorded streams cover whole replies, while inline lines cover malformed
 * events, odd ordering and missing end markers. The last tests vary chunk sizes and line
 * terminators, which must not change the result.
 */
#include "Brevane/agent/AgentStream.hpp"

#include "tests/support/TestSupport.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace brevane;
using Agent::Block;

namespace {

// Feeds the splitter in pieces of the given size, as a network would, so that a test can place a
// chunk border anywhere in the text.
std::vector<std::string> splitLines(const std::string &bytes, std::size_t chunk = 4096) {
    std::vector<std::string> lines;
    Agent::LineSplitter splitter;
    auto emit = [&lines](std::string &&line) { lines.push_back(std::move(line)); };
    // substr shortens the last piece by itself; empty input makes no push at all and goes straight
    // to finish.
    for (std::size_t i = 0; i < bytes.size(); i += chunk)
        splitter.push(std::string_view(bytes).substr(i, chunk), emit);
    // Hands over a last line that has no terminator, which would otherwise stay in the splitter
    // and be lost.
    splitter.finish(emit);
    return lines;
}

std::vector<std::string> fixtureLines(const std::string &name) {
    return splitLines(lumora::test::readText(lumora::test::fixturePath("sse/" + name)));
}

// Keeps the finished blocks beside the pieces passed to the callback, so a test can tell streamed
// text from text that appears in a block alone.
struct Collected {
    Agent::StreamResult result;
    std::vector<std::string> deltas;
};

Collected collect(const std::vector<std::string> &lines) {
    Collected c;
    c.result = Agent::collectStream(lines, [&c](const std::string &piece) { c.deltas.push_back(piece); });
    return c;
}

// Returns the error text, or a marker that matches no expected message, so a stream that wrongly
// succeeds shows up as a readable mismatch. Exceptions of other types pass through and fail the
// test.
std::string failure(const std::vector<std::string> &lines) {
    try {
        Agent::collectStream(lines, [](const std::string &) {});
    } catch (const Agent::StreamError &e) {
        return e.what();
    }
    return "<no failure>";
}

// The recorded files use LF; rewrite them with another terminator.
std::string withLineEnding(const std::string &text, const std::string &eol) {
    // Replaces each LF and copies everything else, so a CR already in the input would stay and
    // form an extra terminator.
    std::string out;
    for (char ch : text) {
        if (ch == '\n')
            out += eol;
        else
            out += ch;
    }
    return out;
}

} // namespace

TEST(AgentStream, TextWithUsageAndDone) {
    auto c = collect(fixtureLines("text_with_usage.sse"));
    ASSERT_EQ(c.result.blocks, std::vector<Block>{Block::text("Hello — café")});
    EXPECT_EQ(c.deltas, (std::vector<std::string>{"Hel", "lo — café"}));
    // message_start {10,1,4} then message_delta {"output_tokens":25}: counts replace, never add.
    ASSERT_TRUE(c.result.usage);
    // Output goes from 1 to 25 and not to 26, and the counts that the later event leaves out, 10
    // and 4, keep their earlier values.
    EXPECT_EQ(*c.result.usage, (AgentTokenUsage{10, 25, 4, 0}));
}

TEST(AgentStream, ToolUseJoinsSplitInputWithoutSeparator) {
    auto c = collect(fixtureLines("tool_use_split.sse"));
    ASSERT_EQ(c.result.blocks.size(), 3u);
    EXPECT_EQ(c.result.blocks[0], Block::text("Let me look."));
    // The input pieces are joined exactly as they arrive, since anything put between them could
    // land inside a JSON token.
    EXPECT_EQ(c.result.blocks[1],
              Block::toolUse("toolu_A", "query_corpus", R"({"entity":"messages","limit":5})"));
    // The start event's "input" is not read; no deltas gives "{}".
    EXPECT_EQ(c.result.blocks[2], Block::toolUse("toolu_B", "relationship_map", "{}"));
    EXPECT_TRUE(c.deltas.empty()) << "text in a start event is not a streamed piece";
    EXPECT_EQ(*c.result.usage, (AgentTokenUsage{50, 40, 0, 0}));
}

TEST(AgentStream, ThinkingNeverReachesTheTextCallback) {
    auto c = collect(fixtureLines("thinking_signature.sse"));
    ASSERT_EQ(c.result.blocks.size(), 4u);
    // The expected text ends with a stray piece of ordinary text: it is added to the thinking
    // block it arrived in, and the check of the deltas below shows that the callback never saw it.
    EXPECT_EQ(c.result.blocks[0], Block::thinking("The user asks about dinner.stray text in a thinking block",
                                                  "EqQBCgIYAhIkB0ZXN0"));
    EXPECT_EQ(c.result.blocks[1], Block::redactedThinking("opaque=="));
    EXPECT_EQ(c.result.blocks[2], Block::text("Dinner is on Friday."));
    // Provider data that is an object is kept as JSON text.
    EXPECT_EQ(c.result.blocks[3], Block::providerState("relay", R"({"ids":["a","b"],"turn":2})"));
    EXPECT_EQ(c.deltas, std::vector<std::string>{"Dinner is on Friday."});
    EXPECT_EQ(*c.result.usage, (AgentTokenUsage{7, 1, 0, 3}));
}

TEST(AgentStream, ServerToolResultKeepsItsWholeStartObject) {
    auto c = collect(fixtureLines("server_tools.sse"));
    ASSERT_EQ(c.result.blocks.size(), 3u);
    EXPECT_EQ(c.result.blocks[0],
              Block::serverToolUse("srvtoolu_1", "web_search", R"({"query":"lisbon weather"})"));
    const auto *result = c.result.blocks[1].as<Block::ServerToolResult>();
    // Must stop the test here, because the pointer is null for any other block type and is
    // dereferenced next.
    ASSERT_NE(result, nullptr);
    // Compared member by member after parsing, so the test does not depend on key order or spacing
    // in the kept JSON.
    auto parsed = nlohmann::json::parse(result->json);
    EXPECT_EQ(parsed["type"], "web_search_tool_result");
    EXPECT_EQ(parsed["tool_use_id"], "srvtoolu_1");
    EXPECT_EQ(parsed["content"][0]["url"], "https://example.org/lisbon");
    EXPECT_FALSE(parsed.contains("text")) << "later deltas do not change a server tool result";
    EXPECT_EQ(c.result.blocks[2], Block::text("Sunny, 24°C."));
    EXPECT_EQ(c.deltas, std::vector<std::string>{"Sunny, 24°C."});
}

TEST(AgentStream, Failures) {
    EXPECT_EQ(failure(fixtureLines("error_event.sse")), "Overloaded");
    // "data:[DONE]" without the space is no end marker.
    EXPECT_EQ(failure(fixtureLines("unterminated.sse")),
              "The AI connection ended before the response was complete.");
    // An error event without a message, or without an error object at all, falls back to a fixed
    // text.
    EXPECT_EQ(failure({R"(data: {"type":"error","error":{"type":"x"}})"}), "stream error");
    EXPECT_EQ(failure({R"(data: {"type":"error"})"}), "stream error");
    // No lines at all count as a broken connection, not as an empty reply.
    EXPECT_EQ(failure({}), "The AI connection ended before the response was complete.");
}

TEST(AgentStream, ErrorStopsAtOnceEvenAfterAnEndMarker) {
    // The end marker marks the reply as complete but does not stop the reading, so an error that
    // follows still wins.
    EXPECT_EQ(failure({"data: [DONE]", R"(data: {"type":"error","error":{"message":"late"}})"}), "late");
}

TEST(AgentStream, EdgeCases) {
    // Only "[DONE]": no blocks, no usage.
    auto onlyDone = collect({"data: [DONE]"});
    EXPECT_TRUE(onlyDone.result.blocks.empty());
    // Absent usage and usage of four zeros are different answers: the first means that none was
    // reported.
    EXPECT_FALSE(onlyDone.result.usage);

    // An empty usage object still makes the usage present, as four zeros.
    auto emptyUsage =
        collect({R"(data: {"type":"message_delta","usage":{}})", R"(data: {"type":"message_stop"})"});
    // The stream has no [DONE] line, so this also shows that message_stop is enough to complete
    // it.
    ASSERT_TRUE(emptyUsage.result.usage);
    EXPECT_EQ(*emptyUsage.result.usage, AgentTokenUsage{});

    // Blocks come out in start order, not index order; a delta for an unknown index does nothing;
    // malformed lines are skipped.
    auto ordered = collect({
        R"(data: {"type":"content_block_start","index":5,"content_block":{"type":"text","text":"five"}})",
        R"(data: {"type":"content_block_start","index":2,"content_block":{"type":"text","text":"two"}})",
        R"(data: {"type":"content_block_delta","index":9,"delta":{"type":"text_delta","text":"lost"}})",
        R"(data: {"type":"content_block_delta","index":"2","delta":{"type":"text_delta","text":"lost"}})",
        R"(data: {not json)",
        R"(data: [1,2])",
        R"(data: {"type":"content_block_start","index":7,"content_block":{"type":"mystery"}})",
        R"(data: {"type":"content_block_start","index":8,"content_block":{"type":"provider_state","provider":"p","data":"plain"}})",
        R"(data: {"type":"content_block_start","index":3,"content_block":{"type":"tool_use","id":"t","name":"n"}})",
        R"(data: {"type":"content_block_delta","index":3,"delta":{"type":"input_json_delta","partial_json":"{\"a\":"}})",
        "data: [DONE]",
    });
    // Starts arrive as 5, 2, 8, 3 and the blocks keep that order; the unknown type at index 7
    // leaves no block. The index "2" is a string and does not match the number 2, so "two" stays
    // unchanged. The tool input is cut off after {"a": and is passed on like that, so whoever uses
    // it must expect invalid JSON.
    EXPECT_EQ(ordered.result.blocks,
              (std::vector<Block>{Block::text("five"), Block::text("two"), Block::providerState("p", "plain"),
                                  Block::toolUse("t", "n", R"({"a":)")}));
    // The two lost pieces are kept from the callback as well, so streamed text cannot contain
    // something that no block holds.
    EXPECT_TRUE(ordered.deltas.empty());

    // Lines after an end marker still take effect.
    auto late = collect(
        {"data: [DONE]",
         R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":"after"}})"});
    EXPECT_EQ(late.result.blocks, std::vector<Block>{Block::text("after")});
}

TEST(AgentStream, LineSplitterHandlesEveryTerminatorAcrossChunks) {
    // Mixes CRLF, a lone CR, LF, an empty line and an unterminated end. With chunks of 8 the first
    // push is "data: a" plus its CR, and the LF opens the next push; it must not produce an extra
    // empty line.
    const std::string text = "data: a\r\ndata: b\rdata: c\n\ndata: d";
    const std::vector<std::string> expected{"data: a", "data: b", "data: c", "", "data: d"};
    for (std::size_t chunk : {1u, 2u, 3u, 8u, 100u})
        EXPECT_EQ(splitLines(text, chunk), expected) << chunk;
    // A CR at a chunk's end followed by LF in the next chunk is one terminator.
    EXPECT_EQ(splitLines("x\r\ny", 2), (std::vector<std::string>{"x", "y"}));
    // The chunks are x CR, CR LF and y. The first CR ends "x", while the second pairs with the LF
    // and ends one empty line, so the splitter must remember just the last CR.
    EXPECT_EQ(splitLines("x\r\r\ny", 2), (std::vector<std::string>{"x", "", "y"}));
}

TEST(AgentStream, RecordedStreamsReplay) {
    struct Case {
        std::string file;
        std::vector<Block> blocks;
        AgentTokenUsage usage;
        std::size_t deltas;
    };
    // The refusal has an empty text block and no pieces: a block can exist although the callback
    // was never called.
    const std::vector<Case> cases{
        {"basic_response.txt", {Block::text("Hello there!")}, {11, 6, 0, 0}, 3},
        {"refusal_response.txt", {Block::text("")}, {20, 0, 0, 0}, 0},
        {"tool_use_response.txt",
         {Block::text("I'll check the current weather in Paris for you."),
          Block::toolUse("toolu_01NRLabsLyVHZPKxbKvkfSMn", "get_weather", R"({"location": "Paris"})")},
         {377, 65, 0, 0},
         2},
    };
    for (const auto &c : cases) {
        const std::string bytes = lumora::test::readText(lumora::test::fixturePath("sse/" + c.file));
        // A lone CR is the hardest of the three, since a line's end is then known before it is
        // clear whether an LF follows.
        for (const std::string &eol : {std::string("\n"), std::string("\r\n"), std::string("\r")}) {
            const std::string converted = withLineEnding(bytes, eol);
            // Seven bytes is shorter than a typical event line, so lines are put together from
            // several pushes.
            auto got = collect(splitLines(converted, 7));
            EXPECT_EQ(got.result.blocks, c.blocks) << c.file;
            // Stops before the optional is dereferenced below.
            ASSERT_TRUE(got.result.usage) << c.file;
            EXPECT_EQ(*got.result.usage, c.usage) << c.file;
            EXPECT_EQ(got.deltas.size(), c.deltas) << c.file;
        }
    }
}
