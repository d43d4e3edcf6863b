// The engine's runs over the shared workspace and a fake relay: answers, progress, ends, the
// phone's ask, and the files a finished turn writes. What a run may change about later runs
// is in KivRelationshipAgentEngineConfirmTest.
#include "tests/LumoraKivApp/agent/AgentEngineEnv.hpp"

#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"
#include "LumoraKivApp/shell/KivSampleData.hpp"
#include "LumoraKivApp/state/KivSampleNames.hpp"

#include "Brevane/agent/AgentWire.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/intelligence/KivRelationshipIntelligence.hpp"
#include "Brevane/net/RelayLimits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

using Engine = KivRelationshipAgentEngine;
using lumora::KivFeatureFlags;
using lumora::test::AgentWorkspace;
using lumora::test::count;
using lumora::test::EngineEnv;
using lumora::test::FakeReply;
using lumora::test::processUntil;
using lumora::test::sseEvent;
using lumora::test::textReply;
using lumora::test::toolUseReply;
using nlohmann::json;
namespace fs = std::filesystem;

// Follows one question through the whole turn: the state while it runs, the result, the request
// sent, the log, the telemetry and the two conversation files.
TEST(AgentEngineRun, AnsweredQuestionAddsResultRecordsTurnAndLogs) {
    EngineEnv env;
    env.relay().script("/v1/chat", textReply("Ann Lee is waiting on the contract."));

    // The spaces around the question are there to be trimmed: the pending query here and the
    // stored turn at the end must both hold the bare text.
    env.engine.begin("  Who waits on me?  ", Engine::Surface::panel);
    // Checked before any event is processed, so begin itself has to set the running state; the
    // relay's answer comes in later, while env.finished() waits.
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
    // One turn makes two entries, the question and its answer.
    EXPECT_EQ(env.engine.conversation().size(), 2U);

    const auto chats = env.chats();
    ASSERT_EQ(chats.size(), 1U);
    const auto body = chats[0].json();
    // The relay's session id is the conversation's id with a prefix, which ties the requests of
    // one conversation together.
    EXPECT_EQ(body.at("session_id"), "kiv-" + env.engine.activeConversationID());
    EXPECT_TRUE(brevane::isUUID(env.engine.activeConversationID()));
    // The id must be a valid UUID without lower-case hex letters, so it is written in capitals; a
    // comparison with a lower-case form of it would fail.
    EXPECT_EQ(env.engine.activeConversationID().find_first_of("abcdef"), std::string::npos);

    // The order matters as well as the kinds: the question is logged first and the answer last.
    EXPECT_EQ(env.logKinds(), (std::vector<std::string>{"query", "timing", "answer"}));
    EXPECT_EQ(count(env.workspace.env.events(), "kiv_agent_query:completed"), 1);

    // Both files hold the user's private conversation, so exactly owner read and write is
    // expected. The mask keeps just the nine permission bits for the comparison.
    for (const char *name : {Engine::kActiveFile, Engine::kTranscriptFile}) {
        SCOPED_TRACE(name);
        const auto status = fs::status(env.file(name));
        EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    const auto active = json::parse(lumora::test::readText(env.file(Engine::kActiveFile)));
    // Dates are stored as JSON numbers, for the conversation and for the turn; text dates would be
    // a different file format.
    EXPECT_TRUE(active.at("date").is_number());
    EXPECT_TRUE(active.at("turns").at(0).at("date").is_number());
    EXPECT_EQ(active.at("turns").at(0).at("query"), "Who waits on me?");
}

// The relay replies in the order scripted: first the model asks for a tool, then, once it has the
// tool's result, it answers in text.
TEST(AgentEngineRun, ToolUseShowsItsStatusAndLogsIt) {
    EngineEnv env;
    env.relay().script("/v1/chat", toolUseReply("list_workspace", json{{"entity", "documents"}}));
    env.relay().script("/v1/chat", textReply("Nothing saved yet."));
    std::vector<std::string> statuses;
    // Records the statuses as the page would show them. The signal may come again with the same
    // text, so a status equal to the last one is not added twice.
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
    // Takes the first log line that starts with "tool: ". The ASSERT after it must stay ahead of
    // the use of the iterator, which would otherwise be dereferenced at the end of the list.
    const auto tool = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string &l) { return l.rfind("tool: ", 0) == 0; });
    ASSERT_NE(tool, lines.end());
    EXPECT_EQ(tool->rfind("tool: list_workspace → ", 0), 0U) << *tool;
}

