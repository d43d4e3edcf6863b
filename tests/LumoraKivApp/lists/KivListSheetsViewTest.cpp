// The list sheets as the user reaches them from the Lists page: the real QML over the started
// sample workspace, offscreen, with key and mouse events on the window.
#include "tests/support/ModelSignals.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include "LumoraKivApp/state/KivSampleNames.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <string>
#include <vector>

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

namespace {

// Ids from the sample workspace. They serve both as keys in the stored decisions and as endings of
// QML object names, so they must match the sample's text exactly.
const QString kTalent = QStringLiteral("A0000000-0000-0000-0000-000000000001");
const QString kSports = QStringLiteral("A0000000-0000-0000-0000-000000000002");
const QString kNeedsMe = QStringLiteral("B0000000-0000-0000-0000-000000000001");

// The handle of the sample's contact n, which also forms part of the object names of that person's
// row and buttons.
QString handle(std::size_t n) { return QString::fromUtf8(lumora::KivSampleNames::contact(n).handle); }

// Exists so that guiApp() runs as a member is initialised, ahead of the members declared after it.
struct SheetsApp {
    SheetsApp() { guiApp(); }
};

// The Lists page over the started sample, with opened links kept in a vector. app stays the first
// member so that guiApp() has run before the harness is built.
struct SheetsPage {
    SheetsApp app;
    QmlPageHarness h;
    std::vector<std::string> links;
    SheetsPage() {
        h.state().start();
        // Set before the page is loaded, so a click on the page ends up in links. The lambda holds
        // this, so a SheetsPage must not be copied or moved.
        h.state().openLink = [this](const std::string &link) {
            links.push_back(link);
            return true;
        };
        QObject *root = h.load(QStringLiteral("qrc:/LumoraKiv/lists/KivRelationshipsWorkspaceView.qml"), {},
                               QSize(1180, 2000));
        // Reports a failed load together with the QML warnings. The constructor then goes on, as
        // ASSERT cannot be used in one.
        EXPECT_NE(root, nullptr) << h.warnings().join('\n').toStdString();
        h.window()->requestActivate();
        (void)QTest::qWaitForWindowActive(h.window());
    }
    // Ends each test with a check that the page has raised no QML warning.
    ~SheetsPage() { EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString(); }

    // An item that does not exist counts as not shown, so this also works for sheets that have not
    // been created or are already gone.
    bool shows(const QString &objectName) {
        QQuickItem *item = h.item(objectName);
        return item && item->isVisible();
    }
    // The group card's count text as the page shows it.
    QString groupCount(const QString &id) {
        const auto *cards =
            h.find(QStringLiteral("workspaceModel"))->property("groupCards").value<QAbstractItemModel *>();
        // The text sits in a map under "card" within each model row, so the rows are searched by
        // the id in that map. An unknown id gives an empty string, which matches none of the
        // expected counts.
        for (const auto &row : lumora::test::modelRows(*cards)) {
            const auto card = row.toMap()[QStringLiteral("card")].toMap();
            if (card[QStringLiteral("id")] == id) return card[QStringLiteral("countText")].toString();
        }
        return {};
    }
    std::string groupOf(const QString &handleID) {
        const auto &filed = h.state().dispositions().primaryGroupByHandle;
        const auto found = filed.find(handleID.toStdString());
        // An empty string stands for a person in no group.
        return found == filed.end() ? std::string() : found->second;
    }
};

} // namespace

