/*
 * Pins the date functions with tables of fixed instants: ISO text, Apple and corpus timestamps,
 * integer clamping and local calendar arithmetic. A Date counts seconds from 2001-01-01 UTC, so
 * Unix time zero is -978307200. The local functions follow the process's time zone, so each test
 * of them installs a ScopedTimeZone before its first local call. Expected instants are mostly
 * given as UTC text, which shows the offset in force.
 */
#include "Brevane/foundation/Date.hpp"

#include "tests/support/TestSupport.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace brevane;
using namespace brevane::dates;
using lumora::test::ScopedTimeZone;

namespace {
// Uses EXPECT because ASSERT returns without a value and so works only in void functions. A bad
// literal fails the test by name, and the test goes on with a default Date.
Date utcDate(const char *iso) {
    auto date = parseIso8601(iso);
    EXPECT_TRUE(date) << iso;
    return date.value_or(Date{});
}
} // namespace

TEST(Date, Iso8601TruncatesTowardThePast) {
    struct Case {
        double seconds;
        const char *text;
    };
    // -0.001 must print the second before, so fractions are floored, not cut toward zero. 2001 to
    // 2004 have 1461 days, so 1460 days lands on the last day of 2004. In the last case 67 ×
    // 365.2425 is 24471.2475 days, and the fraction is 21384 seconds, or 05:56:24.
    const Case cases[] = {
        {0, "2001-01-01T00:00:00Z"},
        {0.999, "2001-01-01T00:00:00Z"},
        {-0.001, "2000-12-31T23:59:59Z"},
        {-978307200, "1970-01-01T00:00:00Z"},
        {736248600, "2024-05-01T09:30:00Z"},
        {1460.0 * 86400 + 59, "2004-12-31T00:00:59Z"}, // across a leap year
        {67.0 * 365.2425 * 86400, "2068-01-01T05:56:24Z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(iso8601(Date{c.seconds}), c.text) << c.seconds;
}

TEST(Date, ParseIso8601) {
    struct Case {
        const char *text;
        std::optional<double> seconds;
    };
    // An offset is subtracted to reach UTC: 11:30 at +02:00 and 04:00 at -05:30 are both 09:30Z. A
    // missing zone, fractional seconds, a space for the T, hour 24 and an offset without its colon
    // are all refused.
    const Case cases[] = {
        {"2001-01-01T00:00:00Z", 0.0},
        {"2024-05-01T09:30:00Z", 736248600.0},
        {"2024-05-01T11:30:00+02:00", 736248600.0},
        {"2024-05-01T04:00:00-05:30", 736248600.0},
        {"2024-02-29T00:00:00Z", 730857600.0},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-05-01T09:30:00", std::nullopt},
        {"2024-05-01T09:30:00.5Z", std::nullopt},
        {"2024-05-01 09:30:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-05-01T09:30:00+0200", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        auto parsed = parseIso8601(c.text);
        // Asserted, so that past this line a parsed value means the case has an expected one to
        // dereference.
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->seconds, *c.seconds) << c.text;
        }
    }
    EXPECT_EQ(iso8601(*parseIso8601("2024-05-01T11:30:00+02:00")), "2024-05-01T09:30:00Z");
}

TEST(Date, AppleTimestamps) {
    struct Case {
        std::int64_t raw;
        double seconds;
    };
    // The size of the raw number picks the unit: up to 9,999,999,999 it is read as seconds, and
    // from 10,000,000,000 as nanoseconds, which makes that value 10 seconds. Small negative values
    // stay seconds.
    const Case cases[] = {
        {0, 0},
        {-5, -5},
        {9'999'999'999LL, 9'999'999'999.0},
        {10'000'000'000LL, 10.0},
        {700'000'000'000'000'000LL, 700'000'000.0},
        {700'000'000'123'456'789LL, 700'000'000'123'456'789.0 / 1e9},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fromAppleTimestamp(c.raw).seconds, c.seconds) << c.raw;
        // The double overload has to pick the same unit. The last raw value is above 2^53, so it
        // is rounded when it becomes a double, and the expected value is computed with the same
        // rounding.
        EXPECT_EQ(fromAppleTimestamp(static_cast<double>(c.raw)).seconds, c.seconds) << c.raw;
    }
}

TEST(Date, CorpusMicrosRoundHalfAwayFromZeroAndClamp) {
    struct Case {
        double seconds; // since 2001, chosen so that unix seconds * 1e6 is exact
        std::int64_t micros;
    };
    // 0.0078125 is 1/128, exact in binary, so the product ends in a true half and the rounding
    // rule decides the result. -978307198.5 is 1.5 seconds after Unix zero. Values beyond the
    // 64-bit range stop at its ends.
    const Case cases[] = {
        {0, 978'307'200'000'000LL},
        {0.0078125, 978'307'200'007'813LL}, // ...812.5: half goes up, not to even
        {-978307200.0078125, -7'813},       // -7812.5: half goes away from zero
        {-978307200.0, 0},
        {-978307198.5, 1'500'000},
        {1e300, std::numeric_limits<std::int64_t>::max()},
        {-1e300, std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(corpusMicros(Date{c.seconds}), c.micros) << c.seconds;
    // Casting NaN to an integer is undefined in C++, so it needs a result of its own.
    EXPECT_EQ(corpusMicros(Date{std::numeric_limits<double>::quiet_NaN()}), 0);
    EXPECT_EQ(fromCorpusMicros(978'307'200'500'000LL).seconds, 0.5);
    // Round trip at microsecond precision for present-day times.
    Date t{736248600.123456};
    // Compared after one conversion to microseconds, because digits finer than that are lost in
    // the first step.
    EXPECT_EQ(corpusMicros(fromCorpusMicros(corpusMicros(t))), corpusMicros(t));
}

TEST(Date, ClampToInt64) {
    EXPECT_EQ(clampToInt64(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(clampToInt64(std::numeric_limits<double>::infinity()), INT64_MAX);
    EXPECT_EQ(clampToInt64(-std::numeric_limits<double>::infinity()), INT64_MIN);
    // 2^63 is one more than the largest 64-bit value and must be clamped, whereas -2^63 is exactly
    // the smallest and fits.
    EXPECT_EQ(clampToInt64(9223372036854775808.0), INT64_MAX);
    EXPECT_EQ(clampToInt64(-9223372036854775808.0), INT64_MIN);
    // Fractions are cut toward zero here, unlike the rounding in corpusMicros.
    EXPECT_EQ(clampToInt64(-2.9), -2);
    EXPECT_EQ(clampToInt64(2.9), 2);
}

TEST(Date, DayStringsFollowTheZone) {
    // 02:30Z is 22:30 on the evening before in New York and 11:30 the same day in Tokyo, so the
    // zone alone changes the day. Passing true asks for the UTC day instead.
    const Date instant = utcDate("2024-05-01T02:30:00Z");
    {
        ScopedTimeZone zone("America/New_York");
        EXPECT_EQ(dayString(instant), "2024-04-30");
        EXPECT_EQ(dayString(instant, true), "2024-05-01");
        EXPECT_EQ(parseDay("2024-05-01")->seconds, utcDate("2024-05-01T04:00:00Z").seconds);
        EXPECT_EQ(parseDay("2024-05-01", true)->seconds, utcDate("2024-05-01T00:00:00Z").seconds);
    }
    {
        ScopedTimeZone zone("Asia/Tokyo");
        EXPECT_EQ(dayString(instant), "2024-05-01");
        // 15:00Z is exactly midnight in Tokyo, so it already belongs to the next day.
        EXPECT_EQ(dayString(utcDate("2024-05-01T15:00:00Z")), "2024-05-02");
    }
    // The form is strict: four, two and two digits with hyphens, nothing after them, and a date
    // that exists.
    for (const char *bad :
         {"2024-5-01", "2024-02-30", "2024-05-01T", "20240501", "", "2024-05-0x", "0000-13-01"})
        EXPECT_FALSE(parseDay(bad, true)) << bad;
    EXPECT_EQ(dayString(Date{0}, true), "2001-01-01");
}

TEST(Date, DaysAcrossDaylightSavingChanges) {
    struct Case {
        const char *zone;
        const char *day;
        double hours;
    };
    const Case cases[] = {
        {"America/New_York", "2024-03-10", 23}, {"America/New_York", "2024-11-03", 25},
        {"Europe/Berlin", "2024-10-27", 25},    {"Europe/Berlin", "2024-03-31", 23},
        {"Europe/Berlin", "2024-06-01", 24},    {"UTC", "2024-03-10", 24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.day);
        ScopedTimeZone zone(c.zone);
        // Twelve hours after midnight reads 13:00 on a 23-hour day and 11:00 on a 25-hour one, but
        // stays inside the day, which is all startOfLocalDay needs.
        Date noon = parseDay(c.day)->adding(12 * 3600);
        Date start = startOfLocalDay(noon);
        EXPECT_EQ(start, *parseDay(c.day));
        EXPECT_EQ(dayString(start), c.day);
        // Measures the real length of the day: 23 hours is 82800 seconds, not 86400.
        EXPECT_EQ(addLocalDays(start, 1).since(start), c.hours * 3600);
        // The day's last second still belongs to it, and one second later does not.
        EXPECT_TRUE(isSameLocalDay(start, start.adding(c.hours * 3600 - 1)));
        EXPECT_FALSE(isSameLocalDay(start, start.adding(c.hours * 3600)));
    }
}

TEST(Date, LocalComponentsAndWallTimes) {
    ScopedTimeZone zone("Europe/Berlin");
    auto c = localComponents(utcDate("2024-10-27T00:30:00Z")); // 02:30 CEST, the first of two
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 10);
    EXPECT_EQ(c.day, 27);
    EXPECT_EQ(c.hour, 2);
    EXPECT_EQ(c.minute, 30);
    EXPECT_EQ(c.weekday, 1);                                             // Sunday
    EXPECT_EQ(localComponents(utcDate("2024-10-27T01:30:00Z")).hour, 2); // 02:30 CET, the second
    // Weekdays count from Sunday as 1. This instant is 01:00 on a Thursday in Berlin, and the next
    // is 23:00 on the Wednesday before, which checks times below Unix zero.
    EXPECT_EQ(localComponents(utcDate("1970-01-01T00:00:00Z")).weekday, 5);
    EXPECT_EQ(localComponents(utcDate("1969-12-31T22:00:00Z")).weekday, 4);

    EXPECT_EQ(localDate(2024, 6, 1, 9, 15), utcDate("2024-06-01T07:15:00Z"));
    // A skipped wall time moves forward by the length of the gap.
    EXPECT_EQ(localDate(2024, 3, 31, 2, 30), utcDate("2024-03-31T01:30:00Z"));
}

TEST(Date, AddLocalMonthsClampsToMonthEnd) {
    ScopedTimeZone zone("America/New_York");
    struct Case {
        int fromMonth, fromDay, months, toYear, toMonth, toDay;
    };
    // The day is cut to the target month's length and the year carries over: 13 months from
    // January 31, 2024 is February 2025, which ends on the 28th. Going back from March 31 stops at
    // February 29.
    const Case cases[] = {
        {1, 31, 1, 2024, 2, 29},  {3, 31, 1, 2024, 4, 30}, {1, 31, 13, 2025, 2, 28},
        {3, 31, -1, 2024, 2, 29}, {5, 15, 0, 2024, 5, 15}, {12, 10, 1, 2025, 1, 10},
    };
    for (const auto &c : cases) {
        Date from = localDate(2024, c.fromMonth, c.fromDay, 9, 0);
        auto to = localComponents(addLocalMonths(from, c.months));
        EXPECT_EQ(to.year, c.toYear) << c.fromMonth << "/" << c.fromDay << " + " << c.months;
        EXPECT_EQ(to.month, c.toMonth) << c.fromMonth << "/" << c.fromDay << " + " << c.months;
        EXPECT_EQ(to.day, c.toDay) << c.fromMonth << "/" << c.fromDay << " + " << c.months;
        EXPECT_EQ(to.hour, 9); // wall time kept across the DST change in March
    }
}

TEST(Date, NextLocalTimeIsStrictlyAfter) {
    ScopedTimeZone zone("America/New_York");
    struct Case {
        const char *after; // local wall times written in UTC for the zone's offset
        int hour, minute;
        const char *expected;
    };
    // A start exactly at the wanted time moves on a day: March 9 at 12:00Z is 07:00 at -5, and the
    // next 07:00 is at -4, only 23 hours later. A skipped time yields the first moment after the
    // gap, 03:00, where localDate would move by the whole gap to 03:30.
    const Case cases[] = {
        {"2024-05-01T10:59:00Z", 7, 0, "2024-05-01T11:00:00Z"}, // 06:59 -> 07:00 same day
        {"2024-05-01T11:00:00Z", 7, 0, "2024-05-02T11:00:00Z"}, // exactly 07:00 -> next day
        {"2024-05-01T11:30:00Z", 7, 0, "2024-05-02T11:00:00Z"},
        {"2024-03-09T12:00:00Z", 7, 0, "2024-03-10T11:00:00Z"},  // across spring forward
        {"2024-03-10T05:00:00Z", 2, 30, "2024-03-10T07:00:00Z"}, // 02:30 skipped -> 03:00
        {"2024-11-03T04:00:00Z", 1, 30, "2024-11-03T05:30:00Z"}, // 01:30 twice -> the first
    };
    for (const auto &c : cases)
        EXPECT_EQ(iso8601(nextLocalTime(utcDate(c.after), c.hour, c.minute)), c.expected) << c.after;
}

TEST(Date, NowIsCurrent) {
    // std::time gives whole seconds and is read first, so it can lag by nearly a second; the
    // tolerance of two leaves room for that.
    double unixNow = static_cast<double>(std::time(nullptr));
    EXPECT_NEAR(Date::now().unixSeconds(), unixNow, 2.0);
}
