/*
 * Exercises the client that sends agent requests to a relay over HTTP, mostly against a scripted
 * FakeRelay. A call first checks its configuration, resolves the chat address, posts a JSON body
 * and then turns the reply into blocks and streamed text, or into a typed error. Address
 * resolution and error texts are tested without a connection; the other tests go through respond
 * and look at what the relay received or which exception came back. Cancellation and the line cap
 * have their own exception types, apart from the relay errors.
 */
#include "Brevane/agent/RelayAgentModelClient.hpp"

#include "Brevane/foundation/Cancellation.hpp"
#include "tests/support/FakeRelay.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace brevane;
using lumora::test::FakeRelay;
using lumora::test::FakeReply;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The default secret is not empty, so tests about other matters get past the configuration check.
RelayAgentModelClient client(const std::string &base, std::string secret = "secret",
                             std::optional<std::string> effort = std::nullopt) {
    return RelayAgentModelClient(base, std::move(secret), "DEVICE-1", "anthropic", "agent_chat",
                                 std::move(effort), 30, net::HttpClient());
}

// The values are picked for later checks: an empty session ID that must still be sent, a large
// token limit that must not be clamped, and a run ID that is easy to search for in the body.
AgentModelRequest modelRequest() {
    AgentModelRequest r;
    r.runID = "RUN-9";
    r.sessionID = "";
    r.turn = 2;
    r.system = "sys";
    r.messages = {Agent::ChatMessage::user("hi")};
    r.maxOutputTokens = 100000;
    return r;
}

} // namespace

