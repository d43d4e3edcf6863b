// The main window's menu bar from the keyboard, on the real window offscreen: F10, Alt and
// Alt with a title's letter open its menus, arrows reach every entry, Escape closes; Ctrl+Q
// quits through the quit flow and Ctrl+W closes the window, Ctrl+R refreshes, with a sheet open
// as without; Ctrl+Q quits from the Settings window too.
#include "LumoraKivApp/shell/KivMenuBarMenu.hpp"
#include "LumoraKivApp/shell/KivQuitFlow.hpp"
#include "tests/LumoraKivApp/shell/SettingsPageModels.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

QQuickItem *currentEntry(QObject *menu) {
    QQuickItem *entry = nullptr;
    const int index = menu->property("currentIndex").toInt();
    if (index >= 0)
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, index));
    return entry;
}

// The main window with the menu-bar entries (no tray offscreen) and the quit flow.
struct Window {
    QmlPageHarness h;
    KivAgentService watcher{&brevane::Date::now};
    KivMenuBarMenu menu{h.state(), watcher, &h.neighbours().calendar(), false};
    KivQuitFlow flow{h.state()};
    int quits = 0;

    explicit Window(const QStringList &arguments = {QStringLiteral("--demo")}) : h(arguments) {
        flow.quit = [this] { ++quits; };
        menu.quit = [this] { flow.requestQuit(); };
        h.state().start();
        EXPECT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml"),
                         {{QStringLiteral("statusMenu"), QVariant::fromValue(&menu)},
                          {QStringLiteral("quitFlow"), QVariant::fromValue(&flow)}}),
                  nullptr)
            << h.warnings().join('\n').toStdString();
        h.window()->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(h.window()));
        h.settle(50);
    }

    void press(const Key &k) {
        QTest::keyClick(h.window(), k.key, k.modifiers);
        h.settle();
    }
    QObject *menuNamed(const char *name) { return h.find(QLatin1String(name)); }
    // The objectName of the bar's menu that is open, or "".
    QString openMenu() {
        for (const char *name : {"applicationMenu", "viewMenu"})
            if (menuNamed(name)->property("visible").toBool()) return QLatin1String(name);
        return {};
    }
    // The words of the open menu's current entry, or "" when none is current.
    QString current() {
        const QString open = openMenu();
        if (open.isEmpty()) return {};
        const QQuickItem *entry = currentEntry(h.find(open));
        if (!entry) return {};
        const QVariant shown = entry->property("shown");
        return shown.isValid() ? shown.toString() : entry->property("text").toString();
    }
    bool mnemonicsShown() {
        for (QQuickItem *item : h.allItems())
            if (item->objectName() == QLatin1String("menuBarMnemonic") && item->isVisible()) return true;
        return false;
    }
};

