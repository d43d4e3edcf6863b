/*
 * Drives the phone endpoints of a relay from both ends: a test device makes signed calls under
 * /v1/sendblue, while a fake provider posts inbound texts and records what goes out. Pairing runs
 * in a fixed order: register a number, let a text arrive from it, read the code out of the
 * provider's record, confirm it, and only then pull or send. PhoneHarness cases extend the relay's
 * config with JSON text and get parsed answers back. ServiceEnv cases hold a clock they can move,
 * so lifetimes are tested by adding seconds to now, and they parse the raw answer themselves. The
 * last case starts no relay and only parses configs.
 */
#include "tests/relay/PhoneServiceEnv.hpp"

#include "relay/PhoneService.hpp"

#include "Brevane/foundation/Crypto.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sqlite3.h>

#include <functional>
#include <future>
#include <regex>
#include <thread>

using namespace lumora::test;
using namespace std::chrono_literals;
using nlohmann::json;
namespace crypto = brevane::crypto;

// Walks one pairing from start to end, with a confirm that comes too early and one with a wrong
// code on the way, since neither may spoil the pairing that follows.
TEST(RelayPhone, PairsThroughTheCodeTextedToThePhone) {
    PhoneHarness h;
    TestDevice device;
    auto registered = h.call(device, "/v1/sendblue/register", device.registerBody(kPhone));
    EXPECT_EQ(registered.status, 200);
    EXPECT_EQ(registered.body.at("line"), kAgentLine);
    EXPECT_TRUE(std::regex_match(registered.body.at("tag").get<std::string>(), std::regex("[0-9]{6}")))
        << registered.body;

    // Registering alone issues no code. The answer is no_code_yet and not bad_code, so a client
    // can tell a code that was never sent from one that was mistyped.
    auto early = h.call(device, "/v1/sendblue/confirm", {{"code", "123456"}});
    EXPECT_EQ(early.status, 403);
    EXPECT_EQ(early.body, error("no_code_yet"));

    EXPECT_EQ(h.inbound(kPhone, "hello"), 200);
    auto code = h.provider.codeSentTo(kPhone);
    ASSERT_TRUE(code);
    ASSERT_EQ(code->size(), 6u);
    // The newest provider call is taken to be the code text, as nothing else has been asked of the
    // provider up to here.
    auto sent = h.provider.calls().back();
    EXPECT_EQ(sent.from, kAgentLine);
    EXPECT_EQ(sent.authorization, "Bearer " + kProviderKey);

    // Chosen so that it can't equal the real code: a code of 000000 gives 000001, and any other
    // code gives 000000.
    const std::string wrong = *code == "000000" ? "000001" : "000000";
    auto mismatch = h.call(device, "/v1/sendblue/confirm", {{"code", wrong}});
    EXPECT_EQ(mismatch.status, 403);
    EXPECT_EQ(mismatch.body, error("bad_code"));

    // Follows a wrong try on purpose: a single mismatch must leave the code usable.
    auto confirmed = h.call(device, "/v1/sendblue/confirm", {{"code", *code}});
    EXPECT_EQ(confirmed.status, 200);
    EXPECT_EQ(confirmed.body, json({{"number", kPhone}, {"line", kAgentLine}}));

    // The pairing text itself was never queued for the device.
    auto pulled = h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}});
    EXPECT_EQ(pulled.body, json::parse(R"({"messages":[]})"));

    // The mask drops the file type bits, leaving only the permissions. The state file must be
    // readable and writable by its owner alone.
    struct stat st {};
    ASSERT_EQ(::stat(h.files.state().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Neither the code nor the words of a text may reach the log, in whatever line they might turn
    // up.
    for (const auto &line : h.relay.logs()) {
        EXPECT_EQ(line.find(*code), std::string::npos) << line;
        EXPECT_EQ(line.find("hello"), std::string::npos) << line;
    }
}

// The sixth confirm carries the right code and is still refused, with the same no_code_yet as if
// none had been sent. A client that gets this answer needs a new code, not another try.
TEST(RelayPhone, ACodeIsVoidAfterFiveWrongTries) {
    PhoneHarness h;
    TestDevice device;
    h.call(device, "/v1/sendblue/register", device.registerBody(kPhone));
    h.inbound(kPhone, "hi");
    auto code = h.provider.codeSentTo(kPhone);
    ASSERT_TRUE(code);
    const std::string wrong = *code == "999999" ? "999998" : "999999";
    // Each of the five tries must still say bad_code, the fifth included, so the code is void only
    // for the call after it.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(h.call(device, "/v1/sendblue/confirm", {{"code", wrong}}).body, error("bad_code"));
    EXPECT_EQ(h.call(device, "/v1/sendblue/confirm", {{"code", *code}}).body, error("no_code_yet"));
}

TEST(RelayPhone, QueuesOnlyTheBoundNumbersTextsSealedToTheDevice) {
    PhoneHarness h;
    TestDevice device;
    h.pair(device, kPhone);
    // A text from an unbound number gets the same 200 as one that is kept. That it was dropped
    // shows only in the pull below, which returns a single message.
    EXPECT_EQ(h.inbound("+14155550999", "from a stranger"), 200);
    EXPECT_EQ(h.inbound(kPhone, "Hi from my phone", "msg-1"), 200);

    auto pulled = h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}});
    ASSERT_EQ(pulled.status, 200);
    ASSERT_EQ(pulled.body.at("messages").size(), 1u);
    // A reference into pulled.body, so pulled has to stay alive and unchanged while message is in
    // use.
    const auto &message = pulled.body["messages"][0];
    EXPECT_EQ(message.at("from"), kPhone);
    EXPECT_EQ(message.at("handle"), "msg-1");
    EXPECT_EQ(message.at("service"), "iMessage");
    // The text has to be opened with the device's own keys, while sender, handle and service are
    // read directly from the message.
    EXPECT_EQ(opened(device, message), "Hi from my phone");

    // Written once, so gone.
    EXPECT_EQ(h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}).body.at("messages").size(), 0u);
}

