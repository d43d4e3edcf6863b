// Work discovery over the fake relay: which conversations reach the model, what is published
// while the batches run and at the end, and what the cache keeps for the next discovery.
#include "tests/LumoraKivApp/state/WorkPassTestEnv.hpp"

#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "Brevane/work/KivWorkQueueCache.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace lumora::test;
namespace Cache = brevane::KivWorkQueueCache;
namespace KivWorkLedger = brevane::KivWorkLedger;
using brevane::ContactThread;
using Item = brevane::KivWorkQueue::Item;

// A well-formed answer that finds no work. The batch counts as answered, so its conversations
// settle without adding items.
const std::string kNoTasks = R"({"tasks":[]})";

std::vector<std::string> discoveryIds(const std::vector<Item> &items) {
    std::vector<std::string> out;
    for (const auto &i : items)
        out.push_back(i.id);
    return out;
}

// Binary mode keeps the bytes as they are, so two readings can be compared to show that a file was
// not rewritten. A file that cannot be opened gives an empty string.
std::string fileText(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looks for the event anywhere in the list, so other events before or after it do not matter.
bool hasEvent(AppStateEnv &env, const std::string &event) {
    const auto all = orderedEvents(env);
    return std::find(all.begin(), all.end(), event) != all.end();
}

// As the analysis run starts it; waits for the result.
void discover(KivAppState &state, const std::vector<ContactThread> &threads) {
    // The flag has to be set first because discoverWork expects a running analysis and clears the
    // flag at its end. The assertion below leaves this helper alone: if the wait fails, the test
    // is marked as failed but the caller carries on with its own checks.
    state.setAnalyzingWork(true);
    state.discoverWork(threads, {});
    ASSERT_TRUE(finishDiscovery(state));
}

// Every fingerprint one older than the threads', so each conversation counts as changed.
Cache::Fingerprints stalePrints(const std::vector<ContactThread> &threads) {
    // Saved before a run, these entries make it a follow-up with something to compare against, so
    // changed conversations go through triage instead of the direct route of a first run.
    Cache::Fingerprints out;
    for (const auto &t : threads)
        out[t.handleID] = "1|0|0";
    return out;
}

// A loopback port a relay held a moment ago: nothing listens there now, and a relay can start
// there later.
int closedRelayPort() { return FakeRelay().port(); }

} // namespace

// With no cache there is nothing to compare with, so triage is left out and both conversations go
// to the model in a single batch. Once that is answered, their current fingerprints are stored.
TEST(AppStateDiscovery, FirstRunSkipsTriageAndCachesEverySettledConversation) {
    AppStateEnv env;
    env.relay.script("/v1/chat", textReply(kNoTasks));
    auto state = env.make();
    const auto threads = markedThreads(2, env.now);
    discover(*state, threads);

    EXPECT_TRUE(chatRequests(env.relay, "triage").empty());
    EXPECT_EQ(chatRequests(env.relay, "priority_inbox").size(), 1u);
    // The raw file is parsed besides being loaded, which pins the version number on disk;
    // Cache::load alone would not show it.
    const auto cached = nlohmann::json::parse(fileText(Cache::fileURL(env.support())));
    EXPECT_EQ(cached.at("version"), 1);
    const auto snapshot = Cache::load(env.now, env.support());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->fingerprints, Cache::fingerprints(threads));
    EXPECT_FALSE(state->isAnalyzingWork());
    EXPECT_FALSE(state->workAnalysisFailed());
    EXPECT_EQ(state->lastUpdated(), env.now);
    // The number after the stage matches the items published: 0 here, and 1 in the next test,
    // where one cached item remains.
    EXPECT_TRUE(hasEvent(env, "kiv_scan_completed:ok=0"));
}

