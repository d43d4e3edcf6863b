// The application's phone wired as the entry wires it: the neighbours, the phone, the state and
// the windows, in the entry's order, over a real relay whose phone channel talks to a fake
// texting provider and whose model is a scripted fake upstream.
#include "LumoraKivApp/phone/KivAppPhone.hpp"
#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/platform/KeychainInMemory.hpp"
#include "LumoraKivApp/shell/KivAppNeighbours.hpp"
#include "LumoraKivApp/shell/KivIntegrationsModel.hpp"
#include "LumoraKivApp/shell/KivLaunchOptions.hpp"
#include "LumoraKivApp/shell/KivLocalOnlyNetwork.hpp"
#include "LumoraKivApp/shell/KivMenuBarMenu.hpp"
#include "LumoraKivApp/shell/KivUpdater.hpp"
#include "LumoraKivApp/shell/KivWindows.hpp"
#include "LumoraKivApp/state/KivAgentService.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include "tests/LumoraKivApp/phone/PhoneConversationEnv.hpp"
#include "tests/relay/PhoneHarness.hpp"
#include "tests/support/FakeRelay.hpp"
#include "tests/support/QtTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QQmlEngine>

#include <algorithm>
#include <chrono>
#include <memory>

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::kPhone;
using test::PhoneConversationEnv;

const std::string kBundleID = "app.lumora.kiv";

// One launch of the application over the support folder under `root`, built as main builds it
// (the keyring aside, which is in memory and outlives the launch).
struct Launch {
    Launch(const test::PhoneHarness &relay, const std::filesystem::path &root, Keychain &keyring)
        : paths(brevane::PlatformPaths::rootedAt(root)), defaults(root / "defaults.json"),
          telemetry(defaults,
                    BundleInfo::fromStrings({{kRelayBaseURLKey, relay.baseURL()},
                                             {kRelaySecretKey, test::kTestSecret},
                                             {kShortVersionKey, "1.4"}}),
                    "Linux 6.1"),
          agentLog(paths.supportFolder), services(telemetry, &agentLog), neighbours(services, defaults),
          keychain(keyring), phone({telemetry, keychain, &agentLog, paths.supportFolder, kBundleID,
                                    neighbours.messagesSender()}) {
        neighbours.usePhoneChannel(phone.neighbour());
        state = std::make_unique<KivAppState>(paths, launchOptions.flags(), &brevane::Date::now, services,
                                              neighbours.neighbours());
        menu = std::make_unique<KivMenuBarMenu>(*state, watcher, &neighbours.calendar(),
                                                services.ai.available());
        engine.setNetworkAccessManagerFactory(&networkFactory);
        engine.addImportPath(QStringLiteral("qrc:/"));
        windows =
            std::make_unique<KivWindows>(engine, launchOptions, *state, neighbours, watcher, *menu, updater);
    }
    // In main's order: the windows and the engine first, the state before the phone.
    ~Launch() {
        windows.reset();
        menu.reset();
        state.reset();
    }

    brevane::PlatformPaths paths;
    UserDefaults defaults;
    KivTelemetry telemetry;
    KivAgentLog agentLog;
    KivPassServices services;
    KivAppNeighbours neighbours;
    Keychain &keychain;
    KivAppPhone phone;
    KivLaunchOptions launchOptions{QStringList{QStringLiteral("lumora-kiv")}};
    std::unique_ptr<KivAppState> state;
    KivUpdater updater{BundleInfo::fromStrings({})};
    KivAgentService watcher{&brevane::Date::now};
    std::unique_ptr<KivMenuBarMenu> menu;
    KivLocalOnlyNetworkFactory networkFactory;
    QQmlEngine engine;
    std::unique_ptr<KivWindows> windows;
};

// Texts the agent from the paired phone and waits for the reply the provider was asked to send.
std::optional<test::ProviderCall> replyTo(const test::PhoneHarness &relay, const std::string &content,
                                          const std::string &handle, const std::string &expected) {
    const auto before = relay.provider.calls().size();
    if (relay.inbound(kPhone, content, handle) != 200) return std::nullopt;
    std::optional<test::ProviderCall> found;
    PhoneConversationEnv::processUntilLong([&] {
        const auto calls = relay.provider.calls();
        for (auto i = before; i < calls.size(); ++i)
            if (calls[i].kind == "send" && calls[i].content == expected) found = calls[i];
        return found.has_value();
    });
    return found;
}

