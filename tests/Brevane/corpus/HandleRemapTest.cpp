/*
 * Checks how a handle-to-handle map is applied to dictionary keys and to lists of strings. The
 * first test fixes the outcome where a moved entry meets an unmoved one, the second covers two
 * mapped entries landing on one key, and the third covers values, where nothing is merged.
 */
#include "Brevane/corpus/HandleRemap.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace brevane;
using Dict = std::map<std::string, int>;

TEST(HandleRemap, RekeyUnmappedEntriesWin) {
    struct Case {
        const char *label;
        HandleRemap::Map map;
        Dict input;
        Dict expected;
    };
    // In the second case b would move to a, but a is not in the map, so its 1 stays and b's 2 is
    // dropped.
    const Case cases[] = {
        {"empty map", {}, {{"a", 1}, {"b", 2}}, {{"a", 1}, {"b", 2}}},
        {"collision with an unmapped key", {{"b", "a"}}, {{"a", 1}, {"b", 2}}, {{"a", 1}}},
        {"plain move", {{"b", "c"}}, {{"a", 1}, {"b", 2}}, {{"a", 1}, {"c", 2}}},
        {"self map", {{"a", "a"}}, {{"a", 1}}, {{"a", 1}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HandleRemap::rekey(c.input, c.map), c.expected) << c.label;
}

TEST(HandleRemap, RekeyRemappedCollisionsKeepOneValue) {
    auto two = HandleRemap::rekey(Dict{{"b", 2}, {"d", 4}}, {{"b", "c"}, {"d", "c"}});
    ASSERT_EQ(two.size(), 1u);
    EXPECT_TRUE(two.at("c") == 2 || two.at("c") == 4);

    // An unordered_map has no fixed iteration order, so either value may survive.
    auto self = HandleRemap::rekey(std::unordered_map<std::string, int>{{"a", 1}, {"b", 2}},
                                   {{"a", "a"}, {"b", "a"}});
    ASSERT_EQ(self.size(), 1u);
    EXPECT_TRUE(self.at("a") == 1 || self.at("a") == 2);
}

TEST(HandleRemap, MapValuesKeepsOrderAndDuplicates) {
    EXPECT_EQ(HandleRemap::mapValues({"a", "b", "x"}, {{"b", "a"}}),
              (std::vector<std::string>{"a", "a", "x"}));
    EXPECT_EQ(HandleRemap::mapValues({"a", "b"}, {}), (std::vector<std::string>{"a", "b"}));
}
