/*
 * Checks Calendar's hours, day starts and day and month arithmetic against fixed instants, using
 * Berlin and Santiago for clock changes and UTC for plain truncation. Expected instants are
 * written in UTC, so each case shows which offset applied. The last test covers the default zone,
 * which it sets through ScopedTimeZone, and IDs that name no zone.
 */
#include "Brevane/foundation/Calendar.hpp"

#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace brevane;

namespace {
// Text that does not parse becomes a default Date without failing the test, so a mistyped literal
// shows only as a wrong comparison.
Date utc(const char *iso) { return dates::parseIso8601(iso).value_or(Date{}); }
} // namespace

TEST(Calendar, HourAndMinuteFollowTheZone) {
    const Calendar berlin("Europe/Berlin");
    struct Case {
        const char *instant;
        int hour, minute;
    };
    const Case cases[] = {
        {"2025-01-15T22:59:30Z", 23, 59}, // winter, +1
        {"2025-07-15T21:30:00Z", 23, 30}, // summer, +2
        {"2025-03-30T00:59:59Z", 1, 59},  // the last second before the clocks jump
        {"2025-03-30T01:00:00Z", 3, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(berlin.hour(utc(c.instant)), c.hour) << c.instant;
        EXPECT_EQ(berlin.minute(utc(c.instant)), c.minute) << c.instant;
    }
    EXPECT_EQ(Calendar("UTC").hour(utc("2025-07-15T21:30:00Z")), 21);
}

TEST(Calendar, StartOfDayAndShortDays) {
    const Calendar berlin("Europe/Berlin");
    // 12:00Z is 14:00 in Berlin at +2, but that day's midnight came before the jump, at +1, hence
    // 23:00Z.
    EXPECT_EQ(berlin.startOfDay(utc("2025-03-30T12:00:00Z")), utc("2025-03-29T23:00:00Z"));
    EXPECT_EQ(berlin.startOfDay(utc("2025-03-29T23:00:00Z")), utc("2025-03-29T23:00:00Z"));
    EXPECT_EQ(berlin.startOfDay(utc("2025-03-29T22:59:59Z")), utc("2025-03-28T23:00:00Z"));
    // The reverse in autumn: the instant is 23:00 at +1, while midnight was still at +2, so the
    // two lie 24 hours apart on a 25-hour day.
    EXPECT_EQ(berlin.startOfDay(utc("2025-10-26T22:00:00Z")), utc("2025-10-25T22:00:00Z"));
    // A 23-hour day and a 25-hour day are still one day each.
    EXPECT_EQ(berlin.daysBetween(utc("2025-03-28T23:00:00Z"), utc("2025-03-29T23:00:00Z")), 1);
    EXPECT_EQ(berlin.daysBetween(utc("2025-10-25T22:00:00Z"), utc("2025-10-26T23:00:00Z")), 1);
    // Adding a day keeps the wall clock rather than adding 24 hours: noon at +1 is 11:00Z, and
    // noon the next day at +2 is 10:00Z.
    EXPECT_EQ(berlin.addingDays(utc("2025-03-29T11:00:00Z"), 1), utc("2025-03-30T10:00:00Z"));
    EXPECT_EQ(berlin.addingDays(utc("2025-03-30T10:00:00Z"), -1), utc("2025-03-29T11:00:00Z"));
}

TEST(Calendar, SkippedMidnightStartsTheDayAfterTheGap) {
    // Santiago moved its clocks from 00:00 to 01:00 on 2024-09-08.
    const Calendar santiago("America/Santiago");
    const Date day = santiago.startOfDay(utc("2024-09-08T15:00:00Z"));
    EXPECT_EQ(day, utc("2024-09-08T04:00:00Z"));
    EXPECT_EQ(santiago.hour(day), 1);
    // 00:30 was skipped too and resolves to the first moment after the gap, 01:00, not to 01:30.
    EXPECT_EQ(santiago.date(2024, 9, 8, 0, 30), day);
}

TEST(Calendar, WholeDaysAndMonthsTruncateTowardZero) {
    const Calendar utcCalendar("UTC");
    struct Case {
        const char *from, *to;
        std::int64_t days, months;
    };
    // January 31 to March 1 is one whole month although February has no 31st. The last case runs
    // backwards and stops one second short of 59 days and two months, so it gives -58 and -1.
    const Case cases[] = {
        {"2025-01-01T10:00:00Z", "2025-01-02T09:59:59Z", 0, 0},
        {"2025-01-01T10:00:00Z", "2025-01-02T10:00:00Z", 1, 0},
        {"2025-01-31T00:00:00Z", "2025-03-01T00:00:00Z", 29, 1},
        {"2025-01-15T00:00:00Z", "2025-03-15T00:00:00Z", 59, 2},
        {"2025-03-15T00:00:00Z", "2025-01-15T00:00:01Z", -58, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(utcCalendar.daysBetween(utc(c.from), utc(c.to)), c.days) << c.from << " " << c.to;
        EXPECT_EQ(utcCalendar.monthsBetween(utc(c.from), utc(c.to)), c.months) << c.from << " " << c.to;
    }
}

TEST(Calendar, DefaultZoneAndUnknownIDs) {
    // The override has to be in place before the default Calendar is built, as that one takes the
    // process's zone.
    const lumora::test::ScopedTimeZone zone("Asia/Tokyo");
    const Calendar local;
    EXPECT_EQ(local.zoneID(), "Asia/Tokyo");
    EXPECT_EQ(local.hour(utc("2025-01-01T00:00:00Z")), 9);
    EXPECT_EQ(dates::localComponents(utc("2025-01-01T00:00:00Z")).hour, 9);
    EXPECT_TRUE(Calendar::isKnownZone("Europe/Berlin"));
    EXPECT_FALSE(Calendar::isKnownZone("Mars/Olympus"));
    // An unknown ID is accepted and yields offset zero; isKnownZone is what tells it apart.
    EXPECT_EQ(Calendar("Mars/Olympus").offsetSeconds(utc("2025-01-01T00:00:00Z")), 0);
}
