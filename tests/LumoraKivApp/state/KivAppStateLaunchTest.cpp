// The cached work of the last run at launch: published, reconciled with the ledger and the
// decisions, and written back only where something changed.
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include "Brevane/work/KivWorkLedger.hpp"
#include "Brevane/work/KivWorkQueueCache.hpp"

#include <gtest/gtest.h>

namespace {

using lumora::test::AppStateEnv;
using lumora::test::readText;
namespace KivWorkLedger = brevane::KivWorkLedger;
using brevane::KivWorkQueue::Item;
using brevane::KivWorkQueue::Kind;

// Handle, kind and quoted message are fixed, so two items with the same title stand for one
// obligation even when their ids and times differ.
Item launchItem(const std::string &id, const std::string &title, brevane::Date at) {
    return Item(id, Kind::promise, "+15550100", "Ana", title, "She asked twice.",
                brevane::RawMessage{at, false, "Can you send the deck?", false}, 5, 3);
}

// Each test lays down its cache, ledger and decisions files first and then calls env.make(),
// because the state reconciles them while it is being built.
class LaunchReconciliation : public testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_THROW(brevane::files::ensureDirectory(env.support())); }
    // Loading the cache straight back makes an unusable one fail here, not later as a puzzling
    // empty work list. A failed ASSERT leaves only this helper; the test body still runs on.
    void cache(const std::vector<Item> &items) {
        brevane::KivWorkQueueCache::save({}, items, env.support());
        ASSERT_TRUE(brevane::KivWorkQueueCache::load(env.now, env.support()).has_value());
    }
    AppStateEnv env;
    // Initialised from env.now, so it must stay declared after env.
    brevane::Date earlier = env.now.adding(-3600);
};

TEST_F(LaunchReconciliation, ASuppressedItemIsPublishedButCountsAsDone) {
    const Item deck = launchItem("promise-1", "Send the pitch deck", earlier);
    cache({deck});
    KivWorkLedger::save(
        {KivWorkLedger::Entry(deck, KivWorkLedger::Status::done, env.now.adding(-60), std::nullopt)},
        env.support());
    // No completed ids are given here, so promise-1 can reach completedIDs only through the
    // ledger's done entry.
    env.writeDecisions(R"({"onboardingCompleted":true})");
    auto state = env.make();
    ASSERT_EQ(state->allWorkItems().size(), 1u);
    EXPECT_EQ(state->allWorkItems().front().id, deck.id);
    EXPECT_EQ(state->dispositions().completedIDs, std::set<std::string>{"promise-1"});
    // Read from disk with no event processing in between: the write-back has to be finished when
    // env.make() returns.
    EXPECT_EQ(lumora::KivDispositionStore::decode(readText(env.decisionsFile())).completedIDs,
              std::set<std::string>{"promise-1"});
}

// The reminder has its own id and shares just the handle and title with the cached item, yet the
// item must end up completed.
TEST_F(LaunchReconciliation, AnOpenReminderHoldsTheSameObligation) {
    cache({launchItem("promise-1", "Send the pitch deck", earlier)});
    env.writeDecisions(R"({"onboardingCompleted":true,"reminders":[)"
                       R"({"id":"2F8C7D2E-5B1A-4C3D-9E8F-112233445566","handleID":"+15550100",)"
                       R"("title":"Send the pitch deck","dueAt":762900000.0,"createdAt":762825600.0}]})");
    auto state = env.make();
    EXPECT_TRUE(state->dispositions().completedIDs.contains("promise-1"));
    ASSERT_EQ(state->reminderHolds().size(), 1u);
    EXPECT_EQ(state->reminderHolds().front().titleKey, KivWorkLedger::titleKey("Send the pitch deck"));
}

TEST_F(LaunchReconciliation, ASnoozeFollowsItsObligationToTheNewID) {
    const Item renamed = launchItem("promise-2", "Send the pitch deck", earlier);
    cache({renamed});
    // Same handle and title as the cached item, but an older id and a message one day earlier.
    Item previous = launchItem("promise-1", "Send the pitch deck", earlier.adding(-86400));
    KivWorkLedger::save(
        {KivWorkLedger::Entry(previous, KivWorkLedger::Status::snoozed, earlier, std::nullopt)},
        env.support());
    env.writeDecisions(R"({"snoozedUntil":{"promise-1":763000000.5},"onboardingCompleted":true})");
    auto state = env.make();
    // Comparing whole maps also proves that the promise-1 key is gone. The half second is exact in
    // a double, so equality holds after the trip through JSON.
    const std::map<std::string, brevane::Date> expected{{"promise-2", brevane::Date{763000000.5}}};
    EXPECT_EQ(state->dispositions().snoozedUntil, expected);
    EXPECT_EQ(lumora::KivDispositionStore::decode(readText(env.decisionsFile())).snoozedUntil, expected);
    // One entry, not two: the new id replaces the old one in the ledger.
    ASSERT_EQ(state->workLedger().size(), 1u);
    EXPECT_EQ(state->workLedger().front().id, "promise-2");
}

TEST_F(LaunchReconciliation, NothingToChangeRewritesOnlyTheLedger) {
    const Item deck = launchItem("promise-1", "Send the pitch deck", earlier);
    cache({deck});
    auto state = env.make();
    EXPECT_EQ(state->allWorkItems().size(), 1u);
    // The test wrote no decisions file, so finding one would mean that launch saved unchanged
    // decisions.
    EXPECT_FALSE(std::filesystem::exists(env.decisionsFile()));
    const auto ledger = KivWorkLedger::load(env.support());
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger.front().id, "promise-1");
}

// The first state is destroyed before the cache is written; the demo state then has a cache on
// disk and must still ignore it.
TEST_F(LaunchReconciliation, NoCacheOrDemoModeTouchesNoFile) {
    {
        auto state = env.make();
        EXPECT_TRUE(state->allWorkItems().empty());
        EXPECT_FALSE(std::filesystem::exists(KivWorkLedger::fileURL(env.support())));
        EXPECT_FALSE(std::filesystem::exists(env.decisionsFile()));
    }
    cache({launchItem("promise-1", "Send the pitch deck", earlier)});
    auto demo = env.make({"--demo"});
    EXPECT_TRUE(demo->allWorkItems().empty());
    EXPECT_FALSE(std::filesystem::exists(KivWorkLedger::fileURL(env.support())));
    EXPECT_FALSE(std::filesystem::exists(env.decisionsFile()));
}

TEST(ReminderHolds, OneHoldPerOpenReminderEarliestDueFirst) {
    AppStateEnv env;
    auto state = env.make({"--demo"});
    auto decisions = state->dispositions();
    using R = lumora::KivDispositionStore::Reminder;
    // b is due first at 100 but carries a completion date, so it gets no hold. c and d tie at 200
    // and keep their list order, and a follows at 300, which gives "cda".
    decisions.reminders = {R{"1", "a", "Later", brevane::Date{300}, brevane::Date{0}, std::nullopt},
                           R{"2", "b", "Done", brevane::Date{100}, brevane::Date{0}, brevane::Date{50}},
                           R{"3", "c", "Tie first", brevane::Date{200}, brevane::Date{0}, std::nullopt},
                           R{"4", "d", "Tie second", brevane::Date{200}, brevane::Date{0}, std::nullopt}};
    state->setDispositions(decisions);
    // One-letter handles joined together check order and number of holds in a single comparison.
    std::string order;
    for (const auto &hold : state->reminderHolds())
        order += hold.handleID;
    EXPECT_EQ(order, "cda");
}

} // namespace
