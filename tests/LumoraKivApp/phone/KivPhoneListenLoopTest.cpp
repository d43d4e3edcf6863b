// The proactive tick and the listen loop of the phone conversation.
#include "tests/LumoraKivApp/phone/PhoneConversationEnv.hpp"
#include "tests/support/FakeRelay.hpp"

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumora {
namespace {

using test::FakeReply;
using test::PhoneConversationEnv;
using Answer = KivPhoneAgent::Answer;
using Strings = std::vector<std::string>;
using Reminder = KivDispositionStore::Reminder;

// Each reminder built here belongs to this handle. The first test maps it to "Ann Lee" through
// setNames, which is why the expected text shows a name and not a number.
const std::string kAnn = "+15551230001";

// 2025-03-05 (a Wednesday) at 09:10 UTC, on the state's clock and the conversation's.
void setTime(PhoneConversationEnv &env, int hour, int minute) {
    // The state and the conversation each read a clock of their own, so a test has to move both.
    // With only one moved, they would disagree on what is due.
    env.stateEnv.now = brevane::Calendar("UTC").date(2025, 3, 5, hour, minute);
    env.clock = env.stateEnv.now.seconds;
}

// Fills the reminder by position: the due time comes fourth, then a moment one day before it, and
// the last field stays empty.
Reminder reminder(const std::string &id, const std::string &title, brevane::Date dueAt) {
    return {id, kAnn, title, dueAt, dueAt.adding(-86400), std::nullopt};
}

bool contains(const Strings &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(KivPhoneProactiveTick, TextsDueRemindersOnceAndKeepsTheNewestIds) {
    // The times below are built in UTC, so the process zone is pinned to match. Otherwise 09:10
    // would be another local hour, perhaps another day, on some machines.
    test::ScopedTimeZone zone("UTC");
    PhoneConversationEnv env;
    setTime(env, 9, 10);
    const brevane::Calendar utc("UTC");
    auto decisions = env.state->dispositions();
    // At 09:10 the first reminder is ten minutes overdue and the second is twenty minutes off, so
    // one tick has to tell them apart.
    decisions.reminders = {
        reminder("00000000-0000-4000-8000-000000000001", "Call the bank", utc.date(2025, 3, 5, 9, 0)),
        reminder("00000000-0000-4000-8000-000000000002", "Send the deck", utc.date(2025, 3, 5, 9, 30))};
    env.state->setDispositions(decisions);
    env.state->setNames({{kAnn, "Ann Lee"}});
    // 300 ids already texted: the oldest makes room.
    std::vector<std::string> old;
    for (int i = 0; i < 300; ++i)
        old.push_back(brevane::makeUUID());
    env.channel->setTextedReminders(old);

    env.tick();
    // The clock and the stored reminders are the same as for the tick before, yet only one text is
    // expected: a reminder goes out once.
    env.tick();
    EXPECT_EQ(env.texts(), Strings{"Reminder: Call the bank \u2014 Ann Lee."});
    // The list runs from oldest to newest and holds 300 ids. Adding one to a full list drops
    // old[0], so old[1] is now at the front and the new id at the back.
    const auto texted = env.channel->textedReminders();
    ASSERT_EQ(texted.size(), 300u);
    EXPECT_EQ(texted.back(), "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(texted.front(), old[1]);
    // The file is checked apart from the list in memory, because a relaunch has only the file to
    // go on.
    const auto stored =
        nlohmann::json::parse(test::readText(env.support / KivSendBlueChannel::kTextedRemindersFile));
    EXPECT_EQ(stored.size(), 300u);
    EXPECT_EQ(stored.back(), "00000000-0000-4000-8000-000000000001");

    // Ten minutes past the second reminder's due time. The first is still in the store and must
    // not be texted again.
    setTime(env, 9, 40);
    env.tick();
    EXPECT_EQ(env.texts(), (Strings{"Reminder: Call the bank \u2014 Ann Lee.",
                                    "Reminder: Send the deck \u2014 Ann Lee."}));
    // Four ticks have not run here, only three, and they logged two lines: one for each text, none
    // for the tick that sent nothing.
    const auto lines = env.logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "phone_reminder: texted"), 2);
}

TEST(KivPhoneProactiveTick, TextsTheMorningBriefOnceADay) {
    test::ScopedTimeZone zone("UTC");
    PhoneConversationEnv env;
    setTime(env, 8, 5);
    env.state->setMorningBrief(true, 480, true);
    // A tick without a desk brief must not use up the day, or the 08:25 tick below would stay
    // silent.
    env.tick(); // no desk brief yet: nothing, still due
    EXPECT_TRUE(env.texts().empty());

    setTime(env, 8, 25);
    // The brief goes out as plain text: headline, blank line, body, with the asterisks around
    // "Ann" taken off.
    env.agent.deskBrief =
        KivDeskBrief{"Quiet morning", "**Ann** is waiting on the contract.", {}, {}, {}, {}};
    env.tick();
    env.tick();
    EXPECT_EQ(env.texts(), Strings{"Quiet morning\n\nAnn is waiting on the contract."});
    // Guards the dereference on the next line. The stored day has no leading zeros, so 5 March
    // reads "2025-3-5".
    ASSERT_TRUE(env.state->dispositions().morningBrief);
    EXPECT_EQ(env.state->dispositions().morningBrief->lastSentDay, "2025-3-5");
    EXPECT_TRUE(contains(env.logLines(), "phone_brief: sent"));
}

TEST(KivPhoneProactiveTick, RunsOneDueStandingTaskPerTick) {
    test::ScopedTimeZone zone("UTC");
    PhoneConversationEnv env;
    setTime(env, 9, 10);
    // Both tasks were due a minute ago, so both could run on the first tick. Only the limit of one
    // per tick holds the second back.
    for (const char *title : {"Check on Ann", "Watch the deck"}) {
        brevane::KivScheduledAgentTask task{brevane::makeUUID(),
                                            title,
                                            "Look",
                                            "daily",
                                            std::nullopt,
                                            env.stateEnv.now.adding(-86400),
                                            env.stateEnv.now.adding(-60),
                                            std::nullopt};
        ASSERT_TRUE(env.state->addScheduledTask(task));
    }
    // The answers are used in order, one per task. The first carries a style tag and bold marks
    // that must not reach the phone; the second opens with SILENT, which means no text at all,
    // only a log line.
    env.agent.script = {{Answer{"[style:slam] Ann **replied**.", {}}}, {Answer{"SILENT\nnothing new", {}}}};
    env.tick();
    ASSERT_EQ(env.agent.questions.size(), 1u);
    EXPECT_FALSE(env.agent.questions[0].second) << "a standing task's words are not the user's";
    EXPECT_EQ(env.texts(), Strings{"Ann replied."});
    // The style tag is taken out of the text but not acted on: the send carries no style.
    EXPECT_FALSE(env.calls("send")[0].hasStyle);
    // This tick runs the second task. The one after it finds nothing due, so the count of
    // questions stays at two.
    env.tick();
    env.tick();
    EXPECT_EQ(env.agent.questions.size(), 2u);
    EXPECT_EQ(env.texts(), Strings{"Ann replied."});
    const auto lines = env.logLines();
    EXPECT_TRUE(contains(lines, "task_fired: Check on Ann"));
    // The length is that of the text as sent: "Ann replied." has 12 characters, while the raw
    // answer with its tag and asterisks is longer.
    EXPECT_TRUE(contains(lines, "task_out: 12 chars"));
    EXPECT_TRUE(contains(lines, "task_silent: Watch the deck"));
    // A fired task must have moved to a time after now. One left in the past would be due again on
    // each tick.
    for (const auto &task : env.state->scheduledAgentTasks())
        EXPECT_GT(task.nextFireAt.seconds, env.stateEnv.now.seconds) << task.title;
}

// One launch with the clock a year ahead fires a daily task; once the clock is right again the
// task fires the next morning, not a year later.
TEST(KivPhoneProactiveTick, AClockThatRanAheadSilencesNoTaskForAYear) {
    test::ScopedTimeZone zone("UTC");
    PhoneConversationEnv env;
    const brevane::Calendar utc("UTC");
    // Like setTime, but with a free date, since this test crosses days and a year.
    const auto setDate = [&](brevane::Date at) {
        env.stateEnv.now = at;
        env.clock = at.seconds;
    };
    setDate(utc.date(2025, 3, 5, 9, 10));
    ASSERT_TRUE(
        env.state->addScheduledTask({brevane::makeUUID(), "Check on Ann", "Look", "daily", std::nullopt,
                                     utc.date(2025, 3, 4, 9), utc.date(2025, 3, 5, 9), std::nullopt}));
    env.agent.script = {{Answer{"Ann replied.", {}}}, {Answer{"Ann replied again.", {}}}};
    // The task is overdue by a year and fires. Its next run is worked out while the clock still
    // says 2026.
    setDate(utc.date(2026, 3, 5, 9, 10));
    env.tick();
    ASSERT_EQ(env.agent.questions.size(), 1u);

    // The clock is right again, but the stored next run lies in 2026. This tick asks nothing and
    // only pulls the run back: 09:00 on 6 March passed ten minutes ago, so the first run still to
    // come is 7 March at 09:00.
    setDate(utc.date(2025, 3, 6, 9, 10));
    env.tick();
    EXPECT_EQ(env.agent.questions.size(), 1u) << "it comes back to its first run after the corrected time";
    EXPECT_EQ(env.state->scheduledAgentTasks().at(0).nextFireAt, utc.date(2025, 3, 7, 9));
    setDate(utc.date(2025, 3, 7, 9, 10));
    env.tick();
    EXPECT_EQ(env.agent.questions.size(), 2u);
    EXPECT_EQ(env.texts(), (Strings{"Ann replied.", "Ann replied again."}));
}

TEST(KivPhoneProactiveTick, ATaskDraftIsSentOnTheNextSend) {
    test::ScopedTimeZone zone("UTC");
    PhoneConversationEnv env;
    // The two values are askedAt and offerRouted, as the consent file names them. They are set
    // before the tick, so the expected texts hold only the answer, the draft and its offer.
    env.channel->setConsent({1.0, true});
    setTime(env, 9, 10);
    ASSERT_TRUE(env.state->addScheduledTask({brevane::makeUUID(), "Nudge Dana", "Draft", "once", std::nullopt,
                                             env.stateEnv.now.adding(-86400), env.stateEnv.now.adding(-60),
                                             std::nullopt}));
    // The marker line splits the answer. What stands before it is texted as it is; what follows is
    // the draft, shown back in curly quotes before anything goes to Dana.
    env.agent.script = {{Answer{"Dana is waiting.\n---DRAFT---\nStill on for Friday?",
                                {test::draftFor("dana-handle", "Dana")}}}};
    env.tick();
    EXPECT_EQ(env.texts(),
              (Strings{"Dana is waiting.", "\u201CStill on for Friday?\u201D",
                       "Reply SEND and I'll text that to Dana from your Messages. Anything else drops it."}));
    EXPECT_TRUE(env.state->scheduledAgentTasks().empty()) << "a one-time task is gone once fired";
    // Lower case is enough, although the offer says SEND. The draft then leaves through the
    // sender, as a pair of text and recipient handle.
    env.handle("send", "msg-9");
    EXPECT_EQ(env.sender.sent,
              (std::vector<std::pair<std::string, std::string>>{{"Still on for Friday?", "dana-handle"}}));
}

// The loop against a scripted relay.
struct LoopEnv {
    LoopEnv() : env(relay.baseURL()) {
        relay.script("/v1/sendblue/send", FakeReply::withStatus(200, "{}"));
        std::filesystem::create_directories(env.support);
        // Writes the stored pairing by hand, so the loop tests need no register or confirm
        // exchange and a revoked pairing has a file to lose.
        test::writeText(env.channel->pairingURL(),
                        R"({"number":"+14155550100","line":"+14155550199","pairedAt":1})");
    }
    // Keeps the order of arrival, which shows whether a tick's send came before the first pull.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto &request : relay.requests())
            out.push_back(request.path);
        return out;
    }
    std::size_t pulls() const {
        const auto all = paths();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), "/v1/sendblue/pull"));
    }
    // Must stay declared before env: members are built in this order, and env is given the relay's
    // address.
    test::FakeRelay relay;
    PhoneConversationEnv env;
};

