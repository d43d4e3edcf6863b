/*
 * Exercises the relay's chat client from the outside: what it puts on the wire, how it hands back
 * a streamed reply, and which error each kind of failure becomes. The usual path is to script a
 * reply for a path on a FakeRelay, build a RelayEnv that points at it, and call the chat helper,
 * then compare the recorded request, the returned blocks or the thrown error. Two tests skip the
 * network and call the static body builders directly. Failures surface as different types:
 * KivAIError for configuration, status and connection trouble, StreamError for an error event
 * inside a stream, HttpError for an oversized line, and Cancelled for a stop.
 */
#include "LumoraKivApp/relay/KivAI.hpp"

#include "tests/LumoraKivApp/relay/RelayTestEnv.hpp"

#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace lumora;
using namespace lumora::test;
using brevane::Agent::Block;
using brevane::Agent::ChatMessage;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Order counts here, because the tests compare whole lists. The first four headers go out whatever
// the telemetry setting, the last four only while telemetry is on. The telemetry test cuts this
// list after its fourth entry, so a new header in the first group has to move that cut too.
const std::vector<std::string> kChatHeaders = {
    "content-type",       "x-lumora-app",          "x-lumora-device",      "x-lumora-feature",
    "x-lumora-telemetry", "x-lumora-analytics-id", "x-lumora-app-version", "x-lumora-os-version"};

// Our headers in the order they arrived (the transport adds Host, Accept and Content-Length).
std::vector<std::string> lumoraHeaders(const RecordedRequest &r) {
    std::vector<std::string> out;
    // Searching with rfind from position 0 can match only at the start, so this is a prefix test.
    // The comparison is case-sensitive and expects the recorded names in lower case.
    for (const auto &n : r.headerNames())
        if (n == "content-type" || n.rfind("x-lumora-", 0) == 0) out.push_back(n);
    return out;
}

// Sends one fixed question with no tools and round 0, so a test spells out only what it varies.
// Whatever the client throws passes straight through to the test. Taking the client by value lets
// callers hand over the result of env.ai() directly.
std::vector<Block> chat(KivAI ai, const std::string &feature = "triage", std::int64_t maxTokens = 1500,
                        KivAI::DeltaCallback onDelta = nullptr, std::stop_token stop = {}) {
    return ai.chat("You sort messages.", {ChatMessage::user("Which of these need me?")}, {}, 0, feature,
                   maxTokens, "anthropic-small", onDelta, stop);
}

} // namespace

// Pins one complete request, headers and body, so a change to the wire format shows up here first.
TEST(KivAI, ChatSendsTheHeadInOrderAndTheBodyMembers) {
    FakeRelay relay;
    relay.script("/v1/chat", FakeReply::sseFixture("basic_response.txt"));
    RelayEnv env(relay);
    auto blocks = chat(env.ai());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].kind(), Block::Kind::text);

    auto r = relay.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/chat");
    // Comparing the whole list catches a missing, extra or reordered header, which the single
    // lookups below would not.
    EXPECT_EQ(lumoraHeaders(r), kChatHeaders);
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("x-lumora-app"), "app-secret");
    EXPECT_EQ(r.header("x-lumora-feature"), "triage");
    EXPECT_EQ(r.header("x-lumora-telemetry"), "1");
    EXPECT_EQ(r.header("x-lumora-analytics-id"), env.telemetry->analyticsID());
    EXPECT_EQ(r.header("x-lumora-app-version"), "1.4");
    EXPECT_EQ(r.header("x-lumora-os-version"), "Linux 6.1");

    auto body = r.json();
    // The bodies are compared as parsed JSON, so whitespace and member order are free but one
    // member too many or too few fails. Of the two cache marks, the one on the system text carries
    // a 5 minute lifetime and the one on the newest message carries none.
    EXPECT_EQ(body, json::parse(R"({
        "model": "anthropic-small",
        "system": [{"type": "text", "text": "You sort messages.",
                    "cache_control": {"type": "ephemeral", "ttl": "5m"}}],
        "messages": [{"role": "user", "content": [{"type": "text", "text": "Which of these need me?",
                                                     "cache_control": {"type": "ephemeral"}}]}],
        "tools": [],
        "max_tokens": 1500,
        "thinking": {"type": "adaptive"},
        "output_config": {"effort": "medium"},
        "stream": true,
        "round": 0})"));
}

