// Intake of the background passes' work items and the keep-in-touch pass that feeds it.
#include "tests/LumoraKivApp/state/WorkPassTestEnv.hpp"

#include "LumoraKivApp/intelligence/KivHeartbeat.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/work/KivWorkQueueCache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

using namespace lumora::test;
namespace Cache = brevane::KivWorkQueueCache;
namespace KivKeepInTouch = brevane::KivKeepInTouch;
using brevane::kSecondsPerDay;
using Item = brevane::KivWorkQueue::Item;
using Promotion = lumora::KivHeartbeat::Promotion;

// Keeps the order of the items, so comparing the result checks both which items are there and how
// they are arranged.
std::vector<std::string> ids(const std::vector<Item> &items) {
    std::vector<std::string> out;
    for (const auto &i : items)
        out.push_back(i.id);
    return out;
}

const std::string kHandle = "+15552010001";

} // namespace

TEST(AppStateIntake, PromotingTheSameHandleAndTitleTwiceAddsOneItem) {
    AppStateEnv env;
    auto state = env.make();
    state->setNames({{kHandle, "Dana Row"}});
    // The thread carries a name of its own, which shows that the one from setNames wins. Its last
    // message is half a day old, hence the 12 hours below.
    auto t = thread(kHandle, env.now, 3, 3, 0.5, "Dana (thread)");
    // Without an anchor message the promotion falls back to the thread's last message as evidence.
    const Promotion promotion{kHandle, "Send Dana the venue list", "She asked twice", std::nullopt};

    // The same promotion twice in one call: the second must be recognised by its id against the
    // item just added, not only against those from earlier calls.
    state->promote({promotion, promotion}, {t}, env.now);
    ASSERT_EQ(state->allWorkItems().size(), 1u);
    const Item &added = state->allWorkItems()[0];
    EXPECT_EQ(added.id, lumora::KivHeartbeat::promotionID(promotion));
    EXPECT_EQ(added.id.rfind("hb-", 0), 0u);
    EXPECT_EQ(added.kind, brevane::KivWorkQueue::Kind::promise);
    EXPECT_EQ(added.displayName, "Dana Row");
    EXPECT_EQ(added.evidence, t.messages.back());
    // The context is the last four messages, the evidence among them.
    EXPECT_EQ(added.context, std::vector<brevane::RawMessage>(t.messages.end() - 4, t.messages.end()));
    EXPECT_DOUBLE_EQ(added.ageHours, 12);
    EXPECT_DOUBLE_EQ(added.score, 3.2);
    const auto stamped = state->lastUpdated();

    // The clock moves on a minute, so a refresh stamped for a promotion that added nothing would
    // show as a different time.
    env.now = env.now.adding(60);
    state->promote({promotion}, {t}, env.now);
    EXPECT_EQ(state->allWorkItems().size(), 1u);
    EXPECT_EQ(state->lastUpdated(), stamped);
}

TEST(AppStateIntake, PromotionsWithoutAThreadOrAMessageAreSkipped) {
    AppStateEnv env;
    auto state = env.make();
    brevane::ContactThread empty{"+15552010002", std::nullopt, std::nullopt, {}};
    // An hour ahead of now: the age would come to -1 hour, and is held at 0.
    const brevane::RawMessage future{env.now.adding(3600), false, "tomorrow then", true};
    // The second and third promotions share a thread without messages. Only the one that brings
    // its own anchor has evidence to show, so only that one becomes an item.
    state->promote({{"+15559990000", "No such thread", "r", std::nullopt},
                    {empty.handleID, "Nothing to anchor", "r", std::nullopt},
                    {empty.handleID, "Anchored in the future", "r", future}},
                   {empty}, env.now);
    ASSERT_EQ(state->allWorkItems().size(), 1u);
    EXPECT_EQ(state->allWorkItems()[0].title, "Anchored in the future");
    EXPECT_EQ(state->allWorkItems()[0].ageHours, 0);
    EXPECT_FALSE(state->allWorkItems()[0].displayName);
}

