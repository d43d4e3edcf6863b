/*
 * Tests the choice of people who have been quiet for longer than a rule allows. Threads supply the
 * time since the last message, rules supply an interval and the handles it covers, and each due
 * touch gets an identifier that stays fixed within one period. Muted handles, identifiers already
 * used and a cap then narrow the result. A single fixed now keeps all ages exact.
 */
#include <gtest/gtest.h>

#include "Brevane/work/KivKeepInTouch.hpp"

using namespace brevane;
using namespace brevane::KivKeepInTouch;

namespace {

constexpr double kDay = 86400;
const Date kKeepInTouchNow = Date::fromUnixSeconds(1740787200); // 2025-03-01T00:00:00Z

// The last message lies the given number of seconds before now and another lies 50 days earlier,
// so using the wrong message gives a visibly wrong age. A negative value puts the last message in
// the future.
ContactThread quietFor(std::string handle, double seconds) {
    return ContactThread{std::move(handle),
                         std::nullopt,
                         std::nullopt,
                         {RawMessage{kKeepInTouchNow.adding(-seconds - 50 * kDay), true, "old", true},
                          RawMessage{kKeepInTouchNow.adding(-seconds), false, "last", true}}};
}

} // namespace

TEST(KeepInTouch, DaysSinceTouch) {
    // 47 hours count as one day, since only whole days are taken; the future message below gives
    // 0, not a negative number.
    EXPECT_EQ(daysSinceTouch(quietFor("h", 47 * 3600), kKeepInTouchNow), 1);
    EXPECT_EQ(daysSinceTouch(quietFor("h", -3600), kKeepInTouchNow), 0);
    EXPECT_EQ(daysSinceTouch(ContactThread{"h", std::nullopt, std::nullopt, {}}, kKeepInTouchNow),
              std::nullopt);
}

TEST(KeepInTouch, TouchIDIsStableWithinOnePeriod) {
    EXPECT_EQ(touchID("person:h1", "h1", 30, kKeepInTouchNow),
              "kit-1d840884298cdf6a"); // period 671, digest computed apart
    // The period rolls over at multiples of 30 days since 1970: 1,741,824,000 is 672 x 2,592,000.
    const Date boundary = Date::fromUnixSeconds(1741824000);
    // One second before the boundary is still period 671, the same as now, so the identifier must
    // not change.
    EXPECT_EQ(touchID("person:h1", "h1", 30, boundary.adding(-1)),
              touchID("person:h1", "h1", 30, kKeepInTouchNow));
    EXPECT_NE(touchID("person:h1", "h1", 30, boundary), touchID("person:h1", "h1", 30, kKeepInTouchNow));
    EXPECT_NE(touchID("person:h1", "h2", 30, kKeepInTouchNow),
              touchID("person:h1", "h1", 30, kKeepInTouchNow));
}

TEST(KeepInTouch, DueTouches) {
    const std::vector<ContactThread> threads{
        quietFor("exact", 30 * kDay), quietFor("young", 30 * kDay - 1),
        quietFor("muted", 90 * kDay), quietFor("future", -kDay),
        quietFor("short", 12 * kDay), ContactThread{"empty", std::nullopt, std::nullopt, {}},
        quietFor("exact", 99 * kDay), // second of a handle: ignored
    };
    // The rule with interval 0 raises nobody and does not settle "exact" either, which the next
    // rule still picks up. "nobody" has no thread and is skipped.
    const std::vector<Rule> rules{
        {"zero", "Never", 0, {"exact"}},
        {"group:a", "Friends", 30, {"exact", "young", "muted", "future", "short", "empty", "nobody"}},
        {"group:b", "Close", 10, {"exact", "short"}},
    };
    const auto touches = dueTouches(rules, threads, {"muted"}, {}, kKeepInTouchNow, 3);
    ASSERT_EQ(touches.size(), 2u);
    // "exact" is due at precisely 30 days, while "young" misses by one second. The later rule
    // covers "exact" as well, but one person is raised once.
    EXPECT_EQ(touches[0], (Touch{touchID("group:a", "exact", 30, kKeepInTouchNow), "exact", "Friends", 30}));
    // At 12 days "short" is not due under the 30-day rule, so the 10-day rule may still raise it.
    EXPECT_EQ(touches[1], (Touch{touchID("group:b", "short", 10, kKeepInTouchNow), "short", "Close", 12}));

    // A person whose identifier is already in use is settled: no later rule raises them.
    const auto used = dueTouches(rules, threads, {"muted"},
                                 {touchID("group:a", "exact", 30, kKeepInTouchNow)}, kKeepInTouchNow, 3);
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].handleID, "short");
    EXPECT_TRUE(dueTouches(rules, threads, {}, {}, kKeepInTouchNow, 0).empty());
}

TEST(KeepInTouch, CapKeepsTheQuietest) {
    std::vector<ContactThread> threads;
    // With three places, the quiet times 70, 70 and 60 win, and p2 at 50 and p0 at 40 fall out.
    // The result is ordered by quiet time, not by position.
    const double days[] = {40, 70, 50, 70, 60};
    std::vector<std::string> handles;
    for (int i = 0; i < 5; ++i) {
        handles.push_back("p" + std::to_string(i));
        threads.push_back(quietFor(handles.back(), days[i] * kDay));
    }
    const auto touches =
        dueTouches({{"list:x", "X", 30, handles}}, threads, {}, {}, kKeepInTouchNow, sweepCap);
    ASSERT_EQ(touches.size(), 3u);
    EXPECT_EQ(touches[0].handleID, "p1"); // ties keep rule order
    EXPECT_EQ(touches[1].handleID, "p3");
    EXPECT_EQ(touches[2].handleID, "p4");
    EXPECT_EQ(touches[2].daysQuiet, 60);
}
