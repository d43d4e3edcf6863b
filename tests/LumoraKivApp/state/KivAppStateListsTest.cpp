// Groups, saved lists, suggestions and type proposals, and the draft context built over them.
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include <gtest/gtest.h>

namespace {

using lumora::KivGroupAccent;
using lumora::test::AppStateEnv;
using lumora::test::handles;
using lumora::test::thread;

// Groups come back ordered by the moment they were made and then by name, with outer blanks cut
// from the name. Deleting a group takes its people out of it, so they count as ungrouped again.
TEST(AppStateLists, GroupsAreOrderedAndDeletingOneFreesItsPeople) {
    AppStateEnv env;
    auto state = env.make();
    state->setThreads({thread("+15550001", env.now, 2, 2), thread("+15550002", env.now, 2, 2, 2)});
    state->createGroup(" Zeta ", "star", KivGroupAccent::ocean);
    state->createGroup("Alpha", "star", KivGroupAccent::ocean); // same moment: by name
    // A name of nothing but white space makes no group, so the four calls here leave three names.
    state->createGroup(" \n", "star", KivGroupAccent::ocean);
    // By name alone "Later" would stand between the other two; one more second on the clock puts
    // it last.
    env.now = env.now.adding(1);
    state->createGroup("Later", "star", KivGroupAccent::ocean);
    std::vector<std::string> names;
    for (const auto &g : state->relationshipGroups())
        names.push_back(g.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zeta", "Later"}));

    // The stored list keeps the order of creation, so index 0 is Zeta although the sorted view
    // begins with Alpha. This is a copy, still usable after the group is deleted.
    const auto zeta = state->dispositions().relationshipGroups[0];
    brevane::KivRelationshipClassifier::Suggestion suggestion;
    suggestion.id = "s1";
    suggestion.handleID = "+15550001";
    state->acceptSuggestion(suggestion, zeta);
    EXPECT_EQ(handles(state->members(zeta)), std::vector<std::string>{"+15550001"});
    EXPECT_EQ(state->group("+15550001"), std::optional(zeta));
    EXPECT_EQ(handles(state->ungroupedRelationships()), std::vector<std::string>{"+15550002"});
    state->deleteGroup(zeta);
    EXPECT_EQ(state->group("+15550001"), std::nullopt);
    EXPECT_EQ(handles(state->ungroupedRelationships()), (std::vector<std::string>{"+15550001", "+15550002"}));
    // The accepted suggestion's id is among the dismissed ones even with its group gone, and
    // dismissed ids are left out when people are suggested again.
    EXPECT_TRUE(state->dispositions().dismissedSuggestionIDs.contains("s1"));
}

// No group is passed here, so the first call has to make one and the second has to find it again
// instead of making a twin.
TEST(AppStateLists, SuggestionsOfOneCategoryShareTheGroupMadeForIt) {
    AppStateEnv env;
    auto state = env.make();
    brevane::KivRelationshipClassifier::Suggestion a;
    a.id = "a";
    a.handleID = "+15550001";
    // Copying keeps everything but the id and the handle equal, the category included.
    auto b = a;
    b.id = "b";
    b.handleID = "+15550002";
    state->acceptSuggestion(a);
    state->acceptSuggestion(b);
    ASSERT_EQ(state->dispositions().relationshipGroups.size(), 1u);
    const auto &id = state->dispositions().relationshipGroups[0].id;
    EXPECT_EQ(state->dispositions().primaryGroupByHandle,
              (std::map<std::string, std::string>{{"+15550001", id}, {"+15550002", id}}));
}

TEST(AppStateLists, SavedListsFixedAndLive) {
    AppStateEnv env;
    auto state = env.make();
    state->setThreads({thread("+15550001", env.now, 2, 2), thread("+15550002", env.now, 2, 2, 2)});
    // Three handles go in and one stays: no thread has "+1555gone", and the repeat of "+15550002"
    // is dropped. Outer blanks do not count either, since "vip" finds this list below.
    const auto fixed = state->createSmartList(
        " VIP ", " my vips ", std::vector<std::string>{"+15550002", "+1555gone", "+15550002"});
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->memberHandleIDs, std::optional(std::vector<std::string>{"+15550002"}));
    EXPECT_EQ(state->createSmartList("vip", "MY VIPS"), fixed); // letter case aside, the old list
    // The same name with another second text is a new list. It is one of the three that give an
    // event; the repeated call above and the blank name below give none.
    EXPECT_NE(state->createSmartList("VIP", "other"), fixed);
    EXPECT_EQ(state->createSmartList("", "x"), std::nullopt);

    EXPECT_TRUE(state->addToSmartList("+15550001", fixed->id));
    EXPECT_TRUE(state->addToSmartList("+15550001", fixed->id)); // already there: no change
    EXPECT_FALSE(state->addToSmartList("+15550001", "nope"));
    EXPECT_TRUE(state->removeFromSmartList("+15550002", fixed->id));
    EXPECT_TRUE(state->removeFromSmartList("+15550001", fixed->id));
    // Adding someone twice reports true, but removing someone who is not there reports false.
    EXPECT_FALSE(state->removeFromSmartList("+15550001", fixed->id));
    // The optional still holds a value: a list emptied by hand keeps an empty member list and does
    // not turn into one without any.
    EXPECT_EQ(state->dispositions().savedSmartLists[0].memberHandleIDs,
              std::optional(std::vector<std::string>{}));

    // Made without handles, this list is live and has no members to edit, so adding and removing
    // both report false.
    const auto live = state->createSmartList("Everyone", "everyone");
    EXPECT_FALSE(state->addToSmartList("+15550001", live->id));
    EXPECT_FALSE(state->removeFromSmartList("+15550001", live->id));
    // The number of fixed members goes with each event.
    EXPECT_EQ(lumora::test::orderedEvents(env),
              (std::vector<std::string>{"kiv_action_created:smart_list=1", "kiv_action_created:smart_list=0",
                                        "kiv_action_created:smart_list=0"}));
}

TEST(AppStateLists, TypeProposalsCycleTheAccentsAndKeepEarlierGroups) {
    AppStateEnv env;
    auto state = env.make();
    for (const char *name : {"A", "B", "C", "D", "E", "F"})
        state->createGroup(name, "star", KivGroupAccent::ocean);
    // The person joins group "A" before accepting a proposal that names them too, which sets up
    // the check that the earlier choice wins.
    state->acceptSuggestion({"s", "+15550001", std::nullopt, {}, {}, 1},
                            state->dispositions().relationshipGroups[0]);
    const brevane::KivTypeProposal first{
        "investors", "Investors", "dollarsign", {"+15550001", "+15550002"}, "why"};
    const brevane::KivTypeProposal second{"press", "Press", "newspaper", {}, "why"};
    // Both proposals wait at once, so the onboarding can be seen unfinished after the first answer
    // and finished after the second.
    state->setTypeProposals({first, second});
    state->acceptTypeProposal(first);
    // This refers to the state's own list, so it is read before the next change to the state.
    const auto &groups = state->dispositions().relationshipGroups;
    ASSERT_EQ(groups.size(), 7u);
    EXPECT_EQ(groups.back().accent, KivGroupAccent::forest);
    EXPECT_EQ(state->dispositions().primaryGroupByHandle.at("+15550001"), groups[0].id); // kept
    // Only the person without a group moves into the new one.
    EXPECT_EQ(state->dispositions().primaryGroupByHandle.at("+15550002"), groups.back().id);
    EXPECT_FALSE(state->dispositions().groupingOnboardingCompleted);
    // Skipping answers a proposal just as accepting does: with none left, the onboarding counts as
    // completed.
    state->skipTypeProposal(second);
    EXPECT_TRUE(state->typeProposals().empty());
    EXPECT_TRUE(state->dispositions().groupingOnboardingCompleted);
}

// Records the arguments the composer is given.
class RecordingComposer final : public lumora::KivDraftComposerService {
  public:
    brevane::KivDraftComposer::Context
    context(const brevane::ContactThread &thread, const std::string &personName, const std::string &goal,
            const std::optional<std::string> &relationshipType,
            const std::vector<brevane::KivWorkQueue::Item> &openWork,
            const std::vector<brevane::KivDraftComposer::RevisionExample> &learned,
            const std::vector<std::string> &availability, int recentLimit, int sentLimit) const override {
        // The thread is copied, so it can still be read after the call. The method is const, which
        // is why both fields are mutable.
        lastThread = thread;
        limits = {recentLimit, sentLimit};
        brevane::KivDraftComposer::Context c;
        c.personName = personName;
        c.goal = brevane::text::Line::outside(goal);
        c.relationshipType = relationshipType;
        c.openWork = openWork;
        c.learnedRevisions = learned;
        c.availability = availability;
        return c;
    }
    mutable brevane::ContactThread lastThread;
    mutable std::pair<int, int> limits;
};

TEST(AppStateDraftContext, TheSixNewestRevisionsOfThePersonOldestFirst) {
    AppStateEnv env;
    // The state is given a plain pointer to the composer. Declared first, the composer is
    // destroyed last and outlives the state.
    RecordingComposer composer;
    lumora::KivNeighbours neighbours = env.standIns.neighbours();
    neighbours.draftComposer = &composer;
    // The clock reads env.now by reference, so each new time set in the loop below reaches the
    // state.
    KivAppState state(
        env.paths, lumora::KivLaunchFlags{}, [&env] { return env.now; }, env.pass.services,
        std::move(neighbours));
    state.setThreads({thread("+15550001", env.now, 2, 2, 1, "Anna")});
    for (int i = 9; i >= 1; --i) { // stored newest first
        env.now = brevane::Date{762825600.0 + i};
        // Dates decide, not the order of the calls: p1 is recorded last but has the earliest date.
        // The six latest recorded would be p1 to p6, while the six newest by date are p4 to p9.
        state.recordDraftRevision("+15550001", "goal", "p" + std::to_string(i), "e" + std::to_string(i));
        // Another person's revisions with the same dates must not take up any of the six places.
        state.recordDraftRevision("+15550009", "goal", "other", "else");
    }
    state.createGroup("Family", "house", KivGroupAccent::forest);
    state.acceptSuggestion({"s", "+15550001", std::nullopt, {}, {}, 1},
                           state.dispositions().relationshipGroups[0]);
    state.setAllWorkItems({lumora::test::item("r1", "+15550001", "Call", env.now),
                           lumora::test::item("r2", "+15550009", "Call", env.now)});

    // A copy, because the thread behind it is taken away further down while the person is still
    // needed.
    const auto anna = state.allRelationships()[0];
    const auto context = state.draftContext(anna, "say yes");
    std::vector<std::string> proposed;
    for (const auto &r : context.learnedRevisions)
        proposed.push_back(r.proposed);
    EXPECT_EQ(proposed, (std::vector<std::string>{"p4", "p5", "p6", "p7", "p8", "p9"}));
    EXPECT_EQ(context.relationshipType, std::optional<std::string>("Family"));
    ASSERT_EQ(context.openWork.size(), 1u);
    EXPECT_EQ(context.openWork[0].id, "r1");
    EXPECT_EQ(context.goal, "say yes");
    EXPECT_EQ(composer.limits, std::make_pair(16, 8));
    // The two counts of 2 given to the thread above add up to these four messages.
    EXPECT_EQ(composer.lastThread.messages.size(), 4u);

    // A thread gone after a refresh: a stand-in with the name and no messages.
    state.setThreads({});
    state.draftContext(anna, "");
    EXPECT_EQ(composer.lastThread.handleID, "+15550001");
    EXPECT_EQ(composer.lastThread.displayName, std::optional<std::string>(anna.name));
    EXPECT_TRUE(composer.lastThread.messages.empty());
}

} // namespace

