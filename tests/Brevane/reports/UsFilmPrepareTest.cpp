/*
 * Checks how a person's messages are counted into film statistics and how they are then filtered,
 * ordered and thinned into a prepared relationship. Most preparation tests start from an hourly
 * conversation that meets the twenty-message minimum, add or alter a few messages, and read the
 * result. The minimum applies again after unsuitable messages are left out, whereas the statistics
 * are taken before that step. Message and byte limits then decide whether a sample replaces the
 * full list.
 */
#include "Brevane/reports/UsFilmAnalyzer.hpp"

#include <gtest/gtest.h>

#include "tests/Brevane/reports/UsFilmTestHelpers.hpp"

using namespace brevane;
using namespace story_test;

namespace {

const Calendar kUTC("UTC");
// The second value is a length in seconds, so a message at 2e9 lies outside this window.
const DateInterval kAll{Date{0}, 1e9};

// Fixes the person, name, title and calendar, leaving each test to vary only the corpus, the two
// limits or the window.
std::optional<UsFilmPreparedRelationship> prepare(const std::vector<CompanionCorpusMessage> &corpus,
                                                  std::size_t maxMessages = 2500,
                                                  std::size_t maxBytes = 240000,
                                                  DateInterval interval = kAll) {
    return UsFilmAnalyzer::prepare(corpus, kPerson, "Sam", interval, "This year", kUTC, maxMessages,
                                   maxBytes);
}

} // namespace

TEST(UsFilmStatistics, CountsDaysRunsAndWords) {
    const UsFilmStats empty = UsFilmAnalyzer::statistics({}, kUTC);
    EXPECT_EQ(empty, UsFilmStats{});

    // Days and night hours must be taken in the calendar passed in, so the messages are placed by
    // Berlin wall-clock time.
    const Calendar berlin("Europe/Berlin");
    const auto at = [&](int day, int hour, int minute, bool fromMe, std::string text = "hi") {
        return corpusMessage(berlin.date(2024, 5, day, hour, minute).seconds, fromMe, std::move(text));
    };
    // Messages per day are one on May 1 and two each on May 2, 3 and 5. That makes four active
    // days, and the empty May 4 ends the run at three. Words add up as 3 + 1 + 1 + 0 + 1 + 1 + 3 =
    // 10, the emoji counting as a word. The last text alone holds the user's three laughs.
    const UsFilmStats s = UsFilmAnalyzer::statistics(
        {at(1, 10, 0, true, "  a\nb c"), at(2, 10, 0, false), at(2, 11, 0, true), at(3, 4, 59, false, ""),
         at(3, 12, 0, true), at(5, 0, 0, false, "haha"), at(5, 5, 0, true, "HAHAHA lol 😂")},
        berlin);
    EXPECT_EQ(s.totalMessages, 7);
    EXPECT_EQ(s.sentMessages, 4);
    EXPECT_EQ(s.receivedMessages, 3);
    EXPECT_EQ(s.activeDays, 4);
    EXPECT_EQ(s.longestStreak, 3);
    EXPECT_EQ(s.busiestDay, berlin.date(2024, 5, 2)); // ties with May 3 and 5: the earliest
    EXPECT_EQ(s.busiestDayMessages, 2);
    EXPECT_EQ(s.lateNightMessages, 2); // 04:59 and 00:00, not 05:00
    EXPECT_EQ(s.totalWords, 10);       // "  a\nb c" is three words, "" none
    EXPECT_EQ(s.myLaughs, 3);
    EXPECT_EQ(s.theirLaughs, 1);
}

TEST(UsFilmStatistics, ARunSurvivesADaylightSavingChange) {
    // Clocks move forward in New York on March 10, 2024, so 23:30 on the 9th and 23:30 on the 10th
    // are only 23 hours apart. Runs must therefore follow calendar days, not steps of 24 hours.
    const Calendar newYork("America/New_York");
    std::vector<CompanionCorpusMessage> days;
    for (int day : {9, 10, 11})
        days.push_back(corpusMessage(newYork.date(2024, 3, day, 23, 30).seconds, true, "x"));
    EXPECT_EQ(UsFilmAnalyzer::statistics(days, newYork).longestStreak, 3);
    const Calendar single("UTC");
    // Two messages on one day make a run of one, not two.
    EXPECT_EQ(UsFilmAnalyzer::statistics({days[0], days[0]}, single).longestStreak, 1);
}

TEST(UsFilmStatistics, DoubleTextsCountForTheSideThatSentThem) {
    // Twenty minutes pass between two messages from the same side with no answer in between, which
    // counts as one double text for that side.
    const UsFilmStats s =
        UsFilmAnalyzer::statistics({corpusMessage(0, false, "one"), corpusMessage(1200, false, "two")}, kUTC);
    EXPECT_EQ(s.theirDoubleTexts, 1);
    EXPECT_EQ(s.myDoubleTexts, 0);
}

