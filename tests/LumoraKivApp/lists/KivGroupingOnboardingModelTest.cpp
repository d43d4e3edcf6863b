// The grouping onboarding's rows and actions over a demo state whose classifier suggests what
// the test sets.
#include "tests/LumoraKivApp/lists/ListsPageState.hpp"

#include "LumoraKivApp/lists/KivGroupingOnboardingModel.hpp"

#include <gtest/gtest.h>

using brevane::KivRelationshipClassifier::Category;
using lumora::test::ListsPageState;
using Suggestion = brevane::KivRelationshipClassifier::Suggestion;

namespace {

// Builds a suggestion whose id is "relationship-" plus the person's index, the string the tests
// pass to accept, moveTo and notNow. The handle comes from the same helper as in the picker tests,
// so person 0 here is the "Person 0" that people(3) adds.
Suggestion suggestion(int person, Category category) {
    return {"relationship-" + std::to_string(person),
            ListsPageState::handle(person),
            std::nullopt,
            category,
            {"sponsor", "campaign"},
            2};
}

// Joins a state with three people to the model under test. env is declared before model, so the
// model is destroyed first, while the state it was given still exists.
struct OnboardingSheet {
    ListsPageState env{true};
    KivGroupingOnboardingModel model;
    explicit OnboardingSheet(std::vector<Suggestion> suggestions) {
        // People and suggestions are in place before the model gets the state, so its first look
        // already finds both.
        env.people(3);
        env.classifier.list = std::move(suggestions);
        model.setAppState(&env.state());
    }
    // Returns a reference to the stored decisions, so a call made after an action sees what that
    // action changed.
    const KivAppState::State &decisions() { return env.state().dispositions(); }
};

} // namespace

// The suggestion carries a category but no group name, symbol or accent, so the row has to derive
// those three from the category. Reading the rows must not create the group they describe.
TEST(GroupingOnboarding, RowsShowTheSuggestedGroupAndTheCount) {
    OnboardingSheet sheet({suggestion(0, Category::brands)});
    EXPECT_EQ(sheet.model.countText(), QStringLiteral("1 left"));
    const auto rows = sheet.model.rows();
    ASSERT_EQ(rows.size(), 1);
    const auto row = rows[0].toMap();
    EXPECT_EQ(row.value("name").toString(), QStringLiteral("Person 0"));
    EXPECT_EQ(row.value("groupName").toString(), QStringLiteral("Brands & Partners"));
    EXPECT_EQ(row.value("groupSymbol").toString(), QStringLiteral("sparkles"));
    EXPECT_EQ(row.value("accent").toString(), QStringLiteral("coral"));
    EXPECT_EQ(row.value("terms").toStringList(), (QStringList{"sponsor", "campaign"}));
    EXPECT_TRUE(sheet.decisions().relationshipGroups.empty()); // drawing stores nothing
}

// The second accept has to find the group made by the first and file into it, instead of making
// another with the same name.
TEST(GroupingOnboarding, AcceptingTwoOfOneCategoryMakesOneGroup) {
    OnboardingSheet sheet({suggestion(0, Category::brands), suggestion(1, Category::brands)});
    sheet.model.accept(QStringLiteral("relationship-0"));
    sheet.model.accept(QStringLiteral("relationship-1"));
    // Must be an ASSERT, because front() on an empty vector is undefined.
    ASSERT_EQ(sheet.decisions().relationshipGroups.size(), 1U);
    const auto &group = sheet.decisions().relationshipGroups.front();
    EXPECT_EQ(group.name, "Brands & Partners");
    // at() throws when the person was not filed, so a missing entry fails the test instead of
    // comparing with an empty id.
    EXPECT_EQ(sheet.decisions().primaryGroupByHandle.at(ListsPageState::handle(0)), group.id);
    EXPECT_EQ(sheet.decisions().primaryGroupByHandle.at(ListsPageState::handle(1)), group.id);
    EXPECT_TRUE(sheet.model.isEmpty());
    EXPECT_EQ(sheet.model.countText(), QStringLiteral("0 left"));
}

TEST(GroupingOnboarding, MoveToFilesIntoThatGroupAndMakesNone) {
    OnboardingSheet sheet({suggestion(0, Category::brands)});
    sheet.env.state().createGroup("Core Team", "person.2.fill", lumora::KivGroupAccent::slate);
    // The new group's id is read back through the model, the same way a caller of moveTo would get
    // it.
    const auto groups = sheet.model.groups();
    ASSERT_EQ(groups.size(), 1);
    const auto groupID = groups[0].toMap().value("id").toString();

    sheet.model.moveTo(QStringLiteral("relationship-0"), groupID);
    // Still the one group created above: the suggested "Brands & Partners" is not made when the
    // person goes elsewhere.
    EXPECT_EQ(sheet.decisions().relationshipGroups.size(), 1U);
    EXPECT_EQ(sheet.decisions().primaryGroupByHandle.at(ListsPageState::handle(0)), groupID.toStdString());
    EXPECT_TRUE(sheet.model.rows().isEmpty());
}

// Two suggestions are needed here: dismissing the first must record its id and leave the second in
// the rows.
TEST(GroupingOnboarding, NotNowDismissesWithoutFiling) {
    OnboardingSheet sheet({suggestion(0, Category::media), suggestion(1, Category::talent)});
    sheet.model.notNow(QStringLiteral("relationship-0"));
    EXPECT_TRUE(sheet.decisions().dismissedSuggestionIDs.count("relationship-0"));
    EXPECT_TRUE(sheet.decisions().primaryGroupByHandle.empty());
    ASSERT_EQ(sheet.model.rows().size(), 1);
    EXPECT_EQ(sheet.model.rows()[0].toMap().value("id").toString(), QStringLiteral("relationship-1"));
}

// The state still has three people, so the empty list comes from there being no suggestions.
// finish() works without any accept or dismissal before it.
TEST(GroupingOnboarding, EmptyListIsReadyAndDoneRecordsTheFinish) {
    OnboardingSheet sheet({});
    EXPECT_TRUE(sheet.model.isEmpty());
    EXPECT_EQ(sheet.model.countText(), QStringLiteral("0 left"));
    sheet.model.finish();
    EXPECT_TRUE(sheet.decisions().groupingOnboardingCompleted);
}
