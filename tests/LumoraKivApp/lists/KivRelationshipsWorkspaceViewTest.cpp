// The Lists page as the user drives it: the real QML over the started sample workspace,
// offscreen, with mouse, key and drop events on the window.
#include "tests/support/ModelSignals.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <string>

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

namespace {

// The application object exists before the harness makes its QML engine.
struct App {
    App() { guiApp(); }
};

// One loaded Lists page with helpers that act on it by object name. The members are built in the
// order they are declared, so app has to stay above h.
struct Page {
    App app;
    QmlPageHarness h;
    Page() {
        // The state starts before the QML loads, so the page's first bindings already read the
        // sample workspace.
        h.state().start();
        // At 2000 high, far more of the page lies inside the window than at the real window sizes,
        // so cards low on the page can take clicks and drops without scrolling.
        QObject *root = h.load(QStringLiteral("qrc:/LumoraKiv/lists/KivRelationshipsWorkspaceView.qml"), {},
                               QSize(1180, 2000));
        // A constructor can't use the ASSERT macros, which return from the function, so a failed
        // load is recorded here and the test body still runs.
        EXPECT_NE(root, nullptr) << h.warnings().join('\n').toStdString();
        // Key events and active focus need an active window. The result of the wait is dropped on
        // purpose: a timeout alone does not fail the test.
        h.window()->requestActivate();
        (void)QTest::qWaitForWindowActive(h.window());
    }
    // Runs at the end of each test that uses Page, so a QML warning fails the test even when its
    // own checks pass.
    ~Page() { EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString(); }

    // Gives an empty string when the object does not exist, so comparing with a non-empty text
    // also proves that the object is there.
    QString text(const QString &objectName) {
        QObject *found = h.find(objectName);
        return found ? found->property("text").toString() : QString();
    }
    // False both for a hidden item and for a name that is not found. An EXPECT_FALSE on it
    // therefore also passes after an objectName is renamed, so change both together.
    bool shows(const QString &objectName) {
        QQuickItem *item = h.item(objectName);
        return item && item->isVisible();
    }
    // Clicks the field for focus and then sends one key click per character. The text must be
    // Latin-1, since toLatin1() turns other characters into 0. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    void type(const QString &field, const QString &text) {
        ASSERT_TRUE(h.click(field));
        for (const QChar ch : text)
            QTest::keyClick(h.window(), ch.toLatin1());
        h.settle();
    }
    // The key goes to the window, which passes it to the item with focus, so what it does depends
    // on the click or dialog before it.
    void key(Qt::Key key) {
        QTest::keyClick(h.window(), key);
        h.settle(20);
    }
    // Returns a copy, so a result taken before an action stays as it was for comparison
    // afterwards.
    std::vector<lumora::KivRelationshipGroup> groups() { return h.state().dispositions().relationshipGroups; }
    // A plain-text drop of `text` in the middle of the item, as another view or application sends it.
    void drop(const QString &objectName, const QString &text) {
        QQuickItem *target = h.item(objectName);
        ASSERT_NE(target, nullptr);
        // Window events need scene coordinates. An item 200 by 100 placed at (40, 60) without
        // scaling gets its drop at (140, 110).
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QMimeData data;
        data.setText(text);
        // Enter, move and drop are sent in the order a real drag gives them, because Qt Quick
        // finds the drop area on enter and delivers the drop to it. sendEvent() handles each event
        // before it returns, so the events and the mime data can live on the stack.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.window(), &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.window(), &move);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.window(), &dropped);
        h.settle(20);
    }
};

} // namespace

