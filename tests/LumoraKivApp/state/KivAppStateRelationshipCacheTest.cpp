// The kept relationship views never go stale: after each kind of change a warm state reads the
// same views as a state made from scratch over the same inputs, and the timer wakes the views
// when a last message turns 30 days old.
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include "LumoraKivApp/state/KivRelationshipCache.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using lumora::test::AppStateEnv;
using lumora::test::handles;
using lumora::test::item;
using lumora::test::message;
using lumora::test::thread;
using Filter = KivAppState::RelationshipFilter;
using Notes = std::map<std::string, std::string>;

// Memory notes the test edits under a running state, as the agent's "remember" does: the state
// hears nothing of it.
class SharedNotes final : public lumora::KivAgentMemoryService {
  public:
    explicit SharedNotes(std::shared_ptr<Notes> notes) : m_notes(std::move(notes)) {}
    void adoptPersons(const std::vector<brevane::PersonAliasGroup> &) override {}
    // The map is searched on every call, so an edit by the test shows at the next read. A handle
    // without a note gives an empty string.
    std::string note(const std::string &handleID) const override {
        const auto found = m_notes->find(handleID);
        return found == m_notes->end() ? std::string() : found->second;
    }

  private:
    std::shared_ptr<Notes> m_notes;
};

// The clock handed over reads `env.now` at each call, so a test moves a running state's time by
// assigning to it. It holds `env` by reference, which means that `env` must outlive the state and
// stay where it is.
std::unique_ptr<KivAppState> makeState(AppStateEnv &env, const std::shared_ptr<Notes> &notes) {
    lumora::KivNeighbours neighbours = env.standIns.neighbours();
    // The pointer is captured by value, so every state made with the same `notes` reads one map.
    // That is how a fresh state sees the notes a test has edited under the warm one.
    neighbours.makeAgentMemory = [notes](const std::optional<std::filesystem::path> &) {
        return std::make_unique<SharedNotes>(notes);
    };
    return std::make_unique<KivAppState>(
        env.paths, lumora::KivLaunchFlags::parse({"lumora-kiv"}), [&env] { return env.now; },
        env.pass.services, std::move(neighbours));
}

// A kept person's summary and rules as one line.
std::string line(const lumora::KivRelationshipCache::Kept &kept, std::size_t i) {
    const auto &r = kept.person(i);
    const auto &e = kept.entry(i);
    // A missing group and missing work are written as "-", which keeps them apart from an empty
    // title or a count of zero. The lowered name is copied into the text, so a line stays readable
    // after the kept views it came from are gone.
    return r.handleID + "|" + std::to_string(r.openLoopCount) + "|" + std::to_string(e.person) +
           std::to_string(e.established) + std::to_string(e.muted) + "|" + e.group.value_or("-") + "|" +
           (e.work ? std::to_string(e.work->count) + e.work->firstTitle : "-") + "|" +
           std::string(e.lowerName);
}

// The lines follow the kept order, so comparing two results catches a person in the wrong place as
// well as a wrong value.
std::vector<std::string> lines(const lumora::KivRelationshipCache::Kept &kept) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < kept.size(); ++i)
        out.push_back(line(kept, i));
    return out;
}

// Everything the relationship reads give, each scope and a search included.
struct Views {
    // One list of handles per filter, in the order in which `read` goes through the filters.
    std::vector<std::vector<std::string>> scopes;
    std::vector<std::string> searched;
    std::vector<KivAppState::Relationship> all;
    std::vector<std::string> people;
    std::vector<std::string> quiet;
    std::vector<std::string> ungrouped;
    KivAppState::RelationshipOverview overview;
    // Open work is copied into a map sorted by handle, so two states compare equal whatever order
    // the cache lists it in.
    std::map<std::string, std::pair<std::int64_t, std::string>> work;
    std::vector<std::string> groups;  // handle, name, work, established, muted, last, preview
    std::vector<std::string> entries; // each kept person's rules, in the kept order
    // The defaulted comparison covers every member, so a view added to this struct joins the
    // checks as soon as `read` fills it in.
    bool operator==(const Views &) const = default;
};

