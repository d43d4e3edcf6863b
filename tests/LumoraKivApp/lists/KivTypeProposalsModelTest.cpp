// The type proposals sheet's view-model and the drafting behind "Draft types", the drafting over
// the real lists neighbour and a fake relay.
#include "tests/LumoraKivApp/lists/ListSheetsState.hpp"
#include "tests/LumoraKivApp/lists/ListsTestThreads.hpp"
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include "LumoraKivApp/lists/KivListsNeighbours.hpp"
#include "LumoraKivApp/lists/KivTypeProposalsModel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using brevane::KivTypeProposal;
using lumora::KivGroupAccent;
using lumora::test::ListSheetsState;
using lumora::test::SheetPerson;

namespace {

// Gives h0 up to h(count - 1), so two lists of different lengths share their first handles; zero
// gives an empty list.
std::vector<std::string> handles(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("h" + std::to_string(i));
    return out;
}

// Puts the model over a state that knows h0 to h6, enough for the longest member line tested. The
// state is declared before the model, so it is built first and outlives the model that points to
// it.
struct ProposalsSheet {
    ListSheetsState env;
    KivTypeProposalsModel model;
    ProposalsSheet() {
        std::vector<SheetPerson> people;
        for (const auto &handle : handles(7))
            people.push_back({handle});
        env.set(people);
        model.setAppState(&env.state());
    }
    // Sets the proposals straight on the state, so these tests need no relay and no waiting.
    void propose(std::vector<KivTypeProposal> proposals) {
        env.state().setTypeProposals(std::move(proposals));
    }
};

// With the default of two members, each proposal holds h0 and h1, so accepting several makes them
// compete for the same people. The tests address a proposal by its name in lower case: "A" is
// skipped or accepted as "a".
KivTypeProposal proposal(const std::string &name, int members = 2) {
    return KivTypeProposal::make(name, "star.fill", handles(members), "Why " + name);
}

} // namespace

TEST(TypeProposals, MemberLine) {
    struct Case {
        int members;
        const char *line;
    };
    // At most five names are spelled out and the rest are counted: seven members give five names
    // and "+ 2 more". Exactly five give no suffix, and none give an empty line.
    const Case cases[] = {
        {7, "Name h0, Name h1, Name h2, Name h3, Name h4 + 2 more"},
        {5, "Name h0, Name h1, Name h2, Name h3, Name h4"},
        {0, ""},
    };
    ProposalsSheet sheet;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.members);
        EXPECT_EQ(KivTypeProposalsModel::memberLine(sheet.env.state(), proposal("T", c.members)), c.line);
    }
    // A handle with neither a name nor a conversation reads by the display-name rule.
    EXPECT_EQ(KivTypeProposalsModel::memberLine(sheet.env.state(),
                                                KivTypeProposal::make("T", "star.fill", {"x"}, "")),
              "x");
}

TEST(TypeProposals, WorkingWinsOverAFilledList) {
    ProposalsSheet sheet;
    EXPECT_EQ(sheet.model.body(), QStringLiteral("empty"));
    sheet.propose({proposal("A"), proposal("B"), proposal("C")});
    // The flag is raised after the list is filled, so both conditions hold at once and the body
    // has to choose. Only the body gives way: accepting all still works while drafting is under
    // way and makes three groups.
    sheet.env.state().setProposingTypes(true);
    EXPECT_EQ(sheet.model.body(), QStringLiteral("working"));
    EXPECT_TRUE(sheet.model.canAcceptAll());
    sheet.model.acceptAll();
    EXPECT_EQ(sheet.env.state().dispositions().relationshipGroups.size(), 3u);
}

TEST(TypeProposals, SkippingTheLastLeavesTheEmptyText) {
    ProposalsSheet sheet;
    sheet.propose({proposal("A"), proposal("B")});
    EXPECT_EQ(sheet.model.body(), QStringLiteral("list"));
    // Skipping takes one proposal off the list and creates no group, so once both are gone the
    // body falls back to the empty text.
    sheet.model.skip(QStringLiteral("a"));
    EXPECT_EQ(sheet.model.proposalRows().size(), 1);
    sheet.model.skip(QStringLiteral("b"));
    EXPECT_EQ(sheet.model.body(), QStringLiteral("empty"));
    EXPECT_FALSE(sheet.model.canAcceptAll());
    EXPECT_TRUE(sheet.env.state().dispositions().relationshipGroups.empty());
}

TEST(TypeProposals, NotNowDropsEverythingAndFinishesOnboarding) {
    ProposalsSheet sheet;
    sheet.propose({proposal("A"), proposal("B")});
    sheet.model.notNow();
    EXPECT_TRUE(sheet.env.state().typeProposals().empty());
    // Declining still counts as finishing the onboarding, though no group was made.
    EXPECT_TRUE(sheet.env.state().dispositions().groupingOnboardingCompleted);
    EXPECT_TRUE(sheet.env.state().dispositions().relationshipGroups.empty());
}

