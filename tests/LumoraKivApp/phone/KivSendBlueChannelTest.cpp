/*
 * Drives the phone channel through pairing, refusals, relaunches and unpairing, and checks the
 * sentences the user reads. A test makes a Mac, launches a channel over it, calls beginPairing,
 * has the phone text the relay to get a code, and passes that code to completePairing. Requests
 * finish on the Qt event loop, so settle has to come between a call and a look at its result. A
 * call refused on the spot never becomes busy, which is how tests show that no request was made.
 * Single answers are scripted on FakeRelay, while whole exchanges run through PhoneHarness, a real
 * relay with a fake texting provider.
 */
#include "LumoraKivApp/phone/KivSendBlueChannel.hpp"
#include "LumoraKivApp/phone/KivPhoneChannelNeighbour.hpp"
#include "LumoraKivApp/platform/KeychainInMemory.hpp"

#include "tests/LumoraKivApp/relay/RelayTestEnv.hpp"
#include "tests/relay/PhoneHarness.hpp"
#include "tests/support/FakeRelay.hpp"
#include "tests/support/QtTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

#include "Brevane/foundation/Text.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <ctime>

namespace lumora {
namespace {

using nlohmann::json;
using Pairing = KivSendBlueChannel::Pairing;
using State = KivSendBlueChannel::PairingState;

// Shared by the full pairing test and the table of refusals, so both expect the same wording for a
// wrong code.
const char *const kCodeRefused = "That code didn't match. Check the newest text and try again.";
const char *const kRequestEnded = "This pairing request has ended: it ran out of time, or the number was "
                                  "paired with another computer. Choose Start over to pair again.";

// The sentence depends on the request: text is what the user has to send, such as "pair 0427", and
// line is the number to send it to.
QString noCodeYet(const std::string &text, const std::string &line) {
    return QString::fromStdString("No code is waiting for this computer. Text “" + text + "” to " + line +
                                  " from your phone, then enter the code that comes back. A code lasts ten "
                                  "minutes and five tries.");
}

// Runs the event loop for up to 20 ms at a time until done() holds, because the channel's results
// are delivered there and a plain sleep would block them. A timeout gives false instead of a hang,
// and done() is asked once more at the end so that a result from the last round still counts.
bool sendBlueWaitUntil(const std::function<bool()> &done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// One Mac: its keyring, support folder and log outlive every channel made over them (a relaunch
// makes a new identity and channel over the same ones).
struct Mac {
    // The Qt application has to exist before a channel is made, since its requests report back
    // through the event loop.
    Mac() { test::guiApp(); }
    std::unique_ptr<KivSendBlueChannel>
    launch(KivTelemetry &telemetry, const std::string &bundle = "app.lumora.kiv",
           const std::function<void(KivSendBlueChannel::Services &)> &tune = {}) {
        // The assignment destroys the identity of the launch before, so what must survive a
        // relaunch can come only from the keychain and the support folder, which both launches
        // share.
        identity = std::make_unique<KivDeviceIdentity>(keychain, support, bundle, &log);
        KivSendBlueChannel::Services services{telemetry, *identity, &log, support, bundle};
        // Gives numbers typed without a country code a region to be read by, so "(415) 555-0100"
        // becomes +14155550100. It is set before tune runs, so a test can still replace it.
        services.region = "US";
        if (tune) tune(services);
        return std::make_unique<KivSendBlueChannel>(std::move(services));
    }
    // Returns the kind of each log entry in order. The log is flushed first so that entries still
    // waiting are in the file, and the empty piece after the last line break is skipped, as it
    // would not parse as JSON.
    std::vector<std::string> kinds() {
        log.flush();
        std::vector<std::string> out;
        for (const auto &line : brevane::text::split(test::readText(support / "agent-log.jsonl"), "\n"))
            if (!line.empty()) out.push_back(json::parse(line)["kind"]);
        return out;
    }
    // The order of these members matters: support is built from dir, and log from support. They
    // are destroyed in reverse, so the identity and the log go before the folder they use.
    test::TempDir dir;
    std::filesystem::path support = dir / "support";
    KeychainInMemory keychain;
    KivAgentLog log{support};
    std::unique_ptr<KivDeviceIdentity> identity;
};

// A failed ASSERT here leaves only this helper. After a timeout the test has failed, but it runs
// on to its next check.
void settle(KivSendBlueChannel &channel) {
    // Each operation sets busy first and clears it last.
    ASSERT_TRUE(sendBlueWaitUntil([&] { return !channel.busy(); }));
}

// Each form either refused in the row with its sentence, before any request, or registered with
// the real relay in the form the phone texts from, which the row then shows.
TEST(KivSendBlueChannel, TakesANumberOnlyInAFormAPhoneTextsFrom) {
    const std::string badNumber = "That doesn't look like a full phone number.";
    const std::string needsCountry = "Type the number with its country code, starting with “+”: this "
                                     "computer has no region to read it by.";
    const std::string extension =
        "Leave out the extension: the code comes as a text, to the number your phone texts from.";
    struct Case {
        const char *typed;
        const char *region;
        const char *number; // "" when refused
        std::string says;
    } cases[] = {
        {"+44 (0)7911 123456", "US", "+447911123456", ""}, // the trunk "0" the plan drops
        {"+44 (0)20 7946 0958", "", "+442079460958", ""},
        {"+39 (0)6 1234 5678", "", "+390612345678", ""}, // Italy's "0" stays
        {"07911 123456", "GB", "+447911123456", ""},
        {"0044 20 7946 0958", "GB", "+442079460958", ""},
        {"(415) 555-0100", "US", "+14155550100", ""},
        {"1-415-555-0100", "US", "+14155550100", ""},
        {"\t+44 20 7946 0958\t", "", "+442079460958", ""},
        {"+\u0664\u0664 \u0662\u0660 \u0667\u0669\u0664\u0666 \u0660\u0669\u0665\u0668", "", "+442079460958",
         ""},
        {"\u2460415 555 0100", "US", "+14155550100", ""}, // a circled one is no digit
        {"98765 43210", "IN", "+919876543210", ""},
        {"+1 (312) 555-0142 ext. 9", "US", "", extension},
        {"(415) 555-0100 x12", "US", "", extension},
        {"98765 43210", "", "", needsCountry},
        {"(415) 555-0100", "", "", needsCountry},
        {"98765 43210", "US", "", badNumber}, // no such area code
        {"0044 20 7946 0958", "US", "", badNumber},
        {"+44 7700 900121", "", "", badNumber}, // a range set aside, never given out
        {"12345", "US", "", badNumber},
        {"  ", "US", "", badNumber},
    };
    Mac mac;
    test::PhoneHarness h;
    test::RelayEnv env({{kRelayBaseURLKey, h.baseURL()}, {kRelaySecretKey, test::kTestSecret}});
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in " + c.region);
        // Each row gets a channel of its own, so an error or a waiting code from the row before
        // cannot pass for this row's result. The region is replaced through tune; an empty one
        // stands for a computer that has none.
        auto channel = mac.launch(*env.telemetry, "app.lumora.kiv",
                                  [&](KivSendBlueChannel::Services &s) { s.region = c.region; });
        KivPhoneChannelNeighbour row(*channel);
        channel->beginPairing(QString::fromStdString(c.typed));
        // There is no settle on this path: the refusal has to be complete when beginPairing
        // returns, with the state still unpaired.
        if (*c.number == '\0') {
            EXPECT_FALSE(channel->busy()) << "no request";
            EXPECT_EQ(row.pairingError(), c.says);
            EXPECT_EQ(row.pairingState(), KivPhoneChannelService::PairingState::unpaired);
            continue;
        }
        settle(*channel);
        EXPECT_EQ(row.pairingError(), "");
        EXPECT_EQ(row.pairingState(), KivPhoneChannelService::PairingState::codeSent);
        // The row shows the full international form, not what was typed: "07911 123456" in GB
        // loses its leading 0 and becomes +447911123456.
        EXPECT_EQ(row.pairedNumber(), c.number) << "the number the code will come to";
    }
}

TEST(KivSendBlueChannel, TakesOnlySixDigitsAsACode) {
    // Spaces and tabs around the code are dropped, but a space inside it or a line break after it
    // makes it invalid. Digits of another script are turned into 0 to 9, so the last row gives
    // "123456". No value means the code is refused.
    struct Case {
        const char *typed;
        std::optional<std::string> code;
    } cases[] = {
        {" 123456 ", "123456"},    {"\t123456", "123456"},
        {"12345", std::nullopt},   {"1234567", std::nullopt},
        {"123 456", std::nullopt}, {"123456\n", std::nullopt},
        {"12345a", std::nullopt},  {"\u0661\u0662\u0663\u0664\u0665\u0666", "123456"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(KivSendBlueChannel::codeDigits(c.typed), c.code);
    }
}

TEST(KivSendBlueChannel, RefusesWhatItCannotSendWithoutARequest) {
    Mac mac;
    test::FakeRelay relay;
    test::RelayEnv env(relay);
    auto channel = mac.launch(*env.telemetry);
    channel->beginPairing("12345");
    EXPECT_EQ(channel->pairingError(), "That doesn't look like a full phone number.");
    EXPECT_FALSE(channel->busy());
    // Five digits, and six with a space between them. No pairing has been started here, yet the
    // complaint is about the form of the code, so that is checked first.
    for (const char *code : {"12345", "123 456"}) {
        channel->completePairing(code);
        EXPECT_EQ(channel->pairingError(), "The code is the six digits from the text.");
        EXPECT_FALSE(channel->busy());
    }
    // Covers all three calls above: one number and two codes were refused without the relay
    // hearing of them.
    EXPECT_EQ(relay.requestCount(), 0u);
}

TEST(KivSendBlueChannel, ARefusedRegisterSaysSoAndLeavesThePairing) {
    Mac mac;
    test::FakeRelay relay;
    relay.script("/v1/sendblue/register", test::FakeReply::withStatus(403, R"({"error":"bad_signature"})"));
    test::RelayEnv env(relay);
    auto channel = mac.launch(*env.telemetry);
    channel->beginPairing("(415) 555-0100");
    // Read before the event loop has run, so it shows that beginPairing marks the channel busy
    // before it returns.
    EXPECT_TRUE(channel->busy());
    settle(*channel);
    EXPECT_EQ(channel->pairingError(), "The relay refused this computer's registration.");
    // Equal to a default Pairing, so the number just typed is not kept after a refusal either.
    EXPECT_EQ(channel->pairing(), Pairing{});
}

TEST(KivSendBlueChannel, AttachReadsTheStoredFilesAndStartsOneLoop) {
    Mac mac;
    test::FakeRelay relay;
    test::RelayEnv env(relay);
    std::filesystem::create_directories(mac.support);
    // The name ends in "unknown" because the channel below is launched with an empty bundle id.
    // The file must load despite its fractional time and a key the channel does not know.
    test::writeText(mac.support / "phone-channel-pairing.unknown.json",
                    R"({"number":"+14155550100","line":"+14155550199","pairedAt":787000000.5,"later":1})");
    // A time given as text makes the whole record unusable, and the consent falls back to its
    // default.
    test::writeText(mac.support / "phone-channel-consent.json", R"({"askedAt":"yesterday"})");
    // One bad entry voids the whole list: the first id is valid, but the channel is expected to
    // come up with none.
    test::writeText(mac.support / "phone-reminders-texted.json",
                    R"(["e621e1f8-c36c-495a-93fc-0c247a3e6e5f","not-a-uuid"])");
    auto channel = mac.launch(*env.telemetry, "");
    int loops = 0;
    // Stands in for the real loop and only counts how often one is started.
    channel->setListenLoop([&](KivSendBlueChannel &) { ++loops; });
    channel->attach(nullptr);
    EXPECT_EQ(channel->pairing(), (Pairing{State::paired, "+14155550100", "+14155550199"}));
    EXPECT_EQ(channel->consent(), KivSendBlueChannel::Consent{});
    EXPECT_TRUE(channel->textedReminders().empty());
    // Attaching and starting together begin one loop, not two.
    channel->start();
    EXPECT_EQ(loops, 1);
    // After a stop, start is allowed to begin a loop again, which makes the second.
    channel->stop();
    channel->start();
    EXPECT_EQ(loops, 2);

    // The same id as before, now without the bad entry beside it, so this time it loads. It comes
    // out in upper case, the form in which ids are kept.
    test::writeText(mac.support / "phone-reminders-texted.json",
                    R"(["e621e1f8-c36c-495a-93fc-0c247a3e6e5f"])");
    // The time is a whole number here and is read as a double all the same.
    test::writeText(mac.support / "phone-channel-consent.json",
                    R"({"askedAt":787000000,"offerRouted":true})");
    // Attaching again rereads the files even though a loop is running, and leaves that loop alone.
    channel->attach(nullptr);
    EXPECT_EQ(loops, 2) << "a running loop is not started again";
    EXPECT_EQ(channel->textedReminders(), std::vector<std::string>{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"});
    EXPECT_EQ(channel->consent(), (KivSendBlueChannel::Consent{787000000.0, true}));
}

TEST(KivSendBlueChannel, StartsNoLoopWithoutARelayOrAPairing) {
    Mac mac;
    // With an empty bundle there is no relay address. This channel gets a pairing but has nowhere
    // to pull from.
    test::RelayEnv bare(std::map<std::string, std::string>{});
    auto unconfigured = mac.launch(*bare.telemetry);
    int loops = 0;
    unconfigured->setListenLoop([&](KivSendBlueChannel &) { ++loops; });
    unconfigured->setPairing({State::paired, "+14155550100", "+14155550199"});
    unconfigured->start();

    test::FakeRelay relay;
    test::RelayEnv env(relay);
    // The opposite case: a relay is set up, but there is no pairing. Both channels add to one
    // counter, so the single zero at the end covers the two.
    auto unpaired = mac.launch(*env.telemetry);
    unpaired->setListenLoop([&](KivSendBlueChannel &) { ++loops; });
    unpaired->start();
    EXPECT_EQ(loops, 0);
}

// The relay with its fake provider, the real client, and the user at the Settings row.
TEST(KivSendBlueChannel, PairsPullsSurvivesRestartsAndUnpairs) {
    Mac mac;
    test::PhoneHarness h;
    test::RelayEnv env({{kRelayBaseURLKey, h.baseURL()}, {kRelaySecretKey, test::kTestSecret}});
    auto channel = mac.launch(*env.telemetry);
    const std::string phone = "+14155550100";

    channel->beginPairing("(415) 555-0100");
    settle(*channel);
    // Copied while the request is open, because the tag is gone once the pairing completes. The
    // first refusal below is expected to quote it.
    const auto tag = channel->pairing().tag;
    ASSERT_GE(tag.size(), 4u);
    EXPECT_EQ(channel->pairing(), (Pairing{State::codeSent, phone, test::kAgentLine, tag}));
    EXPECT_EQ(channel->pairingError(), "");

    // The code has the right form, but the phone has not texted yet, so the relay has no code to
    // compare it with. The answer has to explain how to get one, not call the code wrong.
    channel->completePairing("123456");
    settle(*channel);
    EXPECT_EQ(channel->pairingError(), noCodeYet("pair " + tag, test::kAgentLine));

    // Counted before the phone texts, so that codeSentTo looks only at what the provider sent
    // after this point.
    const auto before = h.provider.calls().size();
    // With a single computer waiting for this number, any text will do to bring the code.
    EXPECT_EQ(h.inbound(phone, "hello"), 200);
    auto code = h.provider.codeSentTo(phone, before);
    ASSERT_TRUE(code);
    // Always a wrong code of the right form: "000000", or "000001" should the real one happen to
    // be "000000".
    channel->completePairing(*code == "000000" ? "000001" : "000000");
    settle(*channel);
    EXPECT_EQ(channel->pairingError(), kCodeRefused);
    // A wrong try leaves the request open, so the right code can still follow without starting
    // over.
    EXPECT_EQ(channel->pairing().state, State::codeSent);

    // The spaces are part of the test: they must be dropped before the code is sent.
    channel->completePairing(" " + QString::fromStdString(*code) + " ");
    settle(*channel);
    EXPECT_EQ(channel->pairingError(), "");
    // The expected value leaves the tag empty, as it belongs only to a request that is waiting for
    // its code.
    EXPECT_EQ(channel->pairing(), (Pairing{State::paired, phone, test::kAgentLine}));
    const auto file = mac.support / "phone-channel-pairing.app.lumora.kiv.json";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner may read or write the file, as it holds the user's phone number.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto stored = json::parse(test::readText(file));
    EXPECT_EQ(stored["number"], phone);
    EXPECT_EQ(stored["line"], test::kAgentLine);
    EXPECT_TRUE(stored["pairedAt"].is_number());

    // A relaunch: new identity and channel over the same keyring and files.
    channel.reset();
    channel = mac.launch(*env.telemetry);
    channel->attach(nullptr);
    EXPECT_EQ(channel->pairing(), (Pairing{State::paired, phone, test::kAgentLine}));
    // The "hello" that brought the code was used up by the pairing and must not turn up as a
    // message to the agent.
    EXPECT_TRUE(channel->client().pull(0).empty());
    // The relay answers 200 to a number it has no pairing for as well. That the text went nowhere
    // shows in the pull below, which brings one text and not two.
    EXPECT_EQ(h.inbound("+14155550999", "not the user"), 200);
    EXPECT_EQ(h.inbound(phone, "Hi from my phone", "msg-1"), 200);
    auto texts = channel->client().pull(20000);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].content, "Hi from my phone");
    EXPECT_EQ(texts[0].from, phone);
    EXPECT_EQ(texts[0].handle, "msg-1");

    // The relay restarts between a text and its pull.
    EXPECT_EQ(h.inbound(phone, "still here"), 200);
    // Both sides start afresh here, the relay and then the channel, so the text can only come from
    // what the relay had stored.
    h.restart();
    channel.reset();
    channel = mac.launch(*env.telemetry);
    channel->attach(nullptr);
    texts = channel->client().pull(1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].content, "still here");

    // Unpairing with the relay down still unpairs this Mac.
    h.relay.server.reset();
    channel->unpair();
    // The relay is still asked first. The pairing and its file are dropped when that attempt ends,
    // whatever came of it.
    EXPECT_TRUE(channel->busy());
    settle(*channel);
    EXPECT_EQ(channel->pairing(), Pairing{});
    EXPECT_FALSE(std::filesystem::exists(file));
    const auto kinds = mac.kinds();
    // One entry each over three launches: loading a stored pairing is not logged as a new one.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "phone_unpaired"), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "phone_paired"), 1);
}

TEST(KivSendBlueChannel, AStrangersRegistrationLeavesThePairedPhonesTextsWithThisMac) {
    // With one provider thread the calls go out in a fixed order, which the marker at the end of
    // the test depends on.
    test::PhoneHarness h(R"("provider_threads": 1)");
    const std::map<std::string, std::string> bundle{{kRelayBaseURLKey, h.baseURL()},
                                                    {kRelaySecretKey, test::kTestSecret}};
    const std::string phone = "+14155550100";
    Mac mac, strangers;
    test::RelayEnv env(bundle), strangersEnv(bundle); // two device ids
    auto channel = mac.launch(*env.telemetry);
    channel->beginPairing(QString::fromStdString(phone));
    settle(*channel);
    const auto beforeCode = h.provider.calls().size();
    ASSERT_EQ(h.inbound(phone, "hello"), 200);
    // If no code was sent, the empty string is refused like any malformed code, and the assertion
    // below fails instead of an empty optional being read.
    channel->completePairing(QString::fromStdString(h.provider.codeSentTo(phone, beforeCode).value_or("")));
    settle(*channel);
    ASSERT_TRUE(channel->isPaired());

    auto stranger = strangers.launch(*strangersEnv.telemetry);
    stranger->beginPairing(QString::fromStdString(phone));
    settle(*stranger);
    EXPECT_EQ(stranger->pairing().state, State::codeSent) << "nobody learns whether a number is bound";
    const auto before = h.provider.calls().size();
    for (const char *text : {"one", "two", "three"})
        EXPECT_EQ(h.inbound(phone, text), 200);
    // The stranger has registered and the phone has texted three times, yet no code exists for it:
    // texts from a paired phone go to the paired Mac and answer nobody's request.
    stranger->completePairing("123456");
    settle(*stranger);
    EXPECT_EQ(stranger->pairingError(), noCodeYet("pair " + stranger->pairing().tag, test::kAgentLine));

    const auto texts = channel->client().pull(0);
    // All three arrive, in the order they were sent.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].content, "one");
    EXPECT_EQ(texts[1].content, "two");
    EXPECT_EQ(texts[2].content, "three");
    // The relay calls the provider one call at a time, in order: a code would have gone out first.
    channel->client().send("marker", std::nullopt, std::nullopt);
    const auto calls = h.provider.calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().content, "marker");
}

// A stranger registers the owner's number again and again, each time from a new device and a new
// address, before and between each of the owner's steps, and tries every code it can.
TEST(KivSendBlueChannel, AStrangerRegisteringAllTheWhileNeverKeepsTheOwnerFromPairing) {
    test::PhoneHarness h(R"("provider_threads": 1)", R"("forwarded_by": ["127.0.0.1"])");
    const std::string phone = "+14155550100";
    std::vector<test::TestDevice> strangers;
    // Adds five new devices per call. The five calls below make 25, so the last part of the
    // address runs from 0 to 24. The list is kept because strangersTry goes through all registered
    // so far.
    auto strangerRegisters = [&] {
        for (int i = 0; i < 5; ++i) {
            const auto n = strangers.size();
            test::TestDevice stranger;
            stranger.id = "stranger-" + std::to_string(n);
            // Turned into bytes once, because the signature covers exactly these bytes and the
            // same ones must be posted.
            const auto bytes = stranger.registerBody(phone).dump();
            auto headers = test::signedHeaders(stranger, "/v1/sendblue/register", bytes);
            headers.emplace_back("X-Real-IP", "198.51.100." + std::to_string(n));
            ASSERT_EQ(h.post("/v1/sendblue/register", bytes, headers).status, 200);
            strangers.push_back(stranger);
        }
    };
    // Tries one code from every stranger so far and compares the whole body, so that the answer
    // holds the error and nothing more.
    auto strangersTry = [&](const std::string &code, const char *answer) {
        for (const auto &stranger : strangers)
            EXPECT_EQ(h.call(stranger, "/v1/sendblue/confirm", {{"code", code}}).body,
                      json({{"error", answer}}))
                << stranger.id;
    };
    Mac mac;
    test::RelayEnv env({{kRelayBaseURLKey, h.baseURL()}, {kRelaySecretKey, test::kTestSecret}});
    auto owner = mac.launch(*env.telemetry);
    KivPhoneChannelNeighbour row(*owner); // what the Settings row reads

    strangerRegisters();
    owner->beginPairing(QString::fromStdString(phone));
    settle(*owner);
    ASSERT_EQ(owner->pairing().state, State::codeSent);
    strangerRegisters();

    // Any text while others wait brings no code, only the way to name this Mac.
    auto before = h.provider.calls().size();
    ASSERT_EQ(h.inbound(phone, "hello"), 200);
    // The provider is called after the relay has answered the text, so the message has to be
    // waited for before it is read.
    ASSERT_TRUE(h.provider.waitForCalls(before + 1));
    EXPECT_TRUE(h.provider.calls().back().content.starts_with("More than one computer"));
    strangerRegisters();

    before = h.provider.calls().size();
    // This text carries the owner's tag, as the Settings row shows it. The tag is what picks one
    // request among the many open for the same number.
    ASSERT_EQ(h.inbound(phone, row.pairingText()), 200);
    const auto code = h.provider.codeSentTo(phone, before);
    ASSERT_TRUE(code);
    strangerRegisters();
    strangersTry(*code, "no_code_yet"); // even the right code is not theirs

    owner->completePairing(QString::fromStdString(*code));
    settle(*owner);
    EXPECT_EQ(owner->pairingError(), "");
    EXPECT_EQ(owner->pairing(), (Pairing{State::paired, phone, test::kAgentLine}));
    // The answer differs from the one before: the owner's pairing has ended the strangers'
    // requests, so there is no longer anything for a code to confirm.
    strangersTry(*code, "no_binding");

    // Registering after the pairing does not redirect the phone's texts either: the next one still
    // reaches the owner.
    strangerRegisters();
    ASSERT_EQ(h.inbound(phone, "hi agent"), 200);
    const auto texts = owner->client().pull(0);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].content, "hi agent");
}

