// The add-to-list menu's entries (order, divider, marks) and its choices over a real state with
// fixture decisions, and the menu itself opened in a small host.
#include "LumoraKivApp/desk/KivAddToListModel.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

// The person the menus are opened for. Marks depend on this exact string, so a fixture that writes
// the same number without the plus counts as somebody else.
const std::string kHandle = "+15550100111";
const brevane::Date kThen{700'000'000};

// `at` moves the group's time that many seconds past kThen. Groups left at the default 0 share one
// time, which leaves their order to the name, while 5 against 0 puts the second group first.
lumora::KivRelationshipGroup group(const std::string &id, const std::string &name, double at = 0) {
    return {id, name, "star.fill", lumora::KivGroupAccent::plum, std::nullopt, kThen.adding(at)};
}

// The members argument decides what kind of list this is. With std::nullopt the list is live and
// the menu leaves it out; an empty vector is a fixed list that holds nobody yet, which is still
// offered, without a mark.
lumora::KivSavedSmartList list(const std::string &id, std::optional<std::vector<std::string>> members,
                               double at = 0) {
    return {id, "List " + id, "", std::move(members), kThen.adding(at)};
}

// Puts a model over a real state. The fixture decisions go into the state first, then the model
// gets the state, the person and finally the active flag, so the entries read by a test come from
// a fully set up model.
struct Menu {
    Menu(std::vector<lumora::KivRelationshipGroup> groups, std::vector<lumora::KivSavedSmartList> lists,
         std::map<std::string, std::string> primary = {}) {
        // Works on a copy of the decisions and stores it back whole, so whatever else the state's
        // decisions hold stays as it was.
        auto decisions = harness.state().dispositions();
        decisions.relationshipGroups = std::move(groups);
        decisions.savedSmartLists = std::move(lists);
        decisions.primaryGroupByHandle = std::move(primary);
        harness.state().setDispositions(decisions);
        model.setAppState(&harness.state());
        model.setHandleID(QString::fromStdString(kHandle));
        model.setActive(true);
    }
    // "name" for an entry, "name*" when marked, "|" for the divider.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const QVariant &entry : model.entries()) {
            const auto map = entry.toMap();
            // The divider is a flag on the entry below it and no entry of its own. One entry can
            // therefore add two strings here, and an index passed to choose() must not count the
            // "|".
            if (map.value(QStringLiteral("divider")).toBool()) out.push_back("|");
            out.push_back(map.value(QStringLiteral("name")).toString().toStdString() +
                          (map.value(QStringLiteral("marked")).toBool() ? "*" : ""));
        }
        return out;
    }
    // Members are initialised in the order they are declared, so the comma expression makes sure
    // the Qt application exists before the harness and the model are built. The model comes last
    // and is therefore destroyed first, while the state it points to is still alive.
    bool app = (guiApp(), true);
    QmlPageHarness harness{QStringList{}};
    KivAddToListModel model;
};

using Shown = std::vector<std::string>;

// Two rows are easy to misread. With equal times the names compare by code point, so "Zeta" (Z is
// 0x5A) precedes "alpha" (a is 0x61). And the divider belongs to the first fixed list even when no
// group stands above it, hence {"|", "List A"} in the last row.
TEST(KivAddToListModel, OrdersGroupsThenFixedListsAndMarksExactMembers) {
    struct Case {
        const char *what;
        std::vector<lumora::KivRelationshipGroup> groups;
        std::vector<lumora::KivSavedSmartList> lists;
        std::map<std::string, std::string> primary;
        Shown shown;
    } cases[] = {
        {"nothing to offer", {}, {list("live", std::nullopt)}, {}, {}},
        {"only live lists: no divider",
         {group("G1", "Clients")},
         {list("live", std::nullopt)},
         {},
         {"Clients"}},
        {"equal times by code point", {group("G1", "alpha"), group("G2", "Zeta")}, {}, {}, {"Zeta", "alpha"}},
        {"older first",
         {group("G1", "Later", 5), group("G2", "Earlier")},
         {},
         {{kHandle, "G1"}},
         {"Earlier", "Later*"}},
        {"fixed lists after a divider, oldest first",
         {group("G1", "Clients")},
         {list("B", std::vector<std::string>{kHandle}, 2), list("A", std::vector<std::string>{}, 1),
          list("live", std::nullopt)},
         {},
         {"Clients", "|", "List A", "List B*"}},
        {"another form of the number is not a member",
         {},
         {list("A", std::vector<std::string>{"15550100111"})},
         {},
         {"|", "List A"}},
    };
    for (auto &c : cases) {
        // A new menu for each row, so no group, list or mark carries over from the row before.
        Menu menu(c.groups, c.lists, c.primary);
        EXPECT_EQ(menu.shown(), c.shown) << c.what;
    }
}

