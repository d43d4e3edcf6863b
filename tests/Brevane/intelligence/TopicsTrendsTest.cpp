/*
 * Tests two summaries of a conversation: its most used words, and its messages per calendar month
 * with the share sent by the user. Words are lower-cased and split at apostrophes, short and stop
 * words are dropped, and ties are put in alphabetical order. A month depends on the time zone, so
 * the monthly tests either pin the local zone or pass one by name.
 */
#include "Brevane/intelligence/Topics.hpp"
#include "Brevane/intelligence/Trends.hpp"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.hpp"

using namespace brevane;
using Topics::WordCount;
using Trends::MonthPoint;

TEST(Topics, TopWords) {
    // Four emojis are long enough but are no word, and tokens made only of digits are dropped in
    // any script, while "abc1" stays. In the last row "café's" splits into "café" and "s", which
    // brings the count to 3 over two spellings.
    struct Case {
        const char *name;
        std::vector<std::string> messages;
        std::vector<WordCount> expected;
    } cases[] = {
        {"nothing long enough", {"ok", "a b c", "", "😀😀😀😀"}, {}},
        {"case folds together", {"Dinner DINNER dinner"}, {{"dinner", 3}}},
        {"stop words without apostrophes", {"Dont dont cant CANT really"}, {}},
        // "wouldn't" splits into "wouldn" (counted) and "t"; "don't" leaves nothing.
        {"apostrophes split", {"wouldn't don't"}, {{"wouldn", 1}}},
        {"numbers", {"2024 abc1 ٢٠٢٤ 1½½½ 12:30"}, {{"abc1", 1}}},
        {"ties alphabetical",
         {"zebra apple", "zebra apple mango"},
         {{"apple", 2}, {"zebra", 2}, {"mango", 1}}},
        {"full lower-casing keeps the dot", {"İSTANBUL"}, {{"i\u0307stanbul", 1}}},
        {"canonical spellings count together", {"cafe\u0301 café café's"}, {{"café", 3}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Topics::topWords(c.messages, 10), c.expected);
    }
    EXPECT_TRUE(Topics::topWords({"dinner dinner"}, 0).empty());
    // "alpha", with a count of 1, falls outside the limit of 2.
    EXPECT_EQ(Topics::topWords({"alpha beta gamma", "gamma beta", "gamma"}, 2),
              (std::vector<WordCount>{{"gamma", 3}, {"beta", 2}}));
}

TEST(Trends, Monthly) {
    lumora::test::ScopedTimeZone zone("America/New_York");
    const auto at = [](int y, int m, int d, bool mine) {
        return RawMessage{dates::localDate(y, m, d, 12), mine, "x"};
    };
    EXPECT_TRUE(Trends::monthly({}).empty());

    // The messages arrive out of order and the points come back sorted by month. February had no
    // messages and gets no point, so neighbouring points may be more than a month apart.
    const auto points = Trends::monthly({at(2025, 3, 20, true), at(2025, 1, 5, false), at(2025, 3, 2, true)});
    const std::vector<MonthPoint> expected{
        {dates::localDate(2025, 1, 1), 1, 0.0, std::nullopt},
        {dates::localDate(2025, 3, 1), 2, 1.0, std::nullopt},
    };
    EXPECT_EQ(points, expected);

    const auto mixed = Trends::monthly(
        {at(2025, 5, 1, true), at(2025, 5, 2, false), at(2025, 5, 3, false), at(2025, 5, 4, false)});
    ASSERT_EQ(mixed.size(), 1u);
    // One of the four messages is the user's: 1 / 4 = 0.25.
    EXPECT_DOUBLE_EQ(mixed[0].myShare, 0.25);
}

TEST(Trends, MonthsFollowTheGivenCalendar) {
    // 23:30 on 31 January in New York is 05:30 on 1 February in Paris.
    const RawMessage late{Date::fromUnixSeconds(1738384200), false, "late"}; // 2025-02-01T04:30:00Z
    struct Case {
        const char *zone;
        std::int64_t monthStartUnix;
    } cases[] = {
        {"America/New_York", 1735707600}, // 2025-01-01T05:00:00Z
        {"Europe/Paris", 1738364400},     // 2025-01-31T23:00:00Z
        {"UTC", 1738368000},              // 2025-02-01T00:00:00Z
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone);
        // The zone is an argument and the process zone is not pinned, so the result must rest on
        // the argument alone.
        const auto points = Trends::monthly({late}, std::string(c.zone));
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0].month, Date::fromUnixSeconds(static_cast<double>(c.monthStartUnix)));
        // The month start serves as the point's id, which works because a month yields a single
        // point.
        EXPECT_EQ(points[0].id(), points[0].month);
    }
}
