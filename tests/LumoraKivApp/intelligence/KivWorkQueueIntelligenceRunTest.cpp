/*
 * Runs wqi::discover against a scripted fake relay and checks both ends: the requests, log lines
 * and events that went out, and the items, counts, failure and analysed handles that came back.
 * The helpers build threads and carried items around one fixed time, and answers are scripted
 * before discover is called. Threads are cut into batches of up to 18 and sent in waves of at most
 * three, with progress reported after each wave. A failed batch keeps its handles out of the
 * analysed set, while carried items survive it.
 */
#include "LumoraKivApp/intelligence/KivWorkQueueIntelligence.hpp"

#include "tests/LumoraKivApp/intelligence/PassTestEnv.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace lumora;
using namespace lumora::test;
namespace wqi = lumora::KivWorkQueueIntelligence;
using brevane::ContactThread;
using brevane::Date;
using brevane::RawMessage;
using Kind = brevane::KivWorkQueue::Kind;
using Item = brevane::KivWorkQueue::Item;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Ages count back from this fixed time, which is also the `now` given to discover, so age limits
// and prompts do not depend on the real clock.
const Date kRunNow = Date::fromUnixSeconds(1'780'000'000);

// Messages are in time order, a minute apart, the last one `newestAgo` seconds before kRunNow:
// with the defaults the ages are 240, 180, 120 and 60 seconds. The bool alternates from false, so
// two or more messages hold both values.
ContactThread runActive(std::string handle, int count = 4, double newestAgo = 60) {
    std::vector<RawMessage> m;
    for (int i = 0; i < count; ++i)
        m.push_back({kRunNow.adding(-(newestAgo + (count - 1 - i) * 60.0)), i % 2 == 1,
                     "message " + std::to_string(i), true});
    return {std::move(handle), std::nullopt, std::nullopt, std::move(m)};
}

// `n` eligible threads, the first the most recent.
std::vector<ContactThread> threads(int n) {
    std::vector<ContactThread> out;
    // Each thread is one second older than the one before, so recency has no ties and it is fixed
    // which thread lands in which batch.
    for (int i = 0; i < n; ++i)
        out.push_back(runActive("+1555" + std::to_string(1000000 + i), 4, 60.0 + i));
    return out;
}

wqi::DiscoveryInput input(std::vector<ContactThread> t) {
    wqi::DiscoveryInput in;
    in.threads = std::move(t);
    in.now = kRunNow;
    return in;
}

// The caller picks the score because results are ranked by it: a test uses it to place the item
// above or below a new task.
Item carriedItem(std::string id, std::string handle, std::string title, double score) {
    return Item(std::move(id), Kind::reply, std::move(handle), "Lee", std::move(title), "asked",
                {kRunNow.adding(-7200), false, "old", true}, 2, score);
}

// A task for thread_0 anchored on its newest message (index 3 of a four-message window).
const std::string kTaskAnswer =
    R"({"tasks":[{"threadKey":"thread_0","kind":"request","title":"Send the signed contract",)"
    R"("reason":"They asked for it today","evidenceIndices":[2,3],"anchorIndex":3,"priority":4}]})";

// Filled in the progress callback under the mutex; the vectors are read without it once discover
// has returned.
struct Progress {
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    std::vector<std::size_t> requestsSeen;
};

// Requests name threads by key and results by handle, so this turns a batch into the form
// analyzedHandleIDs uses.
std::set<std::string> handlesOf(const wqi::Batch &b) {
    std::set<std::string> out;
    for (const auto &[k, t] : b.threadsByKey)
        out.insert(t.handleID);
    return out;
}

} // namespace

