// The list page's rules over a real state: the members of a group or saved list, the four
// figures, the members' open work, the quiet members and the roster badges with their separate
// thresholds, the definitions, and the page's actions; and finding the list again at each change.
#include "LumoraKivApp/people/KivListPageModel.hpp"
#include "tests/LumoraKivApp/people/PageTestState.hpp"

#include <gtest/gtest.h>

namespace {

using lumora::test::PageTestState;
using Item = brevane::KivWorkQueue::Item;

// The two ids differ, so a lookup that mixes up groups and saved lists cannot find the wrong one.
const std::string kGroupID = "A0000000-0000-0000-0000-000000000001";
const std::string kListID = "B0000000-0000-0000-0000-000000000001";

// The item's only date is that of its evidence message; at is how a test orders the items.
Item openListItem(const std::string &id, const std::string &handle, brevane::Date at) {
    return Item(id, brevane::KivWorkQueue::Kind::reply, handle, std::nullopt, "Title " + id, "reason",
                brevane::RawMessage{at, false, "evidence", true}, 1, 1);
}

// Each test changes the state and reads the model's answer. The helpers copy the state's
// decisions, change the copy and set it back whole, so whatever they do not touch is kept.
class ListPage : public testing::Test {
  protected:
    // Members p0, p1, ... quiet the given seconds, in that order, as a list with fixed members.
    void members(const std::vector<double> &quietSeconds) {
        std::vector<brevane::ContactThread> threads;
        std::vector<std::string> handles;
        std::map<std::string, std::string> names;
        for (std::size_t i = 0; i < quietSeconds.size(); ++i) {
            const std::string handle = "p" + std::to_string(i);
            threads.push_back(page.conversation(handle, quietSeconds[i]));
            handles.push_back(handle);
            names[handle] = "Person " + std::to_string(i);
        }
        page.state().setNames(names);
        page.state().setThreads(threads);
        auto decisions = page.state().dispositions();
        // A vector of handles makes the membership fixed, where std::nullopt would make the list
        // live. The assignment replaces earlier saved lists but leaves groups alone.
        decisions.savedSmartLists = {{kListID, "Investors", "who I pitch", handles, brevane::Date{0}}};
        page.state().setDispositions(decisions);
        open("smartList", kListID);
    }
    // Points the model at a group or a saved list and may be called again to switch. The fixed
    // calendar and locale keep date texts independent of the machine.
    void open(const char *kind, const std::string &id) {
        model.setDateSettings(brevane::Calendar("UTC"), "en_US");
        model.setAppState(&page.state());
        model.setKind(kind);
        model.setListID(QString::fromStdString(id));
    }
    // Membership is one group per handle, kept apart from the group itself, so no handles means an
    // empty group. The id is fixed, so a test can add one group only.
    void addGroup(const std::string &name, const std::vector<std::string> &handles) {
        auto decisions = page.state().dispositions();
        decisions.relationshipGroups.push_back({kGroupID, name, "chart.line.uptrend.xyaxis",
                                                lumora::KivGroupAccent::ocean, std::nullopt,
                                                brevane::Date{0}});
        for (const auto &handle : handles)
            decisions.primaryGroupByHandle[handle] = kGroupID;
        page.state().setDispositions(decisions);
    }
    // The figures are 0 members, 1 open loops, 2 gone quiet and 3 active. An empty list has none,
    // so the list needs members before this is called.
    QString stat(int index, const char *key) const { return model.stats()[index].toMap()[key].toString(); }
    // Keeps the order of the rows, so one comparison checks both content and sorting. A missing
    // key shows up as an empty string.
    QStringList column(const QVariantList &rows, const char *key) const {
        QStringList out;
        for (const auto &row : rows)
            out << row.toMap()[key].toString();
        return out;
    }

