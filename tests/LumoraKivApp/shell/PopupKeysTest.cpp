// Keys and words in the kit's popups, driven as a user would: Escape cancels every sheet and
// popup (and only the top one); a name with "&" shows in each menu as written, taking no
// mnemonic; a menu's entries share one edge and a long one elides at its end; and at the
// window's smallest size the reply sheet leaves the menu bar free.
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include "LumoraKivApp/people/KivListPageModel.hpp"
#include "LumoraKivApp/shell/KivKeyboardFocus.hpp"
#include "LumoraKivApp/shell/KivOnboardingModel.hpp"

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

// Put in as a name and looked for again in the menus. Qt reads a single & in a menu text as the
// mark of a shortcut key, so a name with two of them shows at once whether a text was passed on
// unescaped.
const std::string kAmpersands = "Tom & Jerry & Co";
// The list that the list page, the group sheet and the pulse box are opened on. The tests take it
// from the started sample workspace, so it has to stay the ID of a list there.
const QString kGroupID = QStringLiteral("A0000000-0000-0000-0000-000000000001");

// Reads `opened`, which Qt Quick turns true only once the enter transition has ended, so a popup
// still sliding in counts as not open. A popup that isn't found counts as not open too.
bool isOpen(QmlPageHarness &h, const QString &popup) {
    QObject *found = h.find(popup);
    return found && found->property("opened").toBool();
}

// Opens a popup by the user's way in: a click on `button`, or a call on the page.
struct Opening {
    const char *name;
    // Path below qrc:/LumoraKiv/; the loop adds the prefix.
    const char *file;
    QVariantMap properties;
    // Runs on the state before the page is loaded. Left empty, the page loads over a state that
    // was never started.
    std::function<void(KivAppState &)> before;
    // Runs once the page is loaded, when its items and models can be found by name.
    std::function<void(QmlPageHarness &)> open;
    const char *popup;      // what Escape must close
    // Left out of a case it stays "", and the check for it is skipped.
    const char *stays = ""; // what stays open under it
};

// Clicks once the item shows and nothing is opening or closing, then waits until what the click
// opened has come to rest.
void click(QmlPageHarness &h, const char *name) {
    // An ASSERT in a helper ends only the helper: the failure is recorded, but the calling test
    // goes on to its next line. ASSERT also needs a function that returns void, which is why
    // click() reports nothing back.
    ASSERT_TRUE(h.until([&] { return h.isVisible(QLatin1String(name)) && h.popupsAtRest(); })) << name;
    ASSERT_TRUE(h.click(QLatin1String(name))) << name;
    ASSERT_TRUE(h.until([&] { return h.popupsAtRest(); })) << name;
}

// Waits, where isOpen() looks once. The caller has to check the result, since a popup that never
// opens only gives false.
bool opens(QmlPageHarness &h, const QString &popup) {
    return h.until([&] { return isOpen(h, popup); });
}

// Waits for `visible` to turn false, which happens after the exit transition, while `opened` drops
// as soon as closing begins. The popup must still be found by its name, so a wrong name fails
// instead of passing as closed. A popup that was never shown passes at once, so callers first make
// sure that it opened.
bool closes(QmlPageHarness &h, const QString &popup) {
    return h.until([&] {
        QObject *found = h.find(popup);
        return found && !found->property("visible").toBool();
    });
}

// The model is made while the table of cases is built, before any harness exists, so it gets its
// state later, in showList(). The application is its parent and owns it, so guiApp() has to run
// before this.
QVariant listPageModel() { return QVariant::fromValue(new KivListPageModel(QCoreApplication::instance())); }

// Gives the loaded page's model the harness's state first, then the kind and the ID of the list to
// show.
void showList(QmlPageHarness &h) {
    auto *model = h.root()->property("model").value<KivListPageModel *>();
    model->setAppState(&h.state());
    model->setKind(QStringLiteral("group"));
    model->setListID(kGroupID);
}

// Wraps start() as a plain function, so that a case can name it as its `before`.
void started(KivAppState &s) { s.start(); }

} // namespace