TEST(KivSendBlueChannel, SaysWhichRefusalAPairingRequestMet) {
    const QString tooMany = "Too many pairing requests right now. Wait a minute and try again.";
    const QString clockOff = "This computer's clock is more than five minutes off. Set the date and time "
                             "automatically, then try again.";
    // The path picks the step to drive, and it matters to the wording: bad_signature reads
    // differently for register and for confirm. A 403 without a body gets the general refusal, and
    // an error with no sentence of its own, such as "busy", is shown with the path and its name.
    struct Case {
        const char *path;
        test::FakeReply reply;
        QString says;
    } cases[] = {
        {"/v1/sendblue/register", test::FakeReply::withStatus(403, R"({"error":"bad_signature"})"),
         "The relay refused this computer's registration."},
        {"/v1/sendblue/register", test::FakeReply::withStatus(429, R"({"error":"rate_limited"})"), tooMany},
        {"/v1/sendblue/register",
         test::FakeReply::withStatus(429, R"({"error":"rate_limited","limit":"registrations_per_address"})"),
         "Too many pairing requests from this network are already waiting. Try again once one of them is "
         "paired or has expired."},
        {"/v1/sendblue/register", test::FakeReply::withStatus(401, R"({"error":"stale_timestamp"})"),
         clockOff},
        {"/v1/sendblue/register", test::FakeReply::withStatus(409, R"({"error":"device_taken"})"),
         "Another computer was using this computer's relay identity, so this computer has made a new one of "
         "its own. Choose Start pairing again."},
        {"/v1/sendblue/register", test::FakeReply::withStatus(400, R"({"error":"bad_number"})"),
         "The relay's texting service cannot reach that number. Type the number your phone texts from, with "
         "its country code."},
        {"/v1/sendblue/confirm", test::FakeReply::withStatus(403, R"({"error":"bad_code"})"), kCodeRefused},
        {"/v1/sendblue/confirm", test::FakeReply::withStatus(403, R"({"error":"no_binding"})"),
         kRequestEnded},
        {"/v1/sendblue/confirm", test::FakeReply::withStatus(403, R"({"error":"no_code_yet"})"),
         noCodeYet("pair 0427", "+14155550199")},
        {"/v1/sendblue/confirm", test::FakeReply::withStatus(403, R"({"error":"bad_signature"})"),
         "The relay no longer accepts this computer's key for this request. Choose Start over to pair "
         "again."},
        {"/v1/sendblue/confirm", test::FakeReply::withStatus(403, ""),
         "The relay refused to confirm this pairing. Choose Start over to pair again."},
        {"/v1/sendblue/confirm", test::FakeReply::withStatus(429, R"({"error":"rate_limited"})"), tooMany},
        {"/v1/sendblue/confirm", test::FakeReply::withStatus(401, R"({"error":"stale_timestamp"})"),
         clockOff},
        {"/v1/sendblue/confirm", test::FakeReply::withStatus(503, R"({"error":"busy"})"),
         "Relay /v1/sendblue/confirm failed (busy)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path + (" " + c.says.toStdString()));
        // A new Mac and relay for each row, so no scripted answer, identity or pairing is left
        // over from the row before.
        Mac mac;
        test::FakeRelay relay;
        relay.script(c.path, c.reply);
        test::RelayEnv env(relay);
        auto channel = mac.launch(*env.telemetry);
        if (std::string(c.path) == "/v1/sendblue/register") {
            channel->beginPairing("(415) 555-0100");
        } else {
            // Puts the channel straight into the waiting state, so that confirm is the only
            // request made. The tag given here is the one the no_code_yet row expects to see as
            // "pair 0427".
            channel->setPairing({State::codeSent, "+14155550100", "+14155550199", "0427"});
            channel->completePairing("123456");
        }
        settle(*channel);
        EXPECT_EQ(channel->pairingError(), c.says);
    }
}

// A settings folder copied to a second computer: both send one device id, each with keys of its
// own. The second is refused while the first waits for its code, takes an id of its own, and
// both end up paired, each with its own texts.
TEST(KivSendBlueChannel, TwoComputersSharingADeviceIdEachEndUpWithTheirOwn) {
    test::PhoneHarness h;
    const std::map<std::string, std::string> bundle{{kRelayBaseURLKey, h.baseURL()},
                                                    {kRelaySecretKey, test::kTestSecret}};
    const std::string firstPhone = "+14155550100", secondPhone = "+14155550101";
    Mac first, second;
    test::RelayEnv firstEnv(bundle), secondEnv(bundle);
    // Writes the same id into both settings, as copying the folder would. The keychains stay
    // separate, so the relay sees one id with two different keys.
    for (auto *env : {&firstEnv, &secondEnv})
        env->defaults.setString(kRelayDeviceIDKey, "copied-settings-id");
    auto one = first.launch(*firstEnv.telemetry);
    auto two = second.launch(*secondEnv.telemetry);

    one->beginPairing(QString::fromStdString(firstPhone));
    settle(*one);
    ASSERT_EQ(one->pairing().state, State::codeSent);
    two->beginPairing(QString::fromStdString(secondPhone));
    settle(*two);
    EXPECT_EQ(two->pairingError(), "Another computer was using this computer's relay identity, so this "
                                   "computer has made a new one of its own. Choose Start pairing again.");
    // The refused request is not repeated by itself. The channel has a new id but is unpaired, and
    // the user has to start again.
    EXPECT_EQ(two->pairing().state, State::unpaired);
    const auto renewed = secondEnv.defaults.string(kRelayDeviceIDKey).value_or("");
    EXPECT_NE(renewed, "copied-settings-id");
    // The computer that came first keeps the shared id, so its open request stays valid.
    EXPECT_EQ(firstEnv.defaults.string(kRelayDeviceIDKey), "copied-settings-id");

    // The same number again, now under the renewed id, which the relay accepts.
    two->beginPairing(QString::fromStdString(secondPhone));
    settle(*two);
    ASSERT_EQ(two->pairing().state, State::codeSent);
    for (auto *channel : {one.get(), two.get()}) {
        const auto &number = channel->pairing().number;
        const auto before = h.provider.calls().size();
        // Each phone sends the text that names its own channel's request, and the code then goes
        // back to that number.
        ASSERT_EQ(h.inbound(number, KivSendBlueChannel::pairingText(channel->pairing().tag)), 200);
        channel->completePairing(QString::fromStdString(h.provider.codeSentTo(number, before).value_or("")));
        settle(*channel);
        EXPECT_EQ(channel->pairingError(), "");
        EXPECT_TRUE(channel->isPaired()) << number;
    }
    EXPECT_EQ(h.inbound(firstPhone, "to the first"), 200);
    EXPECT_EQ(h.inbound(secondPhone, "to the second"), 200);
    // Each pull brings exactly one text, so neither channel sees what was meant for the other.
    const auto firstTexts = one->client().pull(0);
    const auto secondTexts = two->client().pull(0);
    ASSERT_EQ(firstTexts.size(), 1u);
    EXPECT_EQ(firstTexts[0].content, "to the first");
    ASSERT_EQ(secondTexts.size(), 1u);
    EXPECT_EQ(secondTexts[0].content, "to the second");
}

TEST(KivSendBlueChannel, NamesTheClockThatIsOff) {
    using RelayClock = KivSendBlue::RelayClock;
    // Any fixed time will do, since the sentences depend only on the difference between the
    // clocks.
    const double local = 1'800'000'000;
    // The relay's part holds its time, whether it keeps network time (possibly unknown) and the
    // local time to compare with. Blame falls on one side only when the other is known to be
    // synced and this one is not. If both are synced, or neither is known to be, the sentence just
    // says they are apart. Odd seconds are dropped: 3661 seconds reads as 1 hour 1 minute.
    struct Case {
        RelayClock relay;
        bool localSynced;
        const char *says;
    } cases[] = {
        {{local + 3 * 3600, true, local},
         false,
         "This computer's clock is 3 hours behind. Set the date and time automatically, then try again."},
        {{local - 7 * 60, true, local},
         false,
         "This computer's clock is 7 minutes ahead. Set the date and time automatically, then try again."},
        {{local + 2 * 3600 + 5 * 60, false, local},
         true,
         "The relay's clock is 2 hours 5 minutes ahead; this computer's keeps network time. Ask whoever runs "
         "the relay to set its clock."},
        {{local - 3 * 86400, std::nullopt, local},
         true,
         "The relay's clock is 3 days behind; this computer's keeps network time. Ask whoever runs the relay "
         "to set its clock."},
        {{local + 3661, std::nullopt, local},
         false,
         "This computer's clock and the relay's are 1 hour 1 minute apart. If this computer's is wrong, set "
         "the date and time automatically; otherwise the relay's clock needs setting."},
        {{local - 600, true, local},
         true,
         "This computer's clock and the relay's are 10 minutes apart. If this computer's is wrong, set the "
         "date and time automatically; otherwise the relay's clock needs setting."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        EXPECT_EQ(KivSendBlueChannel::clockSentence(c.relay, c.localSynced), c.says);
    }

    // Through the row: the relay's answer tells its clock, this computer's tells its own.
    Mac mac;
    test::FakeRelay relay;
    const auto relayNow = static_cast<std::int64_t>(std::time(nullptr)) + 3 * 3600;
    // The relay reports a time three hours ahead and says it is synced, while the service below
    // says this computer is not. That is the case of the table's first row, so the same sentence
    // is expected.
    relay.script("/v1/sendblue/register",
                 test::FakeReply::withStatus(
                     401, json{{"error", "stale_timestamp"}, {"now", relayNow}, {"synced", true}}.dump()));
    test::RelayEnv env(relay);
    auto channel = mac.launch(*env.telemetry, "app.lumora.kiv",
                              [](KivSendBlueChannel::Services &s) { s.clockSynced = [] { return false; }; });
    channel->beginPairing("(415) 555-0100");
    settle(*channel);
    EXPECT_EQ(
        channel->pairingError(),
        "This computer's clock is 3 hours behind. Set the date and time automatically, then try again.");
}

// The user's other Mac paired the number while this one waited for its code.
TEST(KivSendBlueChannel, ARequestEndedByAnotherPairingSaysSo) {
    test::PhoneHarness h;
    const std::map<std::string, std::string> bundle{{kRelayBaseURLKey, h.baseURL()},
                                                    {kRelaySecretKey, test::kTestSecret}};
    const std::string phone = "+14155550100";
    Mac first, second;
    test::RelayEnv firstEnv(bundle), secondEnv(bundle);
    auto waiting = first.launch(*firstEnv.telemetry);
    auto other = second.launch(*secondEnv.telemetry);
    // Both register the same number before either has a code, so two requests are open for one
    // phone.
    for (auto *channel : {waiting.get(), other.get()}) {
        channel->beginPairing(QString::fromStdString(phone));
        settle(*channel);
    }
    const auto before = h.provider.calls().size();
    // Names the other Mac's request, so the code sent back belongs to that one and not to the Mac
    // still waiting.
    h.inbound(phone, KivSendBlueChannel::pairingText(other->pairing().tag));
    other->completePairing(QString::fromStdString(h.provider.codeSentTo(phone, before).value_or("")));
    settle(*other);
    ASSERT_TRUE(other->isPaired());

    waiting->completePairing("123456");
    settle(*waiting);
    EXPECT_EQ(waiting->pairingError(), kRequestEnded);
    // The refusal does not clear the request on this computer. It stays in the waiting state, and
    // the sentence tells the user to choose Start over.
    EXPECT_EQ(waiting->pairing().state, State::codeSent);
}

TEST(KivSendBlueChannel, APairingThatCannotBeStoredStaysPairedInMemory) {
    Mac mac;
    test::FakeRelay relay;
    relay.script("/v1/sendblue/confirm",
                 test::FakeReply::withStatus(200, R"({"number":"+14155550100","line":"+14155550199"})"));
    test::RelayEnv env(relay);
    // A plain file takes the place of the parent folder, so the support folder below it cannot be
    // created, whatever rights the test runs with.
    test::writeText(mac.dir / "blocked", "a file where the folder should be");
    // The identity and the log keep the working folder. Only the channel's own folder is blocked,
    // so signing still works and the failure can be logged.
    auto identity =
        std::make_unique<KivDeviceIdentity>(mac.keychain, mac.support, "app.lumora.kiv", &mac.log);
    // Built directly because launch would hand it the Mac's working support folder.
    KivSendBlueChannel channel(
        {*env.telemetry, *identity, &mac.log, mac.dir / "blocked" / "support", "app.lumora.kiv"});
    int loops = 0;
    channel.setListenLoop([&](KivSendBlueChannel &) { ++loops; });
    // No number was registered on this channel: the number and line it ends up with come from the
    // relay's answer to confirm.
    channel.completePairing("123456");
    settle(channel);
    EXPECT_EQ(channel.pairing(), (Pairing{State::paired, "+14155550100", "+14155550199"}));
    // Listening starts even though the pairing was not written, so the phone works until the
    // program ends.
    EXPECT_EQ(loops, 1);
    mac.log.flush();
    // The failed write is not silent: the log has an entry whose detail begins with "pairing: ".
    EXPECT_NE(test::readText(mac.support / "agent-log.jsonl").find(R"("detail":"pairing: )"),
              std::string::npos);
}

} // namespace
} // namespace lumora
