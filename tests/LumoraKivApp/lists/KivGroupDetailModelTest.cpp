// The group sheet's view-model: members, the Move menu, the Choose contact picker and delete.
#include "tests/LumoraKivApp/lists/ListSheetsState.hpp"

#include "LumoraKivApp/lists/KivGroupDetailModel.hpp"
#include "tests/support/ModelSignals.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <string>
#include <vector>

using lumora::test::ListSheetsState;
using lumora::test::SheetPerson;

namespace {

// The bare id is the value in primaryGroupByHandle; with "group:" in front it is the list key and
// the key in keepInTouch.
const std::string kA = ListSheetsState::kGroupA;
const std::string kB = ListSheetsState::kGroupB;

// A group sheet for "Core" over a state of its own. `env` is declared before `model`, so the model
// is destroyed first and does not outlive the state it points to. With no one filed, the default
// people are listed as c, a, b; c leads by its open loops.
struct Sheet {
    ListSheetsState env;
    KivGroupDetailModel model;
    explicit Sheet(const std::vector<SheetPerson> &people = {{"a", 1}, {"b", 2}, {"c", 3, 2}}) {
        env.set(people);
        env.addGroup(kA, "Core");
        model.setAppState(&env.state());
        model.setGroupID(QString::fromStdString(kA));
    }
    std::vector<std::string> members() const {
        std::vector<std::string> handles;
        for (const auto &member : model.members())
            handles.push_back(member.handleID);
        return handles;
    }
    // The picker's people as it shows them while open.
    std::vector<std::string> ungrouped() {
        // The picker has no rows while closed, so it is opened just for the reading. This leaves
        // it closed and its filter cleared; a test that needs it open must not call this in
        // between.
        model.setChoosing(true);
        std::vector<std::string> handles;
        const auto *picker = model.candidatesModel();
        for (int row = 0; row < picker->rowCount(); ++row)
            handles.push_back(picker->handleAt(row).toStdString());
        model.setChoosing(false);
        return handles;
    }
    // The decisions in memory. Tests compare them with env.written(), which gives what was saved,
    // as a change must reach both.
    const std::map<std::string, std::string> &filed() {
        return env.state().dispositions().primaryGroupByHandle;
    }
};

} // namespace

// Three people exist but none is filed, so they must not show up in the count.
TEST(GroupDetail, EmptyGroup) {
    Sheet sheet;
    EXPECT_EQ(sheet.model.countText(), QStringLiteral("0 contacts"));
    EXPECT_EQ(sheet.model.membersModel()->rowCount(), 0);
    EXPECT_EQ(sheet.model.name(), QStringLiteral("Core"));
    EXPECT_EQ(sheet.model.listKey(), QString::fromStdString("group:" + kA));
    EXPECT_EQ(sheet.model.deleteTitle(), QStringLiteral("Delete Core?"));
}