// Checks both ends of a long poll: with nothing queued the call lasts about as long as asked, and
// with a text arriving it returns early.
TEST(RelayPhone, AWaitingPullAnswersAsSoonAsATextArrives) {
    PhoneHarness h;
    TestDevice device;
    h.pair(device, kPhone);

    auto started = std::chrono::steady_clock::now();
    auto empty = h.call(device, "/v1/sendblue/pull", {{"wait_ms", 300}});
    EXPECT_EQ(empty.body, json::parse(R"({"messages":[]})"));
    // The bound is 50 ms under the 300 ms asked for, which allows for timer slack yet still
    // catches a pull that returns at once.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);

    auto pull = std::async(std::launch::async, [&] {
        return h.call(device, "/v1/sendblue/pull", {{"wait_ms", 20000}});
    });
    // Gives the pull time to reach the relay and start waiting. If the text came first, it would
    // simply be found in the queue and the wake-up would go untested.
    std::this_thread::sleep_for(200ms);
    started = std::chrono::steady_clock::now();
    h.inbound(kPhone, "wake up");
    auto answer = pull.get();
    // Far below the 20 s the pull was willing to wait, so only an answer set off by the text can
    // pass, even on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_EQ(answer.body.at("messages").size(), 1u);
    EXPECT_EQ(opened(device, answer.body["messages"][0]), "wake up");
}

// The device does not pair again after the restart and the text is not sent again, so both the
// binding and the queued message must come from stored state.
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

