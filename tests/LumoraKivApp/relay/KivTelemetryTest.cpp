/*
 * Checks usage events posted to the relay in the background, and the identity values that go with
 * them. Calling event only queues the work; a telemetry thread posts it, so tests that read the
 * relay's requests first call waitForPosts or wait for a request count. Settings come from the
 * environment's stored defaults and bundle. The later tests hold the relay's answers back to show
 * that callers are not blocked, that queue and open posts are bounded, and that destroying the
 * telemetry object ends its thread promptly.
 */
#include "LumoraKivApp/relay/KivTelemetry.hpp"

#include "tests/LumoraKivApp/relay/RelayTestEnv.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <thread>

using namespace lumora;
using namespace lumora::test;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The stage is present in the body even when empty, whereas the value is present only if the
// caller gave one.
TEST(KivTelemetry, EventBodyCarriesStageAlwaysAndValueOnlyWhenGiven) {
    FakeRelay relay;
    relay.script("/v1/events", FakeReply::withStatus(204));
    RelayEnv env(relay);
    env.telemetry->event("kiv_app_opened", "");
    // Waiting after each event fixes which request is recorded first, so the checks below can go
    // by index.
    env.telemetry->waitForPosts();
    env.telemetry->event("kiv_action_created", "smart_list", 0.0);
    env.telemetry->waitForPosts();

    auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v1/events");
    // Events belong to no chat feature, so that header is absent although the telemetry headers
    // are sent.
    EXPECT_FALSE(requests[0].header("x-lumora-feature").has_value());
    EXPECT_EQ(requests[0].header("x-lumora-telemetry"), "1");
    auto first = requests[0].json();
    EXPECT_EQ(first["event"], "kiv_app_opened");
    EXPECT_EQ(first["stage"], "");
    EXPECT_FALSE(first.contains("value"));
    EXPECT_FALSE(first.contains("email"));
    EXPECT_FALSE(first.contains("user_name"));
    EXPECT_EQ(first["app_version"], "1.4");
    EXPECT_EQ(first["os_version"], "Linux 6.1");
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The 30 second margin covers the time between making the event and reading the clock here. It
    // still catches a wrong unit, such as milliseconds.
    EXPECT_NEAR(first["occurred_at_epoch"].get<double>(), now, 30.0);
    // A value of zero counts as given and must not be dropped as if it were missing.
    EXPECT_EQ(requests[1].json()["value"], 0);
}

// Outer whitespace goes from both values, but only the address is lower-cased; the name keeps its
// capitals.
TEST(KivTelemetry, IdentityIsTrimmedAndTheAddressLowerCased) {
    FakeRelay relay;
    relay.script("/v1/events", FakeReply::withStatus(204));
    RelayEnv env(relay);
    env.telemetry->setIdentity("  Ada Lovelace \n", "\t Ada@Example.COM  ");
    EXPECT_EQ(env.telemetry->userName(), "Ada Lovelace");
    EXPECT_EQ(env.telemetry->userEmail(), "ada@example.com");
    env.telemetry->event("kiv_parse", "ok", 1234.5);
    env.telemetry->waitForPosts();
    auto body = relay.requests().at(0).json();
    EXPECT_EQ(body["user_name"], "Ada Lovelace");
    EXPECT_EQ(body["email"], "ada@example.com");
    EXPECT_EQ(body["value"], 1234.5);

    // Values that are blank after trimming clear the identity rather than being sent as empty
    // texts, and the next event must no longer carry the old one.
    env.telemetry->setIdentity("", " ");
    EXPECT_FALSE(env.telemetry->userName().has_value());
    EXPECT_FALSE(env.telemetry->userEmail().has_value());
    env.telemetry->event("kiv_parse", "ok");
    env.telemetry->waitForPosts();
    auto later = relay.requests().at(1).json();
    EXPECT_FALSE(later.contains("user_name"));
    EXPECT_FALSE(later.contains("email"));
}

// Four separate reasons to send nothing: demo mode, the disabling setting, a value that is not
// finite, and a missing secret. They share one relay, so a single count at the end covers them.
TEST(KivTelemetry, NothingIsSentWhenSwitchedOffOrUnconfigured) {
    FakeRelay relay;
    relay.script("/v1/events", FakeReply::withStatus(204));
    {
        RelayEnv env(relay);
        env.telemetry->setDemoMode(true);
        env.telemetry->event("kiv_app_opened", "");
    }
    {
        RelayEnv env(relay);
        env.defaults.setBool(kTelemetryDisabledKey, true);
        env.telemetry->event("kiv_app_opened", "");
    }
    {
        RelayEnv env(relay);
        // JSON has no number for NaN or infinity, so such an event is dropped whole instead of
        // being sent with an altered value.
        env.telemetry->event("kiv_parse", "ok", std::nan(""));
        env.telemetry->event("kiv_parse", "ok", INFINITY);
    }
    {
        RelayEnv env(
            std::map<std::string, std::string>{{kRelayBaseURLKey, relay.baseURL()}, {kRelaySecretKey, ""}});
        env.telemetry->event("kiv_app_opened", "");
        env.telemetry->waitForPosts();
        // Reading the analytics id creates and stores it, so an unconfigured client must not get
        // as far as asking for it.
        EXPECT_FALSE(env.defaults.string(kAnalyticsIDKey).has_value()) << "the analytics id was made";
    }
    // Posting happens in the background; the pause gives a stray post time to arrive before the
    // count is read.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(relay.requestCount(), 0u);
}

