// The engine's runs over the shared workspace and a fake relay: answers, progress, ends, the
// phone's ask, and the files a finished turn writes.
#include "tests/support/AgentWorkspace.hpp"

#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/intelligence/KivRelationshipIntelligence.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using Engine = KivRelationshipAgentEngine;
using lumora::KivFeatureFlags;
using lumora::test::AgentWorkspace;
using lumora::test::FakeReply;
using lumora::test::processUntil;
using lumora::test::sseEvent;
using lumora::test::textReply;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// One model turn that calls one tool.
FakeReply toolUseReply(const std::string &name, const json &input) {
    std::string out = sseEvent(
        {{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 10}, {"output_tokens", 1}}}}}});
    out += sseEvent({{"type", "content_block_start"},
                     {"index", 0},
                     {"content_block",
                      {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", name}, {"input", json::object()}}}});
    out += sseEvent({{"type", "content_block_delta"},
                     {"index", 0},
                     {"delta", {{"type", "input_json_delta"}, {"partial_json", input.dump()}}}});
    out += sseEvent({{"type", "content_block_stop"}, {"index", 0}});
    out += sseEvent({{"type", "message_delta"},
                     {"delta", {{"stop_reason", "tool_use"}}},
                     {"usage", {{"output_tokens", 5}}}});
    out += sseEvent({{"type", "message_stop"}});
    return FakeReply::sse(out);
}

struct EngineEnv {
    AgentWorkspace workspace;
    Engine engine;

    explicit EngineEnv(KivFeatureFlags flags = {})
        : engine(workspace.env.pass.services, flags, [this] { return workspace.now(); }) {
        engine.attach(workspace.state());
    }
    // A stopped worker ends on its own; the relay and telemetry it uses must outlive it.
    ~EngineEnv() {
        processUntil([&] { return engine.runningWorkers() == 0; });
    }
    EngineEnv(const EngineEnv &) = delete;
    EngineEnv &operator=(const EngineEnv &) = delete;

    lumora::test::FakeRelay &relay() { return workspace.env.relay; }
    bool finished() {
        return processUntil([&] { return !engine.thinking(); });
    }
    std::vector<lumora::test::RecordedRequest> chats() {
        return lumora::test::requestsTo(relay(), "/v1/chat");
    }
    std::vector<std::string> logKinds() {
        std::vector<std::string> kinds;
        for (const auto &line : workspace.logLines())
            kinds.push_back(line.substr(0, line.find(':')));
        return kinds;
    }
    fs::path file(const char *name) { return workspace.env.support() / name; }
};

long count(const std::vector<std::string> &values, const std::string &value) {
    return std::count(values.begin(), values.end(), value);
}

} // namespace

TEST(AgentEngineRun, AnsweredQuestionAddsResultRecordsTurnAndLogs) {
    EngineEnv env;
    env.relay().script("/v1/chat", textReply("Ann Lee is waiting on the contract."));

    env.engine.begin("  Who waits on me?  ", Engine::Surface::panel);
    EXPECT_TRUE(env.engine.thinking());
    EXPECT_EQ(env.engine.toolStatus(), "Understanding your question…");
    EXPECT_EQ(env.engine.pendingQuery(), "Who waits on me?");
    ASSERT_TRUE(env.finished());

    ASSERT_EQ(env.engine.results().size(), 1U);
    const auto &result = env.engine.results().front();
    EXPECT_EQ(result.title, "What Ostrel found");
    EXPECT_EQ(result.summary, "Ann Lee is waiting on the contract.");
    EXPECT_TRUE(result.isIntelligent);
    EXPECT_FALSE(env.engine.toolStatus().has_value());
    EXPECT_EQ(env.engine.conversation().size(), 2U);

    const auto chats = env.chats();
    ASSERT_EQ(chats.size(), 1U);
    const auto body = chats[0].json();
    EXPECT_EQ(body.at("session_id"), "kiv-" + env.engine.activeConversationID());
    EXPECT_TRUE(brevane::isUUID(env.engine.activeConversationID()));
    EXPECT_EQ(env.engine.activeConversationID().find_first_of("abcdef"), std::string::npos);

    EXPECT_EQ(env.logKinds(), (std::vector<std::string>{"query", "timing", "answer"}));
    EXPECT_EQ(count(env.workspace.env.events(), "kiv_agent_query:completed"), 1);

    for (const char *name : {Engine::kActiveFile, Engine::kTranscriptFile}) {
        SCOPED_TRACE(name);
        const auto status = fs::status(env.file(name));
        EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    const auto active = json::parse(lumora::test::readText(env.file(Engine::kActiveFile)));
    EXPECT_TRUE(active.at("date").is_number());
    EXPECT_TRUE(active.at("turns").at(0).at("date").is_number());
    EXPECT_EQ(active.at("turns").at(0).at("query"), "Who waits on me?");
}

TEST(AgentEngineRun, ToolUseShowsItsStatusAndLogsIt) {
    EngineEnv env;
    env.relay().script("/v1/chat", toolUseReply("list_workspace", json{{"entity", "documents"}}));
    env.relay().script("/v1/chat", textReply("Nothing saved yet."));
    std::vector<std::string> statuses;
    QObject::connect(&env.engine, &Engine::progressChanged, [&] {
        const auto status = env.engine.toolStatus();
        if (status && (statuses.empty() || statuses.back() != *status)) statuses.push_back(*status);
    });

    env.engine.begin("What documents do I have?", Engine::Surface::panel);
    ASSERT_TRUE(env.finished());

    ASSERT_EQ(env.engine.results().size(), 1U);
    ASSERT_GE(statuses.size(), 2U);
    EXPECT_EQ(statuses.back(), "Working through the evidence…");
    const auto lines = env.workspace.logLines();
    const auto tool = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string &l) { return l.rfind("tool: ", 0) == 0; });
    ASSERT_NE(tool, lines.end());
    EXPECT_EQ(tool->rfind("tool: list_workspace → ", 0), 0U) << *tool;
}

TEST(AgentEngineRun, WriteWithoutUserWordsIsHeld) {
    EngineEnv env;
    env.relay().script("/v1/chat",
                       toolUseReply("add_task", json{{"person", "Ann Lee"}, {"task", "Send the contract"}}));
    env.relay().script("/v1/chat", textReply("Held."));

    env.engine.begin("Please add a task to send Ann the contract", Engine::Surface::panel, std::nullopt);
    ASSERT_TRUE(env.finished());

    const auto lines = env.workspace.logLines();
    const auto tool = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string &l) { return l.rfind("tool: ", 0) == 0; });
    ASSERT_NE(tool, lines.end());
    EXPECT_NE(tool->find("add_task → Held"), std::string::npos) << *tool;
}

