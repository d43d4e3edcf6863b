// The group sheet over a large address book, as the user meets it: the real QML offscreen, its
// "Choose contact" picker searched and chosen from by keyboard and by mouse.
#include "tests/LumoraKivApp/lists/ListsPageState.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <string>

using lumora::test::guiApp;
using lumora::test::ListsPageState;
using lumora::test::QmlPageHarness;

namespace {

// Indexes run from 0 to 4999, and the match counts below rest on that. A search for "person 12"
// finds 1 + 10 + 100 = 111 names, and with more than 12,000 people the five-digit numbers would
// join them.
constexpr int kPeople = 5'000;
const std::string kGroup = "6F1B1A52-0000-4000-8000-00000000000A";

QString pickerHandle(int i) { return QString::fromStdString(ListsPageState::handle(i)); }

// Owns the loaded sheet for one test: a group called "Crew" with two members, and the rest of the
// address book left as candidates.
struct PickerSheet {
    // The comma expression runs guiApp() before h is built, since members are initialised in the
    // order they are declared. Moving this line below h would build the harness first.
    bool app = (guiApp(), true);
    QmlPageHarness h{QStringList{}};
    PickerSheet() {
        std::vector<brevane::ContactThread> threads;
        std::map<std::string, std::string> names;
        const brevane::Date now = h.state().now();
        for (int i = 0; i < kPeople; ++i) {
            const std::string id = ListsPageState::handle(i);
            // The last messages lie one day plus i seconds back, so no two threads share a time:
            // person 0 wrote 86,400 seconds ago, person 4999 wrote 91,399 seconds ago.
            threads.push_back(
                {id, std::nullopt, std::nullopt, {{now.adding(-86'400.0 - i), false, "Hello", true}}});
            names[id] = "Person " + std::to_string(i);
        }
        h.state().setNames(names);
        h.state().setThreads(threads);
        // This is a copy, because auto drops the reference. The edits reach the state when the
        // copy is handed back to setDispositions.
        auto decisions = h.state().dispositions();
        decisions.relationshipGroups.push_back(
            {kGroup, "Crew", "star.fill", lumora::KivGroupAccent::ocean, std::nullopt, now});
        // Persons 0 and 1 are members from the start, which gives "2 contacts" and 4,998
        // candidates.
        decisions.primaryGroupByHandle[ListsPageState::handle(0)] = kGroup;
        decisions.primaryGroupByHandle[ListsPageState::handle(1)] = kGroup;
        h.state().setDispositions(decisions);
        QObject *root =
            h.load(QStringLiteral("qrc:/LumoraKiv/lists/KivRelationshipGroupDetailView.qml"),
                   {{QStringLiteral("groupID"), QString::fromStdString(kGroup)}}, QSize(620, 580));
        // A constructor cannot use ASSERT, which returns a value-less result from the function, so
        // a failed load is reported here with the QML warnings and the test carries on.
        EXPECT_NE(root, nullptr) << h.warnings().join('\n').toStdString();
        // Key events go to the item with active focus, so the window is made active first. The
        // result of the wait is dropped, so a timeout is not itself a failure.
        h.window()->requestActivate();
        (void)QTest::qWaitForWindowActive(h.window());
    }
    // A test that uses this sheet also fails if the harness holds a QML warning when the sheet
    // goes away.
    ~PickerSheet() { EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString(); }

    QObject *candidates() {
        return h.find(QStringLiteral("groupDetailModel"))->property("candidates").value<QObject *>();
    }
    // Opens the picker and waits until its search field has the keyboard.
    void openPicker() {
        // A failed ASSERT leaves this helper but not the test that called it, which goes on with
        // its next line.
        ASSERT_TRUE(h.click(QStringLiteral("chooseContactButton")));
        ASSERT_TRUE(h.until([&] {
            // The field is looked up anew at each poll, and a null result counts as not ready yet.
            QQuickItem *field = h.item(QStringLiteral("chooseContactPickerSearch"));
            return field && field->hasActiveFocus() && h.popupsAtRest();
        }));
    }
    bool pickerOpen() { return h.find(QStringLiteral("chooseContactPicker"))->property("visible").toBool(); }
    // The picker's rows made now, for people on no list.
    int rowsMade() {
        int made = 0;
        // The underscore in the prefix matters: "chooseContactPicker" and "chooseContactButton" do
        // not start with "choose_" and so are not counted as rows.
        for (QQuickItem *item : h.allItems())
            made += item->objectName().startsWith(QLatin1String("choose_")) && item->isVisible() ? 1 : 0;
        return made;
    }
    // Sends one key click per character to the window, so the text lands in whatever has focus.
    // Characters outside Latin-1 would become a zero, so pass Latin-1 text.
    void type(const QString &text) {
        for (const QChar ch : text)
            QTest::keyClick(h.window(), ch.toLatin1());
    }
    // An unfiled person gives an empty string, so a test can compare the result directly. Using
    // find leaves the map as it was.
    std::string groupOf(int i) {
        const auto &filed = h.state().dispositions().primaryGroupByHandle;
        const auto found = filed.find(ListsPageState::handle(i));
        return found == filed.end() ? std::string() : found->second;
    }
    QString countText() { return h.find(QStringLiteral("groupDetailCount"))->property("text").toString(); }
};

} // namespace

TEST(GroupSheetPicker, TypingNarrowsThePickerAndReturnFilesTheHighlightedPerson) {
    PickerSheet sheet;
    EXPECT_EQ(sheet.countText(), QStringLiteral("2 contacts"));
    sheet.openPicker();
    EXPECT_EQ(sheet.candidates()->property("count").toInt(), kPeople - 2);
    // The candidate count is already right when the rows may not exist yet, so the rows are waited
    // for separately.
    ASSERT_TRUE(sheet.h.until([&] { return sheet.rowsMade() > 0; })) << "the list fills once it is laid out";
    EXPECT_LT(sheet.rowsMade(), 100) << "only the rows in sight are made";

    sheet.type(QStringLiteral("PERSON 12"));
    ASSERT_TRUE(sheet.h.until([&] { return sheet.candidates()->property("count").toInt() == 111; }))
        << "12, 120-129 and 1200-1299, letter case aside";
    // The first match, person 12, is highlighted without a key press, so one Down lands on person
    // 120.
    QTest::keyClick(sheet.h.window(), Qt::Key_Down); // the second match
    QTest::keyClick(sheet.h.window(), Qt::Key_Return);
    ASSERT_TRUE(sheet.h.until([&] { return !sheet.pickerOpen(); }));
    EXPECT_EQ(sheet.groupOf(120), kGroup);
    // Person 12 staying unfiled shows that Return took the highlighted row and not the first one.
    EXPECT_EQ(sheet.groupOf(12), "");
    EXPECT_EQ(sheet.countText(), QStringLiteral("3 contacts"));
    EXPECT_TRUE(
        sheet.h.until([&] { return sheet.h.isVisible(QStringLiteral("memberRow_") + pickerHandle(120)); }));
    EXPECT_EQ(sheet.candidates()->property("count").toInt(), 0) << "a closed picker holds no one";

    // Opened again: the search starts empty and the one just filed is no longer offered.
    sheet.openPicker();
    // Three members now, persons 0, 1 and 120, so 4,997 people are offered. The full count also
    // shows that the old search text is gone.
    EXPECT_EQ(sheet.candidates()->property("count").toInt(), kPeople - 3);
    sheet.type(QStringLiteral("nobody by this name"));
    ASSERT_TRUE(
        sheet.h.until([&] { return sheet.h.isVisible(QStringLiteral("chooseContactPickerNoMatch")); }));
    QTest::keyClick(sheet.h.window(), Qt::Key_Return); // nothing to choose
    QTest::keyClick(sheet.h.window(), Qt::Key_Escape);
    ASSERT_TRUE(sheet.h.until([&] { return !sheet.pickerOpen(); }));
    // Escape closes the picker but not the sheet beneath it, and the unchanged count shows that
    // Return without a match filed no one.
    EXPECT_TRUE(sheet.h.isVisible(QStringLiteral("groupDetailSheet")));
    EXPECT_EQ(sheet.countText(), QStringLiteral("3 contacts"));
}

TEST(GroupSheetPicker, AClickOnAMatchFilesThatPerson) {
    PickerSheet sheet;
    sheet.openPicker();
    // The highest index is used, so the match comes from the far end of the list and its row has
    // to be made by the search.
    sheet.type(QStringLiteral("4999"));
    ASSERT_TRUE(sheet.h.until([&] { return sheet.candidates()->property("count").toInt() == 1; }));
    // The model may report its one match before the row is drawn, and the click needs a visible
    // row.
    ASSERT_TRUE(
        sheet.h.until([&] { return sheet.h.isVisible(QStringLiteral("choose_") + pickerHandle(4999)); }));
    ASSERT_TRUE(sheet.h.click(QStringLiteral("choose_") + pickerHandle(4999)));
    // Filing and closing are waited for separately, so the test does not depend on which of them
    // happens first.
    ASSERT_TRUE(sheet.h.until([&] { return sheet.groupOf(4999) == kGroup; }));
    EXPECT_TRUE(sheet.h.until([&] { return !sheet.pickerOpen(); }));
    EXPECT_EQ(sheet.countText(), QStringLiteral("3 contacts"));
}
