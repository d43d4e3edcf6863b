// Loads every page of the QML module offscreen and fails on any QML warning or error.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

namespace {

QGuiApplication &app() {
    static int argc = 1;
    static char name[] = "qml-pages-test";
    static char *argv[] = {name, nullptr};
    static auto *instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *instance;
}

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

} // namespace

TEST(QmlPages, ModuleHasTheMainWindow) {
    app();
    EXPECT_TRUE(moduleQmlFiles().contains(QStringLiteral(":/LumoraKiv/shell/KivMainWindow.qml")));
}

TEST(QmlPages, EveryPageLoadsWithoutWarnings) {
    app();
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
            std::unique_ptr<QObject> object(component.create());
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
    app();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(window->title(), QStringLiteral("Ostrel"));
    EXPECT_GE(window->minimumWidth(), 980);
    EXPECT_GE(window->minimumHeight(), 680);
}
