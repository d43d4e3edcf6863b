#pragma once
// The phone service in this process on a virtual clock, its calls signed as the application signs
// them, and its state file open to a second SQLite connection; with the helpers the phone tests
// share.
#include "tests/relay/PhoneHarness.hpp"

#include "relay/PhoneService.hpp"

#include "Brevane/foundation/Crypto.hpp"

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace lumora::test {

inline const std::string kPhone = "+14155550100";

inline std::string opened(const TestDevice &device, const nlohmann::json &message) {
    const auto &s = message.at("sealed");
    return brevane::crypto::open(device.encryption, {s.at("eph"), s.at("nonce"), s.at("data")},
                                 message.at("from").get<std::string>())
        .value_or("<did not open>");
}

inline nlohmann::json error(const char *word) { return {{"error", word}}; }

struct ServiceEnv {
    explicit ServiceEnv(const std::function<void(relay::PhoneConfig &)> &tune = {}) {
        relay::PhoneConfig config{kAgentLine,   provider.baseURL(), files.dir / "phone.key",
                                  kProviderKey, kWebhookSecret,     files.state()};
        config.providerThreads = 1; // provider calls go out in the order they were asked for
        if (tune) tune(config);
        service = std::make_unique<relay::PhoneService>(
            config, [](const std::string &) {}, [this] { return now; }, [this] { return synced; },
            [this] { return now - wallStep; });
    }
    // Signed as the application signs, at `signedAt` (the service's clock by default).
    relay::PhoneReply call(const TestDevice &device, const std::string &path, const nlohmann::json &body,
                           const std::string &address = "127.0.0.1",
                           std::optional<double> signedAt = std::nullopt) {
        const auto bytes = body.dump();
        const auto ts = std::to_string(static_cast<std::int64_t>(signedAt.value_or(now)));
        const auto nonce = freshNonce();
        const auto signature =
            brevane::crypto::ed25519Sign(device.signing, ts + "\n" + nonce + "\n" + path + "\n" + bytes);
        auto started = service->handle(
            {path, device.id, address, ts, brevane::crypto::base64(*signature), nonce, "", bytes},
            [](const relay::PhoneReply &) {});
        return started.reply.value_or(relay::PhoneReply{0, "", {}});
    }
    // The registration's tag, "" when it was refused.
    std::string registerAt(const TestDevice &device, const std::string &number,
                           const std::string &address = "127.0.0.1") {
        const auto reply = call(device, "/v1/sendblue/register", device.registerBody(number), address);
        return reply.status == 200 ? nlohmann::json::parse(reply.body).value("tag", "") : "";
    }
    // The relay's error word for a confirm of `code`, "" when it was taken.
    std::string confirm(const TestDevice &device, const std::string &code) {
        const auto reply = call(device, "/v1/sendblue/confirm", {{"code", code}});
        return reply.status == 200 ? "" : nlohmann::json::parse(reply.body).value("error", "?");
    }
    int inbound(const std::string &from, const std::string &content) {
        return service
            ->handle({"/v1/phone/inbound", "", "127.0.0.1", "", "", "", kWebhookSecret,
                      nlohmann::json{{"from", from}, {"content", content}}.dump()},
                     [](const relay::PhoneReply &) {})
            .reply->status;
    }
    void pair(const TestDevice &device, const std::string &number) {
        call(device, "/v1/sendblue/register", device.registerBody(number));
        const auto before = provider.calls().size();
        inbound(number, "pair");
        call(device, "/v1/sendblue/confirm", {{"code", provider.codeSentTo(number, before).value_or("")}});
    }
    // The first column of each row the query gives, read through a connection of its own.
    std::vector<std::string> column(const char *sql) const {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(files.state().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        std::vector<std::string> out;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto *text = sqlite3_column_text(statement, 0);
            out.emplace_back(text ? reinterpret_cast<const char *>(text) : "");
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return out;
    }
    std::int64_t pendingRows() const { return std::stoll(column("SELECT COUNT(*) FROM pending").at(0)); }

    PhoneDir files;
    FakePhoneProvider provider;
    // Time passing moves `now`, which both clocks follow; a step of the wall clock alone (set
    // by hand, or corrected) moves `now` and `wallStep` together.
    double now = 1'700'000'000;
    double wallStep = 0;
    bool synced = true; // whether the service's clock says it keeps network time
    std::unique_ptr<relay::PhoneService> service;
};

} // namespace lumora::test