// The saved fingerprints equal those of the threads, so no conversation counts as changed and the
// run is answered from the cache. The state is made before the cache is written, so the discovery
// has to read the file itself.
TEST(AppStateDiscovery, AnUnchangedRunSendsNothingAndKeepsTheUndecidedCachedWork) {
    AppStateEnv env;
    auto state = env.make();
    const auto threads = markedThreads(2, env.now);
    // One item for each way through: reply-a is undecided and stays, reply-b is rejected below,
    // and reply-gone belongs to a handle that is not among the threads, so it is dropped.
    Cache::save(Cache::fingerprints(threads),
                {item("reply-a", threads[0].handleID, "Send the deck", env.now),
                 item("reply-b", threads[1].handleID, "Book the venue", env.now),
                 item("reply-gone", "+15559990000", "Call back", env.now)},
                env.support());
    // The dispositions are copied, changed and set back as a whole. This has to happen before the
    // run, which leaves decided items out of the carried work.
    auto decided = state->dispositions();
    decided.rejectedIDs.insert("reply-b");
    state->setDispositions(decided);
    int progressChanges = 0;
    QObject::connect(state.get(), &KivAppState::discoveryProgressChanged, [&] { ++progressChanges; });
    int refreshed = 0;
    state->onWorkQueueRefreshed = [&refreshed] { ++refreshed; };

    discover(*state, threads);
    EXPECT_TRUE(requestsTo(env.relay, "/v1/chat").empty());
    EXPECT_EQ(discoveryIds(state->allWorkItems()), std::vector<std::string>{"reply-a"});
    EXPECT_FALSE(state->workAnalysisFailed());
    EXPECT_FALSE(state->workAnalysisIsPartial());
    // With no batches there is no progress to show, so the signal must not fire, not even to clear
    // it at the end. The refresh callback still runs once, since the list was published.
    EXPECT_EQ(progressChanges, 0);
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(hasEvent(env, "kiv_scan_completed:ok=1"));
}

TEST(AppStateDiscovery, WithoutARelayTheCarriedWorkStaysAndTheRunFails) {
    AppStateEnv env;
    // A null address leaves the services without a relay, so the run has to fail without sending
    // anything.
    PassEnv unconfigured(nullptr);
    auto state = makeWithServices(env, unconfigured.services, env.standIns.neighbours());
    const auto threads = markedThreads(2, env.now);
    const auto prints = stalePrints(threads);
    Cache::save(prints, {item("reply-a", threads[0].handleID, "Send the deck", env.now)}, env.support());

    discover(*state, threads);
    // Failed and partial exclude each other: partial needs at least one batch that was answered.
    EXPECT_TRUE(state->workAnalysisFailed());
    EXPECT_FALSE(state->workAnalysisIsPartial());
    // Changed conversations were not analysed: their old fingerprints stay.
    EXPECT_EQ(Cache::load(env.now, env.support())->fingerprints, prints);
}

