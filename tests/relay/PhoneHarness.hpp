#pragma once
// A relay with its phone channel configured, a fake texting provider behind it, and devices
// that sign their calls by hand, so a test can send what the application never would (old
// timestamps, replays, forged signatures).
#include "tests/relay/RelayHarness.hpp"
#include "tests/support/FakePhoneProvider.hpp"

#include "Brevane/foundation/Crypto.hpp"
#include "Brevane/net/HttpClient.hpp"

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace lumora::test {

inline const std::string kWebhookSecret = "webhook-secret-0123456789";
inline const std::string kAgentLine = "+14155550199";
inline const std::string kProviderKey = "provider-key-123";

struct PhoneDir {
    PhoneDir() {
        writeText(dir / "phone.key", kProviderKey + "\n");
        ::chmod((dir / "phone.key").c_str(), 0600);
    }
    std::filesystem::path state() const { return dir / "phone.sqlite"; }
    TempDir dir;
};

struct TestDevice {
    std::string id = "device-1";
    std::string signing = brevane::crypto::randomBytes(32);
    std::string encryption = brevane::crypto::randomBytes(32);

    nlohmann::json registerBody(const std::string &number) const {
        return {{"own_number", number},
                {"signing_key", brevane::crypto::base64(*brevane::crypto::ed25519PublicKey(signing))},
                {"encryption_key", brevane::crypto::base64(*brevane::crypto::x25519PublicKey(encryption))}};
    }
};

struct PhoneAnswer {
    long status = 0;
    nlohmann::json body;
};

struct PhoneHarness {
    explicit PhoneHarness(const std::string &phoneLimits = "") : relay("", phoneSection(phoneLimits)) {}

    std::string phoneSection(const std::string &limits) const {
        return R"("phone": {"line": ")" + kAgentLine + R"(", "provider_url": ")" + provider.baseURL() +
               R"(", "provider_key_file": ")" + (files.dir / "phone.key").string() +
               R"(", "webhook_secret": ")" + kWebhookSecret + R"(", "state": ")" + files.state().string() +
               "\"" + (limits.empty() ? "" : R"(, "limits": {)" + limits + "}") + "}";
    }

    // Stops the relay and starts another on the same port over the same configuration and state.
    void restart(const std::string &phoneLimits = "") {
        const int port = relay.server->port();
        relay.server.reset();
        auto config = relay::RelayConfig::parse(relay.configText("", phoneSection(phoneLimits)));
        config.port = port;
        relay.server =
            std::make_unique<relay::RelayServer>(std::move(config), [this](const std::string &line) {
                std::lock_guard lock(relay.logMutex);
                relay.logLines.push_back(line);
            });
        relay.server->start();
    }

    std::string baseURL() const { return relay.server->baseURL(); }

    static std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

    // A signed call; `timestamp` and `signWith` stand in for the device's clock and key.
    PhoneAnswer call(const TestDevice &device, const std::string &path, const nlohmann::json &body,
                     std::optional<std::int64_t> timestamp = std::nullopt,
                     std::optional<std::string> signWith = std::nullopt,
                     const std::string &secret = kTestSecret,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        const auto bytes = body.dump();
        // Unless told, each call signs its own second of the window, counted back from the start,
        // so equal bodies never repeat bytes whenever the clock ticks.
        const auto ts = std::to_string(timestamp.value_or(m_start - m_calls++));
        const auto signature =
            brevane::crypto::ed25519Sign(signWith.value_or(device.signing), ts + "\n" + path + "\n" + bytes);
        return post(path, bytes,
                    {{"Content-Type", "application/json"},
                     {"x-lumora-app", secret},
                     {"x-lumora-device", device.id},
                     {"x-lumora-timestamp", ts},
                     {"x-lumora-signature", brevane::crypto::base64(*signature)}},
                    timeout);
    }

    // A call whose head the test writes itself.
    PhoneAnswer post(const std::string &path, const std::string &bytes, brevane::net::HttpHeaders headers,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        brevane::net::HttpRequest request;
        request.method = "POST";
        request.url = baseURL() + path;
        request.headers = std::move(headers);
        request.body = bytes;
        request.timeout = timeout;
        auto response = brevane::net::HttpClient().send(request);
        return {response.head.status, nlohmann::json::parse(response.body, nullptr, false)};
    }

    int inbound(const std::string &from, const std::string &content, const std::string &handle = {}) const {
        return FakePhoneProvider::postInbound(baseURL(), kWebhookSecret, from, content, handle);
    }

    // Register, the phone's text, and the code it received: the device ends paired.
    void pair(const TestDevice &device, const std::string &number) {
        call(device, "/v1/sendblue/register", device.registerBody(number));
        const auto before = provider.calls().size();
        inbound(number, "pair me");
        auto code = provider.codeSentTo(number, before);
        call(device, "/v1/sendblue/confirm", {{"code", code.value_or("")}});
    }

    PhoneDir files;
    FakePhoneProvider provider;
    const std::int64_t m_start = nowSeconds();
    mutable std::int64_t m_calls = 0; // a test makes far fewer than the window's 300
    RelayHarness relay;
};

} // namespace lumora::test