    PageTestState page;
    // Declared after page, so it is destroyed first and never outlives the state it points to.
    KivListPageModel model;
};

TEST_F(ListPage, GoneQuietShowsTheFiveQuietestMembersStably) {
    // p0 and p2 tie at 40 days and must stay in member order. p1 and p3, at 20 and 15 days, are
    // long enough quiet but fall past the fifth place; p5 at 13 days is below the 14 day limit.
    members({PageTestState::days(40), PageTestState::days(20), PageTestState::days(40),
             PageTestState::days(15), PageTestState::days(60), PageTestState::days(13),
             PageTestState::days(33), PageTestState::days(90)});
    EXPECT_EQ(column(model.quiet(), "days"), (QStringList{"90d", "60d", "40d", "40d", "33d"}));
    EXPECT_EQ(column(model.quiet(), "handleID"), (QStringList{"p7", "p4", "p0", "p2", "p6"}));
    EXPECT_EQ(stat(0, "value"), "8");
    EXPECT_EQ(stat(2, "value"), "5"); // 40, 40, 60, 33, 90
    EXPECT_EQ(stat(2, "tint"), "warm");
}

TEST_F(ListPage, SevenOpenItemsCountAllAndListSix) {
    members({PageTestState::days(1), PageTestState::days(2)});
    std::vector<Item> items;
    // The items are a minute apart with w0 the newest, and alternate between p0 and p1, so w1
    // belongs to Person 1.
    for (int i = 0; i < 7; ++i)
        items.push_back(
            openListItem("w" + std::to_string(i), i % 2 ? "p1" : "p0", page.env.now.adding(-60.0 * i)));
    // The sender is no member, so although this item is as new as w0 it may neither be counted nor
    // listed.
    items.push_back(openListItem("outside", "stranger", page.env.now));
    page.state().setAllWorkItems(items);
    EXPECT_EQ(stat(1, "label"), "Open loops");
    EXPECT_EQ(stat(1, "value"), "7");
    EXPECT_EQ(stat(1, "tint"), "accent");
    // The list stops at six and leaves out w6, the oldest, while the figure above still counts
    // seven.
    EXPECT_EQ(column(model.attention(), "id"), (QStringList{"w0", "w1", "w2", "w3", "w4", "w5"}));
    EXPECT_EQ(model.attention()[1].toMap()["name"], "Person 1");

    // The model is not opened again; it has to follow the state by itself.
    page.state().setAllWorkItems({});
    EXPECT_EQ(stat(1, "value"), "0");
    EXPECT_EQ(stat(1, "tint"), "ink");
    EXPECT_TRUE(model.attention().isEmpty());
}

TEST_F(ListPage, ThresholdsOfTheQuietEntriesFiguresAndBadgesAreSeparate) {
    const double day = brevane::kSecondsPerDay;
    // p0 13 days, p1 14, p2 29, p3 30, p4 muted 45, p5 one loop and p6 two loops at 50.
    members({13 * day, 14 * day, 29 * day, 30 * day, 45 * day, 50 * day, 50 * day});
    page.state().setAllWorkItems({openListItem("a", "p5", page.env.now),
                                  openListItem("b", "p6", page.env.now),
                                  openListItem("c", "p6", page.env.now.adding(-5))});
    page.state().setMuted("p4", true);

    // The badge is chosen by rank. Open work comes before the quiet days, so p5 and p6 show it
    // rather than 50d, and muted p4 shows Personal rather than 45d. From 14 days on the days are
    // shown, and p0 at 13 gets the plain text.
    const struct {
        const char *handle;
        const char *badge;
        const char *tint;
    } cases[] = {
        {"p0", "Last from them", "mutedInk"},
        {"p1", "14d", "warm"},
        {"p2", "29d", "warm"},
        {"p3", "30d", "warm"},
        {"p4", "Personal", "mutedInk"},
        {"p5", "Needs you", "accent"},
        {"p6", "2 open loops", "accent"},
    };
    const auto roster = model.roster();
    ASSERT_EQ(roster.size(), 7);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.handle);
        // Rows are found by handle, so this test does not depend on the order of the roster.
        const auto row = std::find_if(roster.begin(), roster.end(),
                                      [&](const QVariant &r) { return r.toMap()["handleID"] == c.handle; });
        ASSERT_NE(row, roster.end());
        EXPECT_EQ(row->toMap()["badge"], c.badge);
        EXPECT_EQ(row->toMap()["badgeTint"], c.tint);
    }
    // 14 days and more, muted p4 left out, quietest first.
    EXPECT_EQ(column(model.quiet(), "handleID"), (QStringList{"p5", "p6", "p3", "p2", "p1"}));
    // 30 days and more, muted p4 counted; 29 days not.
    EXPECT_EQ(stat(2, "value"), "4");
    // Within 2,592,000 s: p0 to p3 (30 days exactly is still active).
    EXPECT_EQ(stat(3, "label"), "Active \u00B7 30 days");
    // p3, at exactly 30 days, counts both here and among the quiet, so the two figures may add up
    // to more than the members: 4 and 4 of 7.
    EXPECT_EQ(stat(3, "value"), "4");
}

