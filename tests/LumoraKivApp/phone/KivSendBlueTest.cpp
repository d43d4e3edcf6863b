/*
 * Runs the phone channel's client against a scripted relay and checks what goes out (bodies,
 * signed headers, timeouts) and what comes back (texts, errors, log lines). A typical test builds
 * a ClientEnv, scripts the reply for one path, makes a client from that env, calls it, then reads
 * the relay's recorded requests or the agent log. The reply is scripted before the call that
 * fetches it. failureOf turns a thrown refusal into a string that a table can hold, and
 * sealedMessage plays the sender's side of the encryption. The last two tests build their own
 * keyring and identity, since they need a dead relay address, no relay settings or a locked
 * keyring.
 */
#include "LumoraKivApp/phone/KivSendBlue.hpp"
#include "LumoraKivApp/platform/KeychainInMemory.hpp"

#include "tests/LumoraKivApp/relay/RelayTestEnv.hpp"
#include "tests/support/FakeRelay.hpp"
#include "tests/support/TestSupport.hpp"

#include "Brevane/foundation/Crypto.hpp"
#include "Brevane/foundation/Text.hpp"

#include "Brevane/foundation/Cancellation.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

namespace lumora {
namespace {

namespace crypto = brevane::crypto;
using nlohmann::json;
using test::FakeRelay;
using test::FakeReply;

// A client of a scripted relay, with its own keys in an in-memory keyring.
struct ClientEnv {
    ClientEnv() : env(relay) {}
    // The client is given this env's telemetry, identity and log, so the env has to outlive it. An
    // empty transport leaves the client to its own HTTP; a test passes one to look at the request
    // on its way out.
    KivSendBlue client(KivSendBlue::Transport transport = {},
                       std::chrono::milliseconds pullGrace = KivSendBlue::kPullGrace) {
        return KivSendBlue(*env.telemetry, identity, &log, std::move(transport), pullGrace);
    }
    std::string encryptionPublic() { return *crypto::x25519PublicKey(identity.keys()->encryption); }
    // Gives the agent log as "kind: detail" strings, in file order. The flush comes first so that
    // lines still waiting to be written are in the file when it is read. Blank pieces, such as the
    // one after the last newline, are skipped because json::parse throws on empty text.
    std::vector<std::string> logDetails() {
        log.flush();
        std::vector<std::string> out;
        for (const auto &line : brevane::text::split(test::readText(dir / "agent-log.jsonl"), "\n"))
            if (!line.empty())
                out.push_back(json::parse(line)["kind"].get<std::string>() + ": " +
                              json::parse(line)["detail"].get<std::string>());
        return out;
    }
    // Members are built in this order: env's constructor takes relay, log takes dir's path, and
    // identity takes both keychain and dir's path. Moving one above what it is built from would
    // hand it an object that does not exist yet.
    FakeRelay relay;
    test::RelayEnv env;
    test::TempDir dir;
    KeychainInMemory keychain;
    KivAgentLog log{dir.path()};
    KivDeviceIdentity identity{keychain, dir.path(), "app.lumora.kiv", nullptr};
};

// Sealing takes the sender as well as the recipient's public key, and the same sender goes in the
// clear under "from". A key other than the client's gives a well-formed message that the client
// cannot open.
json sealedMessage(const std::string &recipient, const std::string &from, const std::string &text) {
    auto s = *crypto::seal(recipient, from, text);
    return {{"from", from}, {"sealed", {{"eph", s.eph}, {"nonce", s.nonce}, {"data", s.data}}}};
}

// The two refusals get different shapes, so a test sees which type was thrown:
// "Unauthorized(bad_code)" for one, "details [429]" for the other, with the brackets left out when
// the word is empty. Other exceptions, such as HttpError, pass through and fail the test.
std::string failureOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const KivSendBlue::Unauthorized &refused) {
        return "Unauthorized(" + refused.word() + ")";
    } catch (const KivSendBlue::Failure &f) {
        return f.word().empty() ? f.details() : f.details() + " [" + f.word() + "]";
    }
    return "no failure";
}

