// Where the keyboard focus goes when the control holding it goes away (its row removed, its
// page unloaded, its step hidden, the control switched off): to a stop shown nearby, ringed, so
// the next Tab carries on from there instead of restarting at the sidebar.
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QTest>
#include <QUrl>

#include <functional>

namespace {

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

// True when the item can really be seen: nothing from it up to the root is hidden or faded out,
// and it has an area. The item must not be null, since its size is read after the loop.
bool shown(const QQuickItem *item) {
    // An item's own opacity does not include its parents': a control at opacity 1 inside a page
    // faded to 0 still reports 1. Each ancestor is therefore asked in turn.
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible() || p->opacity() <= 0) return false;
    return item->width() > 0 && item->height() > 0;
}

// Asked afresh on each call, because every key press may move the focus. It is null while no item
// holds the focus, so callers that poll test for that first.
QQuickItem *focused(QmlPageHarness &h) { return h.window()->activeFocusItem(); }

// Tabs until a control whose objectName starts with `prefix` holds the focus.
QQuickItem *tabTo(QmlPageHarness &h, const QString &prefix, int limit = 120) {
    // Tab is pressed before the first look, so a match that already holds the focus is stepped
    // off, not returned. Calling this twice with one prefix therefore goes on to the next match,
    // while the limit ends the walk when nothing matches.
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(h.window(), Qt::Key_Tab);
        QQuickItem *item = focused(h);
        if (item && item->objectName().startsWith(prefix)) return item;
    }
    return nullptr;
}

// Down in an open menu until the entry named `name` is highlighted, then Return.
bool chooseByKeyboard(QmlPageHarness &h, const QString &name) {
    // The focus is looked at before each Down, so an entry that is already current takes Return at
    // once. Twelve looks reach at most eleven entries below the starting one. True means only that
    // Return was sent; callers wait for its effect themselves.
    for (int i = 0; i < 12; ++i) {
        if (focused(h) && focused(h)->objectName() == name) {
            QTest::keyClick(h.window(), Qt::Key_Return);
            return true;
        }
        QTest::keyClick(h.window(), Qt::Key_Down);
    }
    return false;
}

bool ringShown(QmlPageHarness &h) {
    // A ring that does not exist yet counts as not shown, so this can be polled while the page is
    // still settling.
    QQuickItem *ring = h.item(QStringLiteral("focusRing"));
    return ring && shown(ring);
}

// The focus sits on a named, shown control under `place`, the ring is drawn, and Tab goes on
// inside `place`.
void focusStaysIn(QmlPageHarness &h, const QString &place) {
    // All the conditions must hold in the same poll, as the focus may pass through other items on
    // its way. An item is not its own ancestor, so focus resting on the place's container itself
    // does not count. A failure here returns from this helper only; a caller with further steps
    // has to check for it.
    ASSERT_TRUE(h.until([&] {
        QQuickItem *now = focused(h);
        return now && !now->objectName().isEmpty() && shown(now) && h.item(place)->isAncestorOf(now) &&
               ringShown(h);
    })) << "focus on "
        << (focused(h) ? focused(h)->metaObject()->className() : "nothing") << " "
        << (focused(h) ? focused(h)->objectName().toStdString() : "");
    // A place may be as wide as mainView, where being inside it need not rule out a sidebar
    // button, so the name is checked as well.
    EXPECT_FALSE(focused(h)->objectName().startsWith(QLatin1String("tabButton_")))
        << "the focus went back to the sidebar";
    // One more Tab tells a real hand-over from a ring that is merely drawn in the right spot: the
    // walk has to continue from the new stop and still be inside the place.
    QTest::keyClick(h.window(), Qt::Key_Tab);
    EXPECT_TRUE(h.item(place)->isAncestorOf(focused(h))) << focused(h)->objectName().toStdString();
}

// One way of losing the focused control. The act drives the window until that control is gone, and
// the place is the objectName of the item the focus must then be found in.
struct Gone {
    const char *name;
    std::function<void(QmlPageHarness &)> act;
    const char *place;
};