// Reading sets the state's own filter and search, so both are put back, to all and to an empty
// text, before the unscoped views are read. Otherwise the last scope would narrow what follows,
// and a second read would not start from the same place as the first.
Views read(KivAppState &state) {
    Views views;
    for (const Filter filter :
         {Filter::all, Filter::needsYou, Filter::quiet, Filter::personal, Filter::groups}) {
        state.setRelationshipFilter(filter);
        views.scopes.push_back(handles(state.relationships()));
    }
    state.setRelationshipFilter(Filter::all);
    state.setRelationshipSearch("an");
    views.searched = handles(state.relationships());
    state.setRelationshipSearch("");
    views.all = state.allRelationships();
    views.people = handles(state.peopleRelationships());
    views.quiet = handles(state.quietRelationships());
    // The count comes from a path of its own, so it is checked against the list's length at each
    // read, for warm and fresh states alike.
    EXPECT_EQ(lumora::KivRelationshipCache::quietCount(state, lumora::KivRelationshipCache::of(state)),
              views.quiet.size());
    views.ungrouped = handles(state.ungroupedRelationships());
    views.overview = state.relationshipOverview();
    for (const auto &[handle, work] : lumora::KivRelationshipCache::of(state).openWork())
        views.work[handle] = {work.count, work.firstTitle};
    for (const auto &g : lumora::KivRelationshipCache::of(state).groups())
        views.groups.push_back(g.handleID + "|" + g.name + "|" + std::to_string(g.outstanding) + "|" +
                               g.nextMove.value_or("") + "|" + std::to_string(g.isEstablished) +
                               std::to_string(g.muted) + "|" + std::to_string(g.lastAt.unixSeconds()) + "|" +
                               g.lowerPreview);
    views.entries = lines(lumora::KivRelationshipCache::of(state));
    return views;
}

constexpr double kDay = brevane::kSecondsPerDay;

// The member order matters: `state` is built from `env` and `notes`, so both must be declared
// before it, and both are then destroyed after it. The state's clock refers to `env` in place, so
// a World must not be moved.
struct World {
    AppStateEnv env;
    std::shared_ptr<Notes> notes = std::make_shared<Notes>();
    std::unique_ptr<KivAppState> state = makeState(env, notes);

    World() {
        // The group threads are put in through the test access first, and the `setThreads` that
        // follows gives the notice for both. Views rebuilt on that notice then find the groups in
        // place.
        lumora::test::AppStateAccess::setGroupThreadList(*state, {thread("chat-1", env.now, 30, 5, 3)});
        state->setThreads({thread("+15550001", env.now, 20, 20, 1),    // Ann: in motion
                           thread("+15550002", env.now, 20, 20, 29.5), // Ben: quiet in half a day
                           thread("+15550003", env.now, 3, 0, 2),      // Cy: one way
                           thread("+15550004", env.now, 20, 20, 45)}); // Dee: quiet
        state->setNames({{"+15550001", "Ann"},
                         {"+15550002", "Ben"},
                         {"+15550003", "Cy"},
                         {"+15550004", "Dee"},
                         {"chat-1", "Book club"}});
        // Ann and Dee have one item each, while Ben, Cy and the book club have none. The cases
        // below can therefore both add a first item and take away a last one.
        state->setAllWorkItems({item("r1", "+15550001", "Send the deck", env.now),
                                item("r2", "+15550004", "Book the table", env.now)});
    }
    // The constructor publishes two items, so 0 stands for Ann's r1 and 1 for Dee's r2; a higher
    // index needs a case that has added more.
    const brevane::KivWorkQueue::Item &work(std::size_t i) const { return state->allWorkItems()[i]; }
};