TEST(KivSendBlue, TellsTheRelaysRefusalsApart) {
    // A 403 is Unauthorized, except no_code_yet, which becomes a Failure telling the user what to
    // do. The word is the reply's "error" when that is a string; otherwise a 403 has an empty word
    // and the other statuses use their number, so 429 with {"error":5} gives "429". A 200 fails
    // too if a needed field is missing, or if a registration's line is empty.
    struct Case {
        const char *path;
        FakeReply reply;
        const char *failure;
    } cases[] = {
        {"/v1/sendblue/confirm", FakeReply::withStatus(403, R"({"error":"no_code_yet"})"),
         "Text “pair” to the agent's number from your phone first — the code arrives as the reply. Then "
         "enter it here. [no_code_yet]"},
        {"/v1/sendblue/confirm", FakeReply::withStatus(403, ""), "Unauthorized()"},
        {"/v1/sendblue/confirm", FakeReply::withStatus(403, R"({"error":"bad_code"})"),
         "Unauthorized(bad_code)"},
        {"/v1/sendblue/confirm", FakeReply::withStatus(403, R"({"error":"no_binding"})"),
         "Unauthorized(no_binding)"},
        {"/v1/sendblue/confirm", FakeReply::withStatus(403, R"({"error":7})"), "Unauthorized()"},
        {"/v1/sendblue/pull", FakeReply::withStatus(502, R"({"error":"upstream"})"),
         "Relay /v1/sendblue/pull failed (upstream). [upstream]"},
        {"/v1/sendblue/pull", FakeReply::withStatus(429, R"({"error":5})"),
         "Relay /v1/sendblue/pull failed (429). [429]"},
        {"/v1/sendblue/send", FakeReply::withStatus(500, "", "text/plain"),
         "Relay /v1/sendblue/send failed (500). [500]"},
        // The relay's own answer when its configuration has no phone section.
        {"/v1/sendblue/register",
         FakeReply::withStatus(
             404, R"({"type":"error","error":{"type":"not_found_error","message":"Not found."}})"),
         "The relay has no phone channel: its configuration needs the \u201cphone\u201d section that "
         "relay/README.md describes (\u201cThe phone channel\u201d). Add it, restart the relay, then pair "
         "again. "
         "[404]"},
        {"/v1/sendblue/register", FakeReply::withStatus(200, R"({"line":""})"),
         "The relay returned an unexpected pairing response."},
        {"/v1/sendblue/confirm", FakeReply::withStatus(200, R"({"number":"+1"})"),
         "The relay returned an unexpected pairing response."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.failure);
        // A new env for each case keeps one case's script and keys out of the next.
        ClientEnv e;
        e.relay.script(c.path, c.reply);
        auto client = e.client();
        const std::string path = c.path;
        EXPECT_EQ(failureOf([&] {
                      // The paths are distinct, so exactly one of these calls runs for a case.
                      if (path == "/v1/sendblue/confirm") client.confirm("123456");
                      if (path == "/v1/sendblue/pull") client.pull(0);
                      if (path == "/v1/sendblue/send") client.send("hi", std::nullopt, std::nullopt);
                      if (path == "/v1/sendblue/register") client.registerNumber("+14155550100");
                  }),
                  c.failure);
    }
}