// Each case opens its popup in a harness of its own, waits until it is fully open, presses Escape
// once and waits for it to go. Nothing a case leaves open or changes in its state reaches the next
// one.
TEST(PopupKeys, EscapeCancelsEverySheetAndPopup) {
    guiApp();
    const Opening cases[] = {
        {"the reply sheet",
         "documents/KivDraftComposerSheet.qml",
         {},
         {},
         [](QmlPageHarness &h) {
             // The function is found by name and argument types at run time, so the Q_ARG list has
             // to match the QML signature. A mismatch isn't a compile error; it shows up when the
             // popup fails to open.
             QMetaObject::invokeMethod(h.root(), "present", Q_ARG(QString, QStringLiteral("+15550100222")),
                                       Q_ARG(QString, QString()), Q_ARG(QString, QString()));
         },
         "draftComposerPopup"},
        {"the reminder sheet",
         "reminders/KivReminderSheet.qml",
         {},
         {},
         [](QmlPageHarness &h) {
             // The last argument is an empty QVariant, passed for an untyped QML parameter, where
             // the two before it are strings.
             QMetaObject::invokeMethod(h.root(), "presentAdd", Q_ARG(QString, QStringLiteral("+15550100111")),
                                       Q_ARG(QString, QStringLiteral("Jordan Reyes")),
                                       Q_ARG(QVariant, QVariant()));
         },
         "reminderPopup"},
        {"Build your relationship map",
         "lists/KivRelationshipsWorkspaceView.qml",
         {},
         started,
         [](QmlPageHarness &h) { click(h, "reviewSuggestionsButton"); },
         "groupingOnboardingSheet"},
        {"a new list",
         "lists/KivRelationshipsWorkspaceView.qml",
         {},
         started,
         [](QmlPageHarness &h) { click(h, "newListButton"); },
         "newGroupSheet"},
        {"describe a list",
         "lists/KivRelationshipsWorkspaceView.qml",
         {},
         started,
         [](QmlPageHarness &h) { click(h, "askAgentCard"); },
         "listCreatorSheet"},
        {"the link confirmation",
         "desk/KivLinkConfirm.qml",
         {},
         {},
         [](QmlPageHarness &h) {
             QMetaObject::invokeMethod(h.root(), "ask",
                                       Q_ARG(QString, QStringLiteral("https://example.com/a")));
         },
         "linkConfirm"},
        {"the later work popover",
         "desk/KivDeskView.qml",
         {},
         started,
         [](QmlPageHarness &h) {
             // The popover needs work that lies ahead, so a reminder is added three days on (3 *
             // 86400 = 259200 seconds), counted from the state's own now() and not from the
             // machine's clock. The decisions are copied, changed and set back as a whole, since
             // changing the copy alone would not reach the page.
             auto decisions = h.state().dispositions();
             decisions.reminders.push_back({"R-LATER",
                                            "+15550100222",
                                            "Confirm the dates",
                                            h.state().now().adding(3 * 86400),
                                            h.state().now(),
                                            {}});
             h.state().setDispositions(decisions);
             click(h, "futureWorkToggle");
         },
         "futureWorkPopup"},
        {"a People row menu",
         "people/KivContactsView.qml",
         {},
         started,
         [](QmlPageHarness &h) { click(h, "peopleRowMenuButton_p-+15550100111"); },
         "peopleRowMenu"},
        {"a list's delete alert",
         "people/KivListPageView.qml",
         {{QStringLiteral("model"), listPageModel()}},
         started,
         [](QmlPageHarness &h) {
             // The page was loaded with a model that had no list yet; only after this does its
             // menu have a list to delete.
             showList(h);
             click(h, "listMenuButton");
             click(h, "listDeleteItem");
         },
         "listDeleteDialog"},
        {"a group's delete confirmation over its sheet",
         "lists/KivRelationshipsWorkspaceView.qml",
         {},
         started,
         [](QmlPageHarness &h) {
             // The sheet is opened through the model's selection instead of a click. It has to be
             // fully open before the delete button is clicked, so that the confirmation lies on
             // top of it and Escape has two popups to choose between.
             h.find(QStringLiteral("workspaceModel"))->setProperty("selectedGroupID", kGroupID);
             ASSERT_TRUE(opens(h, QStringLiteral("groupDetailPopup")));
             click(h, "deleteGroupButton");
         },
         "deleteGroupConfirm",
         "groupDetailPopup"},
    };
    for (const Opening &c : cases) {
        SCOPED_TRACE(c.name);
        QmlPageHarness harness;
        if (c.before) c.before(harness.state());
        ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/") + QLatin1String(c.file), c.properties),
                  nullptr)
            << harness.warnings().join('\n').toStdString();
        c.open(harness);
        // Without this check a popup that never opened would pass the next one, because closes()
        // only asks that it isn't visible.
        ASSERT_TRUE(opens(harness, QLatin1String(c.popup)));
        QTest::keyClick(harness.window(), Qt::Key_Escape);
        EXPECT_TRUE(closes(harness, QLatin1String(c.popup)));
        // Looked at after the top popup has gone, so an Escape that closed both would show here.
        if (*c.stays) {
            EXPECT_TRUE(isOpen(harness, QLatin1String(c.stays))) << "only the top one goes";
        }
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    }
}