// Pairs the phone as Settings' pairing row does: the code the relay texts the phone, typed back.
bool paired(const test::PhoneHarness &relay, KivPhoneChannelService &phone) {
    phone.beginPairing(kPhone);
    if (!PhoneConversationEnv::processUntilLong([&] { return !phone.busy(); })) return false;
    const auto before = relay.provider.calls().size();
    if (relay.inbound(kPhone, "hello") != 200) return false;
    const auto code = relay.provider.codeSentTo(kPhone, before);
    if (!code) return false;
    phone.completePairing(*code);
    return PhoneConversationEnv::processUntilLong([&] { return !phone.busy(); }) && phone.isPaired();
}

// Paired from Settings, a text from the phone is answered by the engine through the relay; the
// app quits with the loop in a pull at once; the next launch listens without pairing again.
TEST(KivAppPhone, ATextFromThePairedPhoneIsAnsweredThroughTheRelay) {
    test::guiApp();
    test::PhoneHarness relay;
    relay.relay.upstream.script("/v1/messages",
                                test::FakeReply::sse(test::sseTextReply({"Ann is waiting."})));
    test::TempDir root;
    KeychainInMemory keyring;

    auto app = std::make_unique<Launch>(relay, root.path(), keyring);
    ASSERT_TRUE(app->windows->openMain());
    auto &phone = app->neighbours.phoneChannel();
    EXPECT_EQ(&phone, &app->phone.neighbour());
    EXPECT_FALSE(app->phone.conversation().running()) << "not paired yet";

    // Settings' pairing row.
    ASSERT_TRUE(paired(relay, phone)) << phone.pairingError();
    EXPECT_TRUE(app->phone.conversation().running());

    const auto reply = replyTo(relay, "Who is waiting on me?", "msg-42", "Ann is waiting.");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->to, kPhone);
    EXPECT_EQ(reply->replyTo, "msg-42");
    const auto chats = relay.relay.upstream.requests();
    ASSERT_FALSE(chats.empty());
    EXPECT_NE(chats.back().body.find("Who is waiting on me?"), std::string::npos);

    // Quitting while the loop waits in a 20-second pull.
    const auto quit = std::chrono::steady_clock::now();
    app.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - quit, 5s);

    app = std::make_unique<Launch>(relay, root.path(), keyring);
    ASSERT_TRUE(app->windows->openMain());
    EXPECT_TRUE(app->neighbours.phoneChannel().isPaired());
    EXPECT_TRUE(app->phone.conversation().running());
    EXPECT_TRUE(replyTo(relay, "Anyone else?", "msg-43", "Ann is waiting."));
}

// Paired, then started with the keyring locked: the pulls cannot be signed, and the pairing row
// says so in the keyring's words instead of only the log.
TEST(KivAppPhone, APairedComputerWithItsKeyringLockedSaysSoOnThePairingRow) {
    test::guiApp();
    test::PhoneHarness relay;
    test::TempDir root;
    KeychainInMemory keyring;
    auto app = std::make_unique<Launch>(relay, root.path(), keyring);
    ASSERT_TRUE(app->windows->openMain());
    auto &phone = app->neighbours.phoneChannel();
    ASSERT_TRUE(paired(relay, phone)) << phone.pairingError();
    app.reset();

    keyring.setLocked(true);
    app = std::make_unique<Launch>(relay, root.path(), keyring);
    ASSERT_TRUE(app->windows->openMain());
    KivIntegrationsModel row(*app->state, app->neighbours.calendar(), app->neighbours.phoneChannel(), true);
    EXPECT_TRUE(PhoneConversationEnv::processUntilLong([&] { return !row.pairingError().isEmpty(); }));
    EXPECT_EQ(row.pairingRow(), QStringLiteral("paired"));
    EXPECT_TRUE(
        row.pairingError().contains(QStringLiteral("keyring (GNOME Keyring, through the Secret Service)")))
        << row.pairingError().toStdString();
    EXPECT_TRUE(row.pairingError().contains(QStringLiteral("Start or unlock it")));
}

} // namespace
} // namespace lumora
