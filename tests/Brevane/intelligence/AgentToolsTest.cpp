/*
 * Pins how a tool call is read out of a model's reply, which tools are offered, and which calls
 * pass when the conversation is limited to one person. A fenced reply is read twice, by
 * rawCallBody for the JSON text and by parseCall for the decoded call, and both must accept or
 * reject it together. A native tool use reaches the same Call type through AgentTools::call. The
 * cases share no state and can run in any order.
 */
#include "Brevane/intelligence/AgentTools.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace brevane;

TEST(AgentTools, FenceRulesOfBodyAndCallAgree) {
    struct Case {
        // An absent body means that both readers must reject the reply. A present one is compared
        // as exact text, so the line feeds next to the fences must be gone while the JSON itself
        // stays unformatted.
        std::string reply;
        std::optional<std::string> body;
    };
    const Case cases[] = {
        {"before ```tool\n{\"tool\":\"search\",\"terms\":\"a|b\"}\n``` after",
         R"({"tool":"search","terms":"a|b"})"},
        {"```tool{\"tool\":\"overview\"}```", R"({"tool":"overview"})"},
        // The first of two calls.
        {"```tool\n{\"tool\":\"count\"}\n```\n```tool\n{\"tool\":\"groups\"}\n```", R"({"tool":"count"})"},
        // No closing fence, even with complete JSON.
        {"```tool\n{\"tool\":\"search\"}", std::nullopt},
        // Case-sensitive opening word; letters straight after it are part of the body.
        {"```TOOL\n{\"tool\":\"search\"}\n```", std::nullopt},
        {"```tools\n{\"tool\":\"search\"}\n```", std::nullopt},
        // Not a call: no "tool", a mistyped "limit", not JSON, not an object.
        {"```tool\n{\"terms\":\"x\"}\n```", std::nullopt},
        {"```tool\n{\"tool\":\"search\",\"limit\":\"40\"}\n```", std::nullopt},
        {"```tool\n{\"tool\":\"search\",\"limit\":40.5}\n```", std::nullopt},
        {"```tool\nsearch dinner\n```", std::nullopt},
        {"```tool\n[\"search\"]\n```", std::nullopt},
        {"no fence at all", std::nullopt},
        // The first fence decides even when a later one would decode.
        {"```tool\nnope\n``` ```tool\n{\"tool\":\"count\"}\n```", std::nullopt},
        // Unknown keys ignored, nulls read as absent.
        {"```tool\n{\"tool\":\"search\",\"person\":null,\"x\":[1]}\n```",
         R"({"tool":"search","person":null,"x":[1]})"},
    };
    for (const auto &c : cases) {
        const auto body = AgentTools::rawCallBody(c.reply);
        const auto call = AgentTools::parseCall(c.reply);
        EXPECT_EQ(body, c.body) << c.reply;
        // A well-fenced block is not enough for a body: "search dinner" sits between proper
        // fences, yet rawCallBody has to return nothing because it does not decode.
        EXPECT_EQ(call.has_value(), body.has_value()) << c.reply;
        // A failed EXPECT does not leave the loop, so both values are checked before the body is
        // dereferenced.
        if (body && call) {
            EXPECT_EQ(AgentTools::decodeCall(*body), call);
        }
    }
}

TEST(AgentTools, CallDecoding) {
    auto call = AgentTools::parseCall("```tool\n{\"tool\":\"search\",\"terms\":\"dinner\",\"person\":null,"
                                      "\"from\":\"me\",\"limit\":40}\n```");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->tool, "search");
    EXPECT_EQ(call->terms, "dinner");
    EXPECT_FALSE(call->person);
    EXPECT_EQ(call->from, "me");
    EXPECT_EQ(call->limit, 40);

    // A native tool use: its name wins over any "tool" in the input.
    auto native =
        AgentTools::call(Agent::ToolUse{"t", "window", R"({"tool":"search","around":"2024-05-01"})"});
    ASSERT_TRUE(native);
    EXPECT_EQ(native->tool, "window");
    EXPECT_EQ(native->around, "2024-05-01");
    // The name "window" does not rescue a bad input: an array, text that is not JSON, or a string
    // as "limit" each yield no call.
    EXPECT_FALSE(AgentTools::call(Agent::ToolUse{"t", "window", "[1]"}));
    EXPECT_FALSE(AgentTools::call(Agent::ToolUse{"t", "window", "not json"}));
    EXPECT_FALSE(AgentTools::call(Agent::ToolUse{"t", "window", R"({"limit":"x"})"}));
}

