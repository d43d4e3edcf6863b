#include "Brevane/net/HttpClient.hpp"

#include "Brevane/foundation/Cancellation.hpp"
#include "tests/support/FakeRelay.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>

using namespace brevane;
using namespace brevane::net;
using lumora::test::FakeRelay;
using lumora::test::FakeReply;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

HttpRequest post(const FakeRelay &relay, const std::string &path, std::string body = "{}") {
    HttpRequest r;
    r.method = "POST";
    r.url = relay.baseURL() + path;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = std::move(body);
    r.timeout = 5s;
    return r;
}

std::vector<std::string> streamLines(const FakeRelay &relay, const std::string &path) {
    std::vector<std::string> lines;
    HttpClient().stream(
        post(relay, path), [](const HttpResponseHead &) { return true; },
        [&](std::string_view l) { lines.emplace_back(l); });
    return lines;
}

// A port nobody listens on: bound, then closed.
int closedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

} // namespace

TEST(HttpClientURL, OnlyHttpsOrLoopbackHttp) {
    struct Case {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://relay.example.com/v1/chat", true},
        {"HTTPS://relay.example.com", true},
        {"http://127.0.0.1:8080/v1/chat", true},
        {"http://127.9.8.7/", true},
        {"http://localhost:9/x", true},
        {"http://LOCALHOST/x", true},
        {"http://[::1]:8080/", true},
        {"http://relay.example.com/v1/chat", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://10.0.0.1/", false},
        {"http://128.0.0.1/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"", false},
        {"relay.example.com/v1/chat", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isAllowedURL(c.url), c.allowed) << c.url;
}

// What a user is shown of an address: where it points, never a password, path or query.
TEST(HttpClientURL, HostAndPortLeaveTheRestOut) {
    struct Case {
        const char *url;
        std::optional<std::string> shown;
    } cases[] = {
        {"https://relay.example.com", "relay.example.com:443"},
        {"https://user:s3cret@relay.example.com/v1?key=s3cret#s3cret", "relay.example.com:443"},
        {"http://127.0.0.1:8787/", "127.0.0.1:8787"},
        {"http://localhost", "localhost:80"},
        {"http://[::1]:9000/x", "[::1]:9000"},
        {"relay.example.com:8787", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hostAndPort(c.url), c.shown) << c.url;
}

TEST(HttpClientURL, HeaderValuesWithControlCharactersAreUnsafe) {
    EXPECT_TRUE(isSafeHeaderValue("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_TRUE(isSafeHeaderValue(""));
    for (const char *bad : {"a\r\nx-evil: 1", "a\nb", "a\rb", "a\tb", "a\x7f"})
        EXPECT_FALSE(isSafeHeaderValue(bad)) << bad;
    EXPECT_FALSE(isSafeHeaderValue(std::string_view("a\0b", 3)));
}

TEST(HttpClient, SendsMethodHeadersInOrderAndBody) {
    FakeRelay relay;
    relay.script("/v1/echo", FakeReply::withStatus(201, R"({"ok":true})"));
    HttpRequest r = post(relay, "/v1/echo", R"({"a":1})");
    r.headers = {{"Content-Type", "application/json"}, {"x-b", "2"}, {"x-a", "1"}, {"x-empty", ""}};
    auto response = HttpClient().send(r);

    EXPECT_EQ(response.head.status, 201);
    EXPECT_EQ(response.body, R"({"ok":true})");
    EXPECT_EQ(response.head.header("content-type"), "application/json");
    auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/echo");
    EXPECT_EQ(requests[0].body, R"({"a":1})");
    std::vector<std::string> ours;
    for (const auto &name : requests[0].headerNames())
        if (name == "content-type" || name.rfind("x-", 0) == 0) ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string>{"content-type", "x-b", "x-a", "x-empty"}));
    EXPECT_EQ(requests[0].header("x-empty"), "");
    EXPECT_FALSE(requests[0].header("expect").has_value());
}

TEST(HttpClient, RefusesUnsafeRequestsWithoutConnecting) {
    FakeRelay relay;
    HttpRequest injected = post(relay, "/v1/chat");
    injected.headers.emplace_back("x-lumora-device", "abc\r\nx-admin: 1");
    HttpRequest clear = injected;
    clear.headers.pop_back();
    clear.url = "http://relay.example.com/v1/chat";
    for (const auto &r : {injected, clear}) {
        try {
            HttpClient().send(r);
            ADD_FAILURE() << "sent " << r.url;
        } catch (const HttpError &e) {
            EXPECT_EQ(e.kind(), HttpErrorKind::invalidRequest);
        }
    }
    EXPECT_EQ(relay.requestCount(), 0u);
}

TEST(HttpClient, SplitsLinesOnLfCrlfAndCrAcrossChunks) {
    FakeRelay relay;
    FakeReply reply;
    reply.events = {"a\r", "\nb\rc\n", "\n", "d\r", "e", "\r\nlast"};
    relay.script("/lines", reply);
    EXPECT_EQ(streamLines(relay, "/lines"), (std::vector<std::string>{"a", "b", "c", "", "d", "e", "last"}));
}

TEST(HttpClient, DeliversLinesWhileTheBodyIsStillArriving) {
    FakeRelay relay;
    FakeReply reply;
    reply.events = {"one\n", "two\n", "three\n"};
    reply.eventDelay = 400ms; // margins of 400 ms either way for a loaded machine
    relay.script("/slow", reply);
    std::vector<Clock::duration> seen;
    auto start = Clock::now();
    HttpClient().stream(post(relay, "/slow"), nullptr,
                        [&](std::string_view) { seen.push_back(Clock::now() - start); });
    auto total = Clock::now() - start;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_LT(seen[0], total - 400ms);
    EXPECT_GE(seen[2] - seen[0], 400ms);
}

TEST(HttpClient, TimeOutIsIdleTimeNotTotalTime) {
    FakeRelay relay;
    FakeReply steady;
    for (int i = 0; i < 20; ++i)
        steady.events.push_back(std::to_string(i) + "\n");
    steady.eventDelay = 150ms; // about 2.9 s in all, twice the time-out; each gap a tenth of it
    relay.script("/steady", steady);
    FakeReply stalled;
    stalled.events = {"1\n", "2\n"};
    stalled.eventDelay = 8000ms;
    relay.script("/stalled", stalled);

    // Wide margins: a loaded machine under a sanitizer may stall either side for a while.
    HttpRequest r = post(relay, "/steady");
    r.timeout = 1500ms;
    int lines = 0;
    auto steadyStart = Clock::now();
    HttpClient().stream(r, nullptr, [&](std::string_view) { ++lines; });
    EXPECT_EQ(lines, 20);
    EXPECT_GT(Clock::now() - steadyStart, r.timeout) << "the stream must outlast the time-out";

    r.url = relay.baseURL() + "/stalled";
    auto start = Clock::now();
    try {
        HttpClient().stream(r, nullptr, [](std::string_view) {});
        ADD_FAILURE() << "no time-out";
    } catch (const HttpError &e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::timeout);
        EXPECT_STREQ(e.what(), "The request timed out.");
    }
    EXPECT_LT(Clock::now() - start, 6000ms);
}

TEST(HttpClient, StopEndsTheCallWithCancelledBeforeAndAfterTheHead) {
    FakeRelay relay;
    FakeReply late;
    late.events = {"x\n"};
    late.headDelay = 5s;
    relay.script("/late", late);
    FakeReply slowBody;
    slowBody.events = {"first\n", "second\n"};
    slowBody.eventDelay = 5s;
    relay.script("/slow-body", slowBody);

    for (const char *path : {"/late", "/slow-body"}) {
        std::stop_source source;
        std::jthread stopper([&] {
            std::this_thread::sleep_for(300ms);
            source.request_stop();
        });
        auto start = Clock::now();
        EXPECT_THROW(HttpClient().stream(
                         post(relay, path), nullptr, [](std::string_view) {}, source.get_token()),
                     Cancelled)
            << path;
        EXPECT_LT(Clock::now() - start, 3000ms) << path;
    }
}

TEST(HttpClient, TransportFailuresAreTypedByWhenTheyHappen) {
    HttpRequest r;
    r.method = "POST";
    r.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1/chat";
    try {
        HttpClient().send(r);
        ADD_FAILURE();
    } catch (const HttpError &e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::connection);
    }

    FakeRelay relay;
    FakeReply dropped = FakeReply::sse("data: 1\n\ndata: 2\n\ndata: 3\n\n");
    dropped.dropAfter = 2;
    relay.script("/drop", dropped);
    std::vector<std::string> lines;
    try {
        HttpClient().stream(post(relay, "/drop"), nullptr,
                            [&](std::string_view l) { lines.emplace_back(l); });
        ADD_FAILURE();
    } catch (const HttpError &e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::transfer);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"data: 1", "", "data: 2", ""}));
}

