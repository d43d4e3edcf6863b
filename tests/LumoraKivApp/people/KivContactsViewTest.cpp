// The People tab as the user drives it: the real QML over the started sample workspace,
// offscreen, with mouse and key events on the window.
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

#include <string>

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

namespace {

// Qt Quick needs a GUI application before any window or item exists. As the first member of
// ContactsPage, this one runs guiApp() before the harness beside it is built.
struct ContactsApp {
    ContactsApp() { guiApp(); }
};

// Loads one page over the started state for the length of a test. Members are built in the order
// declared, so app must stay above h.
struct ContactsPage {
    ContactsApp app;
    QmlPageHarness h;
    explicit ContactsPage(const QString &file = QStringLiteral("people/KivContactsView.qml"),
                          const QVariantMap &extra = {}) {
        // The state starts before the page loads, so the first bindings already see the sample
        // people.
        h.state().start();
        QObject *root = h.load(QStringLiteral("qrc:/LumoraKiv/") + file, extra, QSize(1180, 2400));
        // A constructor cannot hold gtest's ASSERT macros, which return, so a failed load is
        // recorded here and the warnings say why.
        EXPECT_NE(root, nullptr) << h.warnings().join('\n').toStdString();
        // Key events go to the item with focus in the active window. The wait's result is dropped,
        // so a platform that never activates the window only costs the timeout.
        h.window()->requestActivate();
        (void)QTest::qWaitForWindowActive(h.window());
        h.settle(50);
    }
    // Runs at the end of each test that uses the page, while h is still alive, so a QML warning
    // raised at any time fails that test.
    ~ContactsPage() { EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString(); }

    // objectNames of the shown items that start with `prefix`, in item order.
    QStringList shown(const QString &prefix) {
        QStringList out;
        for (QQuickItem *item : h.allItems()) {
            // An item counts only when it and all its parent items are visible. Position is not
            // looked at, so a row that exists but lies outside the window counts too.
            bool visible = true;
            for (const QQuickItem *p = item; p && visible; p = p->parentItem())
                visible = p->isVisible();
            if (visible && item->objectName().startsWith(prefix)) out << item->objectName();
        }
        return out;
    }
    // The click gives the field focus; the keys are then sent to the window. Text must be Latin-1,
    // because toLatin1() turns other characters into 0. A failed click leaves only this helper,
    // and the test goes on.
    void type(const QString &field, const QString &text) {
        ASSERT_TRUE(h.click(field));
        for (const QChar ch : text)
            QTest::keyClick(h.window(), ch.toLatin1());
        h.settle(20);
    }
};

TEST(ContactsView, SampleWorkspaceShowsItsEightPeopleInSections) {
    ContactsPage page;
    EXPECT_EQ(page.shown(QStringLiteral("personRow_p-")).size(), 8)
        << page.shown("personRow_p-").join(' ').toStdString();
    EXPECT_FALSE(page.shown(QStringLiteral("peopleSection_")).isEmpty());
    EXPECT_TRUE(page.h.ruleBreaches().isEmpty()) << page.h.ruleBreaches().join('\n').toStdString();
}

TEST(ContactsView, TypingAWordOfALastMessageNarrowsToSearchResults) {
    ContactsPage page;
    const auto people = page.h.state().relationships();
    ASSERT_FALSE(people.empty());
    // The longest word of the first person's last message, so it is unlikely to be everywhere.
    std::string word;
    std::string current;
    // The added space ends the last word, so it is compared like the others. "See you soon" gives
    // See, keeps it over the equally long you, then takes soon.
    for (const char c : people.front().lastMessagePreview + " ") {
        // isalpha is undefined for negative values, which the bytes of UTF-8 text can be where
        // char is signed.
        if (std::isalpha(static_cast<unsigned char>(c))) {
            current += c;
        } else {
            if (current.size() > word.size()) word = current;
            current.clear();
        }
    }
    ASSERT_FALSE(word.empty());
    page.type(QStringLiteral("peopleSearchField"), QString::fromStdString(word));
    EXPECT_EQ(page.h.state().relationshipSearch(), word);
    // While a search is on, a single section replaces the usual ones. Others may match the word as
    // well, so the check below asks only that the first person is among the rows.
    EXPECT_EQ(page.shown(QStringLiteral("peopleSection_")),
              QStringList{QStringLiteral("peopleSection_Search results")});
    EXPECT_TRUE(
        page.shown(QStringLiteral("personRow_p-"))
            .contains(QStringLiteral("personRow_p-") + QString::fromStdString(people.front().handleID)));
}

TEST(ContactsView, AClickOnARowOpensThatPerson) {
    ContactsPage page;
    const QStringList rows = page.shown(QStringLiteral("personRow_p-"));
    ASSERT_FALSE(rows.isEmpty());
    ASSERT_TRUE(page.h.click(rows.front()));
    EXPECT_EQ(page.h.state().detailKind(), QStringLiteral("person"));
    // What follows the prefix in a row's name is the handle, and the state must hold exactly that.
    EXPECT_EQ(page.h.state().detailValue(), rows.front().mid(QStringLiteral("personRow_p-").size()));
}

TEST(ContactsView, ScopeButtonsChangeTheSections) {
    ContactsPage page;
    ASSERT_TRUE(page.h.click(QStringLiteral("peopleScope_Personal")));
    // The state changes within the click and is checked at once; the sections follow later, so
    // they are polled for up to ten seconds.
    EXPECT_EQ(page.h.state().relationshipFilter(), KivAppState::RelationshipFilter::personal);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page.shown(QStringLiteral("peopleSection_In motion")).isEmpty(); }, 10000));
    ASSERT_TRUE(page.h.click(QStringLiteral("peopleScope_Groups")));
    // The shorter prefix covers every kind of person row, not just those with "p-".
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.shown(QStringLiteral("personRow_")).isEmpty(); }, 10000));
    ASSERT_TRUE(page.h.click(QStringLiteral("peopleScope_All")));
    // The list lays out its rows (reused ones too) at its next polish.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return page.shown(QStringLiteral("personRow_p-")).size() == 8; }, 10000))
        << page.shown(QStringLiteral("personRow_p-")).size();
}

