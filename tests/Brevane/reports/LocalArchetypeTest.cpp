/*
 * Checks which title and body LocalArchetype::name picks from a WrappedStats. Its tests run in a
 * fixed order and the first that passes decides, with "The Steady Presence" as the result when
 * none does. Most cases set a single figure, at or next to its threshold, and leave the rest at
 * their defaults so that no earlier test can take over. The second test checks how the deciding
 * figure is written into the sentence.
 */
#include "Brevane/reports/LocalArchetype.hpp"

#include <gtest/gtest.h>

using namespace brevane;

namespace {

// The arguments fill LaughterProfile by position, so their order has to match its fields.
WrappedStats withLaughter(std::int64_t haha, std::int64_t caps, std::int64_t lol, std::int64_t emoji) {
    WrappedStats s;
    s.laughter = LaughterProfile{haha, caps, lol, emoji};
    return s;
}

} // namespace

TEST(LocalArchetype, FirstPassingTestDecides) {
    struct Case {
        const char *name;
        WrappedStats stats;
        const char *title;
    };
    std::vector<Case> cases;
    // Takes the stats by value, so the caller can go on changing its own object for the next case.
    auto add = [&](const char *name, WrappedStats s, const char *title) {
        cases.push_back({name, std::move(s), title});
    };

    // With 10 of each, the tie goes to lol; together with a 42.7-second median this reaches the
    // first title.
    WrappedStats s = withLaughter(10, 0, 10, 0);
    s.myMedianReplySeconds = 42.7;
    add("lol ties haha", s, "The Rapid-Fire Lol Machine");
    // The fast median stays set here, so the title now rests on speed alone.
    s.laughter = {};
    add("quick without laughter", s, "The Instant Replier");
    // Both the speed and the emoji test would pass; speed is tried first.
    s.laughter = {0, 0, 0, 3};
    add("quick with an emoji laugh", s, "The Instant Replier");
    // The speed limit is exclusive: at exactly 90 it fails, and the three emoji laughs set above
    // decide instead.
    s.myMedianReplySeconds = 90;
    add("90 s is not quick", s, "The Emoji Laugher");

    // The night window wraps past midnight: 1380 is 23:00 and 239 is 3:59, both inside. The next
    // loop takes the minutes just outside, 4:00 and 22:59.
    for (std::int64_t minute : {239, 1380}) {
        WrappedStats night;
        night.medianLastTextMinute = minute;
        add("night", night, "The 2AM Correspondent");
    }
    for (std::int64_t minute : {240, 1379}) {
        WrappedStats day;
        day.medianLastTextMinute = minute;
        add("not night", day, "The Steady Presence");
    }
    WrappedStats starter;
    // This threshold and those of the next cases are inclusive: 0.6, 50, 0.35 and 60 each pass as
    // they are.
    starter.myInitiationRate = 0.6;
    add("starter at 0.6", starter, "The Conversation Starter");
    WrappedStats devotee;
    devotee.doubleTextChampion = WrappedStats::ContactCount{"h", {}, 50};
    add("50 double texts", devotee, "The Double-Text Devotee");
    devotee.doubleTextChampion->count = 49;
    add("49 double texts", devotee, "The Steady Presence");
    WrappedStats interviewer;
    interviewer.myQuestionRate = 0.35;
    add("question rate 0.35", interviewer, "The Interviewer");
    WrappedStats essayist;
    essayist.myMedianLength = 60;
    add("median length 60", essayist, "The Essayist");
    // Emoji must outnumber haha; 4 against 4 is not enough.
    add("emoji equal to haha", withLaughter(4, 0, 0, 4), "The Steady Presence");
    add("nothing at all", WrappedStats{}, "The Steady Presence");

    for (const auto &c : cases)
        EXPECT_EQ(LocalArchetype::name(c.stats).title, c.title) << c.name;
}

TEST(LocalArchetype, BodiesQuoteTheDecidingFigure) {
    WrappedStats s = withLaughter(10, 0, 10, 0);
    // The body drops the fraction, so 42.7 is quoted as 42.
    s.myMedianReplySeconds = 42.7;
    EXPECT_EQ(LocalArchetype::name(s).body, "A 42-second median reply and a strictly lowercase laugh. You "
                                            "run conversations like a ping-pong rally "
                                            "and everyone knows it.");
    WrappedStats night;
    // 90 minutes after midnight is 1:30 AM.
    night.medianLastTextMinute = 90;
    EXPECT_EQ(LocalArchetype::name(night).body,
              "Your typical last text lands at 1:30 AM. The group chat sleeps; you do not.");
    WrappedStats starter;
    starter.myInitiationRate = 0.799; // truncated, not rounded
    EXPECT_EQ(LocalArchetype::name(starter).body.substr(0, 13), "You open 79% ");
    WrappedStats steady;
    // The fallback body groups thousands, so 12345 appears as 12,345.
    steady.totalMessages = 12345;
    steady.peopleCount = 42;
    EXPECT_EQ(
        LocalArchetype::name(steady),
        (Archetype{"The Steady Presence",
                   "12,345 messages with 42 people, no drama in the data. You're the reliable one, and the "
                   "numbers agree."}));
    const WrappedStats emoji = withLaughter(1, 1, 1, 7);
    EXPECT_EQ(LocalArchetype::name(emoji).body,
              "😂 is your laugh of record, 7 times over. Words are for content; the joy goes in pictograms.");
}
