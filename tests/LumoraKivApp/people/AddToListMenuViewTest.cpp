// The People row menu's "Add to List" over 300 lists, driven from the keyboard on the real page:
// the submenu makes only the entries in sight, arrows and Return file the person, the wheel
// scrolls, and Escape hands the focus back a level at a time.
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <string>

namespace {

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

// Any change to these digits must be repeated in kRowButton, whose "p-" plus handle is the id of
// the person's row.
const std::string kHandle = "+15550100111";
const QString kRowButton = QStringLiteral("peopleRowMenuButton_p-+15550100111");
// A zero-based index follows this prefix, while the lists are named from 1: entry 249 shows "List
// 250" and stands for the group "G249".
const QString kEntry = QStringLiteral("addToListEntry_");
constexpr int kLists = 300;

// Walks up from the item, so one hidden ancestor is enough to make it not shown. A null item
// counts as shown, because the loop body does not run.
bool shown(const QQuickItem *item) {
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible()) return false;
    return true;
}

// One page with its lists ready, shared by both tests. The checks in the constructor are EXPECT,
// since an ASSERT cannot return from a constructor, so a failed load is reported and the test runs
// on.
struct People {
    People() {
        // The state is started before its decisions are copied, so the edit below begins from what
        // starting leaves behind. The creation dates then rise by one second a list, which keeps
        // age order and index order the same.
        h.state().start();
        auto decisions = h.state().dispositions();
        decisions.relationshipGroups.clear();
        for (int i = 0; i < kLists; ++i)
            decisions.relationshipGroups.push_back({"G" + std::to_string(i), "List " + std::to_string(i + 1),
                                                    "star.fill", lumora::KivGroupAccent::plum, std::nullopt,
                                                    brevane::Date{700'000'000}.adding(i)});
        decisions.savedSmartLists.clear();
        // With no earlier filing for this person, a group found later must come from the keys, and
        // its absence after Escape means that nothing was filed.
        decisions.primaryGroupByHandle.erase(kHandle);
        h.state().setDispositions(decisions);
        EXPECT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/people/KivContactsView.qml"), {}, {1180, 900}),
                  nullptr)
            << h.warnings().join('\n').toStdString();
        // Keys and focus need an active window. The result of the wait is dropped, so a window
        // that stays inactive shows up as a failed wait further on.
        h.window()->requestActivate();
        (void)QTest::qWaitForWindowActive(h.window());
    }
    // Runs at the end of a test even when it returned early, so page warnings are reported along
    // with the failure that stopped it.
    ~People() { EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString(); }

    QQuickItem *focused() const { return h.window()->activeFocusItem(); }
    // Not the opposite of rowMenuClosed: while the menu is still opening or closing both are
    // false, and both are false as well when no such menu is found. Tests therefore wait for the
    // one they need.
    bool rowMenuOpen() const {
        const QObject *menu = h.find(QStringLiteral("peopleRowMenu"));
        return menu && menu->property("opened").toBool();
    }
    bool rowMenuClosed() const {
        const QObject *menu = h.find(QStringLiteral("peopleRowMenu"));
        return menu && !menu->property("visible").toBool();
    }
    void key(Qt::Key key) { QTest::keyClick(h.window(), key); }

    // The entries made and shown now (an entry waiting for reuse is hidden).
    int entriesMade() const {
        int made = 0;
        for (QQuickItem *item : h.allItems())
            if (item->objectName().startsWith(kEntry) && shown(item)) ++made;
        return made;
    }

    // From the row's button by keys: Space opens its menu, Down reaches "Add to List", Right
    // opens it with its first entry highlighted.
    void openByKeyboard() {
        // A failed ASSERT leaves just this helper, not the test that called it, so callers check
        // HasFatalFailure before they go on.
        ASSERT_TRUE(h.until([&] { return h.isVisible(kRowButton); }));
        h.item(kRowButton)->forceActiveFocus();
        key(Qt::Key_Space);
        ASSERT_TRUE(h.until([&] { return rowMenuOpen() && h.popupsAtRest(); }));
        // The six presses are a limit, not a position: the loop stops as soon as the entry has the
        // focus, and a menu without it ends in the ASSERT below instead of looping on.
        for (int i = 0; i < 6 && !onAddToList(); ++i)
            key(Qt::Key_Down);
        ASSERT_TRUE(onAddToList());
        key(Qt::Key_Right);
        ASSERT_TRUE(h.until([&] {
            return h.popupsAtRest() && focused() && focused()->objectName() == kEntry + QLatin1Char('0');
        })) << (focused() ? focused()->objectName().toStdString() : "no focus");
    }
    // Recognises the entry by the submenu it opens, not by its label. A focused item without a
    // subMenu property gives a null pointer and so false.
    bool onAddToList() const {
        const QQuickItem *now = focused();
        const auto *menu = now ? now->property("subMenu").value<QObject *>() : nullptr;
        return menu && menu->objectName() == QLatin1String("addToListMenu");
    }

    // Declared before the harness because members are built in order, and the application must
    // exist before any window. The comma expression turns the call into a value for the bool.
    bool app = (guiApp(), true);
    QmlPageHarness h;
};