TEST(ContactsView, TheRowMenuKeepsAPersonPersonal) {
    ContactsPage page;
    const QStringList rows = page.shown(QStringLiteral("personRow_p-"));
    ASSERT_FALSE(rows.isEmpty());
    const QString handle = rows.front().mid(QStringLiteral("personRow_p-").size());
    ASSERT_TRUE(page.h.click(QStringLiteral("peopleRowMenuButton_p-") + handle));
    page.h.settle(300);
    // The person is not muted yet, so the item offers to keep them personal.
    EXPECT_EQ(page.h.find(QStringLiteral("peopleTogglePersonal"))->property("text").toString(),
              QStringLiteral("Keep personal"));
    ASSERT_TRUE(page.h.click(QStringLiteral("peopleTogglePersonal")));
    page.h.settle(300);
    // Keeping someone personal is stored as a muted handle; there is no separate personal flag to
    // check.
    EXPECT_TRUE(page.h.state().dispositions().mutedHandles.contains(handle.toStdString()));
    EXPECT_TRUE(page.shown(QStringLiteral("peopleSection_Personal")).size());
}

TEST(ActivityBarsView, TheChartNamesItselfAndDrawsTwelveBars) {
    ContactsPage page(QStringLiteral("people/KivActivityBars.qml"),
                      {{QStringLiteral("handleID"), QStringLiteral("nobody")}});
    QQuickItem *chart = page.h.item(QStringLiteral("activityBars"));
    ASSERT_NE(chart, nullptr);
    // Accessible is an attached property, so a plain property() call would not find it.
    // QQmlProperty resolves the dotted name with the item's context.
    EXPECT_EQ(QQmlProperty(chart, QStringLiteral("Accessible.name"), qmlContext(chart)).read().toString(),
              QStringLiteral("Message activity over the last twelve months"));
    EXPECT_EQ(page.shown(QStringLiteral("activityBar_")).size(), 12);
    // Without messages the last bar, index 11 of 0 to 11, keeps a height of 4 instead of
    // vanishing.
    EXPECT_DOUBLE_EQ(page.h.item(QStringLiteral("activityBar_11"))->height(), 4);
}

TEST(BackBarView, AClickClearsTheDetailAndKeepsTheTab) {
    ContactsPage page(QStringLiteral("people/KivBackBar.qml"),
                      {{QStringLiteral("label"), QStringLiteral("People")}});
    // Only the bar is loaded, so the tab and the open person are set on the state directly.
    page.h.state().setTab(KivAppState::Tab::contacts);
    page.h.state().setDetail(KivAppState::Detail{KivAppState::PersonDetail{"+15550100111"}});
    ASSERT_TRUE(page.h.click(QStringLiteral("backBarButton")));
    EXPECT_FALSE(page.h.state().detail().has_value());
    EXPECT_EQ(page.h.state().tab(), KivAppState::Tab::contacts);
}

} // namespace
