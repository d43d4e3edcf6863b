#include "Brevane/reports/ArchetypePrompt.hpp"

#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>

using namespace brevane;

TEST(ArchetypePrompt, BuildWritesOnlyPresentFigures) {
    WrappedStats s;
    s.totalMessages = 1200;
    s.peopleCount = 4;
    s.sentCount = 700;
    s.receivedCount = 500;
    const auto bare = text::split(ArchetypePrompt::build(s), "\n");
    ASSERT_EQ(bare.size(), 4U);
    EXPECT_EQ(bare[1], "");
    EXPECT_EQ(bare[2], "My year in texts:");
    EXPECT_EQ(bare[3], "- 1200 messages with 4 people (700 sent, 500 received)");

    s.myMedianReplySeconds = 42.9;
    s.myInitiationRate = 0.29;
    s.myMedianLength = 31;
    s.myQuestionRate = 0.5;
    s.myEmojiRate = 0.05;
    s.laughter = LaughterProfile{1, 2, 3, 4};
    s.medianLastTextMinute = 1385;
    s.peakHour = 9;
    s.doubleTextChampion = WrappedStats::ContactCount{"secret-handle", std::string("Secret Name"), 12};
    s.longestStreak = WrappedStats::ContactCount{"secret-handle", std::string("Secret Name"), 30};
    const std::string full = ArchetypePrompt::build(s);
    const auto lines = text::split(full, "\n");
    const std::vector<std::string> figures(lines.begin() + 4, lines.end());
    EXPECT_EQ(figures, (std::vector<std::string>{
                           "- median reply time: 42 seconds",
                           "- I start 28% of conversations",
                           "- median message length: 31 characters",
                           "- 50% of my messages ask a question",
                           "- 5% of my messages use emoji",
                           "- how I laugh: haha ×1, HAHA ×2, lol ×3, 😂 ×4",
                           "- my last text of the day is around 23:05",
                           "- I text most in the 9:00 hour",
                           "- I double-texted my top victim 12 times",
                           "- longest daily texting streak with one person: 30 days",
                       }));
    EXPECT_EQ(full.find("Secret"), std::string::npos);
    EXPECT_EQ(full.find("secret-handle"), std::string::npos);
}

TEST(ArchetypePrompt, ParseSplitsTitleAndBody) {
    struct Case {
        const char *response;
        Archetype parsed;
    };
    const Case cases[] = {
        {"**The Midnight Philosopher**\n\nTwo sentences. Here.",
         {"The Midnight Philosopher", "Two sentences. Here."}},
        {"# Night Owl", {"Night Owl", ""}},
        {"  \n\"The *Quoted* One\"  \r\n  Body line.\n\n", {"The *Quoted* One", "Body line."}},
        {"Title\u2028Body", {"Title", "Body"}},
        {"", {"", ""}},
        {"***", {"", ""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ArchetypePrompt::parse(c.response), c.parsed) << c.response;
}