// Telemetry headers need both conditions to hold: demo mode off and the disabling setting not set.
// The four cases are the full truth table, and just the first one expects the complete header
// list.
TEST(KivAI, TelemetryHeadersOnlyWhenOnAndNotInDemoMode) {
    struct Case {
        bool demo;
        bool disabled;
        bool expected;
    } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
    for (const auto &c : cases) {
        FakeRelay relay;
        relay.script("/v1/chat", FakeReply::sseFixture("basic_response.txt"));
        RelayEnv env(relay);
        // Both switches are set before the chat, since the request's headers must reflect them. A
        // fresh relay and environment per case keep one case's settings out of the next.
        env.telemetry->setDemoMode(c.demo);
        if (c.disabled) env.defaults.setBool(kTelemetryDisabledKey, true);
        chat(env.ai());
        auto names = lumoraHeaders(relay.requests().at(0));
        // With telemetry off the list ends after the feature header. The app, device and feature
        // headers must still be sent, so switching telemetry off does not stop chat itself.
        auto expected = c.expected ? kChatHeaders
                                   : std::vector<std::string>(kChatHeaders.begin(), kChatHeaders.begin() + 4);
        EXPECT_EQ(names, expected) << "demo " << c.demo << " disabled " << c.disabled;
    }
}

// The token limit is forced into the range 256 to 32768. Zero and negative values rise to the
// floor, so -5 is sent as 256, while 100000 comes down to 32768. The pairs 255 to 256 and 32768 to
// 32768 pin the two edges.
TEST(KivAI, MaxTokensAreClamped) {
    struct Case {
        std::int64_t given, sent;
    } cases[] = {{0, 256}, {-5, 256}, {255, 256}, {12288, 12288}, {32768, 32768}, {100000, 32768}};
    for (const auto &c : cases)
        EXPECT_EQ(KivAI::chatBody("m", "s", "5m", {}, {}, c.given, 0)["max_tokens"], c.sent) << c.given;
}

// The breakpoint goes on the last block of the last message, and only if that block is text or a
// tool result. The function does not look back for an earlier suitable block: in the "tool use
// last" case a text block comes first, yet nothing is marked.
TEST(KivAI, CacheBreakpointOnlyOnALastTextOrToolResultBlock) {
    const json mark = {{"type", "ephemeral"}};
    struct Case {
        const char *name;
        const char *messages;
        bool marked;
    } cases[] = {
        {"empty list", "[]", false},
        {"plain-text content", R"([{"role":"user","content":"hi"}])", false},
        {"empty content", R"([{"role":"user","content":[]}])", false},
        {"tool use last",
         R"([{"role":"assistant","content":[{"type":"text","text":"a"},{"type":"tool_use","id":"t","name":"n","input":{}}]}])",
         false},
        {"thinking last",
         R"([{"role":"assistant","content":[{"type":"thinking","thinking":"x","signature":"s"}]}])", false},
        {"empty block", R"([{"role":"user","content":[{}]}])", false},
        {"text last",
         R"([{"role":"user","content":[{"type":"tool_use","id":"t","name":"n","input":{}},{"type":"text","text":"a"}]}])",
         true},
        {"tool result last",
         R"([{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":"ok"}]}])", true},
        {"replaces an old mark",
         R"([{"role":"user","content":[{"type":"text","text":"a","cache_control":{"type":"ephemeral","ttl":"1h"}}]}])",
         true},
    };
    for (const auto &c : cases) {
        auto input = json::parse(c.messages);
        auto output = KivAI::withCacheBreakpoint(input);
        // Unmarked cases must come back exactly equal to their input, including the empty list and
        // content that is a plain string, where there is no last block to inspect.
        if (!c.marked) {
            EXPECT_EQ(output, input) << c.name;
            continue;
        }
        auto expected = input;
        // Assigning the whole member means an old mark is replaced, not merged. In the "replaces
        // an old mark" case the input's one hour lifetime must be gone from the output.
        expected.back()["content"].back()["cache_control"] = mark;
        EXPECT_EQ(output, expected) << c.name;
    }
    // Only the newest message is touched.
    auto two = json::parse(
        R"([{"role":"user","content":[{"type":"text","text":"a"}]},{"role":"assistant","content":[{"type":"text","text":"b"}]}])");
    auto marked = KivAI::withCacheBreakpoint(two);
    EXPECT_FALSE(marked[0]["content"][0].contains("cache_control"));
    EXPECT_EQ(marked[1]["content"][0]["cache_control"], mark);
}