TEST_F(ListPage, ActiveCountsExactlyThirtyDaysOfSeconds) {
    // 30 days are 30 times 86,400, or 2,592,000 s. That value is still active and one second more
    // is not; -60 is a message a minute ahead of now. That leaves two.
    members({2'592'000, 2'592'001, -60});
    EXPECT_EQ(stat(3, "value"), "2") << "a last message after now counts too";
}

TEST_F(ListPage, DefinitionsOfAGroupAFixedListAndALiveList) {
    addGroup("Investors", {});
    open("group", kGroupID);
    EXPECT_EQ(model.definition(), "Curated by you \u2014 drag people in, or ask Ostrel to file them here.");
    EXPECT_EQ(model.listKey(), QString::fromStdString("group:" + kGroupID));
    EXPECT_EQ(model.accent(), "ocean");

    auto decisions = page.state().dispositions();
    // The first list has no fixed members and is live. The second has a fixed but empty vector,
    // which is a different case: its members were chosen, and there are none.
    decisions.savedSmartLists = {{kListID, "Deals", "open deals", std::nullopt, brevane::Date{0}},
                                 {"B0000000-0000-0000-0000-000000000002", "Picked", "who to thank",
                                  std::vector<std::string>{}, brevane::Date{0}}};
    page.state().setDispositions(decisions);
    open("smartList", kListID);
    EXPECT_EQ(model.definition(), "\u201Copen deals\u201D \u2014 matches live as your messages change.");
    EXPECT_EQ(model.listKey(), QString::fromStdString("list:" + kListID));
    EXPECT_EQ(model.symbol(), "sparkle.magnifyingglass");
    // Only the id changes. The kind stays smartList, and the definition must follow at once.
    model.setListID("B0000000-0000-0000-0000-000000000002");
    EXPECT_EQ(model.definition(), "\u201Cwho to thank\u201D \u2014 members chosen by Ostrel from evidence.");
    EXPECT_TRUE(model.isEmpty());
    EXPECT_EQ(model.emptyText(), "Nothing matches this saved view right now. Ostrel can revisit the question "
                                 "with newer context.");
}

TEST_F(ListPage, AnEmptyGroupShowsOnlyItsNoteAndBrowsesPeople) {
    addGroup("Investors", {});
    page.state().setTab(KivAppState::Tab::relationships);
    page.state().setDetail(KivAppState::Detail{KivAppState::GroupDetail{kGroupID}});
    open("group", kGroupID);
    // Existing and having members are separate questions: an empty group is found and still has
    // its page.
    EXPECT_TRUE(model.exists());
    EXPECT_TRUE(model.isEmpty());
    EXPECT_TRUE(model.stats().isEmpty());
    EXPECT_TRUE(model.roster().isEmpty());
    EXPECT_EQ(model.emptyText(),
              "Add people deliberately, or ask Ostrel who belongs in this list based on your history.");

    model.browsePeople();
    EXPECT_EQ(page.state().tab(), KivAppState::Tab::contacts);
    // The detail must go as well, or the group page would still be open over the People tab.
    EXPECT_FALSE(page.state().detail().has_value());
}

