/*
 * Feeds small hand-made conversations to WrappedStats::compute and checks the figures that come
 * out: totals, ranking, streaks, sessions, medians and the JSON form. The helper year fixes the
 * interval to 2025 and the calendar to Berlin, so a test supplies only the threads. Times are
 * written in UTC but days and hours are counted locally, which makes the offset of one hour in
 * winter and two in summer part of many expected values.
 */
#include "Brevane/reports/WrappedStats.hpp"

#include "tests/Brevane/reports/ReportsTestHelpers.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using reports_test::msgAt;
using reports_test::thread;
using reports_test::utc;

namespace {

const Calendar kStatsBerlin("Europe/Berlin");
// The year 2025 in Berlin: 2024-12-31T23:00Z to 2025-12-31T23:00Z.
const DateInterval kYear{utc("2024-12-31T23:00:00Z"), 365 * 86400.0};

// Results depend on the order of the threads as well as their content, since ties go to the
// conversation given first.
WrappedStats year(const std::vector<ContactThread> &threads) {
    return WrappedStats::compute(threads, kYear, kStatsBerlin);
}

} // namespace

// Runs twice, once without conversations and once with a conversation whose two messages miss the
// year by a second on either side. Both must give the same result, so a person whose messages all
// lie outside does not count as one of the people.
TEST(WrappedStats, EmptyPeriod) {
    const std::vector<ContactThread> outside{
        thread("a", {msgAt("2024-12-31T22:59:59Z", true), msgAt("2025-12-31T23:00:01Z", false)})};
    for (const auto &threads : {std::vector<ContactThread>{}, outside}) {
        const WrappedStats s = year(threads);
        EXPECT_EQ(s.interval, kYear);
        EXPECT_EQ(s.peopleCount, 0);
        EXPECT_EQ(s.totalMessages, 0);
        EXPECT_TRUE(s.topContacts.empty());
        EXPECT_EQ(s.myHourlyHistogram, std::vector<std::int64_t>(24, 0));
        // The emoji list is set but empty here, unlike the figures below, which stay unset for
        // lack of data. An unset list is a separate state, which the JSON test reaches by removing
        // the key.
        EXPECT_EQ(s.myTopEmojis, std::vector<TextStyle::EmojiCount>{});
        EXPECT_EQ(s.laughter, LaughterProfile{});
        EXPECT_FALSE(s.busiestDay || s.longestStreak || s.doubleTextChampion || s.myMedianReplySeconds ||
                     s.myInitiationRate || s.medianLastTextMinute || s.myMedianLength || s.myQuestionRate ||
                     s.myEmojiRate || s.peakHour);
    }
}

// Both ends of the interval are inclusive. Of the four messages the one sent at the first instant
// and the one received at the last instant count, and those a second further out do not.
TEST(WrappedStats, TheIntervalsEndsCount) {
    const WrappedStats s =
        year({thread("a", {msgAt("2024-12-31T22:59:59Z", true), msgAt("2024-12-31T23:00:00Z", true),
                           msgAt("2025-12-31T23:00:00Z", false), msgAt("2025-12-31T23:00:01Z", true)})});
    EXPECT_EQ(s.peopleCount, 1);
    EXPECT_EQ(s.totalMessages, 2);
    EXPECT_EQ(s.sentCount, 1);
    EXPECT_EQ(s.receivedCount, 1);
}

