/*
 * Checks the figures computed from a list of messages: medians, reply gaps, conversation starts,
 * double texts and sessions, then the Activity figures that depend on a calendar's time zone. The
 * Metrics tests place messages by seconds, so each gap can be read off as a difference, and most
 * limits are tried on both sides. An empty optional means there was nothing to measure, which is
 * kept apart from a measured zero.
 */
#include "Brevane/reports/Metrics.hpp"
#include "Brevane/reports/Activity.hpp"

#include "tests/Brevane/reports/ReportsTestHelpers.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using reports_test::msg;
using reports_test::msgAt;

TEST(Metrics, Median) {
    struct Case {
        std::vector<double> values;
        std::optional<double> median;
    };
    // An even count takes the mean of the two middle values after sorting: {4, 1, 3, 2} gives (2 +
    // 3) / 2 = 2.5.
    const Case cases[] = {
        {{}, std::nullopt}, {{5}, 5.0}, {{3, 1, 2}, 2.0}, {{1, 3}, 2.0}, {{4, 1, 3, 2}, 2.5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Metrics::median(c.values), c.median) << c.values.size();
}

TEST(Metrics, ReplyGapsCountUpToADay) {
    struct Case {
        double gap;
        bool counted;
    };
    // A day is 86400 seconds and still counts; one second more does not. A gap of zero counts as
    // well.
    for (const Case c : {Case{86400, true}, Case{86401, false}, Case{0, true}}) {
        const std::vector<RawMessage> messages{msg(0, false), msg(c.gap, true)};
        EXPECT_EQ(Metrics::replyGaps(messages, true).size(), c.counted ? 1U : 0U) << c.gap;
        // The flag picks whose replies are measured. The other person never answers in this pair,
        // so their list is empty.
        EXPECT_TRUE(Metrics::replyGaps(messages, false).empty());
    }
    // Same sender twice is no reply; a list out of order gives a negative gap.
    EXPECT_TRUE(Metrics::replyGaps({msg(0, true), msg(10, true)}, true).empty());
    // The gap is 40 - 100 = -60: the list is taken in the order given, neither sorted nor filtered
    // for negative gaps.
    EXPECT_EQ(Metrics::replyGaps({msg(100, true), msg(40, false)}, false), std::vector<double>{-60});
    // My replies took 30 and 140 - 40 = 100 seconds, so the median is 65. The 10 seconds before
    // their message at 40 belong to the other side.
    EXPECT_EQ(
        Metrics::medianReplySeconds({msg(0, false), msg(30, true), msg(40, false), msg(140, true)}, true),
        65.0);
    EXPECT_EQ(Metrics::medianReplySeconds({msg(0, false)}, true), std::nullopt);
}

TEST(Metrics, ConversationStarts) {
    constexpr double h = 3600;
    struct Case {
        const char *name;
        std::vector<RawMessage> messages;
        std::optional<double> rate;
    };
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"only mine", {msg(0, true)}, 1.0},
        {"only theirs", {msg(0, false)}, 0.0},
        {"their late reply is no start", {msg(0, true), msg(5 * h, false)}, 1.0},
        {"my follow-up after 5 h is one", {msg(0, false), msg(1, true), msg(5 * h + 1, true)}, 0.5},
        {"their word after a day is one", {msg(0, true), msg(24 * h + 1, false)}, 0.5},
        {"exactly 4 h is no start", {msg(0, false), msg(4 * h, false)}, 0.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Metrics::myInitiationRate(c.messages), c.rate) << c.name;
}

TEST(Metrics, DoubleTexts) {
    struct Case {
        double gap;
        std::int64_t count;
    };
    // A second text counts when it follows by more than 10 minutes (600 s) and at most 4 hours
    // (14400 s).
    for (const Case c : {Case{600, 0}, Case{601, 1}, Case{14400, 1}, Case{14401, 0}}) {
        EXPECT_EQ(Metrics::myDoubleTextCount({msg(0, true), msg(c.gap, true)}), c.count) << c.gap;
        EXPECT_EQ(Metrics::myDoubleTextCount({msg(0, false), msg(c.gap, false)}), 0) << c.gap;
    }
    // Pairs overlap; the rate divides by every message of the user.
    const std::vector<RawMessage> three{msg(0, true), msg(700, true), msg(1400, true), msg(1500, false)};
    // The message at 700 closes one pair and opens the next, giving 2 pairs over my 3 messages.
    EXPECT_EQ(Metrics::myDoubleTextCount(three), 2);
    EXPECT_DOUBLE_EQ(*Metrics::myDoubleTextRate(three), 2.0 / 3.0);
    // Without a message of mine there is nothing to divide by, so no rate; a single one gives a
    // real 0.0.
    EXPECT_EQ(Metrics::myDoubleTextRate({msg(0, false)}), std::nullopt);
    EXPECT_EQ(Metrics::myDoubleTextRate({msg(0, true)}), 0.0);
    EXPECT_EQ(Metrics::myDoubleTextCount({}), 0);
}

TEST(Metrics, SessionsCutOnlyAfterALongerPause) {
    EXPECT_TRUE(Metrics::sessions({}, 100).empty());
    // Each pause equals the limit and so does not cut. The limit applies between neighbours, not
    // to the session's total length of 200.
    const auto one = Metrics::sessions({msg(0, true), msg(100, false), msg(200, true)}, 100);
    ASSERT_EQ(one.size(), 1U);
    EXPECT_EQ(one[0].size(), 3U);
    const auto two = Metrics::sessions({msg(0, true), msg(101, false), msg(150, true)}, 100);
    ASSERT_EQ(two.size(), 2U);
    EXPECT_EQ(two[0].size(), 1U);
    EXPECT_EQ(two[1].size(), 2U);
}

TEST(Activity, HourlyHistogramInTheCalendarsZone) {
    const Calendar berlin("Europe/Berlin");
    EXPECT_EQ(Activity::hourlyHistogram({}, berlin), Activity::HourlyHistogram{});
    // Berlin is one hour ahead of UTC in January, so these fall at 23:59 and at 00:00 the next
    // day.
    const auto counts = Activity::hourlyHistogram(
        {msgAt("2025-01-10T22:59:00Z", true), msgAt("2025-01-10T23:00:00Z", true)}, berlin);
    EXPECT_EQ(counts[23], 1);
    EXPECT_EQ(counts[0], 1);
}

TEST(Activity, MedianLastTextMinute) {
    const Calendar utc("UTC");
    EXPECT_EQ(Activity::medianLastTextMinuteOfDay({}, utc), std::nullopt);
    // The latest text of each day counts; 00:30 belongs to the next day.
    const std::vector<RawMessage> messages{
        msgAt("2025-01-10T20:00:00Z", true),
        msgAt("2025-01-10T23:00:00Z", true),
        msgAt("2025-01-10T21:00:00Z", true),
        msgAt("2025-01-11T23:31:00Z", true),
    };
    // The days end at 23:00 (1380) and 23:31 (1411). Their mean is 1395.5, and the fraction is
    // dropped.
    EXPECT_EQ(Activity::medianLastTextMinuteOfDay(messages, utc), 1395);
    auto withEarlyMorning = messages;
    withEarlyMorning.push_back(msgAt("2025-01-12T00:30:00Z", true));
    // The added day has 30 as its last minute, so the middle of 30, 1380 and 1411 is 1380.
    EXPECT_EQ(Activity::medianLastTextMinuteOfDay(withEarlyMorning, utc), 1380);
}