// Each case warms the views with a first read, makes one change and reads again. The second
// reading must match that of a fresh state given the same inputs, which shows that nothing stale
// was kept, and must differ from the first just where the case says so.
TEST(AppStateRelationshipCache, EveryInputReachesTheKeptViews) {
    struct Case {
        const char *name;
        std::function<void(World &)> prepare; // before the views are first read
        std::function<void(World &)> change;
        // Without this flag a change that reached nothing would pass, since the warm and the fresh
        // state would agree on the old views. False marks the changes that none of the compared
        // views shows.
        bool changesViews;
    };
    const auto none = [](World &) {};
    const Case cases[] = {
        {"a new message", none,
         [](World &w) {
             auto threads = w.state->threads();
             // Index 3 is Dee, whose last message was 45 days old. A message dated now ends that
             // quiet, so the order and the quiet list should both move.
             threads[3].messages.push_back(message(w.env.now, 0, false, "Dinner on Friday?"));
             w.state->setThreads(std::move(threads));
         },
         true},
        {"a group message", none,
         [](World &w) {
             auto groups = w.state->groupThreadList();
             groups[0].messages.push_back(message(w.env.now, 0, true, "Next month?"));
             lumora::test::AppStateAccess::setGroupThreadList(*w.state, std::move(groups));
             w.state->setThreads(w.state->threads()); // as an analysis publishes them
         },
         true},
        {"group work", none,
         [](World &w) {
             auto items = w.state->allWorkItems();
             items.push_back(item("r3", "chat-1", "Pick a book", w.env.now));
             w.state->setAllWorkItems(std::move(items));
         },
         true},
        {"a group muted", none, [](World &w) { w.state->setMuted("chat-1", true); }, true},
        {"a new work item", none,
         [](World &w) {
             auto items = w.state->allWorkItems();
             items.push_back(item("r3", "+15550002", "Call back", w.env.now));
             w.state->setAllWorkItems(std::move(items));
         },
         true},
        {"an item done", none, [](World &w) { w.state->markDone(w.work(0)); }, true},
        {"an item snoozed", none, [](World &w) { w.state->snooze(w.work(1), w.env.now.adding(3600)); }, true},
        {"a snooze's end passes", [](World &w) { w.state->snooze(w.work(1), w.env.now.adding(3600)); },
         [](World &w) { w.env.now = w.env.now.adding(7200); }, true},
        {"muted", none, [](World &w) { w.state->setMuted("+15550004", true); }, true},
        {"unmuted", [](World &w) { w.state->setMuted("+15550004", true); },
         [](World &w) { w.state->setMuted("+15550004", false); }, true},
        {"an item dismissed", none, [](World &w) { w.state->dismiss(w.work(1)); }, true},
        {"a snooze lifted", [](World &w) { w.state->snooze(w.work(1), w.env.now.adding(3600)); },
         [](World &w) {
             // The snooze is lifted by publishing decisions with an empty map and not by a call
             // about the item, so the cache has to find out from the decisions themselves that r2
             // is open again.
             auto d = w.state->dispositions();
             d.snoozedUntil.clear();
             w.state->setDispositions(d);
         },
         true},
        {"several decisions at once", none,
         [](World &w) {
             // One publication changes four things: Ann and the book club are muted, Dee's r2 is
             // rejected and Ben is filed. An update that stopped at the first difference would
             // leave the others stale.
             auto d = w.state->dispositions();
             d.mutedHandles.insert("+15550001");
             d.mutedHandles.insert("chat-1");
             d.rejectedIDs.insert("r2");
             d.primaryGroupByHandle["+15550002"] = "0F8C7D2E-5B1A-4C3D-9E8F-000000000001";
             w.state->setDispositions(d);
         },
         true},
        {"a decision that touches no one", none,
         [](World &w) {
             auto d = w.state->dispositions();
             // The id matches none of the published items, so the decisions differ while every
             // view must stay equal.
             d.completedIDs.insert("an item no longer listed");
             w.state->setDispositions(d);
         },
         false},
        {"keep in touch", none, [](World &w) { w.state->setKeepInTouch("person:+15550004", 30); }, false},
        {"moved to another list",
         [](World &w) {
             // Ann is filed before the first read so that the change goes from one list to
             // another. The case named "a primary group" covers the step from no list to a list.
             auto d = w.state->dispositions();
             d.primaryGroupByHandle["+15550001"] = "0F8C7D2E-5B1A-4C3D-9E8F-000000000001";
             w.state->setDispositions(d);
         },
         [](World &w) {
             auto d = w.state->dispositions();
             d.primaryGroupByHandle["+15550001"] = "0F8C7D2E-5B1A-4C3D-9E8F-000000000002";
             w.state->setDispositions(d);
         },
         true},
        {"a primary group", none,
         [](World &w) {
             auto d = w.state->dispositions();
             d.primaryGroupByHandle["+15550003"] = "0F8C7D2E-5B1A-4C3D-9E8F-000000000001";
             w.state->setDispositions(d);
         },
         true},
        {"a fixed list member", none,
         [](World &w) {
             auto d = w.state->dispositions();
             // The decisions name Cy as a fixed member of a saved list. Cy's thread, name and work
             // stay the same, so the membership alone has to show in the views.
             d.savedSmartLists.push_back({"1F8C7D2E-5B1A-4C3D-9E8F-000000000001", "VIP", "vip",
                                          std::vector<std::string>{"+15550003"}, w.env.now});
             w.state->setDispositions(d);
         },
         true},
        {"a memory note, unannounced", none, [](World &w) { (*w.notes)["+15550003"] = "likes tea"; }, true},
        {"names", none,
         [](World &w) {
             // The new map holds one entry, so besides renaming Ann it leaves out the names of
             // Ben, Cy, Dee and the book club.
             w.state->setNames({{"+15550001", "Annabel"}});
         },
         true},
        {"private channel", none, [](World &w) { w.state->setPrivateChannelHandleIDs({"+15550001"}); }, true},
        {"the clock passes 30 days", none, [](World &w) { w.env.now = w.env.now.adding(kDay); }, true},
        {"the clock goes back", none, [](World &w) { w.env.now = w.env.now.adding(-20 * kDay); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new World for each case keeps one case's decisions, notes and clock from reaching the
        // next.
        World w;
        c.prepare(w);
        const Views before = read(*w.state);
        c.change(w);
        const Views after = read(*w.state);
        EXPECT_EQ(after == before, !c.changesViews);

        // The fresh state shares the clock and the notes and is handed the rest by setters. A case
        // that changes a new kind of input needs that input copied here too, or the two states
        // would differ for the wrong reason. The group threads again go in before `setThreads`.
        auto fresh = makeState(w.env, w.notes);
        lumora::test::AppStateAccess::setGroupThreadList(*fresh, w.state->groupThreadList());
        fresh->setDispositions(w.state->dispositions());
        fresh->setThreads(w.state->threads());
        fresh->setNames(w.state->names());
        fresh->setAllWorkItems(w.state->allWorkItems());
        fresh->setPrivateChannelHandleIDs(w.state->privateChannelHandleIDs());
        EXPECT_TRUE(after == read(*fresh));
        EXPECT_TRUE(read(*w.state) == after); // read twice, from the cache
    }
}

// Decisions one after another, each moving people in the order (ties in the last message broken
// by the thread's place): after each the warm state reads as a fresh one, whether or not a
// reader holds the views it read before, and a held view stays as it was read.
TEST(AppStateRelationshipCache, ARunOfDecisionsReadsAsAFreshStateAfterEach) {
    const std::string list1 = "0F8C7D2E-5B1A-4C3D-9E8F-000000000001";
    const std::string list2 = "0F8C7D2E-5B1A-4C3D-9E8F-000000000002";
    using Step = std::function<void(World &)>;
    // Turns an edit of the decisions into a step: copy, edit, then publish once. Several edits in
    // one lambda therefore reach the state as a single change. `change` is captured by value
    // because the step is run long after this call has returned.
    const auto decisions = [](std::function<void(lumora::KivDispositionStore::State &)> change) {
        return [change](World &w) {
            auto d = w.state->dispositions();
            change(d);
            w.state->setDispositions(std::move(d));
        };
    };
    // The item is looked up by id when the step runs, since earlier steps may have changed the
    // list. The loop is left together with the call, so the list is not walked any further after
    // `markDone` has changed the state. An unknown id does nothing.
    const auto done = [](const char *id) {
        return [id](World &w) {
            for (const auto &item : w.state->allWorkItems())
                if (item.id == id) return w.state->markDone(item);
        };
    };
    // The steps build on one another and their order matters. For example "+15550011" is muted,
    // loses b1 while muted, comes back with b2 as its one open item and later loses that as well.
    const std::vector<std::pair<const char *, Step>> steps = {
        {"a person with two items muted", [](World &w) { w.state->setMuted("+15550011", true); }},
        {"a tied person muted", [](World &w) { w.state->setMuted("+15550013", true); }},
        {"one of two items done", done("b1")},
        {"filed", decisions([&](auto &d) { d.primaryGroupByHandle["+15550012"] = list1; })},
        {"the muted person back", [](World &w) { w.state->setMuted("+15550011", false); }},
        {"an item snoozed",
         [](World &w) {
             for (const auto &item : w.state->allWorkItems())
                 if (item.id == "c1") return w.state->snooze(item, w.env.now.adding(3600));
         }},
        {"refiled and another filed", decisions([&](auto &d) {
             // In one publication "+15550012" goes from the first list to the second while
             // "+15550016" is filed for the first time.
             d.primaryGroupByHandle["+15550012"] = list2;
             d.primaryGroupByHandle["+15550016"] = list2;
         })},
        {"the group chat muted", [](World &w) { w.state->setMuted("chat-1", true); }},
        {"the last item of a person done", done("b2")},
        {"unfiled, unmuted and an item dismissed at once", decisions([](auto &d) {
             // By now "+15550013" and the group chat are muted and "+15550012" is in the second
             // list. This one publication undoes all three and rejects a1, the only item of
             // "+15550010"; "+15550016" stays filed.
             d.primaryGroupByHandle.erase("+15550012");
             d.mutedHandles.clear();
             d.rejectedIDs.insert("a1");
         })},
        {"the snooze's end passes", [](World &w) { w.env.now = w.env.now.adding(7200); }},
    };
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "a reader holds the views" : "no reader holds the views");
        World w;
        std::vector<brevane::ContactThread> threads;
        // The integer division makes the pairs: 10 and 11 get a last message 1 day old, 12 and 13
        // get 2 days, 14 and 15 get 3, 16 and 17 get 4. With a floating division each would have
        // its own time and no tie would be tested.
        for (int i = 10; i < 18; ++i) // four pairs tied on their last message
            threads.push_back(thread("+155500" + std::to_string(i), w.env.now, 20, 20, 1 + (i - 10) / 2));
        // These eight replace World's four people, while chat-1 stays as the group. None of the
        // eight has an entry in the names World set.
        w.state->setThreads(threads);
        w.state->setAllWorkItems({item("a1", "+15550010", "Send the deck", w.env.now),
                                  item("b1", "+15550011", "Book the table", w.env.now),
                                  item("b2", "+15550011", "Bring wine", w.env.now),
                                  item("c1", "+15550013", "Call back", w.env.now),
                                  item("c2", "+15550015", "Confirm", w.env.now),
                                  item("g1", "chat-1", "Pick a book", w.env.now)});
        // Builds the views before the first step, so that step too meets a warm cache.
        read(*w.state);
        for (const auto &[name, step] : steps) {
            SCOPED_TRACE(name);
            auto before = lumora::KivRelationshipCache::shared(*w.state);
            // Taken as text before the step, so it cannot change along with the views it describes
            // and can be compared with them afterwards.
            const auto readBefore = lines(*before);
            // Dropping the pointer before the step leaves the test without a share in the old
            // views while the change is handled. In the other round the share lasts through the
            // step, and a change made to the views in place would show in the last comparison.
            if (!held) before.reset();
            step(w);
            auto fresh = makeState(w.env, w.notes);
            lumora::test::AppStateAccess::setGroupThreadList(*fresh, w.state->groupThreadList());
            fresh->setDispositions(w.state->dispositions());
            fresh->setThreads(w.state->threads());
            fresh->setNames(w.state->names());
            fresh->setAllWorkItems(w.state->allWorkItems());
            EXPECT_TRUE(read(*w.state) == read(*fresh));
            if (before) {
                EXPECT_EQ(lines(*before), readBefore);
            }
        }
    }
}

