// Start-up, access and analysis runs over a real Messages database: the progress a first run
// shows, which run may publish, the silent refreshes and how a failed run ends.
#include "tests/LumoraKivApp/state/AnalysisTestEnv.hpp"

#include "LumoraKivApp/state/KivRelationshipCache.hpp"

#include "Brevane/corpus/CorpusPersons.hpp"
#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/sources/SourceID.hpp"
#include "Brevane/sources/WhatsAppSource.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>

namespace {

using namespace lumora;
using namespace lumora::test;
using Access = brevane::MessagesDatabaseAccess;

bool analysisContains(const std::vector<std::string> &list, const std::string &value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<std::string> parseEvents(AppStateEnv &env) {
    std::vector<std::string> out;
    for (const auto &e : env.events())
        if (e.rfind("kiv_parse", 0) == 0) out.push_back(e);
    return out;
}

// A state that finished its first analysis over `messages` synthetic messages, and has no work
// discovery out.
class AnalysisRun : public ::testing::Test {
  public:
    void SetUp() override {
        if (!std::filesystem::exists(makeChatDBTool())) GTEST_SKIP() << "make-chatdb is not built";
    }
    void startOver(int messages) {
        ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, messages));
        state = env.make();
        state->start();
        ASSERT_TRUE(settle(*state));
        ASSERT_TRUE(isReady(*state)) << state->phaseName().toStdString();
        ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }));
    }
    // Someone new: a handle, a chat and a message after every other.
    void fromSomeoneNew(const std::string &handle) {
        runSqlScript(env.paths.messagesDatabase,
                     "INSERT INTO handle (id) VALUES ('" + handle +
                         "');\n"
                         "INSERT INTO chat (guid, style, display_name) VALUES ('any;-;" +
                         handle +
                         "', 45, '');\n"
                         "INSERT INTO chat_handle_join VALUES ((SELECT MAX(ROWID) FROM chat), "
                         "(SELECT MAX(ROWID) FROM handle));\n"
                         "INSERT INTO message (guid, handle_id, text, date, is_from_me, is_read) VALUES "
                         "('new-" +
                         handle +
                         "', (SELECT MAX(ROWID) FROM handle), 'Are we still on for Friday?', "
                         "(SELECT MAX(date) FROM message) + 1000000000, 0, 0);\n"
                         "INSERT INTO chat_message_join VALUES ((SELECT MAX(ROWID) FROM chat), "
                         "(SELECT MAX(ROWID) FROM message));\n");
    }
    // Holds every run at its start until `held` is ready; the flag turns true once one waits.
    std::shared_ptr<std::atomic<bool>> holdRuns(std::shared_future<void> held) {
        auto waiting = std::make_shared<std::atomic<bool>>(false);
        AppStateAccess::setRunGate(*state, [held = std::move(held), waiting] {
            *waiting = true;
            held.wait();
        });
        return waiting;
    }
    void touchDatabase(double secondsLater) {
        const auto at = std::filesystem::last_write_time(env.paths.messagesDatabase) +
                        std::chrono::milliseconds(static_cast<int>(secondsLater * 1000));
        std::filesystem::last_write_time(env.paths.messagesDatabase, at);
    }

    AppStateEnv env;
    std::unique_ptr<KivAppState> state;
};

} // namespace

TEST(AppStateStart, StartOutcomes) {
    struct Case {
        const char *name;
        std::function<void(AppStateEnv &)> setUp;
        KivAppState::Phase expected;
    };
    const std::vector<Case> cases = {
        {"missing database", [](AppStateEnv &) {}, KivAppState::NeedsAccess{Access::databaseMissing()}},
        {"a path through a regular file",
         [](AppStateEnv &env) {
             AppStateEnv::write(env.paths.messagesDatabase.parent_path(), "not a folder");
         },
         KivAppState::NeedsAccess{Access::unavailable(20)}},
    };
    for (const auto &c : cases) {
        AppStateEnv env;
        c.setUp(env);
        auto state = env.make();
        state->start();
        EXPECT_EQ(state->phaseValue(), c.expected) << c.name;
        EXPECT_FALSE(state->isAnalysisRunning()) << c.name;
        EXPECT_EQ(env.events(), std::vector<std::string>{"kiv_app_opened:"}) << c.name;
        state->recheckAccess();
        EXPECT_EQ(state->phaseValue(), c.expected) << c.name;
    }
}

