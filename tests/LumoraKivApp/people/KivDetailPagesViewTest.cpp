// The person and list pages as the user reaches them: the real main view over the started sample
// workspace, offscreen, with mouse events on the window; from the People and Lists tabs into
// the detail column and back.
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

namespace {

// A list of the sample workspace. The tests find its card by this id and expect the same id as the
// detail value.
const QString kGroup = QStringLiteral("A0000000-0000-0000-0000-000000000001");

struct App {
    App() { guiApp(); }
};

// Loads the whole main view, so tabs, pages and the detail column react to each other as they do
// for the user. app must stay above h, since the harness needs the GUI application.
struct MainView {
    App app;
    QmlPageHarness h;
    MainView() {
        h.state().start();
        QObject *root = h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainView.qml"), {}, QSize(1280, 2400));
        EXPECT_NE(root, nullptr) << h.warnings().join('\n').toStdString();
        h.window()->requestActivate();
        (void)QTest::qWaitForWindowActive(h.window());
        h.settle(50);
    }
    // Checked when the test ends, so warnings from every page it passed through count, not only
    // those from loading.
    ~MainView() { EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString(); }

    // True when the named item exists and no item above it is hidden. For an unknown name the loop
    // does not run and the last line gives false, so a page that was never made reads as not
    // shown.
    bool isShown(const QString &name) {
        QQuickItem *item = h.item(name);
        for (const QQuickItem *p = item; p; p = p->parentItem())
            if (!p->isVisible()) return false;
        return item != nullptr;
    }
    // objectNames of the shown items that start with `prefix`, in item order.
    QStringList shown(const QString &prefix) {
        QStringList out;
        // Visibility is looked up again by name, so the names under one prefix have to be unique
        // for the answer to fit each item.
        for (QQuickItem *item : h.allItems())
            if (item->objectName().startsWith(prefix) && isShown(item->objectName()))
                out << item->objectName();
        return out;
    }
    QString text(const QString &name) { return h.find(name)->property("text").toString(); }
    // Each figure's text item has the same name, statValue, so the block is told by the name of
    // the item two levels up. An extra item between them in the QML would make this return an
    // empty string, as it does for an unknown block.
    QString statValue(const QString &block) {
        for (QQuickItem *item : h.allItems())
            if (item->objectName() == QLatin1String("statValue") && item->parentItem() &&
                item->parentItem()->parentItem() && item->parentItem()->parentItem()->objectName() == block)
                return item->property("text").toString();
        return {};
    }
};

TEST(DetailPages, APeopleRowOpensTheFilledPersonPageAndBackReturns) {
    MainView view;
    ASSERT_TRUE(view.h.click(QStringLiteral("tabButton_contacts")));
    const QStringList rows = view.shown(QStringLiteral("personRow_p-"));
    ASSERT_FALSE(rows.isEmpty());
    ASSERT_TRUE(view.h.click(rows.front()));
    view.h.settle(50);

    ASSERT_TRUE(view.isShown(QStringLiteral("personPage")));
    // The detail takes the place of the people list; both on show at once would be an error.
    EXPECT_FALSE(view.isShown(QStringLiteral("peopleList")));
    EXPECT_FALSE(view.text(QStringLiteral("personName")).isEmpty());
    EXPECT_FALSE(view.text(QStringLiteral("standHeadline")).isEmpty());
    EXPECT_FALSE(view.statValue(QStringLiteral("personStat_state")).isEmpty());
    EXPECT_FALSE(view.statValue(QStringLiteral("personStat_last")).isEmpty());
    EXPECT_EQ(view.shown(QStringLiteral("activityBar_")).size(), 12);
    EXPECT_TRUE(view.isShown(QStringLiteral("rhythmPicker")));

    ASSERT_TRUE(view.h.click(QStringLiteral("backBarButton")));
    // Back drops only the detail. The tab beneath was never left, so the list shows again without
    // another tab click.
    EXPECT_FALSE(view.h.state().detail().has_value());
    EXPECT_EQ(view.h.state().tabName(), QStringLiteral("contacts"));
    EXPECT_TRUE(view.isShown(QStringLiteral("peopleList")));
}

TEST(DetailPages, AGroupCardOpensItsListPageAndARosterRowThatPerson) {
    MainView view;
    ASSERT_TRUE(view.h.click(QStringLiteral("tabButton_relationships")));
    ASSERT_TRUE(view.h.click(QStringLiteral("groupCard_") + kGroup));
    view.h.settle(50);
    ASSERT_TRUE(view.isShown(QStringLiteral("listPage")));
    EXPECT_EQ(view.h.state().detailValue(), kGroup);
    ASSERT_TRUE(view.h.until([&] { return !view.shown(QStringLiteral("listMember_")).isEmpty(); }))
        << "the roster fills once it is laid out";
    const QStringList members = view.shown(QStringLiteral("listMember_"));

    ASSERT_TRUE(view.h.click(members.front()));
    view.h.settle(50);
    EXPECT_EQ(view.h.state().detailKind(), QStringLiteral("person"));
    // A roster row's name ends in the member's handle, just as the rows of the People tab do.
    EXPECT_EQ(view.h.state().detailValue(), members.front().mid(QStringLiteral("listMember_").size()));
    ASSERT_TRUE(view.isShown(QStringLiteral("personPage")));
    EXPECT_FALSE(view.isShown(QStringLiteral("listPage")));

    // The state holds a single detail, and the person replaced the list in it. One Back therefore
    // leads to the Lists tab and not to the list page.
    ASSERT_TRUE(view.h.click(QStringLiteral("backBarButton")));
    EXPECT_EQ(view.h.state().tabName(), QStringLiteral("relationships"));
    // The workspace list makes its cards again once it is laid out.
    EXPECT_TRUE(view.h.until([&] { return view.isShown(QStringLiteral("groupCard_") + kGroup); }));
}

TEST(DetailPages, DeleteListGoesThroughTheDialog) {
    MainView view;
    ASSERT_TRUE(view.h.click(QStringLiteral("tabButton_relationships")));
    ASSERT_TRUE(view.h.click(QStringLiteral("groupCard_") + kGroup));
    view.h.settle(50);
    ASSERT_TRUE(view.h.click(QStringLiteral("listMenuButton")));
    // The menu, and later the dialog, get time to open before an item in them is clicked.
    view.h.settle(300);
    ASSERT_TRUE(view.h.click(QStringLiteral("listDeleteItem")));
    view.h.settle(300);
    // The title is compared with the name on the page, so this has to run before the deletion
    // takes the page away.
    EXPECT_EQ(view.h.find(QStringLiteral("listDeleteDialog"))->property("title").toString(),
              QStringLiteral("Delete \u201C%1\u201D?").arg(view.text(QStringLiteral("listName"))));
    ASSERT_TRUE(view.h.click(QStringLiteral("listDeleteConfirm")));
    view.h.settle(300);

    // Confirming must close the detail too, or it would still point at a list that no longer
    // exists.
    EXPECT_FALSE(view.h.state().detail().has_value());
    for (const auto &group : view.h.state().relationshipGroups())
        EXPECT_NE(group.id, kGroup.toStdString());
    EXPECT_FALSE(view.isShown(QStringLiteral("groupCard_") + kGroup));
}

TEST(DetailPages, AListDeletedElsewhereTurnsIntoTheMissingViewWhoseBackKeepsTheTab) {
    MainView view;
    // The state is driven directly here, without menu or dialog, to stand for a deletion that does
    // not come from this page.
    view.h.state().setTab(KivAppState::Tab::relationships);
    view.h.state().setDetail(KivAppState::GroupDetail{kGroup.toStdString()});
    view.h.settle(50);
    ASSERT_TRUE(view.isShown(QStringLiteral("listPage")));
    for (const auto &group : view.h.state().relationshipGroups())
        if (group.id == kGroup.toStdString()) view.h.state().deleteGroup(group);
    view.h.settle(50);
    EXPECT_FALSE(view.isShown(QStringLiteral("listPage")));
    // Deleting the group leaves the detail set, so the column shows the missing view until its
    // Back button clears it.
    ASSERT_TRUE(view.isShown(QStringLiteral("listMissing")));

    ASSERT_TRUE(view.h.click(QStringLiteral("listMissingBack")));
    EXPECT_FALSE(view.h.state().detail().has_value());
    EXPECT_EQ(view.h.state().tabName(), QStringLiteral("relationships"));
}

TEST(DetailPages, ReplyOpensTheDraftSheetForThePerson) {
    MainView view;
    view.h.state().setTab(KivAppState::Tab::contacts);
    view.h.state().setDetail(KivAppState::PersonDetail{"+15550100111"});
    view.h.settle(50);
    ASSERT_TRUE(view.h.click(QStringLiteral("personReplyButton")));
    view.h.settle(300);
    // The sheet is looked up as a QObject, since its own properties are what tell whether it
    // opened and for whom.
    QObject *sheet = view.h.find(QStringLiteral("personDraftSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->property("opened").toBool());
    EXPECT_EQ(sheet->property("handleID").toString(), QStringLiteral("+15550100111"));
    EXPECT_EQ(sheet->property("personName").toString(), view.text(QStringLiteral("personName")));
    // A plain reply brings no goal along; the sheet starts with an empty one.
    EXPECT_EQ(sheet->property("goal").toString(), QString());
}

} // namespace

// A list of many people makes only the roster rows in sight, and the roster is one Tab stop
// whose rows the arrows move through and Return opens.
TEST(DetailPages, ALargeListMakesOnlyTheRosterRowsInSight) {
    MainView view;
    // Far above the limit of 40 rows checked below, so making a row for each member cannot pass.
    constexpr int kPeople = 600;
    const brevane::Date now = view.h.state().now();
    std::vector<brevane::ContactThread> threads;
    std::map<std::string, std::string> names;
    auto dispositions = view.h.state().dispositions();
    dispositions.relationshipGroups.push_back(
        {"big", "Everyone", "star.fill", lumora::KivGroupAccent::plum, std::nullopt, now});
    for (int i = 0; i < kPeople; ++i) {
        // Gives each person a distinct handle of equal length, from +15551000000 for 0 to
        // +15551000599 for 599.
        const std::string handle = "+1555" + std::to_string(1'000'000 + i);
        // One message each, 40 days back and one second older per person: 3,456,000 s for the
        // first, 3,456,599 s for the last. No two times are equal, so the order does not hang on
        // ties.
        threads.push_back(
            {handle, std::nullopt, std::nullopt, {{now.adding(-86'400.0 * 40 - i), false, "Hello", true}}});
        names[handle] = "Person " + std::to_string(i);
        dispositions.primaryGroupByHandle[handle] = "big";
    }
    // The people and the group are in the state before the detail names "big", so the page finds
    // its list when it opens.
    view.h.state().setNames(names);
    view.h.state().setThreads(threads);
    view.h.state().setDispositions(dispositions);
    view.h.state().setDetail(KivAppState::GroupDetail{"big"});
    // count is the number of members the roster knows about, not the number of row items; those
    // are counted separately by made.
    ASSERT_TRUE(view.h.until([&] {
        QQuickItem *roster = view.h.item(QStringLiteral("listRoster"));
        return roster && view.isShown(QStringLiteral("listRoster")) &&
               roster->property("count").toInt() == kPeople;
    }));
    // Counts the row items that exist, visible or not, because hidden rows cost as much to make as
    // shown ones.
    const auto made = [&view] {
        int rows = 0;
        for (QQuickItem *item : view.h.allItems())
            if (item->objectName().startsWith(QLatin1String("listMember_"))) ++rows;
        return rows;
    };
    ASSERT_TRUE(view.h.until([&] { return made() > 0; })) << "the roster fills once it is laid out";
    view.h.settle(50); // rows a list makes beyond those in sight come after a pause
    EXPECT_LT(made(), 40) << "a row made for every member";

    // Tab reaches the roster once, on its current row; the arrows move that row.
    QQuickItem *roster = view.h.item(QStringLiteral("listRoster"));
    // Counts Tab presses that land inside the roster and ends at the first one that leaves it. If
    // each row were a stop, the count would go above 1. The limit of 60 ends the loop when the
    // roster is never reached.
    int stops = 0;
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(view.h.window(), Qt::Key_Tab);
        if (roster->isAncestorOf(view.h.window()->activeFocusItem()))
            ++stops;
        else if (stops > 0)
            break;
    }
    EXPECT_EQ(stops, 1);
    // The loop ended one stop past the roster, so one step back puts focus on its current row
    // again.
    QTest::keyClick(view.h.window(), Qt::Key_Backtab);
    ASSERT_TRUE(roster->isAncestorOf(view.h.window()->activeFocusItem()));
    QTest::keyClick(view.h.window(), Qt::Key_Down);
    QTest::keyClick(view.h.window(), Qt::Key_Down);
    // Two presses from row 0 lead to row 2; the Tab presses must not have moved the current row.
    EXPECT_EQ(roster->property("currentIndex").toInt(), 2);
    const QString chosen = view.h.window()->activeFocusItem()->objectName();
    // Focus has to travel with the current row, or Return would open somebody else.
    EXPECT_EQ(chosen, roster->property("currentItem").value<QQuickItem *>()->objectName());
    QTest::keyClick(view.h.window(), Qt::Key_Return);
    EXPECT_EQ(view.h.state().detailKind(), QStringLiteral("person"));
    EXPECT_EQ(QStringLiteral("listMember_") + view.h.state().detailValue(), chosen);
}
