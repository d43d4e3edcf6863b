// Application entry: reads the launch flags, builds the QML engine and shows the main window.
#include "LumoraKivApp/shell/KivLaunchOptions.hpp"
#include "LumoraKivApp/shell/KivLocalOnlyNetwork.hpp"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Ostrel"));
    QGuiApplication::setOrganizationName(QStringLiteral("Lumora"));

    // Declared before the engine so it outlives every view that reads it.
    KivLaunchOptions launchOptions(QCoreApplication::arguments());

    QQmlApplicationEngine engine;
    KivLocalOnlyNetworkFactory networkFactory;
    engine.setNetworkAccessManagerFactory(&networkFactory);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("launchOptions"), QVariant::fromValue(&launchOptions)}});
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    return QGuiApplication::exec();
}
