// The relative date every page shows: named days, wide units, the largest whole unit.
#include "LumoraKivApp/support/KivRelativeDate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(KivRelativeDate, LargestWholeUnitNamedWhereTheLocaleHasAWord) {
    const brevane::Calendar utc("UTC");
    const brevane::Date now = utc.date(2025, 3, 5, 10, 0);
    struct Case {
        brevane::Date date;
        const char *expected;
    };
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
        EXPECT_EQ(lumora::KivRelativeDate::text(c.date, now, utc, "en_US"), c.expected) << c.expected;
}

} // namespace
