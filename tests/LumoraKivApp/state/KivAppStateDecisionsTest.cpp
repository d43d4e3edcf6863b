// Decisions on work items: what stays visible, what the ledger and the decisions file record,
// and the links a draft text is handed over in.
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using lumora::test::AppStateAccess;
using lumora::test::AppStateEnv;
using lumora::test::item;
namespace KivWorkLedger = brevane::KivWorkLedger;
using Item = brevane::KivWorkQueue::Item;

// Ids keep the order of the list, so a comparison with an expected vector checks the order as well
// as which items are there.
std::vector<std::string> decisionIds(const std::vector<Item> &items) {
    std::vector<std::string> out;
    for (const auto &i : items)
        out.push_back(i.id);
    return out;
}

// Gives a copy of the first ledger entry with this id. The empty optional lets a test state that
// no decision was recorded for an item.
std::optional<KivWorkLedger::Entry> entry(const KivAppState &state, const std::string &id) {
    for (const auto &e : state.workLedger())
        if (e.id == id) return e;
    return std::nullopt;
}

// The two snoozes differ by one second, which pins the boundary: an item is hidden while its
// moment lies ahead and is back as soon as the clock reaches it.
TEST(AppStateDecisions, ASnoozeHidesTheItemUntilItsMomentHasPassed) {
    AppStateEnv env;
    auto state = env.make();
    const auto a = item("reply-a", "+15550001", "Send the deck", env.now);
    const auto b = item("reply-b", "+15550001", "Book the venue", env.now);
    state->setAllWorkItems({a, b});
    state->setMuted("+15550001", false);

    // This snooze ends at the current moment, so it is already over and reply-a stays visible. The
    // one for reply-b ends a second later, which leaves a count of 1.
    state->snooze(a, env.now);
    state->snooze(b, env.now.adding(1));
    EXPECT_EQ(decisionIds(state->visibleWorkItems()), std::vector<std::string>{"reply-a"});
    EXPECT_EQ(state->snoozedCount(), 1);
    // A muted handle's snoozed item is still counted.
    state->setMuted("+15550001", true);
    // Muting hides reply-a as well, yet the count stays at 1 because it counts snoozes still
    // running, not hidden items.
    EXPECT_TRUE(state->visibleWorkItems().empty());
    EXPECT_EQ(state->snoozedCount(), 1);

    // The clock now equals the end of reply-b's snooze exactly. Both items must be back and the
    // count 0, without any call that ends the snooze.
    env.now = env.now.adding(1);
    state->setMuted("+15550001", false);
    EXPECT_EQ(decisionIds(state->visibleWorkItems()), (std::vector<std::string>{"reply-a", "reply-b"}));
    EXPECT_EQ(state->snoozedCount(), 0);
}

TEST(AppStateDecisions, ASecondSnoozeUpdatesTheSameLedgerEntry) {
    AppStateEnv env;
    auto state = env.make();
    const auto a = item("reply-a", "+15550001", "Send the deck", env.now);
    state->setAllWorkItems({a});
    state->snooze(a, env.now.adding(3600));
    // The clock moves between the two decisions so that statusAt can tell them apart: the entry
    // must carry the time of the second snooze, not of the first.
    env.now = env.now.adding(60);
    state->snooze(a, env.now.adding(7200));
    ASSERT_EQ(state->workLedger().size(), 1u);
    EXPECT_EQ(state->workLedger()[0].status, KivWorkLedger::Status::snoozed);
    EXPECT_EQ(state->workLedger()[0].statusAt, env.now);
    // Counted from the start of the test, the first snooze ended at 3600 seconds and the second
    // ends at 60 + 7200 = 7260. The later decision replaces the earlier moment.
    EXPECT_EQ(state->dispositions().snoozedUntil.at("reply-a"), env.now.adding(7200));
    // The ledger file must hold what memory holds after the second decision, without an explicit
    // save by the caller.
    EXPECT_EQ(KivWorkLedger::load(env.support()), state->workLedger());
    // The ledger folds both snoozes into one entry, but each decision is still reported as an
    // event of its own.
    EXPECT_EQ(lumora::test::orderedEvents(env),
              (std::vector<std::string>{"kiv_work_action:snoozed", "kiv_work_action:snoozed"}));
}