TEST(AppStateStart, DemoModeShowsTheSampleWorkspaceWithoutProbing) {
    AppStateEnv env;
    auto state = makeWithSample(env, {"--demo-relationships"});
    state->start();
    EXPECT_TRUE(isReady(*state));
    EXPECT_EQ(state->tab(), KivAppState::Tab::relationships);
    EXPECT_EQ(state->threads().size(), 8U);
    EXPECT_FALSE(state->allWorkItems().empty());
    EXPECT_EQ(state->dispositions().reminders.size(), 3U);
    EXPECT_FALSE(state->isAnalyzingWork());
    EXPECT_EQ(state->lastUpdated(), env.now);

    // A demo refresh takes the workspace again and keeps the decisions.
    auto decided = state->dispositions();
    decided.reminders.clear();
    state->setDispositions(decided);
    env.now = env.now.adding(60);
    state->refresh();
    state->recheckAccess();
    EXPECT_TRUE(isReady(*state));
    EXPECT_EQ(state->threads()[0].messages.back().date, env.now.adding(-25'200));
    EXPECT_TRUE(state->dispositions().reminders.empty());
    EXPECT_FALSE(state->isAnalysisRunning());
    EXPECT_TRUE(env.events().empty());
}

TEST(AppStateStart, AnUnreadableDatabaseNeedsAccess) {
    const int code = lumora::test::asNobodyWhenRoot([] {
        AppStateEnv env;
        AppStateEnv::write(env.paths.messagesDatabase, "x");
        if (::chmod(env.paths.messagesDatabase.c_str(), 0) != 0) return 10;
        auto state = env.make();
        state->start();
        return state->phaseValue() == KivAppState::Phase{KivAppState::NeedsAccess{Access::permissionDenied()}}
                   ? 0
                   : 1;
    });
    if (code < 0) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(code, 0);
}

TEST_F(AnalysisRun, TheFirstRunShowsItsProgressAndTheNextStartCounts) {
    ScopedLocale locale("en_US");
    ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 12345));
    state = env.make();
    PhaseLog log(*state);
    state->start();
    ASSERT_TRUE(settle(*state));
    EXPECT_EQ(log.entries,
              (std::vector<std::string>{
                  "indexing:Opening your private message archive\u2026",
                  "indexing:Building a private index from your Messages history\u2026",
                  "indexing:Matching 12,160 indexed messages to 0 contacts\u2026",
                  "indexing:Building your people and group conversations from 12,160 indexed messages\u2026",
                  "ready",
              }));
    EXPECT_FALSE(state->threads().empty());
    EXPECT_EQ(state->lastUpdated(), env.now);
    EXPECT_EQ(state->sourceModifiedAt(), KivAppState::modificationDate(env.paths.messagesDatabase));
    EXPECT_TRUE(analysisContains(env.events(), "kiv_app_opened:"));
    EXPECT_TRUE(analysisContains(env.events(), "kiv_parse:ok"));
    EXPECT_TRUE(state->didAdoptIdentity());
    ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }));

    auto second = env.make();
    PhaseLog secondLog(*second);
    second->start();
    ASSERT_TRUE(settle(*second));
    ASSERT_GE(secondLog.entries.size(), 2U);
    EXPECT_EQ(secondLog.entries[1],
              "indexing:Checking for new messages across 12,160 indexed messages\u2026");
    EXPECT_EQ(secondLog.entries.back(), "ready");
}

TEST_F(AnalysisRun, OnlyTheNewestOfTwoRefreshesPublishes) {
    startOver(300);
    std::promise<void> release;
    auto held = release.get_future().share();
    std::atomic<int> runs = 0;
    AppStateAccess::setRunGate(*state, [held, &runs] {
        if (runs++ == 0) held.wait();
    });
    state->setPhase(KivAppState::Failed{"shown"}); // both refreshes then show their progress
    state->refresh();
    ASSERT_TRUE(waitUntil([&runs] { return runs.load() == 1; }));
    state->refresh();
    ASSERT_TRUE(settle(*state));
    ASSERT_TRUE(isReady(*state));
    ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }));
    AppStateAccess::setRunGate(*state, {});
    EXPECT_EQ(parseEvents(env), (std::vector<std::string>{"kiv_parse:ok", "kiv_parse:ok"}));

    // The first run goes on to its end: its progress and its completion change nothing.
    PhaseLog log(*state);
    const auto updated = state->lastUpdated();
    env.now = env.now.adding(60);
    release.set_value();
    AppStateAccess::waitForRuns(*state);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(state->lastUpdated(), updated);
    EXPECT_FALSE(state->isRefreshing());
    EXPECT_EQ(parseEvents(env).size(), 2U);
}