TEST(KeyboardWalkFocusLost, AControlThatGoesAwayHandsTheFocusToItsNeighbour) {
    guiApp();
    // An ASSERT inside a lambda returns from that lambda alone, so the act that called this runs
    // on after a failure. The loop below looks for fatal failures once the whole act is over.
    const auto onToday = [](QmlPageHarness &h) {
        ASSERT_TRUE(h.click(QStringLiteral("tabButton_desk")));
        ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("deskView")); }));
    };
    const Gone cases[] = {
        {"a row marked done from its circle",
         [&](QmlPageHarness &h) {
             onToday(h);
             QQuickItem *done = tabTo(h, QStringLiteral("doneButton_"));
             ASSERT_NE(done, nullptr);
             // The name is copied before the key press because the button may be destroyed along
             // with its row. The wait then looks it up by name and accepts either outcome,
             // destroyed or hidden.
             const QString name = done->objectName();
             QTest::keyClick(h.window(), Qt::Key_Space);
             ASSERT_TRUE(h.until([&] { return !h.item(name) || !h.isVisible(name); }));
         },
         "deskView"},
        {"a row taken off by its menu's Not a task",
         [&](QmlPageHarness &h) {
             onToday(h);
             QQuickItem *button = tabTo(h, QStringLiteral("rowMenuButton_"));
             ASSERT_NE(button, nullptr);
             // The row, its menu button and its menu entry share one id: rowMenuButton_X1 gives
             // X1, and from it notATaskItem_X1 and workItemRow_X1.
             const QString id = button->objectName().mid(QStringLiteral("rowMenuButton_").size());
             const QString entry = QStringLiteral("notATaskItem_") + id;
             QTest::keyClick(h.window(), Qt::Key_Space);
             // The menu has to be at rest as well as visible, so that the Down and Return keys are
             // not sent while it is still opening.
             ASSERT_TRUE(h.until([&] { return h.isVisible(entry) && h.popupsAtRest(); }));
             ASSERT_TRUE(chooseByKeyboard(h, entry));
             const QString row = QStringLiteral("workItemRow_") + id;
             ASSERT_TRUE(h.until([&] { return !h.item(row) || !h.isVisible(row); }));
         },
         "deskView"},
        {"a reminder marked done in the later work",
         [&](QmlPageHarness &h) {
             // This is a copy, so the reminders added to it reach the app only through
             // setDispositions.
             auto decisions = h.state().dispositions();
             // Two reminders are added so that one remains: when R-LATER1 is marked done, R-LATER2
             // still gives the popover a row for the focus to go to.
             for (const char *id : {"R-LATER1", "R-LATER2"})
                 decisions.reminders.push_back({id,
                                                "+15550100222",
                                                "Confirm the dates",
                                                h.state().now().adding(3 * 86400),
                                                h.state().now(),
                                                {}});
             h.state().setDispositions(decisions);
             onToday(h);
             ASSERT_NE(tabTo(h, QStringLiteral("futureWorkToggle")), nullptr);
             QTest::keyClick(h.window(), Qt::Key_Space);
             ASSERT_TRUE(h.until(
                 [&] { return h.isVisible(QStringLiteral("futureWorkPopover")) && h.popupsAtRest(); }));
             // The full name is given instead of a bare prefix, because the other reminder has a
             // menu button of its own.
             ASSERT_NE(tabTo(h, QStringLiteral("scheduledMenuButton_R-LATER1"), 20), nullptr);
             QTest::keyClick(h.window(), Qt::Key_Space);
             const QString done = QStringLiteral("scheduledDone_R-LATER1");
             ASSERT_TRUE(h.until([&] { return h.isVisible(done) && h.popupsAtRest(); }));
             ASSERT_TRUE(chooseByKeyboard(h, done));
             // Only the menu should close here. The popover is where the focus is looked for next,
             // so it has to stay open after the row has gone.
             ASSERT_TRUE(h.until(
                 [&] { return !h.item(QStringLiteral("scheduledRow_R-LATER1")) && h.popupsAtRest(); }));
         },
         "futureWorkPopover"},
        {"a list deleted from its own page",
         [&](QmlPageHarness &h) {
             ASSERT_TRUE(h.click(QStringLiteral("tabButton_relationships")));
             // The page is opened through the state, not from a card, and front() needs the demo
             // data to hold at least one group.
             h.state().setDetail(KivAppState::GroupDetail{h.state().relationshipGroups().front().id});
             ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("listMenuButton")); }));
             ASSERT_NE(tabTo(h, QStringLiteral("listMenuButton")), nullptr);
             QTest::keyClick(h.window(), Qt::Key_Space);
             ASSERT_TRUE(
                 h.until([&] { return h.isVisible(QStringLiteral("listDeleteItem")) && h.popupsAtRest(); }));
             ASSERT_TRUE(chooseByKeyboard(h, QStringLiteral("listDeleteItem")));
             ASSERT_TRUE(h.until(
                 [&] { return h.isVisible(QStringLiteral("listDeleteConfirm")) && h.popupsAtRest(); }));
             // The dialog may open with any of its buttons focused. tabTo would step off the
             // confirm button if it already had the focus, so this loop looks first and tabs only
             // when needed.
             for (int i = 0; i < 6 && focused(h)->objectName() != QLatin1String("listDeleteConfirm"); ++i)
                 QTest::keyClick(h.window(), Qt::Key_Tab);
             ASSERT_EQ(focused(h)->objectName(), QStringLiteral("listDeleteConfirm"));
             QTest::keyClick(h.window(), Qt::Key_Space);
             ASSERT_TRUE(h.until(
                 [&] { return h.popupsAtRest() && !h.isVisible(QStringLiteral("listDeleteConfirm")); }));
         },
         "mainView"},
    };
    for (const Gone &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own harness and freshly started demo state, so a row removed or a
        // list deleted by one case is not missing in the next.
        QmlPageHarness h({QStringLiteral("--demo")});
        h.state().start();
        ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml")), nullptr);
        ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("mainView")); }));
        c.act(h);
        // Without this stop, focusStaysIn would judge a window the act never finished preparing.
        // It ends the whole test, so the cases after it do not run.
        if (::testing::Test::HasFatalFailure()) return;
        focusStaysIn(h, QLatin1String(c.place));
    }
}