// Nothing listens at the configured address: the scan says where it looked (never the password,
// path or secret), and the first scan that reaches the relay there clears it.
TEST(AppStateDiscovery, AnUnreachableRelayIsNamedUntilAScanReachesIt) {
    using Problem = lumora::KivRelaySetup::Problem;
    AppStateEnv env;
    // The port is free but known, so the first scan meets a refused connection and a relay can
    // later be started at the very address already configured.
    const int port = closedRelayPort();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // The address carries a user, a password and a path so that the checks below can show that the
    // message keeps just host and port.
    PassEnv pass("http://kiv:hunter2@" + address + "/kiv");
    auto state = makeWithServices(env, pass.services, env.standIns.neighbours());
    const auto threads = markedThreads(2, env.now);

    discover(*state, threads);
    EXPECT_TRUE(state->workAnalysisFailed());
    EXPECT_EQ(state->relayProblem(), Problem::unreachable);
    const std::string text = state->relayProblemText().toStdString();
    // U+2068 and U+2069 isolate the address, so its characters cannot change the reading direction
    // of the sentence around it. The blank before and the comma after pin its place in the text.
    EXPECT_NE(text.find(" \u2068" + address + "\u2069,"), std::string::npos) << text;
    EXPECT_NE(text.find(lumora::KivRelaySetup::kReadmeSection), std::string::npos) << text;
    for (const char *hidden : {"hunter2", "kiv:", "/kiv", "app-secret"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;

    // The relay starts on the same port while the state and its services stay as they are, so
    // recovery needs no restart or new setting.
    FakeRelay started(port);
    // The reply is scripted below /kiv because the path of the configured address goes in front of
    // the endpoint.
    started.script("/kiv/v1/chat", textReply(kNoTasks));
    discover(*state, threads);
    // The failed scan must not have settled the conversations: the second one has to send a
    // request, since reaching the relay is what clears the problem.
    EXPECT_FALSE(requestsTo(started, "/kiv/v1/chat").empty());
    EXPECT_FALSE(state->workAnalysisFailed());
    EXPECT_EQ(state->relayProblem(), Problem::none);
    EXPECT_TRUE(state->relayProblemText().isEmpty());
}

// Addresses the application refuses before any network use: plain http to another machine, or
// no URL at all. Starting a relay there cannot help, so the sentence says what the address must
// be instead, naming it as written (with no direction, tag or invisible character from the
// user's file: an override left open would draw the rest of the sentence reversed).
TEST(AppStateDiscovery, AnAddressThatIsRefusedBeforeAnyNetworkUseSaysHowToCorrectIt) {
    using Problem = lumora::KivRelaySetup::Problem;
    // The first string is the address as configured, the second how the message must show it. User
    // and password are dropped, and an http address without a port gets :80. Direction controls
    // and tag characters disappear whether written directly or percent-encoded, so relay, U+2067,
    // x.example becomes relayx.example:80.
    const struct {
        const char *url;
        const char *shown;
    } cases[] = {
        {"http://192.168.1.20:8787", "192.168.1.20:8787"},
        {"127.0.0.1:8787", "127.0.0.1:8787"},
        {"kiv:hunter2@127.0.0.1:8787", "127.0.0.1:8787"},
        {"http://\u202Eevil.example:8787", "evil.example:8787"},
        {"http://%E2%80%AEevil.example:8787", "evil.example:8787"},
        {"http://relay\U000E0041\U000E0042.example", "relay.example:80"},
        {"http://relay\u2067x.example", "relayx.example:80"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        AppStateEnv env;
        PassEnv pass(c.url);
        auto state = makeWithServices(env, pass.services, env.standIns.neighbours());
        discover(*state, markedThreads(2, env.now));
        EXPECT_TRUE(state->workAnalysisFailed());
        EXPECT_EQ(state->relayProblem(), Problem::badAddress);
        std::string text = state->relayProblemText().toStdString();
        // The advice must name https and the section of the readme that explains the setup.
        for (const char *part : {"https://", lumora::KivRelaySetup::kReadmeSection})
            EXPECT_NE(text.find(part), std::string::npos) << text;
        // These phrases belong to the unreachable case. Telling the user to start a relay would
        // mislead here, as the address is turned down before any connection is tried.
        for (const char *wrong : {"start the relay", "couldn\u2019t reach", "hunter2"})
            EXPECT_EQ(text.find(wrong), std::string::npos) << text;
        // The address once, in the sentence's one isolate; no other control is left.
        const std::string shown = std::string("\u2068") + c.shown + "\u2069";
        const auto at = text.find(shown);
        // Has to stop the row here: erase with npos as its position would throw.
        ASSERT_NE(at, std::string::npos) << text;
        // The expected isolate is taken out together with its two marks, so the loop below can
        // demand that no control is left. A second U+2068 or one from the address would then be
        // found.
        text.erase(at, shown.size());
        for (const char *control : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067",
                                    "\u2068", "\u2069", "\U000E0041", "\U000E0042"})
            EXPECT_EQ(text.find(control), std::string::npos) << text;
    }
}

// Ask meets the relay as the scan does: out of reach before any scan, it names the address and
// Today learns it too; once a question reaches the relay, that clears for every page.
TEST(AppStateDiscovery, AskRecordsWhatItMeetsOfTheRelayAsAScanWould) {
    using Problem = lumora::KivRelaySetup::Problem;
    AppStateEnv env;
    const int port = closedRelayPort();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    PassEnv pass("http://" + address);
    auto state = makeWithServices(env, pass.services, env.standIns.neighbours());
    // The engine reads the time through a callback on env.now, the clock the state's tests use as
    // well.
    KivRelationshipAgentEngine engine(pass.services, lumora::KivFeatureFlags{}, [&env] { return env.now; });
    // Has to come before the first question: through this link the engine's findings about the
    // relay reach the state, which is where the test looks for them.
    engine.attach(*state);
    // Starts a question and runs the event loop until the engine stops thinking. The result is
    // false if that does not happen, so each call is wrapped in an assertion.
    const auto ask = [&engine] {
        engine.begin("Who waits on me?", KivRelationshipAgentEngine::Surface::panel);
        return processUntil([&engine] { return !engine.thinking(); });
    };

    ASSERT_TRUE(ask());
    // No scan runs anywhere in this test, so the problem seen on the state, and its clearing
    // further down, come from the questions alone.
    EXPECT_EQ(state->relayProblem(), Problem::unreachable);
    ASSERT_TRUE(engine.errorText().has_value());
    EXPECT_NE(engine.errorText()->find("\u2068" + address + "\u2069"), std::string::npos)
        << *engine.errorText();

    // Same port as before, with the engine and the state kept, so the second question differs from
    // the first just in that something now listens.
    FakeRelay started(port);
    started.script("/v1/chat", textReply("Ann Lee is waiting on the contract."));
    ASSERT_TRUE(ask());
    EXPECT_FALSE(requestsTo(started, "/v1/chat").empty());
    EXPECT_EQ(state->relayProblem(), Problem::none);
    EXPECT_FALSE(engine.errorText().has_value());
    // Gives the engine's remaining workers time to end while the relay, the services and the state
    // still exist. The result is not checked, as it is no part of what is tested.
    processUntil([&engine] { return engine.runningWorkers() == 0; });
}

// A fingerprint may move on only for a conversation whose batch was answered, so a partial run
// retries exactly the failed part next time.
TEST(AppStateDiscovery, BatchOutcomesSetTheFlagsAndOnlySettledConversationsTakeNewFingerprints) {
    struct Case {
        const char *name;
        int failing; // of three batches
        bool failed, partial;
        const char *stage;
    };
    const Case cases[] = {
        {"all batches answer", 0, false, false, "ok"},
        {"one batch fails", 1, false, true, "partial"},
        {"every batch fails", 3, true, false, "failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateEnv env;
        auto state = env.make();
        const auto threads = markedThreads(40, env.now); // 18 + 18 + 4
        const auto old = stalePrints(threads);
        Cache::save(old, {}, env.support());
        // The triage answer cannot be read, so every candidate wakes.
        env.relay.script("/v1/chat", textReply("not json"));
        // The batch replies are queued behind the triage reply, failures first. With failing = 1
        // the relay answers 503, then twice with no tasks, which gives the partial stage.
        for (int i = 0; i < 3; ++i)
            env.relay.script("/v1/chat",
                             i < c.failing ? FakeReply::withStatus(503, "down") : textReply(kNoTasks));
        discover(*state, threads);

        EXPECT_EQ(state->workAnalysisFailed(), c.failed);
        EXPECT_EQ(state->workAnalysisIsPartial(), c.partial);
        EXPECT_TRUE(hasEvent(env, std::string("kiv_scan_completed:") + c.stage + "=0"));
        const auto batches = chatRequests(env.relay, "priority_inbox");
        // The loop below relies on this count, since it ties the position of a request to the
        // reply it received.
        ASSERT_EQ(batches.size(), 3u);
        const auto current = Cache::fingerprints(threads);
        const auto cached = Cache::load(env.now, env.support())->fingerprints;
        // Answers go out in arrival order: the first `failing` requests got the failures.
        for (std::size_t b = 0; b < batches.size(); ++b)
            for (const auto &t : threads) {
                // Finds which batch a conversation travelled in by the marker in its text. The
                // trailing blank keeps a handle from matching a longer one that begins with it.
                if (batches[b].body.find("about " + t.handleID + " ") == std::string::npos) continue;
                // With failing = 1, the conversations in request 0 must keep their old
                // fingerprints, while those in requests 1 and 2 take the current ones.
                const bool batchFailed = static_cast<int>(b) < c.failing;
                EXPECT_EQ(cached.at(t.handleID), batchFailed ? old.at(t.handleID) : current.at(t.handleID))
                    << t.handleID;
            }
    }
}

TEST(AppStateDiscovery, ProgressFollowsTheWavesAndClearsAtTheEnd) {
    AppStateEnv env;
    env.relay.script("/v1/chat", textReply(kNoTasks));
    auto state = env.make();
    // The progress is read inside the signal handler, so each entry is the value at that moment;
    // the empty optional stands for progress being cleared.
    std::vector<std::optional<std::pair<int, int>>> seen;
    QObject::connect(state.get(), &KivAppState::discoveryProgressChanged,
                     [&] { seen.push_back(state->discoveryProgress()); });
    // 7 * 18 = 126 conversations fill seven batches of 18.
    discover(*state, markedThreads(7 * 18, env.now));

    // Batches go in waves of three, so the count moves to 3, 6 and then 7 of 7. The last signal
    // clears it, and there is none for 0 of 7.
    const std::vector<std::optional<std::pair<int, int>>> expected = {std::pair(3, 7), std::pair(6, 7),
                                                                      std::pair(7, 7), std::nullopt};
    EXPECT_EQ(seen, expected);
}

TEST(AppStateDiscovery, ATriageNoteGoesToTheWatchListInsteadOfTheModel) {
    AppStateEnv env;
    auto state = env.make();
    const auto threads = markedThreads(1, env.now);
    // The outdated fingerprints are what brings the conversation to triage; without a cache the
    // run would skip it.
    Cache::save(stalePrints(threads), {}, env.support());
    // The key t0 stands for the first candidate in the triage request, here the only thread.
    env.relay.script(
        "/v1/chat", textReply(R"({"decisions":[{"key":"t0","action":"note","reason":"waiting on dates"}]})"));
    discover(*state, threads);

    EXPECT_EQ(chatRequests(env.relay, "triage").size(), 1u);
    // A note settles the conversation without a batch: its reason goes to the checklist, dated
    // with the run's clock, and the model is not asked for tasks.
    EXPECT_TRUE(chatRequests(env.relay, "priority_inbox").empty());
    const auto entries = state->checklist().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].handleID, threads[0].handleID);
    EXPECT_EQ(entries[0].reason, "waiting on dates");
    EXPECT_EQ(entries[0].date, env.now);
    EXPECT_EQ(state->watchListCount(), 1);
}

TEST(AppStateDiscovery, ChangedConversationsKeepTheirCachedWorkUnlessAnalysedWhole) {
    AppStateEnv env;
    auto state = env.make();
    auto grown = markedThread("+15552019001", env.now);
    auto edited = markedThread("+15552019002", env.now);
    // The copy is cut to two messages and fingerprinted in place of the full thread, so the cache
    // describes the conversation before it grew.
    auto before = grown;
    before.messages.resize(2);
    Cache::Fingerprints previous = Cache::fingerprints({before, edited});
    // The edit has to follow the fingerprinting above, or the cache would already hold the edited
    // text and the conversation would count as unchanged.
    edited.messages.back().text += " (edited)";
    Cache::save(previous,
                {item("reply-grown", grown.handleID, "Send the deck", env.now),
                 item("reply-edited", edited.handleID, "Book the venue", env.now)},
                env.support());
    // The grown conversation wakes and is analysed from its new messages on, its open item given
    // as an incumbent; the edited one is ignored, so its cached item is put back.
    env.relay.script("/v1/chat", textReply(R"({"decisions":[{"key":"t0","action":"wake"},)"
                                           R"({"key":"t1","action":"ignore"}]})"));
    // Used by the single batch that follows triage. Its empty task list would remove the open item
    // if it were taken as the full picture.
    env.relay.script("/v1/chat", textReply(kNoTasks));
    // The order matters: the triage reply uses t0 for the grown thread and t1 for the edited one.
    discover(*state, {grown, edited});

    const auto batches = chatRequests(env.relay, "priority_inbox");
    ASSERT_EQ(batches.size(), 1u);
    // The title of the cached item must be in the request, which shows that the model was told
    // about the work already open.
    EXPECT_NE(batches[0].body.find("Send the deck"), std::string::npos);
    EXPECT_EQ(batches[0].body.find("about " + edited.handleID), std::string::npos);
    // Sorted because carried and restored items may come in another order than they were saved;
    // the test is about which ones remain.
    auto kept = discoveryIds(state->allWorkItems());
    std::sort(kept.begin(), kept.end());
    // reply-grown stays although the answer lists no tasks: the model saw the messages from the
    // new ones on, so its silence about older work does not close it.
    EXPECT_EQ(kept, (std::vector<std::string>{"reply-edited", "reply-grown"}));
}

TEST(AppStateDiscovery, ChangedConversationsOutsideTheTriageAreLookedAtWithoutASend) {
    AppStateEnv env;
    auto state = env.make();
    // The silent thread stands between the two active ones and is left out by its age of 20 days,
    // not by its place in the list.
    const std::vector<ContactThread> threads = {markedThread("+15552011000", env.now),
                                                markedThread("+15552012000", env.now, 20),
                                                markedThread("+15552013000", env.now)};
    Cache::save(stalePrints(threads), {}, env.support());
    // The triage answer cannot be read, so every candidate wakes.
    env.relay.script("/v1/chat", textReply("not json"));
    env.relay.script("/v1/chat", textReply(kNoTasks));
    discover(*state, threads);

    const auto sent = requestsTo(env.relay, "/v1/chat");
    // One request for triage and one for the batch; both must carry the two recent conversations.
    ASSERT_EQ(sent.size(), 2u);
    for (const auto &request : sent) {
        EXPECT_NE(request.body.find("about +15552011000 "), std::string::npos);
        EXPECT_NE(request.body.find("about +15552013000 "), std::string::npos);
        // Silent for 20 days: no candidate, never sent.
        EXPECT_EQ(request.body.find("+15552012000"), std::string::npos);
    }
    // Every changed conversation counts as looked at, the silent one too.
    EXPECT_EQ(Cache::load(env.now, env.support())->fingerprints, Cache::fingerprints(threads));
    // An unreadable triage answer is no failure of the run, because waking every candidate makes
    // up for it.
    EXPECT_FALSE(state->workAnalysisFailed());
}

// The generation changes while a batch is under way. The late answer must then leave the state,
// the cache and the completion event alone.
TEST(AppStateDiscovery, ASupersededDiscoveryPublishesNothing) {
    AppStateEnv env;
    // The delay of 300 ms keeps the answer outstanding long enough for the test to step in between
    // request and reply.
    env.relay.script("/v1/chat", textReply(kNoTasks, std::chrono::milliseconds(300)));
    auto state = env.make();
    const auto threads = markedThreads(2, env.now);
    const auto cacheFile = Cache::fileURL(env.support());
    Cache::save({}, {item("reply-a", threads[0].handleID, "Send the deck", env.now)}, env.support());
    const auto before = fileText(cacheFile);
    // Started by hand instead of through discover(), which would wait for the end and leave no
    // moment to supersede the run.
    state->setAnalyzingWork(true);
    state->discoverWork(threads, {});
    // Waits until the relay has received the batch, so the change of generation meets a request in
    // flight and not a run that has yet to send.
    ASSERT_TRUE(processUntil([&] { return !chatRequests(env.relay, "priority_inbox").empty(); }));
    AppStateAccess::newAnalysisGeneration(*state);
    ASSERT_TRUE(finishDiscovery(*state));

    // The flag stays set because it now belongs to the newer analysis; the old run clearing it
    // would show that one as finished.
    EXPECT_TRUE(state->isAnalyzingWork());
    EXPECT_FALSE(state->lastUpdated());
    EXPECT_FALSE(state->discoveryProgress());
    EXPECT_EQ(fileText(cacheFile), before);
    EXPECT_FALSE(hasEvent(env, "kiv_scan_completed:ok=0"));
}

// Three cached items meet three closed ledger entries. Two share their id with an entry and are
// suppressed; the third repeats an old text under a new id and a later date, so it comes back as
// new work.
TEST(AppStateDiscovery, TheLedgerHidesRepeatedWorkAndLogsTheReconcile) {
    AppStateEnv env;
    auto state = env.make();
    const auto threads = markedThreads(1, env.now);
    const auto &handle = threads[0].handleID;
    const auto earlier = env.now.adding(-3 * brevane::kSecondsPerDay);
    KivWorkLedger::Entry done("reply-x1", brevane::KivWorkQueue::Kind::reply, handle, "Pay the invoice",
                              earlier, KivWorkLedger::Status::done, earlier, std::nullopt);
    KivWorkLedger::Entry dismissed("reply-x2", brevane::KivWorkQueue::Kind::reply, handle, "Water the plants",
                                   earlier, KivWorkLedger::Status::dismissed, earlier, std::nullopt);
    // Same handle and wording as reply-new below but another id, closed three days before that
    // item's date. This is the pair behind "1 revived".
    KivWorkLedger::Entry closedBefore("reply-old", brevane::KivWorkQueue::Kind::reply, handle,
                                      "Send the signed contract", earlier, KivWorkLedger::Status::done,
                                      earlier, std::nullopt);
    // Written after start-up so the launch reconcile does not see them first.
    KivWorkLedger::save({done, dismissed, closedBefore}, env.support());
    // This state reads the ledger as it starts, while the cache is written after it, so the items
    // first meet the ledger during the discovery.
    auto reloaded = env.make();
    Cache::save(Cache::fingerprints(threads),
                {item("reply-x1", handle, "Pay the invoice", earlier),
                 item("reply-x2", handle, "Water the plants", earlier),
                 item("reply-new", handle, "Send the signed contract", env.now)},
                env.support());

    discover(*reloaded, threads);
    const auto lines = env.pass.logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().at("kind"), "ledger_reconcile");
    // Suppressed are reply-x1 and reply-x2, revived is reply-new. The event below carries the
    // suppressed count, 2.
    EXPECT_EQ(lines.back().at("detail"), "2 suppressed, 0 migrated, 1 revived");
    EXPECT_TRUE(hasEvent(env, "kiv_ledger:reconciled=2"));
    // Suppressed items join the done ones (saved) but stay in the list the Desk filters.
    EXPECT_EQ(reloaded->dispositions().completedIDs, (std::set<std::string>{"reply-x1", "reply-x2"}));
    EXPECT_EQ(lumora::KivDispositionStore::decode(fileText(env.decisionsFile())).completedIDs,
              reloaded->dispositions().completedIDs);
    // All three items stay in the full list and the visible one drops the two suppressed, so
    // hiding is left to the dispositions.
    EXPECT_EQ(reloaded->allWorkItems().size(), 3u);
    EXPECT_EQ(discoveryIds(reloaded->visibleWorkItems()), std::vector<std::string>{"reply-new"});
}

// In the demo discoverWork returns without starting a run. The flag must be cleared in the call
// itself, which is why it is checked at once, with no event loop in between; left set, it would
// show an analysis that never ends.
TEST(AppStateDiscovery, DemoModeOnlyClearsTheAnalysingFlag) {
    AppStateEnv env;
    auto state = env.make({"--demo"});
    state->setAnalyzingWork(true);
    state->discoverWork(markedThreads(2, env.now), {});
    EXPECT_FALSE(state->isAnalyzingWork());
    EXPECT_FALSE(AppStateAccess::isDiscovering(*state));
    EXPECT_TRUE(requestsTo(env.relay, "/v1/chat").empty());
}