TEST_F(AnalysisRun, SilentRefreshes) {
    startOver(300);
    struct Case {
        const char *name;
        std::function<void(AnalysisRun &)> act;
        bool runs;
        std::vector<std::string> parsed; // the parse events it adds
    };
    const std::vector<Case> cases = {
        {"nothing new",
         [](AnalysisRun &t) { t.state->refreshFromWatcher(); },
         true,
         {"kiv_parse:no_changes"}},
        {"appended rows",
         [](AnalysisRun &t) {
             ASSERT_TRUE(makeChatDB(t.env.paths.messagesDatabase, 40, true));
             t.state->refreshFromWatcher();
         },
         true,
         {"kiv_parse:incremental"}},
        {"the user's refresh is always full",
         [](AnalysisRun &t) { t.state->refresh(); },
         true,
         {"kiv_parse:ok"}},
        {"an unchanged database needs no catch-up",
         [](AnalysisRun &t) { t.state->refreshIfNeeded(); },
         false,
         {}},
        // A reconciling run would be full: the unchanged result shows the catch-up does not look back.
        {"a newer database is caught up without look-back",
         [](AnalysisRun &t) {
             t.touchDatabase(10);
             t.state->refreshIfNeeded();
         },
         true,
         {"kiv_parse:no_changes"}},
    };
    for (const auto &c : cases) {
        const auto before = parseEvents(env);
        env.now = env.now.adding(60);
        c.act(*this);
        EXPECT_EQ(state->isRefreshing(), c.runs) << c.name;
        EXPECT_TRUE(isReady(*state)) << c.name;
        ASSERT_TRUE(settle(*state)) << c.name;
        ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); })) << c.name;
        EXPECT_TRUE(isReady(*state)) << c.name;
        const auto after = parseEvents(env);
        EXPECT_EQ(
            std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end()),
            c.parsed)
            << c.name;
        if (c.runs) {
            EXPECT_EQ(state->lastUpdated(), env.now) << c.name;
        }
    }
}

namespace {

// What a state publishes, by handle: the merge's order among equal counts is its own.
std::map<std::string, std::string> publishedByHandle(const KivAppState &state) {
    std::map<std::string, std::string> out;
    for (const auto *list : {&state.threads(), &state.groupThreadList()})
        for (const auto &t : *list)
            out[t.handleID] += std::to_string(t.messages.size()) + "|" + t.personID.value_or("-") + "|" +
                               t.displayName.value_or("-") + "|" +
                               state.displayName(t.handleID, t.displayName) + "|" +
                               (t.messages.empty() ? std::string() : t.messages.back().text) + ";";
    return out;
}

// The state's relationship views, person by person, against views made afresh from its
// published facts, decisions and work items.
void expectFreshViews(const KivAppState &state) {
    using Cache = KivRelationshipCache;
    const auto &kept = Cache::of(state);
    const auto fresh = Cache::prepareViews(Cache::madeFacts(state), Cache::viewInputs(state), state.now());
    ASSERT_NE(fresh, nullptr);
    const auto &made = *fresh->kept;
    ASSERT_EQ(kept.size(), made.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept.person(i), made.person(i)) << i;
        const auto &a = kept.entry(i);
        const auto &b = made.entry(i);
        EXPECT_EQ(std::tie(a.person, a.established, a.muted, a.group),
                  std::tie(b.person, b.established, b.muted, b.group))
            << kept.person(i).handleID;
    }
    EXPECT_EQ(kept.groups(), made.groups());
}

} // namespace

