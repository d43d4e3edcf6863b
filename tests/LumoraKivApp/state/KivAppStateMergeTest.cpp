// The main-thread steps of an analysis run over handed-in results: the incremental merge into
// the published lists, and what the first full run of a process adopts and saves.
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/WorkPassTestEnv.hpp"

#include "Brevane/sources/AliasKey.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumora;
using namespace lumora::test;
using brevane::AliasKey;
using brevane::ContactThread;
using Proposal = brevane::PersonResolver::MergeProposal;

// The thread holds exactly this many messages, which is the number the merge sorts by. The person
// id matters only to the case where a merged person is replaced.
ContactThread counted(const std::string &handle, int messages, brevane::Date now,
                      std::optional<std::string> person = std::nullopt) {
    auto t = thread(handle, now, messages, 0);
    t.personID = std::move(person);
    return t;
}

std::vector<std::string> handlesOf(const std::vector<ContactThread> &threads) {
    std::vector<std::string> out;
    for (const auto &t : threads)
        out.push_back(t.handleID);
    return out;
}

std::vector<std::string> proposalIDs(const std::vector<Proposal> &proposals) {
    std::vector<std::string> out;
    for (const auto &p : proposals)
        out.push_back(p.id);
    return out;
}

// Wraps the parts in the form a finished full run hands over, so that finishRun takes its full
// path and not the incremental one. Parts left out stay empty.
KivAnalysisRun::Outcome fullOutcome(KivAppState::Analysis analysis, std::vector<Proposal> proposals = {},
                                    std::unordered_map<std::string, std::string> preferred = {}) {
    KivAnalysisRun::Full full;
    full.analysis = std::move(analysis);
    full.mergeProposals = std::move(proposals);
    full.preferredAliasMap = std::move(preferred);
    return KivAnalysisRun::Outcome{{}, std::move(full)};
}

} // namespace

