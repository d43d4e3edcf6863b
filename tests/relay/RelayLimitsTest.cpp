// What the relay forwards of the app's own requests, and how it counts them.
#include "tests/relay/RawClient.hpp"
#include "tests/relay/RelayHarness.hpp"

#include "LumoraKivApp/relay/KivAgentModelClient.hpp"
#include "relay/Callers.hpp"
#include "relay/RateLimiter.hpp"
#include "relay/RequestRules.hpp"

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::test;
using brevane::Agent::Block;
using brevane::Agent::ChatMessage;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Sends one POST on a connection of its own and returns the answer's status. The defaults make a
// request that carries the app secret, a device and a feature, so a test varies only what it is
// about. Content-Length is taken from the body here.
int post(RelayHarness &h, const std::string &path, const std::string &body, const std::string &device,
         std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> headers = {{"Content-Type", "application/json"},
                                                  {"Content-Length", std::to_string(body.size())},
                                                  {"x-lumora-app", kTestSecret},
                                                  {"x-lumora-device", device},
                                                  {"x-lumora-feature", "triage"}};
    // merge keeps a key that is already in the map, so extra can add headers but cannot replace a
    // default one. The map's keys are case-sensitive, so "X-Real-IP" and "x-real-ip" can both be
    // present, with the capitalised one first in order.
    headers.merge(extra);
    RawConnection c(h.server->port());
    c.send(requestHead(path, headers) + body);
    return statusOf(c.answer());
}

const std::string kChat = R"({"model":"anthropic-small","messages":[],"max_tokens":300})";
const std::string kEvent = R"({"event":"kiv_app_opened","stage":""})";

} // namespace

TEST(RelayRules, TheAgentsFullRequestGoesThroughWithOnlyItsOwnMembers) {
    RelayHarness h;
    h.upstream.script("/v1/messages", FakeReply::sseFixture("basic_response.txt"));
    brevane::AgentModelRequest request;
    request.sessionID = "session-7";
    request.turn = 2;
    request.system = "agent system";
    // The history holds a block of each sort the agent can send back, so a rule that is too strict
    // for one of them would refuse the whole request.
    request.messages = {
        ChatMessage::user("find the thread"),
        ChatMessage{ChatMessage::Role::assistant,
                    {Block::thinking("considering", "sig"), Block::redactedThinking("opaque"),
                     Block::serverToolUse("srv_1", "web_search", R"({"query":"news"})"),
                     Block::serverToolResult(
                         R"({"type":"web_search_tool_result","tool_use_id":"srv_1","content":[]})"),
                     Block::toolUse("tu_1", "query_corpus", R"({"q":"x"})")}},
        ChatMessage{ChatMessage::Role::user,
                    {Block::toolResult("tu_1", "three messages"), Block::toolError("tu_2", "no")}},
    };
    request.tools = {brevane::Agent::ToolDef("query_corpus", "Search the corpus.",
                                             R"({"type":"object","properties":{"q":{"type":"string"}}})"),
                     brevane::Agent::ToolDef::raw(
                         "web_search", R"({"type":"web_search_20260209","name":"web_search","max_uses":5})")};
    request.maxOutputTokens = 64000;
    KivAgentModelClient(*h.env->telemetry).respond(request, nullptr, {});

    auto sent = h.upstream.requests();
    // An ASSERT, because sent[0] below needs a request to have arrived.
    ASSERT_EQ(sent.size(), 1u);
    auto body = sent[0].json();
    // The 64000 tokens asked for above reach the upstream as 32768.
    EXPECT_EQ(body["max_tokens"], 32768);
    EXPECT_EQ(body["tools"][1]["max_uses"], 5);
    EXPECT_EQ(body["messages"].size(), 3u);
    EXPECT_EQ(body["output_config"], json::parse(R"({"effort":"medium"})"));
    // These members belong to the relay's own protocol: it accepts them in a chat body but must
    // not pass them on.
    for (const char *relayOnly : {"round", "session_id"})
        EXPECT_FALSE(body.contains(relayOnly)) << relayOnly;
}