// The question goes in through the service interface's begin as a composed Line, not as text typed
// in the panel. The model does ask for the write, and the engine has to stop it: the log says
// "Held" and the task list stays as it was.
TEST(AgentEngineRun, WriteWithoutUserWordsIsHeld) {
    EngineEnv env;
    env.relay().script("/v1/chat",
                       toolUseReply("add_task", json{{"person", "Ann Lee"}, {"task", "Send the contract"}}));
    env.relay().script("/v1/chat", textReply("Held."));
    // A copy of the whole list, so a changed or replaced task would be noticed as well as an added
    // one.
    const auto tasksBefore = env.workspace.state().dispositions().manualTasks;

    // A page's hand-off: none of the words are the user's.
    static_cast<lumora::KivAgentEngineService &>(env.engine)
        .begin(brevane::text::Line::compose("Please add a task to send Ann the contract"));
    ASSERT_TRUE(env.finished());

    const auto lines = env.workspace.logLines();
    const auto tool = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string &l) { return l.rfind("tool: ", 0) == 0; });
    ASSERT_NE(tool, lines.end());
    EXPECT_EQ(tool->rfind("tool: add_task → Held", 0), 0U) << *tool;
    EXPECT_EQ(env.workspace.state().dispositions().manualTasks, tasksBefore);
}