// Kind, retryability and user-facing text are checked together for each status. 429 is the one
// status here with its own kind; the others share relayFailed and differ in whether a retry makes
// sense: 408, 425, 500 and 503 do, 401 and 413 do not. 201 counts as a failure too, so being in
// the 2xx range is not enough.
TEST(KivAI, StatusesMapToTypedErrors) {
    struct Case {
        int status;
        KivAIError::Kind kind;
        bool retryable;
        const char *text;
    } cases[] = {
        {429, KivAIError::Kind::atCapacity, true, "Relationship intelligence is temporarily at capacity."},
        {201, KivAIError::Kind::relayFailed, false, "Ostrel couldn't complete that analysis. Try again."},
        {401, KivAIError::Kind::relayFailed, false, "Ostrel couldn't complete that analysis. Try again."},
        {413, KivAIError::Kind::relayFailed, false, "Ostrel couldn't complete that analysis. Try again."},
        {408, KivAIError::Kind::relayFailed, true, "Ostrel couldn't complete that analysis. Try again."},
        {425, KivAIError::Kind::relayFailed, true, "Ostrel couldn't complete that analysis. Try again."},
        {500, KivAIError::Kind::relayFailed, true, "Ostrel couldn't complete that analysis. Try again."},
        {503, KivAIError::Kind::relayFailed, true, "Ostrel couldn't complete that analysis. Try again."},
    };
    for (const auto &c : cases) {
        FakeRelay one;
        one.script("/v1/chat", FakeReply::withStatus(c.status, R"({"error":"x"})"));
        RelayEnv e(one);
        try {
            chat(e.ai());
            // Reached only if chat returns normally, which would mean a bad status was taken for a
            // reply.
            ADD_FAILURE() << c.status;
        } catch (const KivAIError &error) {
            EXPECT_EQ(error.kind(), c.kind) << c.status;
            EXPECT_EQ(error.isRetryable(), c.retryable) << c.status;
            EXPECT_STREQ(error.what(), c.text) << c.status;
            // The numeric status is checked just for relayFailed, the kind that has to tell
            // several statuses apart.
            if (c.kind == KivAIError::Kind::relayFailed) {
                EXPECT_EQ(error.status(), c.status);
            }
        }
    }
    EXPECT_FALSE(KivAIError::notConfigured().isRetryable());
    EXPECT_STREQ(KivAIError::notConfigured().what(),
                 "Relationship intelligence is not configured in this build.");
    EXPECT_TRUE(KivAIError::unreachable().isRetryable());
    EXPECT_STREQ(KivAIError::unreachable().what(), "Ostrel couldn't reach relationship intelligence.");
}

// Configuration is checked before any connection is opened. Each bundle below lacks something the
// client needs or holds a value it must refuse, and the shared relay has a good reply ready, so a
// request that slipped through would succeed and be noticed. A line break in the secret or device
// id would end its header line early and turn the rest into a header of its own, hence the
// refusal.
TEST(KivAI, NotConfiguredOrRefusedRequestsOpenNoConnection) {
    FakeRelay relay;
    relay.script("/v1/chat", FakeReply::sseFixture("basic_response.txt"));
    struct Case {
        const char *name;
        std::map<std::string, std::string> bundle;
        std::optional<std::string> storedDevice;
        KivAIError::Kind kind;
    } cases[] = {
        {"no secret", {{kRelayBaseURLKey, relay.baseURL()}}, {}, KivAIError::Kind::notConfigured},
        {"empty secret",
         {{kRelayBaseURLKey, relay.baseURL()}, {kRelaySecretKey, ""}},
         {},
         KivAIError::Kind::notConfigured},
        {"empty base URL",
         {{kRelayBaseURLKey, ""}, {kRelaySecretKey, "s"}},
         {},
         KivAIError::Kind::notConfigured},
        {"secret with a line break",
         {{kRelayBaseURLKey, relay.baseURL()}, {kRelaySecretKey, "s\r\nx-admin: 1"}},
         {},
         KivAIError::Kind::notConfigured},
        {"device id with a line break",
         {{kRelayBaseURLKey, relay.baseURL()}, {kRelaySecretKey, "s"}},
         "D\nx-evil: 1",
         KivAIError::Kind::notConfigured},
        {"clear http to another host",
         {{kRelayBaseURLKey, "http://relay.example.com"}, {kRelaySecretKey, "s"}},
         {},
         KivAIError::Kind::unreachable},
    };
    for (const auto &c : cases) {
        RelayEnv env(c.bundle);
        // The device id comes from the stored settings, not the bundle, so it has to be in place
        // before the chat runs.
        if (c.storedDevice) env.defaults.setString(kRelayDeviceIDKey, *c.storedDevice);
        try {
            chat(env.ai());
            ADD_FAILURE() << c.name;
        } catch (const KivAIError &e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
        }
    }
    // Checked once after the loop: the count covers all the cases, as they share this relay.
    EXPECT_EQ(relay.requestCount(), 0u);

    // An absent endpoint key and an empty one are different states. The first falls back to the
    // built-in endpoint and leaves the client available, the second makes it unavailable.
    RelayEnv defaults(std::map<std::string, std::string>{{kRelaySecretKey, "s"}});
    EXPECT_TRUE(defaults.ai().available()) << "the built-in endpoint stands in for a missing key";
    RelayEnv empty(std::map<std::string, std::string>{{kRelayBaseURLKey, ""}, {kRelaySecretKey, "s"}});
    EXPECT_FALSE(empty.ai().available());
}