TEST(ListsPage, HeaderAndSections) {
    Page page;
    EXPECT_EQ(page.text(QStringLiteral("headerTitle")), QStringLiteral("Lists"));
    EXPECT_EQ(
        page.text(QStringLiteral("headerSubtitle")),
        QStringLiteral("Saved perspectives on your relationships\u2014not another database to maintain."));
    EXPECT_TRUE(page.shows(QStringLiteral("suggestionBanner")));
    EXPECT_TRUE(page.shows(QStringLiteral("liveCard_2")));
    EXPECT_TRUE(page.shows(QStringLiteral("unsortedSection")));
    EXPECT_FALSE(page.shows(QStringLiteral("manualListRow")));
    EXPECT_FALSE(page.shows(QStringLiteral("starterNotice")));
    EXPECT_TRUE(page.h.ruleBreaches().isEmpty()) << page.h.ruleBreaches().join('\n').toStdString();
}

TEST(ListsPage, ReviewSuggestionsAcceptsTheSponsorIntoBrands) {
    Page page;
    // Taken before the click, since accepting uses up the suggestion and its handle is still
    // needed to look up where the contact went.
    const auto suggestions = page.h.state().groupingSuggestions();
    ASSERT_EQ(suggestions.size(), 1U);
    ASSERT_TRUE(page.h.click(QStringLiteral("reviewSuggestionsButton")));
    EXPECT_TRUE(page.shows(QStringLiteral("groupingOnboarding")));
    EXPECT_EQ(page.text(QStringLiteral("suggestionCount")), QStringLiteral("1 left"));

    ASSERT_TRUE(page.h.click(QStringLiteral("acceptSuggestionButton_0")));
    const auto groups = page.groups();
    // The group is found by its name, and its id is then compared with the filed one. On a handle
    // that was not filed, at() throws and the test fails.
    const auto brands = std::find_if(groups.begin(), groups.end(),
                                     [](const auto &g) { return g.name == "Brands & Partners"; });
    ASSERT_NE(brands, groups.end());
    EXPECT_EQ(page.h.state().dispositions().primaryGroupByHandle.at(suggestions[0].handleID), brands->id);
    // With the single suggestion accepted, the count goes from "1 left" to "0 left" and the ready
    // state appears, while the sheet stays open until its button is clicked.
    EXPECT_TRUE(page.shows(QStringLiteral("mapReady")));
    EXPECT_EQ(page.text(QStringLiteral("suggestionCount")), QStringLiteral("0 left"));

    ASSERT_TRUE(page.h.click(QStringLiteral("doneForNowButton")));
    // Leaving the sheet does two things: it records in the dispositions that the onboarding is
    // completed, and it hides the sheet.
    EXPECT_TRUE(page.h.state().dispositions().groupingOnboardingCompleted);
    EXPECT_FALSE(page.shows(QStringLiteral("groupingOnboarding")));
}

TEST(ListsPage, CardsNavigate) {
    Page page;
    // A live card sets both the filter and the tab. The view is loaded without the main window, so
    // the tab change does not take the page away and the group card below can still be clicked.
    ASSERT_TRUE(page.h.click(QStringLiteral("liveCard_1")));
    EXPECT_EQ(page.h.state().relationshipFilter(), KivAppState::RelationshipFilter::quiet);
    EXPECT_EQ(page.h.state().tab(), KivAppState::Tab::contacts);

    const auto first = page.h.state().relationshipGroups().front();
    ASSERT_TRUE(page.h.click(QStringLiteral("groupCard_") + QString::fromStdString(first.id)));
    EXPECT_EQ(page.h.state().detail(), KivAppState::Detail(KivAppState::GroupDetail{first.id}));
}

TEST(ListsPage, NewListCreatesTheTrimmedGroup) {
    Page page;
    // The sample workspace may already hold groups, so the test compares with this count and not
    // with a fixed number.
    const auto before = page.groups().size();
    ASSERT_TRUE(page.h.click(QStringLiteral("newListButton")));
    ASSERT_TRUE(page.shows(QStringLiteral("newGroupEditor")));
    // Checked before type() clicks the field, as that click would give it focus anyway.
    EXPECT_TRUE(page.h.item(QStringLiteral("groupNameField"))->hasActiveFocus());
    page.type(QStringLiteral("groupNameField"), QStringLiteral("  Core Team  "));
    page.key(Qt::Key_Return);

    const auto groups = page.groups();
    ASSERT_EQ(groups.size(), before + 1);
    // The new group is added at the end, with its name trimmed and the editor's starting symbol
    // and accent, since neither was touched.
    EXPECT_EQ(groups.back().name, "Core Team");
    EXPECT_EQ(groups.back().symbol, "person.2.fill");
    EXPECT_EQ(groups.back().accent, lumora::KivGroupAccent::slate);
    EXPECT_FALSE(page.shows(QStringLiteral("newGroupEditor")));
}

