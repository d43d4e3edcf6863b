#include "LumoraKivApp/lists/KivListsNeighbours.hpp"

#include "tests/LumoraKivApp/intelligence/PassTestEnv.hpp"
#include "tests/LumoraKivApp/lists/ListsTestThreads.hpp"

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::test;
using namespace lumora::test::lists;

TEST(KivListsNeighbours, ReplaceOnlyTheirOwnStandIns) {
    // No relay is given, so the business verdict at the end is reached without a relay reply.
    PassEnv env(nullptr);
    KivStandInNeighbours standIns;
    KivListsNeighbours lists(env.services, [] { return kNow; });
    const KivNeighbours before = standIns.neighbours();
    const KivNeighbours after = lists.replacing(before);
    EXPECT_NE(after.classifier, before.classifier);
    EXPECT_NE(after.starterLists, before.starterLists);
    EXPECT_NE(after.typeDrafting, before.typeDrafting);
    EXPECT_EQ(after.draftComposer, before.draftComposer);
    EXPECT_EQ(after.messagesSender, before.messagesSender);

    // The classifier neighbour is the keyword classifier.
    brevane::ContactThread thread = twoWay("+15550100111", 6);
    thread.messages.push_back(them("The contract and the invoice are ready"));
    const auto suggestions = after.classifier->suggestions({thread}, kNow);
    // Stops the test on a wrong size, because the next check indexes element 0.
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0].category, brevane::KivRelationshipClassifier::Category::business);
}
