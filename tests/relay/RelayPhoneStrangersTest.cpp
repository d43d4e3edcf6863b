// Callers who fail the app secret, a signature or the webhook secret, and keys that are not a
// device id's own: none of them spends what the owner, the provider or a new Mac needs.
#include "tests/relay/PhoneServiceEnv.hpp"
#include "tests/relay/RawClient.hpp"

#include "relay/PhoneService.hpp"
#include "relay/RateLimiter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace lumora::test;
using namespace std::chrono_literals;
using nlohmann::json;
namespace relay = lumora::relay;

namespace {

// A call a stranger holding the shipped app secret can make from `address`: signed by a key of
// its own, under whatever device id it names.
PhoneAnswer strangerCall(const PhoneHarness &h, const std::string &address, const std::string &device,
                         const std::string &path, const json &body, const std::string &secret = kTestSecret) {
    TestDevice forger;
    forger.id = device;
    const auto bytes = body.dump();
    auto headers = signedHeaders(forger, path, bytes, {.secret = secret});
    headers.emplace_back("X-Real-IP", address);
    return h.post(path, bytes, headers);
}

PhoneAnswer forgedWebhook(const PhoneHarness &h, const std::string &address) {
    return h.post("/v1/phone/inbound", json{{"from", kPhone}, {"content", "forged"}}.dump(),
                  {{"Content-Type", "application/json"},
                   {"x-phone-webhook-secret", "not-the-webhook-secret"},
                   {"X-Real-IP", address}});
}

} // namespace

TEST(RelayPhoneStrangers, RefusalsCountPerAddressInABoundedTable) {
    relay::RefusalLimiter refusals(3, 4);
    const auto t = relay::RefusalLimiter::Clock::now();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(refusals.allows("198.51.100.1", t));
        refusals.refused("198.51.100.1", t);
    }
    EXPECT_FALSE(refusals.allows("198.51.100.1", t)) << "three refusals within the minute";
    EXPECT_TRUE(refusals.allows("198.51.100.2", t)) << "another address is not held back";
    EXPECT_TRUE(refusals.allows("198.51.100.1", t + 60s)) << "a minute later";

    // A flood from ever new addresses keeps at most the table's four; the one refused longest ago
    // makes room.
    for (int i = 0; i < 1000; ++i)
        refusals.refused("2001:db8::" + std::to_string(i), t);
    EXPECT_EQ(refusals.trackedAddresses(), 4u);
    EXPECT_TRUE(refusals.allows("198.51.100.1", t)) << "forgotten, not blocked for ever";
    for (int i = 0; i < 3; ++i)
        refusals.refused("2001:db8::999", t);
    EXPECT_FALSE(refusals.allows("2001:db8::999", t));
}

