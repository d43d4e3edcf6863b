/*
 * Compares the tool definitions built in code with a reference catalogue kept as a Markdown
 * fixture. Helpers parse the headings, description lines, schema lines and property rows into
 * Reference records, and the first test matches these with the tools one by one in order. The
 * second test uses the status of each record to check which tools are offered with and without a
 * calendar. The last one reads the effects table at the end of the same fixture and compares it
 * with toolEffect().
 */
#include "Brevane/intelligence/KivRelationshipIntelligenceCatalogue.hpp"

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace brevane;
namespace KRI = brevane::KivRelationshipIntelligence;
using json::Json;

namespace {

// One tool as the reference catalogue (tests/fixtures/agent-prompts/catalogue.md) states it.
struct Reference {
    std::string name;
    std::string status; // offered, retired, "offered when a calendar is connected"
    std::string description;
    // nullopt means that the schema has no "required" key, while an empty list means that the key
    // is there with nothing in it.
    std::optional<std::vector<std::string>> required;
    bool closed = false;
    // Pairs in a vector keep the order of the rows, which a Json object would replace with sorted
    // keys.
    std::vector<std::pair<std::string, Json>> properties; // in schema order
};

// Runs from the first opening mark to the last closing one, so a description keeps any quotes
// inside it.
std::string between(const std::string &s, char open, char close) {
    auto first = s.find(open);
    auto last = s.rfind(close);
    return s.substr(first + 1, last - first - 1);
}

std::vector<std::string> quoted(const std::string &s, char mark) {
    std::vector<std::string> out;
    for (std::size_t at = s.find(mark); at != std::string::npos; at = s.find(mark, at)) {
        auto endAt = s.find(mark, at + 1);
        out.push_back(s.substr(at + 1, endAt - at - 1));
        // Goes on after the closing mark; otherwise that mark would be taken for the next opening
        // one. `a`, `b` gives a and b.
        at = endAt + 1;
    }
    return out;
}

// "integer; 1 to 50", "array of strings; at most 100 items", "string; one of "a", "b"".
Json propertySchema(const std::string &typeAndLimits, const std::string &description) {
    // The first part is the type and the rest are limits: "integer; 1 to 50" gives type integer,
    // minimum 1 and maximum 50.
    auto parts = text::split(typeAndLimits, "; ");
    Json p = Json::object();
    if (parts[0] == "array of strings") {
        p["type"] = "array";
        p["items"] = Json{{"type", "string"}};
    } else {
        p["type"] = parts[0];
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string &limit = parts[i];
        if (text::startsWith(limit, "one of ")) {
            p["enum"] = quoted(limit, '"');
        } else if (text::startsWith(limit, "at most ")) {
            // Skips the 8 characters of "at most "; the branch below skips the 9 of "at least ".
            // The first limits the length of an array, the second the value of a number.
            p["maxItems"] = std::stoll(limit.substr(8));
        } else if (text::startsWith(limit, "at least ")) {
            p["minimum"] = std::stoll(limit.substr(9));
        } else {
            auto bounds = text::split(limit, " to ");
            EXPECT_EQ(bounds.size(), 2u) << limit;
            p["minimum"] = std::stoll(bounds[0]);
            p["maximum"] = std::stoll(bounds[1]);
        }
    }
    // The word none leaves the key out altogether, since the schemas are later compared for full
    // equality.
    if (description != "none") p["description"] = between(description, '"', '"');
    return p;
}

std::vector<Reference> referenceCatalogue() {
    std::vector<Reference> tools;
    for (const std::string &line :
         text::split(lumora::test::readText(lumora::test::fixturePath("agent-prompts/catalogue.md")), "\n")) {
        if (text::startsWith(line, "## ")) {
            // Tools end here. The table under this heading has another layout and is read by the
            // effects test.
            if (line == "## Effects") break;
            auto open = line.find(" (");
            // For "## add_task (offered)" the name starts at 3 and runs up to the space before the
            // bracket, hence open - 3.
            tools.push_back({line.substr(3, open - 3), between(line, '(', ')'), "", std::nullopt, false, {}});
        } else if (text::startsWith(line, "Description: ")) {
            tools.back().description = between(line, '"', '"');
        } else if (text::startsWith(line, "Input schema: ")) {
            // Three outcomes: "none" gives an empty list, backquoted names give those names, and
            // anything else leaves nullopt.
            if (line.find("required: none") != std::string::npos)
                tools.back().required = std::vector<std::string>{};
            else if (line.find("required: `") != std::string::npos) {
                // Cut at the semicolon so that backquoted words later in the line aren't taken for
                // required names.
                const std::string rest = text::split(line, "required: ")[1];
                tools.back().required = quoted(rest.substr(0, rest.find(';')), '`');
            }
            tools.back().closed = line.find("no other properties allowed") != std::string::npos;
        } else if (text::startsWith(line, "| `")) {
            // Drops the outer bars but keeps the spaces beside them, which is why the cells are
            // trimmed below.
            auto cells = text::split(line.substr(1, line.size() - 2), " | ");
            tools.back().properties.emplace_back(between(cells[0], '`', '`'),
                                                 propertySchema(text::trim(cells[1]), text::trim(cells[2])));
        }
    }
    return tools;
}

std::vector<std::string> names(const std::vector<Agent::ToolDef> &defs) {
    std::vector<std::string> out;
    for (const auto &def : defs)
        out.push_back(def.name);
    return out;
}

} // namespace

