// The Lists page's view-model over a small state, without QML: the live counts, the cards' texts,
// the strips, the navigation and the drop that files a person into a group.
#include "tests/LumoraKivApp/lists/ListsPageState.hpp"

#include "LumoraKivApp/lists/KivWorkspaceModel.hpp"
#include "tests/support/ModelSignals.hpp"
#include "tests/support/ModelTester.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using lumora::KivGroupAccent;
using lumora::KivRelationshipGroup;
using lumora::KivSavedSmartList;
using lumora::test::ListsPageState;
namespace fs = std::filesystem;

namespace {

using Relationship = KivAppState::Relationship;

// Only the id and the handle vary, so two items with the same handle stand for one person with two
// things to answer.
brevane::KivWorkQueue::Item item(const std::string &id, const std::string &handle) {
    return brevane::KivWorkQueue::Item(id, brevane::KivWorkQueue::Kind::reply, handle, std::nullopt, "Answer",
                                       "reason", brevane::RawMessage{}, 1, 1);
}

// The creation date is a parameter because the page orders its group cards by it; symbol and
// accent are fixed as no test here looks at them.
KivRelationshipGroup group(const std::string &id, const std::string &name, brevane::Date createdAt) {
    return {id, name, "star.fill", KivGroupAccent::plum, std::nullopt, createdAt};
}

const std::string kGroupA = "6F1B1A52-0000-4000-8000-00000000000A";
const std::string kGroupB = "6F1B1A52-0000-4000-8000-00000000000B";

// The state comes first so that it outlives the model, which keeps a pointer to it.
struct WorkspacePage {
    ListsPageState env;
    KivWorkspaceModel model;
    WorkspacePage() { model.setAppState(&env.state()); }
};

} // namespace

TEST(WorkspaceTexts, GroupCardLinesCountsAndOverflow) {
    struct Case {
        int members;
        const char *line;
        const char *count;
        const char *overflow;
    };
    // The line shows at most three names and the overflow counts the rest: 25 members give three
    // names and "+22". Each name sits between U+2068 and U+2069, the Unicode isolate marks, so
    // that a right-to-left name cannot reorder its neighbours or the dots. An empty group shows
    // the drop hint instead, and one member takes the singular "1 person".
    const Case cases[] = {
        {0, "Drop a contact here", "0 people", ""},
        {1, "\u2068P0\u2069", "1 person", ""},
        {3, "\u2068P0\u2069 \u00B7 \u2068P1\u2069 \u00B7 \u2068P2\u2069", "3 people", ""},
        {4, "\u2068P0\u2069 \u00B7 \u2068P1\u2069 \u00B7 \u2068P2\u2069", "4 people", "+1"},
        {25, "\u2068P0\u2069 \u00B7 \u2068P1\u2069 \u00B7 \u2068P2\u2069", "25 people", "+22"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.members);
        KivWorkspaceModel::GroupCard card{group(kGroupA, "Core", {}), {}};
        for (int i = 0; i < c.members; ++i) {
            Relationship member;
            member.id = member.handleID = "h" + std::to_string(i);
            member.name = "P" + std::to_string(i);
            card.members.push_back(member);
        }
        EXPECT_EQ(card.memberLine(), c.line);
        EXPECT_EQ(KivWorkspaceModel::countText(static_cast<std::int64_t>(card.members.size())), c.count);
        EXPECT_EQ(card.overflow(), c.overflow);
    }
    // No thousands separator is put in.
    EXPECT_EQ(KivWorkspaceModel::countText(1000), "1000 people");
    EXPECT_EQ(KivWorkspaceModel::suggestionTitle(1), "1 person is ready to sort");
    EXPECT_EQ(KivWorkspaceModel::suggestionTitle(2), "2 people are ready to sort");
}