TEST(AppStateIntake, AMigratedItemTakesThePlaceOfTheEarlierOneAndItsSnooze) {
    for (const bool snoozed : {true, false}) {
        SCOPED_TRACE(snoozed ? "snoozed" : "not snoozed");
        AppStateEnv env;
        auto state = env.make();
        const auto old = item("reply-old", kHandle, "Send the signed contract", env.now.adding(-3600));
        const auto other = item("reply-other", kHandle, "Book the venue", env.now);
        state->setAllWorkItems({old, other});
        state->appendWorkItems({old}); // files the open obligation in the ledger; nothing else
        ASSERT_EQ(ids(state->allWorkItems()), (std::vector<std::string>{"reply-old", "reply-other"}));
        if (snoozed) {
            // The snooze is filed under the old id, so it has to be moved to the new one or the
            // user's snoozed work would show again.
            auto d = state->dispositions();
            d.snoozedUntil["reply-old"] = env.now.adding(7200);
            state->setDispositions(d);
        }

        // A new id but the same person and title, so this is the same obligation. The earlier item
        // is removed and the new one goes to the end, after reply-other.
        state->appendWorkItems({item("kit-new", kHandle, "Send the signed contract", env.now)});
        EXPECT_EQ(ids(state->allWorkItems()), (std::vector<std::string>{"reply-other", "kit-new"}));
        EXPECT_EQ(state->dispositions().snoozedUntil.contains("kit-new"), snoozed);
        EXPECT_FALSE(state->dispositions().snoozedUntil.contains("reply-old"));
        // The decisions are written only when a snooze moved.
        EXPECT_EQ(std::filesystem::exists(env.decisionsFile()), snoozed);
        // The cache on disk must hold the replaced list too, in the same order.
        EXPECT_EQ(ids(Cache::load(env.now, env.support())->items), ids(state->allWorkItems()));
    }
}

TEST(AppStateIntake, KnownOrDecidedWorkChangesNothing) {
    AppStateEnv env;
    auto state = env.make();
    const auto known = item("reply-a", kHandle, "Send the deck", env.now);
    state->setAllWorkItems({known});
    auto d = state->dispositions();
    d.rejectedIDs.insert("reply-b");
    state->setDispositions(d);
    int refreshed = 0;
    state->onWorkQueueRefreshed = [&refreshed] { ++refreshed; };

    // One item is already on the list, the other was rejected by id. The rejected one has its own
    // handle and title, so it cannot be left out merely for resembling reply-a.
    state->appendWorkItems({known, item("reply-b", "+15552010009", "Water the plants", env.now)});
    EXPECT_EQ(ids(state->allWorkItems()), std::vector<std::string>{"reply-a"});
    // With nothing added there is no new time, no cache file and no refresh callback.
    EXPECT_FALSE(state->lastUpdated());
    EXPECT_FALSE(std::filesystem::exists(Cache::fileURL(env.support())));
    EXPECT_EQ(refreshed, 0);
    // A suppressed item is only left out; the decisions are not touched.
    EXPECT_EQ(state->dispositions().completedIDs, std::set<std::string>{});
}

TEST(AppStateKeepInTouch, APersonRhythmLapsesAfterWholeDays) {
    struct Case {
        const char *name;
        double quietDays;
        bool due;
    };
    // Only whole days count: 30 days and an hour make 30 and reach the rhythm, 29 days and 23
    // hours make 29 and do not.
    const Case cases[] = {{"30 days and an hour", 30 + 1.0 / 24, true},
                          {"29 days and 23 hours", 30 - 1.0 / 24, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateEnv env;
        auto state = env.make();
        state->setThreads({thread(kHandle, env.now, 2, 2, c.quietDays)});
        state->setNames({{kHandle, "Dana Row"}});
        state->setKeepInTouch("person:" + kHandle, 30);
        state->runKeepInTouchPass(env.now);
        if (!c.due) {
            EXPECT_TRUE(state->allWorkItems().empty());
            continue;
        }
        ASSERT_EQ(state->allWorkItems().size(), 1u);
        const Item &touch = state->allWorkItems()[0];
        EXPECT_EQ(touch.id, KivKeepInTouch::touchID("person:" + kHandle, kHandle, 30, env.now));
        EXPECT_EQ(touch.id.rfind("kit-", 0), 0u);
        EXPECT_NE(touch.id.substr(4, 1), "0");
        EXPECT_EQ(touch.title, "Touch base with Dana Row");
        EXPECT_EQ(touch.reason, "No contact in 30 days \u2014 your personal rhythm with Dana Row.");
        EXPECT_EQ(touch.kind, brevane::KivWorkQueue::Kind::promise);
        // 30 whole days of 24 hours; the extra hour of the case is dropped.
        EXPECT_DOUBLE_EQ(touch.ageHours, 720);
        EXPECT_DOUBLE_EQ(touch.score, 3);
        EXPECT_EQ(touch.context.size(), 3u);
    }
}

TEST(AppStateKeepInTouch, OnePassMakesAtMostThreeTouchesTheQuietestFirst) {
    AppStateEnv env;
    auto state = env.make();
    std::vector<brevane::ContactThread> threads;
    for (int i = 0; i < 5; ++i) {
        const std::string handle = "+1555202000" + std::to_string(i);
        // Quiet for 40 to 44 days, so all five are past the 30-day rhythm and the last one made is
        // the quietest.
        threads.push_back(thread(handle, env.now, 1, 1, 40 + i));
        state->setKeepInTouch("person:" + handle, 30);
    }
    state->setThreads(threads);
    state->runKeepInTouchPass(env.now);

    // The limit of three keeps 0004, 0003 and 0002, in that order.
    ASSERT_EQ(state->allWorkItems().size(), 3u);
    EXPECT_EQ(state->allWorkItems()[0].handleID, "+15552020004");
    // People without names: each touch names its own, and keeps none to go stale.
    EXPECT_EQ(state->allWorkItems()[0].title, "Touch base with \u2022\u2022\u2022 0004");
    EXPECT_EQ(state->allWorkItems()[1].title, "Touch base with \u2022\u2022\u2022 0003");
    EXPECT_EQ(state->allWorkItems()[0].displayName, std::nullopt);
    const auto lines = env.pass.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at("kind"), "keep_in_touch");
    // Counts the touches made, not the five people whose rhythm has lapsed.
    EXPECT_EQ(lines[0].at("detail"), "3 touches due");
    EXPECT_FALSE(lines[0].contains("ms"));
}

