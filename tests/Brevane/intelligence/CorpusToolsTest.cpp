/*
 * Checks the searches, samples, monthly counts and windows that CorpusTools computes over contact
 * threads. Each case builds small threads with msg, runs a query, and reduces the hits with texts
 * so that selection and order are compared in one step. The fixture pins the time zone, because
 * message dates, day limits and month boundaries are all local.
 */
#include "Brevane/intelligence/CorpusTools.hpp"

#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using CorpusTools::Hit;

namespace {

// Messages at given local days/times in the pinned zone.
RawMessage msg(int y, int m, int d, int h, bool mine, std::string text) {
    return RawMessage{dates::localDate(y, m, d, h), mine, std::move(text), true};
}

std::vector<std::string> texts(const std::vector<Hit> &hits) {
    std::vector<std::string> out;
    for (const auto &h : hits)
        out.push_back(h.text);
    return out;
}

class CorpusToolsTest : public ::testing::Test {
  protected:
    // Held as a fixture member so that the zone is in force before a test body builds its first
    // date and until the body ends.
    lumora::test::ScopedTimeZone zone{"America/New_York"};
};

} // namespace

TEST_F(CorpusToolsTest, ParseDay) {
    EXPECT_EQ(CorpusTools::parseDay(std::string("2024-05-01")), dates::localDate(2024, 5, 1));
    // Lenient: the 31st of April is the 1st of May.
    EXPECT_EQ(CorpusTools::parseDay(std::string("2024-04-31")), dates::localDate(2024, 5, 1));
    // Stray non-numeric pieces are dropped; empty pieces too.
    EXPECT_EQ(CorpusTools::parseDay(std::string("2024-x-05--01")), dates::localDate(2024, 5, 1));
    // Exactly three numeric pieces must remain. "2024-05" has two and "2024-05-01-02" four; the
    // leading space in the case between them makes " 2024" non-numeric, which leaves two.
    EXPECT_FALSE(CorpusTools::parseDay(std::string("2024-05")));
    EXPECT_FALSE(CorpusTools::parseDay(std::string(" 2024-05-01")));
    EXPECT_FALSE(CorpusTools::parseDay(std::string("2024-05-01-02")));
    EXPECT_FALSE(CorpusTools::parseDay(std::nullopt));
}

TEST_F(CorpusToolsTest, Needles) {
    // Needles are lowercased, trimmed of spaces and dropped when blank, but duplicates stay and so
    // does a leading line feed.
    EXPECT_EQ(CorpusTools::needles({" Dinner ", "", "  ", "DRINKS", "dinner", "\nx"}),
              (std::vector<std::string>{"dinner", "drinks", "dinner", "\nx"}));
}