// The merge rule has three steps: published threads go if their alias or person id is replaced,
// the incoming ones are added, and the whole is sorted by message count, largest first.
TEST(AppStateMerge, DirectThreadsAreReplacedAndSortedByMessageCount) {
    AppStateEnv env;
    const auto now = env.now;
    struct Case {
        const char *name;
        std::vector<ContactThread> published;
        KivAppState::IncrementalAnalysis result;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases;
    {
        Case c{"a replaced thread moves by its new count",
               {counted("A", 10, now), counted("B", 5, now)},
               {},
               {}};
        // B rises from 5 messages to 12 and passes A with 10; C comes in with 5 and ends last.
        c.result.directThreads = {counted("B", 12, now), counted("C", 5, now)};
        // Without this alias the old B with 5 messages would stay in the list beside the new one.
        c.result.replacedDirectAliases = {AliasKey::canonical("B")};
        c.expected = {"B", "A", "C"};
        cases.push_back(std::move(c));
    }
    {
        Case c{"a phone handle matches its canonical alias",
               {counted("+1 (555) 010-0111", 3, now), counted("D", 2, now)},
               {},
               {}};
        c.result.directThreads = {counted("+15550100111", 4, now)};
        // Both spellings have the digits 15550100111 and give one canonical alias, so the thread
        // written with brackets goes although the handle strings differ.
        c.result.replacedDirectAliases = {AliasKey::canonical("+15550100111")};
        c.expected = {"+15550100111", "D"};
        cases.push_back(std::move(c));
    }
    {
        Case c{"a merged person goes even when its handle is not replaced",
               {counted("E", 6, now, "p1"), counted("F", 4, now, "p2")},
               {},
               {}};
        c.result.directThreads = {counted("G", 9, now, "p3")};
        // No alias is given for E, so its person id alone removes it. F belongs to p2 and stays,
        // behind G with 9 messages.
        c.result.replacedDirectPersonIDs = {"p1"};
        c.expected = {"G", "F"};
        cases.push_back(std::move(c));
    }
    {
        Case c{"equal counts keep the kept one first", {counted("H", 5, now), counted("I", 5, now)}, {}, {}};
        // All three have 5 messages. Kept threads stay in their order and the new one goes behind
        // them, so equal counts do not make the list jump about.
        c.result.directThreads = {counted("J", 5, now)};
        c.expected = {"H", "I", "J"};
        cases.push_back(std::move(c));
    }
    for (const auto &c : cases) {
        auto state = env.make();
        state->setThreads(c.published);
        // The result is applied directly, with no places worked out beforehand, so the rule itself
        // is what runs here.
        AppStateAccess::applyIncremental(*state, c.result);
        EXPECT_EQ(handlesOf(state->threads()), c.expected) << c.name;
        EXPECT_EQ(state->lastUpdated(), now) << c.name;
    }
}

// The run works the merge out against the threads published when it started; once other threads
// have been published since, the state merges by the rule itself.
TEST(AppStateMerge, AMergeWorkedOutAgainstOtherThreadsIsMadeAgain) {
    AppStateEnv env;
    const auto now = env.now;
    struct Case {
        const char *name;
        bool publishedSince;
    } cases[] = {
        {"current: taken as worked out", false},
        {"stale: its places are not used", true},
    };
    for (const auto &c : cases) {
        auto state = env.make();
        state->setThreads({counted("A", 10, now), counted("B", 5, now)});
        KivAnalysisRun::Incremental incremental;
        // The publication tells which list the places below refer to. It has to be read after
        // setThreads, because publishing again is what makes the merge stale.
        incremental.merge.publication = state->publication();
        // As the run found it: the new B, then the published A (B's old place goes).
        incremental.merge.order = {{false, 0}, {true, 0}};
        // The new thread and the replaced alias come along with the places, so the state has what
        // it needs to merge by the rule.
        incremental.analysis.directThreads = {counted("B", 12, now)};
        incremental.analysis.replacedDirectAliases = {AliasKey::canonical("B")};
        // The same threads are published in the other order. Place 0 of the published list is now
        // the old B, so using the stale places would give B twice and lose A; the rule gives B
        // with 12, then A with 10.
        if (c.publishedSince) state->setThreads({counted("B", 5, now), counted("A", 10, now)});
        AppStateAccess::finishRun(*state, KivAnalysisRun::Outcome{{}, std::move(incremental)});
        EXPECT_EQ(handlesOf(state->threads()), (std::vector<std::string>{"B", "A"})) << c.name;
    }
}

// The places a run works out are taken as they are: each thread, kept or new, ends where its
// place says, whole, and what the order leaves out is gone.
TEST(AppStateMerge, AWorkedOutMergePutsEachThreadInItsPlace) {
    AppStateEnv env;
    const auto now = env.now;
    using Place = KivAppState::PreparedMerge::Place;
    // The first field of a place says which list its index points into: the published threads or
    // the incoming ones.
    constexpr bool kPublished = true, kNew = false;
    struct Case {
        const char *name;
        std::vector<int> published; // message counts of "A", "B", ...
        std::vector<int> incoming;  // message counts of "N0", "N1", ...
        // Several of these orders are not sorted by count, such as D with 3 before A with 9. They
        // come out as given only if the state does not sort again.
        std::vector<Place> order;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing moves",
         {9, 5, 3},
         {},
         {{kPublished, 0}, {kPublished, 1}, {kPublished, 2}},
         {"A:9", "B:5", "C:3"}},
        {"a new thread climbs past two and its old place goes",
         {9, 5, 4, 3},
         {6},
         {{kPublished, 0}, {kNew, 0}, {kPublished, 1}, {kPublished, 3}},
         {"A:9", "N0:6", "B:5", "D:3"}},
        {"one taking another's place",
         {9, 5, 3},
         {6},
         {{kPublished, 0}, {kNew, 0}, {kPublished, 2}},
         {"A:9", "N0:6", "C:3"}},
        {"the list grows",
         {9, 5},
         {1, 7},
         {{kPublished, 0}, {kNew, 1}, {kPublished, 1}, {kNew, 0}},
         {"A:9", "N1:7", "B:5", "N0:1"}},
        {"the list shrinks from the middle",
         {9, 5, 3},
         {},
         {{kPublished, 0}, {kPublished, 2}},
         {"A:9", "C:3"}},
        {"the last comes first and two go",
         {9, 5, 4, 3},
         {},
         {{kPublished, 3}, {kPublished, 0}},
         {"D:3", "A:9"}},
        {"two swap", {5, 5}, {}, {{kPublished, 1}, {kPublished, 0}}, {"B:5", "A:5"}},
        {"everyone goes", {5, 4}, {2}, {{kNew, 0}}, {"N0:2"}},
    };
    for (const auto &c : cases) {
        auto state = env.make();
        std::vector<ContactThread> published;
        // Published threads are named by position, "A" for index 0 and "B" for index 1, so an
        // expected "D:3" can be traced back to place 3.
        for (std::size_t i = 0; i < c.published.size(); ++i)
            published.push_back(counted(std::string(1, static_cast<char>('A' + i)), c.published[i], now));
        state->setThreads(published);
        KivAnalysisRun::Incremental incremental;
        // Read after publishing, so the places count as current. No replaced aliases are given, so
        // a thread can go only by being left out of the order.
        incremental.merge.publication = state->publication();
        incremental.merge.order = c.order;
        for (std::size_t i = 0; i < c.incoming.size(); ++i)
            incremental.analysis.directThreads.push_back(
                counted("N" + std::to_string(i), c.incoming[i], now));
        AppStateAccess::finishRun(*state, KivAnalysisRun::Outcome{{}, std::move(incremental)});
        std::vector<std::string> got;
        // The message count is compared along with the handle: a thread that lost its messages
        // while being moved would show here even if it stood in the right place.
        for (const auto &t : state->threads())
            got.push_back(t.handleID + ":" + std::to_string(t.messages.size()));
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// The set of group handles has to match the group list after each merge: when a group is swapped
// for another, when no group comes in, and when one goes without a successor.
TEST(AppStateMerge, GroupHandlesAlwaysFollowTheGroupList) {
    AppStateEnv env;
    auto state = env.make();
    // The list starts unsorted, with 9 before 20, so the sorted result below comes from the merge.
    AppStateAccess::setGroupThreadList(*state, {counted("g1", 9, env.now), counted("g2", 20, env.now)});
    KivAppState::IncrementalAnalysis result;
    result.groupThreads = {counted("g3", 10, env.now)};
    // g2 goes although no new g2 comes in, and an id that is not in the list is passed over. That
    // leaves g3 with 10 messages before g1 with 9.
    result.replacedGroupGUIDs = {"g2", "g-unknown"};
    AppStateAccess::applyIncremental(*state, result);
    EXPECT_EQ(handlesOf(state->groupThreadList()), (std::vector<std::string>{"g3", "g1"}));
    EXPECT_EQ(state->groupHandleIDs(), (std::set<std::string>{"g1", "g3"}));

    KivAppState::IncrementalAnalysis direct; // no group in it: the groups stay as they are
    // A direct thread must not turn up among the groups or their handles.
    direct.directThreads = {counted("d", 4, env.now)};
    AppStateAccess::applyIncremental(*state, direct);
    EXPECT_EQ(handlesOf(state->groupThreadList()), (std::vector<std::string>{"g3", "g1"}));
    EXPECT_EQ(state->groupHandleIDs(), (std::set<std::string>{"g1", "g3"}));

    KivAppState::IncrementalAnalysis gone; // a group that goes with none coming
    gone.replacedGroupGUIDs = {"g3"};
    AppStateAccess::applyIncremental(*state, gone);
    EXPECT_EQ(handlesOf(state->groupThreadList()), std::vector<std::string>{"g1"});
    EXPECT_EQ(state->groupHandleIDs(), std::set<std::string>{"g1"});
}

// A list a worker still reads is copied before a run changes it, and only then: groups a run
// leaves alone stay the very list the worker reads.
TEST(AppStateMerge, AWorkerKeepsReadingTheListsARunLeavesAlone) {
    AppStateEnv env;
    const auto now = env.now;
    // The groups are held in every case.
    struct Case {
        const char *name;
        // The first flag keeps a share of the direct threads alive during the run, as a worker
        // would; the second adds a new g2 to the run. Direct threads change in all four cases.
        bool holdThreads, groupChanges;
    } cases[] = {
        {"groups held, a direct message", false, false},
        {"groups held, a group message", false, true},
        {"both held, a direct message", true, false},
        {"both held, a group message", true, true},
    };
    for (const auto &c : cases) {
        auto state = env.make();
        state->setThreads({counted("A", 10, now), counted("B", 5, now)});
        AppStateAccess::setGroupThreadList(*state, {counted("g1", 9, now), counted("g2", 4, now)});
        // Only what the case holds: a share of the threads kept here would make them held too.
        auto [heldThreads, heldGroups] = AppStateAccess::sharedLists(*state);
        // Giving up this share before the run leaves the threads unheld, while the groups stay
        // held.
        if (!c.holdThreads) heldThreads.reset();
        // A plain address, not a share, so that keeping it does not make the list count as held.
        const auto *threadsBefore = &state->threads();
        KivAnalysisRun::Incremental run;
        run.analysis.directThreads = {counted("B", 12, now)};
        run.analysis.replacedDirectAliases = {AliasKey::canonical("B")};
        if (c.groupChanges) {
            // g2 goes from 4 messages to 11 and passes g1 with 9, so both the order and the
            // content of the list change.
            run.analysis.groupThreads = {counted("g2", 11, now)};
            run.analysis.replacedGroupGUIDs = {"g2"};
        }
        AppStateAccess::finishRun(*state, KivAnalysisRun::Outcome{{}, std::move(run)});
        EXPECT_EQ(handlesOf(state->threads()), (std::vector<std::string>{"B", "A"})) << c.name;
        const auto groups =
            c.groupChanges ? std::vector<std::string>{"g2", "g1"} : std::vector<std::string>{"g1", "g2"};
        EXPECT_EQ(handlesOf(state->groupThreadList()), groups) << c.name;
        // The address shows whether the list was copied: it is the same when the run brings no
        // group and another when it does. The held share keeps the old list alive, so a new one
        // cannot happen to get its address.
        EXPECT_EQ(&state->groupThreadList() != heldGroups.get(), c.groupChanges) << c.name;
        if (c.holdThreads) {
            // Each run brings a new B, so threads that are held have to be replaced by a changed
            // copy.
            EXPECT_NE(&state->threads(), threadsBefore) << c.name;
        }
        // What the worker reads is as it was.
        EXPECT_EQ(handlesOf(*heldGroups), (std::vector<std::string>{"g1", "g2"})) << c.name;
        // The last held group is still the old g2 with 4 messages, not the new one with 11.
        EXPECT_EQ(heldGroups->back().messages.size(), 4u) << c.name;
        if (heldThreads) {
            EXPECT_EQ(handlesOf(*heldThreads), (std::vector<std::string>{"A", "B"})) << c.name;
        }
    }
}

// Both values are optional in a result. Absent means that resolution did not run and the published
// ones stay; present but empty means that it ran and found nothing, which clears them.
TEST(AppStateMerge, ProposalsAndWhatsAppHandlesOnlyWhenResolutionRan) {
    AppStateEnv env;
    auto state = env.make();
    auto decided = state->dispositions();
    // This id also comes in with the second result, where it has to be filtered out before the
    // proposals are published.
    decided.dismissedMergeProposalIDs = {"merge:b:a"};
    state->setDispositions(decided);
    state->setMergeProposals({{"merge:kept:x", "kept", "x", "Kept"}});
    AppStateAccess::setWhatsAppOnlyHandles(*state, {"wa"});

    KivAppState::IncrementalAnalysis without;
    // Names do not depend on resolution: they are taken over from this result too.
    without.names = {{"h", "Name"}};
    AppStateAccess::applyIncremental(*state, without);
    EXPECT_EQ(proposalIDs(state->mergeProposals()), std::vector<std::string>{"merge:kept:x"});
    EXPECT_EQ(state->whatsappOnlyHandles(), std::set<std::string>{"wa"});
    EXPECT_EQ(state->names(), without.names);

    KivAppState::IncrementalAnalysis with;
    with.mergeProposals =
        std::vector<Proposal>{{"merge:b:a", "b", "a", "Dismissed"}, {"merge:c:a", "c", "a", "New"}};
    // An empty set that is present, unlike the absent one above, removes "wa".
    with.whatsappOnlyHandles = std::set<std::string>{};
    AppStateAccess::applyIncremental(*state, with);
    EXPECT_EQ(proposalIDs(state->mergeProposals()), std::vector<std::string>{"merge:c:a"});
    EXPECT_TRUE(state->whatsappOnlyHandles().empty());

    // The same holds for proposals: the empty list takes away "merge:c:a", which the result before
    // had published.
    with.mergeProposals = std::vector<Proposal>{};
    AppStateAccess::applyIncremental(*state, with);
    EXPECT_TRUE(state->mergeProposals().empty());
}

// The first full run brings a map from old handles to preferred ones. The state applies it to the
// decisions and the work ledger, in memory and on disk, and then notes that it has done so.
TEST(AppStateFullRun, TheFirstRunRemapsDecisionsAndLedgerOnceAndSavesThem) {
    AppStateEnv env;
    // The ledger is on disk before the state is made, so the entry the run remaps is one the state
    // has read, not one set by the test.
    brevane::KivWorkLedger::save(
        {brevane::KivWorkLedger::Entry("w1", brevane::KivWorkQueue::Kind::reply, "old@x.com", "Send the deck",
                                       env.now, brevane::KivWorkLedger::Status::open, env.now, {})},
        env.support());
    auto state = env.make();
    auto decided = state->dispositions();
    decided.mutedHandles = {"old@x.com"};
    decided.dismissedMergeProposalIDs = {"merge:b:a"};
    state->setDispositions(decided);

    AppStateAccess::finishRun(
        *state, fullOutcome({}, {{"merge:b:a", "b", "a", "Dismissed"}, {"merge:c:a", "c", "a", "New"}},
                            {{"old@x.com", "+15550100999"}}));
    EXPECT_TRUE(state->didAdoptIdentity());
    EXPECT_EQ(state->dispositions().mutedHandles, std::set<std::string>{"+15550100999"});
    EXPECT_EQ(state->workLedger().at(0).handleID, "+15550100999");
    // Read back from disk, since a remap in memory alone would be gone at the next start.
    EXPECT_EQ(brevane::KivWorkLedger::load(env.support()).at(0).handleID, "+15550100999");
    const auto saved = brevane::files::readFile(env.decisionsFile());
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("+15550100999"), std::string::npos);
    // Proposals from a full run are filtered by the dismissed ids, as those of an incremental one
    // are.
    EXPECT_EQ(proposalIDs(state->mergeProposals()), std::vector<std::string>{"merge:c:a"});
    EXPECT_EQ(std::get_if<KivAppState::Ready>(&state->phaseValue()) != nullptr, true);

    // A later full run of the same process leaves the decisions alone.
    decided = state->dispositions();
    // The old handle is put back on purpose: with the same map handed in again, a second remap
    // would change it.
    decided.mutedHandles = {"old@x.com"};
    state->setDispositions(decided);
    AppStateAccess::finishRun(*state, fullOutcome({}, {}, {{"old@x.com", "+15550100999"}}));
    EXPECT_EQ(state->dispositions().mutedHandles, std::set<std::string>{"old@x.com"});
}

TEST(AppStateFullRun, MutedConversationsNeverReachDiscovery) {
    AppStateEnv env;
    // The scripted answer holds no tasks, so discovery can run to its end without adding work.
    env.relay.script("/v1/chat", textReply(R"({"tasks":[]})"));
    auto state = env.make();
    const auto threads = markedThreads(2, env.now);
    auto decided = state->dispositions();
    // The second thread is muted before the run, because finishing the run is what starts
    // discovery.
    decided.mutedHandles = {threads[1].handleID};
    state->setDispositions(decided);

    KivAppState::Analysis analysis;
    analysis.threads = threads;
    AppStateAccess::finishRun(*state, fullOutcome(analysis));
    ASSERT_TRUE(finishDiscovery(*state));
    const auto requests = chatRequests(env.relay, "priority_inbox");
    // Without any request the loop below would check nothing and the test would pass.
    ASSERT_FALSE(requests.empty());
    for (const auto &r : requests) {
        // Finding the first thread's marker shows that threads do appear in this form, which gives
        // the missing second marker its meaning.
        EXPECT_NE(r.body.find("about " + threads[0].handleID), std::string::npos);
        EXPECT_EQ(r.body.find("about " + threads[1].handleID), std::string::npos);
    }
}