TEST(WorkspaceModel, LiveCardsCountPeopleAndShowAtZero) {
    WorkspacePage page;
    // The three cards are there before any person exists; a count of zero does not hide one.
    auto cards = page.model.liveCards();
    ASSERT_EQ(cards.size(), 3U);
    for (const auto &card : cards)
        EXPECT_EQ(card.count, 0) << card.title;

    page.env.people(3);
    page.env.state().setAllWorkItems({item("a", ListsPageState::handle(0)),
                                      item("b", ListsPageState::handle(0)),
                                      item("c", ListsPageState::handle(1))});
    // One kept-personal handle with a relationship, one without.
    page.env.decide([](auto &d) { d.mutedHandles = {ListsPageState::handle(2), "+19990000000"}; });

    cards = page.model.liveCards();
    EXPECT_EQ(cards[0].title, "Needs you");
    // Three items belong to two people, because the first person has two of them, and the card
    // counts people.
    EXPECT_EQ(cards[0].count, 2);
    EXPECT_EQ(cards[2].title, "Personal");
    // Two handles are kept personal, but the one without a relationship is not counted.
    EXPECT_EQ(cards[2].count, 1);
    const auto rows = page.model.liveCardRows();
    // Each row also carries the filter that its card opens, and an accessible name that joins the
    // title and the count.
    EXPECT_EQ(rows[1].toMap().value("filter").toString(), QStringLiteral("Quiet"));
    EXPECT_EQ(rows[0].toMap().value("accessibleName").toString(), QStringLiteral("Needs you, 2 people"));
}

TEST(WorkspaceModel, SavedListsTagAndKeepStoredOrderAtOneInstant) {
    WorkspacePage page;
    const brevane::Date at = page.env.env.now;
    // The first two lists share one instant and the third is older, which tests the order by date
    // and the tie in one go. The first has a handle list that is present but empty, while the
    // others have none at all.
    page.env.decide([at](auto &d) {
        d.savedSmartLists = {KivSavedSmartList{"6F1B1A52-0000-4000-8000-000000000001", "Fixed", "picked",
                                               std::vector<std::string>{}, at},
                             KivSavedSmartList{"6F1B1A52-0000-4000-8000-000000000002", "Live one",
                                               "quiet for 2 weeks", std::nullopt, at},
                             KivSavedSmartList{"6F1B1A52-0000-4000-8000-000000000003", "Older", "quiet",
                                               std::nullopt, at.adding(-60)}};
    });
    const auto cards = page.model.savedListCards();
    ASSERT_EQ(cards.size(), 3U);
    // The oldest list comes first although it was stored last.
    EXPECT_EQ(cards[0].list.name, "Older");
    EXPECT_EQ(cards[1].list.name, "Fixed");
    // The tag depends on whether a handle list is present, not on whether it has entries: the
    // empty one still counts as a fixed selection, and a list without one reads "Live".
    EXPECT_EQ(cards[1].tag(), "Ostrel selected");
    EXPECT_EQ(cards[2].list.name, "Live one");
    EXPECT_EQ(cards[2].tag(), "Live");
}

TEST(WorkspaceModel, GroupsAtOneInstantByNameAndManualRowOnlyWithoutGroups) {
    WorkspacePage page;
    EXPECT_TRUE(page.model.showsManualRow());
    const brevane::Date at = page.env.env.now;
    page.env.decide([at](auto &d) {
        // Both groups carry the same instant and are stored as Zeta, Alpha, so the order expected
        // below can only come from the name. Saved lists differ here: on a tie they keep the
        // stored order.
        d.relationshipGroups = {group(kGroupA, "Zeta", at), group(kGroupB, "Alpha", at)};
    });
    const auto cards = page.model.groupCards();
    ASSERT_EQ(cards.size(), 2U);
    EXPECT_EQ(cards[0].group.name, "Alpha");
    EXPECT_EQ(cards[1].group.name, "Zeta");
    // The manual row is shown only while there are no groups, so adding them takes it away.
    EXPECT_FALSE(page.model.showsManualRow());
}

TEST(WorkspaceModel, MergeRowsActOnTheirOwnProposal) {
    using Proposal = brevane::PersonResolver::MergeProposal;
    // Two proposals about four different people, so acting on one has no reason to touch the
    // other.
    const std::vector<Proposal> proposals{{"merge:p2:p1", "p2", "p1", "Jordan Reyes"},
                                          {"merge:p4:p3", "p4", "p3", "Sam Park"}};
    struct Case {
        const char *name;
        bool merge;       // "Merge" on the second row, else "Not the same" on the first
        const char *left; // the row that stays
    };
    // The two cases act on opposite rows: "Not the same" removes the first and leaves Sam Park,
    // while "Merge" removes the second and leaves Jordan Reyes. An action that ignored its id and
    // took a fixed row would fail one of them.
    for (const Case c : {Case{"not the same", false, "Same person? Sam Park"},
                         Case{"merge", true, "Same person? Jordan Reyes"}}) {
        SCOPED_TRACE(c.name);
        WorkspacePage page;
        page.env.state().setMergeProposals(proposals);
        auto rows = page.model.mergeProposalRows();
        ASSERT_EQ(rows.size(), 2U);
        EXPECT_EQ(rows[0].title(), "Same person? Jordan Reyes");
        EXPECT_EQ(rows[1].title(), "Same person? Sam Park");
        if (c.merge)
            page.model.acceptMerge(QString::fromStdString(proposals[1].id));
        else
            page.model.dismissMerge(QString::fromStdString(proposals[0].id));
        rows = page.model.mergeProposalRows();
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0].title(), c.left);
        // Lets a switch of the corpus that is still running finish before the page, and the state
        // with it, is destroyed at the end of the loop body.
        lumora::test::processUntil([&] { return !page.env.state().isSwitchingCorpus(); });
    }
}