TEST(RelayRules, BodiesAreCheckedAndAdjustedMemberByMember) {
    // Maps the model name a client may send to the name that goes upstream. A name that is not a
    // key here is refused.
    const std::map<std::string, std::string> models = {{"anthropic", "big"}, {"anthropic-small", "small"}};
    struct Case {
        const char *body;
        const char *refusal; // "" when accepted
    } cases[] = {
        {R"({"model":"anthropic","max_tokens":1000000,"stream":false})", ""},
        {R"({"model":"anthropic","system":"plain text system"})", ""},
        {R"({"model":"anthropic","max_tokens":0})", "\"max_tokens\""},
        {R"({"model":"anthropic","max_tokens":"many"})", "\"max_tokens\""},
        {R"({"model":"anthropic","temperature":2})", "\"temperature\""},
        {R"({"model":"anthropic","metadata":{"user_id":"x"}})", "\"metadata\""},
        {R"({"model":"anthropic","system":[{"type":"text","text":"s","citations":[]}]})",
         "\"system[0].citations\""},
        {R"({"model":"anthropic","system":[{"type":"text","text":"s","cache_control":{"type":"persistent"}}]})",
         "\"system[0].cache_control.type\""},
        {R"({"model":"anthropic","messages":[{"role":"system","content":"x"}]})", "\"messages[0].role\""},
        {R"({"model":"anthropic","messages":[{"role":"user","content":[{"type":"tool_result","tool_use_id":"t",
            "content":[{"type":"image","source":{"type":"url","url":"http://10.0.0.1/"}}]}]}]})",
         "\"messages[0].content[0].content[0].type\""},
        {R"({"model":"anthropic","tools":[{"name":"t","input_schema":{},"type":"custom"}]})",
         "\"tools[0].type\""},
        {R"({"model":"anthropic","tools":[{"type":"web_search_20260209","name":"web_search"}]})",
         "\"tools[0].max_uses\""},
        {R"({"model":"anthropic","tools":[{"type":"web_search_20260209","name":"web_search","max_uses":5,
            "allowed_domains":["x"]}]})",
         "\"tools[0].allowed_domains\""},
        {R"({"model":"anthropic","output_config":{"effort":"max"}})", "\"output_config.effort\""},
        {R"({"model":"anthropic","session_id":7})", "\"session_id\""},
        {R"({"model":"gpt"})", "Unknown model name."},
    };
    for (const auto &c : cases) {
        auto body = json::parse(c.body);
        // Works on the body in place and returns the refusal text, or nothing when the body may go
        // on. That is why each case parses a fresh copy.
        auto refusal = relay::prepareChatBody(body, models);
        if (*c.refusal == '\0') {
            EXPECT_FALSE(refusal) << c.body << " -> " << *refusal;
            // Streaming is forced on: the first case asks for "stream":false and still ends with
            // true, and the second does not mention it at all.
            EXPECT_EQ(body["stream"], true);
            EXPECT_EQ(body["model"], "big");
        } else {
            ASSERT_TRUE(refusal) << c.body;
            // A refusal names the offending member by its full path in quotes, such as
            // "messages[0].content[0].content[0].type", so the match shows that the check reached
            // the right depth and not just that something was refused.
            EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
        }
    }
    auto clamped = json::parse(R"({"model":"anthropic","max_tokens":1000000})");
    relay::prepareChatBody(clamped, models);
    // Too large a max_tokens is lowered to the cap, while zero or a text is refused in the cases
    // above.
    EXPECT_EQ(clamped["max_tokens"], relay::kMaxOutputTokens);

    // Without a second argument the limit is 64 levels: 64 pass and 65 do not, even with no
    // closing bracket, so opening a level is enough to break it.
    EXPECT_TRUE(relay::nestingWithin(std::string(64, '[') + std::string(64, ']')));
    EXPECT_FALSE(relay::nestingWithin(std::string(65, '[')));
    EXPECT_TRUE(relay::nestingWithin("[\"" + std::string(100, '[') + "\"]")) << "brackets inside texts";
    // If the escaped quote were taken for the end of the text, the four brackets after it would
    // count and the depth would be 5 against a limit of 2.
    EXPECT_TRUE(relay::nestingWithin(R"(["\"[[[[", 1])", 2)) << "escaped quotes";

    for (const char *id : {"6F9619FF-8B86-D011-B42D-00C04FC964FF", "a", "DEVICE-A"})
        EXPECT_TRUE(relay::isValidDeviceID(id)) << id;
    // In turn: empty, one past the 64 characters allowed, a space, a letter outside ASCII, and a
    // line break.
    for (const std::string &id :
         {std::string(), std::string(65, 'a'), std::string("a b"), std::string("ü"), std::string("a\r\nb")})
        EXPECT_FALSE(relay::isValidDeviceID(id)) << id;
}

TEST(RelayLimits, OverallAddressAndDeviceLimitsCountOnlyAdmittedRequests) {
    using V = relay::RequestLimiter::Verdict;
    // The limits are per minute, in the order overall 5, address 3, device 2. The admissions below
    // add up to 3 from the first address and one each from two others, which fills the 5.
    relay::RequestLimiter limiter({5, 3, 2});
    // The time is handed to each call, so the test can jump a minute ahead without waiting.
    auto t = relay::RequestLimiter::Clock::now();
    EXPECT_EQ(limiter.admit("10.0.0.1", "A", t), V::admitted);
    EXPECT_EQ(limiter.admit("10.0.0.1", "A", t), V::admitted);
    EXPECT_EQ(limiter.admit("10.0.0.1", "A", t), V::device);
    EXPECT_EQ(limiter.admit("10.0.0.1", "B", t), V::admitted) << "the refusal above did not count";
    EXPECT_EQ(limiter.admit("10.0.0.1", "C", t), V::address);
    EXPECT_EQ(limiter.admit("10.0.0.2", "C", t), V::admitted);
    EXPECT_EQ(limiter.admit("10.0.0.3", "D", t), V::admitted);
    EXPECT_EQ(limiter.admit("10.0.0.4", "E", t), V::overall);
    EXPECT_EQ(limiter.admit("10.0.0.4", "E", t + 60s), V::admitted) << "a minute later";

    // Refused requests leave nothing behind, whatever ids they invent.
    relay::RequestLimiter flood({100, 100, 100});
    for (int i = 0; i < 10000; ++i)
        flood.admit("10.0.0." + std::to_string(i % 250), "DEVICE-" + std::to_string(i), t);
    // Only the first 100 requests fit the overall limit. They come from 100 addresses and 100
    // devices, hence 200 keys at most, although 10000 device ids were tried.
    EXPECT_LE(flood.trackedKeys(), 200u);
    // Keys whose minute is over are swept as new ones come.
    for (int i = 0; i < 5000; ++i)
        flood.admit("10.1.0." + std::to_string(i), "LATER-" + std::to_string(i),
                    t + 61s + std::chrono::milliseconds(i * 20));
    EXPECT_LE(flood.trackedKeys(), 2 * 2048u);
}