// Six conversations with 1, 3, 2, 3, 1 and 4 messages rank as t5, t1, t3, t2, t0. The two with
// three messages keep their input order, and t4 drops out because the list stops at five, although
// the number of people still says 6.
TEST(WrappedStats, TopContactsKeepInputOrderOnTies) {
    std::vector<ContactThread> threads;
    const int counts[] = {1, 3, 2, 3, 1, 4};
    for (int i = 0; i < 6; ++i) {
        std::vector<RawMessage> messages;
        // Only the first message of each conversation is sent by the user, so sent and received
        // differ in most of them and a swap of the two would show.
        for (int j = 0; j < counts[i]; ++j)
            messages.push_back(msgAt("2025-05-01T10:00:00Z", j == 0));
        threads.push_back(thread("t" + std::to_string(i), messages));
    }
    const WrappedStats s = year(threads);
    std::vector<std::string> order;
    for (const auto &top : s.topContacts) {
        order.push_back(top.handleID);
        EXPECT_EQ(top.received, top.count - top.sent);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"t5", "t1", "t3", "t2", "t0"}));
    EXPECT_EQ(s.peopleCount, 6);
}

// A streak is a run of consecutive local dates with at least one message, sent or received. It
// counts days and not messages or spans of 24 hours, and a run of a single day is no streak:
// Monday and Wednesday leave the value unset.
TEST(WrappedStats, StreaksCountCalendarDays) {
    struct Case {
        const char *name;
        std::vector<RawMessage> messages;
        std::optional<std::int64_t> streak;
    };
    const Case cases[] = {
        // The night the clocks jump: a 23-hour day still follows the one before.
        {"across the change to summer time",
         {msgAt("2025-03-29T12:00:00Z", true), msgAt("2025-03-30T12:00:00Z", false)},
         2},
        {"Monday and Wednesday",
         {msgAt("2025-05-05T10:00:00Z", true), msgAt("2025-05-07T10:00:00Z", true)},
         {}},
        {"same day twice, then the next",
         {msgAt("2025-05-05T10:00:00Z", true), msgAt("2025-05-05T20:00:00Z", true),
          msgAt("2025-05-06T10:00:00Z", true)},
         2},
        // 23:30 Berlin on the 5th and 00:30 on the 6th: neighbouring local days.
        {"local midnight", {msgAt("2025-05-05T21:30:00Z", true), msgAt("2025-05-05T22:30:00Z", true)}, 2},
    };
    for (const auto &c : cases) {
        const WrappedStats s = year({thread("a", c.messages)});
        // An unset streak becomes an empty optional, so the cases without a streak are compared
        // and not skipped.
        EXPECT_EQ(s.longestStreak ? std::optional(s.longestStreak->count) : std::nullopt, c.streak) << c.name;
    }
    // Equal runs: the conversation given first wins; so for double texts.
    const std::vector<RawMessage> twoDays{msgAt("2025-06-01T10:00:00Z", true),
                                          msgAt("2025-06-01T10:20:00Z", true),
                                          msgAt("2025-06-02T10:00:00Z", true)};
    const WrappedStats tie = year({thread("first", twoDays), thread("second", twoDays)});
    EXPECT_EQ(tie.longestStreak->handleID, "first");
    EXPECT_EQ(tie.doubleTextChampion->handleID, "first");
    EXPECT_EQ(tie.doubleTextChampion->count, 1);
}

// The messages are deliberately out of time order. April 1 and April 2 hold two each, and the
// earlier day wins the tie.
TEST(WrappedStats, BusiestDayPeakHourAndSessions) {
    const WrappedStats s = year({thread("a", {
                                                 msgAt("2025-04-02T07:00:00Z", true), // 09:00 Berlin
                                                 msgAt("2025-04-02T11:00:00Z", true), // exactly 4 h later
                                                 msgAt("2025-04-01T19:00:00Z", true), // 21:00 Berlin
                                                 msgAt("2025-04-01T07:30:00Z", false),
                                             })});
    ASSERT_TRUE(s.busiestDay);
    EXPECT_EQ(s.busiestDay->date, utc("2025-03-31T22:00:00Z")); // April 1st starts at 00:00 CEST
    EXPECT_EQ(s.busiestDay->count, 2);
    EXPECT_EQ(s.peakHour, 9);
    // The message received at 09:30 Berlin time falls in the same hour but is not in the
    // histogram, which holds sent messages only.
    EXPECT_EQ(s.myHourlyHistogram[9], 1);
    EXPECT_EQ(s.myHourlyHistogram[13], 1);
    EXPECT_EQ(s.myHourlyHistogram[21], 1);

    // One session when 4 h apart, two when a second longer; the user starts both.
    for (double gap : {14400.0, 14401.0}) {
        const Date start = utc("2025-04-02T07:00:00Z");
        const WrappedStats one = year(
            {thread("a", {RawMessage{start, true, "a", true}, RawMessage{start.adding(gap), true, "b", true},
                          RawMessage{start.adding(gap + 1), false, "c", true}})});
        EXPECT_EQ(one.myInitiationRate, 1.0) << gap;
        const WrappedStats theirs = year({thread(
            "a", {RawMessage{start, false, "a", true}, RawMessage{start.adding(gap), true, "b", true}})});
        EXPECT_EQ(theirs.myInitiationRate, gap > 14400 ? 0.5 : 0.0) << gap;
    }
}