// Work is matched by person and by similar wording, not by id: deciding one item decides its twin
// for the same handle, while the same words for another handle stay open.
TEST(AppStateDecisions, DoneClosesTheSameObligationOfThePersonOnly) {
    AppStateEnv env;
    auto state = env.make();
    // The twin has the same handle and differs by the word "today", so it must match. The third
    // item has identical text under another handle, so it must not.
    const auto mine = item("reply-1", "+15550001", "Send Anna the signed contract", env.now);
    const auto twin = item("reply-2", "+15550001", "Send Anna the signed contract today", env.now);
    const auto other = item("reply-3", "+15550002", "Send Anna the signed contract", env.now);
    state->setAllWorkItems({mine, twin, other});
    // The twin is snoozed first, so that marking the other item done has a running snooze to clear
    // and an existing ledger entry to change.
    state->snooze(twin, env.now.adding(3600));

    state->markDone(mine);
    EXPECT_EQ(decisionIds(state->visibleWorkItems()), std::vector<std::string>{"reply-3"});
    const auto &d = state->dispositions();
    // Only reply-1 was marked done, but the decision reaches reply-2 too and removes its snooze,
    // so no id is both completed and snoozed.
    EXPECT_EQ(d.completedIDs, (std::set<std::string>{"reply-1", "reply-2"}));
    EXPECT_TRUE(d.rejectedIDs.empty());
    EXPECT_TRUE(d.snoozedUntil.empty());
    EXPECT_EQ(state->snoozedCount(), 0);
    // Both ids need a ledger entry with status done, including the twin that was recorded as
    // snoozed before. The assertion comes first because the next line dereferences the optional.
    for (const char *id : {"reply-1", "reply-2"}) {
        ASSERT_TRUE(entry(*state, id)) << id;
        EXPECT_EQ(entry(*state, id)->status, KivWorkLedger::Status::done) << id;
    }
    EXPECT_FALSE(entry(*state, "reply-3"));
    EXPECT_EQ(KivWorkLedger::load(env.support()).size(), state->workLedger().size());

    // Dismissing after done moves both ids across; an id is never in both sets.
    state->dismiss(twin);
    // The call named the twin, and reply-1 must follow it, so the match works from either item of
    // the pair.
    EXPECT_TRUE(state->dispositions().completedIDs.empty());
    EXPECT_EQ(state->dispositions().rejectedIDs, (std::set<std::string>{"reply-1", "reply-2"}));

    // The decision survives a restart.
    auto again = env.make();
    // The new state shares the environment's folder but is given the items afresh. What hides the
    // first two is therefore the decision read back from disk.
    again->setAllWorkItems({mine, twin, other});
    EXPECT_EQ(decisionIds(again->visibleWorkItems()), std::vector<std::string>{"reply-3"});
    // Done and dismissed each changed two ids but were one action each, so three actions give
    // three events, and the restart adds none.
    EXPECT_EQ(lumora::test::orderedEvents(env),
              (std::vector<std::string>{"kiv_work_action:snoozed", "kiv_work_action:done",
                                        "kiv_work_action:dismissed"}));
}

