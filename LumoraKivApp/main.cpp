// Application entry: reads the launch flags, builds the application state over the user's
// folders, the QML engine, and shows the main window.
#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/platform/BundleInfo.hpp"
#include "LumoraKivApp/platform/UserDefaults.hpp"
#include "LumoraKivApp/relay/KivAgentLog.hpp"
#include "LumoraKivApp/relay/KivTelemetry.hpp"
#include "LumoraKivApp/shell/KivAppNeighbours.hpp"
#include "LumoraKivApp/shell/KivLaunchOptions.hpp"
#include "LumoraKivApp/shell/KivLocalOnlyNetwork.hpp"
#include "LumoraKivApp/shell/KivUrlOpener.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Files.hpp"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Ostrel"));
    QGuiApplication::setOrganizationName(QStringLiteral("Lumora"));

    // Everything below is declared before the engine so it outlives every view that reads it,
    // and the services before the state that borrows them.
    KivLaunchOptions launchOptions(QCoreApplication::arguments());
    const auto paths = brevane::PlatformPaths::fromEnvironment();
    lumora::UserDefaults defaults(lumora::UserDefaults::defaultLocation(paths));
    lumora::KivTelemetry telemetry(defaults, lumora::BundleInfo::forRunningExecutable());
    telemetry.setDemoMode(launchOptions.demo());
    lumora::KivAgentLog agentLog(paths.supportFolder);
    lumora::KivPassServices services(telemetry, &agentLog);
    lumora::KivAppNeighbours neighbours(services, defaults);
    KivAppState appState(paths, launchOptions.flags(), &brevane::Date::now, services,
                         neighbours.neighbours());
    appState.attachCalendar(neighbours.calendar());
    appState.openLink = lumora::KivUrlOpener::open;

    QQmlApplicationEngine engine;
    KivLocalOnlyNetworkFactory networkFactory;
    engine.setNetworkAccessManagerFactory(&networkFactory);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("launchOptions"), QVariant::fromValue(&launchOptions)},
                                 {QStringLiteral("appState"), QVariant::fromValue(&appState)}});
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    return QGuiApplication::exec();
}