// Members are the filed handles that also have a conversation, and the count follows the same
// rule: "a" and "gone" are filed, yet the text says one contact.
TEST(GroupDetail, MembersFollowOpenLoopsAndSkipHandlesWithoutConversation) {
    Sheet sheet;
    sheet.env.file("a", kA);
    sheet.env.file("gone", kA); // filed, but no conversation
    EXPECT_EQ(sheet.members(), std::vector<std::string>{"a"});
    EXPECT_EQ(sheet.model.countText(), QStringLiteral("1 contact"));
    EXPECT_EQ(sheet.ungrouped(), (std::vector<std::string>{"c", "b"}));

    sheet.model.add(QStringLiteral("c")); // the most open loops: listed first
    EXPECT_EQ(sheet.members(), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(sheet.env.written()["primaryGroupByHandle"]["c"], kA);
    EXPECT_EQ(sheet.ungrouped(), std::vector<std::string>{"b"});
}

TEST(GroupDetail, MoveAndRemoveChangeTheFileAndTheMenus) {
    Sheet sheet;
    sheet.env.file("a", kA);
    sheet.env.file("b", kA);
    EXPECT_TRUE(sheet.model.otherGroupRows().isEmpty()); // one group: only the divider and Remove

    sheet.env.addGroup(kB, "Family");
    ASSERT_EQ(sheet.model.otherGroupRows().size(), 1);
    EXPECT_EQ(sheet.model.otherGroupRows()[0].toMap()["id"], QString::fromStdString(kB));

    // A handle has one primary group, so a move overwrites the entry: "a" leaves this group's
    // members without a separate removal.
    sheet.model.moveTo(QStringLiteral("a"), QString::fromStdString(kB));
    EXPECT_EQ(sheet.filed().at("a"), kB);
    EXPECT_EQ(sheet.env.written()["primaryGroupByHandle"]["a"], kB);
    EXPECT_EQ(sheet.members(), std::vector<std::string>{"b"});

    // Removing erases the entry instead of leaving an empty value. "b" can then be picked again,
    // while "a", filed in the other group, cannot.
    sheet.model.removeFromGroup(QStringLiteral("b"));
    EXPECT_FALSE(sheet.filed().contains("b"));
    EXPECT_FALSE(sheet.env.written()["primaryGroupByHandle"].contains("b"));
    EXPECT_TRUE(sheet.members().empty());
    EXPECT_EQ(sheet.model.countText(), QStringLiteral("0 contacts"));
    EXPECT_EQ(sheet.ungrouped(), (std::vector<std::string>{"c", "b"}));
}

TEST(GroupDetail, NoUngroupedPersonNoAddRow) {
    Sheet sheet({{"a"}});
    // The count is right with the picker closed, unlike the picker's rows, so it can decide
    // whether to offer adding at all.
    EXPECT_EQ(sheet.model.ungroupedCount(), 1);
    sheet.env.file("a", kA);
    EXPECT_EQ(sheet.model.ungroupedCount(), 0);
    EXPECT_TRUE(sheet.ungrouped().empty());
}

// The picker narrows to names or handles holding the trimmed text, letter case aside, and holds
// no one while closed; its rows follow the decisions while open.
TEST(GroupDetail, ThePickerFiltersByNameOrHandleOnlyWhileOpen) {
    Sheet sheet({{"+15550100111"}, {"+15550100222"}, {"ana@example.com"}});
    auto *picker = sheet.model.candidatesModel();
    // Checks the model's signals and indexes at each change for the rest of the test, and aborts
    // on the first breach.
    QAbstractItemModelTester tester(picker, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(picker->rowCount(), 0);
    sheet.model.setChoosing(true);
    // "  NAME ANA " can match by name only, since no handle contains that text; the digits match
    // by handle. "0100" is inside both numbers, "222" in just the second.
    struct Case {
        const char *text;
        std::vector<std::string> shown;
    } cases[] = {
        {"", {"+15550100111", "+15550100222", "ana@example.com"}},
        {"  NAME ANA ", {"ana@example.com"}},
        {"0100", {"+15550100111", "+15550100222"}},
        {"222", {"+15550100222"}},
        {"nobody", {}},
    };
    for (const auto &c : cases) {
        picker->setFilterText(QString::fromUtf8(c.text));
        std::vector<std::string> shown;
        for (int row = 0; row < picker->rowCount(); ++row)
            shown.push_back(picker->handleAt(row).toStdString());
        EXPECT_EQ(shown, c.shown) << c.text;
        EXPECT_EQ(picker->count(), static_cast<int>(c.shown.size())) << c.text;
    }
    // A keystroke tells the view once, whatever it hides; spaces around the text change nothing.
    lumora::test::ModelSignals said(picker);
    picker->setFilterText(QStringLiteral("0100"));
    EXPECT_EQ(said.take(), "reset");
    picker->setFilterText(QStringLiteral(" 0100 "));
    EXPECT_EQ(said.take(), "");
    // Filing someone while the picker is open removes that one row instead of resetting the list.
    sheet.model.add(QStringLiteral("+15550100111"));
    EXPECT_EQ(said.take(), "-0..0");
    ASSERT_EQ(picker->rowCount(), 1);
    EXPECT_EQ(picker->handleAt(0), QStringLiteral("+15550100222"));
    // A row past the end gives an empty string.
    EXPECT_EQ(picker->handleAt(1), QString());
    // Closed with a text typed, the rows shown leave at once: the people the text hid are not
    // shown again on their way out.
    picker->setFilterText(QStringLiteral("222"));
    // Drops the signal of the filter change, so that the next take() shows only what closing
    // sends.
    said.take();
    sheet.model.setChoosing(false);
    EXPECT_EQ(said.take(), "-0..0");
    EXPECT_EQ(picker->rowCount(), 0);
    EXPECT_EQ(picker->filterText(), QString());
}

// One decision refreshes the sheet once, however many of the state's signals it sends.
TEST(GroupDetail, ADecisionRefreshesTheSheetOnce) {
    Sheet sheet;
    sheet.model.setChoosing(true);
    int changes = 0;
    // Connected after the setup, so only the signals of the decision below are counted.
    QObject::connect(&sheet.model, &KivGroupDetailModel::changed, [&changes] { ++changes; });
    sheet.model.add(QStringLiteral("a"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(sheet.members(), std::vector<std::string>{"a"});
}

// Both groups get the same third argument and "Zoo" is added first, so neither that value nor the
// order of adding can put "Art" in front. The sheet's own group is not among the rows.
TEST(GroupDetail, OtherGroupsAtOneInstantByName) {
    Sheet sheet;
    sheet.env.addGroup("6F1B1A52-0000-4000-8000-00000000000C", "Zoo", 5);
    sheet.env.addGroup(kB, "Art", 5);
    const auto rows = sheet.model.otherGroupRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()["name"], QStringLiteral("Art"));
    EXPECT_EQ(rows[1].toMap()["name"], QStringLiteral("Zoo"));
}

// Deleting the group erases its members' entries, so "a" is ungrouped again, but the 30 stored
// under the group's list key stays in the saved file.
TEST(GroupDetail, DeleteUnsortsMembersAndKeepsTheRhythm) {
    Sheet sheet;
    sheet.env.file("a", kA);
    sheet.env.state().setKeepInTouch("group:" + kA, 30);
    sheet.model.deleteGroup();
    EXPECT_TRUE(sheet.env.state().dispositions().relationshipGroups.empty());
    EXPECT_FALSE(sheet.filed().contains("a"));
    EXPECT_EQ(sheet.env.written()["keepInTouch"]["group:" + kA], 30);
    EXPECT_EQ(sheet.ungrouped(), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(sheet.model.name(), QStringLiteral("Core")); // the header keeps its copy
}

TEST(GroupDetail, OpenButtonOpensTheConversationEmpty) {
    Sheet sheet;
    std::vector<std::string> links;
    // Replaces the opening of links with a recorder that reports success, so nothing is launched.
    sheet.env.state().openLink = [&links](const std::string &link) {
        links.push_back(link);
        return true;
    };
    sheet.model.openConversation(QStringLiteral("+15550100111"));
    // The sheet's button must build the same link as openMessages with an empty text; comparing
    // the two avoids spelling out the link format here.
    sheet.env.state().openMessages("+15550100111", "");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], links[1]);
}