TEST(TypeProposals, AcceptOneThenAllCyclesAccentsByGroupCount) {
    ProposalsSheet sheet;
    // Five existing groups make the accent of the next one depend on the group count, not on its
    // place among the proposals. The loop index becomes the last digit of the id, so it must stay
    // below ten to keep the id's length.
    for (int i = 0; i < 5; ++i)
        sheet.env.addGroup("6F1B1A52-0000-4000-8000-00000000000" + std::to_string(i),
                           "G" + std::to_string(i));
    sheet.propose({proposal("A"), proposal("B"), proposal("C")});
    sheet.model.accept(QStringLiteral("a"));
    EXPECT_EQ(sheet.model.proposalRows().size(), 2);
    sheet.model.acceptAll();
    const auto &groups = sheet.env.state().dispositions().relationshipGroups;
    ASSERT_EQ(groups.size(), 8u);
    EXPECT_EQ(groups[5].name, "A");
    // A is accepted with five groups present and gets slate; B then sees six and gets forest, and
    // C sees seven and gets ocean. Accepting all therefore has to count the groups again after
    // each one it adds.
    EXPECT_EQ(groups[5].accent, KivGroupAccent::slate);
    EXPECT_EQ(groups[6].accent, KivGroupAccent::forest);
    EXPECT_EQ(groups[7].accent, KivGroupAccent::ocean);
    // A person already filed keeps the group of the first accepted proposal.
    EXPECT_EQ(sheet.env.state().dispositions().primaryGroupByHandle.at("h0"), groups[5].id);
}

namespace {

using namespace lumora::test;

const char *kAnswer = "```json\n"
                      R"({"types":[{"name":"Studio","symbol":"camera.fill","rationale":"Casting.",)"
                      R"("handles":["c0","c1"]}]})"
                      "\n```";

// A state over the real lists neighbours, whose type drafting asks the fake relay.
struct Drafting {
    // Members are built in this order and destroyed in reverse: the model goes before the state it
    // points to, and the state before the neighbours and services it was made from.
    AppStateEnv env;
    lumora::KivListsNeighbours neighbours{env.pass.services, [] { return lists::kNow; }};
    std::unique_ptr<KivAppState> state;
    KivTypeProposalsModel model;
    Drafting() {
        // The clock lambda captures this, so the fixture must stay at the address where it was
        // built.
        state = std::make_unique<KivAppState>(
            env.paths, lumora::KivLaunchFlags::parse({"lumora-kiv"}), [this] { return env.now; },
            env.pass.services, neighbours.replacing(env.standIns.neighbours()));
        state->setThreads(lists::privateContacts());
        model.setAppState(state.get());
    }
};

} // namespace

TEST(TypeDraftingOnTheState, ProposingWhileTheRequestIsHeld) {
    struct Case {
        const char *name;
        FakeReply reply;
        const char *body;
    };
    // The 300 ms delay keeps the request open long enough for the checks right after proposeTypes
    // to see the working state. Without it the reply could arrive first.
    auto failed = FakeReply::withStatus(503, R"({"error":"busy"})");
    failed.headDelay = std::chrono::milliseconds(300);
    const std::vector<Case> cases{
        {"success", textReply(kAnswer, std::chrono::milliseconds(300)), "list"},
        {"503", failed, "empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Drafting d;
        d.env.relay.script("/v1/chat", c.reply);
        d.state->proposeTypes();
        EXPECT_TRUE(d.state->isProposingTypes());
        EXPECT_EQ(d.model.body(), QStringLiteral("working"));
        // The flag has to clear after a 503 as well as after a success, or the sheet would stay on
        // "working". If the wait fails, ASSERT leaves the whole test and the remaining cases do
        // not run.
        ASSERT_TRUE(processUntil([&] { return !d.state->isProposingTypes(); }));
        EXPECT_EQ(d.model.body(), QString::fromUtf8(c.body));
    }
}

TEST(TypeDraftingOnTheState, TheProposalNamesRealHandles) {
    Drafting d;
    d.env.relay.script("/v1/chat", textReply(kAnswer));
    d.state->proposeTypes();
    ASSERT_TRUE(processUntil([&] { return !d.state->isProposingTypes(); }));
    ASSERT_EQ(d.state->typeProposals().size(), 1u);
    // The answer names only c0 and c1, so real handles here show that the keys were mapped back
    // before the proposals reached the state.
    EXPECT_EQ(d.state->typeProposals()[0].handleIDs,
              (std::vector<std::string>{"+15550100111", "lee@studio.example"}));
}

// While the model answers, no worker holds the published threads: a new message then changes them
// in place instead of copying every history first.
TEST(TypeDraftingOnTheState, TheThreadsAreLetGoWhileTheModelAnswers) {
    // Pairs the call that starts the work with the flag that tells when it is over, so one loop
    // body can check both kinds of drafting.
    struct Case {
        const char *name;
        std::function<void(KivAppState &)> start;
        bool (KivAppState::*busy)() const;
    };
    const std::vector<Case> cases{
        {"type proposals", [](KivAppState &state) { state.proposeTypes(); }, &KivAppState::isProposingTypes},
        {"starter lists",
         [](KivAppState &state) {
             state.createStarterLists({{"Clients", "star", lumora::KivGroupAccent::forest}});
         },
         &KivAppState::isFillingStarterLists},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Drafting d;
        auto held = textReply(kAnswer);
        // Holds the reply back until release is called, which keeps the model "answering" for as
        // long as the count below needs.
        held.holdAfter = 0;
        d.env.relay.script("/v1/chat", held);
        c.start(*d.state);
        // Waiting for the request to arrive matters: before that, a worker may still be reading
        // the threads to build the prompt, and the count would be higher.
        ASSERT_TRUE(d.env.relay.waitForRequests(1, std::chrono::seconds(10)));
        // A worker still holding the threads would make this three.
        EXPECT_EQ(AppStateAccess::sharedLists(*d.state).first.use_count(), 2); // the state's and this one
        // Must come before the wait below, because the busy flag cannot clear while the reply is
        // held. Only the end of the work is checked here, so both cases can share one answer.
        d.env.relay.release();
        ASSERT_TRUE(processUntil([&] { return !((*d.state).*c.busy)(); }));
    }
}