// The incremental merge is worked out on the run's thread: what it publishes is what a full
// analysis of the same corpus publishes.
// The relationship views' facts come made with each run's publication (a full run's, and an
// incremental one's from the facts of the threads it merges into): they are what the published
// threads and names give.
TEST_F(AnalysisRun, AnIncrementalRefreshPublishesWhatAFullAnalysisWould) {
    using Cache = KivRelationshipCache;
    const auto factsAreThePublished = [this] {
        const auto handed = Cache::madeFacts(*state);
        ASSERT_NE(handed, nullptr) << "made on the main thread";
        EXPECT_TRUE(*handed == *Cache::prepare(state->threads(), state->groupThreadList(), state->names(),
                                               state->namelessNames()));
        expectFreshViews(*state);
    };
    startOver(600);
    factsAreThePublished();
    // The last two read alike to four digits: the second's first message widens the first's
    // nameless name, though only the second's conversation is read again.
    const std::vector<std::function<void()>> writes = {
        [this] { ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 1, true)); },
        [this] { ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 40, true)); },
        [this] { fromSomeoneNew("+15550000101"); },
        [this] { fromSomeoneNew("+15550010101"); },
    };
    for (const auto &write : writes) {
        write();
        state->refreshFromWatcher();
        ASSERT_TRUE(settle(*state));
        ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }));
        ASSERT_EQ(parseEvents(env).back(), "kiv_parse:incremental");
        factsAreThePublished();
    }
    auto fresh = env.make();
    fresh->start();
    ASSERT_TRUE(settle(*fresh));
    ASSERT_TRUE(isReady(*fresh));
    ASSERT_EQ(parseEvents(env).back(), "kiv_parse:ok");
    EXPECT_EQ(state->threads().size(), fresh->threads().size());
    EXPECT_EQ(publishedByHandle(*state), publishedByHandle(*fresh));
    EXPECT_EQ(state->names(), fresh->names());
    ASSERT_TRUE(waitUntil([&fresh] { return !fresh->isAnalyzingWork(); }));
}

// Everyone the state knows is everyone the corpus holds after each refresh: kept from the last
// publication when the new messages are from people already known, read again when someone new
// writes first or another writer changed the people.
TEST_F(AnalysisRun, TheKnownPeopleAreTheCorpusesAfterEachRefresh) {
    startOver(600);
    const auto ids = [](const KivAppState::ThreadList &people) {
        std::vector<std::string> out;
        for (const auto &p : people)
            out.push_back(p.personID.value_or("?"));
        return out;
    };
    const auto stored = [&] {
        brevane::MessageCorpus corpus(brevane::MessageCorpus::defaultArchiveURL(env.paths).string(),
                                      brevane::CorpusStore::OpenMode::readOnly);
        return ids(corpus.knownPeople());
    };
    // Someone written into the corpus by another writer (another copy of the window, a late
    // merge), then messages from people already known.
    const auto fromAnotherWriter = [this] {
        {
            brevane::MessageCorpus corpus(brevane::MessageCorpus::defaultArchiveURL(env.paths).string(),
                                          brevane::CorpusStore::OpenMode::existing);
            brevane::CorpusPersons(corpus.store())
                .createPerson("+15550008888", "Written elsewhere", std::nullopt, {}, env.now);
        }
        ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 1, true));
    };
    struct Case {
        const char *name;
        std::function<void()> write;
        std::size_t added; // people
        bool kept;         // the published people are kept, not read again
    };
    const std::vector<Case> cases = {
        {"messages from people already known",
         [this] { ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 3, true)); }, 0, true},
        {"a first message from someone new", [this] { fromSomeoneNew("+15550009999"); }, 1, false},
        {"then one from someone known again",
         [this] { ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 1, true)); }, 0, true},
        {"someone written by another writer", fromAnotherWriter, 1, false},
    };
    ASSERT_EQ(ids(*AppStateAccess::people(*state)), stored());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = AppStateAccess::people(*state);
        c.write();
        state->refreshFromWatcher();
        ASSERT_TRUE(settle(*state));
        ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }));
        ASSERT_EQ(parseEvents(env).back(), "kiv_parse:incremental");
        EXPECT_EQ(ids(*AppStateAccess::people(*state)), stored());
        EXPECT_EQ(AppStateAccess::people(*state)->size(), before->size() + c.added);
        EXPECT_EQ(AppStateAccess::people(*state) == before, c.kept);
    }
}