// One paired device and one that never pairs make a table of calls, each wrong in one respect, so
// that the status and error name the check that refused it.
TEST(RelayPhone, RefusesStaleReplayedForgedAndUnboundCalls) {
    PhoneHarness h;
    TestDevice device, stranger;
    stranger.id = "device-2";
    h.pair(device, kPhone);
    // Read once, so that the offsets in the table, and the check of the relay's clock, are all
    // measured from the same moment.
    const auto now = PhoneHarness::nowSeconds();
    const auto nonce = freshNonce();

    // The first use of this nonce must succeed. It is what makes the two later rows with the same
    // nonce replays.
    auto replayed = h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}, {.timestamp = now, .nonce = nonce});
    EXPECT_EQ(replayed.status, 200);
    // The nonce is signed: changed after signing, the signature no longer holds.
    const std::string pullBytes = R"({"wait_ms":0})";
    // The signature covers these exact bytes, so the same string is posted later. The new nonce is
    // well formed and unused, which leaves the signature as the only thing that can be refused.
    auto retagged = signedHeaders(device, "/v1/sendblue/pull", pullBytes);
    for (auto &[name, value] : retagged)
        if (name == "x-lumora-nonce") value = freshNonce();

    // The calls run while the array is being built, from top to bottom. The loop below only
    // compares answers already collected, so moving the replay rows above the first use of the
    // nonce would change their meaning.
    struct Case {
        const char *name;
        PhoneAnswer answer;
        long status;
        json body;
    } cases[] = {
        {"timestamp 301 s old",
         h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}, {.timestamp = now - 301}), 401,
         error("stale_timestamp")},
        // Time moves on while the calls run, so "ahead" keeps a margin; "old" only grows older.
        {"timestamp 310 s ahead",
         h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}, {.timestamp = now + 310}), 401,
         error("stale_timestamp")},
        {"same bytes again",
         h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}, {.timestamp = now, .nonce = nonce}), 409,
         error("replayed")},
        {"same nonce over other bytes",
         h.call(device, "/v1/sendblue/send", {{"typing", true}}, {.timestamp = now, .nonce = nonce}), 409,
         error("replayed")},
        {"no nonce", h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}, {.nonce = ""}), 400,
         error("bad_nonce")},
        {"nonce in capitals",
         h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}, {.nonce = std::string(32, 'A')}), 400,
         error("bad_nonce")},
        {"nonce changed after signing", h.post("/v1/sendblue/pull", pullBytes, retagged), 403,
         error("bad_signature")},
        {"signed by another key",
         h.call(device, "/v1/sendblue/pull", {{"wait_ms", 1}}, {.key = stranger.signing}), 403,
         error("bad_signature")},
        {"device never paired", h.call(stranger, "/v1/sendblue/pull", {{"wait_ms", 0}}), 403,
         error("no_binding")},
        {"confirm without register", h.call(stranger, "/v1/sendblue/confirm", {{"code", "123456"}}), 403,
         error("no_binding")},
        {"wrong app secret",
         h.call(device, "/v1/sendblue/pull", {{"wait_ms", 2}}, {.secret = "not-the-secret"}), 401,
         error("unauthorized")},
        {"register with a bad number",
         h.call(stranger, "/v1/sendblue/register", stranger.registerBody("0415550100")), 400,
         error("bad_number")},
        {"send without content", h.call(device, "/v1/sendblue/send", {{"content", ""}}), 400,
         error("bad_content")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.answer.status, c.status);
        // A copy, because the clock members are erased before the comparison.
        auto body = c.answer.body;
        if (c.body == error("stale_timestamp")) {
            // With the relay's clock, to tell the client which clock is off.
            EXPECT_NEAR(body.value("now", 0.0), static_cast<double>(now), 60) << body;
            // The reading of now falls back to 0 when the member is absent, which is far outside
            // the 60 s tolerance, so a missing clock fails too. The value of synced is not fixed
            // here, only that it is a boolean.
            EXPECT_TRUE(body.contains("synced") && body["synced"].is_boolean()) << body;
            body.erase("now");
            body.erase("synced");
        }
        // Compared as a whole, so an unexpected extra member in an error answer fails the row.
        EXPECT_EQ(body, c.body);
    }

    // Posted with a wrong webhook secret but from the bound number, so the secret is the only
    // reason to refuse it. The pull that follows shows that nothing was queued, and that the
    // refusals above left the real device's binding working.
    auto webhook = FakePhoneProvider::postInbound(h.baseURL(), "wrong-webhook-secret", kPhone, "forged");
    EXPECT_EQ(webhook, 401);
    EXPECT_EQ(h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}).body.at("messages").size(), 0u);
}