TEST(AppStateRelationshipCache, TheTimerWakesTheViewsJustAfterALastMessageTurnsThirtyDaysOld) {
    const double tenMinutes = 600;
    for (const bool group : {false, true}) {
        SCOPED_TRACE(group ? "a group" : "a person");
        World w;
        // As a page does: read on every notification, so the timer is armed with the views built.
        QObject::connect(w.state.get(), &KivAppState::derivedViewsChanged, w.state.get(),
                         [&w] { w.state->relationshipOverview(); });
        // Adds one thread to the group list or to the direct list and then publishes both,
        // whichever has grown, because the notice comes with `setThreads`.
        const auto publish = [&w, group](double lastAgeDays) {
            auto threads = w.state->threads();
            auto groups = w.state->groupThreadList();
            (group ? groups : threads)
                .push_back(thread(group ? "chat-5" : "+15550005", w.env.now, 20, 20, lastAgeDays));
            // As an analysis does: the group threads first, then the threads' notice.
            lumora::test::AppStateAccess::setGroupThreadList(*w.state, groups);
            w.state->setThreads(threads);
        };
        // The last message is ten minutes short of 30 days old. That moment comes well before
        // Ben's, which is half a day away, so it must be the next one.
        publish(30 - tenMinutes / kDay);
        ASSERT_TRUE(w.state->nextDerivedViewsChange());
        // The moment lies a millisecond after the 600 seconds, so that on waking the message is
        // past the 30 days and not right on the boundary.
        EXPECT_NEAR(w.state->nextDerivedViewsChange()->since(w.env.now), tenMinutes + 0.001, 1e-3);
    }

    // A message exactly 30 days old has its moment now: nothing to wait for, no busy timer.
    World w;
    QObject::connect(w.state.get(), &KivAppState::derivedViewsChanged, w.state.get(),
                     [&w] { w.state->relationshipOverview(); });
    auto threads = w.state->threads();
    threads.push_back(thread("+15550005", w.env.now, 20, 20, 30));
    w.state->setThreads(threads);
    // Ben, at 29.5 days, still has a moment half a day ahead, so there is a value to read. A
    // result near zero would mean that the new thread's moment had been taken, and the timer would
    // fire again at once.
    EXPECT_GT(w.state->nextDerivedViewsChange()->since(w.env.now), 1.0);
}

