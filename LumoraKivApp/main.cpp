// Application entry: reads the launch flags, hands over to the home's running copy when there is
// one, builds the application state over the user's folders, the neighbours the windows bind to
// it, and opens the main window; the menu-bar menu sits in the tray when the desktop has one.
// Quit, the last window's close and the session's end all go through one quit.
#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/phone/KivAppPhone.hpp"
#include "LumoraKivApp/platform/BundleInfo.hpp"
#include "LumoraKivApp/platform/KeychainLibsecret.hpp"
#include "LumoraKivApp/platform/KivInstanceLock.hpp"
#include "LumoraKivApp/platform/KivTerminationSignal.hpp"
#include "LumoraKivApp/platform/UserDefaults.hpp"
#include "LumoraKivApp/relay/KivAgentLog.hpp"
#include "LumoraKivApp/relay/KivTelemetry.hpp"
#include "LumoraKivApp/shell/KivAppNeighbours.hpp"
#include "LumoraKivApp/shell/KivAppearance.hpp"
#include "LumoraKivApp/shell/KivInstanceHandover.hpp"
#include "LumoraKivApp/shell/KivLaunchOptions.hpp"
#include "LumoraKivApp/shell/KivLocalOnlyNetwork.hpp"
#include "LumoraKivApp/shell/KivMenuBarMenu.hpp"
#include "LumoraKivApp/shell/KivQuitFlow.hpp"
#include "LumoraKivApp/shell/KivTheme.hpp"
#include "LumoraKivApp/shell/KivUpdater.hpp"
#include "LumoraKivApp/shell/KivUrlOpener.hpp"
#include "LumoraKivApp/shell/KivWindows.hpp"
#include "LumoraKivApp/state/KivAgentService.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/support/KivUserLocale.hpp"

#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Files.hpp"

#include <QApplication>
#include <QQmlEngine>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

int main(int argc, char *argv[]) {
    // Widgets for the tray icon and its menu.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ostrel"));
    QApplication::setOrganizationName(QStringLiteral("Lumora"));
    // Dates and times in the user's locale everywhere, never the language-neutral forms.
    lumora::KivUserLocale::apply(lumora::KivUserLocale::fromEnvironment());
    KivTheme::instance().setDark(KivAppearance::prefersDark(QApplication::palette()));

    // Everything below is declared before the engine so it outlives every view that reads it,
    // and the services before the state that borrows them.
    KivLaunchOptions launchOptions(QCoreApplication::arguments());
    const auto paths = brevane::PlatformPaths::fromEnvironment();
    // A session's end that comes while the stores are read is taken up once the loop runs.
    const int terminationPipe = lumora::KivTerminationSignal::install();
    // One copy per home: stores are read at launch and written whole, so a second copy would
    // overwrite the first's changes. A later launch shows the running copy's window and ends. The
    // sample workspace writes none of the user's stores and runs beside it.
    const QString handoverName = QString::fromStdString(lumora::KivInstanceLock::handoverName(paths));
    std::optional<lumora::KivInstanceLock> instanceLock;
    if (!launchOptions.demo()) {
        instanceLock.emplace(paths);
        if (instanceLock->outcome() == lumora::KivInstanceLock::Outcome::heldElsewhere) {
            if (KivInstanceHandover::handOver(handoverName, 20'000)) return 0;
            std::fprintf(stderr, "Ostrel is already running for this home folder and did not answer.\n");
            return 1;
        }
    }
    // Listening from the start, so a later launch finds the socket at once; it is answered when
    // the loop runs, by then with a window to show.
    std::function<void()> showMain;
    std::unique_ptr<KivInstanceHandover> handover;
    if (instanceLock && instanceLock->outcome() == lumora::KivInstanceLock::Outcome::held)
        handover = std::make_unique<KivInstanceHandover>(handoverName, [&showMain] {
            if (showMain) showMain();
        });
    const auto bundle = lumora::BundleInfo::forRunningExecutable();
    lumora::UserDefaults defaults(lumora::UserDefaults::defaultLocation(paths));
    lumora::KivTelemetry telemetry(defaults, bundle);
    telemetry.setDemoMode(launchOptions.demo());
    lumora::KivAgentLog agentLog(paths.supportFolder);
    lumora::KivPassServices services(telemetry, &agentLog);
    lumora::KivAppNeighbours neighbours(services, defaults);
    // The phone channel's device keys live in the user's keyring, never in a file.
    lumora::KeychainLibsecret keychain;
    const auto bundleID = bundle.string("CFBundleIdentifier").value_or("");
    lumora::KivAppPhone phone(
        {telemetry, keychain, &agentLog, paths.supportFolder, bundleID, neighbours.messagesSender()});
    neighbours.usePhoneChannel(phone.neighbour());
    KivAppState appState(paths, launchOptions.flags(), &brevane::Date::now, services,
                         neighbours.neighbours());
    appState.openLink = [](const std::string &link) { return lumora::KivUrlOpener::open(link); };
    KivUpdater updater(bundle);
    KivAgentService watcher(&brevane::Date::now);
    KivMenuBarMenu menu(appState, watcher, &neighbours.calendar(), services.ai.available());
    KivQuitFlow quitFlow(appState);
    quitFlow.watchTermination(terminationPipe);
    menu.quit = [&quitFlow] { quitFlow.requestQuit(); };

    QQmlEngine engine;
    KivLocalOnlyNetworkFactory networkFactory;
    engine.setNetworkAccessManagerFactory(&networkFactory);
    engine.addImportPath(QStringLiteral("qrc:/"));
    KivWindows windows(engine, launchOptions, appState, neighbours, watcher, menu, updater);
    windows.useQuitFlow(&quitFlow);
    quitFlow.showQuestion = [&windows] { windows.openMain(); };
    showMain = [&windows] { windows.openMain(); };
    if (!windows.openMain()) return 1;
    return QApplication::exec();
}
