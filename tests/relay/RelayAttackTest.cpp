// Requests as an attacker or a crowd would send them, against the real relay and a scripted
// upstream: each gets its answer, none reaches the upstream, and valid requests keep their pace.
#include "tests/relay/RawClient.hpp"
#include "tests/relay/RelayHarness.hpp"

#include "LumoraKivApp/relay/KivAgentModelClient.hpp"
#include "relay/RateLimiter.hpp"
#include "relay/RequestRules.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace lumora;
using namespace lumora::test;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The row's request bodies and the timeouts are sized against these values. The 3000 nested
// brackets stay under 4000 bytes, so they are refused for depth and not for size, and the one
// second deadlines fall well inside the 3 s each row may take.
const std::string kLimits = "\"max_body_bytes\": 4000, \"request_head_timeout_seconds\": 1, "
                            "\"request_body_timeout_seconds\": 1";

const std::string kValidBody = R"({"model":"anthropic","max_tokens":1000,"stream":true,"round":0,)"
                               R"("messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}]})";

// The length is a parameter of its own and not taken from a body, so a caller can announce bytes
// that it never sends.
std::map<std::string, std::string> attackHeaders(std::size_t contentLength) {
    return {{"Content-Type", "application/json"},
            {"Content-Length", std::to_string(contentLength)},
            {"x-lumora-app", kTestSecret},
            {"x-lumora-device", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
            {"x-lumora-feature", "agent_chat"}};
}

// The valid body with one member replaced or added.
std::string bodyWith(const std::string &member, const json &value) {
    auto body = json::parse(kValidBody);
    body[member] = value;
    return body.dump();
}

struct Outcome {
    // A default Outcome therefore matches no row that expects a refusal at start.
    int status = 0; // 0: closed without an answer; -1: refused at start
    std::string said;
};

// Sends head and body in one write on a connection of its own. The result of the send is not
// checked, because the relay may answer and close before it has read the whole body; the verdict
// comes from the answer alone.
Outcome attackPost(RelayHarness &h, const std::string &body,
                   const std::map<std::string, std::string> &headers) {
    RawConnection c(h.server->port());
    c.send(requestHead("/v1/chat", headers) + body);
    auto answer = c.answer();
    return {statusOf(answer), answer};
}

Outcome postBody(RelayHarness &h, const std::string &body) {
    return attackPost(h, body, attackHeaders(body.size()));
}

// Overwrites one header and leaves the body valid, so the header is the only thing left to refuse.
Outcome postHeader(RelayHarness &h, const std::string &name, const std::string &value) {
    auto headers = attackHeaders(kValidBody.size());
    headers[name] = value;
    return attackPost(h, kValidBody, headers);
}

// Sends the pieces one by one with a pause between them, until the relay closes.
Outcome trickle(RelayHarness &h, const std::string &head, const std::vector<std::string> &pieces) {
    RawConnection c(h.server->port());
    c.send(head);
    // The wait for a close doubles as the pause. Twenty pieces at 300 ms take about 6 s, far
    // longer than the one second deadlines in kLimits, so a deadline that restarted with each
    // piece would show up as "still open".
    for (const auto &piece : pieces) {
        // The status is read even after a close: had the relay sent an answer first, it would be
        // nonzero and the rows that expect a silent close would fail.
        if (c.closedWithin(300ms)) return {statusOf(c.answer(0ms)), "closed"};
        if (!c.send(piece)) return {0, "closed"};
    }
    return {statusOf(c.answer(2s)), "still open"};
}

// Turns a refusal into an Outcome so it fits the same table as the HTTP answers. Only
// RelayConfigError counts as a refusal; another exception escapes and fails the test, and a start
// that succeeds gives status 0, which is not the expected -1.
Outcome refusedAtStart(const std::function<void()> &start) {
    try {
        start();
    } catch (const relay::RelayConfigError &e) {
        return {-1, e.what()};
    }
    return {};
}

// One table row: what to do, the status it must give, and a fragment the text must hold. For HTTP
// rows that text is the raw answer, where quotes inside the JSON message are escaped, which is why
// some fragments spell out a backslash before each quote.
struct Attack {
    const char *name;
    std::function<Outcome(RelayHarness &)> run;
    int status;
    const char *says;
};

} // namespace

