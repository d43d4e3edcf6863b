// The conversation files: restore, the history cap, reopening, a new chat's turn log and the
// migration from the older transcript file.
#include "tests/support/AgentWorkspace.hpp"

#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "Brevane/foundation/Hash.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

using Engine = KivRelationshipAgentEngine;
using lumora::test::AgentWorkspace;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Each call makes a new id, so conversations can be told apart by id alone. conversation(100, 2)
// holds "question 100.0" and "question 100.1", dated 2000 and 2001, in a conversation dated 1100.
Engine::StoredConversation conversation(int index, int turns) {
    Engine::StoredConversation c{brevane::makeUUID(), brevane::Date{1000.0 + index}, {}};
    for (int t = 0; t < turns; ++t)
        c.turns.push_back({"question " + std::to_string(index) + "." + std::to_string(t), "What Ostrel found",
                           "answer", brevane::Date{2000.0 + t}});
    return c;
}

// Starts from an explicit array so that no entries give [] rather than null. The order of the
// entries is the order in the file, which the engine reads as first in front.
json history(const std::vector<Engine::StoredConversation> &entries) {
    json out = json::array();
    for (const auto &entry : entries)
        out.push_back(Engine::toJSON(entry));
    return out;
}

// Index 0 stands first although its date is the earliest, so tests that look at the front check
// position in the file, not sorting by date.
std::vector<Engine::StoredConversation> conversations(int n) {
    std::vector<Engine::StoredConversation> out;
    for (int i = 0; i < n; ++i)
        out.push_back(conversation(i, 1));
    return out;
}

// What lies on disk before the engine starts. An empty optional means the file is not created at
// all, which differs from an empty file.
struct Files {
    std::optional<std::string> active;
    std::optional<std::string> transcript;
    std::optional<std::string> archive;
};

// turns is compared with both the stored turns and the visible results. turnLogLines is 0 also
// when there is no log file, and movedAside expects exactly one set-aside copy of the active file,
// or none when false.
struct Expect {
    std::size_t historySize;
    std::size_t turns;
    std::size_t turnLogLines;
    bool movedAside;
};

} // namespace