TEST(WorkspaceModel, StarterNoticeFollowsTheStateFlag) {
    WorkspacePage page;
    int changes = 0;
    QObject::connect(&page.model, &KivWorkspaceModel::changed, [&] { ++changes; });
    EXPECT_FALSE(page.model.isFillingStarterLists());
    page.env.state().setFillingStarterLists(true);
    EXPECT_TRUE(page.model.isFillingStarterLists());
    // At least one signal is required; the exact number is left open, so the model may announce
    // the change more than once.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(KivWorkspaceModel::starterNotice(),
              QStringLiteral(
                  "Ostrel is reading your history and sorting people into these lists. They\u2019ll fill "
                  "in over the next minute."));
}

TEST(WorkspaceModel, NavigationSetsFilterThenTabOrTheDetail) {
    WorkspacePage page;
    page.model.openPeopleView(QStringLiteral("Quiet"));
    // The filter is set along with the tab, so the contacts page opens already narrowed to quiet
    // people.
    EXPECT_EQ(page.env.state().relationshipFilter(), KivAppState::RelationshipFilter::quiet);
    EXPECT_EQ(page.env.state().tab(), KivAppState::Tab::contacts);

    // Puts the page back on its own tab before the detail steps, as the call above moved it to
    // contacts.
    page.env.state().setTab(KivAppState::Tab::relationships);
    page.model.openGroup(QString::fromStdString(kGroupA));
    // No group with this id exists in the state: opening only records the id as the detail and
    // does not look the group up.
    EXPECT_EQ(page.env.state().detail(), KivAppState::Detail(KivAppState::GroupDetail{kGroupA}));
    page.model.openSmartList(QString::fromStdString(kGroupB));
    EXPECT_EQ(page.env.state().detail(), KivAppState::Detail(KivAppState::SmartListDetail{kGroupB}));
    EXPECT_FALSE(page.model.showingNewGroup());
}