// A group without messages never goes quiet: it gives no moment, whatever the clock.
TEST(AppStateRelationshipCache, AGroupWithoutMessagesGivesNoQuietMoment) {
    World w;
    lumora::test::AppStateAccess::setGroupThreadList(*w.state, {thread("chat-empty", w.env.now, 0, 0)});
    w.state->setThreads(w.state->threads());
    using Cache = lumora::KivRelationshipCache;
    // Asking from `kDistantPast` keeps early moments from being passed over, so one worked out
    // from an empty group's missing last message would come up here. World's four people have
    // moments of their own, which is why a value is expected.
    const auto next = Cache::nextQuietMoment(*w.state, Cache::kDistantPast);
    ASSERT_TRUE(next);
    EXPECT_GT(next->seconds, 0.0) << "a moment long past";
}

// Views rebuilt on the threads' notice read the group threads too: an analysis publishes them first.
TEST(AppStateRelationshipCache, AnAnalysisPublishesItsGroupsBeforeTheThreadsNotice) {
    World w;
    // Holds the number of group threads found at each `threadsChanged`, which is what a page
    // reading on that notice would see.
    std::vector<std::size_t> groupsSeen;
    QObject::connect(w.state.get(), &KivAppState::threadsChanged,
                     [&] { groupsSeen.push_back(w.state->groupThreadList().size()); });
    KivAppState::Analysis full;
    full.threads = w.state->threads();
    full.groupThreads = {thread("chat-a", w.env.now, 40, 5, 31)};
    lumora::test::AppStateAccess::apply(*w.state, std::move(full));
    KivAppState::IncrementalAnalysis incremental;
    // This analysis carries no direct threads, yet the notice is expected for the groups alone.
    incremental.groupThreads = {thread("chat-b", w.env.now, 30, 5, 1)};
    lumora::test::AppStateAccess::applyIncremental(*w.state, incremental);
    // The full analysis puts chat-a in place of World's group, giving 1, and the incremental one
    // adds chat-b, giving 2. If the notice came before the groups were published, the second entry
    // would still be 1.
    EXPECT_EQ(groupsSeen, (std::vector<std::size_t>{1, 2}));
}

