// The engine's private mode, its teardown with a worker in flight, and failed file writes.
#include "tests/LumoraKivApp/agent/AgentEngineEnv.hpp"

#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

using Engine = KivRelationshipAgentEngine;
using lumora::KivFeatureFlags;
using lumora::test::count;
using lumora::test::EngineEnv;
using lumora::test::textReply;
using lumora::test::toolUseReply;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A conversation the application's engine saved earlier.
void writeActiveConversation(EngineEnv &env) {
    // Both times come from the workspace's clock rather than the system's, so the file's bytes
    // don't depend on when the test runs.
    const Engine::StoredConversation saved{
        "0A1B2C3D-0000-4000-8000-000000000001", env.workspace.now(), {{"q", "t", "s", env.workspace.now()}}};
    // Written through the engine's own toJSON(), so the file has the form an engine can load. With
    // unreadable text, storedTurns() could be empty for the wrong reason and the private test
    // would prove nothing.
    lumora::test::AppStateEnv::write(env.file(Engine::kActiveFile), Engine::toJSON(saved).dump());
}

} // namespace

TEST(AgentEnginePrivate, LeavesTheUsersConversationAndBriefAlone) {
    EngineEnv env(KivFeatureFlags{}, false);
    writeActiveConversation(env);
    const auto before = lumora::test::readText(env.file(Engine::kActiveFile));
    // Comes before attach(), so the two checks that follow cover what attaching itself could load
    // or start: the saved turns and the morning loop.
    env.engine.makePrivate();
    env.engine.attach(env.workspace.state());
    EXPECT_TRUE(env.engine.storedTurns().empty());
    EXPECT_FALSE(env.engine.morningLoopRunning());

    // A complete question and answer gives the engine something it could save; without it, the
    // missing files below would mean little.
    env.relay().script("/v1/chat", textReply("Ann Lee and Bob Stone."));
    env.engine.begin("Who are my clients?", Engine::Surface::panel);
    ASSERT_TRUE(env.finished());
    ASSERT_EQ(env.engine.results().size(), 1U);
    EXPECT_TRUE(env.engine.results().front().isIntelligent);
    env.engine.newChat();

    // Open work is there, yet a private engine asks for no brief.
    env.engine.triage(env.workspace.state());
    EXPECT_FALSE(env.engine.briefInFlight());
    EXPECT_FALSE(env.engine.brief().has_value());

    // This file existed beforehand, so its content is compared; the files in the loop were never
    // written, so their absence is enough.
    EXPECT_EQ(lumora::test::readText(env.file(Engine::kActiveFile)), before);
    for (const char *name : {Engine::kTranscriptFile, Engine::kHistoryFile, Engine::kTurnLogFile,
                             Engine::kBriefFile, Engine::kBriefFingerprintFile}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs::exists(env.file(name)));
    }
    EXPECT_EQ(env.chats().size(), 1U);
}

TEST(AgentEngineTeardown, WithAToolHopPendingReturnsAtOnceAndTheWorkerEnds) {
    lumora::test::AgentWorkspace workspace;
    // Held by pointer so the test can pick the moment of destruction and time it. The clock
    // captures the workspace by reference, which holds because the workspace is declared first and
    // outlives the engine.
    auto engine = std::make_unique<Engine>(workspace.env.pass.services, KivFeatureFlags{},
                                           [&] { return workspace.now(); });
    engine->attach(workspace.state());
    workspace.env.relay.script("/v1/chat", toolUseReply("list_workspace", json{{"entity", "documents"}}));
    // Here only to be missed: if the run went on after the tool step, the request count at the end
    // would be 2 instead of 1.
    workspace.env.relay.script("/v1/chat", textReply("never asked", std::chrono::milliseconds(2000)));

    engine->begin("What documents do I have?", Engine::Surface::panel);
    // Taken before the reset because it is read after the engine is gone; the counter must
    // therefore outlive the engine.
    const auto workers = engine->workerCount();
    // The tool use has arrived and its step waits for the main thread, which never runs it.
    ASSERT_TRUE(workspace.env.relay.waitForRequests(1, std::chrono::seconds(5)));
    // The wait above proves only that the request reached the relay. This pause lets the reply
    // come back and the worker reach its wait; sleeping runs no Qt events, so the posted step
    // stays queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto start = std::chrono::steady_clock::now();
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Destruction doesn't promise that the worker has already ended, so its count is polled for
    // about a second: 100 rounds of 10 ms.
    for (int i = 0; i < 100 && workers->load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(workers->load(), 0);
    // What the worker posted finds no engine.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(lumora::test::requestsTo(workspace.env.relay, "/v1/chat").size(), 1U);
}

TEST(AgentEnginePersist, FailedWriteIsLoggedAndTheAnswerStillShown) {
    struct Case {
        const char *name;
        // Also selects how the write is made to fail: true takes away write permission, false puts
        // a folder where the transcript belongs. The second way works for root too, so one case
        // runs under either user.
        bool needsNonRoot; // root writes into a read-only folder anyway
    };
    for (const Case c :
         {Case{"read-only support folder", true}, Case{"a folder in the file's place", false}}) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0) continue;
        EngineEnv env;
        // The 200 ms leave time to block the write after begin() and before the answer is saved,
        // while the setup of the environment still finds a writable folder.
        env.relay().script("/v1/chat", textReply("Ann Lee waits.", std::chrono::milliseconds(200)));
        env.engine.begin("Who waits on me?", Engine::Surface::panel);
        const auto support = env.workspace.env.support();
        if (c.needsNonRoot)
            fs::permissions(support, fs::perms::owner_read | fs::perms::owner_exec,
                            fs::perm_options::replace);
        else
            fs::create_directories(env.file(Engine::kTranscriptFile) / "inside");
        ASSERT_TRUE(env.finished());
        if (c.needsNonRoot) fs::permissions(support, fs::perms::owner_all, fs::perm_options::replace);

        ASSERT_EQ(env.engine.results().size(), 1U);
        EXPECT_EQ(env.engine.results().front().summary, "Ann Lee waits.");
        const auto lines = env.workspace.logLines();
        // Matches the start of the line only, since the rest is the error's own text and differs
        // between the two cases.
        const auto error = std::find_if(lines.begin(), lines.end(), [](const std::string &l) {
            return l.rfind("persist_error: agent-transcript.json: ", 0) == 0;
        });
        EXPECT_NE(error, lines.end());
    }
}