// A control switched off while it holds the focus is gone as a hidden one is, on the page and in a
// sheet; a menu entry that hides the sheet button that opened the menu leaves the focus in the
// sheet, never on the page under it.
TEST(KeyboardWalkFocusLost, AControlSwitchedOffOrHiddenUnderAMenuHandsTheFocusOnInPlace) {
    guiApp();
    // Relies on pageFirst holding the focus, which the loop below arranges: Space on it opens the
    // sheet. The last check matters to the cases, since they go on to act on sheetMenuButton
    // without tabbing to it.
    const auto openSheet = [](QmlPageHarness &h) {
        QTest::keyClick(h.window(), Qt::Key_Space);
        ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("sheetContent")) && h.popupsAtRest(); }));
        ASSERT_EQ(focused(h), h.item(QStringLiteral("sheetMenuButton")));
    };
    const auto switchOff = [](QmlPageHarness &h, const char *name) {
        QQuickItem *item = h.item(QLatin1String(name));
        // Switching off a control that does not hold the focus would prove nothing, so the focus
        // is confirmed first. Qt Quick takes the active focus from an item once it is disabled.
        ASSERT_TRUE(item && item->hasActiveFocus()) << name;
        item->setEnabled(false);
    };
    const Gone cases[] = {
        {"a page button switched off",
         [&](QmlPageHarness &h) {
             // A single Tab from pageFirst has to land on pageSecond; switchOff fails the case if
             // it does not.
             QTest::keyClick(h.window(), Qt::Key_Tab);
             switchOff(h, "pageSecond");
         },
         "pageContent"},
        {"a sheet button switched off",
         [&](QmlPageHarness &h) {
             openSheet(h);
             switchOff(h, "sheetMenuButton");
         },
         "sheetContent"},
        {"a sheet button hidden by the entry of its menu",
         [&](QmlPageHarness &h) {
             openSheet(h);
             QTest::keyClick(h.window(), Qt::Key_Space);
             ASSERT_TRUE(
                 h.until([&] { return h.isVisible(QStringLiteral("hideEntry")) && h.popupsAtRest(); }));
             ASSERT_TRUE(chooseByKeyboard(h, QStringLiteral("hideEntry")));
             // Both have to be over before the focus is judged: while the menu is closing it may
             // still hold the focus, and until the button is hidden there is nothing to hand on.
             ASSERT_TRUE(h.until(
                 [&] { return h.popupsAtRest() && !h.isVisible(QStringLiteral("sheetMenuButton")); }));
         },
         "sheetContent"},
    };
    for (const Gone &c : cases) {
        SCOPED_TRACE(c.name);
        QmlPageHarness h;
        ASSERT_NE(h.load(QUrl::fromLocalFile(QStringLiteral(LUMORA_TEST_FIXTURES "/qml/FocusInASheet.qml"))
                             .toString()),
                  nullptr)
            << h.warnings().join('\n').toStdString();
        // The Tab reason makes this count as keyboard focus, as if the user had tabbed there, not
        // as focus set by a click or by code.
        h.item(QStringLiteral("pageFirst"))->forceActiveFocus(Qt::TabFocusReason);
        c.act(h);
        if (::testing::Test::HasFatalFailure()) return;
        focusStaysIn(h, QLatin1String(c.place));
        EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString();
    }
}

