#include "tests/relay/PhoneHarness.hpp"

#include "relay/PhoneService.hpp"

#include "Brevane/foundation/Crypto.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <thread>

using namespace lumora::test;
using namespace std::chrono_literals;
using nlohmann::json;
namespace crypto = brevane::crypto;

namespace {

const std::string kPhone = "+14155550100";

std::string opened(const TestDevice &device, const json &message) {
    const auto &s = message.at("sealed");
    return crypto::open(device.encryption, {s.at("eph"), s.at("nonce"), s.at("data")},
                        message.at("from").get<std::string>())
        .value_or("<did not open>");
}

json error(const char *word) { return {{"error", word}}; }

} // namespace

TEST(RelayPhone, PairsThroughTheCodeTextedToThePhone) {
    PhoneHarness h;
    TestDevice device;
    auto registered = h.call(device, "/v1/sendblue/register", device.registerBody(kPhone));
    EXPECT_EQ(registered.status, 200);
    EXPECT_EQ(registered.body, json({{"line", kAgentLine}}));

    auto early = h.call(device, "/v1/sendblue/confirm", {{"code", "123456"}});
    EXPECT_EQ(early.status, 403);
    EXPECT_EQ(early.body, error("no_code_yet"));

    EXPECT_EQ(h.inbound(kPhone, "hello"), 200);
    auto code = h.provider.codeSentTo(kPhone);
    ASSERT_TRUE(code);
    ASSERT_EQ(code->size(), 6u);
    auto sent = h.provider.calls().back();
    EXPECT_EQ(sent.from, kAgentLine);
    EXPECT_EQ(sent.authorization, "Bearer " + kProviderKey);

    const std::string wrong = *code == "000000" ? "000001" : "000000";
    auto mismatch = h.call(device, "/v1/sendblue/confirm", {{"code", wrong}});
    EXPECT_EQ(mismatch.status, 403);
    EXPECT_EQ(mismatch.body, error("bad_code"));

    auto confirmed = h.call(device, "/v1/sendblue/confirm", {{"code", *code}});
    EXPECT_EQ(confirmed.status, 200);
    EXPECT_EQ(confirmed.body, json({{"number", kPhone}, {"line", kAgentLine}}));

    // The pairing text itself was never queued for the device.
    auto pulled = h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}});
    EXPECT_EQ(pulled.body, json::parse(R"({"messages":[]})"));

    struct stat st {};
    ASSERT_EQ(::stat(h.files.state().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto &line : h.relay.logs()) {
        EXPECT_EQ(line.find(*code), std::string::npos) << line;
        EXPECT_EQ(line.find("hello"), std::string::npos) << line;
    }
}

TEST(RelayPhone, ACodeIsVoidAfterFiveWrongTries) {
    PhoneHarness h;
    TestDevice device;
    h.call(device, "/v1/sendblue/register", device.registerBody(kPhone));
    h.inbound(kPhone, "hi");
    auto code = h.provider.codeSentTo(kPhone);
    ASSERT_TRUE(code);
    const std::string wrong = *code == "999999" ? "999998" : "999999";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(h.call(device, "/v1/sendblue/confirm", {{"code", wrong}}).body, error("bad_code"));
    EXPECT_EQ(h.call(device, "/v1/sendblue/confirm", {{"code", *code}}).body, error("no_code_yet"));
}

TEST(RelayPhone, QueuesOnlyTheBoundNumbersTextsSealedToTheDevice) {
    PhoneHarness h;
    TestDevice device;
    h.pair(device, kPhone);
    EXPECT_EQ(h.inbound("+14155550999", "from a stranger"), 200);
    EXPECT_EQ(h.inbound(kPhone, "Hi from my phone", "msg-1"), 200);

    auto pulled = h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}});
    ASSERT_EQ(pulled.status, 200);
    ASSERT_EQ(pulled.body.at("messages").size(), 1u);
    const auto &message = pulled.body["messages"][0];
    EXPECT_EQ(message.at("from"), kPhone);
    EXPECT_EQ(message.at("handle"), "msg-1");
    EXPECT_EQ(message.at("service"), "iMessage");
    EXPECT_EQ(opened(device, message), "Hi from my phone");

    // Written once, so gone.
    EXPECT_EQ(h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}).body.at("messages").size(), 0u);
}