// The family emoji is five code points joined into one visible character, so its message has
// length 5. Counted in code points it would have 9, the sorted lengths would be 3, 4, 7, 9 and the
// median of 5.5 would no longer round to 5. The long received message must not affect any of these
// figures.
TEST(WrappedStats, MedianLengthCountsCharacters) {
    const WrappedStats s = year(
        {thread("a", {msgAt("2025-04-02T07:00:00Z", true, "abc"), msgAt("2025-04-02T07:01:00Z", true, "abcd"),
                      msgAt("2025-04-02T07:02:00Z", true, "ab\U0001F468\u200D\U0001F469\u200D\U0001F467cd"),
                      msgAt("2025-04-02T07:03:00Z", true, "abcdef?"),
                      msgAt("2025-04-02T07:04:00Z", false, "a very long message")})});
    EXPECT_EQ(s.myMedianLength, 5); // 3, 4, 5, 7: 4.5 rounds up
    // One of the four sent messages contains a question mark.
    EXPECT_EQ(s.myQuestionRate, 0.25);
    ASSERT_TRUE(s.myTopEmojis);
    ASSERT_EQ(s.myTopEmojis->size(), 1U);
    EXPECT_EQ(s.myTopEmojis->front().count, 1);
}

// The messages are chosen so that emoji, laughter, a streak over two days and a quick second text
// all have something to encode.
TEST(WrappedStats, JsonRoundTrip) {
    const WrappedStats s = year({thread("a", {msgAt("2025-04-02T07:00:00Z", true, "haha 😂"),
                                              msgAt("2025-04-02T07:20:00Z", true, "lol"),
                                              msgAt("2025-04-03T07:00:00Z", false, "hey")})});
    const json::Json encoded = s.toJson();
    EXPECT_EQ(encoded["interval"]["duration"], 365 * 86400.0);
    // Goes through the written text and not just the object, so number formatting and the escaping
    // of the emoji are covered as well.
    EXPECT_EQ(WrappedStats::fromJson(json::parse(json::write(encoded))), s);
    // Optional keys may be absent; they then decode to unset values and raise no error.
    json::Json sparse = encoded;
    for (const char *key : {"busiestDay", "longestStreak", "doubleTextChampion", "myTopEmojis", "peakHour"})
        sparse.erase(key);
    const WrappedStats decoded = WrappedStats::fromJson(sparse);
    EXPECT_FALSE(decoded.myTopEmojis);
    EXPECT_FALSE(decoded.busiestDay);
    json::Json broken = encoded;
    // A boolean must not pass as a number. The error has to name the exact place, including the
    // index in the list, and that is why the exception is caught and its text checked by prefix.
    broken["topContacts"][0]["sent"] = true;
    try {
        (void)WrappedStats::fromJson(broken);
        ADD_FAILURE() << "decoded";
    } catch (const json::DecodeError &error) {
        EXPECT_EQ(std::string(error.what()).rfind("at topContacts[0].sent: ", 0), 0U) << error.what();
    }
}