// A sheet closed with Escape opens again from the same button.
TEST(PopupKeys, ASheetCancelledWithEscapeOpensAgain) {
    guiApp();
    QmlPageHarness harness;
    harness.state().start();
    ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/lists/KivRelationshipsWorkspaceView.qml")),
              nullptr);
    // The second round is the real test: it fails if the first Escape hid the sheet but left the
    // page believing it was still shown. Waiting for the close at the end of a round keeps the
    // next click off a sheet that is still leaving.
    for (int round = 0; round < 2; ++round) {
        click(harness, "reviewSuggestionsButton");
        ASSERT_TRUE(opens(harness, QStringLiteral("groupingOnboardingSheet"))) << "round " << round;
        QTest::keyClick(harness.window(), Qt::Key_Escape);
        ASSERT_TRUE(closes(harness, QStringLiteral("groupingOnboardingSheet")));
    }
}

TEST(MenuTexts, AnAmpersandInANameShowsAsWrittenInEachMenu) {
    guiApp();
    const QString name = QString::fromStdString(kAmpersands);
    struct Menu {
        const char *name;
        // The harness's start flags. The onboarding case passes none, while the other menus need
        // the sample workspace.
        QStringList flags;
        const char *file;
        QVariantMap properties;
        std::function<void(KivAppState &)> before;
        std::function<void(QmlPageHarness &)> open;
        // Compared with the whole entry, not searched for in it. The People entry therefore
        // includes the invisible marks U+2068 and U+2069, which isolate the name's writing
        // direction from the words around it.
        QString shows; // an entry's words
    };
    // Starts first, because starting brings in the sample lists that are renamed here. at(1)
    // throws if there are fewer than two lists, so a smaller sample can't go unnoticed.
    const auto renameSecondGroup = [](KivAppState &s) {
        s.start();
        auto decisions = s.dispositions();
        decisions.relationshipGroups.at(1).name = kAmpersands;
        s.setDispositions(decisions);
    };
    const Menu menus[] = {
        {"the People row menu",
         {QStringLiteral("--demo")},
         "people/KivContactsView.qml",
         {},
         [](KivAppState &s) {
             // The names are copied after start(), so that the sample's other names are kept and
             // only this person's is replaced.
             s.start();
             auto names = s.names();
             names["+15550100111"] = kAmpersands;
             s.setNames(names);
         },
         [](QmlPageHarness &h) { click(h, "peopleRowMenuButton_p-+15550100111"); },
         QStringLiteral("Ask Ostrel about \u2068") + name + QStringLiteral("\u2069")},
        {"the review's Move to",
         {QStringLiteral("--demo")},
         "lists/KivGroupingOnboardingView.qml",
         {},
         renameSecondGroup,
         [](QmlPageHarness &h) { click(h, "moveToButton_0"); },
         name},
        {"the group sheet's Move",
         {QStringLiteral("--demo")},
         "lists/KivRelationshipGroupDetailView.qml",
         {{QStringLiteral("groupID"), kGroupID}},
         renameSecondGroup,
         [](QmlPageHarness &h) {
             // The button's full name isn't fixed here, so a visible one is found by its prefix;
             // with several, the last in the walk is taken. The byte array outlives the loop
             // because click() needs the characters afterwards.
             QByteArray button;
             ASSERT_TRUE(h.until([&] {
                 for (QQuickItem *item : h.allItems())
                     if (item->objectName().startsWith(QLatin1String("moveButton_")) && item->isVisible())
                         button = item->objectName().toLatin1();
                 return !button.isEmpty();
             }));
             click(h, button.constData());
         },
         name},
        {"the onboarding worlds",
         {},
         "shell/KivOnboardingView.qml",
         {},
         [](KivAppState &s) { s.setPhase(KivAppState::Ready{}); },
         [](QmlPageHarness &h) {
             click(h, "beginButton");
             // Sets the name on the model instead of typing it, before the step is left with
             // Continue.
             h.root()->property("model").value<KivOnboardingModel *>()->setName(
                 QStringLiteral("Avery Quinn"));
             click(h, "identityContinueButton");
             click(h, "worldMenuButton");
         },
         QStringLiteral("Venture & investing")},
    };
    for (const Menu &m : menus) {
        SCOPED_TRACE(m.name);
        QmlPageHarness harness(m.flags);
        m.before(harness.state());
        ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/") + QLatin1String(m.file), m.properties),
                  nullptr)
            << harness.warnings().join('\n').toStdString();
        m.open(harness);
        QQuickItem *entry = nullptr;
        // Searches all items anew on each try, since a menu may create its entries only while it
        // opens. Entries are known by their C++ class name, as Qt has no public type for them, and
        // are picked by `shown`, the words meant for the reader.
        const bool shown = harness.until([&] {
            for (QQuickItem *item : harness.allItems())
                if (item->inherits("QQuickMenuItem") && item->isVisible() &&
                    item->property("shown").toString() == m.shows)
                    entry = item;
            return entry != nullptr;
        });
        ASSERT_TRUE(shown) << "no entry reads " << m.shows.toStdString();
        const auto *words = entry->property("contentItem").value<QQuickItem *>();
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(words->property("text").toString(), m.shows) << "drawn as written";
        // The entry's own `text` is checked here, not the drawn words. mnemonic() skips a doubled
        // && but takes a single & as marking the next character: "Tom && Jerry" gives no key, "Tom
        // & Jerry" does.
        EXPECT_TRUE(QKeySequence::mnemonic(entry->property("text").toString()).isEmpty())
            << "no mnemonic taken";
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    }
}