// The real relay, strangers flooding it from eleven addresses with forged pulls, sends, registers
// and confirms, a wrong app secret and wrong webhook secrets, while the owner, the provider and a
// new Mac go about their business. The overall limits are far below what the flood sends.
TEST(RelayPhoneStrangers, AFloodOfForgedCallsKeepsNobodyOut) {
    PhoneHarness h(
        R"("requests_per_minute": 20, "inbound_per_minute": 8, "refusals_per_address_per_minute": 10,
                     "provider_threads": 1)",
        R"("forwarded_by": ["127.0.0.1"])");
    TestDevice owner, newcomer;
    owner.id = "owner-mac";
    newcomer.id = "new-mac";
    const std::string newNumber = "+14155550101";
    h.pair(owner, kPhone);
    ASSERT_EQ(h.call(owner, "/v1/sendblue/pull", {{"wait_ms", 0}}).status, 200);

    using Forgery = std::function<PhoneAnswer(const std::string &address, int i)>;
    const std::vector<Forgery> forgeries = {
        [&](auto &a, int i) {
            return strangerCall(h, a, "invented-" + std::to_string(i), "/v1/sendblue/pull", {{"wait_ms", 0}});
        },
        [&](auto &a, int) {
            return strangerCall(h, a, owner.id, "/v1/sendblue/pull", {{"wait_ms", 0}});
        },
        [&](auto &a, int) {
            return strangerCall(h, a, owner.id, "/v1/sendblue/send", {{"content", "x"}});
        },
        [&](auto &a, int i) {
            // The body names one key, another signs.
            return strangerCall(h, a, "invented-" + std::to_string(i), "/v1/sendblue/register",
                                TestDevice{}.registerBody(kPhone));
        },
        [&](auto &a, int) {
            return strangerCall(h, a, newcomer.id, "/v1/sendblue/confirm", {{"code", "123456"}});
        },
        [&](auto &a, int) {
            return strangerCall(h, a, owner.id, "/v1/sendblue/pull", {{"wait_ms", 0}}, "not-the-app-secret");
        },
    };
    constexpr int kAddresses = 11, kCallsEach = 15, kWebhooks = 30;
    std::vector<std::vector<long>> statuses(kAddresses + 1);
    std::vector<std::thread> flood;
    flood.reserve(4);
    for (int t = 0; t < 4; ++t)
        flood.emplace_back([&, t] {
            for (int a = t; a <= kAddresses; a += 4) {
                const auto address = "198.51.100." + std::to_string(a + 1);
                for (int i = 0; i < (a == kAddresses ? kWebhooks : kCallsEach); ++i)
                    statuses[static_cast<std::size_t>(a)].push_back(
                        a == kAddresses
                            ? forgedWebhook(h, address).status
                            : forgeries[static_cast<std::size_t>(i) % forgeries.size()](address, i).status);
            }
        });

    // Meanwhile, and once the flood is over: the owner's pull and send, the provider's text for
    // the owner, and a new Mac's whole pairing.
    auto business = [&](const std::string &text) {
        EXPECT_EQ(h.inbound(kPhone, text), 200);
        const auto pulled = h.call(owner, "/v1/sendblue/pull", {{"wait_ms", 0}});
        ASSERT_EQ(pulled.status, 200) << pulled.body;
        ASSERT_EQ(pulled.body.at("messages").size(), 1u);
        EXPECT_EQ(opened(owner, pulled.body["messages"][0]), text);
        const auto before = h.provider.calls().size();
        EXPECT_EQ(h.call(owner, "/v1/sendblue/send", {{"content", "re: " + text}}).status, 200);
        ASSERT_TRUE(h.provider.waitForCalls(before + 1));
        EXPECT_EQ(h.provider.calls().back().content, "re: " + text);
    };
    business("during the flood");
    const auto registered = h.call(newcomer, "/v1/sendblue/register", newcomer.registerBody(newNumber));
    ASSERT_EQ(registered.status, 200) << registered.body;
    for (auto &thread : flood)
        thread.join();
    business("after the flood");
    const auto before = h.provider.calls().size();
    ASSERT_EQ(h.inbound(newNumber, "pair " + registered.body.at("tag").get<std::string>()), 200);
    const auto code = h.provider.codeSentTo(newNumber, before);
    ASSERT_TRUE(code);
    EXPECT_EQ(h.call(newcomer, "/v1/sendblue/confirm", {{"code", *code}}).status, 200);
    EXPECT_EQ(h.call(newcomer, "/v1/sendblue/pull", {{"wait_ms", 0}}).status, 200);

    // Each address had its ten refusals answered in full, then 429 at once.
    for (int a = 0; a <= kAddresses; ++a) {
        SCOPED_TRACE("address " + std::to_string(a + 1));
        const auto &got = statuses[static_cast<std::size_t>(a)];
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (i < 10)
                EXPECT_TRUE(got[i] == 401 || got[i] == 403) << i << ": " << got[i];
            else
                EXPECT_EQ(got[i], 429) << i;
        }
    }
}

// Strangers sharing the provider's address (another customer of the same provider, one NAT) send
// wrong webhook secrets until that address is refused: the provider's own calls still arrive.
TEST(RelayPhoneStrangers, WrongSecretsFromTheProvidersAddressDoNotStopItsTexts) {
    PhoneHarness h(R"("refusals_per_address_per_minute": 5)");
    TestDevice owner;
    owner.id = "owner-mac";
    h.pair(owner, kPhone);
    for (int i = 0; i < 20; ++i) {
        const auto status = h.post("/v1/phone/inbound", json{{"from", kPhone}, {"content", "forged"}}.dump(),
                                   {{"Content-Type", "application/json"},
                                    {"x-phone-webhook-secret", "not-the-webhook-secret"}})
                                .status;
        EXPECT_EQ(status, i < 5 ? 401 : 429) << i;
    }
    // Queued for the owner (whose own calls from this shared address wait out the minute).
    EXPECT_EQ(h.inbound(kPhone, "still delivered"), 200);
}