TEST(UsFilmPrepare, NeedsTwentyMessagesOfThisPersonInTheWindow) {
    EXPECT_FALSE(prepare(conversation(19)));

    // Each extra message misses one condition: a group conversation, another person, a time
    // outside the window, and a group kind on this person's own conversation ID. If one of them
    // were let in, the count would reach twenty and a result would appear.
    auto noise = conversation(19);
    noise.push_back(corpusMessage(5000, false, "group", "g1_team"));
    noise.push_back(corpusMessage(5000, false, "other", "p1_ann"));
    noise.push_back(corpusMessage(2e9, false, "outside"));
    CompanionCorpusMessage mislabelled = corpusMessage(5000, false, "kind says group");
    mislabelled.conversationKind = CompanionConversationKind::group;
    noise.push_back(mislabelled);
    EXPECT_FALSE(prepare(noise));

    const auto p = prepare(conversation(20));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->messages.size(), 20U);
    // IDs are given by position in the prepared list, starting at one and padded to four digits.
    EXPECT_EQ(p->messages.front().id, "m0001");
    EXPECT_EQ(p->messages.back().id, "m0020");
    EXPECT_EQ(p->messages.front().speaker, UsFilmSpeaker::me);
    EXPECT_EQ(p->messages[1].speaker, UsFilmSpeaker::them);
    EXPECT_FALSE(p->wasSampled);
    EXPECT_EQ(p->excludedMessageCount, 0);
    EXPECT_EQ(p->stats.totalMessages, 20);
    EXPECT_EQ(p->personID, kPerson);
    EXPECT_EQ(p->windowTitle, "This year");
}

TEST(UsFilmPrepare, SortsStablyAndCoversOnlyTheMessagesWindow) {
    auto corpus = conversation(20, 10000);
    // The corpus arrives newest first, so the result must be sorted by time. The message added
    // last shares its time with "message 0" and must stay behind it, as it does in the corpus.
    std::reverse(corpus.begin(), corpus.end());
    corpus.push_back(corpusMessage(10000, false, "same moment, later in the corpus"));
    const auto p = prepare(corpus, 2500, 240000, DateInterval{Date{0}, 1e9});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->messages[0].text, "message 0");
    EXPECT_EQ(p->messages[1].text, "same moment, later in the corpus");
    // The requested window starts at 0, but the prepared interval shrinks to the messages: it
    // starts at the oldest and ends one second after the newest.
    EXPECT_EQ(p->interval.start, Date{10000});
    EXPECT_EQ(p->interval.end(), Date{10000 + 3600.0 * 19 + 1});

    // A requested end before one second after the newest message bounds the interval.
    const auto bounded = prepare(corpus, 2500, 240000, DateInterval{Date{5000}, 10000 + 3600.0 * 19 - 5000});
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->interval.end(), Date{10000 + 3600.0 * 19});
}

TEST(UsFilmPrepare, LeavesOutMessagesThatMayHoldASecret) {
    struct Case {
        std::string text;
        bool kept;
    };
    // Digits alone do not decide: "room 1234 on floor 2" stays while "PIN is 1234" goes. Length is
    // counted in characters as a reader sees them, so an e with a combining accent is one, and
    // 1,200 is the longest text kept.
    const Case cases[] = {
        {"PIN is 1234", false},
        {"call me on 555-123-4567", false},
        {"write to sam.lee+x@example.co", false},
        {"my Passwords are in the drawer", false},
        {"the ONE-TIME CODE came", false},
        {"Code: 123456", false},
        {"otp ١٢٣٤٥٦", false}, // any script's digits
        {"card 4111 1111 1111 1111", false},
        {"5551234", true},
        {"room 1234 on floor 2", true},
        {std::string(1200, 'x'), true},
        {std::string(1199, 'x') + "e\u0301", true}, // 1,200 characters, more bytes
        {std::string(1201, 'x'), false},
        {" \n \n ", false},
    };
    for (const Case &c : cases) {
        auto corpus = conversation(20);
        // The twenty plain messages keep the result above the minimum whatever happens to this
        // one. The total stays at 21 because statistics include messages that are left out of the
        // film.
        corpus.push_back(corpusMessage(999999, true, c.text));
        const auto p = prepare(corpus);
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(p->excludedMessageCount, c.kept ? 0 : 1) << c.text;
        EXPECT_EQ(p->stats.totalMessages, 21) << c.text;
    }

    auto corpus = conversation(20);
    corpus.push_back(corpusMessage(999999, true, "\nline one\nline two\n"));
    // Outer line breaks are trimmed and the inner one becomes a single space.
    EXPECT_EQ(prepare(corpus)->messages.back().text, "line one line two");
}