// Inside a sheet the same holds: a member moved out of its group's sheet, or taken out of the
// group, hands the focus to a shown stop of the sheet, and no key reaches its hidden Move button.
TEST(KeyboardWalkFocusLost, AMemberLeavingAGroupSheetHandsTheFocusOnInsideTheSheet) {
    guiApp();
    struct Leaving {
        const char *name;
        // With the first entry current, 0 takes it and 20 lands on the twenty-first or, in a
        // shorter menu, on the last one. The second case needs the entry that takes the member out
        // of its group to be there.
        int downs;  // from the first entry of the Move menu
        bool stays; // still in some group
    };
    const Leaving cases[] = {{"moved to another group", 0, true}, {"removed from the group", 20, false}};
    for (const Leaving &c : cases) {
        SCOPED_TRACE(c.name);
        QmlPageHarness h({QStringLiteral("--demo")});
        h.state().start();
        ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml")), nullptr);
        ASSERT_TRUE(h.click(QStringLiteral("tabButton_relationships")));
        ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("relationshipsWorkspace")); }));
        // Shift+F10 opens the card's menu, its first entry current: Return opens the sheet.
        ASSERT_NE(tabTo(h, QStringLiteral("groupCard_")), nullptr);
        QTest::keyClick(h.window(), Qt::Key_F10, Qt::ShiftModifier);
        // A menu entry is recognised by its class name, as the Qt type behind it is not part of
        // the public API.
        ASSERT_TRUE(h.until([&] { return focused(h) && focused(h)->inherits("QQuickMenuItem"); }));
        QTest::keyClick(h.window(), Qt::Key_Return);
        ASSERT_TRUE(
            h.until([&] { return h.isVisible(QStringLiteral("groupDetailSheet")) && h.popupsAtRest(); }));

        QQuickItem *move = tabTo(h, QStringLiteral("moveButton_"), 30);
        ASSERT_NE(move, nullptr);
        const QString handleID = move->objectName().mid(QStringLiteral("moveButton_").size());
        // Looks the member up anew on each call and returns a copy, so earlier results can be
        // compared with later ones. An empty string means the member is filed in no group.
        const auto groupOf = [&] {
            const auto &filed = h.state().dispositions().primaryGroupByHandle;
            const auto found = filed.find(handleID.toStdString());
            return found == filed.end() ? std::string() : found->second;
        };
        const std::string before = groupOf();
        QTest::keyClick(h.window(), Qt::Key_Space);
        // The menu is a popup, not an item, so it is found as a plain object. Its opened property
        // turns true only when it has finished opening, and the keys below depend on that.
        ASSERT_TRUE(h.until([&] { return h.find(QStringLiteral("moveMenu"))->property("opened").toBool(); }));
        for (int i = 0; i < c.downs; ++i)
            QTest::keyClick(h.window(), Qt::Key_Down);
        QTest::keyClick(h.window(), Qt::Key_Return);
        ASSERT_TRUE(h.until([&] { return groupOf() != before && h.popupsAtRest(); }));
        // Both outcomes go through one comparison: moved leaves a group name, so true equals true;
        // removed leaves an empty string, so false equals false.
        EXPECT_EQ(!groupOf().empty(), c.stays);
        const std::string after = groupOf();

        // The steps below press Space on whatever holds the focus, so they make sense only if this
        // passed, hence the check for fatal failures right after it.
        focusStaysIn(h, QStringLiteral("groupDetailSheet"));
        if (::testing::Test::HasFatalFailure()) return;
        // Space and Return reach only the control shown with the ring.
        QObject *menu = h.find(QStringLiteral("moveMenu"));
        // Space may rightly open the Move menu of another member whose button now has the focus.
        // Only a menu carrying the handleID of the member that left shows that the hidden button
        // took the key.
        QTest::keyClick(h.window(), Qt::Key_Space);
        if (menu->property("visible").toBool()) {
            EXPECT_NE(menu->property("handleID").toString(), handleID) << "the hidden Move acted";
            QTest::keyClick(h.window(), Qt::Key_Escape);
        }
        // Whatever Space did, the member that left must still be filed exactly as the menu choice
        // left it.
        EXPECT_EQ(groupOf(), after);
    }
}