TEST(AgentTools, Definitions) {
    const auto &defs = AgentTools::defs();
    std::vector<std::string> names;
    for (const auto &d : defs)
        names.push_back(d.name);
    // The order is part of the check, since the schema checks below pick definitions by position:
    // 0 is search, 6 compare, 7 overview and 10 group_stats.
    EXPECT_EQ(names,
              (std::vector<std::string>{"search", "count", "sample", "timeline", "window", "person_stats",
                                        "compare", "overview", "unanswered", "groups", "group_stats"}));
    for (const auto &d : defs)
        EXPECT_FALSE(d.rawJSON) << d.name;
    // Compared as text, not as parsed JSON, so that a change in the order of the properties shows
    // up too; nlohmann::json sorts object keys by default and would hide it.
    EXPECT_EQ(
        defs[0].inputSchemaJSON,
        R"({"type":"object","properties":{"terms":{"type":"string","description":"|-separated search terms"},)"
        R"("person":{"type":"string","description":"Contact first name; restricts to that one thread"},)"
        R"("group":{"type":"string","description":"Group chat name (or a member's name for unnamed groups); reads that group instead of 1:1 threads"},)"
        R"("from":{"type":"string","enum":["me","them","any"],"description":"Whose messages"},)"
        R"("start":{"type":"string","description":"YYYY-MM-DD, inclusive"},)"
        R"("end":{"type":"string","description":"YYYY-MM-DD, inclusive"},)"
        R"("limit":{"type":"integer","minimum":1,"maximum":60,"description":"Max results"}},"required":["terms"]})");
    EXPECT_EQ(defs[7].inputSchemaJSON, R"({"type":"object","properties":{},"required":[]})");
    // The x delimiter is needed because the description ends in a parenthesis followed by a quote,
    // which would close a plain raw string early.
    EXPECT_EQ(
        defs[10].inputSchemaJSON,
        R"x({"type":"object","properties":{"group":{"type":"string","description":"Group name (or member names for unnamed groups)"}},"required":["group"]})x");
    EXPECT_EQ(nlohmann::json::parse(defs[6].inputSchemaJSON)["required"],
              nlohmann::json({"person", "person2"}));

    const auto scoped = AgentTools::definitions(true);
    // person_stats is sixth in the full list, so six entries ending there fit a list that stops
    // before compare. The size is asserted because back() on an empty vector is undefined.
    ASSERT_EQ(scoped.size(), 6u);
    EXPECT_EQ(scoped.back().name, "person_stats");
    EXPECT_EQ(AgentTools::definitions(false).size(), 11u);
}

TEST(AgentTools, PersonScopePermission) {
    auto make = [](std::string tool, std::optional<std::string> group = std::nullopt,
                   std::optional<std::string> person = std::nullopt) {
        AgentTools::Call c;
        c.tool = std::move(tool);
        c.group = std::move(group);
        c.person = std::move(person);
        return c;
    };
    // Under the person scope a group argument is refused even on search, and groups is refused
    // without any argument. The same two calls pass below once the scope is off.
    EXPECT_FALSE(AgentTools::isPermitted(make("search", "Family"), true));
    EXPECT_FALSE(AgentTools::isPermitted(make("groups"), true));
    EXPECT_TRUE(AgentTools::isPermitted(make("timeline", std::nullopt, "Ana"), true));
    EXPECT_TRUE(AgentTools::isPermitted(make("groups"), false));
    EXPECT_TRUE(AgentTools::isPermitted(make("search", "Family"), false));
}

TEST(AgentTools, InstructionTexts) {
    // These sizes are in bytes, so any change of wording that alters the length must update the
    // number here as well.
    EXPECT_EQ(AgentTools::instructions().size(), 1273u);
    EXPECT_EQ(AgentTools::personInstructions().size(), 574u);
    // The two iterators come from separate calls, which form a valid range only while
    // instructions() returns a reference to one and the same string.
    EXPECT_EQ(std::count(AgentTools::instructions().begin(), AgentTools::instructions().end(), '\n'), 16);
    // The example calls in both texts are calls of the protocol.
    EXPECT_EQ(AgentTools::parseCall(AgentTools::instructions())->limit, 40);
    // The terms stay one string with its | separators; parseCall does not split them.
    EXPECT_EQ(AgentTools::parseCall(AgentTools::personInstructions())->terms, "dinner|drinks|plans");
}
