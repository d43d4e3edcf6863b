// Renders one QML file of the application to a PNG so a person can look at it.
// usage: lumora-snap FILE.qml OUT.png [WIDTH HEIGHT] [--scale N] [--dark] [--FLAG...]
// --scale renders at N device pixels a point, --dark in the dark theme. The other launch flags are the
// application's own; with none it renders the sample workspace
// (--demo), as scripts/run does. A root that declares `launchOptions`, `appState` or
// `integrations` receives them; the state is built as main builds it, over a temporary support folder, so a
// render never reads or writes the user's own files. A page other than the root view or the main
// window is shown over the started sample workspace.
#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/platform/BundleInfo.hpp"
#include "LumoraKivApp/platform/UserDefaults.hpp"
#include "LumoraKivApp/relay/KivAgentLog.hpp"
#include "LumoraKivApp/relay/KivTelemetry.hpp"
#include "LumoraKivApp/shell/KivAppNeighbours.hpp"
#include "LumoraKivApp/shell/KivIntegrationsModel.hpp"
#include "LumoraKivApp/shell/KivLaunchOptions.hpp"
#include "LumoraKivApp/shell/KivTheme.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/support/KivUserLocale.hpp"

#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Files.hpp"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The image in the format its name asks for, written whole over `path` or not at all.
bool writeImage(const QImage &image, const QString &path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QByteArray format = QFileInfo(path).suffix().toLatin1();
    if (!image.save(&buffer, format.isEmpty() ? nullptr : format.constData())) {
        std::fprintf(stderr, "cannot write %s: no image format by that name\n", qPrintable(path));
        return false;
    }
    try {
        brevane::files::writeAtomicOutput(
            path.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
            brevane::files::OutputAccess::document);
        return true;
    } catch (const brevane::FileError &error) {
        std::fprintf(stderr, "lumora-snap: %s\n", error.what());
        return false;
    }
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The scale must be in the environment before the application object exists.
    bool dark = false;
    std::vector<char *> kept;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dark") {
            dark = true;
        } else if (arg == "--scale" && i + 1 < argc) {
            qputenv("QT_SCALE_FACTOR", argv[++i]);
        } else {
            kept.push_back(argv[i]);
        }
    }
    int keptCount = static_cast<int>(kept.size());
    QGuiApplication app(keptCount, kept.data());
    lumora::KivUserLocale::apply(lumora::KivUserLocale::fromEnvironment());
    KivTheme::instance().setDark(dark);
    QStringList args;
    QStringList launchArguments{QCoreApplication::arguments().value(0)};
    for (const auto &arg : QCoreApplication::arguments())
        (arg.startsWith(QStringLiteral("--")) ? launchArguments : args) << arg;
    if (launchArguments.size() == 1) launchArguments << QStringLiteral("--demo");
    if (args.size() < 3) {
        std::fprintf(stderr,
                     "usage: lumora-snap FILE.qml OUT.png [WIDTH HEIGHT] [--scale N] [--dark] [--FLAG...]\n");
        return 2;
    }
    // A pipe at OUT would block the render's save; a folder or device would take nothing.
    const auto refused = [&args]() -> bool {
        try {
            brevane::files::refuseUnlessRegularFile(args[2].toStdString());
            return false;
        } catch (const brevane::FileError &error) {
            std::fprintf(stderr, "lumora-snap: %s\n", error.what());
            return true;
        }
    };
    if (refused()) return 1;
    const int width = args.size() > 4 ? args[3].toInt() : 1180;
    const int height = args.size() > 4 ? args[4].toInt() : 760;
    QString file = args[1];
    QUrl url = file.startsWith(QStringLiteral("qrc:")) ? QUrl(file) : QUrl::fromLocalFile(file);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    KivLaunchOptions launchOptions(launchArguments);
    QTemporaryDir root;
    if (!root.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const auto paths = brevane::PlatformPaths::rootedAt(root.path().toStdString());
    lumora::UserDefaults defaults(paths.configFolder / "defaults.json");
    lumora::KivTelemetry telemetry(defaults, lumora::BundleInfo::fromStrings({}));
    telemetry.setDemoMode(true); // a render sends nothing
    lumora::KivAgentLog agentLog(paths.supportFolder);
    lumora::KivPassServices services(telemetry, &agentLog);
    lumora::KivAppNeighbours neighbours(services, defaults);
    KivAppState appState(paths, launchOptions.flags(), &brevane::Date::now, services,
                         neighbours.neighbours());
    appState.attachCalendar(neighbours.calendar());
    // The Settings window renders empty without its integrations model, so it gets the one the
    // application would make.
    lumora::KivIntegrationsModel integrations(appState, neighbours.calendar(), neighbours.phoneChannel(),
                                              launchOptions.phoneChannel());

    QQmlComponent component(&engine, url);
    std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
    if (object) {
        QVariantMap given;
        if (object->metaObject()->indexOfProperty("launchOptions") >= 0)
            given.insert(QStringLiteral("launchOptions"), QVariant::fromValue(&launchOptions));
        if (object->metaObject()->indexOfProperty("appState") >= 0)
            given.insert(QStringLiteral("appState"), QVariant::fromValue(&appState));
        if (object->metaObject()->indexOfProperty("integrations") >= 0)
            given.insert(QStringLiteral("integrations"), QVariant::fromValue(&integrations));
        component.setInitialProperties(object.get(), given);
    }
    if (object) component.completeCreate();
    if (!object || component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // The root view and the main window (the roots given the launch options) start the state
    // themselves; any other page would show the state before the sample workspace is read, so
    // the snap starts it, as the window around the page would have.
    if (appState.isDemoMode() && object->metaObject()->indexOfProperty("launchOptions") < 0) appState.start();
    QQuickWindow *window = qobject_cast<QQuickWindow *>(object.get());
    std::unique_ptr<QQuickWindow> ownWindow;
    if (!window) {
        auto *item = qobject_cast<QQuickItem *>(object.get());
        if (!item) {
            std::fprintf(stderr, "root object is neither a Window nor an Item\n");
            return 1;
        }
        ownWindow = std::make_unique<QQuickWindow>();
        window = ownWindow.get();
        item->setParentItem(window->contentItem());
        item->setSize(QSizeF(width, height));
    }
    window->resize(width, height);
    window->show();
    int rc = 1;
    QTimer::singleShot(300, &app, [&] {
        QImage image = window->grabWindow();
        if (refused()) { // put there while the page rendered
            app.quit();
            return;
        }
        rc = writeImage(image, args[2]) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return rc;
}