TEST(RelayPhone, SendsTextsAndTypingThroughTheProvider) {
    PhoneHarness h;
    TestDevice device;
    h.pair(device, kPhone);
    // Pairing has already made provider calls, so the new ones are addressed relative to this
    // count.
    const auto before = h.provider.calls().size();

    EXPECT_EQ(h.call(device, "/v1/sendblue/send",
                     {{"content", "Done."}, {"reply_to", "msg-1"}, {"style", "celebration"}})
                  .status,
              200);
    EXPECT_EQ(h.call(device, "/v1/sendblue/send", {{"content", "Plain."}}).status, 200);
    EXPECT_EQ(h.call(device, "/v1/sendblue/send", {{"typing", true}}).status, 200);
    // Wait before copying the record: the answer to the device does not show that the provider has
    // recorded the call yet.
    ASSERT_TRUE(h.provider.waitForCalls(before + 3));
    auto calls = h.provider.calls();
    const auto &styled = calls[before];
    EXPECT_EQ(styled.kind, "send");
    EXPECT_EQ(styled.to, kPhone);
    EXPECT_EQ(styled.from, kAgentLine);
    EXPECT_EQ(styled.content, "Done.");
    EXPECT_EQ(styled.replyTo, "msg-1");
    EXPECT_EQ(styled.style, "celebration");
    // A plain text must leave these members out altogether, not send them empty.
    EXPECT_FALSE(calls[before + 1].hasReplyTo);
    EXPECT_FALSE(calls[before + 1].hasStyle);
    EXPECT_EQ(calls[before + 2].kind, "typing");

    // The provider's 500 reaches the device as 502 with the error upstream, which tells a provider
    // failure from one in the relay itself.
    h.provider.answerWith(500);
    auto failed = h.call(device, "/v1/sendblue/send", {{"content", "Lost."}});
    EXPECT_EQ(failed.status, 502);
    EXPECT_EQ(failed.body, error("upstream"));
}

TEST(RelayPhone, OnlyThePairingWordFromTheBoundNumberMovesIt) {
    // The count below relies on provider calls going out one after another. A code wrongly sent
    // for an earlier text would then already be on record when the pairing word's code appears.
    PhoneHarness h(R"("provider_threads": 1)");
    TestDevice first, second;
    second.id = "device-2";
    h.pair(first, kPhone);
    // A second device may register a number that is already bound. This takes nothing from the
    // first, which still gets the texts below.
    EXPECT_EQ(h.call(second, "/v1/sendblue/register", second.registerBody(kPhone)).status, 200);

    const auto before = h.provider.calls().size();
    // Near misses: two of these begin with the pairing word but hold more than it. They must be
    // treated as ordinary texts for the first device.
    for (const char *text : {"pair me", "pairing", "hello"})
        EXPECT_EQ(h.inbound(kPhone, text), 200);
    // Case and surrounding white space don't matter, so this counts as the pairing word.
    EXPECT_EQ(h.inbound(kPhone, " Pair\n"), 200);
    // The search starts after the calls already made, or it could return the code from the first
    // device's own pairing.
    auto code = h.provider.codeSentTo(kPhone, before);
    ASSERT_TRUE(code);
    EXPECT_EQ(h.provider.calls().size(), before + 1) << "one code, for the pairing word only";

    auto queued = h.call(first, "/v1/sendblue/pull", {{"wait_ms", 0}}).body.at("messages");
    // Three texts and not four: the pairing word is used up by pairing and never queued. The last
    // entry being hello shows that the queue keeps the order of arrival.
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(opened(first, queued[2]), "hello");
    // The binding moves at this confirm and not before. From then on the first device is told
    // no_binding.
    EXPECT_EQ(h.call(second, "/v1/sendblue/confirm", {{"code", *code}}).status, 200);
    EXPECT_EQ(h.call(first, "/v1/sendblue/pull", {{"wait_ms", 0}}).body, error("no_binding"));
}