// The answer wraps its JSON in prose and a code fence, so this also covers finding the JSON in a
// chatty reply. The 20-day-old thread counts as analysed although it was never sent: passing over
// a thread settles it, a failed batch does not.
TEST(KivWorkQueueIntelligenceRun, OneBatchEndToEnd) {
    FakeRelay relay;
    relay.script("/v1/chat", textReply("Sure.\n```json\n" + kTaskAnswer + "\n```"));
    relay.script("/v1/events", FakeReply::withStatus(204));
    PassEnv env(&relay);
    auto in = input(threads(2));
    in.threads.push_back(runActive("+15559999999", 3, 20 * 86400.0)); // too old: never sent
    in.names = {{"+15551000000", "Dana Row"}};
    in.dismissedTitles = {"Book the venue"};
    in.carried = {carriedItem("reply-old", "+15558888888", "Answer Lee", 5)};

    auto result = wqi::discover(in, env.services);
    EXPECT_EQ(result.batchCount, 1);
    EXPECT_EQ(result.completedBatchCount, 1);
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.analyzedHandleIDs,
              (std::set<std::string>{"+15551000000", "+15551000001", "+15559999999"}));
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.items[0].title, "Send the signed contract"); // about 9 against the carried 5
    EXPECT_EQ(result.items[0].displayName, "Dana Row");
    EXPECT_EQ(result.items[1].id, "reply-old");

    auto chats = requestsTo(relay, "/v1/chat");
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].header("x-lumora-feature"), "priority_inbox");
    auto body = chats[0].json();
    EXPECT_EQ(body["model"], "anthropic");
    EXPECT_EQ(body["max_tokens"], 12288);
    EXPECT_EQ(body["round"], 0);
    const auto batches = wqi::makeBatches(in.threads, in.names, {}, kRunNow, std::nullopt, {}, {});
    EXPECT_EQ(body["system"][0]["text"], wqi::systemPrompt(kRunNow, in.dismissedTitles));
    EXPECT_EQ(body["messages"][0]["content"][0]["text"], batches.at(0).payload());
    // The message must carry keys such as thread_0 instead of handles. The handles of this test
    // begin with +1555, so one search covers them.
    EXPECT_EQ(body["messages"][0]["content"][0]["text"].get<std::string>().find("+1555"), std::string::npos);

    auto lines = env.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["kind"], "discover_batch");
    EXPECT_EQ(lines[0]["detail"], "2 conversations");
    EXPECT_EQ(lines[0]["bytes"], batches.at(0).payload().size());
    // The event is posted apart from the discover call; reading the relay's requests before this
    // wait could miss it.
    env.telemetry.waitForPosts();
    auto events = requestsTo(relay, "/v1/events");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].json()["event"], "kiv_discovery_batch");
    EXPECT_EQ(events[0].json()["stage"], "done");
}

TEST(KivWorkQueueIntelligenceRun, ResolutionsRemoveCarriedWork) {
    FakeRelay relay;
    relay.script("/v1/chat",
                 textReply(R"({"tasks":[],"resolved":[{"threadKey":"thread_0","itemID":"reply-open",)"
                           R"("evidenceIndices":[24],"reason":"Answered in the last message"}]})"));
    PassEnv env(&relay);
    const std::string h = "+15551000000";
    auto in = input({runActive(h, 30)});
    in.appendedAfterMessageCount = {{h, 25}};
    // The same item is given twice: as incumbent of its handle, where the resolution names it by
    // id, and in `carried`, the list it must disappear from.
    Item open = carriedItem("reply-open", h, "Answer Dana about dates", 5);
    in.incumbentByHandle = {{h, {open}}};
    in.carried = {open, carriedItem("reply-other", "+15558888888", "Answer Lee", 4)};
    auto result = wqi::discover(in, env.services);
    EXPECT_EQ(result.completedBatchCount, 1);
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].id, "reply-other");
}

// 73 threads make batches of 18, 18, 18, 18 and 1, hence waves of three and two. The relay repeats
// its last scripted reply, so all five batches get the answer about thread_0. Only the first batch
// holds that key, which is why one item is expected and not five.
TEST(KivWorkQueueIntelligenceRun, FiveBatchesRunInWavesOfThree) {
    FakeRelay relay;
    relay.script("/v1/chat", textReply(kTaskAnswer, 300ms));
    PassEnv env(&relay);
    Progress progress;
    auto result = wqi::discover(input(threads(73)), env.services,
                                [&](std::int64_t done, std::int64_t total, const std::vector<Item> &items) {
                                    std::lock_guard lock(progress.mutex);
                                    progress.calls.emplace_back(done, total);
                                    // Counted inside the callback, because after discover returns
                                    // the count would be 5 whatever the waves did.
                                    progress.requestsSeen.push_back(requestsTo(relay, "/v1/chat").size());
                                    EXPECT_EQ(items.size(), 1u); // thread_0 sits in the first batch
                                });
    EXPECT_EQ(result.batchCount, 5);
    EXPECT_EQ(result.completedBatchCount, 5);
    EXPECT_EQ(result.analyzedHandleIDs.size(), 73u);
    EXPECT_EQ(result.items.size(), 1u);
    EXPECT_EQ(progress.calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 5}, {5, 5}}));
    // When the first wave has finished, the second has not started: never more than 3 in flight.
    EXPECT_EQ(progress.requestsSeen, (std::vector<std::size_t>{3, 5}));
    EXPECT_EQ(env.logLines().size(), 5u);
}