namespace {

// Suggests every thread's handle, in thread order.
class EveryoneClassifier final : public lumora::KivRelationshipClassifierService {
  public:
    std::vector<brevane::KivRelationshipClassifier::Suggestion>
    suggestions(const std::vector<brevane::ContactThread> &threads, brevane::Date) const override {
        std::vector<brevane::KivRelationshipClassifier::Suggestion> out;
        // The id is built from the handle, so a test can dismiss one person's suggestion without
        // asking for it first.
        for (const auto &t : threads)
            out.push_back({"s-" + t.handleID, t.handleID, std::nullopt, {}, {}, 1});
        return out;
    }
};

// The classifier suggests all three people, so whoever is missing was left out by the state
// itself.
TEST(AppStateLists, SuggestionsLeaveOutGroupedPeopleAndDismissedOnes) {
    AppStateEnv env;
    EveryoneClassifier classifier;
    lumora::KivNeighbours neighbours = env.standIns.neighbours();
    neighbours.classifier = &classifier;
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo);
        // The neighbours are copied, not moved, since the second round of the loop needs them
        // again.
        KivAppState state(
            env.paths, lumora::KivLaunchFlags{.isDemoMode = demo}, [&env] { return env.now; },
            env.pass.services, neighbours);
        state.setThreads({thread("+15550001", env.now, 2, 2), thread("+15550002", env.now, 2, 2),
                          thread("+15550003", env.now, 2, 2)});
        auto d = state.dispositions();
        // No group with this id is made; the entry in the map is enough to leave the person out.
        d.primaryGroupByHandle["+15550001"] = "0F8C7D2E-5B1A-4C3D-9E8F-000000000001";
        d.dismissedSuggestionIDs.insert("s-+15550002");
        state.setDispositions(d);
        std::vector<std::string> suggested;
        for (const auto &s : state.groupingSuggestions())
            suggested.push_back(s.handleID);
        // Outside demo mode nobody is suggested, not even the third person, who is neither grouped
        // nor dismissed.
        EXPECT_EQ(suggested, demo ? std::vector<std::string>{"+15550003"} : std::vector<std::string>{});
    }
}

} // namespace