// Whatever a scan found before, a failed run says what its own call met of the relay: a refused
// app secret is named; a relay that answered is not blamed on reach (it was reached just now),
// and what the scan recorded clears for every page.
TEST(AgentEngineRun, AFailedRunNamesWhatItsOwnCallMetOfTheRelay) {
    using Problem = lumora::KivRelaySetup::Problem;
    // Pairs what a scan left behind with the status of the run's own call. With unreachable and
    // 401 the problem becomes refused, since the relay did answer; with refused and 500 it becomes
    // none, since that answer says nothing about the secret.
    const struct {
        Problem scanFound;
        int status;
        Problem met;
    } cases[] = {
        {Problem::refused, 401, Problem::refused},
        {Problem::unreachable, 401, Problem::refused},
        {Problem::unreachable, 500, Problem::none},
        {Problem::refused, 500, Problem::none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(static_cast<int>(c.scanFound));
        EngineEnv env;
        env.relay().script("/v1/chat", FakeReply::withStatus(c.status));
        auto &state = env.workspace.state();
        // Set before the question so that there is an old finding to replace. The chat request
        // checked further down shows that a recorded fault does not keep the run from trying the
        // relay.
        state.setRelayFault(c.scanFound);
        env.engine.begin("Who waits on me?", Engine::Surface::panel);
        ASSERT_TRUE(env.finished());
        EXPECT_FALSE(env.chats().empty());
        EXPECT_EQ(state.relayProblem(), c.met);
        // With no relay problem left, the error is the loop's general sentence; otherwise it has
        // to be the very text the state gives to the pages.
        EXPECT_EQ(env.engine.errorText(),
                  c.met == Problem::none ? "The model connection failed before the work could be completed."
                                         : state.relayProblemText().toStdString());
        // The failed run still leaves one result to show besides the error.
        ASSERT_EQ(env.engine.results().size(), 1U);
    }
}

// What the relay answered reads on Ask as on the pages that draft (a document, a reply); a
// failure the relay did not describe keeps the loop's own sentence.
TEST(AgentEngineRun, AFailedRunSaysWhatTheRelaySaid) {
    // Failures of three shapes: a status with a sentence of its own (429), a status without one
    // (502), and a stream that starts and then carries an error event. In none of them may the
    // relay be recorded as a problem, because it answered.
    const struct {
        const char *name;
        FakeReply reply;
        const char *says;
    } cases[] = {
        {"at capacity", FakeReply::withStatus(429, R"({"error":"busy"})"),
         "Relationship intelligence is temporarily at capacity."},
        {"upstream failed", FakeReply::withStatus(502),
         "The model connection failed before the work could be completed."},
        {"stream broke off", FakeReply::sse(sseEvent({{"type", "error"}, {"error", {{"message", "gone"}}}})),
         "The model connection failed before the work could be completed."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EngineEnv env;
        env.relay().script("/v1/chat", c.reply);
        env.engine.begin("Who waits on me?", Engine::Surface::panel);
        ASSERT_TRUE(env.finished());
        EXPECT_EQ(env.engine.errorText(), c.says);
        EXPECT_EQ(env.workspace.state().relayProblem(), lumora::KivRelaySetup::Problem::none);
    }
}

// A local answer is shown in place of the model's but is not part of the conversation: no stored
// turn, no transcript file and no "answer" log line, so later questions don't build on it.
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
    // Telemetry tells this end apart from a completed one, so a run that fell back is not counted
    // as answered by the model.
    EXPECT_EQ(count(env.workspace.env.events(), "kiv_agent_query:fallback"), 1);
    EXPECT_EQ(count(env.logKinds(), "answer"), 0);
}

TEST(AgentEngineRun, StopDropsTheLateResult) {
    EngineEnv env;
    // The delay keeps the reply outstanding while stop is called, so there really is a late answer
    // to drop.
    env.relay().script("/v1/chat", textReply("too late", std::chrono::milliseconds(800)));

    env.engine.begin("Who waits on me?", Engine::Surface::panel);
    // Stop takes effect at once for the page: thinking and status are cleared before the worker
    // has ended.
    env.engine.stop();
    EXPECT_FALSE(env.engine.thinking());
    EXPECT_FALSE(env.engine.toolStatus().has_value());
    env.engine.stop(); // idle: sends nothing more

    // The late answer arrives and is dropped.
    ASSERT_TRUE(processUntil([&] { return env.engine.runningWorkers() == 0; }));
    // The worker may have queued its result just before it ended. Turning the event loop over lets
    // such a delivery happen before the checks; without it the test could pass merely by looking
    // too early.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(env.engine.results().empty());
    EXPECT_FALSE(fs::exists(env.file(Engine::kTranscriptFile)));
    // One event for two calls of stop, since the second found nothing running.
    EXPECT_EQ(count(env.workspace.env.events(), "kiv_agent_query:stopped"), 1);
    EXPECT_EQ(count(env.logKinds(), "answer"), 0);
}

TEST(AgentEngineRun, SecondQuestionWhileRunningIsIgnored) {
    EngineEnv env;
    // The slow reply keeps the first run going while the second question is put; no reply is
    // scripted for a second run.
    env.relay().script("/v1/chat", textReply("first", std::chrono::milliseconds(300)));
    env.engine.begin("first question", Engine::Surface::panel);
    env.engine.begin("second question", Engine::Surface::panel);
    // The second begin must neither replace the pending question nor queue its own: once the first
    // run ends there is one result, for the first question.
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
    // After one run, only the loop chosen by the flag may have been created. Lean true gives a
    // lean loop and no runtime; lean false gives the reverse.
    for (const Case c : {Case{true, true, false}, Case{false, false, true}}) {
        SCOPED_TRACE(c.lean);
        EngineEnv env(KivFeatureFlags{false, c.lean});
        env.relay().script("/v1/chat", textReply("done"));
        env.engine.begin("Who waits on me?", Engine::Surface::panel);
        ASSERT_TRUE(env.finished());
        EXPECT_EQ(env.engine.hasLeanLoop(), c.leanMade);
        EXPECT_EQ(env.engine.hasRuntime(), c.runtimeMade);
        // Both loops leave one result, though the legacy one gets there by falling back, as plain
        // text alone does not finish its run.
        EXPECT_EQ(env.engine.results().size(), 1U);
    }
}

TEST(AgentEngineRun, FeatureFlagsMatchWholeArguments) {
    struct Case {
        std::vector<std::string> arguments;
        KivFeatureFlags flags;
    };
    // The first flag is the phone channel, the second the lean loop, which is on by default.
    // "--legacy-agent" turns it off, but "--legacy-agentX" must change nothing, which a prefix
    // match would get wrong.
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
    // The replies are used in the order the requests arrive, so the phone can get "phone answer"
    // only if its request waits until the panel's run has taken the first one.
    env.relay().script("/v1/chat", textReply("panel answer", std::chrono::milliseconds(300)));
    env.relay().script("/v1/chat", textReply("phone answer"));
    env.relay().script("/v1/chat", textReply("later panel answer", std::chrono::milliseconds(300)));

    env.engine.begin("panel question", Engine::Surface::panel);
    // The outer optional tells whether the callback has run, the inner one whether it brought an
    // answer; a single optional could not tell "not yet" from "no answer".
    std::optional<std::optional<Engine::AskAnswer>> answer;
    env.engine.ask("  phone question ", [&](std::optional<Engine::AskAnswer> a) {
        answer = std::move(a);
        // A panel question begun the instant the phone's ends must not become its answer.
        env.engine.begin("later panel question", Engine::Surface::panel);
    });
    ASSERT_TRUE(processUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->summary, "phone answer");

    const auto chats = env.chats();
    // At least two, because the run begun inside the callback may or may not have sent its request
    // by now.
    ASSERT_GE(chats.size(), 2U);
    const std::string section(brevane::KivRelationshipIntelligence::phoneSurfaceSection());
    // The body holds the prompt as escaped JSON, so the section is escaped the same way before the
    // search. substr(1, 40) skips the opening quote and takes the next 40 characters, here the two
    // escaped line breaks (4 characters) and the first 36 of the section's escaped text.
    EXPECT_NE(chats[1].body.find(json(std::string("\n\n") + section).dump().substr(1, 40)),
              std::string::npos);
    // The panel's request is searched for the section without the line breaks, so it must be
    // missing there in whatever position.
    EXPECT_EQ(chats[0].body.find(json(section).dump().substr(1, 40)), std::string::npos);
    // Lets the later panel run end before the environment it uses is torn down; its outcome
    // doesn't matter here.
    env.finished();
}

// Without a relay there is nothing to wait for: both the panel's result and the phone's callback
// are there as soon as the call returns, so the test processes no events.
TEST(AgentEngineAsk, NoRelayGivesTheLocalAnswerAndThePhoneNothing) {
    lumora::test::PassEnv offline(nullptr);
    AgentWorkspace workspace;
    Engine engine(offline.services, KivFeatureFlags{}, [&] { return workspace.now(); });
    engine.attach(workspace.state());

    engine.begin("Who waits on me?", Engine::Surface::panel);
    ASSERT_EQ(engine.results().size(), 1U);
    EXPECT_FALSE(engine.results().front().isIntelligent);
    // The page says why the model was not asked, and where the relay is set.
    EXPECT_EQ(engine.errorText(),
              lumora::KivRelaySetup::sentence(lumora::KivRelaySetup::Problem::notConfigured));
    EXPECT_NE(engine.errorText()->find(lumora::KivRelaySetup::kReadmeSection), std::string::npos);

    std::optional<std::optional<Engine::AskAnswer>> answer;
    engine.ask("Who waits on me?", [&](std::optional<Engine::AskAnswer> a) { answer = std::move(a); });
    ASSERT_TRUE(answer.has_value());
    // The callback must still run, with an empty answer, or whoever asked would wait on; the local
    // answer that the panel shows is not passed off as the model's.
    EXPECT_FALSE(answer->has_value());
    EXPECT_TRUE(lumora::test::requestsTo(workspace.env.relay, "/v1/chat").empty());
}

// Demo mode answers from canned text, so the results are there without events being processed, no
// chat request goes out and no conversation file is written.
TEST(AgentEngineDemo, SeedsAndAnswersTheCannedAnswerWithoutFiles) {
    lumora::test::AppStateEnv env;
    auto state = env.make({"--demo"});
    ASSERT_TRUE(state->isDemoMode());
    Engine engine(env.pass.services, KivFeatureFlags{}, [&] { return env.now; });
    engine.attach(*state);
    ASSERT_EQ(engine.results().size(), 1U);
    EXPECT_EQ(engine.results().front().query, Engine::kDemoQuestion);
    // Attaching the same state again must not add the sample question a second time.
    engine.attach(*state);
    EXPECT_EQ(engine.results().size(), 1U);

    // The canned answer is given for the phone surface too and carries the question that was
    // asked, not the sample one.
    engine.begin("Anything?", Engine::Surface::phone);
    ASSERT_EQ(engine.results().size(), 2U);
    const auto &demo = engine.results().back();
    EXPECT_EQ(demo.query, "Anything?");
    EXPECT_TRUE(demo.isIntelligent);
    // The "Next move" part must follow directly on the first blank line. If both were missing the
    // check would still fail: npos + 2 wraps round to 1, which is not npos.
    EXPECT_EQ(demo.summary.find("**Next move:**"), demo.summary.find("\n\n") + 2);
    EXPECT_EQ(demo.actions.size(), 2U);
    // A new chat removes the asked question and leaves one result.
    engine.newChat();
    EXPECT_EQ(engine.results().size(), 1U);
    EXPECT_TRUE(lumora::test::requestsTo(env.relay, "/v1/chat").empty());
    EXPECT_TRUE(env.filesStartingWith("agent-").empty());
}

// The canned answer names people for what their own sample threads say, not someone else's.
TEST(AgentEngineDemo, CannedAnswerNamesEachPersonForTheirOwnThread) {
    lumora::test::AppStateEnv env;
    auto state = env.make({"--demo"});
    Engine engine(env.pass.services, KivFeatureFlags{}, [&] { return env.now; });
    engine.attach(*state);
    ASSERT_EQ(engine.results().size(), 1U);
    const auto &demo = engine.results().front();
    // Built from the same clock as the state, so the threads searched below belong to the same
    // moment as the demo's.
    const auto sample = lumora::KivSampleData::make(env.now);
    // Looks through the messages of the threads with this handle for the exact words, capitals
    // included. A handle without a thread gives false, so an action for an unknown person fails.
    const auto threadSays = [&](std::string_view handle, const std::string &words) {
        for (const auto &thread : sample.threads)
            if (thread.handleID == handle)
                for (const auto &message : thread.messages)
                    if (message.text.find(words) != std::string::npos) return true;
        return false;
    };
    ASSERT_EQ(demo.actions.size(), 2U);
    EXPECT_TRUE(threadSays(demo.actions[0].handleID, "self tape")) << demo.actions[0].title;
    EXPECT_TRUE(threadSays(demo.actions[1].handleID, "Friday")) << demo.actions[1].title;
    EXPECT_TRUE(threadSays(demo.actions[1].handleID, "offer")) << demo.actions[1].title;
    // "A and B keep circling the same campaign and sponsor conversation": both talk sponsors.
    const auto circling = demo.summary.find(" keep circling");
    // Has to be known before the cut below: with npos, substr would return the whole summary and
    // names from other sentences would count.
    ASSERT_NE(circling, std::string::npos);
    const std::string sentence = demo.summary.substr(0, circling);
    int sponsors = 0;
    for (const auto &contact : lumora::KivSampleNames::contacts) {
        const std::string name = std::string(contact.firstName) + " " + std::string(contact.lastName);
        const auto at = sentence.rfind(name);
        // Only names after the last ';' belong to the clause about circling; a name found before
        // it is skipped. The clause must have that ';' ahead of it: without one, rfind gives npos,
        // all names are skipped and the count at the end fails.
        if (at == std::string::npos || at < sentence.rfind(';')) continue;
        EXPECT_TRUE(threadSays(contact.handle, "sponsor")) << name;
        ++sponsors;
    }
    // Keeps the loop from passing on nothing: if no name were recognised, no thread would have
    // been checked.
    EXPECT_EQ(sponsors, 2);
}

// Takes one grounded answer from the corpus query to the result's contact and source, then reads
// the request itself for the prompt and the authority the run was given.
TEST(AgentEngineRun, CorpusQueryGroundsTheAnswerAndNamesTheRunsAuthority) {
    EngineEnv env;
    // Bob's card names his corpus person as the state knows him.
    brevane::MessageCorpus(env.workspace.buildCorpus().string())
        .resolvePersons({{"Bob Stone", {}, {"bob@example.com"}}}, {});
    env.relay().script("/v1/chat",
                       toolUseReply("query_corpus", json{{"entity", "messages"}, {"text", "menu"}}));
    env.relay().script("/v1/chat", textReply("Bob Stone sent the menu."));
    std::vector<std::string> statuses;
    QObject::connect(&env.engine, &Engine::progressChanged, [&] {
        const auto status = env.engine.toolStatus();
        if (status && (statuses.empty() || statuses.back() != *status)) statuses.push_back(*status);
    });

    env.engine.begin("Who sent me a menu?", Engine::Surface::panel);
    ASSERT_TRUE(env.finished());

    // The whole sequence is compared, so a missing, extra or reordered status fails.
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Understanding your question…", "Queried the private corpus",
                                        "Working through the evidence…"}));
    ASSERT_EQ(env.engine.results().size(), 1U);
    const auto &result = env.engine.results().front();
    EXPECT_EQ(result.title, "What Ostrel found");
    EXPECT_TRUE(result.isIntelligent);
    // The model's answer gives just the name Bob Stone; the contact must still come out with his
    // handle, which the corpus match and the resolved card provide.
    ASSERT_EQ(result.contacts.size(), 1U);
    EXPECT_EQ(result.contacts.front().handleID, "bob@example.com");
    EXPECT_EQ(result.sources, (std::vector<std::string>{"Queried the private corpus"}));
    // The corpus query writes no "tool" line of its own.
    EXPECT_EQ(env.logKinds(), (std::vector<std::string>{"query", "timing", "answer"}));

    // One request brought the tool call and the second, sent with its result, the answer.
    const auto chats = env.chats();
    ASSERT_EQ(chats.size(), 2U);
    EXPECT_EQ(chats[0].header("x-lumora-feature"), "agent_chat");
    const auto session = chats[0].json().at("session_id").get<std::string>();
    EXPECT_EQ(session, "kiv-" + env.engine.activeConversationID());
    const auto system = chats[0].json().at("system").at(0).at("text").get<std::string>();
    const std::string domain = brevane::KivRelationshipIntelligence::stableSystemPrompt(false);
    // The fixed domain prompt has to open the system text, with what belongs to this run coming
    // after it.
    EXPECT_EQ(system.rfind(domain, 0), 0U);
    std::vector<std::string> granted;
    using C = brevane::AgentCapability;
    for (const auto c : {C::readCorpus, C::researchWeb, C::manageLists, C::manageTasks, C::manageDocuments,
                         C::writeMemory, C::scheduleWork})
        granted.emplace_back(brevane::rawValue(c));
    // The prompt lists the capabilities by name in alphabetical order, so the expected list is
    // sorted the same way before it is joined with ", ". A capability missing from the prompt, or
    // an extra one sorted in between, breaks the match.
    std::sort(granted.begin(), granted.end());
    std::string list;
    for (const auto &name : granted)
        list += (list.empty() ? "" : ", ") + name;
    EXPECT_NE(system.find(list +
                          ".\nScope: Private local relationship work requested in this conversation. No "
                          "message sending or external notification authority."),
              std::string::npos)
        << system.substr(domain.size());

    // Telemetry is posted in the background, so the events can be read only after the posts are
    // through.
    env.workspace.env.pass.telemetry.waitForPosts();
    const auto events = lumora::test::requestsTo(env.relay(), "/v1/events");
    const auto completed = std::find_if(events.begin(), events.end(), [](const auto &r) {
        return r.json().at("event") == "kiv_agent_query";
    });
    ASSERT_NE(completed, events.end());
    EXPECT_EQ(completed->json().at("stage"), "completed");
    EXPECT_EQ(completed->json().at("value"), 2);
}