TEST(ListsPage, BlankNameKeepsCreateDisabledAndEscapeCloses) {
    Page page;
    const auto before = page.groups().size();
    ASSERT_TRUE(page.h.click(QStringLiteral("newListButton")));
    page.type(QStringLiteral("groupNameField"), QStringLiteral("   "));
    EXPECT_FALSE(page.h.item(QStringLiteral("createGroupButton"))->isEnabled());
    // Return is a second way to create, apart from the disabled button, so it needs its own check:
    // on a blank name it must neither create nor close the editor.
    page.key(Qt::Key_Return);
    EXPECT_TRUE(page.shows(QStringLiteral("newGroupEditor")));
    page.key(Qt::Key_Escape);
    EXPECT_FALSE(page.shows(QStringLiteral("newGroupEditor")));
    EXPECT_EQ(page.groups().size(), before);
}

TEST(ListsPage, DroppingAChipOnACardFilesIt) {
    Page page;
    const auto unsorted = page.h.state().ungroupedRelationships();
    ASSERT_FALSE(unsorted.empty());
    const QString chip = QStringLiteral("unsortedChip_") + QString::fromStdString(unsorted.front().handleID);
    ASSERT_TRUE(page.shows(chip));
    // Read from the chip itself, so the text dropped below is the handle that the chip carries.
    const QString handle = page.h.find(chip)->property("handleID").toString();
    const auto target = page.h.state().relationshipGroups().front();

    // The drop carries the handle as plain text and nothing else, so the card has to file the
    // contact from that text alone.
    page.drop(QStringLiteral("groupCard_") + QString::fromStdString(target.id), handle);

    EXPECT_EQ(page.h.state().dispositions().primaryGroupByHandle.at(handle.toStdString()), target.id);
    // The page's own chip model is read through its QML object, to show that the filed contact has
    // also left the unsorted chips and not only gained a group in the state.
    const auto *chips = page.h.find(QStringLiteral("workspaceModel"))
                            ->property("ungroupedChips")
                            .value<QAbstractItemModel *>();
    ASSERT_NE(chips, nullptr);
    for (const auto &row : lumora::test::modelRows(*chips))
        EXPECT_NE(row.toMap().value("handleID").toString(), handle);
}

TEST(ListsPage, DemoCreatorSavesTheListAndCloses) {
    Page page;
    // A number and not a reference, so it keeps the count from before the list is made.
    const auto before = page.h.state().dispositions().savedSmartLists.size();
    ASSERT_TRUE(page.h.click(QStringLiteral("askAgentCard")));
    ASSERT_TRUE(page.shows(QStringLiteral("smartListCreator")));
    EXPECT_TRUE(page.h.item(QStringLiteral("listDescriptionField"))->hasActiveFocus());
    EXPECT_FALSE(page.h.item(QStringLiteral("createListButton"))->isEnabled());
    page.key(Qt::Key_Return); // blank: nothing
    EXPECT_EQ(page.h.state().dispositions().savedSmartLists.size(), before);

    // The list is saved by the time Return has been handled. The check on the size follows at
    // once, with no wait for a reply.
    page.type(QStringLiteral("listDescriptionField"), QStringLiteral("quiet for 2 weeks"));
    page.key(Qt::Key_Return);
    EXPECT_EQ(page.h.state().dispositions().savedSmartLists.size(), before + 1);
    EXPECT_EQ(page.text(QStringLiteral("creatorCreatedText")),
              QStringLiteral("List created \u2014 it\u2019s live in Saved views."));
    EXPECT_EQ(page.text(QStringLiteral("creatorCancelButton")), QStringLiteral("Done"));
    // Nothing is clicked here: the sheet has to close by itself after showing its success text, so
    // the test waits for it.
    EXPECT_TRUE(page.h.until([&page] { return !page.shows(QStringLiteral("smartListCreator")); }));
}