TEST(KivPhoneListenLoop, BacksOffAfterFailedPullsAndUnpairsWhenRevoked) {
    test::ScopedTimeZone zone("UTC");
    LoopEnv loop;
    auto &env = loop.env;
    setTime(env, 9, 10);
    auto decisions = env.state->dispositions();
    // Due at exactly the present moment, which counts as due. It gives the first tick something to
    // send, so the tick shows up among the relay's requests.
    decisions.reminders = {
        reminder("00000000-0000-4000-8000-000000000001", "Call the bank", env.stateEnv.now)};
    env.state->setDispositions(decisions);
    for (int i = 0; i < 3; ++i)
        loop.relay.script("/v1/sendblue/pull", FakeReply::withStatus(500, R"({"error":"upstream"})"));
    // A pull that works, even with no messages, sets the back-off to its start: the failure after
    // it waits 5 seconds, not 20.
    loop.relay.script("/v1/sendblue/pull", FakeReply::withStatus(200, R"({"messages":[]})"));
    loop.relay.script("/v1/sendblue/pull", FakeReply::withStatus(500, R"({"error":"upstream"})"));
    // A 403 alone does not end the pairing. This one is treated as one more failed pull and waits
    // 10 seconds.
    loop.relay.script("/v1/sendblue/pull", FakeReply::withStatus(403, R"({"error":"no_code_yet"})"));
    // This error is the one that means the binding is gone. The channel unpairs and the loop ends
    // without another wait.
    loop.relay.script("/v1/sendblue/pull", FakeReply::withStatus(403, R"({"error":"bad_signature"})"));

    env.channel->start();
    ASSERT_TRUE(PhoneConversationEnv::processUntilLong([&] { return !env.channel->isPaired(); }));
    // Waited for separately, since the pairing can be gone while the loop is still winding down.
    ASSERT_TRUE(PhoneConversationEnv::processUntilLong([&] { return !env.conversation->running(); }));

    const auto paths = loop.paths();
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths[0], "/v1/sendblue/send") << "the tick runs before the first pull";
    EXPECT_EQ(paths[1], "/v1/sendblue/pull");
    EXPECT_EQ(loop.pulls(), 7u);
    using std::chrono::seconds;
    // Seven pulls make five waits: 5, 10 and 15 after the first three failures, none after the
    // good pull, 5 and 10 after the next two failures, none after the revocation.
    EXPECT_EQ(env.sleeps, (std::vector<std::chrono::milliseconds>{seconds(5), seconds(10), seconds(15),
                                                                  seconds(5), seconds(10)}));
    EXPECT_FALSE(std::filesystem::exists(env.channel->pairingURL()));
    EXPECT_FALSE(env.channel->isListening());
    EXPECT_FALSE(env.channel->loopRunning());
    const auto lines = env.logLines();
    // The log gives only the last four digits of the paired number, +14155550100.
    EXPECT_TRUE(contains(lines, "phone_channel: listening for 0100"));
    EXPECT_TRUE(contains(lines, "phone_channel: binding revoked; unpairing"));
    env.channel->start();
    EXPECT_FALSE(env.conversation->running()) << "unpaired: no loop";
}

TEST(KivPhoneListenLoop, StopDuringABackOffPullsNoMore) {
    LoopEnv loop;
    auto &env = loop.env;
    loop.relay.script("/v1/sendblue/pull", FakeReply::withStatus(500, R"({"error":"upstream"})"));
    // The back-off cannot run out by itself, so stop() is sure to land inside it.
    env.holdSleeps = true;
    env.channel->start();
    ASSERT_TRUE(PhoneConversationEnv::processUntilLong([&] { return env.sleeping.load(); }));
    EXPECT_TRUE(env.channel->isListening());
    env.channel->stop();
    // The loop counts as stopped as soon as stop() returns; the sleep it was in ends a little
    // later, which the next line waits for.
    EXPECT_FALSE(env.conversation->running());
    ASSERT_TRUE(PhoneConversationEnv::processUntilLong([&] { return !env.sleeping.load(); }));
    // Time for a wrong pull to arrive.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // A pull that must not happen gives no event to wait for, so the event loop runs for 300 ms
    // and the count is read afterwards.
    PhoneConversationEnv::processUntilLong([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(loop.pulls(), 1u);
    // Stopping is not unpairing: a later start can listen again.
    EXPECT_TRUE(env.channel->isPaired());
}

} // namespace
} // namespace lumora