TEST(HttpClient, RedirectsAreNotFollowed) {
    FakeRelay relay;
    FakeReply moved = FakeReply::withStatus(302);
    moved.body = "moved";
    relay.script("/old", moved);
    relay.script("/new", FakeReply::withStatus(200, "new"));
    auto response = HttpClient().send(post(relay, "/old"));
    EXPECT_EQ(response.head.status, 302);
    EXPECT_EQ(relay.requestCount(), 1u);
}

TEST(HttpClient, HeadCallbackDecidesAndCallbackErrorsPassThrough) {
    FakeRelay relay;
    relay.script("/refused", FakeReply::sse("data: never\n\n"));
    int lines = 0;
    auto head = HttpClient().stream(
        post(relay, "/refused"), [](const HttpResponseHead &h) { return h.status != 200; },
        [&](std::string_view) { ++lines; });
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(lines, 0);

    struct Boom : std::runtime_error {
        Boom() : std::runtime_error("boom") {}
    };
    EXPECT_THROW(
        HttpClient().stream(post(relay, "/refused"), nullptr, [](std::string_view) { throw Boom(); }), Boom);
}

TEST(HttpClient, SessionCacheIsSharedSafelyAcrossThreads) {
    FakeRelay relay;
    relay.script("/lines", FakeReply::sse("data: 1\n\ndata: 2\n\n"));
    auto cache = std::make_shared<HttpSessionCache>();
    std::atomic<int> ok{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                HttpClient client(cache);
                for (int i = 0; i < 5; ++i) {
                    int lines = 0;
                    client.stream(post(relay, "/lines"), nullptr, [&](std::string_view) { ++lines; });
                    if (lines == 4) ++ok;
                }
            });
    }
    EXPECT_EQ(ok.load(), 40);
}