// A row's "Move to" entries are made when its menu opens, not one per list for every row.
TEST(ListsPage, MoveToFilesIntoTheChosenGroup) {
    Page page;
    const auto suggestions = page.h.state().groupingSuggestions();
    ASSERT_EQ(suggestions.size(), 1U);
    const auto groups = page.h.state().relationshipGroups();
    // Counts the entries that exist at the moment of the call, whether shown or not, by the start
    // of their object names.
    const auto entriesMade = [&] {
        int made = 0;
        for (QQuickItem *item : page.h.allItems())
            made += item->objectName().startsWith(QLatin1String("moveToGroup_")) ? 1 : 0;
        return made;
    };
    ASSERT_TRUE(page.h.click(QStringLiteral("reviewSuggestionsButton")));
    ASSERT_TRUE(page.h.until([&] { return page.shows(QStringLiteral("moveToButton_0")); }));
    // Zero entries while the button is already visible proves that they are not made together with
    // the row.
    EXPECT_EQ(entriesMade(), 0);
    ASSERT_TRUE(page.h.click(QStringLiteral("moveToButton_0")));
    page.h.settle(300); // the menu's opening transition
    EXPECT_EQ(entriesMade(), int(groups.size()));
    // The first number in the name is the suggestion's row and the second the group's index, so
    // this entry files into groups[1].
    ASSERT_TRUE(page.h.click(QStringLiteral("moveToGroup_0_1")));
    EXPECT_EQ(page.h.state().dispositions().primaryGroupByHandle.at(suggestions[0].handleID), groups[1].id);
    // Filing into a group that exists must not add another one.
    EXPECT_EQ(page.h.state().relationshipGroups().size(), groups.size());
}

// The page's sections fill in after the view is placed (first shown from the sidebar); it still
// opens at its top, the title and "New list" in sight, at the main window's sizes.
TEST(ListsPage, OpensAtItsTop) {
    // Page is not used here, because this test loads the whole main window, so the application
    // object has to be made by hand before the harness.
    guiApp();
    // Each size gets its own harness and state, so no scroll position carries over from the first
    // pass to the second.
    for (const QSize size : {QSize(1180, 760), QSize(980, 680)}) {
        SCOPED_TRACE(size.width());
        QmlPageHarness h;
        h.state().start();
        ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml"), {}, size), nullptr);
        ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("mainView")); }));
        ASSERT_TRUE(h.click(QStringLiteral("tabButton_relationships")));
        QQuickItem *view = h.item(QStringLiteral("workspaceScroll"));
        ASSERT_NE(view, nullptr);
        // The position means something only once the sections are filled in. Checked earlier, an
        // empty view would sit at its top and prove nothing.
        ASSERT_TRUE(h.until(
            [&] { return h.isVisible(QStringLiteral("liveViews")) && view->property("count").toInt() > 0; }));
        // Gives a late layout pass time to shift the view, so that such a shift is caught by the
        // check below.
        h.settle(100);
        // Compared with originY and not with 0, because a Qt Quick view can move its origin as its
        // content changes size. With an originY of -120, the top is at a contentY of -120.
        EXPECT_DOUBLE_EQ(view->property("contentY").toReal(), view->property("originY").toReal());
        for (const char *name : {"listsHeader", "newListButton"}) {
            QQuickItem *item = h.item(QLatin1String(name));
            ASSERT_NE(item, nullptr);
            // The box is in the view's own coordinates, where the visible part runs from 0 to the
            // view's height. A header scrolled up by 30 would have a top of -30 and fail.
            const QRectF box = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
            EXPECT_GE(box.top(), 0) << name;
            EXPECT_LE(box.bottom(), view->height()) << name;
        }
    }
}
