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

const QString kGroup = QStringLiteral("A0000000-0000-0000-0000-000000000001");

struct App {
    App() { guiApp(); }
};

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
    ~MainView() { EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString(); }

    bool isShown(const QString &name) {
        QQuickItem *item = h.item(name);
        for (const QQuickItem *p = item; p; p = p->parentItem())
            if (!p->isVisible()) return false;
        return item != nullptr;
    }
    // objectNames of the shown items that start with `prefix`, in item order.
    QStringList shown(const QString &prefix) {
        QStringList out;
        for (QQuickItem *item : h.allItems())
            if (item->objectName().startsWith(prefix) && isShown(item->objectName()))
                out << item->objectName();
        return out;
    }
    QString text(const QString &name) { return h.find(name)->property("text").toString(); }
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
    EXPECT_FALSE(view.isShown(QStringLiteral("peopleList")));
    EXPECT_FALSE(view.text(QStringLiteral("personName")).isEmpty());
    EXPECT_FALSE(view.text(QStringLiteral("standHeadline")).isEmpty());
    EXPECT_FALSE(view.statValue(QStringLiteral("personStat_state")).isEmpty());
    EXPECT_FALSE(view.statValue(QStringLiteral("personStat_last")).isEmpty());
    EXPECT_EQ(view.shown(QStringLiteral("activityBar_")).size(), 12);
    EXPECT_TRUE(view.isShown(QStringLiteral("rhythmPicker")));

    ASSERT_TRUE(view.h.click(QStringLiteral("backBarButton")));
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
    const QStringList members = view.shown(QStringLiteral("listMember_"));
    ASSERT_FALSE(members.isEmpty());

    ASSERT_TRUE(view.h.click(members.front()));
    view.h.settle(50);
    EXPECT_EQ(view.h.state().detailKind(), QStringLiteral("person"));
    EXPECT_EQ(view.h.state().detailValue(), members.front().mid(QStringLiteral("listMember_").size()));
    ASSERT_TRUE(view.isShown(QStringLiteral("personPage")));
    EXPECT_FALSE(view.isShown(QStringLiteral("listPage")));

    ASSERT_TRUE(view.h.click(QStringLiteral("backBarButton")));
    EXPECT_EQ(view.h.state().tabName(), QStringLiteral("relationships"));
    EXPECT_TRUE(view.isShown(QStringLiteral("groupCard_") + kGroup));
}

TEST(DetailPages, DeleteListGoesThroughTheDialog) {
    MainView view;
    ASSERT_TRUE(view.h.click(QStringLiteral("tabButton_relationships")));
    ASSERT_TRUE(view.h.click(QStringLiteral("groupCard_") + kGroup));
    view.h.settle(50);
    ASSERT_TRUE(view.h.click(QStringLiteral("listMenuButton")));
    view.h.settle(300);
    ASSERT_TRUE(view.h.click(QStringLiteral("listDeleteItem")));
    view.h.settle(300);
    EXPECT_EQ(view.h.find(QStringLiteral("listDeleteDialog"))->property("title").toString(),
              QStringLiteral("Delete \u201C%1\u201D?").arg(view.text(QStringLiteral("listName"))));
    ASSERT_TRUE(view.h.click(QStringLiteral("listDeleteConfirm")));
    view.h.settle(300);

    EXPECT_FALSE(view.h.state().detail().has_value());
    for (const auto &group : view.h.state().relationshipGroups())
        EXPECT_NE(group.id, kGroup.toStdString());
    EXPECT_FALSE(view.isShown(QStringLiteral("groupCard_") + kGroup));
}

TEST(DetailPages, AListDeletedElsewhereTurnsIntoTheMissingViewWhoseBackKeepsTheTab) {
    MainView view;
    view.h.state().setTab(KivAppState::Tab::relationships);
    view.h.state().setDetail(KivAppState::GroupDetail{kGroup.toStdString()});
    view.h.settle(50);
    ASSERT_TRUE(view.isShown(QStringLiteral("listPage")));
    for (const auto &group : view.h.state().relationshipGroups())
        if (group.id == kGroup.toStdString()) view.h.state().deleteGroup(group);
    view.h.settle(50);
    EXPECT_FALSE(view.isShown(QStringLiteral("listPage")));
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
    QObject *sheet = view.h.find(QStringLiteral("personDraftSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->property("opened").toBool());
    EXPECT_EQ(sheet->property("handleID").toString(), QStringLiteral("+15550100111"));
    EXPECT_EQ(sheet->property("personName").toString(), view.text(QStringLiteral("personName")));
    EXPECT_EQ(sheet->property("goal").toString(), QString());
}

} // namespace