// Two ways for a binding to end: by the device's own request, or by another device pairing the
// same number. The device gets the same no_binding in both cases.
TEST(RelayPhone, UnpairEndsTheBindingAndANewPairingOfTheNumberEndsTheOld) {
    PhoneHarness h;
    TestDevice first, second;
    second.id = "device-2";
    h.pair(first, kPhone);
    EXPECT_EQ(h.call(first, "/v1/sendblue/unpair", json::object()).status, 200);
    EXPECT_EQ(h.call(first, "/v1/sendblue/pull", {{"wait_ms", 0}}).body, error("no_binding"));

    // An unpaired device can pair the same number again, which also sets up the binding that the
    // second device replaces next.
    h.pair(first, kPhone);
    h.pair(second, kPhone);
    EXPECT_EQ(h.call(first, "/v1/sendblue/pull", {{"wait_ms", 0}}).body, error("no_binding"));
}

TEST(RelayPhone, ACodeExpiresAfterTenMinutes) {
    ServiceEnv env;
    TestDevice device;
    EXPECT_EQ(env.call(device, "/v1/sendblue/register", device.registerBody(kPhone)).status, 200);
    env.inbound(kPhone, "code please");
    auto code = env.provider.codeSentTo(kPhone);
    ASSERT_TRUE(code);
    // Ten minutes are 600 s, so this is one second past the code's life. The right code is then
    // answered as if none had been issued.
    env.now += 601;
    auto late = env.call(device, "/v1/sendblue/confirm", {{"code", *code}});
    EXPECT_EQ(late.status, 403);
    EXPECT_EQ(json::parse(late.body), error("no_code_yet"));
}

// The stranger only registers and never holds the phone. The owner's ordinary texts must go on
// reaching the owner, and must not cause a code to be sent for the stranger's registration.
TEST(RelayPhone, AStrangersRegistrationNeverTakesTheBoundNumbersTexts) {
    ServiceEnv env;
    TestDevice owner, stranger;
    stranger.id = "device-2";
    env.pair(owner, kPhone);
    const auto before = env.provider.calls().size();

    EXPECT_EQ(
        env.call(stranger, "/v1/sendblue/register", stranger.registerBody(kPhone), "198.51.100.9").status,
        200);
    for (const char *text : {"one", "two", "three"})
        EXPECT_EQ(env.inbound(kPhone, text), 200);
    // The registration exists, so the answer is not no_binding, but none of the three texts has
    // issued a code for it.
    EXPECT_EQ(json::parse(env.call(stranger, "/v1/sendblue/confirm", {{"code", "123456"}}).body),
              error("no_code_yet"));

    const auto pulled = json::parse(env.call(owner, "/v1/sendblue/pull", {{"wait_ms", 0}}).body);
    ASSERT_EQ(pulled.at("messages").size(), 3u);
    EXPECT_EQ(opened(owner, pulled["messages"][0]), "one");
    EXPECT_EQ(opened(owner, pulled["messages"][2]), "three");
    // Provider calls go out one at a time in order: once this send is through, a code would be too.
    env.call(owner, "/v1/sendblue/send", {{"content", "marker"}});
    ASSERT_TRUE(env.provider.waitForCalls(before + 1));
    const auto calls = env.provider.calls();
    // Exactly one new call, and it is the marker: a code sent for any of the three texts would
    // have gone out first and raised the count.
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().content, "marker");

    // Past the registration's life the row is swept, and nothing is left to take a code.
    env.now += 15 * 60 + 1;
    // The clock alone removes nothing that the test could see. This text from an unrelated number
    // gives the service a reason to run after the jump of 901 s.
    env.inbound("+14155550999", "anyone");
    EXPECT_EQ(env.pendingRows(), 0);
}

