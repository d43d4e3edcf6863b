/*
 * Checks the on-disk cache of work items and the bookkeeping that decides what to analyse again. A
 * thread is reduced to a fingerprint of count, date and byte total; comparing current with stored
 * fingerprints gives the changed handles, and an old and a new one for the same thread tell where
 * appended messages begin. That index then selects the window of messages to analyse. The file
 * tests run save and load in temporary directories, so no case sees another's cache.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Brevane/foundation/Json.hpp"
#include "Brevane/work/KivWorkQueueCache.hpp"
#include "tests/support/TestSupport.hpp"

using namespace brevane;
using namespace brevane::KivWorkQueueCache;
namespace fs = std::filesystem;
using lumora::test::TempDir;

namespace {

// The text of each message is its own index, so comparing a window's front with list[firstIndex]
// proves where the window starts. Dates rise by one second from 1000.
std::vector<RawMessage> messages(int count) {
    std::vector<RawMessage> list;
    list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        list.push_back(RawMessage{Date{1000.0 + i}, i % 3 == 0, std::to_string(i), true});
    return list;
}

// The age of 99 hours is lost in a round trip, because load works the age out again; a test
// comparing whole items has to replace it first. The context ends with the evidence itself.
KivWorkQueue::Item cacheItem(int n, std::optional<std::string> name = std::nullopt) {
    const RawMessage evidence{Date{5000.5}, false, "Can you send it?", false};
    return KivWorkQueue::Item("id" + std::to_string(n), KivWorkQueue::Kind::request,
                              "+1555000" + std::to_string(n), std::move(name), "Send it", "Because", evidence,
                              99, 4.25,
                              std::vector<RawMessage>{RawMessage{Date{4000}, true, "hi", true}, evidence});
}

} // namespace

TEST(WorkQueueCacheFingerprints, FormAndChanges) {
    ContactThread empty{"a", std::nullopt, std::nullopt, {}};
    ContactThread one{"b",
                      std::nullopt,
                      std::nullopt,
                      {RawMessage{Date::fromUnixSeconds(1700000000.5), false, "h\u00e9", true}}};
    EXPECT_EQ(fingerprint(empty), "0|0|0");
    EXPECT_EQ(fingerprint(one), "1|1700000001|3"); // whole seconds, half away from zero; UTF-8 bytes

    const Fingerprints current = fingerprints({empty, one});
    EXPECT_EQ(current.size(), 2u);
    EXPECT_EQ(changedHandleIDs(current, {}), (std::set<std::string>{"a", "b"}));
    // Here a matches its stored value, while b differs only in the byte count, 3 against 2, which
    // is enough to report it. A handle that is stored but no longer current is not reported.
    EXPECT_EQ(changedHandleIDs(current, {{"a", "0|0|0"}, {"b", "1|1700000001|2"}, {"gone", "1|1|1"}}),
              std::set<std::string>{"b"});
}

TEST(WorkQueueCacheFingerprints, Cursor) {
    EXPECT_EQ(cursor("12|1700000000.5|40"),
              (ConversationCursor{12, Date::fromUnixSeconds(1700000000.5), 40}));
    // Signs are judged per field: a leading plus and a negative date pass, but the list below
    // refuses a negative count or byte total, as well as empty fields, inner blanks and a count
    // too large for 64 bits.
    EXPECT_EQ(cursor("+3|-5|0")->messageCount, 3);
    for (const char *bad : {"1|2", "1|2|3|4", "|2|3", "1|2|", "-1|2|3", "1|2|-3", "1|x|3", "1||3", "1| 2|3",
                            "99999999999999999999|1|1", "1.5|1|1"})
        EXPECT_EQ(cursor(bad), std::nullopt) << bad;
}

TEST(WorkQueueCacheFingerprints, AppendedAfterMessageCount) {
    // The newer fingerprint comes first. A count grown from 10 to 12 yields the old count, which
    // is also the index of the first appended message. The byte total may shrink, here from 9 to
    // 5.
    EXPECT_EQ(appendedAfterMessageCount("12|2000|5", "10|1000|9"), 10);
    EXPECT_EQ(appendedAfterMessageCount("12|1000|5", "10|1000|9"), 10); // same latest date still counts
    EXPECT_EQ(appendedAfterMessageCount("10|2000|5", "10|1000|9"), std::nullopt);
    EXPECT_EQ(appendedAfterMessageCount("12|999|5", "10|1000|9"), std::nullopt);
    EXPECT_EQ(appendedAfterMessageCount("12|2000|5", "garbage"), std::nullopt);
}

TEST(WorkQueueCacheWindow, AppendedAndFullScans) {
    const auto list = messages(50);
    struct Case {
        std::optional<std::int64_t> appended;
        std::int64_t context, limit;
        std::size_t firstIndex, size;
        std::optional<std::int64_t> start;
    };
    // The first row goes back 20 messages from index 45, so the window covers 25 to 49 and the new
    // evidence sits at 45 - 25 = 20 within it. In the second, 10 - 20 stops at 0. A negative
    // context counts as 0. Without a usable index the last messages up to the limit are taken: 50
    // - 30 = 20 is the first.
    const Case cases[] = {
        {45, 20, 100, 25, 25, 20},
        {10, 20, 100, 0, 50, 10},
        {20, 20, 100, 0, 50, 20},
        {30, -4, 100, 30, 20, 0},
        {50, 20, 30, 20, 30, std::nullopt}, // nothing new to anchor on: a full scan
        {-1, 20, 30, 20, 30, std::nullopt},
        {std::nullopt, 20, 100, 0, 50, std::nullopt},
        {std::nullopt, 20, 0, 50, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto window = analysisWindow(list, c.appended, c.context, c.limit);
        ASSERT_EQ(window.messages.size(), c.size) << c.appended.value_or(-99);
        // front() on an empty vector is undefined, and the row with a limit of 0 yields an empty
        // window.
        if (c.size) {
            EXPECT_EQ(window.messages.front(), list[c.firstIndex]);
        }
        EXPECT_EQ(window.newEvidenceStartIndex, c.start);
    }
    EXPECT_TRUE(acceptsNewTaskAnchor(3, std::nullopt));
    // The start index itself may anchor a new task; 19 is still context from before the new
    // messages.
    EXPECT_TRUE(acceptsNewTaskAnchor(20, 20));
    EXPECT_FALSE(acceptsNewTaskAnchor(19, 20));
}

TEST(WorkQueueCacheFile, SaveAndLoad) {
    TempDir dir;
    std::vector<KivWorkQueue::Item> items;
    items.reserve(100);
    for (int i = 0; i < 100; ++i)
        items.push_back(cacheItem(i, i == 1 ? std::optional<std::string>("Dana") : std::nullopt));
    const Fingerprints prints{{"+15550001", "3|1700000000|5"}};
    save(prints, items, dir.path());

    const fs::path file = dir / "work-intelligence-cache.json";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777u, 0600u);
    const auto raw = json::parse(lumora::test::readText(file));
    EXPECT_EQ(raw["version"], 1);
    // Of the 100 items only the first 80 are stored, in their order, as the loop after loading
    // confirms.
    ASSERT_EQ(raw["items"].size(), 80u);
    EXPECT_FALSE(raw["items"][0].contains("displayName"));
    EXPECT_FALSE(raw["items"][0].contains("ageHours"));
    EXPECT_EQ(raw["items"][1]["displayName"], "Dana");
    EXPECT_EQ(raw["items"][0]["evidence"]["date"].get<double>(), 5000.5);

    // 7200 seconds after the evidence date makes every loaded item 2 hours old.
    const Date now{5000.5 + 7200};
    const auto snapshot = load(now, dir.path());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->fingerprints, prints);
    ASSERT_EQ(snapshot->items.size(), 80u);
    for (int i = 0; i < 80; ++i) {
        KivWorkQueue::Item want = items[static_cast<std::size_t>(i)];
        want.ageHours = 2; // recomputed from the evidence date, not stored
        EXPECT_EQ(snapshot->items[static_cast<std::size_t>(i)], want);
    }
    // Evidence in the future gives an age of 0.
    EXPECT_EQ(load(Date{0}, dir.path())->items[0].ageHours, 0);
}

// Items stored when a person without a name was stored as "Unknown contact" read as nameless.
TEST(WorkQueueCacheFile, TheFormerNamelessLabelReadsAsNoName) {
    TempDir dir;
    save({},
         {cacheItem(1, "Unknown contact"), cacheItem(2, "Dana"), cacheItem(3),
          cacheItem(4, "Unknown contacts")},
         dir.path());
    const auto snapshot = load(Date{5000.5}, dir.path());
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->items.size(), 4u);
    EXPECT_EQ(snapshot->items[0].displayName, std::nullopt);
    EXPECT_EQ(snapshot->items[1].displayName, "Dana");
    EXPECT_EQ(snapshot->items[2].displayName, std::nullopt);
    EXPECT_EQ(snapshot->items[3].displayName, "Unknown contacts");
}

TEST(WorkQueueCacheFile, DropsBadItemsAndRejectsOtherFiles) {
    TempDir dir;
    const fs::path file = dir / "work-intelligence-cache.json";
    const std::string message = R"({"date":1,"isFromMe":false,"text":"t","isRead":true})";
    auto stored = [&](const std::string &id, const std::string &kind, const std::string &handle) {
        return R"({"id":")" + id + R"(","kind":")" + kind + R"(","handleID":")" + handle +
               R"(","title":"T","reason":"R","evidence":)" + message + R"(,"context":[],"score":1})";
    };
    // Three of the four items fail on their own: a kind in the wrong case, an empty handle and an
    // empty id. Each is dropped without costing the rest of the file, so only d is left.
    lumora::test::writeText(file, R"({"version":1,"fingerprints":{},"items":[)" + stored("a", "Reply", "h") +
                                      "," + stored("b", "reply", "") + "," + stored("", "reply", "h") + "," +
                                      stored("d", "promise", "h") + "]}");
    const auto snapshot = load(Date{10}, dir.path());
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->items.size(), 1u);
    EXPECT_EQ(snapshot->items[0].id, "d");
    EXPECT_TRUE(snapshot->items[0].context.empty()); // taken as stored

    struct Case {
        const char *what;
        std::string bytes;
    };
    // Unlike the items above, these make load refuse the file as a whole. An item that lacks a
    // field, here the score, belongs to this group too.
    const Case rejected[] = {
        {"version 2", lumora::test::readText(lumora::test::fixturePath("work/cache-version-2.json"))},
        {"missing items", R"({"version":1,"fingerprints":{}})"},
        {"item without score",
         R"({"version":1,"fingerprints":{},"items":[{"id":"a","kind":"reply","handleID":"h","title":"T","reason":"R","evidence":)" +
             message + R"(,"context":[]}]})"},
        {"not JSON", "{"},
    };
    for (const Case &c : rejected) {
        TempDir d;
        const fs::path f = d / "work-intelligence-cache.json";
        lumora::test::writeText(f, c.bytes);
        EXPECT_EQ(load(Date{10}, d.path()), std::nullopt) << c.what;
        // The next save replaces it, keeping the old bytes aside.
        save({}, {}, d.path());
        ASSERT_TRUE(load(Date{10}, d.path())) << c.what;
        int aside = 0;
        // The name of the set-aside file is matched only by its middle part. Exactly one such file
        // must exist, holding the rejected bytes unchanged, so a failed load never leads to lost
        // data on the next save.
        for (const auto &e : fs::directory_iterator(d.path()))
            if (e.path().filename().string().find(".unreadable-") != std::string::npos) {
                ++aside;
                EXPECT_EQ(lumora::test::readText(e.path()), c.bytes);
            }
        EXPECT_EQ(aside, 1) << c.what;
    }
    EXPECT_EQ(load(Date{10}, dir / "missing"), std::nullopt);
}