TEST(UsFilmPrepare, TooFewSafeMessagesGiveNothing) {
    // Of 25 messages, blocking five leaves exactly the required twenty, while blocking six leaves
    // 19 and gives nothing.
    for (int blocked : {5, 6}) {
        auto corpus = conversation(25);
        // Steps of four hit only even positions, which belong to the user, and each changed text
        // holds one laugh.
        for (int i = 0; i < blocked; ++i)
            corpus[static_cast<std::size_t>(i * 4)].text = "haha Passwords " + std::to_string(i);
        const auto p = prepare(corpus);
        if (blocked == 6) {
            EXPECT_FALSE(p);
            continue;
        }
        ASSERT_TRUE(p);
        EXPECT_EQ(p->messages.size(), 20U);
        EXPECT_EQ(p->excludedMessageCount, 5);
        // Leaving out messages is not sampling; the flag stays false as long as the remaining ones
        // are used in full.
        EXPECT_FALSE(p->wasSampled);
        EXPECT_EQ(p->stats.myLaughs + p->stats.theirLaughs, 5); // counted before sanitizing
    }
}

TEST(UsFilmPrepare, BoundsBelowTheFloorActAsTheFloor) {
    // Limits of five messages and 1,000 bytes would not allow the minimum of twenty, so they are
    // raised rather than obeyed. The sample still reaches from the first message to the last.
    const auto p = prepare(conversation(25), 5, 1000);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->messages.size(), 20U);
    EXPECT_TRUE(p->wasSampled);
    EXPECT_EQ(p->messages.front().text, "message 0");
    EXPECT_EQ(p->messages.back().text, "message 24");
}

TEST(UsFilmPrepare, ShrinksTheSampleUntilItFitsTheBudget) {
    // 500 ASCII characters cost 572 bytes; targets go 30, 25, 21, 20.
    std::vector<CompanionCorpusMessage> corpus;
    for (int i = 0; i < 30; ++i)
        corpus.push_back(corpusMessage(1000.0 + i, i % 2 == 0, std::string(500, 'a')));
    struct Case {
        std::size_t budget;
        std::size_t messages; // 0: nothing
    };
    // Each pair of budgets sits on a boundary: 30 * 572 = 17160, 25 * 572 = 14300, 21 * 572 =
    // 12012 and 20 * 572 = 11440. One byte less moves on to the next smaller target, and below
    // twenty messages there is no result.
    const Case cases[] = {{17160, 30}, {17159, 25}, {14300, 25}, {14299, 21}, {12012, 21},
                          {12011, 20}, {11440, 20}, {11439, 0},  {8000, 0}};
    for (const Case &c : cases) {
        const auto p = prepare(corpus, 2500, c.budget);
        EXPECT_EQ(p ? p->messages.size() : 0U, c.messages) << c.budget;
        if (p) {
            EXPECT_EQ(p->wasSampled, c.messages < 30) << c.budget;
        }
    }
}

TEST(UsFilmPrepare, EvenSamplingKeepsBothEnds) {
    using V = std::vector<std::size_t>;
    // Positions are spread evenly from first to last and rounded. For three out of four the middle
    // one is 1.5, which becomes 2. Asking for more than exist returns each index once, and asking
    // for one returns the first.
    EXPECT_EQ(UsFilmAnalyzer::evenSampleIndexes(4, 3), (V{0, 2, 3}));
    EXPECT_EQ(UsFilmAnalyzer::evenSampleIndexes(10, 4), (V{0, 3, 6, 9}));
    EXPECT_EQ(UsFilmAnalyzer::evenSampleIndexes(3, 3), (V{0, 1, 2}));
    EXPECT_EQ(UsFilmAnalyzer::evenSampleIndexes(3, 7), (V{0, 1, 2}));
    EXPECT_EQ(UsFilmAnalyzer::evenSampleIndexes(5, 1), (V{0}));
    EXPECT_TRUE(UsFilmAnalyzer::evenSampleIndexes(5, 0).empty());

    const auto p = prepare(conversation(3000), 2500, 240000);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->wasSampled);
    // Only an upper bound is checked, since the byte budget may cut the sample below 2,500.
    EXPECT_LE(p->messages.size(), 2500U);
    // Numbering follows the sample, not the corpus, so the last ID equals the sample size.
    EXPECT_EQ(p->messages.back().id, "m" + std::to_string(p->messages.size()));
}