// A refresh names the people without a name as a walk over all it publishes would, whether it
// keeps the published names or makes them again. Each case but the first changes what someone
// reads: a newcomer ending like them, a name a new group takes, someone another writer adds.
TEST_F(AnalysisRun, ARefreshNamesTheNamelessAsAWalkOverEverythingWould) {
    startOver(600);
    // Numbers of people without a name, read by their last four digits.
    std::vector<std::string> numbers;
    for (const auto &t : state->threads())
        if (t.handleID.starts_with('+') && !t.displayName && !state->names().contains(t.handleID) &&
            state->namelessNames().nameOf(t.handleID) ==
                "\u2022\u2022\u2022 " + t.handleID.substr(t.handleID.size() - 4))
            numbers.push_back(t.handleID);
    ASSERT_GE(numbers.size(), 3u);
    const auto endingLike = [](const std::string &number, const std::string &prefix) {
        return prefix + number.substr(number.size() - 7);
    };
    const std::string newcomer = endingLike(numbers[0], "+1999");
    const std::string elsewhere = endingLike(numbers[2], "+1888");
    const auto sql = [this](const std::string &script) { runSqlScript(env.paths.messagesDatabase, script); };
    // A group of people already known, called what one without a name reads.
    const auto aGroupNamedAsSomeone = [&] {
        std::string script =
            "INSERT INTO chat (guid, style, display_name) VALUES ('any;+;chat-named', 43, '" +
            state->namelessNames().nameOf(numbers[1]) +
            "');\n"
            "INSERT INTO chat_handle_join VALUES ((SELECT MAX(ROWID) FROM chat), 1), "
            "((SELECT MAX(ROWID) FROM chat), 2), ((SELECT MAX(ROWID) FROM chat), 3);\n";
        for (int i = 0; i < 10; ++i)
            script +=
                "INSERT INTO message (guid, handle_id, text, date, is_from_me, is_read) VALUES ('group-" +
                std::to_string(i) +
                "', 1, 'See you there', (SELECT MAX(date) FROM message) + 1000000000, 0, 1);\n"
                "INSERT INTO chat_message_join VALUES ((SELECT MAX(ROWID) FROM chat), "
                "(SELECT MAX(ROWID) FROM message));\n";
        sql(script);
    };
    const auto fromAnotherWriter = [&] {
        {
            brevane::MessageCorpus corpus(brevane::MessageCorpus::defaultArchiveURL(env.paths).string(),
                                          brevane::CorpusStore::OpenMode::existing);
            brevane::CorpusPersons(corpus.store())
                .createPerson(elsewhere, std::nullopt, std::nullopt, {}, env.now);
        }
        ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 1, true));
    };
    struct Case {
        const char *name;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"a message from someone known",
         [this] { ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 1, true)); }},
        {"a first message from someone without a name, ending like another",
         [&] { fromSomeoneNew(newcomer); }},
        {"a new group called what someone reads", aGroupNamedAsSomeone},
        {"someone without a name written by another writer", fromAnotherWriter},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        state->refreshFromWatcher();
        ASSERT_TRUE(settle(*state));
        ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }));
        ASSERT_EQ(parseEvents(env).back(), "kiv_parse:incremental");
        const auto &people = *AppStateAccess::people(*state);
        const auto walked = brevane::NamelessNames::of(state->threads(), state->names(), people);
        std::vector<std::string> handles{newcomer, elsewhere};
        for (const auto *list : {&state->threads(), &people})
            for (const auto &t : *list)
                handles.push_back(t.handleID);
        for (const auto &handle : handles)
            EXPECT_EQ(state->namelessNames().nameOf(handle), walked.nameOf(handle)) << handle;
    }
}