TEST(KivSendBlue, KeepsARegistrationsTagOnlyWhenItIsFourToNineteenDigits) {
    // The cases sit on both sides of the limits: 4 and 19 digits are kept, 3 and 20 are not. A
    // direction-override character or a trailing space also voids the tag. Leading zeros survive,
    // so the tag is text and not a number. A bad tag becomes empty without failing the
    // registration, whose line is still returned.
    struct Case {
        const char *reply;
        const char *tag;
    } cases[] = {
        {R"({"line":"+14155550199","tag":"0427"})", "0427"},
        {R"({"line":"+14155550199","tag":"042719"})", "042719"},
        {R"({"line":"+14155550199","tag":"0123456789012345678"})", "0123456789012345678"},
        {R"({"line":"+14155550199"})", ""},
        {R"({"line":"+14155550199","tag":"042"})", ""},
        {R"({"line":"+14155550199","tag":"01234567890123456789"})", ""},
        {R"({"line":"+14155550199","tag":"04\u202e7"})", ""},
        {R"({"line":"+14155550199","tag":"0427 "})", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        ClientEnv e;
        e.relay.script("/v1/sendblue/register", FakeReply::withStatus(200, c.reply));
        auto client = e.client();
        const auto registered = client.registerNumber("+14155550100");
        EXPECT_EQ(registered.line, "+14155550199");
        EXPECT_EQ(registered.tag, c.tag);
    }
}

TEST(KivSendBlue, SignsTheExactBodyWithTheHeadersInOrder) {
    ClientEnv e;
    e.relay.script("/v1/sendblue/register", FakeReply::withStatus(200, R"({"line":"+14155550199"})"));
    auto client = e.client();
    EXPECT_EQ(client.registerNumber("+14155550100").line, "+14155550199");
    auto request = e.relay.requests().at(0);
    // Ours, in order; the transport adds its own (host, accept, length).
    auto names = request.headerNames();
    // The transport's own headers are removed by name, which leaves the order of the rest intact
    // for the comparison.
    std::erase_if(names,
                  [](const std::string &n) { return n == "host" || n == "accept" || n == "content-length"; });
    EXPECT_EQ(names,
              (std::vector<std::string>{"content-type", "x-lumora-app", "x-lumora-device",
                                        "x-lumora-timestamp", "x-lumora-nonce", "x-lumora-signature"}));
    auto keys = *e.identity.keys();
    const auto body = request.json();
    EXPECT_EQ(body["own_number"], "+14155550100");
    EXPECT_EQ(*crypto::fromBase64(body["signing_key"].get<std::string>()),
              *crypto::ed25519PublicKey(keys.signing));
    EXPECT_EQ(*crypto::fromBase64(body["encryption_key"].get<std::string>()),
              *crypto::x25519PublicKey(keys.encryption));
    // The signed text is timestamp, nonce, path and body, joined by newlines. The body is taken as
    // the bytes received, not as parsed and dumped JSON, because a different spacing or key order
    // would break the signature.
    const auto signed_ = *request.header("x-lumora-timestamp") + "\n" + *request.header("x-lumora-nonce") +
                         "\n/v1/sendblue/register\n" + request.body;
    EXPECT_TRUE(crypto::ed25519Verify(*crypto::ed25519PublicKey(keys.signing), signed_,
                                      *crypto::fromBase64(*request.header("x-lumora-signature"))));
}

// Unlike a registration's line, empty strings are accepted here as long as both fields are
// present, and an unknown field is ignored.
TEST(KivSendBlue, ConfirmTakesEmptyValuesAsTheyAre) {
    ClientEnv e;
    e.relay.script("/v1/sendblue/confirm",
                   FakeReply::withStatus(200, R"({"number":"","line":"","extra":1})"));
    auto client = e.client();
    EXPECT_EQ(client.confirm("123456"), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(e.relay.requests().at(0).json(), json({{"code", "123456"}}));
}

TEST(KivSendBlue, PullOpensEachMessageAndDropsOnlyTheBadOnes) {
    ClientEnv e;
    const auto own = e.encryptionPublic();
    // A public key whose private half is thrown away, so the client cannot open what is sealed to
    // it.
    const auto stranger = *crypto::x25519PublicKey(crypto::randomBytes(32));
    auto good = sealedMessage(own, "+14155550100", "second");
    good["handle"] = "msg-2";
    good["sentAt"] = "2026-12-14T10:00:00Z";
    // In order: sealed to another key, good, malformed (a numeric "from" and nothing sealed), and
    // good without its optional fields. Good ones stand after bad ones to show that a drop does
    // not end the loop.
    json reply{{"messages",
                {sealedMessage(stranger, "+14155550100", "first"), good, json{{"from", 5}},
                 sealedMessage(own, "+14155550100", "fourth")}}};
    e.relay.script("/v1/sendblue/pull", FakeReply::withStatus(200, reply.dump()));
    std::optional<std::chrono::milliseconds> timeout;
    // Notes the timeout the client chose, then sends the request for real.
    auto client = e.client([&](const brevane::net::HttpRequest &request, std::stop_token stop) {
        timeout = request.timeout;
        return brevane::net::HttpClient().send(request, std::move(stop));
    });
    auto texts = client.pull(20000);
    // The 20 s the relay may hold the poll, plus 15 s of grace.
    EXPECT_EQ(timeout, std::chrono::seconds(35));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].content, "second");
    EXPECT_EQ(texts[0].handle, "msg-2");
    EXPECT_EQ(texts[0].sentAt, "2026-12-14T10:00:00Z");
    EXPECT_EQ(texts[0].service, "iMessage");
    EXPECT_EQ(texts[1].content, "fourth");
    // The fourth message carries no handle, which reads as empty and does not cause a drop.
    EXPECT_EQ(texts[1].handle, "");
    EXPECT_EQ(e.logDetails(), (std::vector<std::string>{"phone_error: unseal failed; message dropped",
                                                        "phone_error: malformed message dropped"}));
}

