// The relationship views a run makes on its worker and hands over with its publication: what the
// window shows once it lands, against what the published threads, decisions, work items and
// private channels give when worked out here, without the cache.
#include "tests/LumoraKivApp/state/AnalysisTestEnv.hpp"
#include "tests/LumoraKivApp/state/EchoThreads.hpp"

#include "LumoraKivApp/state/KivAnalysisRun.hpp"
#include "LumoraKivApp/state/KivRelationshipCache.hpp"

#include "Brevane/sources/AliasKey.hpp"
#include "Brevane/sources/NamelessNames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <tuple>

namespace {

using namespace lumora;
using namespace lumora::test;
using brevane::ContactThread;
using HandoverCache = KivRelationshipCache;

// One person's row as the views must show it.
struct HandoverRow {
    std::string handle;
    std::int64_t open = 0;
    bool muted = false;
    std::optional<std::string> group;
    bool operator==(const HandoverRow &) const = default;
};

std::ostream &operator<<(std::ostream &out, const HandoverRow &row) {
    return out << row.handle << " open " << row.open << (row.muted ? " muted" : "") << " in "
               << row.group.value_or("-");
}

std::map<std::string, std::int64_t> handoverOpenWork(const KivAppState &state) {
    std::map<std::string, std::int64_t> out;
    for (const auto &item : state.visibleWorkItems())
        ++out[item.handleID];
    return out;
}

// Every direct thread with messages outside the private channels, open work first, then the
// newest last message, then the thread's place.
std::vector<HandoverRow> handoverExpectedPeople(const KivAppState &state) {
    const auto open = handoverOpenWork(state);
    const auto &decided = state.dispositions();
    struct Ranked {
        brevane::Date last;
        HandoverRow row;
    };
    std::vector<Ranked> ranked;
    for (const auto &t : state.threads()) {
        if (t.messages.empty() || state.privateChannelHandleIDs().contains(t.handleID)) continue;
        const auto work = open.find(t.handleID);
        const auto filed = decided.primaryGroupByHandle.find(t.handleID);
        ranked.push_back(
            {t.messages.back().date,
             {t.handleID, work == open.end() ? 0 : work->second, decided.mutedHandles.contains(t.handleID),
              filed == decided.primaryGroupByHandle.end() ? std::nullopt : std::optional(filed->second)}});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        if (a.row.open != b.row.open) return a.row.open > b.row.open;
        return a.last > b.last;
    });
    std::vector<HandoverRow> out;
    for (auto &r : ranked)
        out.push_back(std::move(r.row));
    return out;
}

// What the window reads now, as it would on the publication's notice.
void expectHandoverViewsRight(const KivAppState &state) {
    const auto &kept = HandoverCache::of(state);
    std::vector<HandoverRow> shown;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto &entry = kept.entry(i);
        shown.push_back({kept.person(i).handleID, kept.person(i).openLoopCount, entry.muted, entry.group});
        EXPECT_EQ(entry.work ? entry.work->count : 0, kept.person(i).openLoopCount)
            << kept.person(i).handleID;
    }
    EXPECT_EQ(shown, handoverExpectedPeople(state));
    const auto open = handoverOpenWork(state);
    std::map<std::string, std::int64_t> shownWork;
    for (const auto &[handle, work] : kept.openWork())
        shownWork[handle] = work.count;
    EXPECT_EQ(shownWork, open);
    ASSERT_EQ(kept.groups().size(), state.groupThreadList().size());
    for (std::size_t g = 0; g < kept.groups().size(); ++g) {
        const auto &row = kept.groups()[g];
        EXPECT_EQ(row.handleID, state.groupThreadList()[g].handleID);
        const auto work = open.find(row.handleID);
        EXPECT_EQ(row.outstanding, work == open.end() ? 0 : work->second) << row.handleID;
        EXPECT_EQ(row.muted, state.dispositions().mutedHandles.contains(row.handleID)) << row.handleID;
    }
}

