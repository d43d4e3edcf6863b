// The relative date every page shows: named days, wide units, the largest whole unit.
#include "LumoraKivApp/support/KivRelativeDate.hpp"

#include "LumoraKivApp/desk/KivWorkItemRowText.hpp"
#include "LumoraKivApp/shell/KivShellModel.hpp"
#include "LumoraKivApp/support/KivDates.hpp"
#include "LumoraKivApp/support/KivUserLocale.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts elapsed time in whole units and drops the remainder, in both directions: 2 hours and 5
// seconds ahead is "in 2 hours".
TEST(KivRelativeDate, LargestWholeUnitNamedWhereTheLocaleHasAWord) {
    const brevane::Calendar utc("UTC");
    const brevane::Date now = utc.date(2025, 3, 5, 10, 0);
    struct Case {
        brevane::Date date;
        const char *expected;
    };
    // Thirty hours back holds one whole day, hence "yesterday". February 26 is exactly seven days
    // back, the least that reads "last week", and February 19 at 9:00 is 14 days and an hour.
    // January 20 is one month and 13 days back, so "last month".
    const std::vector<Case> cases{
        {now, "now"},
        {now.adding(-30), "30 seconds ago"},
        {now.adding(-59 * 60), "59 minutes ago"},
        {now.adding(-20 * 3600), "20 hours ago"}, // across midnight, but not a whole day
        {now.adding(-30 * 3600), "yesterday"},
        {utc.date(2025, 3, 2, 10, 0), "3 days ago"},
        {utc.date(2025, 2, 26, 10, 0), "last week"},
        {utc.date(2025, 2, 19, 9, 0), "2 weeks ago"},
        {utc.date(2025, 1, 20, 10, 0), "last month"},
        {utc.date(2024, 3, 1, 10, 0), "last year"},
        {now.adding(2 * 3600 + 5), "in 2 hours"},
        {utc.date(2025, 3, 6, 12, 0), "tomorrow"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lumora::KivRelativeDate::text(c.date, now, utc), c.expected) << c.expected;
}

// A German user's window: People's "7 hours ago", the brief's "yesterday", Today's "7h ago" and
// the status line's "5 minutes ago" are all in the interface's language, never "vor 7 Stunden".
TEST(KivRelativeDate, EveryRelativeDateIsInTheInterfacesLanguage) {
    // Kept to be put back below, since apply() changes the locale for the whole process.
    const std::string before = lumora::KivDates::localeID();
    lumora::KivUserLocale::apply("de_DE");
    const brevane::Calendar utc("UTC");
    const brevane::Date now = utc.date(2025, 3, 5, 10, 0);
    struct Case {
        const char *where;
        std::string text;
        const char *expected;
    };
    // The texts are made here, while the German locale is in force, and stored as strings.
    // ageLabel() takes hours: 7.5 drops to 7h, and 50 is two days and two hours, so 2d.
    const Case cases[] = {
        {"People", lumora::KivRelativeDate::text(now.adding(-7 * 3600), now, utc), "7 hours ago"},
        {"People, a week", lumora::KivRelativeDate::text(utc.date(2025, 2, 26, 10, 0), now, utc),
         "last week"},
        {"brief", lumora::KivDates::relative(now.adding(-30 * 3600), now, utc), "yesterday"},
        {"Today", lumora::KivWorkItemRowText::ageLabel(7.5), "7h ago"},
        {"Today, days", lumora::KivWorkItemRowText::ageLabel(50), "2d ago"},
        {"status", KivShellModel::relativeText(now.adding(-300), now).toStdString(), "5 minutes ago"},
        {"status, now", KivShellModel::relativeText(now.adding(-10), now).toStdString(), "now"},
    };
    // Restored before the checks, so a failing one cannot leave German set for later tests.
    lumora::KivUserLocale::apply(before);
    for (const Case &c : cases)
        EXPECT_EQ(c.text, c.expected) << c.where;
}

} // namespace
