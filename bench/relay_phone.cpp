// Delay from the texting provider's webhook call to the paired Mac's pull answer, through the
// real relay server (in this process) on 127.0.0.1: DEVICES Macs, each bound to its own number
// and long-polling as the application does (20 s holds), and TEXTS texts posted to the webhook
// round-robin over the numbers, one every GAP ms. Each delay runs from just before the webhook
// post to the moment the Mac has its pull answer and has opened the text. Reports p50, p95 and
// the largest.
//
//   bench_relay_phone [--devices 50] [--texts 200] [--gap-ms 20]
//
// The bindings are written into the relay's state before it starts, so no provider is called.
// Each pull carries a fresh nonce, as the application's do.
#include "relay/PhoneStore.hpp"
#include "relay/RelayServer.hpp"

#include "Brevane/foundation/Crypto.hpp"
#include "Brevane/net/HttpClient.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace crypto = brevane::crypto;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

const std::string kSecret = "bench-app-secret-0123456789";
const std::string kWebhookSecret = "bench-webhook-secret-0123";

// Each Device draws its own two private keys when it is constructed. The relay's store receives
// only the public halves: signing proves who is pulling, and encryption opens the texts sealed for
// this Mac.
struct Device {
    std::string id, number;
    std::string signing = crypto::randomBytes(32);
    std::string encryption = crypto::randomBytes(32);
};

std::string hexNonce() {
    std::string out;
    for (char c : crypto::randomBytes(16)) {
        // Without the cast, a byte above 0x7F could be a negative char and index before the digit
        // string. Byte 0x3f becomes "3f", so 16 bytes give 32 digits.
        const auto byte = static_cast<unsigned char>(c);
        out += "0123456789abcdef"[byte >> 4];
        out += "0123456789abcdef"[byte & 0xF];
    }
    return out;
}

int option(int argc, char **argv, const char *name, int fallback) {
    // The first match wins. A name given as the last argument has no value after it and leaves the
    // fallback in place.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == name) return std::atoi(argv[i + 1]);
    return fallback;
}

void writePrivate(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0600);
}