// A step reached by keyboard takes the focus on its first control; no container is a stop.
TEST(KeyboardWalkFocusLost, AnOnboardingStepTakesTheFocusFromTheLastOne) {
    guiApp();
    // No demo argument is passed and the state is not started, and the window then opens on
    // onboarding.
    QmlPageHarness h(QStringList{});
    ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml"), {}, {980, 680}), nullptr);
    ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("beginButton")); }));
    ASSERT_NE(tabTo(h, QStringLiteral("beginButton"), 5), nullptr);
    QTest::keyClick(h.window(), Qt::Key_Space);
    ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("accessStep")); }));
    // No Tab is sent between Space and this wait, so the step itself has to take the focus from
    // the button that was pressed.
    ASSERT_TRUE(h.until([&] {
        QQuickItem *now = focused(h);
        return now && shown(now) && h.item(QStringLiteral("accessStep"))->isAncestorOf(now) && ringShown(h);
    })) << (focused(h) ? focused(h)->objectName().toStdString() : "nothing");
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(h.window(), Qt::Key_Tab);
        QQuickItem *now = focused(h);
        ASSERT_NE(now, nullptr);
        // The stops of these pages carry an objectName, so an unnamed one is taken for a
        // container, and its class name is printed to help find it.
        EXPECT_FALSE(now->objectName().isEmpty()) << "Tab stopped on a " << now->metaObject()->className();
        EXPECT_TRUE(shown(now)) << now->objectName().toStdString();
    }
}

// Onboarding starts focused: from the first frame, before any Tab, Return acts on the focused
// Begin, and each step it leads to takes the focus, ringed, on its own first control, so Space
// acts there too.
TEST(KeyboardWalkFocusLost, OnboardingActsOnReturnFromTheFirstFrame) {
    guiApp();
    QmlPageHarness h(QStringList{});
    ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml"), {}, {980, 680}), nullptr);
    ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("beginButton")); }));
    // No key has been sent so far, so the focus can only have been placed by the window itself.
    ASSERT_TRUE(h.until([&] { return focused(h) == h.item(QStringLiteral("beginButton")); }))
        << "focus on " << (focused(h) ? focused(h)->objectName().toStdString() : "nothing");
    QTest::keyClick(h.window(), Qt::Key_Return);
    ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("accessStep")); }));
    ASSERT_TRUE(h.until([&] {
        return focused(h) == h.item(QStringLiteral("grantedButton")) && shown(focused(h)) && ringShown(h);
    })) << "focus on "
        << (focused(h) ? focused(h)->objectName().toStdString() : "nothing");
    // The note has to be hidden beforehand, or its appearing after Space would not show that Space
    // had done anything.
    ASSERT_FALSE(h.isVisible(QStringLiteral("accessNote")));
    QTest::keyClick(h.window(), Qt::Key_Space);
    EXPECT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("accessNote")); })) << "Space acted";
    // Comparing the joined text with an empty string, instead of testing for emptiness, makes a
    // failure print the warnings themselves.
    EXPECT_EQ(h.warnings().join('\n').toStdString(), "");
}