// People known only from groups are named over everyone an analysis knows, so two without a
// name whose numbers end alike read apart, after a full analysis and an incremental one.
TEST(AppStateRelationshipCache, PeopleKnownOnlyFromGroupsReadApart) {
    World w;
    // Both numbers end in 0101, so four digits would give both people the same label. The fifth
    // digit from the end differs, 0 against 9, and so the labels become 00101 and 90101.
    const std::vector<brevane::ContactThread> people = {{"+15550000101", std::nullopt, "p1", {}},
                                                        {"+15559990101", std::nullopt, "p2", {}}};
    KivAppState::Analysis full;
    full.threads = w.state->threads();
    full.people = people;
    lumora::test::AppStateAccess::apply(*w.state, std::move(full));
    const auto &nameless = w.state->namelessNames();
    EXPECT_EQ(nameless.nameOf("+15550000101"), "\u2022\u2022\u2022 00101");
    EXPECT_EQ(nameless.nameOf("+15559990101"), "\u2022\u2022\u2022 90101");
    KivAppState::IncrementalAnalysis incremental;
    incremental.people = people;
    incremental.names = w.state->names();
    lumora::test::AppStateAccess::applyIncremental(*w.state, incremental);
    // The state is asked again here instead of going through `nameless`, which was taken before
    // the second analysis.
    EXPECT_EQ(w.state->namelessNames().nameOf("+15559990101"), "\u2022\u2022\u2022 90101");
}

} // namespace