// The People row menu: its entries start at one edge; a long name keeps "Ask Ostrel about" and
// elides at its end inside the menu.
TEST(MenuTexts, EntriesShareOneEdgeAndALongNameElidesAtItsEnd) {
    guiApp();
    QmlPageHarness harness;
    harness.state().start();
    auto names = harness.state().names();
    names["+15550100111"] =
        std::string("Maximiliana Theodora Wolkenstein-Baumgartner von Hohenzollern-Sigmaringen");
    harness.state().setNames(names);
    ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/people/KivContactsView.qml")), nullptr);
    click(harness, "peopleRowMenuButton_p-+15550100111");
    ASSERT_TRUE(opens(harness, QStringLiteral("peopleRowMenu")));
    QQuickItem *menu = nullptr;
    std::vector<QQuickItem *> entries;
    for (QQuickItem *item : harness.allItems()) {
        // Keeps the entries that take up room: hidden or collapsed ones have no edge to compare.
        // The "addToListEntry" items are left out by name.
        if (item->inherits("QQuickMenuItem") && item->isVisible() && item->height() > 0 &&
            item->parentItem() && !item->objectName().startsWith(QLatin1String("addToListEntry")))
            entries.push_back(item);
        // A popup is not an item itself. Its visible frame is a QQuickPopupItem whose QObject
        // parent is the popup, so the frame is known by its parent's name.
        if (item->inherits("QQuickPopupItem") && item->parent() &&
            item->parent()->objectName() == QLatin1String("peopleRowMenu"))
            menu = item;
    }
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(entries.size(), 3U);
    const QRectF frame = menu->mapRectToScene(QRectF(0, 0, menu->width(), menu->height()));
    qreal edge = -1;
    for (QQuickItem *entry : entries) {
        const auto *words = entry->property("contentItem").value<QQuickItem *>();
        const QRectF box = words->mapRectToScene(QRectF(0, 0, words->width(), words->height()));
        SCOPED_TRACE(words->property("text").toString().toStdString());
        // The first entry sets the edge, and -1 means none is set yet. With a first edge at 12,
        // later entries may start from 11.5 to 12.5, which allows for rounding but not for an
        // indent.
        if (edge < 0) edge = box.left();
        EXPECT_NEAR(box.left(), edge, 0.5) << "one left edge";
        EXPECT_LE(box.right(), frame.right() + 0.5) << "inside the menu";
    }
    const auto *ask =
        harness.item(QStringLiteral("peopleAskOstrel"))->property("contentItem").value<QQuickItem *>();
    // `truncated` proves that the name really was too long for the menu; without it the elide mode
    // below would say nothing about what is drawn.
    EXPECT_TRUE(ask->property("truncated").toBool());
    EXPECT_EQ(ask->property("elide").toInt(), Qt::ElideRight);
}