TEST(KivRelationshipIntelligenceCatalogue, EveryDefinitionMatchesTheReference) {
    const auto reference = referenceCatalogue();
    ASSERT_EQ(reference.size(), 27u);
    std::vector<Agent::ToolDef> actual = KRI::tools();
    ASSERT_EQ(actual.size(), 25u);
    // The reference lists the calendar tools last, so they go at the end: 25 + 2 = 27. From here
    // on both lists are matched by position.
    actual.insert(actual.end(), KRI::calendarTools().begin(), KRI::calendarTools().end());
    ASSERT_EQ(names(actual).size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const Reference &ref = reference[i];
        const Agent::ToolDef &def = actual[i];
        SCOPED_TRACE(ref.name);
        EXPECT_EQ(def.name, ref.name);
        EXPECT_EQ(def.description, ref.description);
        EXPECT_FALSE(def.rawJSON);
        // Parsed with the key order kept, because the properties are compared with the reference
        // rows by position.
        const json::OrderedJson schema = json::parseOrdered(def.inputSchemaJSON);
        ASSERT_TRUE(schema.is_object());
        EXPECT_EQ(schema.at("type"), "object");
        if (ref.required) {
            EXPECT_EQ(schema.at("required"), *ref.required);
        } else {
            EXPECT_FALSE(schema.contains("required"));
        }
        EXPECT_EQ(schema.contains("additionalProperties"), ref.closed);
        if (ref.closed) {
            EXPECT_EQ(schema.at("additionalProperties"), false);
        }
        const auto &properties = schema.at("properties");
        ASSERT_EQ(properties.size(), ref.properties.size());
        std::size_t at = 0;
        for (const auto &[key, value] : properties.items()) {
            EXPECT_EQ(key, ref.properties[at].first);
            // Parsed again into the plain Json type, so within one property the order of the keys
            // doesn't matter.
            EXPECT_EQ(Json::parse(value.dump()), ref.properties[at].second) << key;
            ++at;
        }
    }
}

TEST(KivRelationshipIntelligenceCatalogue, OfferedToolsDropRetiredNamesAndEndWithWebSearch) {
    const std::vector<std::string> base = {
        "query_corpus",  "list_workspace",   "manage_list",      "manage_scheduled_task",
        "prepare_draft", "prepare_reminder", "add_task",         "remember",
        "save_document", "create_reminder",  "set_morning_brief"};
    struct Case {
        bool calendar;
        std::vector<std::string> tail;
    };
    // The calendar tools go in before web_search, which stays last in both cases.
    const Case cases[] = {{false, {"web_search"}}, {true, {"events", "free_slots", "web_search"}}};
    std::set<std::string> retired;
    for (const auto &ref : referenceCatalogue())
        if (ref.status == "retired") retired.insert(ref.name);
    // Guards against an empty set, with which the check for retired names below would pass without
    // testing anything. The 14 retired names, the 11 above and the 2 calendar tools add up to the
    // 27 of the reference.
    ASSERT_EQ(retired.size(), 14u);
    for (const auto &c : cases) {
        std::vector<std::string> expected = base;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        const auto offered = KRI::tools(c.calendar);
        EXPECT_EQ(names(offered), expected) << c.calendar;
        for (const auto &def : offered)
            EXPECT_FALSE(retired.contains(def.name)) << def.name;
        // The runtime list has to keep the order of the offered one, each entry paired with the
        // effect looked up by its name.
        const auto runtime = KRI::agentRuntimeTools(c.calendar);
        ASSERT_EQ(runtime.size(), offered.size());
        for (std::size_t i = 0; i < runtime.size(); ++i) {
            EXPECT_EQ(runtime[i].definition.name, offered[i].name);
            EXPECT_EQ(runtime[i].effect, KRI::toolEffect(offered[i].name));
        }
    }
    // This tool is given as raw JSON, so its description stays blank and its input schema is an
    // empty object.
    const Agent::ToolDef web = KRI::tools(false).back();
    EXPECT_EQ(web.rawJSON, R"({"type":"web_search_20260209","name":"web_search","max_uses":5})");
    EXPECT_EQ(web.description, "");
    EXPECT_EQ(web.inputSchemaJSON, "{}");
}

TEST(KivRelationshipIntelligenceCatalogue, EffectsFollowTheReferenceTable) {
    const auto lines =
        text::split(lumora::test::readText(lumora::test::fixturePath("agent-prompts/catalogue.md")), "\n");
    std::map<std::string, AgentToolEffect> expected;
    bool inEffects = false;
    for (const auto &line : lines) {
        if (line == "## Effects") inEffects = true;
        // Skips everything before the effects heading, lines that aren't table rows and the header
        // row.
        if (!inEffects || !text::startsWith(line, "| ") || text::startsWith(line, "| Names")) continue;
        auto cells = text::split(line.substr(2, line.size() - 4), " | ");
        AgentToolEffect effect = AgentToolEffect::readOnlyEffect();
        if (cells[1] != "readOnly") {
            auto capability = agentCapability(between(cells[1], '`', '`'));
            // Stops at an unknown capability, since the value is dereferenced next.
            ASSERT_TRUE(capability) << line;
            effect = text::startsWith(cells[1], "read,") ? AgentToolEffect::read(*capability)
                                                         : AgentToolEffect::localReversible(*capability);
        }
        // One row can cover several names. The catch-all row is tested through a made-up name,
        // which has to get the same effect as the table gives to unlisted names.
        for (const auto &name : text::split(cells[0], ", "))
            expected[name == "any other name" ? "no_such_tool" : name] = effect;
    }
    ASSERT_EQ(expected.size(), 24u);
    for (const auto &[name, effect] : expected)
        EXPECT_EQ(KRI::toolEffect(name), effect) << name;
    // Names match exactly.
    EXPECT_EQ(KRI::toolEffect("Web_Search"), AgentToolEffect::readOnlyEffect());
}
