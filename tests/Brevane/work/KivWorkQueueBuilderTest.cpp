/*
 * Checks how message threads become ranked work items. Each thread passes gates on age, sender and
 * the number of sent messages. Cues in its text then yield a reply, request or promise item with a
 * title, a reason and a score. The names table and the shared naming of nameless people decide how
 * a person appears in the title. The list is sorted by score, then by newer evidence, and cut to
 * the limit. Times are given as hours before a fixed clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Brevane/sources/NamelessNames.hpp"
#include "Brevane/work/KivWorkQueue.hpp"

using namespace brevane;
using namespace brevane::KivWorkQueue;

namespace {

constexpr double kHour = 3600;
const Date kBuilderNow{800'000'000};

// Ages in hours keep the cases readable against the gates and score formulas. Messages count as
// read unless stated, because an unread one raises the score.
RawMessage at(double hoursAgo, bool fromMe, std::string text, bool read = true) {
    return RawMessage{kBuilderNow.adding(-hoursAgo * kHour), fromMe, std::move(text), read};
}

// Three messages of the user long ago, then the given tail.
ContactThread thread(std::string handle, std::vector<RawMessage> tail,
                     std::optional<std::string> name = "Dana Scully") {
    // The three sent messages get the thread past the gate on messages from the user, and they
    // count towards the score. The tail is appended as given, so callers list it oldest first.
    ContactThread t{std::move(handle), std::move(name), std::nullopt, {}};
    for (int i = 0; i < 3; ++i)
        t.messages.push_back(at(300 - i, true, "ok"));
    t.messages.insert(t.messages.end(), tail.begin(), tail.end());
    return t;
}

} // namespace

TEST(WorkQueueBuilder, ReplyAndRequestItems) {
    const auto question =
        items({thread("+15550000001", {at(2, false, "Are we still on for dinner?")})}, {}, kBuilderNow, 50);
    ASSERT_EQ(question.size(), 1u);
    const Item &q = question[0];
    EXPECT_EQ(q.kind, Kind::reply);
    EXPECT_EQ(q.title, "Confirm dinner with Dana");
    EXPECT_EQ(q.reason, "Their latest message asks a direct question.");
    EXPECT_EQ(q.displayName, "Dana Scully");
    EXPECT_EQ(q.handleID, "+15550000001");
    EXPECT_DOUBLE_EQ(q.ageHours, 2);
    // The thread has 4 messages, so log2(5) is about 2.322. The age factor 1/(2/72 + 1) is about
    // 0.973, their product about 2.259, and the base for a reply is 3.
    EXPECT_NEAR(q.score, 5.259, 0.001); // 3 + 1/(2/72+1) * log2(5)
    EXPECT_EQ(q.context.size(), 4u);
    // The id starts with the kind, which keeps a reply and a promise from the same thread apart.
    EXPECT_EQ(q.id.rfind("reply-", 0), 0u);

    // A request cue wins over the question mark; unread adds 1.25.
    std::vector<RawMessage> tail;
    // Six messages without a cue bring the thread to 10, which gives the log2(11) in the score
    // below.
    for (int i = 0; i < 6; ++i)
        tail.push_back(at(100 - i, false, "hm"));
    tail.push_back(at(24, false, "Can you send the file?", false));
    const auto request =
        items({thread("+15550000002", tail)}, {{"+15550000002", "Fox Mulder"}}, kBuilderNow, 50);
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0].kind, Kind::request);
    EXPECT_EQ(request[0].title, "Send Fox the file");
    EXPECT_EQ(request[0].reason, "Their latest message contains a clear request.");
    EXPECT_EQ(request[0].displayName, "Fox Mulder"); // the names table wins over the thread's name
    // At 24 hours the age factor is 1/(24/72 + 1) = 0.75, and 0.75 * 3.459 is about 2.595. Adding
    // 4 for a request and 1.25 for unread gives 7.845.
    EXPECT_NEAR(request[0].score, 7.845, 0.001);     // 1.25 + 4 + 0.75 * log2(11)
}

TEST(WorkQueueBuilder, GatesOnAgeSenderAndSpam) {
    struct Case {
        const char *what;
        ContactThread thread;
        std::size_t count;
    };
    // Built by hand because thread() would add three sent messages, while this case needs exactly
    // two.
    ContactThread twoSent{"+15550000003",
                          std::nullopt,
                          std::nullopt,
                          {at(50, true, "a"), at(40, true, "b"), at(10, false, "what time?")}};
    // The upper age limit includes 720 hours. The one-hour case is refused for being too recent,
    // although its text passes at 720 hours.
    const Case cases[] = {
        {"1 hour old", thread("+15550000004", {at(1, false, "what time?")}), 0},
        {"721 hours old", thread("+15550000004", {at(721, false, "what time?")}), 0},
        {"720 hours old", thread("+15550000004", {at(720, false, "what time?")}), 1},
        {"no cue", thread("+15550000004", {at(5, false, "nice")}), 0},
        {"last from the user", thread("+15550000004", {at(5, false, "what time?"), at(4, true, "noon")}), 0},
        {"two sent", twoSent, 0},
        {"short code", thread("12345", {at(5, false, "Can you reply YES?")}), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(items({c.thread}, {}, kBuilderNow, 50).size(), c.count) << c.what;
    // The same thread yields an item at a limit of 50, so the empty result comes from the limit.
    EXPECT_TRUE(items({cases[2].thread}, {}, kBuilderNow, 0).empty());
}

TEST(WorkQueueBuilder, PromiseItems) {
    std::vector<RawMessage> tail;
    // Sixteen fillers, the three sent messages and the promise make 20 messages, hence log2(21).
    for (int i = 0; i < 16; ++i)
        tail.push_back(at(200 - i, false, "ok"));
    tail.push_back(at(48, true, "I'll send the deck tomorrow"));
    const auto promise = items({thread("+15550000005", tail, std::nullopt)}, {}, kBuilderNow, 50);
    ASSERT_EQ(promise.size(), 1u);
    EXPECT_EQ(promise[0].kind, Kind::promise);
    // Without a name the title shows the last four digits of the number.
    EXPECT_EQ(promise[0].title, "Send \u2022\u2022\u2022 0005 the deck tomorrow");
    EXPECT_EQ(promise[0].reason, "You made a commitment that may still be open.");
    // At 48 hours the divisor is 1.5, where the reply formula above would give 48/72 + 1, about
    // 1.67. log2(21)/1.5 is about 2.928, and 3.5 is the base for a promise.
    EXPECT_NEAR(promise[0].score, std::log2(21.0) / 1.5 + 3.5, 1e-9); // about 6.428

    // A related request shapes the title and the reason.
    const auto related = items(
        {thread("+15550000006", {at(30, false, "Can you book the table?"), at(29, true, "I'll handle it.")})},
        {}, kBuilderNow, 50);
    ASSERT_EQ(related.size(), 1u);
    // The promise itself names no task, so the title is taken from the request it answers.
    EXPECT_EQ(related[0].title, "Book the table");
    EXPECT_EQ(related[0].reason, "Dana made a request, and you agreed to handle it.");

    struct Case {
        const char *what;
        std::vector<RawMessage> tail;
    };
    // Three reasons for a promise to yield nothing: a later message says it is done, it is too
    // recent, or it is too old.
    const Case settled[] = {
        {"completed later", {at(30, true, "I'll send the deck"), at(20, true, "just sent")}},
        {"90 minutes old", {at(1.5, true, "I'll send the deck")}},
        {"22 days old", {at(22 * 24, true, "I'll send the deck")}},
    };
    for (const Case &c : settled)
        EXPECT_TRUE(items({thread("+15550000007", c.tail)}, {}, kBuilderNow, 50).empty()) << c.what;

    // A later completion cue of the user settles every earlier promise.
    const auto older =
        items({thread("+15550000008", {at(40, true, "I'll call the bank"), at(30, true, "I'll send the deck"),
                                       at(20, true, "sent it")})},
              {}, kBuilderNow, 50);
    EXPECT_TRUE(older.empty());
}

// People without a name are named in titles as on every page: two whose numbers end alike
// still read apart, and a name that draws nothing counts as none.
TEST(WorkQueueBuilder, TitlesNameTheNamelessAsEveryPageDoes) {
    // The first two numbers share their last four digits, so their labels grow to five, 00101 and
    // 90101. The third needs only four.
    const std::vector<ContactThread> threads = {
        thread("+15550100101", {at(5, false, "Are we still on for dinner?")}, std::nullopt),
        thread("+15559990101", {at(48, true, "I'll send the deck tomorrow")}, std::nullopt),
        thread("+15550000009", {at(5, false, "Can you send the file?")}, std::nullopt),
    };
    // This name consists of spaces and a zero-width space. Taking it as a real name would leave a
    // gap in the title.
    const std::map<std::string, std::string> names = {{"+15550000009", " \u200B "}};
    const auto nameless = NamelessNames::of(threads, names);
    const struct {
        const char *handle;
        const char *title;
    } expected[] = {
        {"+15550100101", "Confirm dinner with \u2022\u2022\u2022 00101"},
        {"+15559990101", "Send \u2022\u2022\u2022 90101 the deck tomorrow"},
        {"+15550000009", "Send \u2022\u2022\u2022 0009 the file"},
    };
    const auto built = items(threads, names, kBuilderNow, 50);
    ASSERT_EQ(built.size(), 3u);
    for (const auto &e : expected) {
        // Looked up by handle because the list is ordered by score, not by input.
        const auto item =
            std::find_if(built.begin(), built.end(), [&](const Item &i) { return i.handleID == e.handle; });
        ASSERT_NE(item, built.end()) << e.handle;
        EXPECT_EQ(item->title, e.title);
        // Ties the title to the shared naming code, so that a change of format there cannot leave
        // the titles behind.
        EXPECT_NE(item->title.find(nameless.nameOf(e.handle)), std::string::npos) << item->title;
    }
}

// A card name whose first word draws nothing is named by its first word that shows.
TEST(WorkQueueBuilder, TitlesNameTheFirstWordThatShows) {
    // Each name starts with a character that draws nothing. Taking the text before the first space
    // would put that into the title instead of Ann.
    for (const char *name : {"\u200B Ann Lee", "\u2068 Ann Lee", "\u3164 Ann"}) {
        SCOPED_TRACE(name);
        const auto built =
            items({thread("+15550100101", {at(2, false, "Can you send the file?")}, std::nullopt)},
                  {{"+15550100101", name}}, kBuilderNow, 50);
        ASSERT_EQ(built.size(), 1u);
        EXPECT_EQ(built[0].title, "Send Ann the file");
    }
}

// One thread may yield two items: an earlier promise of the user and a later request of the other
// person. Neither replaces the other.
TEST(WorkQueueBuilder, RequestAndPromiseFromOneThreadAreRanked) {
    const auto both = items({thread("+15550000009", {at(30, true, "I'll call the bank"),
                                                     at(3, false, "Could you send me the deck?", false)})},
                            {}, kBuilderNow, 50);
    ASSERT_EQ(both.size(), 2u);
    // The request leads because it is newer and unread and has the higher base, 4 against 3.5.
    EXPECT_EQ(both[0].kind, Kind::request);
    EXPECT_EQ(both[0].title, "Send Dana the deck");
    EXPECT_EQ(both[1].kind, Kind::promise);
    EXPECT_EQ(both[1].title, "Call Dana the bank");
    EXPECT_GT(both[0].score, both[1].score);

    // The limit cuts the ranked list.
    EXPECT_EQ(
        items({thread("+15550000009", {at(30, true, "I'll call the bank"), at(3, false, "Could you?")})}, {},
              kBuilderNow, 1)
            .size(),
        1u);
}

TEST(WorkQueueBuilder, RankingBreaksScoreTiesByNewerEvidence) {
    // The last two numbers are the age in hours and the score. The first two items tie at 2 and
    // differ in evidence date, while the third is the oldest but scores 3.
    const Item older("a", Kind::reply, "h", std::nullopt, "t", "r", at(5, false, "x"), 5, 2);
    const Item newer("b", Kind::reply, "h", std::nullopt, "t", "r", at(4, false, "x"), 4, 2);
    const Item better("c", Kind::reply, "h", std::nullopt, "t", "r", at(9, false, "x"), 9, 3);
    EXPECT_TRUE(ranksBefore(newer, older));
    EXPECT_FALSE(ranksBefore(older, newer));
    // The score comes first: nine-hour-old evidence still ranks ahead of four-hour-old evidence
    // with a lower score.
    EXPECT_TRUE(ranksBefore(better, newer));
    // An item must not rank before itself, since standard sorting needs a strict ordering.
    EXPECT_FALSE(ranksBefore(older, older));
}