// Each case writes its files, starts an engine on them, runs one operation and then compares
// counts before its own check. The lambdas capture active, full and over by reference, so those
// must outlive the table. Index 100 keeps the active conversation's questions distinct from those
// in the histories.
TEST(AgentEngineHistory, FilesAndOperations) {
    const auto active = conversation(100, 2);
    const auto full = conversations(30);
    const auto over = conversations(31);
    struct Case {
        const char *name;
        Files files;
        std::function<void(Engine &)> operation;
        Expect expect;
        std::function<void(const Engine &)> check;
    };
    // The cap is 30 and the tail is what goes. Opening full[29] takes it out (29 left) and puts
    // the active conversation in front (30 again). A new chat puts the active one before 30
    // others, so one drops off, and its two turns become two log lines. The truncated JSON in the
    // last case cannot be parsed, so the single turn comes from the transcript.
    const Case cases[] = {
        {"a history of more than 30 is cut when read",
         {Engine::toJSON(active).dump(), std::nullopt, history(over).dump()},
         [](Engine &) {},
         {30, 2, 0, false},
         [&](const Engine &e) { EXPECT_EQ(e.archivedConversations().front().id, over.front().id); }},
        {"the oldest of a full history opens; the active one goes first",
         {Engine::toJSON(active).dump(), std::nullopt, history(full).dump()},
         [&](Engine &e) { e.openArchivedConversation(full.back().id); },
         {30, 1, 0, false},
         [&](const Engine &e) {
             EXPECT_EQ(e.activeConversationID(), full.back().id);
             EXPECT_EQ(e.archivedConversations().front().id, active.id);
             for (const auto &row : e.archivedConversations())
                 EXPECT_NE(row.id, full.back().id);
         }},
        {"a new chat saves the active one and appends its turns to the log",
         {Engine::toJSON(active).dump(), std::nullopt, history(full).dump()},
         [](Engine &e) { e.newChat(); },
         {30, 0, 2, false},
         [&](const Engine &e) {
             EXPECT_EQ(e.archivedConversations().front().id, active.id);
             EXPECT_NE(e.activeConversationID(), active.id);
         }},
        {"a new chat with no turns saves nothing",
         {std::nullopt, std::nullopt, std::nullopt},
         [](Engine &e) { e.newChat(); },
         {0, 0, 0, false},
         [](const Engine &) {}},
        {"a broken active file with a valid transcript migrates",
         {std::string("{\"id\":"), json::array({Engine::toJSON(active.turns[0])}).dump(), std::nullopt},
         [](Engine &) {},
         {0, 1, 0, true},
         [](const Engine &) {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AgentWorkspace workspace;
        const auto support = workspace.env.support();
        fs::create_directories(support);
        const auto put = [&](const char *name, const std::optional<std::string> &text) {
            if (text) lumora::test::writeText(support / name, *text);
        };
        // The files must be there before the engine is built and attached: two cases run no
        // operation and still expect the restored contents.
        put(Engine::kActiveFile, c.files.active);
        put(Engine::kTranscriptFile, c.files.transcript);
        put(Engine::kHistoryFile, c.files.archive);

        Engine engine(workspace.env.pass.services, lumora::KivFeatureFlags{},
                      [&] { return workspace.now(); });
        engine.attach(workspace.state());
        c.operation(engine);

        EXPECT_EQ(engine.archivedConversations().size(), c.expect.historySize);
        EXPECT_EQ(engine.storedTurns().size(), c.expect.turns);
        EXPECT_EQ(engine.results().size(), c.expect.turns);
        std::size_t lines = 0;
        if (fs::exists(support / Engine::kTurnLogFile)) {
            std::istringstream log(lumora::test::readText(support / Engine::kTurnLogFile));
            // Counts a last line without a newline as well. The log is expected to hold one line
            // per turn.
            for (std::string line; std::getline(log, line);)
                ++lines;
        }
        EXPECT_EQ(lines, c.expect.turnLogLines);
        // Matched by prefix, so anything that follows "unreadable" in the name is left open.
        EXPECT_EQ(workspace.env.filesStartingWith("agent-active-conversation.json.unreadable").size(),
                  c.expect.movedAside ? 1U : 0U);
        // The active file always decodes to what the engine holds after a write.
        if (fs::exists(support / Engine::kActiveFile)) {
            const auto text = lumora::test::readText(support / Engine::kActiveFile);
            // Text equal to what the case put there means nothing was rewritten, so there is no
            // write to verify. An empty optional is unequal to any string, so a file the engine
            // created from nothing is checked too.
            if (c.expect.movedAside || c.files.active != text) {
                const auto stored = Engine::storedConversation(json::parse(text));
                EXPECT_EQ(stored.id, engine.activeConversationID());
                EXPECT_EQ(stored.turns, engine.storedTurns());
            }
        }
        c.check(engine);
    }
}

// Checks the cap in the file itself, where the table above looks at the engine's list in memory.
TEST(AgentEngineHistory, ThirtyFirstSaveKeepsThirty) {
    AgentWorkspace workspace;
    const auto support = workspace.env.support();
    fs::create_directories(support);
    const auto full = conversations(30);
    const auto active = conversation(100, 1);
    lumora::test::writeText(support / Engine::kActiveFile, Engine::toJSON(active).dump());
    lumora::test::writeText(support / Engine::kHistoryFile, history(full).dump());

    Engine engine(workspace.env.pass.services, lumora::KivFeatureFlags{}, [&] { return workspace.now(); });
    engine.attach(workspace.state());
    engine.newChat();

    const auto stored = json::parse(lumora::test::readText(support / Engine::kHistoryFile));
    ASSERT_EQ(stored.size(), 30U);
    EXPECT_EQ(Engine::storedConversation(stored.front()).id, active.id);
    // The saved conversation takes position 0 and full[0] to full[28] take positions 1 to 29, so
    // full[29] is the one dropped.
    EXPECT_EQ(Engine::storedConversation(stored.back()).id, full[28].id);
}

// A history the reader refuses (too large, or not a file) is someone's all the same: the next save
// sets it aside whole rather than writing over it.
TEST(AgentEngineHistory, AHistoryTheReaderRefusesIsSetAsideNotReplaced) {
    AgentWorkspace workspace;
    const auto support = workspace.env.support();
    // Makes a directory where the history file belongs, so it exists but cannot be read as a file.
    // This call also creates the support folder that the next writes need.
    fs::create_directories(support / Engine::kHistoryFile);
    lumora::test::writeText(support / Engine::kHistoryFile / "kept", "earlier conversations");
    // The active conversation needs at least one turn, because a new chat with no turns saves
    // nothing and would never touch the history.
    lumora::test::writeText(support / Engine::kActiveFile, Engine::toJSON(conversation(100, 1)).dump());

    Engine engine(workspace.env.pass.services, lumora::KivFeatureFlags{}, [&] { return workspace.now(); });
    engine.attach(workspace.state());
    engine.newChat();

    const auto aside = workspace.env.filesStartingWith(std::string(Engine::kHistoryFile) + ".unreadable");
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(lumora::test::readText(support / aside.front() / "kept"), "earlier conversations");
    // The new history starts over with just the conversation saved now; the earlier contents live
    // on in the set-aside entry.
    EXPECT_EQ(json::parse(lumora::test::readText(support / Engine::kHistoryFile)).size(), 1U);
}

TEST(AgentEngineHistory, DecodingIsStrict) {
    const json turn = {{"query", "q"}, {"title", "t"}, {"summary", "s"}, {"date", 1.5}};
    // Written before the outside-text mark: it may have read anything.
    EXPECT_EQ(Engine::storedTurn(turn), (Engine::StoredTurn{"q", "t", "s", brevane::Date{1.5}, {}, true}));
    // Each of the four keys is required and typed. An array is wrong for the three strings and for
    // the numeric date alike, so one replacement value serves all. The kind of exception is left
    // open.
    for (const char *key : {"query", "title", "summary", "date"}) {
        SCOPED_TRACE(key);
        auto missing = turn;
        missing.erase(key);
        EXPECT_ANY_THROW(Engine::storedTurn(missing));
        auto wrongType = turn;
        wrongType[key] = json::array();
        EXPECT_ANY_THROW(Engine::storedTurn(wrongType));
    }
}

TEST(AgentEngineHistory, PreparedChangesAndTheOutsideTextMarkRoundTrip) {
    using ChangeKind = Engine::AgentAction::Kind;
    // This action leaves its last two members at their defaults while the next one sets both, so
    // the round trip covers a change still waiting and one already applied.
    const Engine::AgentAction memory{"A1", ChangeKind::memory, "",
                                     "",   "Prefers calls",    R"({"note":"Prefers calls"})"};
    const Engine::AgentAction brief{"A2",  ChangeKind::morningBrief, "",   "",
                                    "Off", R"({"enabled":false})",   true, "Turned the morning brief off"};
    // The mark is false on purpose: a turn without the key decodes to true, so a lost mark would
    // show up here as a difference.
    const Engine::StoredTurn turn{"q", "t", "s", brevane::Date{2.5}, {memory, brief}, false};
    EXPECT_EQ(Engine::storedTurn(Engine::toJSON(turn)), turn);

    // What this build cannot apply is dropped; the turn and the rest stay readable.
    auto stored = Engine::toJSON(turn);
    const json entry{{"id", "A3"}, {"kind", "memory"}, {"title", "x"}, {"input", "{}"}, {"applied", false}};
    // Each pass swaps one value of the entry: an unknown kind, the kind "draft", and an applied
    // flag that is not a boolean. None of the three may survive decoding, nor may the bare string
    // added after them.
    for (const auto &[key, value] : std::vector<std::pair<std::string, json>>{
             {"kind", "teleport"}, {"kind", "draft"}, {"applied", "no"}}) {
        auto odd = entry;
        odd[key] = value;
        stored["actions"].push_back(odd);
    }
    stored["actions"].push_back("not an action");
    EXPECT_EQ(Engine::storedTurn(stored), turn);
    // An actions value that is no list decodes to no actions, and an unreadable mark decodes to
    // true, the cautious answer. Neither throws, unlike a bad query, title, summary or date.
    stored["actions"] = "not a list";
    stored["outsideText"] = "unsure";
    EXPECT_EQ(Engine::storedTurn(stored), (Engine::StoredTurn{"q", "t", "s", brevane::Date{2.5}, {}, true}));
}

// A turn answered while the support folder refuses writes: the user's Ask conversation is kept
// and said like every refused change and named among what Quit would lose; Save again writes it
// once the folder takes it, or a session's end carries it in the recovery file and the next
// launch's restore puts it back into the history.
TEST(AgentEngineHistory, ARefusedConversationIsKeptSaidAndWrittenLater) {
    for (const bool throughRecovery : {false, true}) {
        SCOPED_TRACE(throughRecovery ? "a session's end, then the next launch" : "Save again");
        // Permission bits do not stop root, so the body has to run unprivileged for the refused
        // write to happen. It reports through its return value: 0 is success and each failing step
        // has its own number, which the comparison at the end prints.
        const int code = lumora::test::asNobodyWhenRoot([throughRecovery]() -> int {
            AgentWorkspace workspace;
            const auto support = workspace.env.support();
            fs::create_directories(support);
            const auto clock = [&] { return workspace.now(); };
            // Both outlive the first engine's block, because the second launch is compared against
            // them.
            std::string id;
            std::optional<fs::path> recoveryFile;
            {
                Engine engine(workspace.env.pass.services, lumora::KivFeatureFlags{}, clock);
                engine.attach(workspace.state());
                workspace.env.relay.script("/v1/chat", lumora::test::textReply("Ann Lee is waiting."));
                ::chmod(support.c_str(), 0500);
                // The folder is made read-only after attach and before this call, so startup works
                // normally and it is the answered turn whose save is refused.
                engine.begin("Who waits on me?", Engine::Surface::panel);
                if (!lumora::test::processUntil([&] { return !engine.thinking(); })) return 10;
                id = engine.activeConversationID();
                auto &state = workspace.state();
                if (!state.holdsUnsaved(KivAppState::Store::conversation) || !state.hasUnsavedChanges())
                    return 11;
                if (state.documentError().value_or("").find("Ask conversation") == std::string::npos)
                    return 12;
                const auto lost = lumora::joinedInWords(state.keptChanges().describe());
                if (lost.find("your Ask conversation") == std::string::npos) return 13;
                if (throughRecovery) {
                    // Runs while the support folder still refuses writes, as at a real session's
                    // end, and has to return a path even so.
                    recoveryFile = state.keepForNextLaunch();
                    if (!recoveryFile) return 14;
                } else {
                    ::chmod(support.c_str(), 0700);
                    // The folder must be writable again before this call, or the second attempt
                    // would be refused like the first.
                    state.saveUnsavedChanges();
                    if (state.hasUnsavedChanges()) return 15;
                }
                // Lets background work finish before the engine goes out of scope at the end of
                // this block.
                lumora::test::processUntil([&] { return engine.runningWorkers() == 0; });
            }
            ::chmod(support.c_str(), 0700);
            auto &next = workspace.relaunch();
            Engine engine(workspace.env.pass.services, lumora::KivFeatureFlags{}, clock);
            engine.attach(next);
            if (throughRecovery) {
                if (!next.recoveryOffer().contains(QStringLiteral("your Ask conversation"))) return 16;
                next.restoreRecovered();
                // A restore is complete once nothing is left unsaved and the recovery file is
                // gone; a file left behind could be offered again.
                if (next.hasUnsavedChanges() || fs::exists(*recoveryFile)) return 17;
                const auto &history = engine.archivedConversations();
                // A recovered conversation comes back as a history entry, not as the active
                // conversation. After Save again it is the active one, as checked at the end.
                if (std::none_of(history.begin(), history.end(), [&](const auto &c) { return c.id == id; }))
                    return 18;
                const auto stored = json::parse(lumora::test::readText(support / Engine::kHistoryFile));
                if (Engine::storedConversation(stored.at(0)).turns.size() != 1) return 19;
                return 0;
            }
            if (engine.activeConversationID() != id || engine.storedTurns().size() != 1) return 20;
            return 0;
        });
        // -1 while running as root is taken as a failure to change user, which says nothing about
        // the engine, so the test is skipped.
        if (code == -1 && lumora::test::runningAsRoot())
            GTEST_SKIP() << "could not drop to an unprivileged user";
        EXPECT_EQ(code, 0);
    }
}