void handoverSortByCount(std::vector<ContactThread> &threads) {
    std::stable_sort(threads.begin(), threads.end(),
                     [](const auto &a, const auto &b) { return a.messages.size() > b.messages.size(); });
}

// A state that published a first run's threads, with work items on some of them, and hands it
// further runs whose views are made from what each took of the state at its start: what happens
// between the start and finishRun() happened while the run worked.
class ViewsHandover : public ::testing::Test {
  public:
    void SetUp() override { startOver(); }

    // A new folder and state: decisions are saved, so a case must not find the previous one's.
    void startOver() {
        state.reset();
        envHeld = std::make_unique<AppStateEnv>();
        state = env().make();
        threads.clear();
        for (int i = 0; i < 90; ++i)
            threads.push_back(thread("p" + std::to_string(i), env().now, 3 + i % 5, 2 + i % 3, 1 + i % 40));
        handoverSortByCount(threads);
        groups = {thread("g1", env().now, 20, 12, 2), thread("g2", env().now, 9, 1, 3)};
        ASSERT_TRUE(publishFull(threads, [] {}));
        // The work discovery that publication starts hands its items over here, not while a
        // case's run works.
        ASSERT_TRUE(processUntil([this] { return !AppStateAccess::isDiscovering(*state); }));
        items = {item("w1", "p1", "Reply to p1", env().now.adding(-3'600)),
                 item("w2", "p1", "Send p1 the file", env().now.adding(-7'200)),
                 item("w3", "p2", "Answer p2", env().now.adding(-5'000)),
                 item("w4", "g1", "Plan with g1", env().now.adding(-4'000)),
                 item("w5", "p7", "Call p7", env().now.adding(-9'000))};
        state->setAllWorkItems(items);
        HandoverCache::of(*state); // the window has read the views before the next run starts
    }

    const brevane::KivWorkQueue::Item &itemNamed(const std::string &id) const {
        return *std::find_if(items.begin(), items.end(), [&id](const auto &i) { return i.id == id; });
    }

    // A full run over `direct` that starts now and finishes once `whileItWorks` has run; true
    // when the state took the views the run made.
    bool publishFull(std::vector<ContactThread> direct, const std::function<void()> &whileItWorks) {
        const auto inputs = HandoverCache::viewInputs(*state);
        const auto startedAt = env().now;
        KivAnalysisRun::Full full;
        full.analysis.threads = std::move(direct);
        full.analysis.groupThreads = groups;
        full.nameless = brevane::NamelessNames::of(full.analysis.threads, full.analysis.names, {});
        full.facts = HandoverCache::prepare(full.analysis.threads, full.analysis.groupThreads,
                                            full.analysis.names, full.nameless);
        full.views = HandoverCache::prepareViews(full.facts, inputs, startedAt);
        const auto views = full.views;
        whileItWorks();
        AppStateAccess::finishRun(*state, KivAnalysisRun::Outcome{{}, std::move(full)});
        return views && !views->kept; // taken: moved into the cache
    }

    // An incremental run that replaces the threads of `replacing`' handles (and adds the new ones),
    // merged in the order the run works out; true when its views were taken.
    bool publishIncremental(std::vector<ContactThread> replacing, const std::function<void()> &whileItWorks) {
        const auto inputs = HandoverCache::viewInputs(*state);
        const auto startedAt = env().now;
        KivAnalysisRun::Incremental run;
        auto &a = run.analysis;
        a.directThreads = std::move(replacing);
        for (const auto &t : a.directThreads)
            a.replacedDirectAliases.insert(brevane::AliasKey::canonical(t.handleID));
        a.names = state->names();
        run.merge.publication = state->publication();
        struct Placed {
            std::size_t count;
            KivAppStateTypes::PreparedMerge::Place place;
            const ContactThread *thread;
        };
        std::vector<Placed> placed;
        const auto &published = state->threads();
        for (std::size_t i = 0; i < published.size(); ++i)
            if (!KivAnalysisRun::replaces(a, published[i]))
                placed.push_back({published[i].messages.size(), {true, i}, &published[i]});
        for (std::size_t i = 0; i < a.directThreads.size(); ++i)
            placed.push_back({a.directThreads[i].messages.size(), {false, i}, &a.directThreads[i]});
        std::stable_sort(placed.begin(), placed.end(),
                         [](const Placed &x, const Placed &y) { return x.count > y.count; });
        std::vector<ContactThread> merged;
        for (const auto &p : placed) {
            run.merge.order.push_back(p.place);
            merged.push_back(*p.thread);
        }
        run.merge.nameless = brevane::NamelessNames::of(merged, a.names, *AppStateAccess::people(*state));
        run.facts = HandoverCache::prepare(merged, state->groupThreadList(), a.names, run.merge.nameless);
        run.views = HandoverCache::prepareViews(run.facts, inputs, startedAt);
        const auto views = run.views;
        whileItWorks();
        AppStateAccess::finishRun(*state, KivAnalysisRun::Outcome{{}, std::move(run)});
        return views && !views->kept;
    }

    AppStateEnv &env() { return *envHeld; }

    std::unique_ptr<AppStateEnv> envHeld;
    std::unique_ptr<KivAppState> state;
    std::vector<ContactThread> threads;
    std::vector<ContactThread> groups;
    std::vector<brevane::KivWorkQueue::Item> items;
};

} // namespace

// Whatever changes while a run works, the views the window reads once it publishes are those of
// the published threads with the decisions and work items of that moment; the run's own views
// are taken only while they can still be brought there.
TEST_F(ViewsHandover, WhatChangesWhileARunWorksShowsOnceItPublishes) {
    struct Case {
        const char *name;
        std::function<void(ViewsHandover &)> whileItWorks;
        bool taken; // whether the run's views serve
    };
    const std::vector<Case> cases = {
        {"nothing", [](ViewsHandover &) {}, true},
        {"new work items",
         [](ViewsHandover &t) {
             auto more = t.items;
             more.push_back(item("w6", "p3", "Thank p3", t.env().now.adding(-100)));
             t.state->setAllWorkItems(more);
         },
         false},
        {"work items taken away", [](ViewsHandover &t) { t.state->setAllWorkItems({t.items[2]}); }, false},
        {"an item done", [](ViewsHandover &t) { t.state->markDone(t.itemNamed("w1")); }, true},
        {"an item dismissed", [](ViewsHandover &t) { t.state->dismiss(t.itemNamed("w4")); }, true},
        {"an item snoozed past the publication",
         [](ViewsHandover &t) { t.state->snooze(t.itemNamed("w3"), t.env().now.adding(86'400)); }, true},
        {"an item snoozed to a moment already past at the publication",
         [](ViewsHandover &t) {
             t.state->snooze(t.itemNamed("w3"), t.env().now.adding(30));
             t.env().now = t.env().now.adding(60);
         },
         true},
        {"a muted person and group",
         [](ViewsHandover &t) {
             t.state->setMuted("p1", true);
             t.state->setMuted("g1", true);
         },
         true},
        {"a mute undone after the window read it",
         [](ViewsHandover &t) {
             t.state->setMuted("p2", true);
             HandoverCache::of(*t.state);
             t.state->setMuted("p2", false);
         },
         true},
        {"more people filed than one update moves",
         [](ViewsHandover &t) {
             for (const auto &thread : t.threads)
                 t.state->fileInGroup(thread.handleID, "list-all");
         },
         true},
        {"more people muted than one update moves, the window reading between",
         [](ViewsHandover &t) {
             for (std::size_t i = 0; i < t.threads.size(); ++i) {
                 t.state->setMuted(t.threads[i].handleID, true);
                 if (i % 30 == 0) HandoverCache::of(*t.state);
             }
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool incremental : {false, true}) {
            SCOPED_TRACE(incremental ? "incremental" : "full");
            startOver();
            const bool taken = incremental ? publishIncremental({thread("p2", env().now, 30, 20, 0.5),
                                                                 thread("new", env().now, 4, 4, 0.2)},
                                                                [&] { c.whileItWorks(*this); })
                                           : publishFull(threads, [&] { c.whileItWorks(*this); });
            EXPECT_EQ(taken, c.taken);
            expectHandoverViewsRight(*state);
        }
    }
}

// A snooze that ends between the run's start and its publication brings its item back.
TEST_F(ViewsHandover, ASnoozeThatEndsWhileTheRunWorksEndsInTheViews) {
    state->snooze(itemNamed("w5"), env().now.adding(120));
    ASSERT_EQ(handoverOpenWork(*state).count("p7"), 0U);
    ASSERT_TRUE(publishFull(threads, [this] { env().now = env().now.adding(600); }));
    EXPECT_EQ(handoverOpenWork(*state).at("p7"), 1);
    expectHandoverViewsRight(*state);
}

// The note-to-self thread a publication brings or ends is out of the views, or back in, whether
// its run's views serve or the window builds them.
TEST_F(ViewsHandover, TheNoteToSelfThreadAPublicationBringsOrEndsIsOutOfTheViews) {
    struct Case {
        const char *name;
        std::function<std::vector<ContactThread>(ViewsHandover &)> before; // published first
        std::function<std::vector<ContactThread>(ViewsHandover &)> replacing;
        std::set<std::string> privateAfter;
    };
    const std::vector<Case> cases = {
        {"appears",
         [](ViewsHandover &) { return std::vector<ContactThread>{}; },
         [](ViewsHandover &t) { return std::vector{echoThread("p5", t.env().now, 6, 2)}; },
         {"p5"}},
        {"ends",
         [](ViewsHandover &t) { return std::vector{echoThread("p5", t.env().now, 6, 2)}; },
         [](ViewsHandover &t) { return std::vector{thread("p5", t.env().now, 12, 12, 0.1)}; },
         {}},
        {"moves to another thread",
         [](ViewsHandover &t) { return std::vector{echoThread("p5", t.env().now, 4, 2)}; },
         [](ViewsHandover &t) { return std::vector{echoThread("p6", t.env().now, 9, 1)}; },
         {"p6"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        auto first = threads;
        for (auto &replaced : c.before(*this))
            for (auto &t : first)
                if (t.handleID == replaced.handleID) t = replaced;
        handoverSortByCount(first);
        threads = first;
        ASSERT_TRUE(publishFull(first, [] {}));
        // As in startOver: that publication's discovery hands its items over before the run starts.
        ASSERT_TRUE(processUntil([this] { return !AppStateAccess::isDiscovering(*state); }));
        expectHandoverViewsRight(*state);
        EXPECT_TRUE(publishIncremental(c.replacing(*this), [this] { state->setMuted("p5", true); }));
        EXPECT_EQ(state->privateChannelHandleIDs(), c.privateAfter);
        expectHandoverViewsRight(*state);
    }
}

// With records in the self-thread ledger the test's echoes mark threads private too: the window
// builds the views itself, and a record made while a run works keeps that run's views out.
TEST_F(ViewsHandover, TheLedgersEchoesAreOutOfTheViewsTheRunHandsOver) {
    const auto sentAt = env().now.adding(-3'600);
    auto echoed = thread("p9", env().now, 2, 2, 1);
    echoed.messages.push_back({sentAt.adding(5), false, KivAppState::kSelfThreadTestText, true});
    auto withEcho = threads;
    for (auto &t : withEcho)
        if (t.handleID == "p9") t = echoed;
    handoverSortByCount(withEcho);
    brevane::KivSelfThreadLedger ledger;
    ledger.recordSend(KivAppState::kSelfThreadTestText, sentAt);
    struct Case {
        const char *name;
        bool recordedBefore; // else while the run works
        bool taken;
    };
    const std::vector<Case> cases = {
        {"recorded before the run", true, false},
        {"recorded while the run works (taken, then made again by the first read)", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        if (c.recordedBefore) AppStateAccess::setSelfThreadLedger(*state, ledger);
        EXPECT_EQ(publishFull(withEcho, [&] { AppStateAccess::setSelfThreadLedger(*state, ledger); }),
                  c.taken);
        EXPECT_EQ(state->privateChannelHandleIDs(), std::set<std::string>{"p9"});
        expectHandoverViewsRight(*state);
    }
}

// A publication that comes without facts (the sample workspace's, or a merge made again) still
// finds each of its threads by handle, the new ones too.
TEST_F(ViewsHandover, APublicationWithoutFactsFindsItsNewThreadsByHandle) {
    struct Case {
        const char *name;
        std::function<void(ViewsHandover &, const std::vector<ContactThread> &)> publish;
    };
    const std::vector<Case> cases = {
        {"an analysis applied as the sample workspace's is",
         [](ViewsHandover &t, const std::vector<ContactThread> &direct) {
             KivAppState::Analysis next;
             next.threads = direct;
             next.groupThreads = t.groups;
             AppStateAccess::apply(*t.state, next);
         }},
        {"an incremental merge made again over threads published since it started",
         [](ViewsHandover &t, const std::vector<ContactThread> &direct) {
             KivAnalysisRun::Incremental run;
             run.merge.publication = t.state->publication() - 1;
             run.analysis.directThreads = {direct.back()};
             run.analysis.replacedDirectAliases = {brevane::AliasKey::canonical(direct.back().handleID)};
             AppStateAccess::finishRun(*t.state, KivAnalysisRun::Outcome{{}, std::move(run)});
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        auto direct = threads;
        direct.push_back(thread("newcomer", env().now, 1, 1, 0.5));
        ASSERT_NE(HandoverCache::thread(*state, "p1"), nullptr); // the lookup is built over these threads
        c.publish(*this, direct);
        const auto *found = HandoverCache::thread(*state, "newcomer");
        EXPECT_TRUE(found && found->handleID == "newcomer");
        expectHandoverViewsRight(*state);
    }
}

// The sample workspace publishes without a run: its views, and those of its refresh, are right.
TEST(ViewsHandoverDemo, TheSampleWorkspacesViewsAreRight) {
    AppStateEnv env;
    auto state = makeWithSample(env, {"--demo-relationships"});
    state->start();
    ASSERT_FALSE(state->allWorkItems().empty());
    expectHandoverViewsRight(*state);
    state->setMuted(state->threads().front().handleID, true);
    env.now = env.now.adding(3'600);
    state->refresh();
    expectHandoverViewsRight(*state);
}

namespace {

// A state that finished its first analysis over a real Messages database; runs are held at their
// start until released.
class ViewsHandoverRun : public ::testing::Test {
  public:
    void SetUp() override {
        if (!std::filesystem::exists(makeChatDBTool())) GTEST_SKIP() << "make-chatdb is not built";
        ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 600));
        state = env.make();
        state->start();
        ASSERT_TRUE(settle(*state));
        ASSERT_TRUE(isReady(*state));
        ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }));
    }

    AppStateEnv env;
    std::unique_ptr<KivAppState> state;
};

} // namespace

// Of two runs that overlap only the newest publishes: its views, made from what it took at its
// start, are right on its threads' notice with the decisions made before and after it started,
// and the older run's end changes nothing.
TEST_F(ViewsHandoverRun, OfTwoOverlappingRunsTheNewestsViewsAreRightOnItsNotice) {
    std::promise<void> release;
    auto held = release.get_future().share();
    std::atomic<int> started = 0;
    AppStateAccess::setRunGate(*state, [held, &started] {
        if (started++ == 0) held.wait();
    });
    const auto handles = [this] {
        std::vector<std::string> out;
        for (const auto &t : state->threads())
            out.push_back(t.handleID);
        return out;
    }();
    ASSERT_GE(handles.size(), 4U);
    state->setAllWorkItems({item("r1", handles[0], "Reply", env.now), item("r2", handles[1], "Send", env.now),
                            item("r3", handles[1], "Ask", env.now)});
    HandoverCache::of(*state);
    int notices = 0;
    QObject::connect(state.get(), &KivAppState::threadsChanged, [this, &notices] {
        ++notices;
        expectHandoverViewsRight(*state);
    });
    ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 3, true));
    state->refreshFromWatcher();
    ASSERT_TRUE(waitUntil([&started] { return started.load() == 1; }));
    state->setMuted(handles[0], true);
    state->snooze(state->allWorkItems()[1], env.now.adding(3'600));
    state->refresh();
    state->fileInGroup(handles[2], "list-late");
    state->markDone(state->allWorkItems()[2]);
    ASSERT_TRUE(settle(*state));
    EXPECT_EQ(notices, 1);
    expectHandoverViewsRight(*state);
    release.set_value();
    AppStateAccess::waitForRuns(*state);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(notices, 1);
    AppStateAccess::setRunGate(*state, {});
    ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }));
}

// A new message published while a worker still reads the published lists (a discovery, a type
// proposal) leaves the worker's lists as they were and publishes what a merge over unshared ones
// does.
TEST_F(ViewsHandoverRun, ANewMessageLeavesTheListsAWorkerReadsAsTheyWere) {
    using Lists = std::pair<std::shared_ptr<const KivAppState::ThreadList>,
                            std::shared_ptr<const KivAppState::ThreadList>>;
    struct Case {
        const char *name;
        Lists (*held)(const KivAppState &);
    };
    const std::vector<Case> cases = {
        {"nothing else reads them", [](const KivAppState &) { return Lists{}; }},
        {"a worker reads the threads",
         [](const KivAppState &s) {
             return Lists{AppStateAccess::sharedLists(s).first, nullptr};
         }},
        {"a worker reads the group threads",
         [](const KivAppState &s) {
             return Lists{nullptr, AppStateAccess::sharedLists(s).second};
         }},
        {"a worker reads both", [](const KivAppState &s) { return AppStateAccess::sharedLists(s); }},
    };
    // Each thread's message count and a digest of its messages: short to print when they differ.
    const auto messages = [](const KivAppState::ThreadList &list) {
        std::map<std::string, std::pair<std::size_t, std::size_t>> out;
        for (const auto &t : list) {
            std::size_t digest = 0;
            for (const auto &m : t.messages)
                digest = digest * 31 + std::hash<std::string>{}(m.text) + (m.isFromMe ? 1 : 0) +
                         std::hash<double>{}(m.date.seconds);
            out[t.handleID] = {t.messages.size(), digest};
        }
        return out;
    };
    const auto total = [this] {
        std::size_t n = 0;
        for (const auto *list : {&state->threads(), &state->groupThreadList()})
            for (const auto &t : *list)
                n += t.messages.size();
        return n;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Lists held = c.held(*state);
        const auto threadsBefore = messages(state->threads());
        const auto groupsBefore = messages(state->groupThreadList());
        const std::size_t before = total();
        ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 3, true));
        state->refreshFromWatcher();
        ASSERT_TRUE(settle(*state));
        ASSERT_TRUE(isReady(*state));
        EXPECT_EQ(total(), before + 3);
        if (held.first) {
            EXPECT_EQ(messages(*held.first), threadsBefore);
        }
        if (held.second) {
            EXPECT_EQ(messages(*held.second), groupsBefore);
        }
        expectHandoverViewsRight(*state);
        ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }));
    }
}