// Facts made from an earlier publication's, reading only the threads that are new, are those made
// afresh over the same threads in the same order, and find every handle's threads by handle.
TEST(AppStateRelationshipCache, FactsMadeFromEarlierOnesAreThoseMadeAfresh) {
    using Cache = lumora::KivRelationshipCache;
    const brevane::Date now = brevane::Date::fromUnixSeconds(1'800'000'000);
    // One handle has two threads (as two spellings of one number may give).
    const std::vector<brevane::ContactThread> earlier = {
        thread("+15550000003", now, 6, 3), thread("+15550000001", now, 5, 3),
        thread("+15550000002", now, 4, 3), thread("+15550000001", now, 2, 1, 4),
        thread("+15550000005", now, 1, 1)};
    struct Case {
        const char *name;
        // Each published place in its new order; -1 takes the next of `arriving` instead.
        std::vector<int> order;
        std::vector<brevane::ContactThread> arriving;
        std::map<std::string, std::string> names;
    };
    // In "a thread climbs past two" the order 0, -1, 1, 3, 4 puts a new thread of "+15550000002"
    // in place 1, leaves out its old one from place 2 and moves the old place 1 down to 2. In "a
    // handle's two threads change places" the handle still owns places 1 and 3, but with the
    // threads swapped. The last case moves nothing and adds a name with letters beyond ASCII.
    const std::vector<Case> cases = {
        {"nothing moves", {0, 1, 2, 3, 4}, {}, {}},
        {"a thread climbs past two", {0, -1, 1, 3, 4}, {thread("+15550000002", now, 8, 3)}, {}},
        {"a handle's two threads change places", {0, 3, 2, 1, 4}, {}, {}},
        {"one goes, a new handle sorts between", {0, -1, 1, 2, 3}, {thread("+15550000004", now, 1, 2)}, {}},
        {"all new", {-1, -1}, {thread("+15550000009", now, 3, 3), thread("+15550000000", now, 1, 1)}, {}},
        {"one is named since", {0, 1, 2, 3, 4}, {}, {{"+15550000002", "\u00C9MILE Zo\u00EB"}}},
    };
    const std::map<std::string, std::string> noNames;
    // Made once without any names and used by all cases, so a case that names someone differs from
    // it in that name alone.
    const auto earlierFacts =
        Cache::prepare(earlier, {}, noNames, brevane::NamelessNames::of(earlier, noNames, {}));
    for (const auto &c : cases) {
        const auto &names = c.names;
        SCOPED_TRACE(c.name);
        std::vector<brevane::ContactThread> threads;
        std::vector<Cache::Source> sources;
        std::size_t next = 0;
        // Each -1 takes one arriving thread in turn, so a case must list at least as many arrivals
        // as it has -1 entries.
        for (const int at : c.order)
            threads.push_back(at < 0 ? c.arriving[next++] : earlier[static_cast<std::size_t>(at)]);
        // The sources point into `threads`, so this needs a loop of its own after the vector is
        // full. Adding to both in one loop could move the threads as the vector grows and leave
        // earlier pointers dangling. The second field is the thread's place in the earlier facts.
        for (std::size_t i = 0; i < c.order.size(); ++i)
            sources.push_back(c.order[i] < 0
                                  ? Cache::Source{&threads[i], std::nullopt}
                                  : Cache::Source{&threads[i], static_cast<std::size_t>(c.order[i])});
        const auto nameless = brevane::NamelessNames::of(threads, names, {});
        const auto fresh = Cache::prepare(threads, {}, names, nameless);
        const auto made = Cache::prepare(sources, {}, names, nameless, earlierFacts.get(), nullptr);
        EXPECT_TRUE(*made == *fresh);
        // A thread kept under its name keeps its summary; a renamed one is made again.
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            // An arriving thread has no earlier summary to be compared with.
            if (c.order[i] < 0) continue;
            const auto &was = earlierFacts->direct[static_cast<std::size_t>(c.order[i])];
            // The check works both ways: the value is the earlier one exactly when the name is
            // unchanged. In the last case "+15550000002" gains a name and gets a new summary,
            // while the other four keep theirs.
            EXPECT_EQ(made->direct[i].value == was.value, made->direct[i]->name == was->name) << i;
        }
        for (const auto &t : threads) {
            std::vector<std::size_t> expected;
            // A plain walk over all places gives them in rising order, so the lookup by handle
            // must return them in that order too. For "+15550000001" with nothing moved they are 1
            // and 3.
            for (std::size_t i = 0; i < made->direct.size(); ++i)
                if (made->direct[i]->handleID == t.handleID) expected.push_back(i);
            const auto places = made->placesOf(t.handleID);
            EXPECT_EQ(std::vector<std::size_t>(places.begin(), places.end()), expected) << t.handleID;
        }
        EXPECT_TRUE(made->placesOf("+15559999999").empty());
    }
}

