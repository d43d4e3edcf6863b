/*
 * Checks how the JSON input of a tool use is decoded into a ToolCall. A single value of the wrong
 * type refuses the whole input, while missing keys, nulls and unknown keys do no harm. One test
 * goes through edge values, the other fills all the keys at once.
 */
#include "Brevane/intelligence/KivRelationshipIntelligenceToolCall.hpp"

#include <gtest/gtest.h>
#include <limits>

using namespace brevane;
namespace KRI = brevane::KivRelationshipIntelligence;

namespace {

// The id and tool name are fixed, so the results differ only through the input.
std::optional<KRI::ToolCall> decode(const std::string &input) {
    return KRI::call(Agent::ToolUse{"toolu_1", "add_task", input});
}

KRI::ToolCall withLimit(std::int64_t limit) {
    KRI::ToolCall c;
    c.limit = limit;
    return c;
}

} // namespace

TEST(KivRelationshipIntelligenceToolCall, DecodingIsStrictPerValueAndIgnoresUnknownKeys) {
    struct Case {
        std::string input;
        std::optional<KRI::ToolCall> expected;
    };
    // A number counts as whole by its value, so 5.0 passes and 5.5 doesn't. Both ends of the
    // 64-bit range are accepted; 9223372036854775808 is one above the top and is refused, not
    // wrapped or clamped.
    const Case cases[] = {
        {R"({"limit":"5"})", std::nullopt},
        {R"({"limit":5,"zzz":[1]})", withLimit(5)},
        {R"({"person":null})", KRI::ToolCall{}},
        {"{}", KRI::ToolCall{}},
        {"", std::nullopt},
        {"[1]", std::nullopt},
        {"not json", std::nullopt},
        {R"({"people":["a",1]})", std::nullopt},
        {R"({"people":"a"})", std::nullopt},
        {R"({"limit":5.0})", withLimit(5)},
        {R"({"limit":5.5})", std::nullopt},
        {R"({"limit":-9223372036854775808})", withLimit(std::numeric_limits<std::int64_t>::min())},
        {R"({"limit":9223372036854775807})", withLimit(std::numeric_limits<std::int64_t>::max())},
        {R"({"limit":9223372036854775808})", std::nullopt},
        {R"({"limit":1e30})", std::nullopt},
        {R"({"limit":true})", std::nullopt},
        {R"({"enabled":"true"})", std::nullopt},
        {R"({"enabled":1})", std::nullopt},
        {R"({"person":5})", std::nullopt},
        // A wrong type among good values spoils the whole input.
        {R"({"task":"Call Ana","dueAt":20260101})", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decode(c.input), c.expected) << c.input;
}

TEST(KivRelationshipIntelligenceToolCall, EveryKeyIsReadUnderItsOwnName) {
    // The strings and the numbers all differ, so two swapped keys of the same kind would show up.
    const auto decoded = decode(R"({
        "person":"a","group":"b","terms":"c","from":"d","start":"e","end":"f","kind":"g",
        "direction":"h","goal":"i","title":"j","task":"k","question":"l","note":"m","name":"n",
        "definition":"o","people":["p","q"],"dueAt":"r","cursor":1,"messagesPerContact":2,
        "activeWithinDays":3,"quietForDays":4,"hasOpenWork":true,"limit":5,"body":"s",
        "documentID":"t","instruction":"u","cadence":"v","everyDays":6,"startAt":"w","taskID":"x",
        "enabled":false,"hour":"y","includeWeekends":true,"operation":"z","entity":"zz",
        "due_at":"snake case is not a key"})");
    // Filled by position in the order the fields are declared, so a field added or moved there
    // must be matched here. The numbers 1 to 6 are cursor, messagesPerContact, activeWithinDays,
    // quietForDays, limit and everyDays.
    const KRI::ToolCall expected{"a",  "b", "c", "d", "e", "f",  "g",   "h",
                                 "i",  "j", "k", "l", "m", "n",  "o",   std::vector<std::string>{"p", "q"},
                                 "r",  1,   2,   3,   4,   true, 5,     "s",
                                 "t",  "u", "v", 6,   "w", "x",  false, "y",
                                 true, "z", "zz"};
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, expected);
}