// Escape on the person page and on a list page goes back as their back control does; back on
// People, the focus rests on the row that was opened, ringed, not at the top of the page.
TEST(KeyboardWalkFocusLost, EscapeLeavesADetailPageForTheRowThatOpenedIt) {
    guiApp();
    QmlPageHarness h({QStringLiteral("--demo")});
    h.state().start();
    ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml")), nullptr);
    ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("mainView")); }));
    ASSERT_TRUE(h.click(QStringLiteral("tabButton_contacts")));
    ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("peopleList")); }));
    // The second row, so the first stop of the page is not mistaken for it.
    ASSERT_NE(tabTo(h, QStringLiteral("personRow_p-")), nullptr);
    // tabTo presses Tab before it looks, so this second call leaves the first row and stops on the
    // next one.
    QQuickItem *row = tabTo(h, QStringLiteral("personRow_p-"));
    ASSERT_NE(row, nullptr);
    // The row is remembered by name because the list may build new row items by the time the page
    // is back, and a kept pointer might then no longer match.
    const QString opened = row->objectName();
    QTest::keyClick(h.window(), Qt::Key_Space);
    ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("personPage")); }));
    QTest::keyClick(h.window(), Qt::Key_Escape);
    ASSERT_TRUE(h.until([&] { return !h.state().detail().has_value(); })) << "Escape goes back";
    EXPECT_EQ(h.state().tabName(), QStringLiteral("contacts"));
    EXPECT_TRUE(h.until([&] { return focused(h) && focused(h)->objectName() == opened && ringShown(h); }))
        << "focus on " << (focused(h) ? focused(h)->objectName().toStdString() : "nothing");

    struct Page {
        const char *name;
        KivAppState::Detail detail;
    };
    const Page pages[] = {
        {"a group's page", KivAppState::GroupDetail{h.state().relationshipGroups().front().id}},
        {"a saved list's page", KivAppState::SmartListDetail{"B0000000-0000-0000-0000-000000000001"}},
    };
    ASSERT_TRUE(h.click(QStringLiteral("tabButton_relationships")));
    // Both pages run in one window, so each round has to end with the detail closed and the Lists
    // tab still current before the next detail is set.
    for (const Page &page : pages) {
        SCOPED_TRACE(page.name);
        h.state().setDetail(page.detail);
        ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("detailHost")); }));
        QQuickItem *inside = nullptr;
        // The focus may still be outside the page when it appears. Escape is to be pressed from
        // within it, so Tab is repeated, up to 40 times, until the focus is somewhere inside
        // detailHost.
        for (int i = 0; i < 40 && !inside; ++i) {
            QTest::keyClick(h.window(), Qt::Key_Tab);
            if (focused(h) && h.item(QStringLiteral("detailHost"))->isAncestorOf(focused(h)))
                inside = focused(h);
        }
        ASSERT_NE(inside, nullptr);
        QTest::keyClick(h.window(), Qt::Key_Escape);
        EXPECT_TRUE(h.until([&] { return !h.state().detail().has_value(); }));
        // Going back closes the detail only; the tab it was opened over has to stay selected.
        EXPECT_EQ(h.state().tabName(), QStringLiteral("relationships"));
    }
    EXPECT_EQ(h.warnings().join('\n').toStdString(), "");
}

} // namespace