// Someone without a name whose name a group takes as its title reads in that group's messages
// as on every other page: after the refresh that brings the group, after the next message in
// it, and after a full analysis of the same messages.
TEST_F(AnalysisRun, AGroupTitledAsSomeoneNamesThemAsEveryPageDoes) {
    startOver(600);
    std::string member, other; // two numbers without a name, read by their last four digits
    for (const auto &t : state->threads())
        if (t.handleID.starts_with('+') && !t.displayName && !state->names().contains(t.handleID) &&
            state->namelessNames().nameOf(t.handleID) ==
                "\u2022\u2022\u2022 " + t.handleID.substr(t.handleID.size() - 4))
            (member.empty() ? member : other) = t.handleID;
    ASSERT_FALSE(other.empty());
    const std::string title = state->namelessNames().nameOf(member);
    const auto fromMember = [&](int count) {
        std::string script;
        for (int i = 0; i < count; ++i)
            script += "INSERT INTO message (guid, handle_id, text, date, is_from_me, is_read) VALUES "
                      "(lower(hex(randomblob(8))), (SELECT ROWID FROM handle WHERE id = '" +
                      member +
                      "'), 'See you there', (SELECT MAX(date) FROM message) + 1000000000, 0, 1);\n"
                      "INSERT INTO chat_message_join VALUES ((SELECT ROWID FROM chat WHERE guid = "
                      "'any;+;chat-titled'), (SELECT MAX(ROWID) FROM message));\n";
        runSqlScript(env.paths.messagesDatabase, script);
    };
    runSqlScript(env.paths.messagesDatabase,
                 "INSERT INTO chat (guid, style, display_name) VALUES ('any;+;chat-titled', 43, '" + title +
                     "');\n"
                     "INSERT INTO chat_handle_join SELECT (SELECT MAX(ROWID) FROM chat), ROWID FROM handle "
                     "WHERE id IN ('" +
                     member + "', '" + other + "');\n");
    // The member's label in the group's newest message, and the name their own page shows.
    const auto labels = [&member, &title](const KivAppState &s) {
        std::string label = "(no group)";
        for (const auto &g : s.groupThreadList())
            if (g.displayName == title && !g.messages.empty())
                label = g.messages.back().text.substr(0, g.messages.back().text.find(": "));
        return std::pair{label, s.namelessNames().nameOf(member)};
    };
    for (const int count : {10, 1}) {
        SCOPED_TRACE(count);
        fromMember(count);
        state->refreshFromWatcher();
        ASSERT_TRUE(settle(*state));
        ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }));
        ASSERT_EQ(parseEvents(env).back(), "kiv_parse:incremental");
        const auto [label, page] = labels(*state);
        EXPECT_NE(page, title) << "a name the group took is told apart";
        EXPECT_EQ(label, page);
    }
    auto fresh = env.make();
    fresh->start();
    ASSERT_TRUE(settle(*fresh));
    ASSERT_TRUE(isReady(*fresh));
    const auto [label, page] = labels(*fresh);
    EXPECT_EQ(label, page);
    EXPECT_EQ(page, labels(*state).second);
}

// A publication sets several inputs of the derived views (threads, names, group handles, work
// items, proposals): each view hears of them once, with all of them set, before the run ends.
TEST_F(AnalysisRun, APublicationTellsTheDerivedViewsOnce) {
    ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 600));
    state = env.make();
    std::vector<std::string> heard;
    const auto note = [this, &heard](std::string what) {
        return [this, &heard, what = std::move(what)] {
            // What a view finds on the notice: the threads and their group handles together.
            const bool whole = !state->threads().empty() && !state->groupHandleIDs().empty();
            heard.push_back(what + (what == "derived" && !whole ? " (partial)" : ""));
        };
    };
    QObject::connect(state.get(), &KivAppState::threadsChanged, state.get(), note("threads"));
    QObject::connect(state.get(), &KivAppState::derivedViewsChanged, state.get(), note("derived"));
    QObject::connect(state.get(), &KivAppState::isRefreshingChanged, state.get(), note("refreshing"));
    QObject::connect(state.get(), &KivAppState::phaseChanged, state.get(), [this, &heard] {
        if (isReady(*state)) heard.emplace_back("ready");
    });
    const auto publication = [&heard](const std::string &end) {
        const auto from = std::find(heard.begin(), heard.end(), "threads");
        const auto to = std::find(from, heard.end(), end);
        return std::vector<std::string>(from, to);
    };
    state->start();
    ASSERT_TRUE(settle(*state));
    ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }));
    EXPECT_EQ(publication("ready"), (std::vector<std::string>{"threads", "derived"}));

    heard.clear();
    ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 1, true));
    state->refreshFromWatcher();
    ASSERT_TRUE(settle(*state));
    ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }));
    ASSERT_EQ(parseEvents(env).back(), "kiv_parse:incremental");
    EXPECT_EQ(publication("refreshing"), (std::vector<std::string>{"threads", "derived"}));
}

