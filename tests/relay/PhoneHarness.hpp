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
    // Every byte the phone state holds on disk: the database, its write-ahead log and index, and
    // a rollback journal if there is one.
    std::string stateFiles() const {
        std::string all;
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
            const auto file = state().string() + suffix;
            if (std::filesystem::exists(file)) all += readText(file);
        }
        return all;
    }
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

// What a signed call may do differently from the application; by default it signs as the
// application does, with the device's key, the current second and a fresh nonce.
struct Signing {
    std::optional<std::int64_t> timestamp = std::nullopt;
    std::optional<std::string> key = std::nullopt; // raw Ed25519 private key
    std::optional<std::string> nonce = std::nullopt;
    std::string secret = kTestSecret;
};

inline std::string freshNonce() {
    std::string out;
    for (char c : brevane::crypto::randomBytes(16)) {
        const auto byte = static_cast<unsigned char>(c);
        out += "0123456789abcdef"[byte >> 4];
        out += "0123456789abcdef"[byte & 0xF];
    }
    return out;
}

// The headers of a signed call, and its body bytes.
inline brevane::net::HttpHeaders signedHeaders(const TestDevice &device, const std::string &path,
                                               const std::string &bytes, const Signing &how = {}) {
    const auto ts = std::to_string(how.timestamp.value_or(static_cast<std::int64_t>(std::time(nullptr))));
    const auto nonce = how.nonce.value_or(freshNonce());
    const auto signature = brevane::crypto::ed25519Sign(how.key.value_or(device.signing),
                                                        ts + "\n" + nonce + "\n" + path + "\n" + bytes);
    return {{"Content-Type", "application/json"},
            {"x-lumora-app", how.secret},
            {"x-lumora-device", device.id},
            {"x-lumora-timestamp", ts},
            {"x-lumora-nonce", nonce},
            {"x-lumora-signature", brevane::crypto::base64(*signature)}};
}

struct PhoneHarness {
    // `members`: more of the relay's configuration, as JSON members.
    explicit PhoneHarness(const std::string &phoneLimits = "", const std::string &members = "")
        : more(members), relay("", phoneSection(phoneLimits)) {}

    std::string phoneSection(const std::string &limits) const {
        return R"("phone": {"line": ")" + kAgentLine + R"(", "provider_url": ")" + provider.baseURL() +
               R"(", "provider_key_file": ")" + (files.dir / "phone.key").string() +
               R"(", "webhook_secret": ")" + kWebhookSecret + R"(", "state": ")" + files.state().string() +
               "\"" + (limits.empty() ? "" : R"(, "limits": {)" + limits + "}") + "}" +
               (more.empty() ? "" : ", " + more);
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

    PhoneAnswer call(const TestDevice &device, const std::string &path, const nlohmann::json &body,
                     const Signing &how = {}) const {
        const auto bytes = body.dump();
        return post(path, bytes, signedHeaders(device, path, bytes, how));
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

    // Register, the phone's pairing word, and the code it received: the device ends paired.
    void pair(const TestDevice &device, const std::string &number) {
        call(device, "/v1/sendblue/register", device.registerBody(number));
        const auto before = provider.calls().size();
        inbound(number, "pair");
        auto code = provider.codeSentTo(number, before);
        call(device, "/v1/sendblue/confirm", {{"code", code.value_or("")}});
    }

    std::string more;
    PhoneDir files;
    FakePhoneProvider provider;
    RelayHarness relay;
};

} // namespace lumora::test