// Decisions take effect as usual in the demo, but nothing may reach the disk or the event list, so
// a demo cannot alter the real decisions.
TEST(AppStateDecisions, DemoModeDecidesInMemoryOnly) {
    AppStateEnv env;
    auto state = env.make({"--demo"});
    const auto a = item("reply-a", "+15550001", "Send the deck", env.now);
    state->setAllWorkItems({a});
    state->snooze(a, env.now.adding(60));
    state->markDone(a);
    // The mute concerns a handle without any work. It is here so that the file and event checks
    // below cover this kind of change too.
    state->setMuted("+15550009", true);
    EXPECT_TRUE(state->visibleWorkItems().empty());
    EXPECT_EQ(entry(*state, "reply-a")->status, KivWorkLedger::Status::done);
    EXPECT_FALSE(std::filesystem::exists(env.decisionsFile()));
    EXPECT_FALSE(std::filesystem::exists(KivWorkLedger::fileURL(env.support())));
    EXPECT_TRUE(lumora::test::orderedEvents(env).empty());
}

TEST(AppStateDecisions, PrivateChannelWorkIsNeverVisible) {
    AppStateEnv env;
    auto state = env.make();
    state->setAllWorkItems({item("reply-a", "me@x.com", "Note to self", env.now),
                            item("reply-b", "+15550001", "Call back", env.now)});
    // The private handles arrive after the items, so the filter has to apply to work that is
    // already held and not just to later lists.
    state->setPrivateChannelHandleIDs({"me@x.com"});
    EXPECT_EQ(decisionIds(state->visibleWorkItems()), std::vector<std::string>{"reply-b"});
    EXPECT_EQ(decisionIds(state->openLoops("+15550001")), std::vector<std::string>{"reply-b"});
    // This is the other handle without its last digit. A handle has to match whole; a shared
    // beginning must not bring up another person's work.
    EXPECT_TRUE(state->openLoops("+1555000").empty());
}

TEST(AppStateDecisions, OpenMessagesBuildsTheLinkItHandsOver) {
    // Empty links mean that openLink must not be called at all, and empty events that nothing is
    // reported. Both lists are compared whole, so a surplus call fails too.
    struct Case {
        const char *name;
        std::string handle;
        std::string body;
        std::vector<std::string> links;
        std::vector<std::string> events;
    };
    // In the body, & becomes %26 and + becomes %2B, since a bare & would end the body and a +
    // could be read as a space. The é is escaped as its two UTF-8 bytes, C3 A9, while ? stays. An
    // empty body still opens the conversation but reports no draft. A group gets no link, and the
    // WhatsApp link carries neither handle nor text.
    const std::vector<Case> cases{
        {"phone, reserved characters in the body",
         "+1 (555) 123-4567",
         "a&b+c",
         {"sms:+1%20%28555%29%20123%2D4567&body=a%26b%2Bc"},
         {"kiv_action_created:draft_to_messages"}},
        {"e-mail handle, non-ASCII body",
         "anna.b@x.com",
         "\u00e9 ok?",
         {"sms:anna.b@x.com&body=%C3%A9%20ok?"},
         {"kiv_action_created:draft_to_messages"}},
        {"empty body", "+15550001", "", {"sms:+15550001&body="}, {}},
        {"group handle", "chat123", "hello", {}, {}},
        {"WhatsApp-only e-mail",
         "wa@x.com",
         "hello",
         {"whatsapp://"},
         {"kiv_action_created:draft_to_whatsapp"}},
    };
    // Each row gets a fresh environment and state, because the events are compared as a whole list
    // and would otherwise pile up from row to row.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateEnv env;
        auto state = env.make();
        // Both sets are the same in every row; the handle of the row decides which path
        // openMessages takes.
        state->setGroupHandleIDs({"chat123"});
        AppStateAccess::setWhatsAppOnlyHandles(*state, {"wa@x.com"});
        std::vector<std::string> links;
        // Stands in for the system's link handling: it records the link and returns true, as if
        // the link had been opened.
        state->openLink = [&links](const std::string &link) {
            links.push_back(link);
            return true;
        };
        state->openMessages(c.handle, c.body);
        EXPECT_EQ(links, c.links);
        EXPECT_EQ(lumora::test::orderedEvents(env), c.events);
    }
}

} // namespace
