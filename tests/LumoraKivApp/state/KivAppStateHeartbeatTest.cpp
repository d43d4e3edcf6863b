// The heartbeat run over the fake relay: its guards, the one model request, what the watch list
// keeps and what the Desk gains.
#include "tests/LumoraKivApp/state/WorkPassTestEnv.hpp"

#include "LumoraKivApp/intelligence/KivHeartbeat.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumora::test;
namespace KivWorkLedger = brevane::KivWorkLedger;
using brevane::kSecondsPerDay;
using Entry = brevane::KivChecklist::Entry;
using Item = brevane::KivWorkQueue::Item;

const std::vector<std::string> kHandles = {"+15552030001", "+15552030002", "+15552030003"};

// A ready state whose three watched people each wrote since their entry was noted, so all are due.
struct HeartbeatFixture {
    // With services given, the state uses those instead of env's relay; they must outlive the
    // fixture.
    explicit HeartbeatFixture(AppStateEnv &env, lumora::KivPassServices *services = nullptr) {
        state = services ? makeWithServices(env, *services, env.standIns.neighbours()) : env.make();
        state->setPhase(KivAppState::Ready{});
        std::vector<brevane::ContactThread> threads;
        std::vector<Entry> entries;
        for (const auto &handle : kHandles) {
            // The last message is one day old and the entry below two days old, which is what
            // makes each person due.
            threads.push_back(thread(handle, env.now, 2, 2, 1));
            entries.push_back(
                {env.now.adding(-2 * kSecondsPerDay), handle, "waiting on " + handle, std::nullopt});
        }
        state->setThreads(threads);
        state->checklist().append(entries);
    }
    std::unique_ptr<KivAppState> state;
};

// {"decisions":[...]} promoting e0 on its last sent message and keeping the others.
std::string promoteFirst() {
    // The keys e0 to e2 stand for the three entries of the fixture. One promotion and two keeps
    // let a test see both outcomes from a single answer.
    return R"({"decisions":[{"key":"e0","action":"promote","title":"Send the venue list","reason":"asked again",)"
           R"("anchorIndex":0},{"key":"e1","action":"keep"},{"key":"e2","action":"keep"}]})";
}

// Also true when no run ever started, so the tests check the requests or the log afterwards.
bool finishHeartbeat(KivAppState &state) {
    return processUntil([&state] { return !state.heartbeatRunning(); });
}

} // namespace

TEST(AppStateHeartbeat, APromotionBecomesADeskItemAndIsLogged) {
    ScopedTimeZone zone("Europe/Berlin");
    AppStateEnv env;
    env.relay.script("/v1/chat", textReply(promoteFirst()));
    HeartbeatFixture f(env);
    f.state->runHeartbeat();
    ASSERT_TRUE(finishHeartbeat(*f.state));

    const auto requests = chatRequests(env.relay, "heartbeat");
    ASSERT_EQ(requests.size(), 1u);
    const auto body = requests[0].json();
    EXPECT_EQ(body.at("model"), "anthropic-small");
    EXPECT_EQ(body.at("max_tokens"), 1200);
    EXPECT_EQ(body.at("system")[0].at("text"), lumora::KivHeartbeat::systemPrompt(env.now));

    ASSERT_EQ(f.state->allWorkItems().size(), 1u);
    const Item &promoted = f.state->allWorkItems()[0];
    EXPECT_EQ(promoted.id.rfind("hb-", 0), 0u);
    EXPECT_EQ(promoted.kind, brevane::KivWorkQueue::Kind::promise);
    EXPECT_DOUBLE_EQ(promoted.score, 3.2);
    EXPECT_EQ(promoted.title, "Send the venue list");
    // The promoted entry leaves the watch list; the kept ones are stamped.
    const auto entries = f.state->checklist().entries();
    // Three entries less the promoted one.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].lastCheckedAt, env.now);
    EXPECT_EQ(f.state->watchListCount(), 2);
    const auto lines = env.pass.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at("kind"), "heartbeat");
    // The count of checked entries includes the promoted one.
    EXPECT_EQ(lines[0].at("detail"), "3 checked \u2192 1 promoted");
    // The logged size is that of the user message's text in bytes, without the system prompt or
    // the JSON around it.
    EXPECT_EQ(lines[0].at("bytes"),
              requests[0].json().at("messages")[0].at("content")[0].at("text").get<std::string>().size());
}

TEST(AppStateHeartbeat, ARelayErrorKeepsThePrunedWatchList) {
    AppStateEnv env;
    env.relay.script("/v1/chat", FakeReply::withStatus(500, "upstream down"));
    HeartbeatFixture f(env);
    const Entry muted{env.now.adding(-kSecondsPerDay), "+15552039999", "muted person", std::nullopt};
    // This entry belongs to a person who is still watched, so its age alone, 30 days, must be what
    // removes it. The muted entry is only a day old, so there the mute must be the reason.
    const Entry expired{env.now.adding(-30 * kSecondsPerDay), kHandles[0], "a month ago", std::nullopt};
    f.state->checklist().append({muted, expired});
    f.state->setMuted(muted.handleID, true);
    const auto before = f.state->checklist().entries();

    f.state->runHeartbeat();
    ASSERT_TRUE(finishHeartbeat(*f.state));
    const auto lines = env.pass.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at("kind"), "heartbeat_failed");
    EXPECT_EQ(lines[0].at("detail"), "relayFailed 500");
    EXPECT_FALSE(lines[0].contains("bytes"));
    // The file holds the pruned list, unstamped.
    const auto after = brevane::KivChecklist(env.support()).entries();
    ASSERT_EQ(after.size(), 3u);
    for (const auto &e : after) {
        EXPECT_NE(e.handleID, muted.handleID);
        EXPECT_NE(e.reason, expired.reason);
        // A failed call must not count as a check, so no entry gets a time.
        EXPECT_FALSE(e.lastCheckedAt);
    }
    EXPECT_TRUE(f.state->allWorkItems().empty());
}