TEST(RelayPhone, ARegistrationLivesWhileItsCodeIsValid) {
    // Shorter than the code's ten minutes, so the two lifetimes can be told apart. Registered at 0
    // s and texted at 240 s, the confirm comes at 540 s: past the registration's own 300 s, but
    // before the code ends at 840 s.
    ServiceEnv env([](auto &config) { config.registrationMinutes = 5; });
    TestDevice device;
    env.call(device, "/v1/sendblue/register", device.registerBody(kPhone));
    env.now += 4 * 60;
    env.inbound(kPhone, "code please");
    auto code = env.provider.codeSentTo(kPhone);
    ASSERT_TRUE(code);
    env.now += 5 * 60; // nine minutes after registering, five after the text
    EXPECT_EQ(env.call(device, "/v1/sendblue/confirm", {{"code", *code}}).status, 200);

    TestDevice late;
    late.id = "device-2";
    env.call(late, "/v1/sendblue/register", late.registerBody("+14155550101"));
    // With no text in time, the registration ends after 300 s. A text at 301 s must not revive it,
    // and the confirm then says no_binding, not no_code_yet.
    env.now += 5 * 60 + 1;
    env.inbound("+14155550101", "too late");
    EXPECT_EQ(env.pendingRows(), 0);
    EXPECT_EQ(json::parse(env.call(late, "/v1/sendblue/confirm", {{"code", "123456"}}).body),
              error("no_binding"));
}

TEST(RelayPhone, RegistrationsFromOneAddressStayBounded) {
    // The per-minute limits are raised far above the 10,000 calls made here, so that the bound on
    // registrations per address is the only one that can refuse.
    ServiceEnv env([](auto &config) {
        config.requestsPerMinute = 1'000'000;
        config.requestsPerAddressPerMinute = 1'000'000;
        config.refusalsPerAddressPerMinute = 1'000'000; // each refused register counts as one
    });
    TestDevice device;
    int accepted = 0, refused = 0;
    for (int i = 0; i < 10'000; ++i) {
        device.id = "device-" + std::to_string(i);
        // Adding 10,000 and dropping the first digit pads with zeros: i = 7 gives 10007, then
        // 0007, and so the number +14155550007. Every device thus asks for a number of its own.
        const auto number = "+1415555" + std::to_string(10'000 + i).substr(1);
        const auto status =
            env.call(device, "/v1/sendblue/register", device.registerBody(number), "203.0.113.7").status;
        if (status == 200) ++accepted;
        if (status == 429) ++refused;
    }
    // The two counts add up to all 10,000 calls, so no call ended in some other status.
    EXPECT_EQ(accepted, 10);
    EXPECT_EQ(refused, 9'990);
    EXPECT_EQ(env.pendingRows(), 10);
    // Named apart from the per-minute limits: the address's place frees only as a registration ends.
    device.id = "device-past-the-bound";
    EXPECT_EQ(json::parse(
                  env.call(device, "/v1/sendblue/register", device.registerBody(kPhone), "203.0.113.7").body),
              json({{"error", "rate_limited"}, {"limit", "registrations_per_address"}}));

    // Another address is not held back, and its registration of a number already waiting stands
    // beside the first.
    TestDevice other;
    // This number is the one device-0 registered in the first round of the loop, so two pending
    // rows now share it.
    other.id = "device-other";
    EXPECT_EQ(
        env.call(other, "/v1/sendblue/register", other.registerBody("+14155550000"), "192.0.2.1").status,
        200);
    EXPECT_EQ(env.pendingRows(), 11);

    env.now += 15 * 60 + 1;
    device.id = "device-again";
    EXPECT_EQ(
        env.call(device, "/v1/sendblue/register", device.registerBody("+14155550100"), "203.0.113.7").status,
        200);
    // All eleven earlier rows have run out and are gone, which frees the address's places. Only
    // the registration just made remains.
    EXPECT_EQ(env.pendingRows(), 1);
}

TEST(RelayPhone, RateLimitsThePhoneCalls) {
    PhoneHarness h(R"("requests_per_device_per_minute": 2)");
    TestDevice device;
    h.pair(device, kPhone); // register and confirm
    auto third = h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}});
    EXPECT_EQ(third.status, 429);
    EXPECT_EQ(third.body, error("rate_limited"));
}