TEST(RelayPhone, AWaitingPullAnswersAsSoonAsATextArrives) {
    PhoneHarness h;
    TestDevice device;
    h.pair(device, kPhone);

    auto started = std::chrono::steady_clock::now();
    auto empty = h.call(device, "/v1/sendblue/pull", {{"wait_ms", 300}});
    EXPECT_EQ(empty.body, json::parse(R"({"messages":[]})"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);

    auto pull = std::async(std::launch::async, [&] {
        return h.call(device, "/v1/sendblue/pull", {{"wait_ms", 20000}});
    });
    std::this_thread::sleep_for(200ms);
    started = std::chrono::steady_clock::now();
    h.inbound(kPhone, "wake up");
    auto answer = pull.get();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_EQ(answer.body.at("messages").size(), 1u);
    EXPECT_EQ(opened(device, answer.body["messages"][0]), "wake up");
}

TEST(RelayPhone, ARestartKeepsTheBindingAndTheQueue) {
    PhoneHarness h;
    TestDevice device;
    h.pair(device, kPhone);
    h.inbound(kPhone, "kept across a restart");
    h.restart();
    auto pulled = h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}});
    ASSERT_EQ(pulled.status, 200);
    ASSERT_EQ(pulled.body.at("messages").size(), 1u);
    EXPECT_EQ(opened(device, pulled.body["messages"][0]), "kept across a restart");
}

TEST(RelayPhone, RefusesStaleReplayedForgedAndUnboundCalls) {
    PhoneHarness h;
    TestDevice device, stranger;
    stranger.id = "device-2";
    h.pair(device, kPhone);
    const auto now = PhoneHarness::nowSeconds();

    auto replayed = h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}, now);
    EXPECT_EQ(replayed.status, 200);

    struct Case {
        const char *name;
        PhoneAnswer answer;
        long status;
        json body;
    } cases[] = {
        {"timestamp 301 s old", h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}, now - 301), 401,
         error("stale_timestamp")},
        // Time moves on while the calls run, so "ahead" keeps a margin; "old" only grows older.
        {"timestamp 310 s ahead", h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}, now + 310), 401,
         error("stale_timestamp")},
        {"same bytes again", h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}, now), 409,
         error("replayed")},
        {"signed by another key",
         h.call(device, "/v1/sendblue/pull", {{"wait_ms", 1}}, now, stranger.signing), 403,
         error("bad_signature")},
        {"device never paired", h.call(stranger, "/v1/sendblue/pull", {{"wait_ms", 0}}), 403,
         error("no_binding")},
        {"confirm without register", h.call(stranger, "/v1/sendblue/confirm", {{"code", "123456"}}), 403,
         error("no_binding")},
        {"wrong app secret",
         h.call(device, "/v1/sendblue/pull", {{"wait_ms", 2}}, std::nullopt, std::nullopt, "not-the-secret"),
         401, error("unauthorized")},
        {"register with a bad number",
         h.call(stranger, "/v1/sendblue/register", stranger.registerBody("0415550100")), 400,
         error("bad_number")},
        {"send without content", h.call(device, "/v1/sendblue/send", {{"content", ""}}), 400,
         error("bad_content")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.answer.status, c.status);
        EXPECT_EQ(c.answer.body, c.body);
    }

    auto webhook = FakePhoneProvider::postInbound(h.baseURL(), "wrong-webhook-secret", kPhone, "forged");
    EXPECT_EQ(webhook, 401);
    EXPECT_EQ(h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}).body.at("messages").size(), 0u);
}

TEST(RelayPhone, SendsTextsAndTypingThroughTheProvider) {
    PhoneHarness h;
    TestDevice device;
    h.pair(device, kPhone);
    const auto before = h.provider.calls().size();

    EXPECT_EQ(h.call(device, "/v1/sendblue/send",
                     {{"content", "Done."}, {"reply_to", "msg-1"}, {"style", "celebration"}})
                  .status,
              200);
    EXPECT_EQ(h.call(device, "/v1/sendblue/send", {{"content", "Plain."}}).status, 200);
    EXPECT_EQ(h.call(device, "/v1/sendblue/send", {{"typing", true}}).status, 200);
    ASSERT_TRUE(h.provider.waitForCalls(before + 3));
    auto calls = h.provider.calls();
    const auto &styled = calls[before];
    EXPECT_EQ(styled.kind, "send");
    EXPECT_EQ(styled.to, kPhone);
    EXPECT_EQ(styled.from, kAgentLine);
    EXPECT_EQ(styled.content, "Done.");
    EXPECT_EQ(styled.replyTo, "msg-1");
    EXPECT_EQ(styled.style, "celebration");
    EXPECT_FALSE(calls[before + 1].hasReplyTo);
    EXPECT_FALSE(calls[before + 1].hasStyle);
    EXPECT_EQ(calls[before + 2].kind, "typing");

    h.provider.answerWith(500);
    auto failed = h.call(device, "/v1/sendblue/send", {{"content", "Lost."}});
    EXPECT_EQ(failed.status, 502);
    EXPECT_EQ(failed.body, error("upstream"));
}

