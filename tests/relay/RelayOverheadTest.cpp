// The relay's own overhead per streamed request: time to the first body byte through the relay
// minus straight to the (fake) upstream, over 200 requests with 20 in flight. Prints the figure.
#include "tests/relay/RelayHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRequests = 200;
constexpr int kInFlight = 20;

// The times are in milliseconds and cover successful requests only. They stay zero when none
// succeeded, so read them together with failures.
struct Figures {
    double median = 0, p95 = 0, mean = 0;
    int failures = 0;
};

// Runs kRequests requests from kInFlight threads; returns time-to-first-byte figures in ms.
Figures measure(const std::string &url, const std::string &body, bool relayHeaders) {
    // A slot stays at -1 until its request succeeds, which marks failures. Each index is claimed
    // by one worker, so the slots need no lock.
    std::vector<double> ttfb(kRequests, -1);
    std::atomic<int> next{0};
    std::vector<std::jthread> workers;
    for (int w = 0; w < kInFlight; ++w) {
        // w is captured by value because the loop goes on changing it while the workers run.
        workers.emplace_back([&, w] {
            // The shared counter hands out the requests, so a slow one holds up only its own
            // worker and the others keep the load up.
            for (int i = next++; i < kRequests; i = next++) {
                brevane::net::HttpRequest r;
                r.method = "POST";
                r.url = url;
                r.body = body;
                r.timeout = 30s;
                r.headers = {{"Content-Type", "application/json"}};
                if (relayHeaders) {
                    r.headers.emplace_back("x-lumora-app", kTestSecret);
                    // One device id per worker, so the load is spread over 20 devices.
                    r.headers.emplace_back("x-lumora-device", "BENCH-" + std::to_string(w));
                    r.headers.emplace_back("x-lumora-feature", "triage");
                }
                // The clock starts before the client is even made, so connecting is part of the
                // figure on both routes.
                auto start = Clock::now();
                std::optional<Clock::time_point> first;
                try {
                    auto head = brevane::net::HttpClient().receive(r, nullptr, [&](std::string_view) {
                        // The callback can run for many pieces of the body; only the first sets
                        // the time.
                        if (!first) first = Clock::now();
                    });
                    // Another status or an empty body leaves the slot at -1, as does an exception,
                    // so each counts as a failure.
                    if (head.status == 200 && first)
                        ttfb[static_cast<std::size_t>(i)] =
                            std::chrono::duration<double, std::milli>(*first - start).count();
                } catch (const std::exception &) {
                }
            }
        });
    }
    // Destroying the jthreads joins them, so all slots are final before they are read below.
    workers.clear();
    Figures f;
    std::vector<double> ok;
    for (double t : ttfb) {
        if (t < 0)
            ++f.failures;
        else
            ok.push_back(t);
    }
    // Without this return the median would index an empty vector and the mean would divide by
    // zero.
    if (ok.empty()) return f;
    std::sort(ok.begin(), ok.end());
    // With all 200 successful this is ok[100], the upper of the two middle values, and the p95
    // below is ok[190].
    f.median = ok[ok.size() / 2];
    f.p95 = ok[std::min(ok.size() - 1, ok.size() * 95 / 100)];
    for (double t : ok)
        f.mean += t;
    f.mean /= static_cast<double>(ok.size());
    return f;
}

} // namespace

TEST(RelayOverhead, TimeToFirstByteThroughTheRelay) {
    // Raised so that the device limit does not refuse any of the benchmark's requests.
    RelayHarness h("\"requests_per_device_per_minute\": 100000");
    h.upstream.script("/v1/messages", FakeReply::sse(sseTextReply({"a", "b", "c"})));
    const std::string body = R"({"model":"anthropic-small","max_tokens":256,"stream":true,"round":0,)"
                             R"("messages":[{"role":"user","content":[{"type":"text","text":"hi"}]}]})";

    // Its figures are dropped, so first-use costs do not land in the direct run and make the relay
    // look better.
    measure(h.upstream.baseURL() + "/v1/messages", body, false); // warm-up
    auto direct = measure(h.upstream.baseURL() + "/v1/messages", body, false);
    auto relayed = measure(h.server->baseURL() + "/v1/chat", body, true);
    // Failed requests are left out of the medians, so the comparison holds only if both runs
    // completed in full.
    EXPECT_EQ(direct.failures, 0);
    EXPECT_EQ(relayed.failures, 0);

    double overhead = relayed.median - direct.median;
    std::cout << "relay overhead (time to first byte, " << kRequests << " requests, " << kInFlight
              << " in flight): median " << overhead << " ms (direct " << direct.median << " ms, relayed "
              << relayed.median << " ms); p95 direct " << direct.p95 << " ms, relayed " << relayed.p95
              << " ms; mean overhead " << relayed.mean - direct.mean << " ms\n";
    RecordProperty("overhead_median_ms", std::to_string(overhead));
    // A loose bound: catches a relay that buffers the reply or serialises requests, not noise.
    EXPECT_LT(overhead, 250.0);
}