// At the window's smallest size the reply sheet sits below the menu bar, inside the window.
TEST(PopupKeys, TheReplySheetLeavesTheMenuBarFreeAtTheSmallestWindow) {
    guiApp();
    QmlPageHarness harness;
    harness.state().start();
    ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml"), {}, {980, 680}), nullptr)
        << harness.warnings().join('\n').toStdString();
    auto *bar = harness.root()->property("menuBar").value<QQuickItem *>();
    ASSERT_NE(bar, nullptr);
    QObject *sheet = harness.find(QStringLiteral("draftComposerPopup"));
    ASSERT_NE(sheet, nullptr);
    // The popup is found by name, but present() belongs to the object that holds it, hence the
    // call on its parent. The first test loads that object as the root and calls it directly.
    QMetaObject::invokeMethod(sheet->parent(), "present", Q_ARG(QString, QStringLiteral("+15550100222")),
                              Q_ARG(QString, QString()), Q_ARG(QString, QString()));
    ASSERT_TRUE(opens(harness, QStringLiteral("draftComposerPopup")));
    // The popup's background item stands for its drawn frame, since the popup has no geometry in
    // the scene that could be mapped.
    const auto *frame = sheet->property("background").value<QQuickItem *>();
    const QRectF box = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
    const QRectF barBox = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    EXPECT_GE(box.top(), barBox.bottom()) << "the menu bar stays free";
    EXPECT_LE(box.bottom(), harness.window()->height());
    // Guards against meeting the two checks above by shrinking: of the window's 680 in height the
    // sheet must keep more than 500.
    EXPECT_GT(box.height(), 500) << "still a sheet";
}

// The kit's list box is worked from the keyboard as the style's is: its list opens without taking
// the keys, so arrows, typing, Return and Escape reach the box.
TEST(PopupKeys, AListBoxIsWorkedFromTheKeyboard) {
    guiApp();
    struct Box {
        const char *file;
        QVariantMap properties;
        const char *name;
    };
    const Box boxes[] = {
        {"people/KivRhythmPicker.qml",
         {{QStringLiteral("key"), QStringLiteral("person:+15550100111")}},
         "rhythmPicker"},
        {"lists/KivListPulseSection.qml",
         {{QStringLiteral("listKey"), QStringLiteral("group:") + kGroupID},
          {QStringLiteral("memberHandleIDs"), QStringList{QStringLiteral("+15550100111")}}},
         "pulseRhythm"},
    };
    struct Keys {
        const char *name;
        std::vector<int> keys; // after Space has opened the list
        // The index expected afterwards, counted from a start at 0. Down then Escape expects 0
        // again: moving through the open list must not change the choice until Return confirms it.
        int chosen;
    };
    const Keys presses[] = {
        {"Down then Return chooses the next", {Qt::Key_Down, Qt::Key_Return}, 1},
        {"typing finds an entry", {Qt::Key_Q, Qt::Key_Return}, 2},
        {"Escape closes without choosing", {Qt::Key_Down, Qt::Key_Escape}, 0},
    };
    for (const Box &b : boxes)
        for (const Keys &k : presses) {
            SCOPED_TRACE(std::string(b.name) + ": " + k.name);
            QmlPageHarness harness;
            harness.state().start();
            ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/") + QLatin1String(b.file), b.properties,
                                   {600, 400}),
                      nullptr)
                << harness.warnings().join('\n').toStdString();
            QQuickItem *box = nullptr;
            // The box may not exist right after loading, so the lambda looks again on each try and
            // leaves the item it found in `box`.
            ASSERT_TRUE(
                harness.until([&] { return (box = harness.item(QLatin1String(b.name))) != nullptr; }));
            // The expected indexes hold only from this start: one Down gives 1 because the box
            // begins at 0.
            ASSERT_EQ(box->property("currentIndex").toInt(), 0);
            auto *list = box->property("popup").value<QObject *>();
            ASSERT_NE(list, nullptr);
            box->forceActiveFocus();
            QTest::keyClick(harness.window(), Qt::Key_Space);
            // The keys that follow are sent without a pause, so the list has to be fully open
            // first.
            ASSERT_TRUE(harness.until([&] { return list->property("opened").toBool(); }));
            EXPECT_TRUE(box->hasActiveFocus()) << "the box keeps the keys";
            for (int key : k.keys)
                QTest::keyClick(harness.window(), static_cast<Qt::Key>(key));
            EXPECT_TRUE(harness.until([&] { return !list->property("visible").toBool(); }))
                << "the list closes";
            EXPECT_EQ(box->property("currentIndex").toInt(), k.chosen);
            EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
        }
}