// Each row holds one fault, and the error must name the member at fault, so that whoever runs the
// relay knows what to change.
TEST(RelayPhone, RefusesAnUnsafeOrIncompletePhoneSection) {
    PhoneDir files;
    // Wraps the given members in a config that is otherwise complete, so that a refusal can come
    // only from the phone section.
    auto config = [&](const std::string &members) {
        return R"({"app_secret": "0123456789abcdefXYZ", "upstream_base_url": "https://api.example.com",
                   "upstream_key_file": ")" +
               (files.dir / "phone.key").string() +
               R"(", "models": {"anthropic": "a", "anthropic-small": "b"},
                   "event_log": "/tmp/events.jsonl", "phone": {)" +
               members + "}}";
    };
    // Kept apart from rest, so that the rows about the webhook secret can give a short one or
    // none. It ends without a comma and must therefore come last in the section.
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
        {R"("line": "+14155550199", "provider_url": "https://p.example", "limits": {"registration_minutes": 0}, )" +
             rest,
         "phone.limits.registration_minutes"},
        {R"("line": "+14155550199", "provider_url": "https://p.example", "limits": {"queued_text_hours": 0}, )" +
             rest,
         "phone.limits.queued_text_hours"},
    };
    for (const auto &c : cases) {
        // Stays empty if the parse succeeds, and the search below then fails, so a config accepted
        // by mistake is reported too.
        std::string refusal;
        try {
            lumora::relay::RelayConfig::parse(config(c.members));
        } catch (const lumora::relay::RelayConfigError &e) {
            refusal = e.what();
        }
        EXPECT_NE(refusal.find(c.says), std::string::npos) << c.members << " -> " << refusal;
    }
    // The same shared text with valid values parses, which shows that the rows above were refused
    // for their own fault and not for something they have in common.
    const auto tuned = lumora::relay::RelayConfig::parse(config(
        R"("line": "+14155550199", "provider_url": "https://p.example", )"
        R"("limits": {"registration_minutes": 3, "registrations_per_address": 2, "queued_text_hours": 24, )"
        R"("refusals_per_address_per_minute": 7, "refusal_addresses": 50}, )" +
        rest));
    EXPECT_EQ(tuned.phone->registrationMinutes, 3);
    EXPECT_EQ(tuned.phone->registrationsPerAddress, 2);
    EXPECT_EQ(tuned.phone->queuedTextHours, 24);
    EXPECT_EQ(tuned.phone->refusalsPerAddressPerMinute, 7);
    EXPECT_EQ(tuned.phone->refusalAddresses, 50);
    ::chmod((files.dir / "phone.key").c_str(), 0644);
    // The key file is now readable by group and others. The members are ones accepted before, so
    // the file's mode alone must make the parse throw.
    EXPECT_THROW(lumora::relay::RelayConfig::parse(
                     config(R"("line": "+14155550199", "provider_url": "https://p.example", )" + rest)),
                 lumora::relay::RelayConfigError);
}
