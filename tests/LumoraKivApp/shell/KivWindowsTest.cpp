// The application's windows and menus over the sample workspace: the main window made again
// after it closed, the refresh shortcut, the menu-bar menu's actions and the update command.
#include "LumoraKivApp/shell/KivWindows.hpp"
#include "LumoraKivApp/shell/KivMenuBarMenu.hpp"
#include "LumoraKivApp/shell/KivUpdater.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

// The order of the members matters. The menu and the windows take references to the harness's
// state and to the watcher, so those come first; destruction runs in reverse, and the windows go
// before anything they refer to.
struct App {
    QmlPageHarness harness;
    KivAgentService watcher{&brevane::Date::now};
    KivUpdater updater{lumora::BundleInfo::fromStrings({})};
    KivMenuBarMenu menu{harness.state(), watcher, &harness.neighbours().calendar(), false};
    KivWindows windows{
        harness.engine(), harness.launchOptions(), harness.state(), harness.neighbours(), watcher, menu,
        updater};
};

TEST(KivWindows, ReopeningMakesANewWindowThatStartsAndWiresAgain) {
    guiApp();
    App app;
    ASSERT_TRUE(app.windows.openMain());
    // A QPointer turns null when its object is destroyed, which lets the test tell a window that
    // was deleted from one that was only hidden.
    QPointer<QQuickWindow> first = app.windows.mainWindow();
    app.harness.settle();
    EXPECT_EQ(app.harness.state().phaseValue(), KivAppState::Phase{KivAppState::Ready{}});
    EXPECT_TRUE(app.harness.state().onWorkQueueRefreshed);

    // Both effects of the first opening are undone, the phase and the hook. If they were left in
    // place, the checks after the second opening would pass even if it did nothing.
    app.harness.state().setPhase(KivAppState::Failed{"x"});
    app.harness.state().onWorkQueueRefreshed = nullptr;
    first->close();
    // The window is not expected to be gone the moment close returns; running the event loop gives
    // a deferred deletion time to happen.
    app.harness.settle(50);
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(app.windows.openMain());
    app.harness.settle();
    EXPECT_NE(app.windows.mainWindow(), nullptr);
    EXPECT_EQ(app.harness.state().phaseValue(), KivAppState::Phase{KivAppState::Ready{}});
    EXPECT_TRUE(app.harness.state().onWorkQueueRefreshed);
    EXPECT_EQ(app.harness.warnings().join('\n').toStdString(), "");
}

TEST(KivWindows, SettingsOpensOneSettingsWindow) {
    guiApp();
    App app;
    ASSERT_TRUE(app.windows.openMain());
    // Looks through all top-level windows of the application, since the settings window is not
    // reachable from the main one here. Each match adds 1, and hidden windows do not count.
    const auto settingsWindows = [] {
        int n = 0;
        for (QWindow *window : QGuiApplication::topLevelWindows())
            n += window->objectName() == QLatin1String("settingsWindow") && window->isVisible();
        return n;
    };
    EXPECT_EQ(settingsWindows(), 0);
    // Asked twice in a row: the second request has to reuse the window of the first, so the count
    // ends at 1 and not 2.
    for (int press = 0; press < 2; ++press)
        QMetaObject::invokeMethod(app.windows.mainWindow(), "settingsRequested");
    app.harness.settle();
    EXPECT_EQ(settingsWindows(), 1);
}

TEST(KivWindows, CtrlRRefreshesOnce) {
    guiApp();
    App app;
    ASSERT_TRUE(app.windows.openMain());
    QQuickWindow *window = app.windows.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Shortcuts go to the active window, so the window is made active before the key is sent.
    window->requestActivate();
    app.harness.settle(50);
    // The spy is made after the window has opened, so updates from starting up are not counted and
    // the one signal belongs to the key press.
    QSignalSpy refreshed(&app.harness.state(), &KivAppState::lastUpdatedChanged);
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    app.harness.settle(50);
    EXPECT_EQ(refreshed.count(), 1);
}

TEST(KivWindows, WithoutATrayTheWindowMenuListsTheEntries) {
    guiApp();
    App app;
    ASSERT_FALSE(app.windows.hasTray()); // offscreen has no tray host
    ASSERT_TRUE(app.windows.openMain());
    // The very same menu object is handed to the window, so its entries act on the same state and
    // watcher as a tray menu would.
    EXPECT_EQ(app.windows.mainWindow()->property("statusMenu").value<QObject *>(), &app.menu);
}

TEST(KivMenuBarMenu, PauseFlipsTheWatcher) {
    guiApp();
    App app;
    const auto entries = app.menu.entries();
    // The entry is found by its action and not by a fixed position, so adding or moving entries
    // does not break the test.
    const auto pause = std::find_if(entries.begin(), entries.end(), [](const auto &e) {
        return e.action == lumora::KivMenuBarModel::Action::togglePause;
    });
    ASSERT_NE(pause, entries.end());
    // trigger takes the position in entries(), which is the distance from the start of the list.
    app.menu.trigger(static_cast<int>(pause - entries.begin()));
    EXPECT_TRUE(app.watcher.isPaused());
    // The list is fetched again because the local copy was taken before the pause and still holds
    // the old check mark.
    EXPECT_TRUE(app.menu.entries()[static_cast<std::size_t>(pause - entries.begin())].checked);
    app.menu.trigger(static_cast<int>(pause - entries.begin()));
    EXPECT_FALSE(app.watcher.isPaused());
}

TEST(KivUpdater, OfferedWhenTheFeedKeyIsPresent) {
    struct Case {
        const char *name;
        std::map<std::string, std::string> plist;
        bool offered;
    };
    // The presence of the key decides, not its value: an empty feed still offers the command,
    // although checking for updates with it opens no link.
    const Case cases[] = {
        {"no key", {}, false},
        {"empty value", {{KivUpdater::kFeedKey, ""}}, true},
        {"https feed", {{KivUpdater::kFeedKey, "https://example.com/appcast.xml"}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KivUpdater(lumora::BundleInfo::fromStrings(c.plist)).available(), c.offered);
    }
}

TEST(KivMainWindow, CheckForUpdatesOnlyWithAFeedKey) {
    guiApp();
    struct Case {
        const char *name;
        std::map<std::string, std::string> plist;
        bool shown;
    };
    const Case cases[] = {
        {"no key", {}, false},
        {"empty value", {{KivUpdater::kFeedKey, ""}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each row, so that neither the window nor its warnings carry over from
        // the row before.
        QmlPageHarness h;
        KivUpdater updater(lumora::BundleInfo::fromStrings(c.plist));
        // The updater goes in as an initial property, so it is there when the window's bindings
        // are first evaluated.
        ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml"),
                         {{QStringLiteral("updater"), QVariant::fromValue(&updater)}}),
                  nullptr)
            << h.warnings().join('\n').toStdString();
        QObject *item = h.root()->findChild<QObject *>(QStringLiteral("checkForUpdatesItem"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->property("offered").toBool(), c.shown);
        EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString();
    }
}

} // namespace
