/*
 * Pins the text rules that turn chat messages into work items: the cue phrases for requests,
 * promises and completions, the short titles built from the wording, the messages kept around the
 * evidence, and the item's id. Matching works on characters and blanks rather than grammar, so the
 * tables put near misses next to hits. A promise that doesn't say what it is about can take its
 * title from an earlier request, and focusedContext likewise keeps such a request beside the
 * promise.
 */
#include <gtest/gtest.h>

#include "Brevane/work/KivWorkQueue.hpp"
#include "Brevane/work/KivWorkQueueText.hpp"

using namespace brevane;
using namespace brevane::KivWorkQueue;

namespace {

RawMessage textMsg(double seconds, bool fromMe, std::string text, bool read = true) {
    return RawMessage{Date{seconds}, fromMe, std::move(text), read};
}

// Even indexes are from the user and the text carries the index, so the window tests can name the
// exact first and last message.
std::vector<RawMessage> numbered(int count) {
    std::vector<RawMessage> list;
    for (int i = 0; i < count; ++i)
        list.push_back(textMsg(i, i % 2 == 0, "m" + std::to_string(i)));
    return list;
}

} // namespace

TEST(WorkKind, RawValuesAreExactWords) {
    EXPECT_EQ(kindFromRaw("reply"), Kind::reply);
    EXPECT_EQ(kindFromRaw("request"), Kind::request);
    EXPECT_EQ(kindFromRaw("promise"), Kind::promise);
    // Neither letter case nor surrounding blanks are forgiven. The loop after this one checks that
    // kindFromRaw undoes rawValue for each entry of allKinds.
    for (const char *bad : {"Reply", " reply", "reply ", "", "replies"})
        EXPECT_EQ(kindFromRaw(bad), std::nullopt) << bad;
    for (Kind k : allKinds)
        EXPECT_EQ(kindFromRaw(rawValue(k)), k);
}

