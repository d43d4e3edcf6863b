/*
 * Runs a relay between a client and a scripted fake upstream, and checks what each side gets to
 * see: blocks and errors at the client, requests at the upstream, and the log and event file at
 * the relay. A test scripts the upstream's reply first and then calls in one of two ways. Through
 * chat() the call passes the KivAI client, which turns refusals into typed errors; through
 * rawChat() exact bytes and headers are posted and the plain HTTP answer comes back. A harness is
 * built per test, so request counts start from zero.
 */
#include "tests/relay/RelayHarness.hpp"

#include "LumoraKivApp/relay/KivAgentModelClient.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace lumora;
using namespace lumora::test;
using brevane::Agent::Block;
using brevane::Agent::ChatMessage;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The log test searches for the message text and the default system text used here. Change either
// one and the strings in that test must change with it, or it will pass without checking anything.
std::vector<Block> chat(KivAI ai, KivAI::DeltaCallback onDelta = nullptr,
                        std::string system = "Sort these.") {
    return ai.chat(system, {ChatMessage::user("Private message text")}, {}, 0, "triage", 1500,
                   "anthropic-small", onDelta);
}

// Returns the error so that callers can inspect it. If the call succeeds, the test is marked as
// failed and a stand-by error is returned only so that the caller can go on.
KivAIError chatError(KivAI ai, std::string system = "Sort these.") {
    try {
        chat(ai, nullptr, std::move(system));
    } catch (const KivAIError &e) {
        return e;
    }
    ADD_FAILURE() << "the chat call did not fail with KivAIError";
    return KivAIError::unreachable();
}

// Skips the client so that a test can send malformed bodies or leave out headers, and can read the
// relay's status directly.
brevane::net::HttpResponse rawChat(RelayHarness &h, const std::string &body,
                                   brevane::net::HttpHeaders headers) {
    brevane::net::HttpRequest r;
    r.method = "POST";
    r.url = h.server->baseURL() + "/v1/chat";
    r.headers = std::move(headers);
    r.body = body;
    r.timeout = 10s;
    return brevane::net::HttpClient().send(r);
}

// The feature header stays last because one test removes it with pop_back(). The fixed device name
// makes all raw calls share one device's rate limit.
brevane::net::HttpHeaders goodHeaders() {
    return {{"Content-Type", "application/json"},
            {"x-lumora-app", kTestSecret},
            {"x-lumora-device", "DEVICE-A"},
            {"x-lumora-feature", "triage"}};
}

} // namespace

TEST(RelayServer, StreamsTextEventByEventAndLogsWithoutContent) {
    RelayHarness h;
    // The pause between events is what makes buffering visible: a relay that held the reply back
    // would deliver all the deltas together at the end.
    h.upstream.script("/v1/messages", FakeReply::sse(sseTextReply({"one ", "two ", "three"}), 300ms));
    std::vector<Clock::time_point> arrivals;
    auto blocks = chat(h.ai(), [&](const std::string &) { arrivals.push_back(Clock::now()); });
    auto end = Clock::now();
    ASSERT_EQ(blocks.size(), 1u);
    // The three deltas arrive separately at the callback but are joined into a single text block
    // in the result.
    EXPECT_EQ(blocks[0], Block::text("one two three"));
    ASSERT_EQ(arrivals.size(), 3u);
    EXPECT_GT(end - arrivals[0], 900ms) << "the first delta waited for the whole reply";

    // Waited for, since the line may be written only after the client has its whole reply.
    auto logs = h.waitForLogs(1);
    ASSERT_EQ(logs.size(), 1u);
    const auto &line = logs[0];
    EXPECT_NE(line.find(" POST /v1/chat feature=triage device="), std::string::npos) << line;
    EXPECT_NE(line.find(" status=200 ms="), std::string::npos) << line;
    EXPECT_NE(line.find(" bytes="), std::string::npos) << line;
    for (const auto &secret :
         {kTestSecret, kTestKey, std::string("Private message text"), std::string("Sort these")})
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST(RelayServer, ToolUseStreamPassesThroughUnchanged) {
    RelayHarness h;
    h.upstream.script("/v1/messages", FakeReply::sseFixture("tool_use_response.txt"));
    auto raw = rawChat(h, R"({"model":"anthropic","messages":[],"stream":true})", goodHeaders());
    EXPECT_EQ(raw.head.status, 200);
    // A prefix test, so a charset after the type is accepted. A missing header becomes an empty
    // string and fails.
    EXPECT_EQ(raw.head.header("content-type").value_or("").rfind("text/event-stream", 0), 0u);
    // Compared byte for byte with the fixture: the relay must not parse the stream and write it
    // out anew.
    EXPECT_EQ(raw.body, readText(fixturePath("sse/tool_use_response.txt")));

    auto blocks = chat(h.ai());
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].as<brevane::Agent::ToolUse>()->name, "get_weather");
}

