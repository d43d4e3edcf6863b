/*
 * Checks what happens to a model's answer about open work: it is decoded from text, its tasks are
 * validated into queue items, its resolutions into ids of items to close, and the items are
 * ranked. The helpers build a synthetic conversation, turn it into a single batch and phrase model
 * tasks against it. All indices in an answer count within the batch's message window, not within
 * the whole thread. In an incremental batch the window starts with older context, and a boundary
 * index marks where new evidence begins. Most tests are tables in which a row changes one thing
 * against a valid answer.
 */
#include "LumoraKivApp/intelligence/KivWorkQueueIntelligence.hpp"

#include "Brevane/foundation/Hash.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace lumora;
namespace wqi = lumora::KivWorkQueueIntelligence;
using brevane::ContactThread;
using brevane::Date;
using brevane::RawMessage;
using Kind = brevane::KivWorkQueue::Kind;
using Item = brevane::KivWorkQueue::Item;
using Task = wqi::ModelResponse::Task;
using Resolution = wqi::ModelResponse::Resolution;

namespace {

// A fixed time keeps ages, scores and ids the same on every run.
const Date kNow = Date::fromUnixSeconds(1'780'000'000);
const std::string kHandle = "+15550001111";

// A two-sided thread of `count` messages one minute apart, the newest `newestAgo` seconds old.
ContactThread answersThread(int count, double newestAgo = 0, std::string handle = kHandle) {
    std::vector<RawMessage> m;
    // Index 0 is the oldest and odd indices are the user's own. With 30 messages and newestAgo 0,
    // index 0 is 29 minutes old and index 29 is sent at kNow. The texts differ by number, which
    // lets a message be found again by equality.
    for (int i = 0; i < count; ++i)
        m.push_back({kNow.adding(-(newestAgo + (count - 1 - i) * 60.0)), i % 2 == 1,
                     "message " + std::to_string(i), true});
    return {std::move(handle), "Dana Row", std::nullopt, std::move(m)};
}

// Leaving out appended gives a full scan. Passing 25 for a thread of 30 marks the last five
// messages as new; with 20 messages of context before them the window holds 25, and window index
// 20 is thread index 25.
wqi::Batch batchOf(const ContactThread &t, std::optional<std::int64_t> appended = std::nullopt,
                   std::vector<Item> incumbents = {}) {
    std::map<std::string, std::int64_t> a;
    if (appended) a[t.handleID] = *appended;
    auto bs = wqi::makeBatches({t}, {}, {}, kNow, std::nullopt, a, {{t.handleID, std::move(incumbents)}});
    // A fatal assertion cannot be used in a function that returns a value; if there is no batch,
    // at(0) below throws and the test fails there.
    EXPECT_EQ(bs.size(), 1u);
    return bs.at(0);
}

Task task(std::int64_t anchor, std::vector<std::int64_t> evidence = {}, std::string title = "Send the deck",
          std::int64_t priority = 3, std::string kind = "request") {
    // An empty list is replaced by the anchor, so a task that truly has no evidence has to be
    // built by hand, as the "empty evidence" row does.
    if (evidence.empty()) evidence = {anchor};
    return {"thread_0",          std::move(kind), std::move(title), "Dana asked for it",
            std::move(evidence), anchor,          priority};
}

// Turns an item's context back into window indices so that rows can state plain numbers. A message
// that is not in the window would show up as window.size().
std::vector<std::int64_t> contextIndices(const Item &item, const std::vector<RawMessage> &window) {
    std::vector<std::int64_t> out;
    for (const auto &m : item.context)
        out.push_back(std::find(window.begin(), window.end(), m) - window.begin());
    return out;
}

} // namespace

TEST(KivWorkQueueIntelligenceAnswers, DecodeReadsTheObjectBetweenTheOuterBraces) {
    // A complete, valid task; the failing rows further down each differ from such an entry in one
    // point.
    const std::string task =
        R"({"threadKey":"thread_0","kind":"reply","title":"Answer","reason":"why","evidenceIndices":[1],"anchorIndex":1,"priority":2})";
    struct Case {
        const char *name;
        std::string text;
        bool readable;
        // Rows that are not readable leave the counts at zero, and the loop skips them before
        // comparing.
        std::size_t tasks = 0, resolved = 0;
    } cases[] = {
        {"fenced", "```json\n{\"tasks\":[" + task + "],\"resolved\":[]}\n```", true, 1, 0},
        {"prose before", "Here you go: {\"tasks\":[" + task + "]}", true, 1, 0},
        {"null resolved", "{\"tasks\":[],\"resolved\":null}", true, 0, 0},
        {"with resolution",
         R"({"tasks":[],"resolved":[{"threadKey":"thread_0","itemID":"reply-1","evidenceIndices":[2],"reason":"sent"}]})",
         true, 0, 1},
        {"no brace", "nothing to report", false},
        {"reversed braces", "} {", false},
        {"task without priority",
         R"({"tasks":[{"threadKey":"thread_0","kind":"reply","title":"Answer","reason":"why","evidenceIndices":[1],"anchorIndex":1}]})",
         false},
        {"fractional index",
         R"({"tasks":[{"threadKey":"thread_0","kind":"reply","title":"Answer","reason":"why","evidenceIndices":[1.5],"anchorIndex":1,"priority":2}]})",
         false},
        {"resolution without reason",
         R"({"tasks":[],"resolved":[{"threadKey":"thread_0","itemID":"reply-1","evidenceIndices":[2]}]})",
         false},
        {"no tasks", R"({"resolved":[]})", false},
    };
    // Decoding is all or nothing: one task without a priority, or one index of 1.5, makes the
    // whole answer unreadable. A null or absent resolved list counts as empty, while tasks must be
    // present. In "} {" the first opening brace comes after the last closing one, so there is no
    // object between them.
    for (const auto &c : cases) {
        auto r = wqi::decode(c.text);
        ASSERT_EQ(r.has_value(), c.readable) << c.name;
        if (!r) continue;
        EXPECT_EQ(r->tasks.size(), c.tasks) << c.name;
        EXPECT_EQ(r->resolved.size(), c.resolved) << c.name;
    }
}

TEST(KivWorkQueueIntelligenceAnswers, EvidenceAnchorAndContextWindows) {
    const auto t50 = answersThread(50);
    const auto full = batchOf(t50);
    const auto &window = full.messageWindowsByKey.at("thread_0");
    // Grown from 25 to 30 messages: the window holds 25, the boundary is at 20.
    const auto incremental = batchOf(answersThread(30), 25);
    // An item's context holds at most six messages, the anchor among them. When the seven cited
    // indices include anchor 9, index 5 gives way and 0 to 4 stay; when six are cited without
    // anchor 8, the smallest, 1, makes room for it. Stray evidence is dropped index by index, but
    // a task whose evidence is all stray is dropped even if its anchor is valid.
    struct Case {
        const char *name;
        const wqi::Batch *batch;
        Task task;
        std::optional<std::vector<std::int64_t>> context; // nullopt: dropped
    } cases[] = {
        {"seven indices keep five smallest and the anchor", &full, task(9, {0, 1, 2, 3, 4, 5, 9}),
         std::vector<std::int64_t>{0, 1, 2, 3, 4, 9}},
        {"six without the anchor lose the smallest", &full, task(8, {1, 2, 3, 4, 5, 6}),
         std::vector<std::int64_t>{2, 3, 4, 5, 6, 8}},
        {"out-of-range evidence dropped", &full, task(7, {7, 99}), std::vector<std::int64_t>{7}},
        {"duplicates and negatives dropped", &full, task(3, {5, 5, -1, 1}),
         std::vector<std::int64_t>{1, 3, 5}},
        {"no evidence left", &full, task(7, {50, -2}), std::nullopt},
        {"empty evidence", &full, Task{"thread_0", "request", "Send the deck", "asked", {}, 3, 3},
         std::nullopt},
        {"anchor past the window", &full, task(50, {1}), std::nullopt},
        {"negative anchor", &full, task(-1, {1}), std::nullopt},
        {"anchor in the context part", &incremental, task(19, {19, 20}), std::nullopt},
        {"anchor on the boundary", &incremental, task(20, {19, 20}), std::vector<std::int64_t>{19, 20}},
    };
    for (const auto &c : cases) {
        // In the incremental batch anchor 19 is refused although 20 is cited too, whereas anchor
        // 20 may bring 19 along: context can support a task but not start one.
        const auto &w = c.batch->messageWindowsByKey.at("thread_0");
        auto items = wqi::validatedItems({c.task}, *c.batch, kNow, {});
        if (!c.context) {
            EXPECT_TRUE(items.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(items.size(), 1u) << c.name;
        EXPECT_EQ(contextIndices(items[0], w), *c.context) << c.name;
        // The anchor, not the first cited index, becomes the item's main evidence.
        EXPECT_EQ(items[0].evidence, w.at(static_cast<std::size_t>(c.task.anchorIndex))) << c.name;
    }
    // Valid indices are therefore 0 to 49, which is what makes 50 in the rows above the first one
    // out of range.
    EXPECT_EQ(window.size(), 50u);
}

TEST(KivWorkQueueIntelligenceAnswers, TitleReasonKindAndKeyChecks) {
    // Ten messages make anchor 2 valid in every row, so only the title, reason, kind or key can
    // decide the outcome.
    const auto b = batchOf(answersThread(10));
    auto withReason = [](Task t, std::string reason) {
        t.reason = std::move(reason);
        return t;
    };
    auto withKey = [](Task t, std::string key) {
        t.threadKey = std::move(key);
        return t;
    };
    // Titles need 3 to 140 characters, counted after trimming: "  Ask \n" passes with 3. Reasons
    // may have up to 280. A text that is too long drops the task instead of being cut, and kinds
    // must match in lower case.
    struct Case {
        const char *name;
        Task task;
        bool kept;
    } cases[] = {
        {"two-character title", task(2, {}, "Go"), false},
        {"three-character title after trimming", task(2, {}, "  Ask \n"), true},
        {"141-character title", task(2, {}, std::string(141, 'T')), false},
        {"140-character title", task(2, {}, std::string(140, 'T')), true},
        {"280-character reason", withReason(task(2), std::string(280, 'r')), true},
        {"281-character reason", withReason(task(2), std::string(281, 'r')), false},
        {"capitalised kind", task(2, {}, "Send the deck", 3, "Reply"), false},
        {"unknown kind", task(2, {}, "Send the deck", 3, "todo"), false},
        {"key not in this batch", withKey(task(2), "thread_1"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wqi::validatedItems({c.task}, b, kNow, {}).size(), c.kept ? 1u : 0u) << c.name;
}

TEST(KivWorkQueueIntelligenceAnswers, AtMostFourPerConversationAndDuplicatesTakeAPlace) {
    // Places are given out before duplicates are removed. The first four tasks fill them, the
    // second repeats the anchor and kind of the first and goes, and the fifth does not move up,
    // which leaves three.
    const auto b = batchOf(answersThread(10));
    auto items = wqi::validatedItems({task(1, {}, "Send the deck"), task(1, {}, "Send the slides"),
                                      task(2, {}, "Book the room"), task(3, {}, "Call the bank"),
                                      task(4, {}, "Confirm the date")},
                                     b, kNow, {});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, "Send the deck");
    EXPECT_EQ(items[1].title, "Book the room");
    EXPECT_EQ(items[2].title, "Call the bank");

    // Five distinct anchors, so the cap alone decides and four remain.
    auto five = wqi::validatedItems({task(1, {}, "Send the deck"), task(2, {}, "Book the room"),
                                     task(3, {}, "Call the bank"), task(4, {}, "Confirm the date"),
                                     task(5, {}, "Write the memo")},
                                    b, kNow, {});
    EXPECT_EQ(five.size(), 4u);
    // The same anchor with another kind is another item.
    EXPECT_EQ(wqi::validatedItems({task(1), task(1, {}, "Answer Dana", 3, "reply")}, b, kNow, {}).size(), 2u);
}

TEST(KivWorkQueueIntelligenceAnswers, StaleAnchorsNeedALiveLedgerEntry) {
    const double day = 86400;
    // The thread is recent, but its first messages are 20 days old.
    std::vector<RawMessage> m = {{kNow.adding(-20 * day), false, "Can you send the contract?", true},
                                 {kNow.adding(-60), true, "sure", true}};
    const ContactThread t{kHandle, "Dana Row", std::nullopt, m};
    const auto b = batchOf(t);
    // Anchored at index 0, the 20-day-old message; the thread itself still gets a batch because
    // its last message is a minute old.
    const Task stale = task(0, {}, "Send the contract");
    EXPECT_TRUE(wqi::validatedItems({stale}, b, kNow, {}).empty());

    using brevane::KivWorkLedger::Entry;
    using Status = brevane::KivWorkLedger::Status;
    // The id "request-x" is not one derived from the message, so an entry can vouch for the task
    // by its title but not by its id.
    auto entry = [&](Status s, std::string title) {
        return Entry("request-x", Kind::request, kHandle, std::move(title), m[0].date, s, kNow, std::nullopt);
    };
    // Open and snoozed entries both keep an old request alive.
    EXPECT_EQ(
        wqi::validatedItems({stale}, b, kNow, {{kHandle, {entry(Status::open, "Send the contract")}}}).size(),
        1u);
    EXPECT_EQ(
        wqi::validatedItems({stale}, b, kNow, {{kHandle, {entry(Status::snoozed, "Send the contract")}}})
            .size(),
        1u);
    // A finished entry does not revive the request, and neither does an open one with a different
    // title.
    EXPECT_TRUE(wqi::validatedItems({stale}, b, kNow, {{kHandle, {entry(Status::done, "Send the contract")}}})
                    .empty());
    EXPECT_TRUE(
        wqi::validatedItems({stale}, b, kNow, {{kHandle, {entry(Status::open, "Book a flight")}}}).empty());
}

TEST(KivWorkQueueIntelligenceAnswers, ItemFieldsScoresAndIDs) {
    auto t = answersThread(10);
    t.messages[9].date = kNow.adding(0.5); // the anchor at now (a future fraction rounds away from zero)
    const auto b = batchOf(t, std::nullopt);
    // The score is a recency part plus twice the priority, with the priority held between 1 and 5.
    // At age zero recency is 1, so priority 3 gives 1 + 6 = 7, while 0 scores like 1 and 9 like 5.
    struct Case {
        std::int64_t priority;
        double score;
    } cases[] = {{0, 1 + 2.0}, {1, 1 + 2.0}, {3, 1 + 6.0}, {5, 11}, {9, 11}};
    for (const auto &c : cases) {
        auto items =
            wqi::validatedItems({task(9, {8, 9}, " Send the deck ", c.priority, "promise")}, b, kNow, {});
        ASSERT_EQ(items.size(), 1u);
        EXPECT_DOUBLE_EQ(items[0].score, c.score) << c.priority;
        // The anchor lies half a second ahead of kNow, so the age is held at zero instead of
        // turning negative.
        EXPECT_EQ(items[0].ageHours, 0);
    }
    auto item = wqi::validatedItems({task(9, {8, 9}, " Send the deck ", 5, "promise")}, b, kNow, {}).at(0);
    EXPECT_EQ(item.kind, Kind::promise);
    EXPECT_EQ(item.handleID, kHandle);
    EXPECT_EQ(item.displayName, "Dana Row");
    EXPECT_EQ(item.title, "Send the deck");
    EXPECT_EQ(item.reason, "Dana asked for it");
    EXPECT_EQ(item.evidence, t.messages[9]);
    EXPECT_EQ(item.context, (std::vector<RawMessage>{t.messages[8], t.messages[9]}));
    // 1'780'000'000.5 rounds up to the next whole second, and the id is hashed from that rounded
    // value.
    const auto unix = static_cast<long long>(std::llround(t.messages[9].date.unixSeconds()));
    EXPECT_EQ(unix, 1'780'000'001);
    // The id depends on kind, handle, second and message text but not on the title, so the same
    // request reworded by the model keeps its id. Changing any part of this string would give
    // existing items new ids.
    EXPECT_EQ(item.id, "promise-" + brevane::fnv1a64Hex("promise|" + kHandle + "|1780000001|message 9"));
    EXPECT_EQ(item.id, wqi::stableID(Kind::promise, kHandle, t.messages[9]));

    // Five days old, priority 1: 1 / (120 / 120 + 1) + 2.
    auto older = answersThread(10, 5 * 86400);
    // Index 9 is the newest message, exactly five days old, hence 120 hours.
    auto aged = wqi::validatedItems({task(9, {}, "Send the deck", 1)}, batchOf(older), kNow, {}).at(0);
    EXPECT_DOUBLE_EQ(aged.ageHours, 120);
    EXPECT_DOUBLE_EQ(aged.score, 2.5);
}

TEST(KivWorkQueueIntelligenceAnswers, ResolutionsNeedNewEvidenceAgainstAnOpenItem) {
    // The item that the resolutions below try to close; its id is the one the accepted row has to
    // name.
    Item open("reply-1", Kind::reply, kHandle, "Dana", "Answer Dana", "asked", {kNow, false, "x", true}, 1,
              3);
    // The window has indices 0 to 24 with new evidence from 20 on, so 18 and 19 are context and 25
    // is out of range.
    const auto incremental = batchOf(answersThread(30), 25, {open});
    // A full scan has no boundary and is built here without open items, so the same resolution
    // that would pass above has nothing to close.
    const auto full = batchOf(answersThread(30));
    struct Case {
        const char *name;
        const wqi::Batch *batch;
        Resolution r;
        bool accepted;
    } cases[] = {
        {"new evidence", &incremental, {"thread_0", "reply-1", {18, 21}, "She confirmed"}, true},
        {"only context evidence", &incremental, {"thread_0", "reply-1", {18, 19}, "She confirmed"}, false},
        {"unknown item", &incremental, {"thread_0", "reply-9", {21}, "She confirmed"}, false},
        {"index past the window", &incremental, {"thread_0", "reply-1", {21, 25}, "She confirmed"}, false},
        {"no evidence", &incremental, {"thread_0", "reply-1", {}, "She confirmed"}, false},
        {"blank reason", &incremental, {"thread_0", "reply-1", {21}, " \n "}, false},
        {"other key", &incremental, {"thread_1", "reply-1", {21}, "She confirmed"}, false},
        {"full scan", &full, {"thread_0", "reply-1", {21}, "She confirmed"}, false},
    };
    // One new index is enough, as {18, 21} shows. A stray index is treated more strictly than in
    // tasks: {21, 25} rejects the whole resolution, although 21 alone would do.
    for (const auto &c : cases)
        EXPECT_EQ(wqi::validatedResolutionIDs({c.r}, *c.batch).contains("reply-1"), c.accepted) << c.name;
}

TEST(KivWorkQueueIntelligenceAnswers, RankedUniqueOrdersDeduplicatesAndCaps) {
    auto item = [](std::string id, double score, double ago) {
        return Item(std::move(id), Kind::reply, kHandle, "Dana", "Answer", "why",
                    {kNow.adding(-ago), false, "x", true}, 1, score);
    };
    // The second "a" has the best score and the newest evidence, so it would lead if duplicates
    // were removed after sorting or by best score.
    auto ranked =
        wqi::rankedUnique({item("a", 5, 100), item("b", 5, 10), item("c", 9, 500), item("a", 99, 0)});
    ASSERT_EQ(ranked.size(), 3u);
    EXPECT_EQ(ranked[0].id, "c");
    EXPECT_EQ(ranked[1].id, "b"); // equal score: newer evidence first
    EXPECT_EQ(ranked[2].id, "a");
    EXPECT_EQ(ranked[2].score, 5); // the first of an id wins

    // Scores rise with the number, so the best items come last in the input. Sorting has to
    // precede the cap: the 80 kept are 119 down to 40.
    std::vector<Item> many;
    for (int i = 0; i < 120; ++i)
        many.push_back(item("id-" + std::to_string(i), i, 0));
    auto capped = wqi::rankedUnique(many);
    ASSERT_EQ(capped.size(), 80u);
    EXPECT_EQ(capped.front().id, "id-119");
    EXPECT_EQ(capped.back().id, "id-40");
}