TEST(AddToListMenu, ThreeHundredListsMakeOnlyTheEntriesInSightAndTheKeysFileIntoOne) {
    People people;
    people.openByKeyboard();
    if (::testing::Test::HasFatalFailure()) return;
    QQuickItem *list = people.h.item(QStringLiteral("addToListMenuList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->property("count").toInt(), kLists);
    // The list's height follows its content: it grows to its rows in sight once laid out.
    ASSERT_TRUE(people.h.until([&] { return people.entriesMade() > 5; })) << people.entriesMade();
    // As many entries as the list's height holds, and one at either edge.
    const int room = static_cast<int>(std::ceil(list->height() / people.focused()->height())) + 2;
    // A list 300 high with entries 32 high would give ceil(9.375) + 2 = 12. The limit of 20 keeps
    // the next check meaningful, as a list tall enough for all 300 entries would pass it without
    // reusing any.
    EXPECT_LT(room, 20);
    EXPECT_LE(people.entriesMade(), room);

    // The highlight starts on entry 0, so 249 presses end on entry 249.
    for (int i = 0; i < 249; ++i)
        people.key(Qt::Key_Down);
    ASSERT_EQ(people.focused()->objectName(), kEntry + QStringLiteral("249"));
    EXPECT_EQ(people.focused()->property("shown").toString(), QStringLiteral("List 250"));
    EXPECT_TRUE(people.focused()->property("highlighted").toBool()) << "the highlight is the entry's focus";
    EXPECT_LE(people.entriesMade(), room) << "entries scrolled past are reused";

    people.key(Qt::Key_Return);
    // Read straight after the key with no wait, so the filing has to happen while Return is
    // handled. The value stored is the group's id, not its name.
    EXPECT_EQ(people.h.state().dispositions().primaryGroupByHandle.at(kHandle), "G249");
    ASSERT_TRUE(people.h.until([&] { return people.h.popupsAtRest() && people.rowMenuClosed(); }));
    EXPECT_EQ(people.focused(), people.h.item(kRowButton)) << "the focus is back on the row's button";
    EXPECT_EQ(list->property("count").toInt(), 0) << "closed, the entries are let go";
}

TEST(AddToListMenu, TheWheelScrollsAndEscapeClosesOneLevelAtATime) {
    People people;
    people.openByKeyboard();
    if (::testing::Test::HasFatalFailure()) return;

    QQuickItem *list = people.h.item(QStringLiteral("addToListMenuList"));
    ASSERT_NE(list, nullptr);
    const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    // The pixel delta is empty and the angle delta is three wheel notches of 120. Its negative
    // sign scrolls towards the end, so contentY grows from 0.
    QWheelEvent wheel(middle, people.h.window()->mapToGlobal(middle), QPoint(), QPoint(0, -360), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(people.h.window(), &wheel);
    EXPECT_TRUE(people.h.until([&] { return list->property("contentY").toReal() > 0; }));

    // The first Escape closes the submenu alone; the row menu must still be open before the second
    // one is sent.
    people.key(Qt::Key_Escape);
    ASSERT_TRUE(people.h.until([&] { return people.h.popupsAtRest() && people.onAddToList(); }))
        << "back on the row menu's Add to List";
    EXPECT_TRUE(people.rowMenuOpen());
    people.key(Qt::Key_Escape);
    ASSERT_TRUE(people.h.until([&] { return people.h.popupsAtRest() && people.rowMenuClosed(); }));
    EXPECT_EQ(people.focused(), people.h.item(kRowButton));
    EXPECT_FALSE(people.h.state().dispositions().primaryGroupByHandle.contains(kHandle));
}

} // namespace