TEST(RelayLimits, EventsAreLimitedToo) {
    RelayHarness h("\"events_per_device_per_minute\": 2");
    EXPECT_EQ(post(h, "/v1/events", kEvent, "DEVICE-E"), 204);
    // An invalid event gets the same 204 as a valid one, so the status does not tell them apart.
    // Only the later answers show that it spent nothing: the next valid event is the second of two
    // and the one after it gets 429.
    EXPECT_EQ(post(h, "/v1/events", R"({"event":"Not Valid"})", "DEVICE-E"), 204);
    EXPECT_EQ(post(h, "/v1/events", kEvent, "DEVICE-E"), 204) << "the invalid event did not count";
    EXPECT_EQ(post(h, "/v1/events", kEvent, "DEVICE-E"), 429);
    EXPECT_EQ(post(h, "/v1/events", kEvent, "DEVICE-F"), 204);
    EXPECT_EQ(post(h, "/v1/events", kEvent, std::string(100, 'x')), 400) << "device ids are checked here too";
}

TEST(RelayLimits, BehindATrustedProxyTheForwardedAddressIsCounted) {
    RelayHarness h("\"requests_per_address_per_minute\": 1", R"("forwarded_by": ["127.0.0.1"])");
    h.upstream.script("/v1/messages", FakeReply::sseFixture("basic_response.txt"));
    EXPECT_EQ(post(h, "/v1/chat", kChat, "D1", {{"X-Real-IP", "203.0.113.5"}}), 200);
    EXPECT_EQ(post(h, "/v1/chat", kChat, "D2", {{"X-Real-IP", "203.0.113.5"}}), 429);
    EXPECT_EQ(post(h, "/v1/chat", kChat, "D3", {{"X-Real-IP", "203.0.113.6"}}), 200);
    EXPECT_EQ(post(h, "/v1/chat", kChat, "D4", {{"X-Real-IP", "not an address"}}), 200) << "the proxy's own";
    EXPECT_EQ(post(h, "/v1/chat", kChat, "D5"), 429) << "the proxy's own address has had its request";
    EXPECT_EQ(post(h, "/v1/chat", kChat, "D6", {{"X-Real-IP", "198.51.100.1"}, {"x-real-ip", "203.0.113.5"}}),
              429)
        << "a proxy that appends its line after the client's own: the proxy's counts";

    // The same limit without a proxy list: the header is ignored, both calls count as the
    // connection's own address, and the second is refused despite its different header.
    RelayHarness direct("\"requests_per_address_per_minute\": 1");
    direct.upstream.script("/v1/messages", FakeReply::sseFixture("basic_response.txt"));
    EXPECT_EQ(post(direct, "/v1/chat", kChat, "D1", {{"X-Real-IP", "203.0.113.5"}}), 200);
    EXPECT_EQ(post(direct, "/v1/chat", kChat, "D2", {{"X-Real-IP", "203.0.113.9"}}), 429)
        << "an untrusted peer cannot pick its address";
}

// One IPv6 customer usually holds a whole /64 and could use a new address for each request, so the
// first four groups make the caller. An IPv4 address written in its IPv6-mapped form counts as the
// plain IPv4 one, or one client would have two shares.
TEST(RelayLimits, AnIPv6CallerCountsAsItsSlash64) {
    const struct {
        const char *address, *caller;
    } cases[] = {
        {"198.51.100.7", "198.51.100.7"},
        {"::ffff:198.51.100.7", "198.51.100.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(relay::callerOf(boost::asio::ip::make_address(c.address)), c.caller) << c.address;

    // The number is the places per caller and not in all: "a" is refused a third while "b" still
    // gets its first.
    relay::OpenConnections open(2);
    EXPECT_TRUE(open.take("a"));
    EXPECT_TRUE(open.take("a"));
    EXPECT_FALSE(open.take("a")) << "its share is taken";
    EXPECT_TRUE(open.take("b")) << "another caller's is not";
    open.release("a");
    EXPECT_TRUE(open.take("a")) << "a closed connection gives its place back";
}