TEST(RelayServer, UpstreamGetsTheMappedModelWithoutRelayMembers) {
    RelayHarness h;
    h.upstream.script("/v1/messages", FakeReply::sseFixture("basic_response.txt"));
    brevane::AgentModelRequest request;
    request.sessionID = "session-42";
    request.turn = 5;
    request.system = "agent system";
    request.messages = {ChatMessage::user("question")};
    request.maxOutputTokens = 4000;
    // The agent request goes first and the single chat second. The checks below rely on that order
    // for sent[0] and sent[1].
    KivAgentModelClient(*h.env->telemetry).respond(request, nullptr, {});
    chat(h.ai());

    auto sent = h.upstream.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].path, "/v1/messages");
    EXPECT_EQ(sent[0].header("x-api-key"), kTestKey);
    EXPECT_EQ(sent[0].header("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(sent[0].header("x-lumora-app").has_value()) << "the app secret stays at the relay";
    auto agent = sent[0].json();
    EXPECT_EQ(agent["model"], "claude-test-large");
    EXPECT_FALSE(agent.contains("round"));
    EXPECT_FALSE(agent.contains("session_id"));
    // The agent's system prompt is cached for an hour, while the single chat further down asks for
    // only 5m.
    EXPECT_EQ(agent["system"][0]["cache_control"], json::parse(R"({"type":"ephemeral","ttl":"1h"})"));
    EXPECT_EQ(agent["messages"][0]["content"][0]["cache_control"], json::parse(R"({"type":"ephemeral"})"));
    EXPECT_EQ(agent["stream"], true);
    EXPECT_EQ(agent["max_tokens"], 4000);
    EXPECT_EQ(agent["thinking"], json::parse(R"({"type":"adaptive"})"));
    auto single = sent[1].json();
    EXPECT_EQ(single["model"], "claude-test-small");
    EXPECT_EQ(single["system"][0]["cache_control"]["ttl"], "5m");
}

TEST(RelayServer, RefusesWithoutForwarding) {
    // Small limits, so that one oversized prompt and a handful of calls are enough to reach them.
    RelayHarness h("\"max_body_bytes\": 4000, \"requests_per_device_per_minute\": 3");
    h.upstream.script("/v1/messages", FakeReply::sseFixture("basic_response.txt"));

    // Wrong secret.
    RelayEnv wrong(std::map<std::string, std::string>{{kRelayBaseURLKey, h.server->baseURL()},
                                                      {kRelaySecretKey, kTestSecret + "x"}});
    // The secret sent is the right one with one character added, so comparing only a prefix would
    // let it through.
    auto unauthorised = chatError(wrong.ai());
    EXPECT_EQ(unauthorised.status(), 401);
    EXPECT_FALSE(unauthorised.isRetryable());

    // Over-size body.
    auto tooLarge = chatError(h.ai(), std::string(5000, 'x'));
    // A system text of 5,000 characters alone exceeds the 4,000 bytes allowed. Sending the same
    // body again can't succeed, hence not retryable.
    EXPECT_EQ(tooLarge.status(), 413);
    EXPECT_FALSE(tooLarge.isRetryable());

    // Missing headers, unknown model.
    auto headers = goodHeaders();
    headers.pop_back();
    EXPECT_EQ(rawChat(h, R"({"model":"anthropic"})", headers).head.status, 400);
    EXPECT_EQ(rawChat(h, R"({"model":"gpt"})", goodHeaders()).head.status, 400);
    // Valid JSON, but an array where an object is needed.
    EXPECT_EQ(rawChat(h, R"([1])", goodHeaders()).head.status, 400);
    EXPECT_EQ(h.upstream.requestCount(), 0u);

    // The device limit counts valid requests only: none of the refusals above used any of it.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rawChat(h, R"({"model":"anthropic"})", goodHeaders()).head.status, 200) << i;
    EXPECT_EQ(rawChat(h, R"({"model":"anthropic"})", goodHeaders()).head.status, 429);
    EXPECT_EQ(h.upstream.requestCount(), 3u);
    chat(h.ai()); // another device is still served
    chat(h.ai());
    chat(h.ai());
    auto limited = chatError(h.ai());
    EXPECT_EQ(limited.kind(), KivAIError::Kind::atCapacity);
    // Three raw calls and three through the client got through. The two over the limit, one for
    // each device, never reached the upstream.
    EXPECT_EQ(h.upstream.requestCount(), 6u);
}

// An upstream 401 concerns the relay's own key, so the client sees 502 and may retry. Passed on as
// 401 it would look like a wrong app secret. Upstream 429 and 529 both become atCapacity, and a
// 400 stays a 400 that is not worth repeating.
TEST(RelayServer, UpstreamFailuresMapToStatusesTheClientsKnow) {
    struct Case {
        int upstream;
        KivAIError::Kind kind;
        std::int64_t status;
        bool retryable;
    } cases[] = {
        {503, KivAIError::Kind::relayFailed, 502, true}, {500, KivAIError::Kind::relayFailed, 502, true},
        {401, KivAIError::Kind::relayFailed, 502, true}, {529, KivAIError::Kind::atCapacity, 0, true},
        {429, KivAIError::Kind::atCapacity, 0, true},    {400, KivAIError::Kind::relayFailed, 400, false}};
    // A new harness for each row keeps one row's scripted reply out of the next.
    for (const auto &c : cases) {
        RelayHarness h;
        h.upstream.script("/v1/messages", FakeReply::withStatus(c.upstream, R"({"type":"error"})"));
        auto e = chatError(h.ai());
        EXPECT_EQ(e.kind(), c.kind) << c.upstream;
        EXPECT_EQ(e.status(), c.status) << c.upstream;
        EXPECT_EQ(e.isRetryable(), c.retryable) << c.upstream;
    }
}

TEST(RelayServer, UnreachableOrBrokenUpstream) {
    {
        RelayHarness h;
        // Stops the harness's own relay, since a second one is started below from the same config
        // text.
        h.server.reset();
        auto config = relay::RelayConfig::parse(h.configText(""));
        // Replaced after parsing, with a local port where nothing is expected to listen, so that
        // the connection itself fails.
        config.upstreamBaseURL = "http://127.0.0.1:9";
        relay::RelayServer server(config, [](const std::string &) {});
        server.start();
        RelayEnv env(std::map<std::string, std::string>{{kRelayBaseURLKey, server.baseURL()},
                                                        {kRelaySecretKey, kTestSecret}});
        auto e = chatError(env.ai());
        EXPECT_EQ(e.status(), 502);
        EXPECT_TRUE(e.isRetryable());
    }
    RelayHarness h;
    auto cut = FakeReply::sse(sseTextReply({"partial ", "reply"}), 50ms);
    // Cuts the connection after the first piece of text has gone out and before the second.
    cut.dropAfter = 3;
    h.upstream.script("/v1/messages", cut);
    std::string seen;
    auto start = Clock::now();
    try {
        // Text has already been delivered when the connection drops, so the status can no longer
        // report the failure. It has to surface as a StreamError from the client, not as a
        // KivAIError.
        chat(h.ai(), [&](const std::string &p) { seen += p; });
        ADD_FAILURE() << "a cut-off stream succeeded";
    } catch (const brevane::Agent::StreamError &e) {
        EXPECT_STREQ(e.what(), "The model connection was interrupted. Try again.");
    }
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(seen, "partial ");
}

TEST(RelayServer, UsageEventsAreAppendedAsOneLine) {
    RelayHarness h;
    h.env->telemetry->setIdentity("Ada", "ada@example.com");
    h.env->telemetry->event("kiv_scan_completed", "ok", 12);
    // The event is posted apart from the event() call, so the file may be read only after this
    // returns.
    h.env->telemetry->waitForPosts();

    std::ifstream in(h.eventLog());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 1u);
    auto event = json::parse(lines[0]);
    EXPECT_EQ(event["event"], "kiv_scan_completed");
    EXPECT_EQ(event["stage"], "ok");
    EXPECT_EQ(event["value"], 12);
    EXPECT_EQ(event["email"], "ada@example.com");
    struct stat st {};
    ::stat(h.eventLog().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Invalid events and a wrong secret are answered but not recorded.
    brevane::net::HttpRequest r;
    r.method = "POST";
    r.url = h.server->baseURL() + "/v1/events";
    r.headers = {
        {"Content-Type", "application/json"}, {"x-lumora-app", kTestSecret}, {"x-lumora-device", "D"}};
    // In turn: no stage, a name with capitals and a space, a member that is not allowed, and no
    // JSON at all. Each is answered 204, so the status doesn't tell the sender that the event was
    // dropped.
    for (const char *body : {R"({"event":"kiv_x"})", R"({"event":"Bad Name","stage":""})",
                             R"({"event":"kiv_x","stage":"","secret":"x"})", "not json"}) {
        r.body = body;
        EXPECT_EQ(brevane::net::HttpClient().send(r).head.status, 204) << body;
    }
    // Index 1 is the app secret in the list above, so that order matters. The body is made valid
    // again, which leaves the secret as the only fault.
    r.headers[1].second = "wrong";
    r.body = R"({"event":"kiv_x","stage":""})";
    EXPECT_EQ(brevane::net::HttpClient().send(r).head.status, 401);
    std::ifstream again(h.eventLog());
    int count = 0;
    for (std::string l; std::getline(again, l);)
        ++count;
    // Still the one event from the start: none of the five later posts added a line.
    EXPECT_EQ(count, 1);
}
