// Application entry: reads the launch flags, hands over to the home's running copy when there is
// one, builds the application state over its home (the user's folders, or the sample workspace's
// throwaway one), the neighbours the windows bind to it, and opens the main window; the menu-bar menu sits in
// the tray when the desktop has one. Quit, the last window's close and the session's end all go through one
// quit.
#include "LumoraKivApp/platform/BundleInfo.hpp"
#include "LumoraKivApp/platform/KivInstanceLock.hpp"
#include "LumoraKivApp/platform/KivTerminationSignal.hpp"
#include "LumoraKivApp/shell/KivAppHome.hpp"
#include "LumoraKivApp/shell/KivAppParts.hpp"
#include "LumoraKivApp/shell/KivAppearance.hpp"
#include "LumoraKivApp/shell/KivInstanceHandover.hpp"
#include "LumoraKivApp/shell/KivInstanceWait.hpp"
#include "LumoraKivApp/shell/KivLaunchOptions.hpp"
#include "LumoraKivApp/shell/KivLocalOnlyNetwork.hpp"
#include "LumoraKivApp/shell/KivMenuBarMenu.hpp"
#include "LumoraKivApp/shell/KivQuitFlow.hpp"
#include "LumoraKivApp/shell/KivTheme.hpp"
#include "LumoraKivApp/shell/KivUpdater.hpp"
#include "LumoraKivApp/shell/KivUrlOpener.hpp"
#include "LumoraKivApp/shell/KivWindows.hpp"
#include "LumoraKivApp/state/KivAgentService.hpp"
#include "LumoraKivApp/support/KivUserLocale.hpp"

#include "Brevane/foundation/Date.hpp"

#include <QApplication>
#include <QQmlEngine>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // The user's folders and keyring, or the sample workspace's throwaway ones: nothing else is
    // written. One copy per home: stores are read at launch and written whole, so a second copy
    // would overwrite the first's changes. The home takes the instance lock; a later launch shows
    // the running copy's window and ends. The sample workspace takes none and runs beside it.
    lumora::KivAppHome home(launchOptions.demo());
    if (!home.isValid()) {
        std::fprintf(stderr, "Ostrel could not make a folder for the sample workspace.\n");
        return 1;
    }
    using Outcome = lumora::KivInstanceLock::Outcome;
    auto lock = home.lockOutcome();
    const auto handoverNames = lock == Outcome::held || lock == Outcome::heldElsewhere
                                   ? lumora::KivInstanceLock::handoverCandidates(home.paths())
                                   : std::vector<std::string>{};
    if (lock == Outcome::heldElsewhere) {
        // Signals keep their default action here: a copy that only waits has nothing to keep.
        // The running copy wrote where it listens beside its lock: it may have been started with
        // another runtime folder than this launch.
        const auto names = [&home, &handoverNames] {
            QStringList out;
            for (const auto &name : lumora::KivInstanceLock::handoverNames(home.paths(), handoverNames))
                out.push_back(QString::fromStdString(name));
            return out;
        };
        // A copy that did not answer may have ended meanwhile: this launch then is the home's copy,
        // or another launch that waited with it took its place and is asked in turn. The user is
        // told in a window as soon as the answer is late, not once the asking gives up.
        using Wait = KivInstanceWait::Result;
        KivInstanceWait wait;
        const auto found = wait.run([&home, &lock, &names] {
            return KivInstanceWait::askRunningCopy(names, [&home, &lock] {
                lock = home.retryLock();
                return lock != Outcome::heldElsewhere;
            });
        });
        if (found == Wait::handedOver) return 0;
        if (found == Wait::gaveUp) return 1;
    }
    // A session's end that comes while the stores are read is taken up once the loop runs.
    const int terminationPipe = lumora::KivTerminationSignal::install();
    // Listening from the start, so a later launch finds the socket at once; it is answered when
    // the loop runs, by then with a window to show.
    std::function<void()> showMain;
    std::unique_ptr<KivInstanceHandover> handover;
    if (lock == Outcome::held) {
        // The first place that takes the socket: a full or refusing folder leaves the next.
        for (const auto &name : handoverNames) {
            if (!lumora::KivInstanceLock::preparePlace(name)) continue;
            handover = std::make_unique<KivInstanceHandover>(QString::fromStdString(name), [&showMain] {
                if (showMain) showMain();
            });
            if (handover->listening()) {
                home.recordHandover(name);
                break;
            }
            handover.reset();
        }
        if (!handover)
            std::fprintf(stderr, "Ostrel found no private folder for later launches to reach it.\n");
    }
    lumora::KivAppParts parts(home, launchOptions.flags(), lumora::BundleInfo::forRunningExecutable());
    auto &appState = parts.state;
    auto &neighbours = parts.neighbours;
    appState.openLink = [](const std::string &link) { return lumora::KivUrlOpener::open(link); };
    KivUpdater updater(parts.bundle);
    KivAgentService watcher(&brevane::Date::now);
    KivMenuBarMenu menu(appState, watcher, &neighbours.calendar(), parts.services.ai.available());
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