TEST(AppStateHeartbeat, ARunDuringTheModelCallReturnsAtOnceAndLaterEntriesSurvive) {
    AppStateEnv env;
    // The 400 ms delay keeps the call out while the test starts a second run and notes a new
    // entry.
    env.relay.script("/v1/chat", textReply(promoteFirst(), std::chrono::milliseconds(400)));
    HeartbeatFixture f(env);
    f.state->runHeartbeat();
    // Makes sure the overlap is real; otherwise the second run below would prove nothing.
    ASSERT_TRUE(AppStateAccess::isHeartbeatCallOut(*f.state));

    f.state->runHeartbeat();
    // Added after the run took its entries. The result has to be merged into the list as it stands
    // then, since writing back the earlier list would lose this one.
    const Entry noted{env.now, "+15552030004", "triage noted meanwhile", std::nullopt};
    f.state->checklist().append({noted});
    ASSERT_TRUE(finishHeartbeat(*f.state));

    EXPECT_EQ(chatRequests(env.relay, "heartbeat").size(), 1u);
    const auto entries = f.state->checklist().entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), noted), entries.end());
    // Three at the start, less one promoted, plus the one noted meanwhile.
    EXPECT_EQ(f.state->watchListCount(), 3);
}

TEST(AppStateHeartbeat, GuardsAndAnUnavailableRelay) {
    AppStateEnv env;
    PassEnv unconfigured(nullptr);
    HeartbeatFixture f(env, &unconfigured.services);
    // A rhythm of one day, for a person last heard from a day ago: this touch is due as soon as
    // the keep-in-touch pass may run.
    f.state->setKeepInTouch("person:" + kHandles[0], 1);
    // Not ready: nothing at all, not even the keep-in-touch pass.
    f.state->setPhase(KivAppState::CheckingAccess{});
    f.state->runHeartbeat();
    EXPECT_TRUE(f.state->allWorkItems().empty());

    f.state->setPhase(KivAppState::Ready{});
    // Once ready, the keep-in-touch pass runs even without a relay and adds its item. The
    // heartbeat itself must not start, so the flag is already down when the call returns and the
    // watch list keeps all three entries.
    f.state->runHeartbeat();
    EXPECT_FALSE(f.state->heartbeatRunning());
    ASSERT_EQ(f.state->allWorkItems().size(), 1u);
    EXPECT_EQ(f.state->allWorkItems()[0].id.rfind("kit-", 0), 0u);
    EXPECT_TRUE(requestsTo(env.relay, "/v1/chat").empty());
    EXPECT_EQ(f.state->checklist().entries().size(), 3u);
}

TEST(AppStateHeartbeat, OnlyWorkClosedWithinThirtyDaysIsSent) {
    AppStateEnv env;
    // No decisions are needed; this test looks only at what was sent.
    env.relay.script("/v1/chat", textReply(R"({"decisions":[]})"));
    const std::string handle = kHandles[0];
    // Each title is unique, so finding it in the message shows whether its entry was sent.
    const auto closed = [&](const std::string &title, double daysAgo, KivWorkLedger::Status status) {
        const auto at = env.now.adding(-daysAgo * kSecondsPerDay);
        return KivWorkLedger::Entry("reply-" + title, brevane::KivWorkQueue::Kind::reply, handle, title, at,
                                    status, at, std::nullopt);
    };
    // Saved before the fixture builds the state, so the ledger is there however early the state
    // reads it. The three cover a close inside the 30 days, one outside, and a recent entry that
    // is snoozed, not closed.
    KivWorkLedger::save({closed("Dismissed29", 29, KivWorkLedger::Status::dismissed),
                         closed("Done31", 31, KivWorkLedger::Status::done),
                         closed("Snoozed1", 1, KivWorkLedger::Status::snoozed)},
                        env.support());
    HeartbeatFixture f(env);
    f.state->runHeartbeat();
    ASSERT_TRUE(finishHeartbeat(*f.state));

    const auto requests = chatRequests(env.relay, "heartbeat");
    ASSERT_EQ(requests.size(), 1u);
    const auto sent = requests[0].json().at("messages")[0].at("content")[0].at("text").get<std::string>();
    EXPECT_NE(sent.find("Dismissed29"), std::string::npos);
    EXPECT_EQ(sent.find("Done31"), std::string::npos);
    EXPECT_EQ(sent.find("Snoozed1"), std::string::npos);
}