TEST(AgentEngineRun, FailedModelFallsBackToTheLocalAnswer) {
    EngineEnv env;
    env.relay().script("/v1/chat", FakeReply::withStatus(500));

    env.engine.begin("Who waits on me?", Engine::Surface::panel);
    ASSERT_TRUE(env.finished());

    EXPECT_EQ(env.engine.errorText(), "The model connection failed before the work could be completed.");
    ASSERT_EQ(env.engine.results().size(), 1U);
    EXPECT_FALSE(env.engine.results().front().isIntelligent);
    EXPECT_TRUE(env.engine.storedTurns().empty());
    EXPECT_FALSE(fs::exists(env.file(Engine::kTranscriptFile)));
    EXPECT_EQ(count(env.workspace.env.events(), "kiv_agent_query:fallback"), 1);
    EXPECT_EQ(count(env.logKinds(), "answer"), 0);
}

TEST(AgentEngineRun, StopDropsTheLateResult) {
    EngineEnv env;
    env.relay().script("/v1/chat", textReply("too late", std::chrono::milliseconds(800)));

    env.engine.begin("Who waits on me?", Engine::Surface::panel);
    env.engine.stop();
    EXPECT_FALSE(env.engine.thinking());
    EXPECT_FALSE(env.engine.toolStatus().has_value());
    env.engine.stop(); // idle: sends nothing more

    // The late answer arrives and is dropped.
    ASSERT_TRUE(processUntil([&] { return env.engine.runningWorkers() == 0; }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(env.engine.results().empty());
    EXPECT_FALSE(fs::exists(env.file(Engine::kTranscriptFile)));
    EXPECT_EQ(count(env.workspace.env.events(), "kiv_agent_query:stopped"), 1);
    EXPECT_EQ(count(env.logKinds(), "answer"), 0);
}

TEST(AgentEngineRun, SecondQuestionWhileRunningIsIgnored) {
    EngineEnv env;
    env.relay().script("/v1/chat", textReply("first", std::chrono::milliseconds(300)));
    env.engine.begin("first question", Engine::Surface::panel);
    env.engine.begin("second question", Engine::Surface::panel);
    EXPECT_EQ(env.engine.pendingQuery(), "first question");
    ASSERT_TRUE(env.finished());
    ASSERT_EQ(env.engine.results().size(), 1U);
    EXPECT_EQ(env.engine.results().front().query, "first question");
}

TEST(AgentEngineRun, LaunchFlagPicksTheLoop) {
    struct Case {
        bool lean;
        bool leanMade;
        bool runtimeMade;
    };
    for (const Case c : {Case{true, true, false}, Case{false, false, true}}) {
        SCOPED_TRACE(c.lean);
        EngineEnv env(KivFeatureFlags{false, c.lean});
        env.relay().script("/v1/chat", textReply("done"));
        env.engine.begin("Who waits on me?", Engine::Surface::panel);
        ASSERT_TRUE(env.finished());
        EXPECT_EQ(env.engine.hasLeanLoop(), c.leanMade);
        EXPECT_EQ(env.engine.hasRuntime(), c.runtimeMade);
        EXPECT_EQ(env.engine.results().size(), 1U);
    }
}

TEST(AgentEngineRun, FeatureFlagsMatchWholeArguments) {
    struct Case {
        std::vector<std::string> arguments;
        KivFeatureFlags flags;
    };
    const Case cases[] = {
        {{"app"}, {false, true}},
        {{"app", "--legacy-agent"}, {false, false}},
        {{"app", "--legacy-agentX"}, {false, true}},
        {{"app", "--enable-phone-channel"}, {true, true}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KivFeatureFlags::from(lumora::KivLaunchFlags::parse(c.arguments)), c.flags)
            << c.arguments.back();
}

TEST(AgentEngineAsk, WaitsOutAPanelRunAndReturnsItsOwnAnswer) {
    EngineEnv env;
    env.relay().script("/v1/chat", textReply("panel answer", std::chrono::milliseconds(300)));
    env.relay().script("/v1/chat", textReply("phone answer"));
    env.relay().script("/v1/chat", textReply("later panel answer", std::chrono::milliseconds(300)));

    env.engine.begin("panel question", Engine::Surface::panel);
    std::optional<std::optional<Engine::AskAnswer>> answer;
    env.engine.ask("  phone question ", true, [&](std::optional<Engine::AskAnswer> a) {
        answer = std::move(a);
        // A panel question begun the instant the phone's ends must not become its answer.
        env.engine.begin("later panel question", Engine::Surface::panel);
    });
    ASSERT_TRUE(processUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->summary, "phone answer");

    const auto chats = env.chats();
    ASSERT_GE(chats.size(), 2U);
    const std::string section(brevane::KivRelationshipIntelligence::phoneSurfaceSection());
    EXPECT_NE(chats[1].body.find(json(std::string("\n\n") + section).dump().substr(1, 40)),
              std::string::npos);
    EXPECT_EQ(chats[0].body.find(json(section).dump().substr(1, 40)), std::string::npos);
    env.finished();
}

TEST(AgentEngineAsk, NoRelayGivesTheLocalAnswerAndThePhoneNothing) {
    lumora::test::PassEnv offline(nullptr);
    AgentWorkspace workspace;
    Engine engine(offline.services, KivFeatureFlags{}, [&] { return workspace.now(); });
    engine.attach(workspace.state());

    engine.begin("Who waits on me?", Engine::Surface::panel);
    ASSERT_EQ(engine.results().size(), 1U);
    EXPECT_FALSE(engine.results().front().isIntelligent);

    std::optional<std::optional<Engine::AskAnswer>> answer;
    engine.ask("Who waits on me?", true, [&](std::optional<Engine::AskAnswer> a) { answer = std::move(a); });
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
    EXPECT_TRUE(lumora::test::requestsTo(workspace.env.relay, "/v1/chat").empty());
}

TEST(AgentEngineDemo, SeedsAndAnswersTheCannedAnswerWithoutFiles) {
    lumora::test::AppStateEnv env;
    auto state = env.make({"--demo"});
    ASSERT_TRUE(state->isDemoMode());
    Engine engine(env.pass.services, KivFeatureFlags{}, [&] { return env.now; });
    engine.attach(*state);
    ASSERT_EQ(engine.results().size(), 1U);
    EXPECT_EQ(engine.results().front().query, Engine::kDemoQuestion);
    engine.attach(*state);
    EXPECT_EQ(engine.results().size(), 1U);

    engine.begin("Anything?", Engine::Surface::phone);
    ASSERT_EQ(engine.results().size(), 2U);
    const auto &demo = engine.results().back();
    EXPECT_EQ(demo.query, "Anything?");
    EXPECT_TRUE(demo.isIntelligent);
    EXPECT_EQ(demo.summary.find("**Next move:**"), demo.summary.find("\n\n") + 2);
    EXPECT_EQ(demo.actions.size(), 2U);
    engine.newChat();
    EXPECT_EQ(engine.results().size(), 1U);
    EXPECT_TRUE(lumora::test::requestsTo(env.relay, "/v1/chat").empty());
    EXPECT_TRUE(env.filesStartingWith("agent-").empty());
}