// One message of 310,000 characters is enough to make the engine condense its context. Statuses
// are collected with repeats here, since only the presence of one is checked.
TEST(AgentEngineRun, OversizedContextIsCondensed) {
    EngineEnv env;
    env.relay().script("/v1/chat", textReply("Short answer."));
    std::vector<std::string> statuses;
    QObject::connect(&env.engine, &Engine::progressChanged, [&] {
        if (const auto status = env.engine.toolStatus()) statuses.push_back(*status);
    });
    env.engine.begin("Summarise this: " + std::string(310'000, 'x'), Engine::Surface::panel);
    ASSERT_TRUE(env.finished());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Condensed earlier work safely…"), statuses.end());
}

// The model may still ask for a tool by a name that is no longer offered. No "tool" log line and
// an unchanged number of lists show that nothing was carried out.
TEST(AgentEngineRun, RetiredToolNameIsRefusedWithoutTheExecutor) {
    EngineEnv env;
    const auto listsBefore = env.workspace.state().dispositions().savedSmartLists.size();
    env.relay().script(
        "/v1/chat", toolUseReply("create_smart_list",
                                 json{{"name", "Climbers"}, {"people", json::array({"Dan Unavailable"})}}));
    env.relay().script("/v1/chat", textReply("Could not do that."));
    env.engine.begin("Make a list of climbers", Engine::Surface::panel);
    ASSERT_TRUE(env.finished());
    EXPECT_EQ(count(env.logKinds(), "tool"), 0);
    EXPECT_EQ(env.workspace.state().dispositions().savedSmartLists.size(), listsBefore);
    ASSERT_EQ(env.chats().size(), 2U);
    // The refusal goes back to the model as an error result in the second request, which lets it
    // answer instead of ending the run.
    EXPECT_NE(env.chats()[1].body.find("is_error"), std::string::npos);
}

TEST(AgentEngineRun, GroupQuestionTakesTheGroupsTitleAndIsSaveableUnlessTheRunMadeAList) {
    struct Case {
        const char *question;
        std::optional<json> createInput; // a list made by the run
        bool saveable;
    };
    // Both questions name the group Friends, so both start out saveable. In the second the run
    // makes a list itself, and offering to save the result would give the user the same list
    // twice.
    const Case cases[] = {
        {"Who in Friends have I not seen lately?", std::nullopt, true},
        {"Make a list of Friends who climb",
         json{{"operation", "create"},
              {"name", "Climbers"},
              {"definition", "Friends who climb"},
              {"people", json::array({"Dan Unavailable"})}},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.question);
        EngineEnv env;
        // The tool call must be scripted ahead of the text, as the first reply ends the run if it
        // is plain text.
        if (c.createInput) env.relay().script("/v1/chat", toolUseReply("manage_list", *c.createInput));
        env.relay().script("/v1/chat", textReply("Dan Unavailable climbs."));
        // The state's own answer supplies the expected title. It must be saveable to begin with,
        // otherwise a false canSave after the run would say nothing about the list the run made.
        const auto base = env.workspace.state().answerAgent(c.question);
        ASSERT_TRUE(base.canSave);
        env.engine.begin(c.question, Engine::Surface::panel);
        ASSERT_TRUE(env.finished());
        ASSERT_EQ(env.engine.results().size(), 1U);
        EXPECT_EQ(env.engine.results().front().title, base.title);
        EXPECT_EQ(env.engine.results().front().canSave, c.saveable);
    }
}

// The legacy loop needs an explicit finish, so text alone counts as a failed run: the local answer
// is shown with an error, and no turn is stored.
TEST(AgentEngineRun, LegacyRunEndingInPlainTextFallsBack) {
    EngineEnv env(KivFeatureFlags{false, false});
    env.relay().script("/v1/chat", textReply("Just text, no finish."));
    env.engine.begin("Who waits on me?", Engine::Surface::panel);
    ASSERT_TRUE(env.finished());
    ASSERT_EQ(env.engine.results().size(), 1U);
    EXPECT_FALSE(env.engine.results().front().isIntelligent);
    EXPECT_TRUE(env.engine.errorText().has_value());
    EXPECT_TRUE(env.engine.storedTurns().empty());
    EXPECT_EQ(count(env.workspace.env.events(), "kiv_agent_query:fallback"), 1);
    // The legacy runtime's folder exists even though the run did not finish.
    EXPECT_TRUE(fs::is_directory(env.file("agent-runs")));
}

// An answer longer than the relay reads in a request: the answer is kept cut with a note saying
// so, the conversation files stay small, and the next question in the same conversation is
// answered within the limit. The relay here reads less than the real one so the answer that would
// overflow it stays small enough to stream quickly.
TEST(AgentEngineRun, AnAnswerTooLongForTheNextRequestIsKeptCutAndTheConversationGoesOn) {
    EngineEnv env;
    // Eight times what is kept of an answer: room for the prompt, the tools and one cut answer,
    // but not for the whole one, which is 160 * 8 * 1024 = 1,310,720 bytes.
    const std::size_t bodyLimit = 8 * Engine::kKeptAnswerBytes;
    env.relay().refuseBodiesOver(bodyLimit);
    const std::vector<std::string> pieces(160, std::string(8 * 1024, 'x')); // past the limit
    env.relay().script("/v1/chat", FakeReply::sse(lumora::test::sseTextReply(pieces)));
    env.relay().script("/v1/chat", textReply("Ann Lee is waiting on the contract."));

    env.engine.begin("Tell me everything", Engine::Surface::panel);
    ASSERT_TRUE(env.finished());
    ASSERT_EQ(env.engine.results().size(), 1U);
    const std::string kept = env.engine.results().front().summary;
    EXPECT_TRUE(kept.ends_with(Engine::kCutAnswerNote));
    // The first character that isn't an x must be where the note begins, so the kept text is an
    // unbroken start of the answer followed by the note and nothing else.
    EXPECT_EQ(kept.find_first_not_of('x'), kept.size() - std::string_view(Engine::kCutAnswerNote).size());
    // Measured as the text counts in a request, with the note included, so the note has to fit
    // within the limit too.
    EXPECT_LE(brevane::Agent::textWireBytes(kept), Engine::kKeptAnswerBytes);
    // The page and the stored turn hold the same cut text; if the turn kept the whole answer, the
    // next request would still overflow.
    EXPECT_EQ(env.engine.storedTurns().front().summary, kept);
    for (const char *name : {Engine::kActiveFile, Engine::kTranscriptFile})
        EXPECT_LT(fs::file_size(env.file(name)), 2 * Engine::kKeptAnswerBytes) << name;

    // The second question carries the first turn along, so it gets through only if the cut answer
    // is what is sent.
    env.engine.begin("Who waits on me?", Engine::Surface::panel);
    ASSERT_TRUE(env.finished());
    // The text after << is evaluated only when the check fails, and then there is an error text to
    // read.
    EXPECT_FALSE(env.engine.errorText().has_value()) << *env.engine.errorText();
    ASSERT_EQ(env.engine.results().size(), 2U);
    EXPECT_EQ(env.engine.results().back().summary, "Ann Lee is waiting on the contract.");
    const auto chats = env.chats();
    ASSERT_EQ(chats.size(), 2U);
    EXPECT_LE(chats[1].body.size(), bodyLimit);
}

// A conversation stored whole by an earlier version goes on the same way once restored.
TEST(AgentEngineRun, AStoredAnswerTooLongForTheNextRequestIsCutWhenRestored) {
    EngineEnv env(KivFeatureFlags{}, false);
    // The answer alone is as long as the largest body the relay accepts, so with the question and
    // prompt around it, it could not be sent uncut.
    const Engine::StoredTurn huge{"Tell me everything", "What Ostrel found",
                                  std::string(brevane::net::kRelayMaxChatBodyBytes, 'x'),
                                  env.workspace.now()};
    // The file must be in place before attach, which restores the conversation from it; that is
    // why this test attaches the engine itself.
    lumora::test::writeText(
        env.file(Engine::kActiveFile),
        Engine::toJSON(Engine::StoredConversation{brevane::makeUUID(), env.workspace.now(), {huge}}).dump());
    env.engine.attach(env.workspace.state());
    ASSERT_EQ(env.engine.results().size(), 1U);
    EXPECT_TRUE(env.engine.results().front().summary.ends_with(Engine::kCutAnswerNote));
    ASSERT_EQ(env.engine.conversation().size(), 2U);
    // The stored turn has to be cut along with the shown result, because the next request is built
    // from the conversation and not from the page.
    EXPECT_LE(brevane::Agent::textWireBytes(env.engine.storedTurns().front().summary),
              Engine::kKeptAnswerBytes);

    // Here the relay enforces the real limit, so the answer below proves that the restored
    // conversation fits into an actual request.
    env.relay().refuseBodiesOver(brevane::net::kRelayMaxChatBodyBytes);
    env.relay().script("/v1/chat", textReply("Ann Lee is waiting on the contract."));
    env.engine.begin("Who waits on me?", Engine::Surface::panel);
    ASSERT_TRUE(env.finished());
    EXPECT_FALSE(env.engine.errorText().has_value()) << *env.engine.errorText();
    EXPECT_EQ(env.engine.results().back().summary, "Ann Lee is waiting on the contract.");
}
