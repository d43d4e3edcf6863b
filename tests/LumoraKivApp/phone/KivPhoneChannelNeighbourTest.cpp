// The paired phone as the state's neighbour: what the Settings pairing row reads and calls reaches
// the relay channel unchanged, and the row hears every change of it.
#include "LumoraKivApp/phone/KivPhoneChannelNeighbour.hpp"
#include "LumoraKivApp/platform/KeychainInMemory.hpp"

#include "tests/LumoraKivApp/relay/RelayTestEnv.hpp"
#include "tests/support/FakeRelay.hpp"
#include "tests/support/QtTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace lumora {
namespace {

using Channel = KivSendBlueChannel;
using Row = KivPhoneChannelService;

// Replies arrive through Qt's event loop, so waiting has to pump it, in slices of up to 20 ms for
// ten seconds at most. The condition is evaluated once more at the end, so one met in the last
// slice still counts; it should have no side effects.
bool waitUntil(const std::function<bool()> &done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Declaration order matters: members are destroyed in reverse, so the neighbour goes before the
// channel it wraps, and the channel before the identity, keychain and environment. The relay is
// passed in by reference and must be declared before the fixture.
struct Fixture {
    explicit Fixture(test::FakeRelay &relay) : env(relay) {
        test::guiApp();
        identity = std::make_unique<KivDeviceIdentity>(keychain, dir / "support", "app.lumora.kiv", nullptr);
        channel = std::make_unique<Channel>(
            Channel::Services{*env.telemetry, *identity, nullptr, dir / "support", "app.lumora.kiv"});
        neighbour = std::make_unique<KivPhoneChannelNeighbour>(*channel);
        // Counts notifications. Tests compare against an earlier count, since one operation may
        // notify more than once.
        neighbour->setOnPairingChange([this] { ++changes; });
    }
    test::TempDir dir;
    test::RelayEnv env;
    KeychainInMemory keychain;
    std::unique_ptr<KivDeviceIdentity> identity;
    std::unique_ptr<Channel> channel;
    std::unique_ptr<KivPhoneChannelNeighbour> neighbour;
    int changes = 0;
};

// The channel and the row have separate enums, so each value is mapped and checked on its own. The
// pairing is set directly on the channel, without any relay traffic.
TEST(KivPhoneChannelNeighbour, ReadsThePairingAsTheChannelHoldsIt) {
    test::FakeRelay relay;
    Fixture f(relay);
    struct Case {
        Channel::PairingState held;
        Row::PairingState read;
    };
    const Case cases[] = {
        {Channel::PairingState::unpaired, Row::PairingState::unpaired},
        {Channel::PairingState::codeSent, Row::PairingState::codeSent},
        {Channel::PairingState::paired, Row::PairingState::paired},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.held));
        const int before = f.changes;
        f.channel->setPairing({c.held, "+14155550100", "+14155550999"});
        EXPECT_EQ(f.neighbour->pairingState(), c.read);
        EXPECT_EQ(f.neighbour->isPaired(), c.read == Row::PairingState::paired);
        EXPECT_EQ(f.neighbour->pairedNumber(), "+14155550100");
        EXPECT_EQ(f.neighbour->pairingLine(), "+14155550999");
        // At least one notification per change; the exact number is left open.
        EXPECT_GT(f.changes, before);
    }
    f.channel->setPairingError(QStringLiteral("No way through."));
    EXPECT_EQ(f.neighbour->pairingError(), "No way through.");

    // Starting over clears the error as well as the pairing, and leaves the channel with a
    // default-constructed Pairing, numbers included.
    f.neighbour->startOver();
    EXPECT_EQ(f.neighbour->pairingState(), Row::PairingState::unpaired);
    EXPECT_EQ(f.neighbour->pairingError(), "");
    EXPECT_EQ(f.channel->pairing(), Channel::Pairing{});
}

TEST(KivPhoneChannelNeighbour, PassesTheRowsRequestsToTheChannel) {
    test::FakeRelay relay;
    relay.script("/v1/sendblue/register", test::FakeReply::withStatus(403, R"({"error":"bad_signature"})"));
    Fixture f(relay);

    // Refused by the channel's own checks, before any request.
    f.neighbour->beginPairing("12345");
    EXPECT_EQ(f.neighbour->pairingError(), "That doesn't look like a full phone number.");
    // Five digits and a space: the length is six, but it is not six digits. The new message
    // replaces the one about the phone number.
    f.neighbour->completePairing("12 456");
    EXPECT_EQ(f.neighbour->pairingError(), "The code is the six digits from the text.");
    EXPECT_EQ(relay.requestCount(), 0u);

    // A request the relay refuses: busy while it runs, its error afterwards, each step heard.
    int before = f.changes;
    // Spaces and the leading plus pass the number check, so this one does reach the relay, which
    // answers with the scripted 403.
    f.neighbour->beginPairing("+1 415 555 0100");
    // Busy is already set when the call returns. Otherwise the wait below could end before the
    // request had begun.
    EXPECT_TRUE(f.neighbour->busy());
    ASSERT_TRUE(waitUntil([&] { return !f.neighbour->busy(); }));
    EXPECT_EQ(f.neighbour->pairingError(), "The relay refused this computer's registration.");
    EXPECT_EQ(relay.requestCount(), 1u);
    EXPECT_GE(f.changes - before, 3); // busy on, error cleared/set, busy off

    // Unpairing goes through the channel whatever the relay answers.
    f.channel->setPairing({Channel::PairingState::paired, "+14155550100", "+14155550999"});
    f.neighbour->unpair();
    // The same holds for unpairing: busy rises at once, and the state is read only after it has
    // fallen again.
    EXPECT_TRUE(f.neighbour->busy());
    ASSERT_TRUE(waitUntil([&] { return !f.neighbour->busy(); }));
    EXPECT_EQ(f.neighbour->pairingState(), Row::PairingState::unpaired);
}

// There is one listener slot: setting a listener replaces the previous one instead of adding to
// it.
TEST(KivPhoneChannelNeighbour, AReplacedOrClearedListenerHearsNoMore) {
    test::FakeRelay relay;
    Fixture f(relay);
    int second = 0;
    f.neighbour->setOnPairingChange([&] { ++second; });
    f.channel->setPairingError(QStringLiteral("one"));
    // Still zero, so neither building the fixture nor registering its listener had caused a
    // notification.
    EXPECT_EQ(f.changes, 0);
    EXPECT_EQ(second, 1);

    // An empty function clears the slot. Later changes must then skip the call, because invoking
    // an empty std::function throws.
    f.neighbour->setOnPairingChange({});
    f.channel->setPairingError(QStringLiteral("two"));
    f.channel->setPairing({Channel::PairingState::codeSent, "+14155550100", "+14155550999"});
    EXPECT_EQ(second, 1);
}

} // namespace
} // namespace lumora
