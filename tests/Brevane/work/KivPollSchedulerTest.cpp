#include <gtest/gtest.h>

#include "Brevane/work/KivPollScheduler.hpp"

using brevane::Date;
using brevane::KivPollScheduler;

TEST(PollScheduler, NewSchedulerNeverFires) {
    KivPollScheduler s(0, 30, 30);
    for (double t : {0.0, 1e6, -1e6})
        EXPECT_FALSE(s.shouldFire(Date{t}));
    EXPECT_FALSE(s.hasPendingChange());
}

TEST(PollScheduler, QuietAndMaximumDelay) {
    KivPollScheduler s(10, 30, 0);
    s.observeChange(Date{100});
    s.observeChange(Date{105});
    EXPECT_EQ(s.firstPendingChangeAt, Date{100});
    EXPECT_EQ(s.lastChangeAt, Date{105});

    // A burst every 5 seconds never goes quiet; the maximum delay fires it 30 s after the first change.
    for (double t = 110; t < 130; t += 5) {
        s.observeChange(Date{t});
        EXPECT_FALSE(s.shouldFire(Date{t + 4})) << t;
    }
    EXPECT_TRUE(s.shouldFire(Date{130}));
    EXPECT_FALSE(s.hasPendingChange());
    EXPECT_EQ(s.lastChangeAt, Date{125});
    EXPECT_FALSE(s.shouldFire(Date{1000})); // nothing pending, though a change was seen

    // A short burst fires 10 s after its last change.
    s.observeChange(Date{2000});
    s.observeChange(Date{2005});
    EXPECT_FALSE(s.shouldFire(Date{2014}));
    EXPECT_TRUE(s.shouldFire(Date{2015}));

    // A change dated in the future only fires through the maximum delay.
    s.observeChange(Date{3000});
    s.observeChange(Date{9000});
    EXPECT_FALSE(s.shouldFire(Date{3029}));
    EXPECT_TRUE(s.shouldFire(Date{3030}));
}

TEST(PollScheduler, MinimumInterval) {
    KivPollScheduler s(0, 30, 30);
    s.observeChange(Date{0});
    EXPECT_TRUE(s.shouldFire(Date{1}));
    s.observeChange(Date{2});
    EXPECT_FALSE(s.shouldFire(Date{30})); // 29 s after the last firing: refused, still pending
    EXPECT_TRUE(s.hasPendingChange());
    EXPECT_EQ(s.lastFiredAt, Date{1});
    EXPECT_TRUE(s.shouldFire(Date{31})); // exactly the minimum interval
    EXPECT_EQ(s.lastFiredAt, Date{31});
}