// The relay holds its answers for 5 seconds, so quick returns from event show that the caller does
// not wait for them.
TEST(KivTelemetry, EventReturnsAtOnceWhileTheRelayIsSlow) {
    FakeRelay relay;
    FakeReply slow = FakeReply::withStatus(204);
    slow.headDelay = 5s;
    relay.script("/v1/events", slow);
    RelayEnv env(relay);
    auto start = Clock::now();
    env.telemetry->event("kiv_work_action", "done");
    env.telemetry->event("kiv_work_action", "dismissed");
    EXPECT_LT(Clock::now() - start, 1s);
    // Both requests must arrive within 3 seconds, before the first answer is due at 5, so the
    // second post cannot have waited for the first to finish.
    EXPECT_TRUE(relay.waitForRequests(2, 3s));
    start = Clock::now();
    env.telemetry.reset(); // stops the posts still waiting for their answer
    EXPECT_LT(Clock::now() - start, 2s);
}

// The analytics id is made on first use, stored, and then reused. A stored value is taken as it
// is, even an empty one, and is not replaced by a new id.
TEST(KivTelemetry, IdentityValues) {
    RelayEnv env(std::map<std::string, std::string>{});
    auto id = env.telemetry->analyticsID();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(brevane::isUUID(id));
    EXPECT_EQ(id, brevane::text::upper(id));
    EXPECT_EQ(env.telemetry->analyticsID(), id);
    EXPECT_EQ(env.defaults.string(kAnalyticsIDKey), id);

    env.defaults.setString(kAnalyticsIDKey, "");
    EXPECT_EQ(env.telemetry->analyticsID(), "") << "a stored empty text is used as found";

    EXPECT_EQ(env.telemetry->appVersion(), "dev");
    // The version falls back to "dev" both when the bundle has none and when it holds something
    // other than text.
    KivTelemetry numbered(env.defaults, BundleInfo(json{{kShortVersionKey, 3}}), "x");
    EXPECT_EQ(numbered.appVersion(), "dev") << "a number is not a version text";

    // Only the first two parts of the version are kept, and a missing second part becomes 0: "26"
    // gives 26.0, and "6.1.0-18-amd64" gives 6.1 with the kernel suffix gone.
    struct Case {
        const char *name, *version, *text;
    } cases[] = {{"macOS", "15.2.1", "macOS 15.2"},
                 {"macOS", "14.5", "macOS 14.5"},
                 {"macOS", "26", "macOS 26.0"},
                 {"Linux", "6.1.0-18-amd64", "Linux 6.1"}};
    for (const auto &c : cases)
        EXPECT_EQ(KivTelemetry::osVersionText(c.name, c.version), c.text);
    EXPECT_FALSE(KivTelemetry::currentOSVersion().empty());
}

namespace {

// Threads of this process, as the kernel counts them.
std::size_t threadCount() {
    std::size_t n = 0;
    // The kernel keeps one entry per thread in this directory, so counting entries counts threads.
    // It exists only where Linux's /proc is mounted.
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

} // namespace

TEST(KivTelemetry, AThousandEventsAgainstAStalledRelayUseOneThreadAndABoundedQueue) {
    FakeRelay relay;
    FakeReply stalled = FakeReply::withStatus(204);
    stalled.headDelay = 60s; // until the relay stops
    relay.script("/v1/events", stalled);
    RelayEnv env(relay);
    // The relay's own worker threads start with its first request; count after them.
    brevane::net::HttpRequest warm;
    warm.url = relay.baseURL() + "/warm";
    // The temporary client is destroyed at the end of this statement, before the baseline is
    // counted.
    brevane::net::HttpClient().send(warm);

    // Taken before the first event, because the telemetry thread starts with that event and has to
    // show up as the one extra thread.
    const std::size_t before = threadCount();
    for (int i = 0; i < 1000; ++i)
        env.telemetry->event("kiv_work_action", "done", i);
    // The 1 is the warm-up request. Once the cap is reached no further post can start, as none of
    // the open ones gets an answer.
    ASSERT_TRUE(relay.waitForRequests(1 + KivTelemetry::kMaxPostsInFlight, 10s));

    EXPECT_EQ(threadCount(), before + 1) << "one telemetry thread, not one per event";
    // Whatever the thread had taken from the queue when the burst ended, the rest was refused.
    EXPECT_GE(env.telemetry->droppedEvents(),
              1000 - KivTelemetry::kMaxQueuedEvents - KivTelemetry::kMaxPostsInFlight);
    // The upper bound is the case where the thread took nothing during the burst: the queue still
    // accepted its full capacity, and the rest was refused. Each event taken out during the burst
    // makes room for one more, hence the lower bound above.
    EXPECT_LE(env.telemetry->droppedEvents(), 1000 - KivTelemetry::kMaxQueuedEvents);
    EXPECT_EQ(relay.requestCount(), 1 + KivTelemetry::kMaxPostsInFlight)
        << "no more posts at once than the cap";

    env.telemetry.reset(); // stops the thread and drops the stalled posts and the queue
    // Returning to the baseline shows that the thread was joined, not left running behind the
    // destroyed object.
    EXPECT_EQ(threadCount(), before);
}

// The counterpart to the stalled relay: 40 events fit the queue, so none may be dropped once
// answers come.
TEST(KivTelemetry, QueuedEventsAreAllPostedOnceTheRelayAnswers) {
    FakeRelay relay;
    relay.script("/v1/events", FakeReply::withStatus(204));
    RelayEnv env(relay);
    for (int i = 0; i < 40; ++i)
        env.telemetry->event("kiv_parse", "ok", i);
    env.telemetry->waitForPosts();
    EXPECT_EQ(env.telemetry->droppedEvents(), 0u);
    // Posts may arrive in any order, so the distinct values 0 to 39 are gathered in a set instead
    // of being compared one by one.
    std::set<double> values;
    for (const auto &r : relay.requests())
        values.insert(r.json()["value"].get<double>());
    EXPECT_EQ(values.size(), 40u) << "every event posted once";
}