TEST(LineSplitter, ALineLongerThanTheCapIsAnErrorWhereverItsChunksEnd) {
    struct Case {
        const char *bytes;
        std::size_t cap;
        std::vector<std::string> lines; // delivered before the end or the failure
        bool tooLarge;
    };
    const Case cases[] = {
        {"abcd\nef\r\n", 4, {"abcd", "ef"}, false}, // exactly the cap
        {"ab\nabcde\nx\n", 4, {"ab"}, true},        // one byte over, terminated
        {"ab\nabcde", 4, {"ab"}, true},             // one byte over, never terminated
        {"\r\n\r\n", 0, {"", ""}, false},           // terminators cost nothing
    };
    for (const auto &c : cases) {
        for (std::size_t chunk : {1u, 3u, 64u}) {
            LineSplitter splitter(c.cap);
            std::vector<std::string> got;
            auto emit = [&got](std::string &&line) { got.push_back(std::move(line)); };
            bool tooLarge = false;
            try {
                const std::string_view bytes(c.bytes);
                for (std::size_t i = 0; i < bytes.size(); i += chunk)
                    splitter.push(bytes.substr(i, chunk), emit);
                splitter.finish(emit);
            } catch (const HttpError &e) {
                tooLarge = e.kind() == HttpErrorKind::tooLarge;
            }
            EXPECT_EQ(got, c.lines) << c.bytes << " chunk " << chunk;
            EXPECT_EQ(tooLarge, c.tooLarge) << c.bytes << " chunk " << chunk;
        }
    }
}

