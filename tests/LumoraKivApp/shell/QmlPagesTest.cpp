// Loads every page of the QML module offscreen, given the sample workspace as main gives it,
// and fails on any QML warning or error.
#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/shell/KivAppNeighbours.hpp"
#include "LumoraKivApp/shell/KivLaunchOptions.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"
#include "tests/support/QtTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

namespace {

using lumora::test::guiApp;

QStringList g_messages;

void collect(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type != QtDebugMsg && type != QtInfoMsg) g_messages << message;
}

QStringList moduleQmlFiles() {
    QStringList files;
    QDirIterator it(QStringLiteral(":/LumoraKiv"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// What a page can be handed, as main hands it in the sample workspace (--demo). Each page gets
// those of these properties it declares; a required one it is not given fails its load.
// The state sits over a temporary support folder.
class SampleWorkspace {
  public:
    QVariantMap properties() {
        return {{QStringLiteral("launchOptions"), QVariant::fromValue(&m_launchOptions)},
                {QStringLiteral("appState"), QVariant::fromValue(&m_state)}};
    }

  private:
    lumora::test::TempDir m_dir;
    brevane::PlatformPaths m_paths = brevane::PlatformPaths::rootedAt(m_dir.path());
    lumora::UserDefaults m_defaults{m_dir / "defaults.json"};
    lumora::KivTelemetry m_telemetry{m_defaults, lumora::BundleInfo::fromStrings({}), "Linux 6.1"};
    lumora::KivAgentLog m_log{m_paths.supportFolder};
    lumora::KivPassServices m_services{m_telemetry, &m_log};
    lumora::KivAppNeighbours m_neighbours{m_services, m_defaults};
    KivLaunchOptions m_launchOptions{{QStringLiteral("lumora-kiv"), QStringLiteral("--demo")}};
    KivAppState m_state{m_paths, m_launchOptions.flags(), &brevane::Date::now, m_services,
                        m_neighbours.neighbours()};
};

// Creates the component's object with the workspace properties its root declares.
std::unique_ptr<QObject> createPage(QQmlComponent &component, SampleWorkspace &workspace) {
    std::unique_ptr<QObject> object(component.beginCreate(component.engine()->rootContext()));
    if (!object) return nullptr;
    QVariantMap given;
    const auto offered = workspace.properties();
    for (auto it = offered.begin(); it != offered.end(); ++it)
        if (object->metaObject()->indexOfProperty(it.key().toUtf8().constData()) >= 0)
            given.insert(it.key(), it.value());
    component.setInitialProperties(object.get(), given);
    component.completeCreate();
    if (component.isError()) return nullptr;
    return object;
}

} // namespace

TEST(QmlPages, ModuleHasTheMainWindow) {
    guiApp();
    EXPECT_TRUE(moduleQmlFiles().contains(QStringLiteral(":/LumoraKiv/shell/KivMainWindow.qml")));
}

TEST(QmlPages, EveryPageLoadsWithoutWarnings) {
    guiApp();
    SampleWorkspace workspace;
    const auto files = moduleQmlFiles();
    ASSERT_FALSE(files.isEmpty());
    for (const auto &file : files) {
        SCOPED_TRACE(file.toStdString());
        g_messages.clear();
        auto previous = qInstallMessageHandler(collect);
        {
            QQmlEngine engine;
            engine.addImportPath(QStringLiteral("qrc:/"));
            QQmlComponent component(&engine, QUrl(QStringLiteral("qrc") + file));
            std::unique_ptr<QObject> object = createPage(component, workspace);
            EXPECT_TRUE(object) << component.errorString().toStdString();
            if (auto *window = qobject_cast<QQuickWindow *>(object.get())) {
                window->show();
                QCoreApplication::processEvents();
            }
            QCoreApplication::processEvents();
        }
        qInstallMessageHandler(previous);
        EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();
    }
}

TEST(QmlPages, MainWindowIsTitledAndLargeEnough) {
    guiApp();
    SampleWorkspace workspace;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml")));
    std::unique_ptr<QObject> object = createPage(component, workspace);
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(window->title(), QStringLiteral("Ostrel"));
    EXPECT_GE(window->minimumWidth(), 980);
    EXPECT_GE(window->minimumHeight(), 680);
}

TEST(QmlPages, MainWindowShowsTheWorkspaceItIsGiven) {
    guiApp();
    SampleWorkspace workspace;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml")));
    std::unique_ptr<QObject> object = createPage(component, workspace);
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto *modeLine = object->findChild<QObject *>(QStringLiteral("modeLine"));
    ASSERT_NE(modeLine, nullptr);
    EXPECT_EQ(modeLine->property("text").toString(), QStringLiteral("Sample workspace"));
}