TEST(RelayPhoneStrangers, ADeviceIdStaysWithItsKey) {
    enum class Held { byOwner, free };
    using Step = std::function<void(ServiceEnv &, TestDevice & owner)>;
    struct Case {
        const char *name;
        Step before;
        Held then;
    } cases[] = {
        {"bound", [](auto &env, auto &owner) { env.pair(owner, kPhone); }, Held::byOwner},
        {"waiting for the phone's text", [](auto &env, auto &owner) { env.registerAt(owner, kPhone); },
         Held::byOwner},
        {"waiting with a code",
         [](auto &env, auto &owner) {
             env.registerAt(owner, kPhone);
             env.inbound(kPhone, "pair");
         },
         Held::byOwner},
        {"bound, and registering another number",
         [](auto &env, auto &owner) {
             env.pair(owner, kPhone);
             env.registerAt(owner, "+14155550101");
         },
         Held::byOwner},
        {"unpaired",
         [](auto &env, auto &owner) {
             env.pair(owner, kPhone);
             env.call(owner, "/v1/sendblue/unpair", json::object());
         },
         Held::free},
        {"its number bound to another Mac since",
         [](auto &env, auto &owner) {
             env.pair(owner, kPhone);
             TestDevice other;
             other.id = "other-mac";
             env.pair(other, kPhone);
         },
         Held::free},
        {"its registration expired",
         [](auto &env, auto &owner) {
             env.registerAt(owner, kPhone);
             env.now += 15 * 60 + 1;
         },
         Held::free},
        {"never used", [](auto &, auto &) {}, Held::free},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceEnv env;
        TestDevice owner, second;
        owner.id = second.id = "shared-id";
        c.before(env, owner);
        const auto reply =
            env.call(second, "/v1/sendblue/register", second.registerBody("+14155550102"), "198.51.100.7");
        if (c.then == Held::free) {
            EXPECT_EQ(reply.status, 200) << reply.body;
            continue;
        }
        EXPECT_EQ(reply.status, 409);
        EXPECT_EQ(json::parse(reply.body), error("device_taken"));
        EXPECT_EQ(env.column("SELECT COUNT(*) FROM pending WHERE number = '+14155550102'").at(0), "0");
        // The owner's own key still registers under it.
        EXPECT_EQ(env.call(owner, "/v1/sendblue/register", owner.registerBody(kPhone)).status, 200);
    }
}

TEST(RelayPhoneStrangers, AnotherKeyUnderABoundIdTakesNothingAndSpendsNothing) {
    ServiceEnv env([](auto &config) { config.requestsPerDevicePerMinute = 4; });
    TestDevice owner, other;
    owner.id = other.id = "owner-mac";
    env.pair(owner, kPhone);
    ASSERT_EQ(env.inbound(kPhone, "queued before"), 200);

    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(env.call(other, "/v1/sendblue/register", other.registerBody(kPhone), "203.0.113.9").status,
                  409);
        EXPECT_EQ(json::parse(env.call(other, "/v1/sendblue/pull", {{"wait_ms", 0}}, "203.0.113.9").body),
                  error("bad_signature"));
        EXPECT_EQ(
            json::parse(env.call(other, "/v1/sendblue/confirm", {{"code", "123456"}}, "203.0.113.9").body),
            error("no_binding"));
    }
    // The owner's device limit of four holds its pairing and these two pulls: none of the
    // thirty calls above counted against it.
    auto reply = env.call(owner, "/v1/sendblue/pull", {{"wait_ms", 0}});
    auto pulled = json::parse(reply.body);
    ASSERT_EQ(pulled.at("messages").size(), 1u) << reply.body;
    EXPECT_EQ(opened(owner, pulled["messages"][0]), "queued before");
    env.service->written(reply.delivered, true);
    ASSERT_EQ(env.inbound(kPhone, "sent after"), 200);
    reply = env.call(owner, "/v1/sendblue/pull", {{"wait_ms", 0}});
    pulled = json::parse(reply.body);
    ASSERT_EQ(pulled.at("messages").size(), 1u) << reply.body;
    EXPECT_EQ(opened(owner, pulled["messages"][0]), "sent after");
}