// A sheet's default button answers Return only from its text field or itself: Return on a
// focused Cancel cancels (the window's focus rule presses the focused button), Return in the
// field confirms.
TEST(PopupKeys, ReturnConfirmsFromTheFieldAndPressesTheFocusedButton) {
    guiApp();
    struct Sheet {
        const char *name;
        const char *file;
        std::function<void(QmlPageHarness &)> open;
        const char *popup;
        const char *field;
        // An empty string types nothing, so for the reminder Return has to confirm with whatever
        // the field holds when the sheet opens.
        const char *typed;
        const char *cancel;
        // Counts the things this sheet makes. Taken before and after, it shows whether Return
        // created exactly one or none.
        std::function<std::size_t(KivAppState &)> made;
    };
    const Sheet sheets[] = {
        {"a new list", "lists/KivRelationshipsWorkspaceView.qml",
         [](QmlPageHarness &h) { click(h, "newListButton"); }, "newGroupSheet", "groupNameField", "Oops list",
         "cancelGroupButton", [](KivAppState &s) { return s.dispositions().relationshipGroups.size(); }},
        {"describe a list", "lists/KivRelationshipsWorkspaceView.qml",
         [](QmlPageHarness &h) { click(h, "askAgentCard"); }, "listCreatorSheet", "listDescriptionField",
         "quiet for 2 weeks", "creatorCancelButton",
         [](KivAppState &s) { return s.dispositions().savedSmartLists.size(); }},
        {"the reminder sheet", "reminders/KivReminderSheet.qml",
         [](QmlPageHarness &h) {
             QMetaObject::invokeMethod(h.root(), "presentAdd", Q_ARG(QString, QStringLiteral("+15550100111")),
                                       Q_ARG(QString, QStringLiteral("Jordan Reyes")),
                                       Q_ARG(QVariant, QVariant()));
         },
         "reminderPopup", "reminderTitleField", "", "reminderCancelButton",
         [](KivAppState &s) { return s.dispositions().reminders.size(); }},
    };
    for (const Sheet &s : sheets)
        for (const bool fromCancel : {true, false}) {
            SCOPED_TRACE(std::string(s.name) + (fromCancel ? ": Return on Cancel" : ": Return in the field"));
            QmlPageHarness harness;
            harness.state().start();
            ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/") + QLatin1String(s.file)), nullptr)
                << harness.warnings().join('\n').toStdString();
            // Made after the harness and so destroyed before it, which means it never outlives the
            // window it is set on.
            KivKeyboardFocus focus;
            focus.setWindow(harness.window());
            const std::size_t before = s.made(harness.state());
            s.open(harness);
            ASSERT_TRUE(opens(harness, QLatin1String(s.popup)));
            QQuickItem *field = harness.item(QLatin1String(s.field));
            // Key events go to whatever has the focus, so typing before the field has it would
            // lose the first letters.
            ASSERT_TRUE(harness.until([&] { return field->hasActiveFocus(); }));
            for (const char *c = s.typed; *c; ++c)
                QTest::keyClick(harness.window(), *c);
            if (fromCancel) {
                // Walks to Cancel by Tab, as a user would. The limit of 30 ends the loop if Cancel
                // can't be reached, and the check after it then fails.
                for (int i = 0; i < 30 && !harness.item(QLatin1String(s.cancel))->hasActiveFocus(); ++i)
                    QTest::keyClick(harness.window(), Qt::Key_Tab);
                ASSERT_TRUE(harness.item(QLatin1String(s.cancel))->hasActiveFocus());
            }
            QTest::keyClick(harness.window(), Qt::Key_Return);
            if (fromCancel) {
                EXPECT_TRUE(closes(harness, QLatin1String(s.popup)));
                EXPECT_EQ(s.made(harness.state()), before) << "cancelled, nothing made";
            } else {
                // Waits, since the new entry may reach the state a little after the key press.
                EXPECT_TRUE(harness.until([&] { return s.made(harness.state()) == before + 1; }));
            }
            EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
        }
}