// The scripted replies are used in order, so the 429 goes to whichever of the three concurrent
// requests arrives first. The other two batches still complete, and the run reports the failure
// next to their results.
TEST(KivWorkQueueIntelligenceRun, AtCapacityBatchDoesNotStopTheOthers) {
    FakeRelay relay;
    relay.script("/v1/chat", FakeReply::withStatus(429, R"({"error":"busy"})"));
    relay.script("/v1/chat", textReply(R"({"tasks":[]})"));
    PassEnv env(&relay);
    auto in = input(threads(40)); // 18 + 18 + 4
    const auto batches = wqi::makeBatches(in.threads, {}, {}, kRunNow, std::nullopt, {}, {});
    ASSERT_EQ(batches.size(), 3u);
    auto result = wqi::discover(in, env.services);
    EXPECT_EQ(result.batchCount, 3);
    EXPECT_EQ(result.completedBatchCount, 2);
    EXPECT_EQ(result.failure, wqi::Failure::atCapacity);

    // The first request to arrive got the 429; find its batch by its first thread key.
    const auto first = requestsTo(relay, "/v1/chat").at(0).json();
    // The payload is a JSON array of thread records. Keys are not reused between batches, so the
    // first record's key is enough to pick the batch.
    const auto records = json::parse(first["messages"][0]["content"][0]["text"].get<std::string>());
    const std::string key = records.at(0)["threadKey"];
    std::set<std::string> failed;
    for (const auto &b : batches)
        if (b.threadsByKey.contains(key)) failed = handlesOf(b);
    ASSERT_FALSE(failed.empty());
    for (const auto &h : failed)
        EXPECT_FALSE(result.analyzedHandleIDs.contains(h)) << h;
    // 36 handles if the batch of four failed, 22 if one of the batches of 18 did.
    EXPECT_EQ(result.analyzedHandleIDs.size(), 40u - failed.size());
}

TEST(KivWorkQueueIntelligenceRun, FailuresOfTheAnswerAndTheRelay) {
    // The second case is valid JSON, but its one task lacks `priority`; that fails the whole
    // batch, just as prose without JSON does.
    struct Case {
        const char *name;
        FakeReply reply;
        wqi::Failure failure;
    } cases[] = {
        {"unreadable answer", textReply("No tasks today."), wqi::Failure::invalidResponse},
        {"task without priority",
         textReply(R"({"tasks":[{"threadKey":"thread_0","kind":"reply","title":"Answer","reason":"why",)"
                   R"("evidenceIndices":[1],"anchorIndex":1}]})"),
         wqi::Failure::invalidResponse},
        {"server error", FakeReply::withStatus(503, "upstream down"), wqi::Failure::other},
        {"app secret refused", FakeReply::withStatus(401, "bad secret"), wqi::Failure::refused},
    };
    for (auto &c : cases) {
        // A relay and environment per case keep replies and log lines from running over into the
        // next, so one log line means this batch was logged although it failed.
        FakeRelay relay;
        relay.script("/v1/chat", c.reply);
        PassEnv env(&relay);
        auto in = input(threads(2));
        in.carried = {carriedItem("reply-old", "+15558888888", "Answer Lee", 9)};
        auto result = wqi::discover(in, env.services);
        EXPECT_EQ(result.completedBatchCount, 0) << c.name;
        EXPECT_EQ(result.failure, c.failure) << c.name;
        EXPECT_TRUE(result.analyzedHandleIDs.empty()) << c.name;
        ASSERT_EQ(result.items.size(), 1u) << c.name;
        EXPECT_EQ(env.logLines().size(), 1u) << c.name;
    }
}

// Opening and closing a relay yields a port that was just given up. Address and secret are both
// set, so the failure must come from the connection and not from missing configuration.
TEST(KivWorkQueueIntelligenceRun, UnreachableRelayIsItsOwnFailure) {
    int port;
    {
        FakeRelay closed;
        port = closed.port();
    } // nothing listens there any more
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    KivTelemetry telemetry(
        defaults,
        BundleInfo::fromStrings({{kRelayBaseURLKey, "http://127.0.0.1:" + std::to_string(port)},
                                 {kRelaySecretKey, "app-secret"}}),
        "Linux 6.1");
    KivPassServices services(telemetry);
    auto result = wqi::discover(input(threads(1)), services);
    EXPECT_EQ(result.failure, wqi::Failure::unreachable);
}