TEST(HttpClient, AnEndlessBodyOrLineStopsAtItsCap) {
    FakeRelay relay;
    relay.script("/body", FakeReply::endless("", std::string(4096, 'x'), "application/json"));
    relay.script("/line", FakeReply::endless("data: first\n\n", std::string(4096, 'y')));
    relay.script("/exact", FakeReply::withStatus(200, std::string(1000, 'z')));

    auto tooLarge = [](auto &&call) {
        try {
            call();
        } catch (const HttpError &e) {
            EXPECT_EQ(e.kind(), HttpErrorKind::tooLarge) << e.detail();
            EXPECT_STREQ(e.what(), "The server sent more than this request accepts.");
            return e.detail();
        }
        return std::string("<no failure>");
    };

    auto body = post(relay, "/body");
    body.maxBodyBytes = 1 << 20;
    EXPECT_EQ(tooLarge([&] { HttpClient().send(body); }), "the response body is longer than 1048576 bytes");
    // The default cap holds too: the call ends instead of growing for ever.
    EXPECT_EQ(tooLarge([&] { HttpClient().send(post(relay, "/body")); }),
              "the response body is longer than " + std::to_string(HttpRequest::kDefaultMaxBodyBytes) +
                  " bytes");

    auto exact = post(relay, "/exact");
    exact.maxBodyBytes = 1000;
    EXPECT_EQ(HttpClient().send(exact).body.size(), 1000u);
    exact.maxBodyBytes = 999;
    EXPECT_NE(tooLarge([&] { HttpClient().send(exact); }), "<no failure>");

    auto line = post(relay, "/line");
    line.maxLineBytes = 64 << 10;
    std::vector<std::string> lines;
    EXPECT_EQ(tooLarge([&] {
                  HttpClient().stream(line, nullptr, [&](std::string_view l) { lines.emplace_back(l); });
              }),
              "a line of the response is longer than 65536 bytes");
    EXPECT_EQ(lines, (std::vector<std::string>{"data: first", ""})) << "the lines before it still arrive";
}

TEST(HttpMulti, RunsRequestsAtOnceOnTheOwningThread) {
    FakeRelay relay;
    FakeReply slow = FakeReply::withStatus(204);
    slow.headDelay = 10s;
    relay.script("/slow", slow);
    relay.script("/fast", FakeReply::withStatus(200, "fast"));
    relay.script("/endless", FakeReply::endless("", std::string(4096, 'x'), "application/json"));

    HttpMulti multi;
    std::map<std::string, std::string> outcome; // path -> body or error kind
    auto record = [&outcome](std::string path) {
        return [&outcome, path](std::exception_ptr error, HttpResponse response) {
            if (!error) {
                outcome[path] = std::to_string(response.head.status) + " " + response.body;
                return;
            }
            try {
                std::rethrow_exception(error);
            } catch (const HttpError &e) {
                outcome[path] = "error " + std::to_string(static_cast<int>(e.kind()));
            }
        };
    };

    HttpRequest refused = post(relay, "/fast");
    refused.url = "http://example.com/fast";
    multi.add(refused, record("refused"));
    EXPECT_EQ(outcome["refused"], "error " + std::to_string(static_cast<int>(HttpErrorKind::invalidRequest)))
        << "an invalid request completes at once";
    EXPECT_EQ(multi.running(), 0u);

    multi.add(post(relay, "/slow"), record("/slow"));
    HttpRequest endless = post(relay, "/endless");
    endless.maxBodyBytes = 256 << 10;
    multi.add(endless, record("/endless"));
    multi.add(post(relay, "/fast"), record("/fast"));
    while (!outcome.count("/fast") || !outcome.count("/endless"))
        multi.poll(100ms);
    EXPECT_EQ(outcome["/fast"], "200 fast");
    EXPECT_EQ(outcome["/endless"], "error " + std::to_string(static_cast<int>(HttpErrorKind::tooLarge)));
    EXPECT_FALSE(outcome.count("/slow")) << "the slow answer does not hold the others up";
    EXPECT_EQ(multi.running(), 1u);

    HttpRequest idle = post(relay, "/slow");
    idle.timeout = 50ms;
    multi.add(idle, [&](std::exception_ptr error, HttpResponse) {
        try {
            std::rethrow_exception(error);
        } catch (const HttpError &e) {
            outcome["idle"] = e.kind() == HttpErrorKind::timeout ? "timeout" : "other";
        }
    });
    while (!outcome.count("idle"))
        multi.poll(100ms);
    EXPECT_EQ(outcome["idle"], "timeout");
    EXPECT_EQ(multi.running(), 1u) << "the slow request is dropped with the multi, uncompleted";
}

TEST(HttpMulti, WakeupEndsAWaitingPollFromAnotherThread) {
    HttpMulti multi;
    std::atomic<bool> woken{false};
    std::jthread waker([&] {
        while (!woken.load()) {
            multi.wakeup();
            std::this_thread::sleep_for(10ms);
        }
    });
    multi.poll(60s); // returns long before its wait only because of the wakeup
    woken.store(true);
}