TEST(RelayPhoneStrangers, AStaleTimestampTellsTheRelaysClock) {
    for (const bool synced : {true, false}) {
        SCOPED_TRACE(synced);
        ServiceEnv env;
        env.synced = synced;
        TestDevice device;
        const auto reply = env.call(device, "/v1/sendblue/register", device.registerBody(kPhone), "127.0.0.1",
                                    env.now - 3 * 3600);
        EXPECT_EQ(reply.status, 401);
        EXPECT_EQ(json::parse(reply.body),
                  json({{"error", "stale_timestamp"}, {"now", 1'700'000'000}, {"synced", synced}}));
    }
}

TEST(RelayPhoneStrangers, RegistersOnlyNumbersTheProviderCanDeliverTo) {
    struct Case {
        const char *number;
        bool deliverable;
    } cases[] = {
        {"+14155550100", true},     {"+447911123456", true},
        {"+390612345678", true},    {"+4407911123456", false}, // the trunk "0" the numbering plan drops
        {"+131255501429", false},                              // an extension run into the digits
        {"+19876543210", false},                               // no such area code
        {"+447700900121", false},                              // a range set aside, never given out
        {"+1415555010", false},     {"14155550100", false},
        {"+1 415 555 0100", false}, {"", false},
    };
    ServiceEnv env;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(relay::PhoneService::isDeliverable(c.number), c.deliverable);
        TestDevice device;
        device.id = "device-" + std::to_string(&c - cases);
        const auto reply = env.call(device, "/v1/sendblue/register", device.registerBody(c.number));
        EXPECT_EQ(reply.status, c.deliverable ? 200 : 400) << reply.body;
    }
}

// Strangers whose own keys sign their registers pass every signature check. Each address (an
// IPv6 one counted by its /64, whichever of its addresses it uses) gets its places; past them a
// register is a refusal of the address, answered before any shared limit is spent. Meanwhile
// the owner's computer pairs, pulls and sends, and the provider delivers.
TEST(RelayPhoneStrangers, SelfSignedRegistrationsSpendOnlyTheirAddressesPlaces) {
    PhoneHarness h(R"("requests_per_minute": 12, "registrations_per_address": 2,
                     "refusals_per_address_per_minute": 5)",
                   R"("forwarded_by": ["127.0.0.1"])");
    const std::vector<std::function<std::string(int)>> callers = {
        [](int) { return std::string("198.51.100.1"); }, [](int) { return std::string("198.51.100.2"); },
        [](int) { return std::string("203.0.113.3"); },
        [](int i) { return "2001:db8:1:2:" + std::to_string(i + 1) + "::9"; }, // a new address each time
    };
    constexpr int kRegisters = 20;
    std::vector<std::vector<json>> answers(callers.size());
    std::vector<std::thread> flood;
    flood.reserve(callers.size());
    for (std::size_t c = 0; c < callers.size(); ++c)
        flood.emplace_back([&, c] {
            for (int i = 0; i < kRegisters; ++i) {
                TestDevice stranger;
                stranger.id = "stranger-" + std::to_string(c) + "-" + std::to_string(i);
                const auto path = "/v1/sendblue/register";
                const auto bytes = stranger.registerBody(kPhone).dump();
                auto headers = signedHeaders(stranger, path, bytes);
                headers.emplace_back("X-Real-IP", callers[c](i));
                const auto reply = h.post(path, bytes, headers);
                answers[c].push_back({{"status", reply.status}, {"body", reply.body}});
            }
        });

    TestDevice owner, newcomer;
    owner.id = "owner-mac";
    newcomer.id = "new-mac";
    const auto registered = h.call(owner, "/v1/sendblue/register", owner.registerBody("+14155550101"));
    ASSERT_EQ(registered.status, 200) << registered.body;
    auto before = h.provider.calls().size();
    ASSERT_EQ(h.inbound("+14155550101", "pair " + registered.body.at("tag").get<std::string>()), 200);
    const auto code = h.provider.codeSentTo("+14155550101", before);
    ASSERT_TRUE(code);
    ASSERT_EQ(h.call(owner, "/v1/sendblue/confirm", {{"code", *code}}).status, 200);
    ASSERT_EQ(h.inbound("+14155550101", "hello"), 200);
    const auto pulled = h.call(owner, "/v1/sendblue/pull", {{"wait_ms", 0}});
    ASSERT_EQ(pulled.body.at("messages").size(), 1u) << pulled.body;
    EXPECT_EQ(opened(owner, pulled.body["messages"][0]), "hello");
    before = h.provider.calls().size();
    EXPECT_EQ(h.call(owner, "/v1/sendblue/send", {{"content", "hi back"}}).status, 200);
    ASSERT_TRUE(h.provider.waitForCalls(before + 1));
    EXPECT_EQ(h.provider.calls().back().content, "hi back");
    for (auto &thread : flood)
        thread.join();
    EXPECT_EQ(h.call(newcomer, "/v1/sendblue/register", newcomer.registerBody(kPhone)).status, 200);

    // Two places each, then five refusals saying why, then the address is held back.
    const json placesTaken = {{"error", "rate_limited"}, {"limit", "registrations_per_address"}};
    for (std::size_t c = 0; c < callers.size(); ++c) {
        SCOPED_TRACE(callers[c](0));
        for (std::size_t i = 0; i < answers[c].size(); ++i) {
            const auto &got = answers[c][i];
            if (i < 2)
                EXPECT_EQ(got["status"], 200) << i << ": " << got;
            else if (i < 7)
                EXPECT_EQ(got, json({{"status", 429}, {"body", placesTaken}})) << i;
            else
                EXPECT_EQ(got, json({{"status", 429}, {"body", error("rate_limited")}})) << i;
        }
    }
}

// However an oversized body is framed, it is a refusal of its address.
TEST(RelayPhoneStrangers, OversizedBodiesAreRefusalsOfTheirAddress) {
    PhoneHarness h(R"("refusals_per_address_per_minute": 3)", R"("forwarded_by": ["127.0.0.1"])");
    TestDevice owner;
    owner.id = "owner-mac";
    h.pair(owner, kPhone);
    const auto head = [](const std::string &address, std::map<std::string, std::string> more) {
        more.insert({{"x-lumora-app", kTestSecret},
                     {"x-lumora-device", "stranger"},
                     {"Content-Type", "application/json"},
                     {"X-Real-IP", address}});
        return requestHead("/v1/sendblue/pull", more);
    };
    const std::string big(std::size_t{70} * 1024, ' ');
    const std::string chunk = "2000\r\n" + std::string(0x2000, ' ') + "\r\n";
    struct Framing {
        const char *name;
        std::function<std::string(const std::string &address)> request;
    } framings[] = {
        {"announced",
         [&](auto &address) {
             return head(address, {{"Content-Length", std::to_string(big.size())}}) + big;
         }},
        {"chunked",
         [&](auto &address) {
             auto request = head(address, {{"Transfer-Encoding", "chunked"}});
             for (int i = 0; i < 9; ++i)
                 request += chunk;
             return request + "0\r\n\r\n";
         }},
    };
    const auto send = [&](const std::string &request) {
        RawConnection c(h.relay.server->port());
        c.send(request);
        const auto answer = c.answer();
        const auto at = answer.find("\r\n\r\n");
        return json{
            {"status", statusOf(answer)},
            {"body", json::parse(at == std::string::npos ? "" : answer.substr(at + 4), nullptr, false)}};
    };
    int n = 0;
    for (const auto &framing : framings) {
        SCOPED_TRACE(framing.name);
        const auto address = "198.51.100." + std::to_string(++n);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(send(framing.request(address)), json({{"status", 413}, {"body", error("too_large")}}));
        const auto small = head(address, {{"Content-Length", "2"}}) + "{}";
        EXPECT_EQ(send(small), json({{"status", 429}, {"body", error("rate_limited")}}));
    }
    const auto pulled = h.call(owner, "/v1/sendblue/pull", {{"wait_ms", 0}});
    EXPECT_EQ(pulled.status, 200) << pulled.body;
}