// A run makes its publication's views from the decisions it started with: those made while it
// worked hold once it publishes, full or incremental.
TEST_F(AnalysisRun, DecisionsMadeWhileARunWorksHoldInTheViewsItPublishes) {
    startOver(600);
    struct Case {
        const char *name;
        std::function<void(AnalysisRun &)> start;
        const char *event;
    };
    const std::vector<Case> cases = {
        {"full", [](AnalysisRun &t) { t.state->refresh(); }, "kiv_parse:ok"},
        {"incremental",
         [](AnalysisRun &t) {
             ASSERT_TRUE(makeChatDB(t.env.paths.messagesDatabase, 1, true));
             t.state->refreshFromWatcher();
         },
         "kiv_parse:incremental"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> release;
        const auto waiting = holdRuns(release.get_future().share());
        const std::string muted = state->threads().front().handleID;
        const std::string filed = state->threads().back().handleID;
        const bool wasMuted = state->dispositions().mutedHandles.contains(muted);
        c.start(*this);
        ASSERT_TRUE(waitUntil([&waiting] { return waiting->load(); }));
        state->setMuted(muted, !wasMuted);
        state->fileInGroup(filed, std::string("list-") + c.name);
        KivRelationshipCache::of(*state); // as the window reads on the decision's notice
        release.set_value();
        ASSERT_TRUE(settle(*state));
        ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }));
        AppStateAccess::setRunGate(*state, {});
        ASSERT_EQ(parseEvents(env).back(), c.event);
        expectFreshViews(*state);
        const auto &kept = KivRelationshipCache::of(*state);
        int found = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (kept.person(i).handleID == muted) {
                ++found;
                EXPECT_EQ(kept.entry(i).muted, !wasMuted);
            }
            if (kept.person(i).handleID == filed) {
                ++found;
                EXPECT_EQ(kept.entry(i).group, std::string("list-") + c.name);
            }
        }
        EXPECT_EQ(found, 2);
    }
}

// A publication copies a list a worker still holds: a refresh's own run lets go of the published
// lists before its work starts, so its publication moves the threads rather than copying them.
TEST_F(AnalysisRun, ARefreshHoldsNoShareOfThePublishedListsWhileItWorks) {
    startOver(600);
    std::promise<void> release;
    const auto waiting = holdRuns(release.get_future().share());
    ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 1, true));
    state->refreshFromWatcher();
    ASSERT_TRUE(waitUntil([&waiting] { return waiting->load(); }));
    {
        const auto lists = AppStateAccess::sharedLists(*state);
        EXPECT_EQ(lists.first.use_count(), 2) << "the state's and this one";
        EXPECT_EQ(lists.second.use_count(), 2);
    }
    const auto *threads = state->threads().data();
    release.set_value();
    ASSERT_TRUE(settle(*state));
    ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }));
    AppStateAccess::setRunGate(*state, {});
    ASSERT_EQ(parseEvents(env).back(), "kiv_parse:incremental");
    EXPECT_EQ(state->threads().data(), threads) << "the published threads were copied";
}

TEST_F(AnalysisRun, AFailingWhatsAppSyncIsNotedAndTheRunGoesOn) {
    ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 200));
    {
        brevane::MessageCorpus corpus(brevane::MessageCorpus::defaultArchiveURL(env.paths).string());
        corpus.setSource(brevane::SourceID::whatsapp, true);
    }
    AppStateEnv::write(brevane::WhatsAppSource::defaultContainerURL(env.paths) / "ChatStorage.sqlite",
                       "not a database");
    state = env.make();
    state->start();
    ASSERT_TRUE(settle(*state));
    EXPECT_TRUE(isReady(*state));
    EXPECT_TRUE(state->whatsappLastSyncFailed());
    EXPECT_TRUE(analysisContains(env.events(), "kiv_whatsapp:sync_failed"));
    EXPECT_TRUE(analysisContains(env.events(), "kiv_parse:ok"));
}