// Here p is a fraction and values must not be empty, since size() - 1 would wrap around; main()
// returns before calling it without delays. For 200 delays, 0.95 gives 189.05, so index 189.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int main(int argc, char **argv) {
    const int devices = option(argc, argv, "--devices", 50);
    const int texts = option(argc, argv, "--texts", 200);
    const int gapMS = option(argc, argv, "--gap-ms", 20);

    char pattern[] = "/tmp/bench-relay-phone-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::filesystem::path dir = pattern;
    writePrivate(dir / "upstream.key", "unused\n");
    writePrivate(dir / "phone.key", "unused\n");

    std::vector<Device> macs(static_cast<std::size_t>(devices));
    {
        // The inner block closes the store before the server opens the same file.
        lumora::relay::PhoneStore store(dir / "phone.sqlite");
        for (int i = 0; i < devices; ++i) {
            auto &d = macs[static_cast<std::size_t>(i)];
            d.id = "bench-device-" + std::to_string(i);
            d.number = "+1415555" + std::to_string(1000 + i);
            store.bind({d.id, d.number, *crypto::ed25519PublicKey(d.signing),
                        *crypto::x25519PublicKey(d.encryption)},
                       0);
        }
    }

    const auto config = json{{"listen_address", "127.0.0.1"},
                             {"port", 0},
                             {"app_secret", kSecret},
                             {"upstream_base_url", "http://127.0.0.1:9"},
                             {"upstream_key_file", (dir / "upstream.key").string()},
                             {"models", {{"anthropic", "a"}, {"anthropic-small", "b"}}},
                             {"event_log", (dir / "events.jsonl").string()},
                             {"limits", {{"threads", 2}}},
                             {"phone",
                              {{"line", "+14155550199"},
                               {"provider_url", "http://127.0.0.1:9"},
                               {"provider_key_file", (dir / "phone.key").string()},
                               {"webhook_secret", kWebhookSecret},
                               {"state", (dir / "phone.sqlite").string()}}}};
    lumora::relay::RelayServer server(lumora::relay::RelayConfig::parse(config.dump()),
                                      [](const std::string &line) {
                                          if (std::getenv("BENCH_VERBOSE"))
                                              std::fprintf(stderr, "%s\n", line.c_str());
                                      });
    server.start();
    const auto base = server.baseURL();

    // One slot per text, never resized. The main thread fills slot i before posting text i, and a
    // puller reads it only after that text has reached it, so the slots need no lock of their own.
    std::vector<Clock::time_point> postedAt(static_cast<std::size_t>(texts));
    std::vector<double> delays;
    std::mutex delaysMutex;
    std::atomic<int> received{0};

    std::vector<std::jthread> pullers;
    pullers.reserve(macs.size());
    for (auto &mac : macs) {
        // Each thread works on its own copy of the Device and shares the rest by reference. The
        // jthread supplies the stop token, which also goes into the request so that a long pull
        // can be broken off.
        pullers.emplace_back([&, mac](std::stop_token stop) {
            brevane::net::HttpClient http;
            while (!stop.stop_requested()) {
                const auto body = json{{"wait_ms", 20000}}.dump();
                const auto ts = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count());
                const auto nonce = hexNonce();
                // The signature covers the timestamp, nonce, path and body, joined by line breaks.
                // These must be the same values that go into the headers, URL and body below, or
                // the relay could not match the signature to the request.
                std::string message = ts;
                message.append("\n").append(nonce).append("\n/v1/sendblue/pull\n").append(body);
                const auto sig = crypto::ed25519Sign(mac.signing, message);
                brevane::net::HttpRequest request;
                request.method = "POST";
                request.url = base + "/v1/sendblue/pull";
                // Longer than the 20 s hold, so that a pull with no text ends with the relay's
                // answer and not with a client timeout.
                request.timeout = std::chrono::seconds(35);
                request.body = body;
                request.headers = {{"Content-Type", "application/json"},
                                   {"x-lumora-app", kSecret},
                                   {"x-lumora-device", mac.id},
                                   {"x-lumora-timestamp", ts},
                                   {"x-lumora-nonce", nonce},
                                   {"x-lumora-signature", crypto::base64(*sig)}};
                brevane::net::HttpResponse response;
                try {
                    response = http.send(request, stop);
                } catch (const std::exception &e) {
                    // A pull broken off by the stop request is the normal end and stays silent.
                    // After any other failure this Mac stops pulling, and its remaining texts show
                    // up as missing in the final count.
                    if (!stop.stop_requested()) std::fprintf(stderr, "pull failed: %s\n", e.what());
                    return;
                }
                if (response.head.status != 200) {
                    std::fprintf(stderr, "pull answered %ld: %s\n", response.head.status,
                                 response.body.c_str());
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    continue;
                }
                const auto reply = json::parse(response.body);
                // One answer may carry several texts. An answer with none passes straight through,
                // and the next pull starts at once.
                for (const auto &m : reply["messages"]) {
                    const auto &s = m["sealed"];
                    auto text = crypto::open(mac.encryption, {s["eph"], s["nonce"], s["data"]},
                                             m["from"].get<std::string>());
                    // Taken before the lock, so waiting for another puller to store its delay is
                    // not measured.
                    const auto at = Clock::now();
                    if (!text) continue;
                    // The content is "text " and the number, so "text 17" leads back to slot 17.
                    const auto index = static_cast<std::size_t>(std::stoi(text->substr(5)));
                    std::lock_guard lock(delaysMutex);
                    delays.push_back(std::chrono::duration<double, std::milli>(at - postedAt[index]).count());
                    ++received;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // every Mac is waiting in a pull

    brevane::net::HttpClient http;
    for (int i = 0; i < texts; ++i) {
        // With 50 devices, text 53 goes to Mac 3.
        const auto &mac = macs[static_cast<std::size_t>(i % devices)];
        brevane::net::HttpRequest request;
        request.method = "POST";
        request.url = base + "/v1/phone/inbound";
        request.headers = {{"Content-Type", "application/json"}, {"x-phone-webhook-secret", kWebhookSecret}};
        // The bound number is sent as the sender, and that is what ties the text to one Mac.
        request.body = json{{"from", mac.number}, {"content", "text " + std::to_string(i)}}.dump();
        // Must be set before the send: a puller may receive the text while this call is still
        // waiting for the webhook's answer.
        postedAt[static_cast<std::size_t>(i)] = Clock::now();
        auto response = http.send(request);
        if (response.head.status != 200) std::fprintf(stderr, "webhook answered %ld\n", response.head.status);
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMS));
    }
    // A text that was refused or lost never raises the count, so the wait is limited to 30 s.
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (received < texts && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // All are asked to stop first, so the held pulls end together; clear() then joins them. The
    // server stops only after that, and the delays are read when no puller is left to add to them.
    for (auto &p : pullers)
        p.request_stop();
    pullers.clear();
    server.stop();
    std::filesystem::remove_all(dir);

    std::lock_guard lock(delaysMutex);
    if (delays.empty()) {
        std::printf("no text arrived\n");
        return 1;
    }
    std::printf("webhook-to-pull delay, %d texts to %d devices (%d received): p50 %.2f ms, p95 %.2f ms, max "
                "%.2f ms\n",
                texts, devices, received.load(), percentile(delays, 0.5), percentile(delays, 0.95),
                *std::max_element(delays.begin(), delays.end()));
    // A missing text makes the run fail even though the percentiles of those that arrived are
    // printed.
    return received == texts ? 0 : 1;
}