TEST(AppStateKeepInTouch, ADismissedTouchComesBackOnlyInTheNextPeriod) {
    AppStateEnv env;
    auto state = env.make();
    state->setThreads({thread(kHandle, env.now, 1, 1, 45)});
    state->setKeepInTouch("person:" + kHandle, 30);
    state->runKeepInTouchPass(env.now);
    ASSERT_EQ(state->allWorkItems().size(), 1u);
    const Item first = state->allWorkItems()[0];
    // Dismissing hides the item but leaves it in allWorkItems, and the next pass relies on that to
    // know its id.
    state->dismiss(first);

    // Same period: the id is known, nothing new.
    state->runKeepInTouchPass(env.now.adding(1 * kSecondsPerDay));
    // Relies on env.now plus one day falling in the same period, since the time goes into the id;
    // another start time for the environment could break this.
    EXPECT_EQ(ids(state->allWorkItems()), std::vector<std::string>{first.id});
    // Next period, still quiet: the rhythm speaks again under a new id.
    state->runKeepInTouchPass(env.now.adding(30 * kSecondsPerDay));
    ASSERT_EQ(state->allWorkItems().size(), 2u);
    EXPECT_NE(state->allWorkItems()[1].id, first.id);
    // Both items are held, but the dismissed one stays hidden.
    EXPECT_EQ(state->visibleWorkItems().size(), 1u);
}

TEST(AppStateKeepInTouch, GroupAndListKeysNeedALiveRecord) {
    AppStateEnv env;
    auto state = env.make();
    state->setThreads({thread(kHandle, env.now, 1, 1, 45)});
    state->createGroup("Family", "house", lumora::KivGroupAccent::forest);
    // A copy, so it can still be handed to deleteGroup after the state's list has changed.
    const auto group = state->relationshipGroups().at(0);
    auto d = state->dispositions();
    // This assignment is where the group's rule gets its handle from.
    d.primaryGroupByHandle[kHandle] = group.id;
    state->setDispositions(d);
    std::string lower = group.id;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The group is found whatever the letter case of the id in the key. The four keys after it
    // must give no rule: an id that is no UUID, a group and a list that do not exist, and an
    // unknown prefix.
    state->setKeepInTouch("group:" + lower, 30);
    state->setKeepInTouch("group:not-a-uuid", 30);
    state->setKeepInTouch("group:" + brevane::makeUUID(), 30);
    state->setKeepInTouch("list:" + brevane::makeUUID(), 30);
    state->setKeepInTouch("people:" + kHandle, 30);

    const auto rules = state->keepInTouchRules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].listName, "Family");
    EXPECT_EQ(rules[0].handleIDs, std::vector<std::string>{kHandle});
    state->runKeepInTouchPass(env.now);
    ASSERT_EQ(state->allWorkItems().size(), 1u);
    // The reason gives the days actually passed, 45, not the 30 of the rhythm.
    EXPECT_EQ(state->allWorkItems()[0].reason,
              "No contact in 45 days \u2014 your \u201cFamily\u201d keep-in-touch rhythm.");

    // Deleting the group is enough to end its rule; no call to setKeepInTouch is needed.
    state->deleteGroup(group);
    EXPECT_TRUE(state->keepInTouchRules().empty());
}

TEST(AppStateKeepInTouch, NoDaysRemovesTheKeyAndSaves) {
    AppStateEnv env;
    auto state = env.make();
    state->setKeepInTouch("person:" + kHandle, 14);
    state->setKeepInTouch("person:" + kHandle, std::nullopt);
    EXPECT_TRUE(state->dispositions().keepInTouch.empty());
    // Read back from the file, so removing the key must have been saved and not only applied in
    // memory.
    EXPECT_TRUE(lumora::KivDispositionStore::decode(readText(env.decisionsFile())).keepInTouch.empty());
    // With no rhythm the pass does nothing and logs nothing.
    state->runKeepInTouchPass(env.now);
    EXPECT_TRUE(env.pass.logLines().empty());
}