// The chat path is appended to the base URL without tidying slashes, so a base ending in "/" gives
// "//v1/chat", and the relay is scripted for exactly that path. The two chats use separately
// obtained clients, which shows that the device id outlives a single client.
TEST(KivAI, BaseURLIsUsedAsWrittenAndTheDeviceIDIsKept) {
    FakeRelay relay;
    relay.script("//v1/chat", FakeReply::sseFixture("basic_response.txt"));
    RelayEnv env(std::map<std::string, std::string>{{kRelayBaseURLKey, relay.baseURL() + "/"},
                                                    {kRelaySecretKey, "s"}});
    chat(env.ai());
    chat(env.ai());
    auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "//v1/chat");
    auto device = requests[0].header("x-lumora-device").value_or("");
    // The length check pins the written form: 32 hex digits and 4 hyphens make 36 characters.
    EXPECT_TRUE(brevane::isUUID(device) && device.size() == 36) << device;
    EXPECT_EQ(device, brevane::text::upper(device));
    EXPECT_EQ(requests[1].header("x-lumora-device"), device);
    // The id sent must also be the one stored, since the settings are what carry it to later
    // clients.
    EXPECT_EQ(env.defaults.string(kRelayDeviceIDKey), device);
}

// Proves that text is passed on while the reply is still arriving, by timing the callback against
// the end of the call.
TEST(KivAI, TextArrivesWhileTheReplyStreams) {
    FakeRelay relay;
    relay.script("/v1/chat", FakeReply::sse(sseTextReply({"Hel", "lo ", "there"}), 300ms));
    RelayEnv env(relay);
    std::vector<std::pair<std::string, Clock::time_point>> pieces;
    auto blocks =
        chat(env.ai(), "draft", 24576, [&](const std::string &p) { pieces.emplace_back(p, Clock::now()); });
    // Taken after chat has returned. A client that held the text back until the stream ended would
    // leave almost no time between the first piece and this point.
    auto end = Clock::now();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].first, "Hel");
    EXPECT_GT(end - pieces[0].second, 900ms) << "the first piece came only at the end";
    // The pieces are joined again in the result: three callbacks, but a single text block.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], Block::text("Hello there"));
}