TEST(ListSheets, MenuKeyOpensTheGroupSheetWhereMoveRefilesAMember) {
    SheetsPage page;
    EXPECT_EQ(page.groupCount(kTalent), QStringLiteral("3 people"));
    EXPECT_EQ(page.groupCount(kSports), QStringLiteral("1 person"));

    QQuickItem *card = page.h.item(QStringLiteral("groupCard_") + kTalent);
    ASSERT_NE(card, nullptr);
    // The Menu key goes to the item with active focus, so without this the card would not receive
    // it.
    card->forceActiveFocus();
    QTest::keyClick(page.h.window(), Qt::Key_Menu);
    page.h.settle(50);
    ASSERT_TRUE(page.h.click(QStringLiteral("groupMenu_") + kTalent + QStringLiteral("_open")));
    page.h.settle(50);
    ASSERT_TRUE(page.shows(QStringLiteral("groupDetailSheet")));
    EXPECT_EQ(page.h.find(QStringLiteral("groupDetailCount"))->property("text"),
              QStringLiteral("3 contacts"));

    // Contact 1 moves from the first group to the second: 3 people become 2, and 1 person becomes
    // 2 people. The stored filing, both cards and the open sheet's own count must all follow.
    ASSERT_TRUE(page.h.click(QStringLiteral("moveButton_") + handle(1)));
    page.h.settle(50);
    ASSERT_TRUE(page.h.click(QStringLiteral("moveTo_") + handle(1) + QStringLiteral("_") + kSports));
    page.h.settle(50);
    EXPECT_EQ(page.groupOf(handle(1)), kSports.toStdString());
    EXPECT_EQ(page.groupCount(kTalent), QStringLiteral("2 people"));
    EXPECT_EQ(page.groupCount(kSports), QStringLiteral("2 people"));
    EXPECT_EQ(page.h.find(QStringLiteral("groupDetailCount"))->property("text"),
              QStringLiteral("2 contacts"));

    // Contact 2 is still a member of this group, so its row is there to click. Opening the
    // conversation sends one link and leaves the sheet open.
    ASSERT_TRUE(page.h.click(QStringLiteral("memberOpen_") + handle(2)));
    EXPECT_EQ(page.links.size(), 1u);
    EXPECT_TRUE(page.shows(QStringLiteral("groupDetailSheet")));
}

TEST(ListSheets, DeletingAGroupAsksFirst) {
    SheetsPage page;
    // Selecting the group in the model opens its sheet directly, without going through the card's
    // menu.
    page.h.find(QStringLiteral("workspaceModel"))->setProperty("selectedGroupID", kTalent);
    page.h.settle(50);
    ASSERT_TRUE(page.h.click(QStringLiteral("deleteGroupButton")));
    page.h.settle(50);
    EXPECT_EQ(page.h.find(QStringLiteral("deleteGroupTitle"))->property("text"),
              QStringLiteral("Delete Talent & Clients?"));
    ASSERT_TRUE(page.h.click(QStringLiteral("cancelDeleteGroupButton")));
    page.h.settle(50);
    // The sample has five groups, and cancelling must leave them all and keep the sheet open.
    EXPECT_EQ(page.h.state().dispositions().relationshipGroups.size(), 5u);
    EXPECT_TRUE(page.shows(QStringLiteral("groupDetailSheet")));

    // Asked again from the start, since cancelling ended the first question. Confirming takes the
    // count from five to four.
    ASSERT_TRUE(page.h.click(QStringLiteral("deleteGroupButton")));
    page.h.settle(50);
    ASSERT_TRUE(page.h.click(QStringLiteral("confirmDeleteGroupButton")));
    page.h.settle(50);
    EXPECT_EQ(page.h.state().dispositions().relationshipGroups.size(), 4u);
    // Deleting a group also unfiles its members, so no person is left pointing at a group that is
    // gone.
    EXPECT_EQ(page.groupOf(handle(1)), "");
    EXPECT_FALSE(page.shows(QStringLiteral("groupDetailSheet")));
}

TEST(ListSheets, RightClickShowsMatchesAndTrashDeletesTheList) {
    SheetsPage page;
    QQuickItem *card = page.h.item(QStringLiteral("smartListCard_") + kNeedsMe);
    ASSERT_NE(card, nullptr);
    // mouseClick takes a point in window coordinates, so the card's centre is first mapped from
    // the card to the scene.
    const QPoint at = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
    QTest::mouseClick(page.h.window(), Qt::RightButton, Qt::NoModifier, at);
    page.h.settle(50);
    EXPECT_TRUE(page.h.state().detail() == std::nullopt); // a right click is not a left click
    ASSERT_TRUE(page.h.click(QStringLiteral("smartListMenu_") + kNeedsMe + QStringLiteral("_open")));
    page.h.settle(50);
    ASSERT_TRUE(page.shows(QStringLiteral("smartListDetailSheet")));
    EXPECT_EQ(page.h.find(QStringLiteral("smartListName"))->property("text"),
              QStringLiteral("Needs me today"));

    // Unlike a group, a smart list is deleted at once: this one click leaves a single list and
    // closes the sheet.
    ASSERT_TRUE(page.h.click(QStringLiteral("deleteSmartListButton")));
    page.h.settle(50);
    EXPECT_EQ(page.h.state().dispositions().savedSmartLists.size(), 1u);
    EXPECT_FALSE(page.shows(QStringLiteral("smartListDetailSheet")));
}