TEST_F(AnalysisRun, ADiscoveryStoppedByAnUnchangedRunRunsAgainToTheEnd) {
    // The first discovery's answer is slow enough to be still out when the watcher's run starts,
    // however busy the machine; the restart's answers are quick. The world classification asks
    // at the same moment and may take either of the first two answers.
    for (int slow = 0; slow < 2; ++slow)
        env.relay.script("/v1/chat", textReply(R"({"tasks":[]})", std::chrono::milliseconds(8000)));
    env.relay.script("/v1/chat", textReply(R"({"tasks":[]})", std::chrono::milliseconds(200)));
    // The day after the database's messages (it starts them on 2019-01-01): recent enough for the
    // discovery to ask the model. Years later it would find nothing to ask and end at once.
    env.now = brevane::Date{567'993'600.0 + brevane::kSecondsPerDay};
    ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 200));
    state = env.make();
    state->start();
    ASSERT_TRUE(settle(*state));
    ASSERT_TRUE(AppStateAccess::isDiscovering(*state));
    state->refreshFromWatcher();
    EXPECT_FALSE(state->discoveryProgress());
    ASSERT_TRUE(settle(*state));
    // The stopped discovery never reports; only its restart does.
    ASSERT_TRUE(waitUntil([this] { return !state->isAnalyzingWork(); }, 120));
    EXPECT_TRUE(analysisContains(parseEvents(env), "kiv_parse:no_changes"));
    // Usage events reach the relay on their own posts: wait for the restart's, then for a stray.
    const auto scans = [this] {
        const auto events = env.events();
        return std::count_if(events.begin(), events.end(),
                             [](const std::string &e) { return e.rfind("kiv_scan_completed:", 0) == 0; });
    };
    ASSERT_TRUE(waitUntil([&] { return scans() >= 1; }, 120));
    waitUntil([] { return false; }, 1);
    EXPECT_EQ(scans(), 1);
}

TEST_F(AnalysisRun, AFailedRunEndsByWhatAccessSays) {
    enum class Fault { corpusUnopenable, databaseGone, databaseDamaged };
    struct Case {
        const char *name;
        bool silent;
        Fault fault;
        KivAppState::Phase expected;
    };
    const std::vector<Case> cases = {
        {"silent, access kept", true, Fault::corpusUnopenable,
         KivAppState::Failed{KivAppState::kReadFailedMessage}},
        {"silent, database gone", true, Fault::databaseGone,
         KivAppState::NeedsAccess{Access::databaseMissing()}},
        {"silent, database damaged", true, Fault::databaseDamaged,
         KivAppState::NeedsAccess{Access::notADatabase()}},
        {"shown, access kept", false, Fault::corpusUnopenable,
         KivAppState::Failed{KivAppState::kReadFailedMessage}},
        {"shown, database gone", false, Fault::databaseGone,
         KivAppState::NeedsAccess{Access::databaseMissing()}},
    };
    for (const auto &c : cases) {
        AppStateEnv local;
        ASSERT_TRUE(makeChatDB(local.paths.messagesDatabase, 100));
        auto s = local.make();
        s->start();
        ASSERT_TRUE(settle(*s));
        ASSERT_TRUE(isReady(*s)) << c.name;
        const auto threads = s->threadCount();
        switch (c.fault) {
        case Fault::databaseGone:
            std::filesystem::remove(local.paths.messagesDatabase);
            break;
        case Fault::databaseDamaged: {
            // Its header still passes the access probe; only the read finds the damage.
            std::string bytes = readText(local.paths.messagesDatabase);
            std::fill(bytes.begin() + 100, bytes.end(), 'Z');
            writeText(local.paths.messagesDatabase, bytes);
            break;
        }
        case Fault::corpusUnopenable: {
            // A corpus that cannot be opened fails the run while Messages stays readable.
            const auto corpus = brevane::MessageCorpus::defaultArchiveURL(local.paths);
            for (const char *suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(corpus.string() + suffix);
            std::filesystem::create_directories(corpus);
            break;
        }
        }
        if (!c.silent) s->setPhase(KivAppState::Failed{"shown"});
        s->refresh();
        EXPECT_EQ(s->isRefreshing(), c.silent) << c.name;
        ASSERT_TRUE(settle(*s)) << c.name;
        EXPECT_EQ(s->phaseValue(), c.expected) << c.name;
        EXPECT_FALSE(s->isRefreshing()) << c.name;
        EXPECT_FALSE(s->isAnalyzingWork()) << c.name;
        EXPECT_EQ(s->threadCount(), threads) << c.name;
        EXPECT_TRUE(analysisContains(parseEvents(local), "kiv_parse:failed")) << c.name;
    }
}