TEST(MenuBarKeys, TheKeysOfADesktopMenuBarOpenItsMenus) {
    guiApp();
    struct Case {
        const char *name;
        std::vector<Key> keys;
        const char *menu;
        const char *current;
    };
    const Case cases[] = {
        {"F10 opens the first menu", {{Qt::Key_F10}}, "applicationMenu", "Settings\u2026"},
        {"Alt alone, then Down", {{Qt::Key_Alt}, {Qt::Key_Down}}, "applicationMenu", "Settings\u2026"},
        {"Alt alone, Right, Return",
         {{Qt::Key_Alt}, {Qt::Key_Right}, {Qt::Key_Return}},
         "viewMenu",
         "Refresh from Messages"},
        {"Alt+O", {{Qt::Key_O, Qt::AltModifier}}, "applicationMenu", "Settings\u2026"},
        {"Alt+V", {{Qt::Key_V, Qt::AltModifier}}, "viewMenu", "Refresh from Messages"},
        {"Right in an open menu moves to the next",
         {{Qt::Key_F10}, {Qt::Key_Right}},
         "viewMenu",
         "Refresh from Messages"},
        {"Left from the first wraps to the last",
         {{Qt::Key_F10}, {Qt::Key_Left}},
         "viewMenu",
         "Refresh from Messages"},
        {"Right from the last wraps to the first",
         {{Qt::Key_V, Qt::AltModifier}, {Qt::Key_Right}},
         "applicationMenu",
         "Settings\u2026"},
        {"F10 again closes", {{Qt::Key_F10}, {Qt::Key_F10}}, "", ""},
        {"Alt alone, then Escape leaves the bar", {{Qt::Key_Alt}, {Qt::Key_Escape}, {Qt::Key_Down}}, "", ""},
        {"Alt+letter of no title", {{Qt::Key_Q, Qt::AltModifier}}, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        for (const Key &k : c.keys)
            w.press(k);
        ASSERT_TRUE(w.h.until([&] { return w.h.popupsAtRest(); }));
        EXPECT_EQ(w.openMenu(), QLatin1String(c.menu));
        EXPECT_EQ(w.current(), QString::fromUtf8(c.current)) << "Return acts on the first entry at once";
        if (w.openMenu().isEmpty()) continue;
        EXPECT_TRUE(w.mnemonicsShown());
        w.press({Qt::Key_Escape});
        ASSERT_TRUE(w.h.until([&] { return w.h.popupsAtRest(); }));
        EXPECT_EQ(w.openMenu(), QString()) << "Escape closes";
        EXPECT_FALSE(w.mnemonicsShown());
        EXPECT_EQ(w.h.warnings().join('\n').toStdString(), "");
    }
}

// Alt held shows which letter opens each title; Alt let go alone keeps them while the bar is
// worked, another key in between (Alt+Tab, a click) does not.
TEST(MenuBarKeys, AltShowsTheLettersThatOpenTheMenus) {
    guiApp();
    Window w;
    EXPECT_FALSE(w.mnemonicsShown());
    QTest::keyPress(w.h.window(), Qt::Key_Alt);
    w.h.settle();
    EXPECT_TRUE(w.mnemonicsShown());
    QTest::keyRelease(w.h.window(), Qt::Key_Alt);
    w.h.settle();
    EXPECT_TRUE(w.mnemonicsShown()) << "the bar is being worked";
    w.press({Qt::Key_Alt});
    EXPECT_FALSE(w.mnemonicsShown()) << "Alt again leaves the bar";
    QTest::keyPress(w.h.window(), Qt::Key_Alt);
    QTest::keyClick(w.h.window(), Qt::Key_Tab, Qt::AltModifier);
    QTest::keyRelease(w.h.window(), Qt::Key_Alt);
    w.h.settle();
    EXPECT_FALSE(w.mnemonicsShown());
    EXPECT_EQ(w.openMenu(), QString());
}

// Down walks the first menu from its first entry to its last, resting only on entries that act;
// every one the bar offers is reached, "Pause watching" among them, and Return on it pauses.
TEST(MenuBarKeys, EveryEntryIsReachedByArrows) {
    guiApp();
    Window w;
    w.press({Qt::Key_F10});
    QStringList reached{w.current()};
    for (int i = 0; i < 40; ++i) {
        w.press({Qt::Key_Down});
        if (w.current() == reached.back()) break; // the last entry
        reached << w.current();
        const QQuickItem *entry = currentEntry(w.menuNamed("applicationMenu"));
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->isVisible() && entry->height() > 0 && entry->isEnabled())
            << reached.back().toStdString();
    }
    for (const char *entry :
         {"Settings\u2026", "Open Ostrel", "Pause watching", "Refresh now", "Quit Ostrel"})
        EXPECT_TRUE(reached.contains(QString::fromUtf8(entry)))
            << entry << " not reached: " << reached.join(", ").toStdString();
    w.press({Qt::Key_Right});
    EXPECT_EQ(w.current(), QStringLiteral("Refresh from Messages"));

    w.press({Qt::Key_Left});
    while (w.current() != QLatin1String("Pause watching") && w.current() != QLatin1String("Quit Ostrel"))
        w.press({Qt::Key_Down});
    ASSERT_EQ(w.current(), QStringLiteral("Pause watching"));
    w.press({Qt::Key_Return});
    EXPECT_TRUE(w.watcher.isPaused());
    ASSERT_TRUE(w.h.until([&] { return w.h.popupsAtRest(); }));
    EXPECT_EQ(w.openMenu(), QString());
}