TEST(RelayAgentModelClient, ResolvesTheChatPathByRfc3986) {
    struct Case {
        const char *base;
        std::optional<std::string> url;
    } cases[] = {
        {"https://relay.example.com", "https://relay.example.com/v1/chat"},
        {"https://relay.example.com/", "https://relay.example.com/v1/chat"},
        {"https://relay.example.com/api/", "https://relay.example.com/api/v1/chat"},
        {"https://relay.example.com/api", "https://relay.example.com/v1/chat"},
        {"https://relay.example.com/a/b?x=1#f", "https://relay.example.com/a/v1/chat"},
        {"http://127.0.0.1:8080/relay/", "http://127.0.0.1:8080/relay/v1/chat"},
        {"http://relay.example.com/", std::nullopt},
        {"not a url", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RelayAgentModelClient::chatURL(c.base), c.url) << c.base;
}

TEST(RelayAgentModelClient, ErrorTextsAndRetryability) {
    using E = RelayAgentModelError;
    struct Case {
        E error;
        const char *text;
        bool retryable;
    } cases[] = {
        {E::rejected(404), "The agent model request was rejected (HTTP 404).", false},
        {E::upstream(503), "The upstream model failed transiently (HTTP 503).", true},
        {E::notConfigured(), "The agent model relay is not configured.", false},
        {E::invalidURL(), "The agent model relay URL is invalid.", false},
        {E::network(), "The agent model relay could not be reached.", true},
        {E::capacity(), "The agent model relay is temporarily at capacity.", true},
        {E::requestTooLarge(), "The assembled agent context exceeded the relay transport ceiling.", false},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(c.error.what(), c.text);
        EXPECT_EQ(c.error.isRetryable(), c.retryable) << c.text;
        // The free function must agree with the member, so that both ways of asking lead to the
        // same retry decision.
        EXPECT_EQ(isRetryableError(c.error), c.retryable) << c.text;
    }
}

TEST(RelayAgentModelClient, StatusesMapToItsOwnErrors) {
    using K = RelayAgentModelError::Kind;
    // Covers the edges of the mapping. 201 is rejected although it is a success code, and 600 is
    // rejected because it lies past the 5xx range that counts as upstream. 408, 425 and 429 share
    // one kind, and 413 has its own since sending the same body again would not help.
    struct Case {
        int status;
        K kind;
        const char *text;
    } cases[] = {
        {404, K::rejected, "The agent model request was rejected (HTTP 404)."},
        {201, K::rejected, "The agent model request was rejected (HTTP 201)."},
        {600, K::rejected, "The agent model request was rejected (HTTP 600)."},
        {503, K::upstream, "The upstream model failed transiently (HTTP 503)."},
        {500, K::upstream, "The upstream model failed transiently (HTTP 500)."},
        {408, K::capacity, "The agent model relay is temporarily at capacity."},
        {425, K::capacity, "The agent model relay is temporarily at capacity."},
        {429, K::capacity, "The agent model relay is temporarily at capacity."},
        {413, K::requestTooLarge, "The assembled agent context exceeded the relay transport ceiling."},
    };
    for (const auto &c : cases) {
        // A new relay for each status keeps one scripted reply from answering the next case.
        FakeRelay relay;
        relay.script("/v1/chat", FakeReply::withStatus(c.status));
        try {
            client(relay.baseURL()).respond(modelRequest(), nullptr, {});
            // Reached when respond returns normally, which would mean that the status was taken
            // for a success.
            ADD_FAILURE() << c.status;
        } catch (const RelayAgentModelError &e) {
            EXPECT_EQ(e.kind(), c.kind) << c.status;
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(RelayAgentModelClient, SendsItsOwnFieldsWithoutTelemetry) {
    FakeRelay relay;
    // The reply is scripted under /base/, so the request also has to keep the folder of the base
    // address.
    relay.script("/base/v1/chat", FakeReply::sseFixture("basic_response.txt"));
    std::string text;
    auto response = client(relay.baseURL() + "/base/", "secret", "high")
                        .respond(modelRequest(), [&](const std::string &p) { text += p; }, {});
    EXPECT_FALSE(response.blocks.empty());
    EXPECT_FALSE(text.empty());

    auto r = relay.requests().at(0);
    std::vector<std::string> ours;
    // Headers added by the HTTP library are left out of the comparison. rfind with position 0 is a
    // prefix test, so a new x-lumora- header would make the list differ and fail the test.
    for (const auto &n : r.headerNames())
        if (n == "content-type" || n.rfind("x-lumora-", 0) == 0) ours.push_back(n);
    EXPECT_EQ(ours, (std::vector<std::string>{"content-type", "x-lumora-app", "x-lumora-device",
                                              "x-lumora-feature"}));
    EXPECT_EQ(r.header("x-lumora-device"), "DEVICE-1");
    auto body = r.json();
    EXPECT_EQ(body["session_id"], "") << "always present";
    EXPECT_EQ(body["max_tokens"], 100000) << "not clamped";
    EXPECT_EQ(body["round"], 2);
    EXPECT_EQ(body["output_config"], json::parse(R"({"effort":"high"})"));
    EXPECT_EQ(body["system"][0]["cache_control"]["ttl"], "1h");
    // Compared as a whole object, so a ttl here, such as the one on the system block above, would
    // fail.
    EXPECT_EQ(body["messages"][0]["content"][0]["cache_control"], json::parse(R"({"type":"ephemeral"})"));
    // Searches the raw text rather than a field, which catches the run ID under any name.
    EXPECT_EQ(r.body.find("RUN-9"), std::string::npos);

    // Without an effort the field is left out altogether, not sent as null.
    EXPECT_FALSE(client("https://x.example", "s").body(modelRequest()).contains("output_config"));
}

TEST(RelayAgentModelClient, ConfigurationAndTransportFailures) {
    using K = RelayAgentModelError::Kind;
    FakeRelay relay;
    // Returns the kind of the error that respond throws. Should it return normally, the failure is
    // recorded and the fallback kind, rejected, matches none of the checks below.
    auto kindOf = [](RelayAgentModelClient c) {
        try {
            c.respond(modelRequest(), nullptr, {});
        } catch (const RelayAgentModelError &e) {
            return e.kind();
        }
        ADD_FAILURE();
        return K::rejected;
    };
    EXPECT_EQ(kindOf(client(relay.baseURL(), "")), K::notConfigured);
    EXPECT_EQ(kindOf(client("not a url", "")), K::notConfigured) << "the secret is tested first";
    EXPECT_EQ(kindOf(client("http://relay.example.com/")), K::invalidURL);
    // A secret with a line break is treated like a missing one, before anything is sent.
    EXPECT_EQ(kindOf(client(relay.baseURL(), "a\nb")), K::notConfigured);
    // Must stay after the four configuration cases: it proves that each of them failed before a
    // request went out.
    EXPECT_EQ(relay.requestCount(), 0u);
    // Relies on nothing listening on port 9 of the local machine, so that the connection itself
    // fails.
    EXPECT_EQ(kindOf(client("http://127.0.0.1:9/")), K::network);

    FakeReply late = FakeReply::sseFixture("basic_response.txt");
    // Holds back the reply for 5 s while the stop comes after 200 ms, so the client should be
    // waiting for the response when it is cancelled.
    late.headDelay = 5s;
    relay.script("/v1/chat", late);
    std::stop_source source;
    // Declared after source, so it is destroyed first, and its destructor joins the thread before
    // source goes away.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        source.request_stop();
    });
    // Expects Cancelled and not a network error, which is retryable and could lead to another
    // attempt after the user stopped.
    EXPECT_THROW(client(relay.baseURL()).respond(modelRequest(), nullptr, source.get_token()), Cancelled);
}

TEST(RelayAgentModelClient, AnEndlessLineStopsAtTheLineCapAfterTheTextSoFar) {
    FakeRelay relay;
    using lumora::test::sseEvent;
    const std::string start =
        sseEvent({{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}}}}) +
        sseEvent({{"type", "content_block_delta"},
                  {"index", 0},
                  {"delta", {{"type", "text_delta"}, {"text", "partial"}}}});
    // Opens a data line and then repeats blocks of 65,536 characters with no line break, so the
    // line never ends. Without a cap, the client would keep buffering and respond would not
    // return.
    relay.script("/v1/chat", FakeReply::endless(start + "data: {\"type\":\"", std::string(64 << 10, 'x')));
    std::vector<std::string> pieces;
    try {
        client(relay.baseURL())
            .respond(modelRequest(), [&](const std::string &p) { pieces.push_back(p); }, {});
        ADD_FAILURE() << "an endless line was accepted";
    } catch (const net::HttpError &e) {
        // The cap is reported by the HTTP layer's own exception, so a handler for
        // RelayAgentModelError alone would miss it.
        EXPECT_EQ(e.kind(), net::HttpErrorKind::tooLarge);
    }
    EXPECT_EQ(pieces, std::vector<std::string>{"partial"}) << "text before the endless line still arrived";
}