TEST(WorkCues, RequestPromiseAndCompletionCues) {
    struct Case {
        const char *text;
        bool request, promise, completion;
    };
    // A request phrase must open the text or follow a blank, while a promise phrase may begin
    // inside a word, as the row with "hi will" shows. For completions "ok done" counts and
    // "undone" doesn't. Capitals and outer blanks make no difference.
    const Case cases[] = {
        {"Can you?", false, false, false}, // "can you " needs its blank; the form is trimmed
        {"can you send it", true, false, false},
        {"Okay, could you call", true, false, false},    // preceded by a blank
        {"I want to send messages", true, false, false}, // "send me" as plain characters
        {"resend me", false, false, false},              // not at start nor after a blank
        {"LET ME KNOW", true, false, false},
        {"please\nsend", true, false, false},                 // line feed read as a blank
        {"Oh hi will send it later", false, true, false},     // "hi will send" holds "i will send"
        {"I\u2019ll follow up tomorrow", false, true, false}, // curly apostrophe
        {"i'll think about it", false, false, false},
        {"I will get you the numbers", false, true, false},
        {"Just sent!", false, false, true},
        {"ok done", false, false, true},
        {"undone", false, false, false},
        {"  all set  ", false, false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(containsRequestCue(c.text), c.request) << c.text;
        EXPECT_EQ(containsPromiseCue(c.text), c.promise) << c.text;
        EXPECT_EQ(detail::containsCompletionCue(c.text), c.completion) << c.text;
    }
}

TEST(WorkCues, ContextDependence) {
    struct Case {
        const char *text;
        bool dependent;
    };
    // The dependent texts here have two to four words and end in it, that, this or them, so they
    // don't name their object. A lone pronoun is not enough, and the five-word last row fails
    // although it ends in "it".
    const Case cases[] = {
        {"handle it", true},         {"Take care of that", true},        {"I can do this", true},
        {"we will sort them", true}, {"just do it for them all", false}, {"it", false},
        {"send the deck", false},    {"one two three four it", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(detail::isContextDependent(c.text), c.dependent) << c.text;
}

TEST(WorkTitles, RequestReplyAndPromiseTitles) {
    using detail::promiseTitle;
    using detail::replyTitle;
    using detail::requestTitle;
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        {requestTitle("Could you send me the deck?", "Dana"), "Send Dana the deck"},
        {requestTitle("can you call me before our 3pm?", "Dana"), "Call Dana before 3pm"},
        {requestTitle("Please send the   contract\nby Friday!", "Dana"), "Send Dana the contract by Friday"},
        {requestTitle("text me when you land", "Dana"), "Text Dana when you land"},
        {requestTitle("would you review the draft", "Dana"), "Review the draft"},
        {requestTitle("?!.", "Dana"), "Follow up with Dana"},
        {replyTitle("Are we still on for dinner?", "Dana"), "Confirm dinner with Dana"},
        {replyTitle("Do you have time Thursday to go over the plan?", "Dana"), "Confirm Thursday with Dana"},
        {replyTitle("When can you send the draft?", "Dana"), "Set a time to send the draft with Dana"},
        {replyTitle("How was the trip?", "Dana"), "Answer Dana"},
        {promiseTitle("I'll send it tonight.", "Dana", std::nullopt), "Send it to Dana"},
        {promiseTitle("I'll share the notes tomorrow", "Dana", std::nullopt), "Share the notes with Dana"},
        {promiseTitle("I'll review the contract", "Dana", std::nullopt), "Review the contract for Dana"},
        {promiseTitle("I'll handle it.", "Dana", std::string("Can you book the table?")), "Book the table"},
        {promiseTitle("I'll handle it.", "Dana", std::nullopt), "Handle it"},
        {promiseTitle("I will send the invoice", "Dana", std::nullopt), "Send Dana the invoice"},
        {promiseTitle("I'll get back to you Monday", "Dana", std::nullopt), "Get back to Dana to you Monday"},
        {promiseTitle("I'll call later", "Dana", std::nullopt), "Call Dana later"},
        // The rest after "send it" keeps its own leading blank.
        {promiseTitle("I'll send it over tomorrow", "Dana", std::nullopt), "Send it to Dana  over"},
        {promiseTitle("I'll ...", "Dana", std::nullopt), "Follow up with Dana"},
        {promiseTitle("i'll éclair them", "Dana", std::nullopt), "Éclair them"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(WorkTitles, FirstName) {
    EXPECT_EQ(detail::firstName(std::nullopt), std::nullopt);
    // Blanks alone give no value rather than an empty name.
    EXPECT_EQ(detail::firstName(std::string(" \n ")), std::nullopt);
    EXPECT_EQ(detail::firstName(std::string("  Dana\tScully ")), "Dana");
}

TEST(WorkItem, ContextWindowBounds) {
    // The window reaches eight messages back and two ahead, cut at the ends of the list: index 0
    // gives m0 to m2, index 19 gives m11 to m19, and index 10 gives 8 + 1 + 2 = 11 messages. An
    // index outside the list gives none.
    const auto list = numbered(20);
    const auto first = detail::contextWindow(list, 0);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first.front().text, "m0");
    EXPECT_EQ(first.back().text, "m2");
    const auto last = detail::contextWindow(list, 19);
    ASSERT_EQ(last.size(), 9u);
    EXPECT_EQ(last.front().text, "m11");
    EXPECT_EQ(last.back().text, "m19");
    EXPECT_EQ(detail::contextWindow(list, 10).size(), 11u);
    EXPECT_TRUE(detail::contextWindow(list, -1).empty());
    EXPECT_TRUE(detail::contextWindow(list, 20).empty());
}

TEST(WorkItem, FocusedContext) {
    const RawMessage a = textMsg(1, false, "hello");
    const RawMessage b = textMsg(2, true, "hi");
    const RawMessage c = textMsg(3, false, "how are you");
    // Without a context the item holds its evidence alone.
    EXPECT_EQ(Item("x", Kind::reply, "h", std::nullopt, "t", "r", c, 0, 0).context,
              std::vector<RawMessage>{c});

    const Item reply("x", Kind::reply, "h", std::nullopt, "t", "r", c, 0, 0,
                     std::vector<RawMessage>{a, b, c});
    EXPECT_EQ(reply.focusedContext(), (std::vector<RawMessage>{a, b, c}));

    // The promise is the first message, so nothing precedes it. The result is then the last four
    // of the six messages, m2 to m5, without the evidence m0.
    const auto ctx = numbered(6);
    const Item promiseFirst("x", Kind::promise, "h", std::nullopt, "t", "r", ctx[0], 0, 0, ctx);
    EXPECT_EQ(promiseFirst.focusedContext(), std::vector<RawMessage>(ctx.begin() + 2, ctx.end()));

    // A promise keeps the earlier request and drops what follows the promise, such as "great" in
    // p1. In p2 the user's own "sure" goes, but the request before it stays. In p3 the request is
    // also the message right before the promise and still appears only once.
    const RawMessage request = textMsg(10, false, "Can you book the table?");
    const RawMessage chatter = textMsg(11, false, "thanks");
    const RawMessage mine = textMsg(12, true, "sure");
    const RawMessage promise = textMsg(13, true, "I'll handle it");
    const RawMessage after = textMsg(14, false, "great");
    // The message before the evidence is kept only when it comes from the other side.
    const Item p1("p", Kind::promise, "h", std::nullopt, "t", "r", promise, 0, 0,
                  std::vector<RawMessage>{request, chatter, promise, after});
    EXPECT_EQ(p1.focusedContext(), (std::vector<RawMessage>{request, chatter, promise}));
    const Item p2("p", Kind::promise, "h", std::nullopt, "t", "r", promise, 0, 0,
                  std::vector<RawMessage>{request, mine, promise});
    EXPECT_EQ(p2.focusedContext(), (std::vector<RawMessage>{request, promise}));
    const Item p3("p", Kind::promise, "h", std::nullopt, "t", "r", promise, 0, 0,
                  std::vector<RawMessage>{request, promise});
    EXPECT_EQ(p3.focusedContext(), (std::vector<RawMessage>{request, promise}));
}

TEST(WorkItem, EqualityComparesEveryField) {
    const Item a("x", Kind::reply, "h", std::nullopt, "t", "r", textMsg(1, false, "q?"), 2, 3);
    Item b = a;
    EXPECT_EQ(a, b);
    // Scores are compared exactly, without a tolerance, and an empty name below is not the same as
    // no name.
    b.score = 3.0000001;
    EXPECT_NE(a, b);
    Item c = a;
    c.displayName = "";
    EXPECT_NE(a, c);
}

// The id is the kind's word, a hyphen and a hexadecimal digest. Items are cached with their id, so
// a change in how the digest is formed would give the same message an id that no longer matches
// the stored one. textMsg takes seconds on Date's own scale, hence the conversion from Unix time.
TEST(WorkItem, StableID) {
    // Expected digests computed independently of the library.
    EXPECT_EQ(detail::stableID(Kind::reply, "+15550001111",
                               textMsg(Date::fromUnixSeconds(1700000000.5).seconds, false, "hi?")),
              "reply-e7c20afc82556a41");
    EXPECT_EQ(
        detail::stableID(Kind::promise, "a@b.c", textMsg(Date::fromUnixSeconds(-0.5).seconds, true, "x")),
        "promise-68c2299e50272b6");
    // A digest below 2^60 is written without its leading zero.
    EXPECT_EQ(
        detail::stableID(Kind::request, "h", textMsg(Date::fromUnixSeconds(1700000000).seconds, false, "m0")),
        "request-8a93c9632f915e3");
}

TEST(WorkItem, OverdueTimingBoost) {
    struct Case {
        const char *text;
        double age, boost;
    };
    // The word decides how long the promise may wait: tomorrow needs a full 24 hours, so 23.9
    // gives nothing, while tonight is overdue at 12. "next week" gets no boost even at 500 hours.
    const Case cases[] = {
        {"I'll send it tomorrow", 24, 1.5},
        {"I'll send it tomorrow", 23.9, 0},
        {"tonight for sure", 12, 1.5},
        {"Today!", 11, 0},
        {"next week", 500, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(detail::overdueTimingBoost(c.text, c.age), c.boost) << c.text;
}