// Ctrl+Q quits at once when every change is written, and asks when a folder still refuses one;
// Ctrl+W closes the window, which without a tray is the same quit.
TEST(MenuBarKeys, CtrlQQuitsThroughTheQuitFlowAndCtrlWCloses) {
    guiApp();
    Window w(QStringList{}); // the sample workspace writes nothing to keep
    w.press({Qt::Key_Q, Qt::ControlModifier});
    EXPECT_EQ(w.quits, 1);
    EXPECT_FALSE(w.flow.asking());

    // A folder where the decisions file goes refuses the write, even to root.
    const auto decisions = w.h.paths().supportFolder / "work-decisions.json";
    fs::remove(decisions);
    fs::create_directories(decisions / "in-the-way");
    w.h.state().createSmartList("Kept list", "people I owe a call", std::vector<std::string>{"+15551230001"});
    ASSERT_TRUE(w.h.state().hasUnsavedChanges());
    w.press({Qt::Key_Q, Qt::ControlModifier});
    ASSERT_TRUE(w.h.until([&] { return w.h.isVisible(QStringLiteral("quitAlertText")); }));
    EXPECT_EQ(w.quits, 1) << "asked instead";
    w.press({Qt::Key_Escape});
    ASSERT_TRUE(w.h.until([&] { return !w.flow.asking() && w.h.popupsAtRest(); }));

    fs::remove_all(decisions);
    w.h.state().saveUnsavedChanges();
    ASSERT_FALSE(w.h.state().hasUnsavedChanges());
    w.press({Qt::Key_W, Qt::ControlModifier});
    EXPECT_TRUE(w.h.until([&] { return !w.h.window()->isVisible(); }));
}

// A sheet or dialog open over the page does not hold the window's own keys back.
TEST(MenuBarKeys, TheWindowKeysActWithASheetOpen) {
    guiApp();
    Window w(QStringList{});
    QObject *sheet = w.h.find(QStringLiteral("draftComposerPopup"));
    ASSERT_NE(sheet, nullptr);
    QMetaObject::invokeMethod(sheet->parent(), "present", Q_ARG(QString, QStringLiteral("+15550100222")),
                              Q_ARG(QString, QString()), Q_ARG(QString, QString()));
    ASSERT_TRUE(w.h.until([&] { return sheet->property("opened").toBool() && w.h.popupsAtRest(); }));

    QSignalSpy refreshes(w.h.find(QStringLiteral("refreshAction")), SIGNAL(triggered(QObject *)));
    w.press({Qt::Key_R, Qt::ControlModifier});
    EXPECT_EQ(refreshes.count(), 1) << "Ctrl+R refreshes";

    const auto decisions = w.h.paths().supportFolder / "work-decisions.json";
    fs::remove(decisions);
    fs::create_directories(decisions / "in-the-way");
    w.h.state().createSmartList("Kept list", "people I owe a call", std::vector<std::string>{"+15551230001"});
    ASSERT_TRUE(w.h.state().hasUnsavedChanges());
    for (const Key closer : {Key{Qt::Key_Q, Qt::ControlModifier}, Key{Qt::Key_W, Qt::ControlModifier}}) {
        w.press(closer);
        ASSERT_TRUE(w.h.until([&] { return w.h.isVisible(QStringLiteral("quitAlertText")); }))
            << "the quit asks over the sheet";
        w.press({Qt::Key_Escape});
        ASSERT_TRUE(w.h.until([&] { return !w.flow.asking() && w.h.popupsAtRest(); }));
        EXPECT_TRUE(sheet->property("opened").toBool());
    }
    EXPECT_EQ(w.quits, 0);
    fs::remove_all(decisions);
    w.h.state().saveUnsavedChanges();
    w.press({Qt::Key_Q, Qt::ControlModifier});
    EXPECT_EQ(w.quits, 1);
}

// The Settings window quits as the main window does, a popup of its own open or not.
TEST(MenuBarKeys, CtrlQQuitsFromTheSettingsWindow) {
    guiApp();
    using Look = lumora::test::SettingsPageModels::Look;
    QVariantMap properties = lumora::test::SettingsPageModels::properties(Look::connected);
    lumora::test::AppStateEnv env;
    const auto state = env.make();
    KivQuitFlow flow{*state};
    int quits = 0;
    flow.quit = [&quits] { ++quits; };
    properties.insert(QStringLiteral("quitFlow"), QVariant::fromValue(&flow));
    QmlPageHarness h;
    ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivSettingsWindow.qml"), properties, {500, 640}),
              nullptr)
        << h.warnings().join('\n').toStdString();
    h.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window()));
    QTest::keyClick(h.window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);

    QObject *options = h.find(QStringLiteral("calendarOptions"));
    ASSERT_NE(options, nullptr);
    QMetaObject::invokeMethod(options, "open");
    ASSERT_TRUE(h.until([&] { return options->property("opened").toBool(); }));
    QTest::keyClick(h.window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 2);
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString();
}

} // namespace