TEST_F(CorpusToolsTest, SearchFiltersAndOrders) {
    const std::vector<ContactThread> threads{
        ContactThread{
            "+1555",
            std::string("Ana"),
            std::nullopt,
            {msg(2024, 5, 1, 9, true, "Dinner tonight?"), msg(2024, 5, 2, 23, false, "drinks after?"),
             msg(2024, 5, 3, 0, false, "DINNER was great"), msg(2024, 5, 4, 12, true, "unrelated")}},
        ContactThread{
            "bo@example.org", std::nullopt, std::nullopt, {msg(2024, 5, 2, 23, true, "dinner plans")}},
    };
    const std::vector<std::string> terms{"dinner", " drinks "};

    auto all = CorpusTools::search(threads, terms, "any", 10, std::nullopt, std::nullopt);
    // Newest first; the two messages at the same instant keep scan order.
    EXPECT_EQ(texts(all), (std::vector<std::string>{"DINNER was great", "drinks after?", "dinner plans",
                                                    "Dinner tonight?"}));
    // Index 2 is the later of the two tied messages in scan order: Ana's thread comes first in the
    // input, so Bo's hit follows hers.
    EXPECT_EQ(all[2].handleID, "bo@example.org");
    EXPECT_TRUE(all[2].isFromMe);

    EXPECT_EQ(texts(CorpusTools::search(threads, terms, "me", 10, std::nullopt, std::nullopt)),
              (std::vector<std::string>{"dinner plans", "Dinner tonight?"}));
    EXPECT_EQ(texts(CorpusTools::search(threads, terms, "them", 10, std::nullopt, std::nullopt)),
              (std::vector<std::string>{"DINNER was great", "drinks after?"}));
    // An unknown sender filter behaves like "any", so all four matches come back instead of none.
    EXPECT_EQ(CorpusTools::search(threads, terms, "whoever", 10, std::nullopt, std::nullopt).size(), 4u);

    // The end day is included up to its last instant; midnight after it is not.
    const auto day2 = CorpusTools::parseDay(std::string("2024-05-02"));
    // With the same day as start and end, both messages of 2 May at 23:00 match, while "DINNER was
    // great" at 00:00 on 3 May falls outside.
    EXPECT_EQ(texts(CorpusTools::search(threads, terms, "any", 10, day2, day2)),
              (std::vector<std::string>{"drinks after?", "dinner plans"}));
    EXPECT_EQ(CorpusTools::search(threads, terms, "any", 1, std::nullopt, std::nullopt).size(), 1u);
    // A negative limit must give no hits; converted to an unsigned size it would become a huge
    // one.
    EXPECT_TRUE(CorpusTools::search(threads, terms, "any", -5, std::nullopt, std::nullopt).empty());
    // Blank terms leave no needles, and no needles match nothing. An empty needle would be found
    // in every message.
    EXPECT_TRUE(CorpusTools::search(threads, {" ", ""}, "any", 10, std::nullopt, std::nullopt).empty());
}

TEST_F(CorpusToolsTest, SampleCountsAndWindow) {
    const ContactThread thread{"+1555",
                               std::nullopt,
                               std::nullopt,
                               {msg(2024, 1, 5, 10, true, "coffee?"), msg(2024, 1, 31, 23, false, "Coffee!"),
                                msg(2024, 3, 1, 0, false, "coffee again"), msg(2024, 3, 2, 8, true, "tea"),
                                msg(2024, 3, 3, 8, false, "bye")}};
    const std::vector<ContactThread> threads{thread};

    // Sampling needs no terms and returns newest first; a limit above the number of matches
    // returns them all.
    EXPECT_EQ(texts(CorpusTools::sample(threads, "me", 10)), (std::vector<std::string>{"tea", "coffee?"}));
    EXPECT_EQ(CorpusTools::sample(threads, "any", 2).size(), 2u);

    const auto months = CorpusTools::countByMonth(threads, {"coffee"}, "any", std::nullopt, std::nullopt);
    ASSERT_EQ(months.size(), 2u);
    // The message of 31 January at 23:00 in New York is already 1 February at 04:00 in UTC, so a
    // count of 2 proves that months are cut in local time. February has no messages and gets no
    // entry.
    EXPECT_EQ(months[0], (CorpusTools::MonthCount{dates::localDate(2024, 1, 1), 2}));
    EXPECT_EQ(months[1], (CorpusTools::MonthCount{dates::localDate(2024, 3, 1), 1}));
    EXPECT_TRUE(CorpusTools::countByMonth(threads, {}, "any", std::nullopt, std::nullopt).empty());

    const auto near = CorpusTools::window(thread, dates::localDate(2024, 3, 2, 0), 3);
    // Distances from 2 March 00:00 are 24 hours for "coffee again", 8 for "tea" and 32 for "bye";
    // the January messages are weeks away. Unlike search, the window reads oldest first.
    EXPECT_EQ(texts(near), (std::vector<std::string>{"coffee again", "tea", "bye"}));
    EXPECT_EQ(near[0].handleID, "+1555");
    EXPECT_TRUE(CorpusTools::window(thread, dates::localDate(2024, 3, 2), -1).empty());
}