// The indices are 0 for Alpha, 1 for Beta and 2 for List L, as the divider takes none. A person
// has at most one primary group, so choosing another group moves the mark, whereas a list is
// switched on and off without touching the groups.
TEST(KivAddToListModel, ChoosingMovesThePersonBetweenGroupsAndInAndOutOfLists) {
    Menu menu({group("A", "Alpha"), group("B", "Beta", 1)}, {list("L", std::vector<std::string>{}, 1)},
              {{kHandle, "A"}});
    EXPECT_EQ(menu.shown(), (Shown{"Alpha*", "Beta", "|", "List L"}));
    menu.model.choose(1);
    EXPECT_EQ(menu.shown(), (Shown{"Alpha", "Beta*", "|", "List L"}));
    // Choosing the group that is already marked takes the person out of it and does not fall back
    // to the earlier group, Alpha.
    menu.model.choose(1);
    EXPECT_EQ(menu.shown(), (Shown{"Alpha", "Beta", "|", "List L"}));
    // The key itself must be gone; an empty group id left under the handle would also show no mark
    // but would fail here.
    EXPECT_FALSE(menu.harness.state().dispositions().primaryGroupByHandle.contains(kHandle));
    menu.model.choose(2);
    EXPECT_EQ(menu.shown(), (Shown{"Alpha", "Beta", "|", "List L*"}));
    menu.model.choose(2);
    EXPECT_EQ(menu.shown(), (Shown{"Alpha", "Beta", "|", "List L"}));
    menu.model.choose(9); // out of range
    EXPECT_EQ(menu.shown(), (Shown{"Alpha", "Beta", "|", "List L"}));
}

TEST(KivAddToListModel, TheMenuInAHostShowsTheEntriesWithTheirMarks) {
    // The person is in both the group and the list, so both entries must open checked.
    Menu menu({group("A", "Alpha")}, {list("L", std::vector<std::string>{kHandle})}, {{kHandle, "A"}});
    QObject *root = menu.harness.load(QStringLiteral("qrc:/LumoraKiv/desk/KivAddToListMenu.qml"),
                                      {{QStringLiteral("handleID"), QString::fromStdString(kHandle)}});
    ASSERT_NE(root, nullptr) << menu.harness.warnings().join('\n').toStdString();
    QObject *popup = root->property("menu").value<QObject *>();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->property("title").toString(), QStringLiteral("Add to List"));
    // The entries are looked up after the menu has been opened and given time to settle, since its
    // items need not exist before that.
    QMetaObject::invokeMethod(popup, "open");
    menu.harness.settle(300);
    QObject *alpha = menu.harness.find(QStringLiteral("addToListEntry_0"));
    QObject *shortlist = menu.harness.find(QStringLiteral("addToListEntry_1"));
    ASSERT_TRUE(alpha && shortlist);
    EXPECT_TRUE(alpha->property("checked").toBool());
    EXPECT_TRUE(shortlist->property("checked").toBool());
    // Clicking the checked group has the same effect as choose(0) on the model: the person leaves
    // the group, which shows that the menu's click reaches the state.
    ASSERT_TRUE(menu.harness.click(QStringLiteral("addToListEntry_0")));
    menu.harness.settle(50);
    EXPECT_FALSE(menu.harness.state().dispositions().primaryGroupByHandle.contains(kHandle));
    EXPECT_TRUE(menu.harness.warnings().isEmpty()) << menu.harness.warnings().join('\n').toStdString();
}

} // namespace