// Return on a control other than the default button or a field leaves the default alone.
TEST(PopupKeys, ReturnOnAnotherControlOfASheetLeavesTheDefaultAlone) {
    guiApp();
    QmlPageHarness harness;
    harness.state().start();
    ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/lists/KivRelationshipsWorkspaceView.qml")),
              nullptr);
    KivKeyboardFocus focus;
    focus.setWindow(harness.window());
    const std::size_t before = harness.state().dispositions().relationshipGroups.size();
    click(harness, "newListButton");
    ASSERT_TRUE(opens(harness, QStringLiteral("newGroupSheet")));
    // A name is typed first, so that a list not being created can't be put down to an empty name.
    for (const char c : {'C', 'o', 'a', 'c', 'h'})
        QTest::keyClick(harness.window(), c);
    QObject *model = harness.find(QStringLiteral("newGroupEditorModel"));
    const QString first = QStringLiteral("symbolButton_") + model->property("symbol").toString();
    QQuickItem *symbol = nullptr;
    // Tabs until the focus is on a symbol other than the one already chosen. Stopping on the
    // chosen one would prove nothing, as Return would leave the model unchanged either way.
    for (int i = 0; i < 6 && !symbol; ++i) {
        QTest::keyClick(harness.window(), Qt::Key_Tab);
        QQuickItem *now = harness.window()->activeFocusItem();
        if (now && now->objectName().startsWith(QLatin1String("symbolButton_")) && now->objectName() != first)
            symbol = now;
    }
    ASSERT_NE(symbol, nullptr);
    // The part of the object name after "symbolButton_" is the symbol, in the form the model holds
    // it.
    const QString chosen = symbol->objectName().mid(QStringLiteral("symbolButton_").size());
    QTest::keyClick(harness.window(), Qt::Key_Return);
    EXPECT_TRUE(isOpen(harness, QStringLiteral("newGroupSheet"))) << "not created";
    EXPECT_EQ(harness.state().dispositions().relationshipGroups.size(), before);
    EXPECT_EQ(model->property("symbol").toString(), chosen) << "the focused symbol was chosen";
}

// A menu opened from the keyboard starts with its first entry current, so Return chooses it; one
// opened with the mouse starts with none.
TEST(PopupKeys, AMenuOpenedFromTheKeyboardStartsAtItsFirstEntry) {
    guiApp();
    for (const bool byKeyboard : {true, false}) {
        SCOPED_TRACE(byKeyboard ? "Space" : "a click");
        QmlPageHarness harness;
        harness.state().start();
        ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/people/KivContactsView.qml")), nullptr);
        KivKeyboardFocus focus;
        focus.setWindow(harness.window());
        const QString button = QStringLiteral("peopleRowMenuButton_p-+15550100111");
        ASSERT_TRUE(harness.until([&] { return harness.isVisible(button) && harness.popupsAtRest(); }));
        if (byKeyboard) {
            // Focus is given with the reason Tab would give, so that the Space that follows counts
            // as keyboard use.
            harness.item(button)->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(harness.window(), Qt::Key_Space);
        } else {
            ASSERT_TRUE(harness.click(button));
        }
        ASSERT_TRUE(opens(harness, QStringLiteral("peopleRowMenu")));
        QObject *menu = harness.find(QStringLiteral("peopleRowMenu"));
        // -1 is Qt's value for no current entry. The mouse round ends after this check, as it has
        // no entry for Return to choose.
        EXPECT_EQ(menu->property("currentIndex").toInt(), byKeyboard ? 0 : -1);
        if (!byKeyboard) continue;
        QQuickItem *entry = harness.window()->activeFocusItem();
        ASSERT_TRUE(entry && entry->inherits("QQuickMenuItem"));
        // Connected by signature string, since the entry is only known as a QQuickItem, which has
        // no triggered() of its own. The spy must exist before the key is pressed or it would miss
        // the signal.
        QSignalSpy triggered(entry, SIGNAL(triggered()));
        QTest::keyClick(harness.window(), Qt::Key_Return);
        EXPECT_EQ(triggered.count(), 1);
        EXPECT_TRUE(closes(harness, QStringLiteral("peopleRowMenu")));
    }
}
