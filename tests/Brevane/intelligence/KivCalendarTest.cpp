// Free time inside the working day, the lines drafts and tools quote, attendee matching.
#include "Brevane/intelligence/KivCalendar.hpp"

#include <array>
#include <gtest/gtest.h>

namespace {

namespace Cal = brevane::KivCalendar;
using brevane::Date;

// Makes an event that matters only for its times and all-day flag: the title is a dummy and both
// attendee lists are empty.
Cal::Event busy(Date start, Date end, bool allDay = false) { return {"x", start, end, allDay, {}, {}, ""}; }

TEST(KivCalendar, FreeSlotsOfOneDay) {
    struct Case {
        const char *name;
        const char *zone;
        int nowHour, nowMinute, nowSecond;
        // Events as (start hour, minute, end hour, minute) on the same day.
        std::vector<std::array<int, 4>> events;
        // Slots wanted back, in the same hour and minute form; an empty list means no time is
        // free.
        std::vector<std::array<int, 4>> slots;
        bool allDay = false;
    };
    // Slots lie within 09:00-18:00 local, and where now decides the start it moves up to a half
    // hour of the local clock. In Kathmandu, at UTC+5:45, 10:07 must give 10:30; rounding the UTC
    // instant would turn 04:22 into 04:30, which is 10:15 local. At 17:00:01 the start moves to
    // 17:30, and the 1,800 s left are below the minimum of 2,700 s.
    const Case cases[] = {
        {"rounds up to the half hour", "Europe/Berlin", 10, 7, 0, {}, {{10, 30, 18, 0}}},
        {"rounds up in a quarter-hour zone", "Asia/Kathmandu", 10, 7, 0, {}, {{10, 30, 18, 0}}},
        {"on the half hour stays", "Europe/Berlin", 10, 30, 0, {}, {{10, 30, 18, 0}}},
        {"before the window", "Europe/Berlin", 6, 0, 0, {}, {{9, 0, 18, 0}}},
        {"one hour left", "Europe/Berlin", 17, 0, 0, {}, {{17, 0, 18, 0}}},
        {"half an hour left is too short", "Europe/Berlin", 17, 0, 1, {}, {}},
        {"after the window", "Europe/Berlin", 18, 0, 0, {}, {}},
        {"gap of 2,700 s is a slot", "Europe/Berlin", 9, 0, 0, {{9, 45, 18, 0}}, {{9, 0, 9, 45}}},
        {"nested events",
         "Europe/Berlin",
         9,
         0,
         0,
         {{10, 0, 12, 0}, {10, 30, 11, 0}},
         {{9, 0, 10, 0}, {12, 0, 18, 0}}},
        {"event at the cursor", "Europe/Berlin", 9, 0, 0, {{9, 0, 9, 30}}, {{9, 30, 18, 0}}},
        {"running past the window end", "Europe/Berlin", 9, 0, 0, {{17, 30, 19, 0}}, {{9, 0, 17, 30}}},
        {"begun before the window", "Europe/Berlin", 7, 0, 0, {{8, 0, 10, 0}}, {{10, 0, 18, 0}}},
        {"all-day events are not busy", "Europe/Berlin", 9, 0, 0, {{0, 0, 23, 59}}, {{9, 0, 18, 0}}, true},
    };
    for (const auto &c : cases) {
        const brevane::Calendar calendar(c.zone);
        const auto at = [&](int h, int m, int s = 0) { return calendar.date(2026, 3, 3, h, m, s); };
        std::vector<Cal::Event> events;
        for (const auto &e : c.events)
            events.push_back(busy(at(e[0], e[1]), at(e[2], e[3]), c.allDay));
        std::vector<Cal::Slot> expected;
        for (const auto &s : c.slots)
            expected.push_back({at(s[0], s[1]), at(s[2], s[3])});
        // The day count of 1 limits the search to the day of now, so no slot of the following day
        // may show up.
        EXPECT_EQ(Cal::freeSlots(events, at(c.nowHour, c.nowMinute, c.nowSecond), 1, calendar), expected)
            << c.name;
    }
}

// Partner of the 2,700 s case above: the event starts 2,699 s after 09:00, at 09:44:59, and lasts
// to 18:00, so the one gap misses the minimum by a second. Together they fix the limit as
// inclusive.
TEST(KivCalendar, GapOneSecondShortIsNoSlot) {
    const brevane::Calendar calendar("Europe/Berlin");
    const Date nine = calendar.date(2026, 3, 3, 9);
    const auto slots =
        Cal::freeSlots({busy(nine.adding(2699), calendar.date(2026, 3, 3, 18))}, nine, 1, calendar);
    EXPECT_TRUE(slots.empty());
}

TEST(KivCalendar, FreeSlotsOverDays) {
    const brevane::Calendar calendar("America/New_York");
    // 2026-03-08: clocks go forward at 02:00; windows are still 09:00-18:00 local.
    const Date now = calendar.date(2026, 3, 7, 19);
    const std::vector<Cal::Event> events{busy(calendar.date(2026, 3, 9, 8), calendar.date(2026, 3, 9, 10))};
    // Three days count from 7 March, whose window closed an hour before now, so slots come only
    // from the 8th and 9th.
    const std::vector<Cal::Slot> expected{
        {calendar.date(2026, 3, 8, 9), calendar.date(2026, 3, 8, 18)},
        {calendar.date(2026, 3, 9, 10), calendar.date(2026, 3, 9, 18)},
    };
    EXPECT_EQ(Cal::freeSlots(events, now, 3, calendar), expected);
    for (const int days : {0, -2})
        EXPECT_TRUE(Cal::freeSlots({}, now, days, calendar).empty()) << days; // today only, and it is over
}

TEST(KivCalendar, Lines) {
    const brevane::Calendar calendar("Europe/London");
    const Date nine = calendar.date(2026, 3, 3, 9);
    const Date half = calendar.date(2026, 3, 3, 10, 30);
    EXPECT_EQ(Cal::slotLines({{nine, half}}, "en_US", "Europe/London"),
              std::vector<std::string>{"Tue Mar 3: 9:00 AM\u201310:30 AM"});
    EXPECT_TRUE(Cal::slotLines({}, "en_US", "Europe/London").empty());
    Cal::Event review{"Weekly review", nine, half, false, {}, {}, "c"};
    EXPECT_EQ(Cal::eventLine(review, "en_US", "Europe/London"),
              "Tue Mar 3, 9:00 AM\u201310:30 AM \u2014 \u201CWeekly review\u201D");
    // Ends 24 hours after 10:30, on 4 March; the line still names only the starting day and gives
    // no times.
    Cal::Event offsite{"Offsite", nine, half.adding(86400), true, {}, {}, "c"};
    EXPECT_EQ(Cal::eventLine(offsite, "en_US", "Europe/London"),
              "Tue Mar 3, all day \u2014 \u201COffsite\u201D");
    // The zone decides the day: 09:00 in London is still Monday evening in Los Angeles.
    EXPECT_EQ(Cal::slotLines({{calendar.date(2026, 3, 3, 6), nine}}, "en_US", "America/Los_Angeles"),
              std::vector<std::string>{"Mon Mar 2: 10:00 PM\u20131:00 AM"});
}

TEST(KivCalendar, AttendeeMatching) {
    const Cal::Event event{"x",         Date{0}, Date{60}, false, {" MAILTO:A@X.COM ", "mailto:b@y.org"},
                           {"Ana Lim"}, ""};
    const std::vector<Cal::DirectoryEntry> directory{
        {"mailto:a@x.com", "Someone"}, {"+15550100", "ana lim"},  {"c@z.net", "Other"},
        {" B@Y.ORG", "Nobody"},        {"+15550111", "Ana Lim "}, {"mailto:a@x.com", "Twice"},
    };
    // Handles come back as spelled in the directory and in its order, repeats included. Addresses
    // match after normalizing; the name match ignores case but not outer spaces, so the entry with
    // a space after the name is passed over.
    EXPECT_EQ(Cal::attendeeHandleIDs(event, directory),
              (std::vector<std::string>{"mailto:a@x.com", "+15550100", " B@Y.ORG", "mailto:a@x.com"}));
    EXPECT_TRUE(Cal::attendeeHandleIDs({"x", Date{0}, Date{60}, false, {}, {}, ""}, directory).empty());
    // The prefix goes in any letter case and outer white space is trimmed, but a space inside the
    // address stays.
    EXPECT_EQ(Cal::normalizedEmail("  Mailto:Ann Lee@X.com\n"), "ann lee@x.com");
}

} // namespace
