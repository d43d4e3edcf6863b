// The reminder, task and later-work labels in en_US and Berlin time. ICU 72 puts a narrow
// no-break space (U+202F) before "AM".
#include "LumoraKivApp/desk/KivScheduledWorkText.hpp"

#include "tests/LumoraKivApp/desk/DeskTestValues.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

namespace text = KivScheduledWorkText;
using test::berlin;
using test::berlinAt;

// The expected strings below hold only for this locale: it sets the English month and weekday
// names, the month before the day and the 12-hour clock.
const std::string kLocale = "en_US";

// Puts the current moment in the same Berlin zone that berlinAt uses for the dates, so "today" and
// "tomorrow" are split at Berlin midnight whatever zone the machine runs in.
text::Clock at(const brevane::Date &now) { return {now, berlin(), kLocale}; }

// The stored interval counts only for "every_n_days", where a missing value or 0 reads as 1 and
// 400 shows that no upper cap applies at that size. Matching is case-sensitive: "Daily" falls
// through to "Scheduled", just like the unlisted "hourly".
TEST(KivScheduledWorkTextTest, CadenceShowsTheStoredInterval) {
    struct Case {
        const char *cadence;
        std::optional<std::int64_t> everyDays;
        const char *label;
    } cases[] = {
        {"once", std::nullopt, "Once"},       {"daily", std::nullopt, "Daily"},
        {"weekly", std::nullopt, "Weekly"},   {"monthly", std::nullopt, "Monthly"},
        {"every_n_days", 3, "Every 3 days"},  {"every_n_days", std::nullopt, "Every 1 days"},
        {"every_n_days", 0, "Every 1 days"},  {"every_n_days", 400, "Every 400 days"},
        {"Daily", std::nullopt, "Scheduled"}, {"hourly", std::nullopt, "Scheduled"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text::cadenceLabel(c.cadence, c.everyDays), c.label) << c.cadence;
}

// Tomorrow is the one relative form expected here. The full form carries the weekday but no year.
TEST(KivScheduledWorkTextTest, ScheduleLabelIsTomorrowOrTheFullForm) {
    const brevane::Date now = berlinAt(2025, 3, 3, 15, 20); // a Monday
    struct Case {
        brevane::Date date;
        const char *label;
    } cases[] = {
        {berlinAt(2025, 3, 4, 9, 0), "tomorrow at 9:00\u202FAM"},
        {berlinAt(2025, 3, 6, 9, 0), "Thu, Mar 6, 9:00\u202FAM"},
        {berlinAt(2025, 3, 3, 18, 30), "Mon, Mar 3, 6:30\u202FPM"}, // later today: no "today" form
    };
    for (const Case &c : cases)
        EXPECT_EQ(text::scheduleLabel(c.date, at(now)), c.label);
}

// The calendar day decides, not the hour: at 10:00 a reminder due at 9:00 the same day still reads
// "today", and "overdue" appears for a due date on an earlier day, without its time. Dates past
// tomorrow carry the year, unlike scheduleLabel.
TEST(KivScheduledWorkTextTest, ReminderDueLabelByDay) {
    struct Case {
        brevane::Date now;
        brevane::Date due;
        const char *label;
    } cases[] = {
        {berlinAt(2025, 3, 3, 8, 0), berlinAt(2025, 3, 3, 9, 0), "today at 9:00\u202FAM"},
        {berlinAt(2025, 3, 3, 10, 0), berlinAt(2025, 3, 3, 9, 0), "today at 9:00\u202FAM"},
        {berlinAt(2025, 3, 3, 10, 0), berlinAt(2025, 3, 4, 9, 0), "tomorrow at 9:00\u202FAM"},
        {berlinAt(2025, 3, 3, 10, 0), berlinAt(2025, 3, 1, 9, 0), "overdue \u00B7 Mar 1, 2025"},
        {berlinAt(2025, 3, 3, 10, 0), berlinAt(2025, 3, 10, 9, 0), "Mar 10, 2025, 9:00\u202FAM"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text::reminderDueLabel(c.due, at(c.now)), c.label);
}

// An empty name counts as no name, so neither an empty pair of quotes nor a stray separator
// appears. A real name sits between U+2068 and U+2069, which keep a right-to-left name from
// reordering the date beside it. The last row pins a difference from reminderDueLabel: a task due
// tomorrow shows its date in full.
TEST(KivScheduledWorkTextTest, TaskDetailsJoinThePersonAndTheDate) {
    const brevane::Date now = berlinAt(2025, 3, 3, 10, 0);
    const auto task = [](std::optional<std::string> person, std::optional<brevane::Date> due) {
        brevane::KivManualTask t;
        t.personName = std::move(person);
        t.dueAt = due;
        return t;
    };
    struct Case {
        brevane::KivManualTask task;
        const char *due;       // on the Desk
        const char *scheduled; // in the later-work list
    } cases[] = {
        {task(std::nullopt, std::nullopt), "Your list", "Task"},
        {task("", std::nullopt), "Your list", "Task"},
        {task("", berlinAt(2025, 3, 3, 16, 0)), "today at 4:00\u202FPM", "Mon, Mar 3, 4:00\u202FPM"},
        {task("Priya", berlinAt(2025, 3, 2, 9, 0)), "\u2068Priya\u2069 \u00B7 overdue \u00B7 Mar 2, 2025",
         "\u2068Priya\u2069 \u00B7 Sun, Mar 2, 9:00\u202FAM"},
        {task(std::nullopt, berlinAt(2025, 3, 4, 9, 0)), "Mar 4, 2025, 9:00\u202FAM",
         "Tue, Mar 4, 9:00\u202FAM"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(text::taskDetailLabel(c.task, at(now)), c.due);
        EXPECT_EQ(text::scheduledTaskDetail(c.task, at(now)), c.scheduled);
    }
}

// Both halves of the tile are formatted through the Clock's zone and locale, and the day has no
// leading zero: 5, not 05.
TEST(KivScheduledWorkTextTest, DateTileShowsTheMonthInCapitalsOverTheDay) {
    const brevane::Date date = berlinAt(2025, 3, 5, 9, 0);
    EXPECT_EQ(text::tileMonth(date, at(date)), "MAR");
    EXPECT_EQ(text::tileDay(date, at(date)), "5");
}

} // namespace
} // namespace lumora