TEST(KivSendBlue, APullEndsByItsDeadlineHoweverSlowlyTheRelayAnswers) {
    // A blank a second: never a whole answer, never quiet long enough for the idle time-out.
    auto trickle = FakeReply::withStatus(200);
    trickle.events.assign(120, " ");
    trickle.eventDelay = std::chrono::seconds(1);
    ClientEnv e;
    e.relay.script("/v1/sendblue/pull", trickle);

    // With no wait asked for, the grace of 2 s is the whole deadline, while the scripted answer
    // would take 120 blanks at one a second, about two minutes.
    auto client = e.client({}, std::chrono::seconds(2));
    try {
        client.pull(0);
        ADD_FAILURE() << "the pull ended with an answer";
    } catch (const brevane::net::HttpError &error) {
        EXPECT_EQ(error.kind(), brevane::net::HttpErrorKind::timeout) << error.detail();
    }

    // Stopped while it trickles, a pull with its full deadline ends at once, as a cancellation.
    auto patient = e.client();
    std::stop_source stop;
    auto pulled = std::async(std::launch::async, [&] { return patient.pull(20000, stop.get_token()); });
    // The first pull was request one, so a second request shows that this pull has reached the
    // relay before the stop is asked for.
    ASSERT_TRUE(e.relay.waitForRequests(2, std::chrono::seconds(10)));
    stop.request_stop();
    // The exception is thrown on the async thread; get() rethrows it here.
    EXPECT_THROW(pulled.get(), brevane::Cancelled);
}

// Text that does not parse, an empty list and an object in place of the list all give an empty
// result, not an exception.
TEST(KivSendBlue, APullReplyThatIsNoListGivesNoTexts) {
    for (const char *body : {"not json", R"({"messages":[]})", R"({"messages":{}})"}) {
        SCOPED_TRACE(body);
        ClientEnv e;
        e.relay.script("/v1/sendblue/pull", FakeReply::withStatus(200, body, "text/plain"));
        EXPECT_TRUE(e.client().pull(0).empty());
    }
}

TEST(KivSendBlue, SendsOnlyTheKeysItWasGiven) {
    ClientEnv e;
    e.relay.script("/v1/sendblue/send", FakeReply::withStatus(200, "{}"));
    auto client = e.client();
    // An empty reply handle is left out of the body just like an absent one.
    client.send("plain", std::string(), std::nullopt);
    client.send("styled", std::string("msg-1"), std::string("celebration"));
    client.typing();
    auto requests = e.relay.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].json(), json({{"content", "plain"}}));
    EXPECT_EQ(requests[1].json(),
              json({{"content", "styled"}, {"reply_to", "msg-1"}, {"style", "celebration"}}));
    EXPECT_EQ(requests[2].json(), json({{"typing", true}}));
}

TEST(KivSendBlue, TypingToAnUnreachableRelayReturns) {
    test::TempDir dir;
    test::RelayEnv env({{kRelayBaseURLKey, "http://127.0.0.1:1"}, {kRelaySecretKey, "app-secret"}});
    KeychainInMemory keychain;
    KivDeviceIdentity identity(keychain, dir.path(), "app.lumora.kiv", nullptr);
    KivSendBlue client(*env.telemetry, identity, nullptr);
    // A typing notice is best effort: the refused connection is swallowed, even with no log to
    // write to. Unpairing through the same client does report it.
    client.typing();
    EXPECT_THROW(client.unpair(), brevane::net::HttpError);
}

TEST(KivSendBlue, RefusesWithoutARelayOrKeys) {
    test::TempDir dir;
    KeychainInMemory keychain;
    KivDeviceIdentity identity(keychain, dir.path(), "app.lumora.kiv", nullptr);
    test::RelayEnv bare(std::map<std::string, std::string>{});
    KivSendBlue unconfigured(*bare.telemetry, identity, nullptr);
    EXPECT_EQ(failureOf([&] { unconfigured.pull(0); }), "The relay is not configured in this build.");

    // Locks the keyring behind the local identity. The env below has its own, unlocked one and
    // lends just its telemetry and relay.
    keychain.setLocked(true);
    ClientEnv e;
    KivSendBlue locked(*e.env.telemetry, identity, nullptr);
    // The same locked keyring is worded by what was attempted: registering needs an identity and
    // says to pair again, while a pull needs a signature and says to try again.
    EXPECT_EQ(failureOf([&] { locked.registerNumber("+14155550100"); }),
              "Couldn't create this computer's channel identity: the keyring (GNOME Keyring, through the "
              "Secret Service) is not running or is locked. Start or unlock it, then pair again.");
    EXPECT_EQ(failureOf([&] { locked.pull(0); }),
              "Couldn't sign the request with this computer's key: the keyring (GNOME Keyring, through the "
              "Secret Service) is not running or is locked. Start or unlock it, then try again.");
    // Both calls gave up before anything reached the relay, so no unsigned request went out.
    EXPECT_EQ(e.relay.requestCount(), 0u);
}

} // namespace
} // namespace lumora