TEST(RelayAttacks, EachGetsItsAnswerAndNothingReachesTheUpstream) {
    const Attack attacks[] = {
        {"chunked body past the limit",
         [](RelayHarness &h) {
             // Content-Length has to go, since a chunked body carries its own framing and the two
             // headers would contradict each other.
             auto headers = attackHeaders(0);
             headers.erase("Content-Length");
             headers["Transfer-Encoding"] = "chunked";
             RawConnection c(h.server->port());
             c.send(requestHead("/v1/chat", headers));
             // The size line is hexadecimal: 3e8 is 1000, the number of brackets that follow. Four
             // chunks make exactly 4000 bytes, so the fifth is the first to pass the limit.
             const std::string chunk = "3e8\r\n" + std::string(1000, '[') + "\r\n";
             // Stops early once a send fails. The closing zero-length chunk is never sent, so the
             // refusal has to come while the body is still arriving.
             for (int i = 0; i < 100 && c.send(chunk); ++i) {
             }
             auto answer = c.answer();
             return Outcome{statusOf(answer), answer};
         },
         413, "too large"},
        {"head sent a line at a time",
         [](RelayHarness &h) {
             // No blank line is ever sent, so the head stays incomplete and only the head deadline
             // can end it.
             std::vector<std::string> lines(20, "x-filler: 1\r\n");
             return trickle(h, "POST /v1/chat HTTP/1.1\r\n", lines);
         },
         0, "closed"},
        {"body sent a byte at a time",
         [](RelayHarness &h) {
             // The head is complete here and announces the full body length, but at most 20 bytes
             // follow, so it is the body deadline that has to close the connection.
             return trickle(h, requestHead("/v1/chat", attackHeaders(kValidBody.size())),
                            std::vector<std::string>(20, "{"));
         },
         0, "closed"},
        {"no secret, a huge body announced",
         [](RelayHarness &h) {
             // No body byte follows the announced 100 MB. Expecting 401 and not 413 pins the order
             // of the checks: the secret comes before the size, and the answer does not wait for
             // the body.
             auto headers = attackHeaders(100'000'000);
             headers.erase("x-lumora-app");
             return attackPost(h, "", headers);
         },
         401, "app secret"},
        {"nesting far deeper than any request",
         [](RelayHarness &h) { return postBody(h, std::string(3000, '[')); }, 400, "deeper"},
        {"MCP servers at a metadata address",
         [](RelayHarness &h) {
             return postBody(h, bodyWith("mcp_servers", json::parse(R"([{"type":"url","name":"m",
                                                     "url":"http://169.254.169.254/latest/"}])")));
         },
         400, "\\\"mcp_servers\\\""},
        {"a thinking budget",
         [](RelayHarness &h) {
             return postBody(
                 h, bodyWith("thinking", json::parse(R"({"type":"enabled","budget_tokens":60000})")));
         },
         400, "\\\"thinking\\\""},
        {"web search with 500 uses",
         [](RelayHarness &h) {
             // The expected fragment names max_uses and not the type, so this row tests the count;
             // the next row covers the type.
             return postBody(h, bodyWith("tools", json::parse(R"([{"type":"web_search_20260209",
                                                     "name":"web_search","max_uses":500}])")));
         },
         400, "tools[0].max_uses"},
        {"another server tool",
         [](RelayHarness &h) {
             return postBody(
                 h, bodyWith("tools",
                             json::parse(R"([{"type":"code_execution_20250825","name":"code_execution"}])")));
         },
         400, "tools[0].type"},
        {"a document the provider would fetch",
         [](RelayHarness &h) {
             // This replaces the whole messages array, so the path in the refusal starts again at
             // index 0.
             return postBody(
                 h, bodyWith("messages", json::parse(R"([{"role":"user","content":[{"type":"document",
                                         "source":{"type":"url","url":"http://169.254.169.254/"}}]}])")));
         },
         400, "messages[0].content[0].type"},
        {"an unknown output setting",
         [](RelayHarness &h) {
             return postBody(h, bodyWith("output_config", json::parse(R"({"effort":"medium","format":{}})")));
         },
         400, "output_config.format"},
        {"an unknown feature",
         [](RelayHarness &h) { return postHeader(h, "x-lumora-feature", "free_proxy"); }, 400,
         "x-lumora-feature"},
        {"an 8 KB device id",
         [](RelayHarness &h) { return postHeader(h, "x-lumora-device", std::string(8000, 'A')); }, 400,
         "x-lumora-device"},
        {"a second relay on the same port",
         [](RelayHarness &h) {
             return refusedAtStart([&] {
                 auto config = relay::RelayConfig::parse(h.configText(""));
                 // The harness configuration asks for port 0, which lets the system pick one;
                 // taking the running relay's actual port is what makes the two collide.
                 config.port = h.server->port();
                 config.appSecret = "another-secret-0123456789";
                 relay::RelayServer(config, [](const std::string &) {}).start();
             });
         },
         -1, "cannot listen"},
        {"an empty upstream port",
         [](RelayHarness &h) {
             auto text = h.configText("");
             // The replacement relies on the URL being in the text: if find returned npos, replace
             // would throw std::out_of_range outside refusedAtStart and the test would fail.
             auto at = text.find(h.upstream.baseURL());
             text.replace(at, h.upstream.baseURL().size(), "http://127.0.0.1:");
             return refusedAtStart([&] { relay::RelayConfig::parse(text); });
         },
         -1, "empty port"},
    };
    for (const auto &attack : attacks) {
        SCOPED_TRACE(attack.name);
        // A new relay and upstream for each row, so no connection, request count or device limit
        // carries over from the row before.
        RelayHarness h(kLimits);
        // The upstream is scripted before the row runs, so a request that slipped through would be
        // answered and counted.
        h.upstream.script("/v1/messages", FakeReply::sseFixture("basic_response.txt"));
        auto start = Clock::now();
        auto outcome = attack.run(h);
        EXPECT_EQ(outcome.status, attack.status) << outcome.said;
        EXPECT_NE(outcome.said.find(attack.says), std::string::npos) << outcome.said;
        EXPECT_LT(Clock::now() - start, 3s);
        EXPECT_EQ(h.upstream.requestCount(), 0u);

        // The same relay must still serve right after the refusal. The count then goes from 0 to
        // exactly 1, which shows that the valid request is the only one forwarded.
        auto served = Clock::now();
        auto valid = postBody(h, kValidBody);
        EXPECT_EQ(valid.status, 200) << valid.said;
        EXPECT_LT(Clock::now() - served, 1s);
        EXPECT_EQ(h.upstream.requestCount(), 1u);
    }
}

