/*
 * Checks three small text readers of the companion: one splits a model answer into prose and
 * suggested replies, one pulls a contact name out of a question, and one maps coaching focuses to
 * words, titles and prompt text. Each reader is run over a table of inputs with exact expected
 * results. They are independent of each other and share no state.
 */
#include "Brevane/companion/CoachingFocus.hpp"
#include "Brevane/companion/QuestionParser.hpp"
#include "Brevane/companion/ReplyBlocks.hpp"

#include <gtest/gtest.h>

using namespace brevane;

namespace {
using Segment = ReplyBlocks::Segment;
Segment prose(std::string s) { return {Segment::Kind::text, std::move(s)}; }
Segment reply(std::string s) { return {Segment::Kind::reply, std::move(s)}; }
} // namespace

TEST(ReplyBlocks, SplitsProseAndReplyFences) {
    struct Case {
        const char *answer;
        std::vector<Segment> expected;
    };
    // Backticks may touch or sit inside a line: six in a row close one fence and open the next. A
    // blank reply is dropped, an unclosed fence falls back to prose without its marker, and
    // "Reply" with a capital opens no fence, so that text stays whole.
    const Case cases[] = {
        {"Sure.", {prose("Sure.")}},
        {"Try this:\n```reply\nSee you at 7\n```\nKeep it light.",
         {prose("Try this:"), reply("See you at 7"), prose("Keep it light.")}},
        {"```reply\nOne\n``````reply\nTwo\n```", {reply("One"), reply("Two")}},
        {"Before\n```reply\n  \n```\nAfter", {prose("Before"), prose("After")}},
        {"Draft:\n```reply\nunfinished text", {prose("Draft:"), prose("unfinished text")}},
        {"inline ```reply yes``` works", {prose("inline"), reply("yes"), prose("works")}},
        {"```Reply\nnot a fence\n```", {prose("```Reply\nnot a fence\n```")}},
        {" \n\t ", {}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReplyBlocks::parse(c.answer), c.expected) << c.answer;
}

TEST(QuestionParser, FindsTheNameAfterTheTrigger) {
    struct Case {
        const char *question;
        std::optional<std::string> name;
    };
    // The earliest trigger wins, in any case: "Text reply to Sam" starts the name after "Text". A
    // trigger also counts inside a longer word, as in "context". Runs of spaces shrink to one, the
    // dot in "Dr." is removed, and words such as "about", "now" or "tomorrow" end the name.
    const Case cases[] = {
        {"Reply to Sam about dinner", "Sam"},
        {"help me write to Mary Jane, please", "Mary Jane"},
        {"text Dr. Lee", "Dr Lee"},
        {"What should I say to Alex tomorrow?", "Alex"},
        {"text Bob!", "Bob"},
        {"Text reply to Sam", "reply to Sam"},
        {"respond to   Jo  Ann now", "Jo Ann"},
        {"message asap", std::nullopt},
        {"reply to", std::nullopt},
        {"reply to ", std::nullopt},
        {"how are things going?", std::nullopt},
        {"the context matters", "matters"},
        {"text Sam\nabout the trip", std::nullopt}, // "." stops at the line break, "$" needs the end
        {"text Sam about\n", "Sam"},
        {"text ... Sam", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QuestionParser::contactName(c.question), c.name) << c.question;
}

TEST(CoachingFocus, WordsAndTables) {
    EXPECT_EQ(CoachingFocuses::fromWord("work"), CoachingFocus::work);
    EXPECT_EQ(CoachingFocuses::title(CoachingFocus::work), "Work / boss");
    // Lookup is exact, without trimming or case folding. An unknown word gives nullopt here, while
    // fromJson throws for it.
    for (const char *word : {"Work", "boss", "", "general "})
        EXPECT_EQ(CoachingFocuses::fromWord(word), std::nullopt);
    std::vector<std::string> ids;
    for (CoachingFocus focus : CoachingFocuses::all) {
        ids.emplace_back(CoachingFocuses::id(focus));
        EXPECT_EQ(CoachingFocuses::fromJson(CoachingFocuses::toJson(focus)), focus);
    }
    // Pins the order of the list as well as the ids.
    EXPECT_EQ(ids, (std::vector<std::string>{"general", "dating", "work", "partner"}));
    EXPECT_THROW(CoachingFocuses::fromJson("Dating"), json::DecodeError);
    EXPECT_EQ(CoachingFocuses::systemImage(CoachingFocus::partner), "person.2");
    EXPECT_EQ(CoachingFocuses::draftTweaks(CoachingFocus::partner)[2], "More repair-oriented");
    // The em dash joins its words without spaces.
    EXPECT_NE(CoachingFocuses::guidance(CoachingFocus::dating).find("message—or advise"),
              std::string_view::npos);
}