TEST(RelayPhone, UnpairEndsTheBindingAndANewPairingOfTheNumberEndsTheOld) {
    PhoneHarness h;
    TestDevice first, second;
    second.id = "device-2";
    h.pair(first, kPhone);
    EXPECT_EQ(h.call(first, "/v1/sendblue/unpair", json::object()).status, 200);
    EXPECT_EQ(h.call(first, "/v1/sendblue/pull", {{"wait_ms", 0}}).body, error("no_binding"));

    h.pair(first, kPhone);
    h.pair(second, kPhone);
    EXPECT_EQ(h.call(first, "/v1/sendblue/pull", {{"wait_ms", 0}}).body, error("no_binding"));
}

TEST(RelayPhone, ACodeExpiresAfterTenMinutes) {
    PhoneDir files;
    FakePhoneProvider provider;
    double now = 1'700'000'000;
    lumora::relay::PhoneConfig config{kAgentLine,   provider.baseURL(), files.dir / "phone.key",
                                      kProviderKey, kWebhookSecret,     files.state()};
    lumora::relay::PhoneService service(
        config, [](const std::string &) {}, [&] { return now; });
    TestDevice device;
    auto signedCall = [&](const std::string &path, const json &body) {
        const auto bytes = body.dump();
        const auto ts = std::to_string(static_cast<std::int64_t>(now));
        const auto signature = crypto::ed25519Sign(device.signing, ts + "\n" + path + "\n" + bytes);
        auto started =
            service.handle({path, device.id, "127.0.0.1", ts, crypto::base64(*signature), "", bytes},
                           [](const lumora::relay::PhoneReply &) {});
        return started.reply.value_or(lumora::relay::PhoneReply{0, "", {}});
    };
    EXPECT_EQ(signedCall("/v1/sendblue/register", device.registerBody(kPhone)).status, 200);
    service.handle({"/v1/phone/inbound", "", "127.0.0.1", "", "", kWebhookSecret,
                    json{{"from", kPhone}, {"content", "code please"}}.dump()},
                   [](const lumora::relay::PhoneReply &) {});
    auto code = provider.codeSentTo(kPhone);
    ASSERT_TRUE(code);
    now += 601;
    auto late = signedCall("/v1/sendblue/confirm", {{"code", *code}});
    EXPECT_EQ(late.status, 403);
    EXPECT_EQ(json::parse(late.body), error("no_code_yet"));
}

TEST(RelayPhone, RateLimitsThePhoneCalls) {
    PhoneHarness h(R"("requests_per_device_per_minute": 2)");
    TestDevice device;
    h.call(device, "/v1/sendblue/register", device.registerBody(kPhone));
    h.call(device, "/v1/sendblue/confirm", {{"code", "123456"}});
    auto third = h.call(device, "/v1/sendblue/confirm", {{"code", "123457"}});
    EXPECT_EQ(third.status, 429);
    EXPECT_EQ(third.body, error("rate_limited"));
}

TEST(RelayPhone, RefusesAnUnsafeOrIncompletePhoneSection) {
    PhoneDir files;
    auto config = [&](const std::string &members) {
        return R"({"app_secret": "0123456789abcdefXYZ", "upstream_base_url": "https://api.example.com",
                   "upstream_key_file": ")" +
               (files.dir / "phone.key").string() +
               R"(", "models": {"anthropic": "a", "anthropic-small": "b"},
                   "event_log": "/tmp/events.jsonl", "phone": {)" +
               members + "}}";
    };
    const std::string key = R"("provider_key_file": ")" + (files.dir / "phone.key").string() + "\"";
    const std::string rest = R"("webhook_secret": "0123456789abcdefgh", "state": "s.sqlite", )" + key;
    struct Case {
        std::string members;
        const char *says;
    } cases[] = {
        {R"("line": "4155550199", "provider_url": "https://p.example", )" + rest, "phone.line"},
        {R"("line": "+14155550199", "provider_url": "http://p.example", )" + rest, "phone.provider_url"},
        {R"("line": "+14155550199", "provider_url": "https://p.example", "webhook_secret": "short", "state": "s", )" +
             key,
         "phone.webhook_secret"},
        {R"("line": "+14155550199", "provider_url": "https://p.example", "state": "s", )" + key,
         "phone.webhook_secret"},
    };
    for (const auto &c : cases) {
        std::string refusal;
        try {
            lumora::relay::RelayConfig::parse(config(c.members));
        } catch (const lumora::relay::RelayConfigError &e) {
            refusal = e.what();
        }
        EXPECT_NE(refusal.find(c.says), std::string::npos) << c.members << " -> " << refusal;
    }
    ::chmod((files.dir / "phone.key").c_str(), 0644);
    EXPECT_THROW(lumora::relay::RelayConfig::parse(
                     config(R"("line": "+14155550199", "provider_url": "https://p.example", )" + rest)),
                 lumora::relay::RelayConfigError);
}