TEST(WorkspaceModel, DropFilesTheFirstTextAndSaves) {
    const std::string ann = ListsPageState::handle(0);
    const std::string bob = ListsPageState::handle(1);
    struct Case {
        const char *name;
        std::string before; // Ann's group before the drop; empty for none
        QStringList texts;
        bool accepted;
        std::string annAfter;
        std::string bobAfter;
    };
    // Only the first text counts, so with two texts Bob stays unfiled. An empty drop is refused.
    // Dropping onto the group the person is already in is accepted, and a person from A moves
    // rather than being in both. Text that matches no person is still accepted and is stored with
    // its spaces.
    const Case cases[] = {
        {"one text", "", {QString::fromStdString(ann)}, true, kGroupB, ""},
        {"two texts", "", {QString::fromStdString(ann), QString::fromStdString(bob)}, true, kGroupB, ""},
        {"no text", "", {}, false, "", ""},
        {"same group", kGroupB, {QString::fromStdString(ann)}, true, kGroupB, ""},
        {"moved from A", kGroupA, {QString::fromStdString(ann)}, true, kGroupB, ""},
        {"unknown text kept unchanged", "", {QStringLiteral(" a word ")}, true, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WorkspacePage page;
        page.env.people(2);
        const brevane::Date at = page.env.env.now;
        page.env.decide([&](auto &d) {
            // B is created after A, which fixes the card order: the checks below can rely on A
            // being card 0 and B card 1.
            d.relationshipGroups = {group(kGroupA, "A", at), group(kGroupB, "B", at.adding(1))};
            if (!c.before.empty()) d.primaryGroupByHandle[ann] = c.before;
        });
        // Clears away a file the setup may have written, so that one found after the drop must
        // come from the drop itself. Removing a file that does not exist is not an error for
        // std::filesystem.
        fs::remove(page.env.decisionsFile());

        EXPECT_EQ(page.model.dropOnGroup(QString::fromStdString(kGroupB), c.texts), c.accepted);

        const auto &map = page.env.state().dispositions().primaryGroupByHandle;
        // Returns an empty string for an unfiled handle, matching the empty fields in the table;
        // calling at on a missing key would throw.
        const auto groupOf = [&map](const std::string &h) {
            return map.count(h) ? map.at(h) : std::string();
        };
        EXPECT_EQ(groupOf(ann), c.annAfter);
        EXPECT_EQ(groupOf(bob), c.bobAfter);
        // A drop saves exactly when it is accepted. That includes the drop onto the same group,
        // which changes no one's place but still writes the file.
        EXPECT_EQ(fs::exists(page.env.decisionsFile()), c.accepted);
        if (std::string(c.name) == "unknown text kept unchanged") {
            // The key is compared with both spaces in place, so the text was neither trimmed nor
            // otherwise normalized.
            EXPECT_EQ(groupOf(" a word "), kGroupB);
        }
        const auto cards = page.model.groupCards();
        EXPECT_EQ(cards[0].members.size(), c.before == kGroupA && !c.accepted ? 1U : 0U);
        // Counts people, not stored keys: after the unknown word is filed under B, the card still
        // shows no members.
        EXPECT_EQ(cards[1].members.size(), c.annAfter == kGroupB ? 1U : 0U);
    }
}

// The page's list models follow each drop piecewise: the person leaves the unsorted strip (one
// remove), only the cards whose members changed say so, and nothing resets; the rows after are
// those of a model made afresh over the same state.
TEST(WorkspaceModel, ADropChangesOnlyTheRowsItTouches) {
    WorkspacePage page;
    page.env.people(6);
    const brevane::Date at = page.env.env.now;
    page.env.decide([&](auto &d) {
        // Person 0 starts in A and the other five are unsorted, so the strip begins with persons
        // 5, 4, 3, 2, 1.
        d.relationshipGroups = {group(kGroupA, "A", at), group(kGroupB, "B", at.adding(1))};
        d.primaryGroupByHandle[ListsPageState::handle(0)] = kGroupA;
    });
    QAbstractItemModel *chips = page.model.ungroupedChipsModel();
    QAbstractItemModel *cards = page.model.groupCardsModel();
    QAbstractItemModel *live = page.model.liveCardsModel();
    // Attached after the setup, so only signals from the drops are recorded.
    lumora::test::ModelTester chipsTester(chips), cardsTester(cards), liveTester(live);
    lumora::test::ModelSignals chipSignals(chips), cardSignals(cards), liveSignals(live);
    struct Case {
        const char *name;
        std::string text;
        const char *chips;
        const char *cards;
    };
    // The cases share one page and build on each other, so their order matters: the third expects
    // person 0 to be on B already because the second put them there. In the expected texts "-2..2"
    // is the removal of row 2 and "~0..1" a change in rows 0 to 1.
    const Case cases[] = {
        // The unsorted strip is newest first: person 3 is its third chip.
        {"an unsorted person onto B", ListsPageState::handle(3), "-2..2", "~1..1"},
        {"from A onto B", ListsPageState::handle(0), "", "~0..1"},
        {"onto the list they are on", ListsPageState::handle(0), "", ""},
        {"a word that is no handle", " a word ", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            page.model.dropOnGroup(QString::fromStdString(kGroupB), {QString::fromStdString(c.text)}));
        // Each take has to return only the signals since the last one, otherwise the empty texts
        // expected in the third case would still show the second case's change.
        EXPECT_EQ(chipSignals.take(), c.chips);
        EXPECT_EQ(cardSignals.take(), c.cards);
        // Filing people into groups does not alter the live counts, so this model must stay silent
        // throughout.
        EXPECT_EQ(liveSignals.take(), "");
        // Built anew from the state after each drop, it has no earlier rows to patch. Comparing
        // with it catches a signal that looks right while the rows behind it are stale.
        KivWorkspaceModel fresh;
        fresh.setAppState(&page.env.state());
        EXPECT_EQ(lumora::test::modelRows(*chips), lumora::test::modelRows(*fresh.ungroupedChipsModel()));
        EXPECT_EQ(lumora::test::modelRows(*cards), lumora::test::modelRows(*fresh.groupCardsModel()));
        EXPECT_EQ(lumora::test::modelRows(*live), lumora::test::modelRows(*fresh.liveCardsModel()));
    }
    // Five were unsorted at the start and only person 3 left the strip. Person 0 was never on it,
    // and the unknown word adds no chip.
    EXPECT_EQ(chips->rowCount(), 4);
}