TEST_F(ListPage, DeletingTheListClosesItAndKeepsPeopleAndRhythm) {
    members({PageTestState::days(1)});
    // p0 is now in both the group and the saved list, which share the name Investors, so both
    // rounds below expect the same title.
    addGroup("Investors", {"p0"});
    // The rhythm is stored under the same key that listKey gives, with a prefix for the kind.
    page.state().setKeepInTouch("group:" + kGroupID, 30);
    page.state().setKeepInTouch("list:" + kListID, 90);

    const struct {
        const char *kind;
        std::string id;
    } cases[] = {{"group", kGroupID}, {"smartList", kListID}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        open(c.kind, c.id);
        EXPECT_EQ(model.deleteTitle(), "Delete \u201CInvestors\u201D?");
        // The open detail is a person and not the list, which shows that deleting clears whatever
        // detail is set.
        page.state().setDetail(KivAppState::Detail{KivAppState::PersonDetail{"p0"}});
        model.deleteList();
        EXPECT_FALSE(page.state().detail().has_value());
        // The model still holds the id but no longer finds a list for it.
        EXPECT_FALSE(model.exists());
    }
    const auto &decisions = page.state().dispositions();
    EXPECT_TRUE(decisions.relationshipGroups.empty());
    EXPECT_TRUE(decisions.savedSmartLists.empty());
    // The group takes its membership entries with it, so no handle is left pointing at a group
    // that is gone.
    EXPECT_FALSE(decisions.primaryGroupByHandle.contains("p0"));
    // The rhythms stay under their old keys after both deletions, and the person stays too.
    EXPECT_EQ(decisions.keepInTouch.at("group:" + kGroupID), 30);
    EXPECT_EQ(decisions.keepInTouch.at("list:" + kListID), 90);
    EXPECT_EQ(page.state().allRelationships().size(), 1u);
}

TEST_F(ListPage, AskOstrelAsksForAReviewOfTheList) {
    addGroup("Investors", {});
    open("group", kGroupID);
    model.askOstrel();
    EXPECT_EQ(page.state().tab(), KivAppState::Tab::agent);
    // Asking switches to the agent tab and sends exactly one query, with the list's name in it.
    ASSERT_EQ(page.engine.queries.size(), 1u);
    EXPECT_EQ(page.engine.queries[0],
              "Review my list \u201CInvestors\u201D. Tell me what has changed, who needs me, who has "
              "gone quiet, and the most useful next moves.");
    // The user named the type: their own words do not mark the run.
    EXPECT_EQ(page.engine.marked, std::vector<bool>{false});
}

TEST_F(ListPage, TheListIsFoundAgainAtEveryChange) {
    // No list has this id, so the model is set up but finds nothing.
    open("group", "A0000000-0000-0000-0000-00000000FFFF");
    EXPECT_FALSE(model.exists());

    // members() also opens the new list, so the model moves from the unknown group to it.
    members({PageTestState::days(1)});
    EXPECT_EQ(model.name(), "Investors");
    auto decisions = page.state().dispositions();
    decisions.savedSmartLists[0].name = "Backers";
    // Neither this rename nor the removal below opens the list again. A model that kept its own
    // copy would still say Investors.
    page.state().setDispositions(decisions);
    EXPECT_EQ(model.name(), "Backers");
    decisions.savedSmartLists.clear();
    page.state().setDispositions(decisions);
    EXPECT_FALSE(model.exists());
}

TEST_F(ListPage, RowsOpenThatPerson) {
    members({PageTestState::days(1)});
    // The handle alone is enough: the page sets the person as the state's detail, replacing the
    // list.
    model.openPerson("p0");
    ASSERT_TRUE(page.state().detail().has_value());
    EXPECT_EQ(*page.state().detail(), KivAppState::Detail{KivAppState::PersonDetail{"p0"}});
}

} // namespace