// Progress is reported between waves, so a stop requested in the callback is seen before the
// second wave starts. The first wave's work is kept: three batches of 18 give 54 analysed handles.
TEST(KivWorkQueueIntelligenceRun, CancellingBetweenWavesSendsNoFurtherRequest) {
    FakeRelay relay;
    relay.script("/v1/chat", textReply(kTaskAnswer, 100ms));
    PassEnv env(&relay);
    std::stop_source source;
    int calls = 0;
    auto result = wqi::discover(
        input(threads(73)), env.services,
        [&](std::int64_t, std::int64_t, const std::vector<Item> &) {
            ++calls;
            source.request_stop();
        },
        source.get_token());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(requestsTo(relay, "/v1/chat").size(), 3u);
    EXPECT_EQ(result.batchCount, 5);
    EXPECT_EQ(result.completedBatchCount, 3);
    EXPECT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.analyzedHandleIDs.size(), 54u);

    // Cancelled before the first wave: nothing is sent and the carried work comes back.
    std::stop_source early;
    early.request_stop();
    auto in = input(threads(5));
    in.carried = {carriedItem("reply-old", "+15558888888", "Answer Lee", 9)};
    // The relay is the one used above, so its request count must stay at 3. The five threads still
    // make one batch, which is counted although it is not sent.
    auto none = wqi::discover(in, env.services, nullptr, early.get_token());
    EXPECT_EQ(requestsTo(relay, "/v1/chat").size(), 3u);
    EXPECT_EQ(none.completedBatchCount, 0);
    EXPECT_EQ(none.batchCount, 1);
    EXPECT_TRUE(none.analyzedHandleIDs.empty());
    EXPECT_EQ(none.items.size(), 1u);
}

TEST(KivWorkQueueIntelligenceRun, NothingToSendOrNoRelay) {
    FakeRelay relay;
    relay.script("/v1/chat", textReply(kTaskAnswer));
    PassEnv env(&relay);
    // The first thread is too old at 20 days; the second is recent, so it is its five-digit handle
    // that rules it out. Both still count as analysed.
    auto in = input({runActive("+15551000000", 3, 20 * 86400.0), runActive("55555")});
    // Given lowest score first, so "a" in front shows that carried items are sorted even when no
    // batch runs.
    in.carried = {carriedItem("b", "+15558888888", "Answer Lee", 1),
                  carriedItem("a", "+15557777777", "Call Ann", 5)};
    bool progressed = false;
    auto result = wqi::discover(
        in, env.services, [&](std::int64_t, std::int64_t, const std::vector<Item> &) { progressed = true; });
    EXPECT_FALSE(progressed);
    EXPECT_EQ(requestsTo(relay, "/v1/chat").size(), 0u);
    EXPECT_EQ(result.batchCount, 0);
    EXPECT_EQ(result.completedBatchCount, 0);
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.analyzedHandleIDs, (std::set<std::string>{"+15551000000", "55555"}));
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.items[0].id, "a");

    // Without a configured relay the batch is counted but fails before a log line is written, and
    // its handles stay unanalysed.
    PassEnv unconfigured(nullptr);
    auto offline = wqi::discover(input(threads(3)), unconfigured.services);
    EXPECT_EQ(offline.batchCount, 1);
    EXPECT_EQ(offline.completedBatchCount, 0);
    EXPECT_EQ(offline.failure, wqi::Failure::notConfigured);
    EXPECT_TRUE(offline.analyzedHandleIDs.empty());
    EXPECT_TRUE(unconfigured.logLines().empty());
}

TEST(KivWorkQueueIntelligenceRun, AsyncReportsOnTheWorkerThread) {
    FakeRelay relay;
    relay.script("/v1/chat", textReply(kTaskAnswer, 50ms));
    PassEnv env(&relay);
    // Setting the promise on the worker after the progress callback makes progressThread readable
    // here without a lock once get() returns. A second set_value would throw, so the completion
    // must run only once.
    std::promise<std::pair<std::thread::id, wqi::DiscoveryResult>> delivered;
    std::thread::id progressThread;
    auto worker = wqi::discoverAsync(
        input(threads(2)), env.services,
        [&](std::int64_t, std::int64_t, const std::vector<Item> &) {
            progressThread = std::this_thread::get_id();
        },
        [&](wqi::DiscoveryResult r) {
            delivered.set_value({std::this_thread::get_id(), std::move(r)});
        });
    auto future = delivered.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    auto [thread, result] = future.get();
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(progressThread, thread);
    EXPECT_EQ(result.completedBatchCount, 1);
}

TEST(KivWorkQueueIntelligenceRun, BatchesOfAWaveAreInFlightTogether) {
    FakeRelay relay;
    FakeReply held = textReply(R"({"tasks":[]})");
    held.holdAfter = 0;
    relay.script("/v1/chat", held);
    PassEnv env(&relay);
    // discover blocks while the answers are held, so it needs a thread of its own; 40 threads make
    // three batches, one full wave.
    auto running =
        std::async(std::launch::async, [&] { return wqi::discover(input(threads(40)), env.services); });
    // Every answer is held: one after another, the second request would never come.
    EXPECT_TRUE(relay.waitForRequests(3, 30s));
    // Reached even when the wait fails, since EXPECT_TRUE does not return. Leaving earlier would
    // make the destructor of the std::async future wait on answers still held.
    relay.release();
    EXPECT_EQ(running.get().completedBatchCount, 3);
}