// The two proposals are appended after the sample's five groups, which makes seven. The first one
// becomes index 5 and the second index 6.
TEST(ListSheets, DraftTypesInDemoFillsTheSheetAndAcceptAllMakesTheGroups) {
    SheetsPage page;
    ASSERT_TRUE(page.h.click(QStringLiteral("draftTypesButton")));
    page.h.settle(50);
    ASSERT_TRUE(page.shows(QStringLiteral("typeProposalsSheet")));
    EXPECT_TRUE(page.shows(QStringLiteral("proposalCard_0")));
    EXPECT_TRUE(page.shows(QStringLiteral("proposalCard_1")));
    EXPECT_EQ(page.h.find(QStringLiteral("proposalName_1"))->property("text"), QStringLiteral("Travel Crew"));

    ASSERT_TRUE(page.h.click(QStringLiteral("acceptAllProposalsButton")));
    page.h.settle(50);
    const auto &groups = page.h.state().dispositions().relationshipGroups;
    // Must stop the test on a wrong count, because the lines below index the vector directly.
    ASSERT_EQ(groups.size(), 7u);
    EXPECT_EQ(groups[5].name, "Inner Circle");
    // Accepting a proposal files its people as well as making the group: contact 8 ends up in the
    // second new group, by that group's generated id.
    EXPECT_EQ(page.groupOf(handle(8)), groups[6].id);
    EXPECT_FALSE(page.shows(QStringLiteral("typeProposalsSheet")));
}

TEST(ListSheets, OpenButtonsOfPulseAndMatchRowsLeaveTheSheetOpen) {
    SheetsPage page;
    QObject *model = page.h.find(QStringLiteral("workspaceModel"));
    model->setProperty("selectedGroupID", QStringLiteral("A0000000-0000-0000-0000-000000000005"));
    page.h.settle(50);
    ASSERT_TRUE(page.h.click(QStringLiteral("quietOpen_0"))); // the sample's lawyer, quiet 14 days
    EXPECT_EQ(page.links.size(), 1u);
    EXPECT_TRUE(page.shows(QStringLiteral("groupDetailSheet")));
    // The group sheet is closed before a smart list is selected, so the two sheets are tested one
    // after the other.
    ASSERT_TRUE(page.h.click(QStringLiteral("closeGroupButton")));
    page.h.settle(50);

    model->setProperty("selectedSmartListID", kNeedsMe);
    page.h.settle(50);
    ASSERT_TRUE(page.h.click(QStringLiteral("matchOpen_0")));
    // The count runs on from the group part: one link from the quiet row and one from the match
    // row.
    EXPECT_EQ(page.links.size(), 2u);
    EXPECT_TRUE(page.shows(QStringLiteral("smartListDetailSheet")));
}

TEST(ListSheets, MemberRowsOfferTheirHandleAsPlainText) {
    SheetsPage page;
    page.h.find(QStringLiteral("workspaceModel"))->setProperty("selectedGroupID", kTalent);
    page.h.settle(50);
    QQuickItem *row = page.h.item(QStringLiteral("memberRow_") + handle(1));
    ASSERT_NE(row, nullptr);
    // Stays empty when the row has no drag object, and the comparison at the end then fails.
    QVariantMap offered;
    // The drag settings are an attached object, a plain QObject child and not a visual one, so
    // children() is searched by class name.
    for (QObject *child : row->children())
        if (child->inherits("QQuickDragAttached")) offered = child->property("mimeData").toMap();
    // The whole map is compared, so a further data format offered beside the plain text would fail
    // the test too.
    EXPECT_EQ(offered, (QVariantMap{{QStringLiteral("text/plain"), handle(1)}}));
}
