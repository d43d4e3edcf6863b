// The group sheet's view-model: members, the Move and Choose contact menus, and delete.
#include "tests/LumoraKivApp/lists/ListSheetsState.hpp"

#include "LumoraKivApp/lists/KivGroupDetailModel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lumora::test::ListSheetsState;
using lumora::test::SheetPerson;

namespace {

const std::string kA = ListSheetsState::kGroupA;
const std::string kB = ListSheetsState::kGroupB;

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
    std::vector<std::string> ungrouped() const {
        std::vector<std::string> handles;
        for (const auto &row : model.ungroupedRows())
            handles.push_back(row.toMap()["handleID"].toString().toStdString());
        return handles;
    }
    const std::map<std::string, std::string> &filed() {
        return env.state().dispositions().primaryGroupByHandle;
    }
};

} // namespace

TEST(GroupDetail, EmptyGroup) {
    Sheet sheet;
    EXPECT_EQ(sheet.model.countText(), QStringLiteral("0 contacts"));
    EXPECT_TRUE(sheet.model.memberRows().isEmpty());
    EXPECT_EQ(sheet.model.name(), QStringLiteral("Core"));
    EXPECT_EQ(sheet.model.listKey(), QString::fromStdString("group:" + kA));
    EXPECT_EQ(sheet.model.deleteTitle(), QStringLiteral("Delete Core?"));
}

TEST(GroupDetail, MembersFollowOpenLoopsAndSkipHandlesWithoutConversation) {
    Sheet sheet;
    sheet.env.file("a", kA);
    sheet.env.file("gone", kA); // filed, but no conversation
    EXPECT_EQ(sheet.members(), std::vector<std::string>{"a"});
    EXPECT_EQ(sheet.model.countText(), QStringLiteral("1 contacts"));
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

    sheet.model.moveTo(QStringLiteral("a"), QString::fromStdString(kB));
    EXPECT_EQ(sheet.filed().at("a"), kB);
    EXPECT_EQ(sheet.env.written()["primaryGroupByHandle"]["a"], kB);
    EXPECT_EQ(sheet.members(), std::vector<std::string>{"b"});

    sheet.model.removeFromGroup(QStringLiteral("b"));
    EXPECT_FALSE(sheet.filed().contains("b"));
    EXPECT_FALSE(sheet.env.written()["primaryGroupByHandle"].contains("b"));
    EXPECT_TRUE(sheet.members().empty());
    EXPECT_EQ(sheet.model.countText(), QStringLiteral("0 contacts"));
    EXPECT_EQ(sheet.ungrouped(), (std::vector<std::string>{"c", "b"}));
}

TEST(GroupDetail, NoUngroupedPersonNoAddRow) {
    Sheet sheet({{"a"}});
    sheet.env.file("a", kA);
    EXPECT_TRUE(sheet.model.ungroupedRows().isEmpty());
}

TEST(GroupDetail, OtherGroupsAtOneInstantByName) {
    Sheet sheet;
    sheet.env.addGroup("6F1B1A52-0000-4000-8000-00000000000C", "Zoo", 5);
    sheet.env.addGroup(kB, "Art", 5);
    const auto rows = sheet.model.otherGroupRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()["name"], QStringLiteral("Art"));
    EXPECT_EQ(rows[1].toMap()["name"], QStringLiteral("Zoo"));
}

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
    sheet.env.state().openLink = [&links](const std::string &link) {
        links.push_back(link);
        return true;
    };
    sheet.model.openConversation(QStringLiteral("+15550100111"));
    sheet.env.state().openMessages("+15550100111", "");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], links[1]);
}