// A relay that served one head at a time would hold the valid request until the slow heads
// timed out, and their connections would be closed by then.
TEST(RelayAttacks, SlowSocketsDoNotDelayAValidRequest) {
    RelayHarness h;
    h.upstream.script("/v1/messages", FakeReply::sseFixture("basic_response.txt"));

    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<RawConnection>(h.server->port()));
        slow.back()->send("POST /v1/chat HTTP/1.1\r\n");
    }
    // Declared before the thread that reads it, so it outlives that thread.
    std::atomic<bool> done{false};
    std::jthread trickler([&] {
        // The thread ends only through this flag. An early return or ASSERT before it is set would
        // leave the jthread destructor joining forever, which is why the check below is an EXPECT.
        while (!done) {
            for (auto &c : slow)
                c->send("x-filler: 1\r\n");
            std::this_thread::sleep_for(100ms);
        }
    });
    EXPECT_EQ(postBody(h, kValidBody).status, 200);
    done = true;
    // Joined before the connections are inspected, so the two threads never use them at the same
    // time.
    trickler.join();
    for (std::size_t i = 0; i < slow.size(); ++i)
        EXPECT_TRUE(slow[i]->waiting()) << "slow head " << i << " was answered or closed first";
}

TEST(RelayAttacks, PastTheConnectionCapTheAnswerIs503AtOnce) {
    RelayHarness h("\"max_connections\": 2");
    h.upstream.script("/v1/messages", FakeReply::sseFixture("basic_response.txt"));
    RawConnection first(h.server->port()), second(h.server->port());
    first.send("POST /v1/chat HTTP/1.1\r\n");
    second.send("POST /v1/chat HTTP/1.1\r\n");
    // Gives the relay time to accept both connections, so that the third is the one past the cap.
    std::this_thread::sleep_for(50ms);
    auto start = Clock::now();
    RawConnection third(h.server->port());
    // The third connection sends nothing: the 503 has to come on connecting, without a request to
    // read.
    auto answer = third.answer();
    EXPECT_EQ(statusOf(answer), 503) << answer;
    // Well before the held heads' 5 s deadline would have freed a place.
    EXPECT_LT(Clock::now() - start, 2s);

    first.close();
    second.close();
    // The relay notices the closes on its own loop; until then the cap may still answer 503.
    auto status = 0;
    // Each attempt opens a new connection and ends at the first 200, or after 5 s with the last
    // status seen, which the check below then reports.
    for (auto until = Clock::now() + 5s; status != 200 && Clock::now() < until;)
        status = postBody(h, kValidBody).status;
    EXPECT_EQ(status, 200) << "closed connections no longer count";
}

TEST(RelayAttacks, AClientThatLeftBeforeItsCallStartedIsNeverForwarded) {
    RelayHarness h(R"("threads": 1)");
    h.upstream.script("/v1/messages", FakeReply::sseFixture("basic_response.txt"));
    // The relay's one loop waits in the log of a first request while the clients send their
    // calls and hang up; it finds each call whole and its client gone.
    h.holdLogs();
    // This request only serves to block the loop. Its line is stored before the sink starts to
    // wait, so once status=404 is seen the loop is known to be held.
    RawConnection first(h.server->port());
    first.send("GET /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(h.waitForLog("status=404"));
    std::vector<std::unique_ptr<RawConnection>> gone;
    for (int i = 0; i < 20; ++i) {
        gone.push_back(std::make_unique<RawConnection>(h.server->port()));
        gone.back()->send(requestHead("/v1/chat", attackHeaders(kValidBody.size())) + kValidBody);
        // Ends the sending side after a complete request, so the relay will find both the call and
        // the end of input.
        ASSERT_TRUE(gone.back()->stopSending());
    }
    for (auto &c : gone)
        ASSERT_TRUE(c->closeAcknowledged());
    h.releaseLogs();
    // One 499 line for each of the 20 clients. Waiting for all of them before reading the upstream
    // count matters, because a count taken earlier could be 0 merely because some calls had not
    // been handled yet.
    ASSERT_TRUE(h.waitForLog("status=499", 20));
    EXPECT_EQ(h.upstream.requestCount(), 0u);
    EXPECT_EQ(postBody(h, kValidBody).status, 200);
}