// Each person reads the list and mute the decisions give their own handle, whatever its bytes:
// none, a prefix of another's, bytes past ASCII, one handle with two threads, decisions for
// handles without a thread.
TEST(AppStateRelationshipCache, EachPersonReadsTheListAndMuteOfTheirOwnHandle) {
    using Cache = lumora::KivRelationshipCache;
    const brevane::Date now = brevane::Date::fromUnixSeconds(1'800'000'000);
    std::vector<brevane::ContactThread> threads;
    // The second count grows with the vector, from 3 to 9, so no two threads are alike, not even
    // the two of "+1555" in places 4 and 6.
    for (const std::string handle : {"", "a", "a\xff", "\xc3\xa9", "+1555", "+15550", "+1555"})
        threads.push_back(thread(handle, now, 3, 3 + static_cast<int>(threads.size())));
    const std::map<std::string, std::string> names;
    Cache::ViewInputs inputs;
    // "zz" and "b" belong to no thread and must be passed over without shifting anyone else's list
    // or mute. Strings compare by unsigned bytes, so "\xc3\xa9" sorts after "zz"; matching the
    // handles by signed bytes would put it in the wrong place.
    inputs.decided.primaryGroupByHandle = {{"", "L0"}, {"a\xff", "L1"}, {"+1555", "L2"}, {"zz", "L3"}};
    inputs.decided.mutedHandles = {"\xc3\xa9", "+15550", "b"};
    const auto views = Cache::prepareViews(
        Cache::prepare(threads, {}, names, brevane::NamelessNames::of(threads, names, {})), inputs, now);
    ASSERT_TRUE(views && views->kept);
    const auto &kept = *views->kept;
    // All seven threads must be kept, the one with the empty handle and both of "+1555" included,
    // or the loop below would pass over fewer people.
    ASSERT_EQ(kept.size(), threads.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // The expected list and mute are looked up by the kept person's own handle, so the check
        // does not depend on the order in which people are kept. Both "+1555" entries must read
        // L2, and "+15550", which begins the same, must be muted and in no list.
        const std::string &handle = kept.person(i).handleID;
        SCOPED_TRACE(handle);
        const auto filed = inputs.decided.primaryGroupByHandle.find(handle);
        EXPECT_EQ(kept.entry(i).group, filed == inputs.decided.primaryGroupByHandle.end()
                                           ? std::nullopt
                                           : std::optional<std::string>(filed->second));
        EXPECT_EQ(kept.entry(i).muted, inputs.decided.mutedHandles.contains(handle));
    }
}