// Base URLs with a path prefix let one relay serve two scripts, since the client appends its own
// path: "/tool" becomes "/tool/v1/chat".
TEST(KivAI, ToolUseStreamAndStreamErrors) {
    FakeRelay relay;
    relay.script("/tool", FakeReply::sseFixture("tool_use_response.txt"));
    relay.script(
        "/failing",
        FakeReply::sse(
            "event: error\ndata: "
            "{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n\n"));
    {
        RelayEnv env(std::map<std::string, std::string>{{kRelayBaseURLKey, relay.baseURL() + "/tool"},
                                                        {kRelaySecretKey, "s"}});
        relay.script("/tool/v1/chat", FakeReply::sseFixture("tool_use_response.txt"));
        auto blocks = chat(env.ai());
        ASSERT_EQ(blocks.size(), 2u);
        // An assertion rather than an expectation, because the next lines dereference the pointer.
        ASSERT_NE(blocks[1].as<brevane::Agent::ToolUse>(), nullptr);
        EXPECT_EQ(blocks[1].as<brevane::Agent::ToolUse>()->name, "get_weather");
        // The tool input is parsed before comparing, so its spacing does not matter.
        EXPECT_EQ(json::parse(blocks[1].as<brevane::Agent::ToolUse>()->inputJSON),
                  json({{"location", "Paris"}}));
    }
    {
        // This error arrives as an event in the stream rather than as a status, so it surfaces as
        // StreamError carrying the relay's own message, not one of the fixed KivAIError texts.
        relay.script("/failing/v1/chat",
                     FakeReply::sse("event: error\ndata: "
                                    "{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\","
                                    "\"message\":\"Overloaded\"}}\n\n"));
        RelayEnv env(std::map<std::string, std::string>{{kRelayBaseURLKey, relay.baseURL() + "/failing"},
                                                        {kRelaySecretKey, "s"}});
        try {
            chat(env.ai());
            ADD_FAILURE();
        } catch (const brevane::Agent::StreamError &e) {
            EXPECT_STREQ(e.what(), "Overloaded");
        }
    }
}

// A stop has to interrupt the client in two different waits: before the response head has come,
// and between events of a stream already under way. Both replies use 5 second delays, far beyond
// the time the test allows.
TEST(KivAI, StopsAndLostConnections) {
    FakeRelay relay;
    FakeReply late = FakeReply::sseFixture("basic_response.txt");
    late.headDelay = 5s;
    relay.script("/late/v1/chat", late);
    relay.script("/slow/v1/chat", FakeReply::sse(sseTextReply({"a", "b"}), 5s));
    for (const char *prefix : {"/late", "/slow"}) {
        RelayEnv env(std::map<std::string, std::string>{{kRelayBaseURLKey, relay.baseURL() + prefix},
                                                        {kRelaySecretKey, "s"}});
        std::stop_source source;
        // The stop comes from a second thread because chat blocks this one. The source is declared
        // first, so it outlives the thread, which joins at the end of each pass.
        std::jthread stopper([&] {
            std::this_thread::sleep_for(300ms);
            source.request_stop();
        });
        auto start = Clock::now();
        EXPECT_THROW(chat(env.ai(), "draft", 100, nullptr, source.get_token()), brevane::Cancelled) << prefix;
        // The stop fires at about 300 ms, and the 2 second limit leaves slack for a busy machine
        // while staying well below the 5 second delay. Returning in time therefore means the wait
        // was cut short.
        EXPECT_LT(Clock::now() - start, 2s);
    }

    // A loopback port where no listener is expected, so the connection itself fails and is
    // reported as unreachable.
    RelayEnv nobody(
        std::map<std::string, std::string>{{kRelayBaseURLKey, "http://127.0.0.1:9"}, {kRelaySecretKey, "s"}});
    try {
        chat(nobody.ai());
        ADD_FAILURE();
    } catch (const KivAIError &e) {
        EXPECT_EQ(e.kind(), KivAIError::Kind::unreachable);
    }
}

// A line without an end would otherwise grow in memory for as long as the relay kept sending. The
// reply opens with one complete event, so the cap has to work in the middle of a stream, and the
// 64 KiB chunks contain no line break.
TEST(KivAI, AnEndlessLineFromTheRelayStopsAtTheLineCap) {
    FakeRelay relay;
    // A reply that starts well, then sends one line that never ends.
    relay.script("/v1/chat", FakeReply::endless(sseEvent({{"type", "message_start"}}) + "data: {\"type\":\"",
                                                std::string(64 << 10, 'x')));
    RelayEnv env(relay);
    try {
        chat(env.ai());
        ADD_FAILURE() << "an endless line was accepted";
    } catch (const brevane::net::HttpError &e) {
        // The transport's own error reaches the caller here rather than a KivAIError. The expected
        // text is built from the splitter's constant, so changing the cap does not break the test.
        EXPECT_EQ(e.kind(), brevane::net::HttpErrorKind::tooLarge);
        EXPECT_EQ(e.detail(), "a line of the response is longer than " +
                                  std::to_string(brevane::net::LineSplitter::kDefaultMaxLineBytes) +
                                  " bytes");
    }
}
