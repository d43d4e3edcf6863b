// The desk brief over the shared workspace, a fake relay and a fake clock: the first check and
// its files, the spacing, the other ends, the restore and the morning loop.
#include "tests/LumoraKivApp/agent/AgentEngineEnv.hpp"

#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"
#include "LumoraKivApp/intelligence/KivPassServices.hpp"

#include "Brevane/foundation/Text.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

using Engine = KivRelationshipAgentEngine;
using lumora::KivDeskBrief;
using lumora::KivFeatureFlags;
using lumora::test::AgentSample;
using lumora::test::AgentWorkspace;
using lumora::test::count;
using lumora::test::FakeReply;
using lumora::test::processUntil;
using lumora::test::sseEvent;
using lumora::test::textReply;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The id is in lower case, while the brief names a task as "manual-" plus the upper-cased id. The
// tests therefore pass it through brevane::text::upper wherever they look for it in an answer or a
// fingerprint.
constexpr const char *kTaskID = "5b0e3c4a-0000-4000-8000-00000000000a";
// An answer with only a headline, a body and an order is enough to be published. The days per item
// may be left out, and the one id in the order belongs to the hand-made item that the samples
// start from.
constexpr const char *kValidAnswer =
    R"({"headline":"Five things wait","body":"Ann needs the contract first.","orderedItemIDs":["item-ann"]})";

// The hand-made people with five open items, one undated task and two reminders due today.
AgentSample briefSample(brevane::Date now) {
    // The hand-made sample already holds item-ann, so the loop below needs to add only item-2 to
    // item-5 to reach five. The log line "items 5 tasks 1 reminders 2" depends on these totals.
    auto s = lumora::test::handMadeAgentSample(now);
    using brevane::KivWorkQueue::Item;
    using brevane::KivWorkQueue::Kind;
    for (int i = 2; i <= 5; ++i)
        s.items.emplace_back("item-" + std::to_string(i), Kind::request, "bob@example.com", std::nullopt,
                             "Send the slides " + std::to_string(i), "asked", s.threads[1].messages.front(),
                             3.0, 1.0);
    // The task has no due day and still counts as due, which is why the first check expects one
    // task in its log line.
    s.decisions.manualTasks = {{kTaskID, "Call the bank", std::nullopt, std::nullopt, std::nullopt,
                                now.adding(-3600), std::nullopt}};
    // Both due times lie before now, one by an hour and one by a minute, so both reminders count
    // as due from the first check on.
    s.decisions.reminders = {{"7C000000-0000-4000-8000-000000000001", "+15551230001", "Ask about the board",
                              now.adding(-3600), now.adding(-7200), std::nullopt},
                             {"7C000000-0000-4000-8000-000000000002", "bob@example.com", "Book lunch",
                              now.adding(-60), now.adding(-7200), std::nullopt}};
    return s;
}

// Only Ann's one item: no tasks, no reminders.
AgentSample itemOnlySample(brevane::Date now) { return lumora::test::handMadeAgentSample(now); }

// The hand-made sample has no tasks and no reminders, so taking its items away leaves a brief with
// no inputs.
AgentSample emptySample(brevane::Date now) {
    auto s = lumora::test::handMadeAgentSample(now);
    s.items.clear();
    return s;
}

// One streamed reply holding a text block per piece.
FakeReply blocksReply(const std::vector<std::string> &texts, std::chrono::milliseconds headDelay = {}) {
    // The events keep the order of a streamed message: its start, then start, delta and stop for
    // each block under that block's index, then the stop reason and the end. Two texts give blocks
    // 0 and 1.
    std::string out = sseEvent({{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 10}}}}}});
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out += sseEvent({{"type", "content_block_start"},
                         {"index", i},
                         {"content_block", {{"type", "text"}, {"text", ""}}}});
        out += sseEvent({{"type", "content_block_delta"},
                         {"index", i},
                         {"delta", {{"type", "text_delta"}, {"text", texts[i]}}}});
        out += sseEvent({{"type", "content_block_stop"}, {"index", i}});
    }
    out += sseEvent({{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}}}});
    out += sseEvent({{"type", "message_stop"}});
    auto reply = FakeReply::sse(out);
    reply.headDelay = headDelay;
    return reply;
}

// The engine over a sample, its brief checks looking at the clock every 10 ms.
struct BriefEnv {
    // Declared before the engine because the engine is built from this workspace's services and
    // reads its clock. Members are destroyed in reverse order, so the engine goes first, while
    // both still exist.
    AgentWorkspace workspace;
    Engine engine;
    // Counts change callbacks rather than the presence of a brief, so a test can tell one
    // publication from a restore followed by a clearing.
    int briefChanges = 0;

    // Pass false for attach when a test has to put brief files in place first: the engine restores
    // them in attach, and files written afterwards would come too late.
    explicit BriefEnv(const AgentWorkspace::Factory &factory = briefSample, bool attach = true)
        : workspace(factory),
          engine(workspace.env.pass.services, KivFeatureFlags{}, [this] { return workspace.now(); }) {
        // The short tick and the callback are set before attach, so that anything attach starts or
        // restores already uses them.
        engine.setBriefTick(std::chrono::milliseconds(10));
        engine.setOnBriefChange([this] { ++briefChanges; });
        if (attach) engine.attach(workspace.state());
    }
    // Pumps the event loop until the workers are done. Without this, a test that returns early
    // could destroy the relay, the folder and the engine under a running request.
    ~BriefEnv() {
        processUntil([&] { return engine.runningWorkers() == 0; });
    }
    // The clock and the change callback capture this object, so a copy would have an engine that
    // still reads and counts in the first one.
    BriefEnv(const BriefEnv &) = delete;
    BriefEnv &operator=(const BriefEnv &) = delete;

    // Returns a reference on purpose: assigning to it moves the clock that the engine reads
    // through its lambda, even while a request is open.
    brevane::Date &now() { return workspace.env.now; }
    fs::path file(const char *name) { return workspace.env.support() / name; }
    // Counts the chat requests the relay has received since the environment was built, so a test
    // compares totals such as 1 and then 2, not differences.
    std::size_t requests() { return lumora::test::requestsTo(workspace.env.relay, "/v1/chat").size(); }
    void triage() { engine.triage(workspace.state()); }
    // Both conditions are needed. Dropping a request clears the in-flight state at once while its
    // worker still runs, as the test with the vanished inputs shows.
    bool settled() {
        return processUntil([&] { return !engine.briefInFlight() && engine.runningWorkers() == 0; });
    }
    // Lets the brief's timers look at the clock a few times.
    void tick() {
        // Five rounds sleep at least 75 ms in all, several times the 10 ms tick. Handling events
        // alone could return at once when none is waiting, so the sleep is what lets the timers
        // come due. Tests use this to show that no request follows.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }
    std::vector<json> log() { return workspace.env.pass.logLines(); }
    std::vector<std::string> kinds() {
        std::vector<std::string> out;
        for (const auto &line : log())
            out.push_back(line.at("kind").get<std::string>());
        return out;
    }
    // Leaves the files as an earlier run would have. Without a fingerprint only the brief is
    // written, which makes the engine judge from the ordered ids whether the brief still fits.
    void writeBrief(brevane::Date generatedAt, std::vector<std::string> ordered,
                    std::optional<std::string> fingerprint) {
        KivDeskBrief brief{"Saved headline", "Saved body", std::move(ordered), {}, {}, generatedAt};
        lumora::test::AppStateEnv::write(file(Engine::kBriefFile), json(brief).dump());
        if (fingerprint)
            lumora::test::AppStateEnv::write(file(Engine::kBriefFingerprintFile), json(*fingerprint).dump());
    }
    // Builds the fingerprint from the same three inputs as a check: visible items, tasks due now
    // and reminders due now. It depends on the clock, so call it after setting the time.
    std::string currentFingerprint() {
        auto &state = workspace.state();
        return Engine::briefFingerprint(
            state.visibleWorkItems(),
            brevane::KivManualTaskSchedule::due(state.dispositions().manualTasks, now()),
            state.dueReminders());
    }
};

// A message's content may be a plain string or a list of blocks. Reading both forms keeps the
// payload check independent of which one the request uses.
std::string messageText(const json &message) {
    const auto &content = message.at("content");
    return content.is_string() ? content.get<std::string>() : content.at(0).at("text").get<std::string>();
}

} // namespace

// Follows one check from triage through the request, the validation and the publication to the two
// files, the log and the telemetry. The scripted answer is cut after a comma between two members,
// where a joining line feed is plain JSON white space, so the text parses only once both blocks
// are put together.
TEST(DeskBrief, FirstCheckRequestsValidatesPublishesAndSaves) {
    BriefEnv env;
    // Two text blocks, joined by a line feed; a day for the task is dropped (not a known id).
    env.workspace.env.relay.script(
        "/v1/chat",
        blocksReply({R"({"headline":"Five things wait","body":"Ann needs the contract first.",)",
                     std::string(R"("orderedItemIDs":["item-ann"],"dueByItemID":{"manual-)") +
                         brevane::text::upper(kTaskID) + R"(":"2025-03-06","item-ann":"2025-03-06"}})"}));
    auto &state = env.workspace.state();
    // Taken before triage, while state and clock are what the check will see. The request must
    // carry exactly this text, and the log must give its size.
    const std::string payload = env.engine.briefPayload(
        state.visibleWorkItems(),
        brevane::KivManualTaskSchedule::due(state.dispositions().manualTasks, env.now()),
        state.dueReminders(), state);

    env.triage();
    ASSERT_TRUE(env.settled());

    const auto chats = lumora::test::requestsTo(env.workspace.env.relay, "/v1/chat");
    ASSERT_EQ(chats.size(), 1U);
    EXPECT_EQ(chats[0].header("x-lumora-feature"), "desk_brief");
    const auto body = chats[0].json();
    EXPECT_EQ(body.at("model"), "anthropic");
    EXPECT_EQ(body.at("max_tokens"), 12288);
    // Round 0 and an empty tool list show that the brief is one question with one answer, not a
    // loop of tool calls.
    EXPECT_EQ(body.at("round"), 0);
    EXPECT_TRUE(body.at("tools").empty());
    ASSERT_EQ(body.at("messages").size(), 1U);
    EXPECT_EQ(body.at("messages").at(0).at("role"), "user");
    EXPECT_EQ(messageText(body.at("messages").at(0)), payload);

    ASSERT_TRUE(env.engine.brief().has_value());
    EXPECT_EQ(env.engine.brief()->headline, "Five things wait");
    // The answer gave a day for the task and one for item-ann. Only the item's day survives, and
    // the dropped one does not make the rest of the answer invalid.
    EXPECT_EQ(env.engine.brief()->dueByItemID,
              (std::map<std::string, std::string>{{"item-ann", "2025-03-06"}}));
    // Publishing and saving together raise one change, not one each.
    EXPECT_EQ(env.briefChanges, 1);

    const auto saved = json::parse(lumora::test::readText(env.file(Engine::kBriefFile)));
    // Six is the number of fields that writeBrief fills as well. The time is stored as a number,
    // not as a date string.
    EXPECT_EQ(saved.size(), 6U);
    EXPECT_TRUE(saved.at("generatedAt").is_number());
    const auto fingerprint = json::parse(lumora::test::readText(env.file(Engine::kBriefFingerprintFile)));
    ASSERT_TRUE(fingerprint.is_string());
    // rfind with position 0 matches only at the start, so this checks the prefix and not just that
    // the text occurs somewhere.
    EXPECT_EQ(fingerprint.get<std::string>().rfind("v2-items[", 0), 0U);
    EXPECT_NE(fingerprint.get<std::string>().find("manual-" + brevane::text::upper(kTaskID)),
              std::string::npos);
    EXPECT_NE(fingerprint.get<std::string>().find("-reminders["), std::string::npos);
    // The file and the engine must hold the same fingerprint, or a restart would take unchanged
    // inputs for new ones.
    EXPECT_EQ(fingerprint.get<std::string>(), env.engine.lastBriefFingerprint());
    // Exactly read and write for the owner: one bit for group or others would fail the comparison.
    for (const char *name : {Engine::kBriefFile, Engine::kBriefFingerprintFile})
        EXPECT_EQ(fs::status(env.file(name)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);

    const auto log = env.log();
    ASSERT_EQ(log.size(), 2U);
    // The outcome is logged first, and the "brief" line with the input counts, the time taken and
    // the payload size follows it. The tests for unusable answers rely on the same order.
    EXPECT_EQ(log[0].at("kind"), "brief_saved");
    EXPECT_EQ(log[0].at("detail"), "Five things wait");
    EXPECT_EQ(log[1].at("kind"), "brief");
    EXPECT_EQ(log[1].at("detail"), "items 5 tasks 1 reminders 2");
    EXPECT_TRUE(log[1].at("ms").is_number());
    EXPECT_EQ(log[1].at("bytes"), payload.size());

    // The posts go out in the background, so the relay may not have them yet when the brief has
    // settled.
    env.workspace.env.pass.telemetry.waitForPosts();
    const auto events = lumora::test::requestsTo(env.workspace.env.relay, "/v1/events");
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].json().at("event"), "kiv_brief");
    EXPECT_EQ(events[0].json().at("stage"), "saved");
    EXPECT_EQ(events[0].json().at("value"), 5);

    // Nothing changed since: no second request.
    env.triage();
    // Gives the timers time to act, so that a repeat that is merely late would still be counted.
    env.tick();
    EXPECT_EQ(env.requests(), 1U);
}

// The spacing runs from the start of a request, not from its end. The request here lasts 50 s on
// the fake clock, so counting from the end would put the next one at 650 s instead of 600.
TEST(DeskBrief, ChangeSoonAfterAStartWaitsSixHundredSecondsFromThatStart) {
    BriefEnv env;
    // The real delay of 200 ms keeps the request open while the test moves the fake clock.
    env.workspace.env.relay.script("/v1/chat", textReply(kValidAnswer, std::chrono::milliseconds(200)));
    const auto start = env.now();
    env.triage();
    env.now() = start.adding(50); // the request ends 50 s after its start
    ASSERT_TRUE(env.settled());
    ASSERT_EQ(env.requests(), 1U);

    env.now() = start.adding(100);
    // Completing item-2 takes it out of the visible items, which changes the fingerprint and calls
    // for a new brief.
    env.workspace.changeDecisions([](auto &d) { d.completedIDs.insert("item-2"); });
    env.triage();
    // Only 100 of the 600 seconds have passed, so the new inputs are kept as pending and not sent.
    ASSERT_TRUE(env.engine.pendingBrief().has_value());
    env.now() = start.adding(599);
    env.tick();
    EXPECT_EQ(env.requests(), 1U);
    // The limit is inclusive: nothing goes out at 599 s, and at 600 s the pending brief is sent
    // without another triage.
    env.now() = start.adding(600);
    ASSERT_TRUE(processUntil([&] { return env.requests() == 2U; }));
    EXPECT_FALSE(env.engine.pendingBrief().has_value());
}

// A pending brief is worth sending only while its inputs differ from those already on their way.
// Completing item-2 makes it pending, and undoing that brings back the inputs of the open request,
// so the pending one is dropped.
TEST(DeskBrief, SameInputsWhileInFlightDropThePendingBrief) {
    BriefEnv env;
    // Long enough for both changes and both triage calls to happen before the answer arrives.
    env.workspace.env.relay.script("/v1/chat", textReply(kValidAnswer, std::chrono::milliseconds(300)));
    env.triage();
    ASSERT_TRUE(env.engine.briefInFlight());
    env.workspace.changeDecisions([](auto &d) { d.completedIDs.insert("item-2"); });
    env.triage();
    EXPECT_TRUE(env.engine.pendingBrief().has_value());
    env.workspace.changeDecisions([](auto &d) { d.completedIDs.erase("item-2"); });
    env.triage();
    EXPECT_FALSE(env.engine.pendingBrief().has_value());
    ASSERT_TRUE(env.settled());
    env.tick();
    EXPECT_EQ(env.requests(), 1U);
}

// After a restart the spacing counts from the time stored in the brief, although this engine has
// sent nothing yet. Without a fingerprint file, a brief whose ids are exactly the current items is
// taken as up to date.
TEST(DeskBrief, RestoredBriefSetsTheSpacingAndAnExactCoverIsAdopted) {
    struct Case {
        const char *name;
        AgentWorkspace::Factory sample;
        bool fingerprintFile; // else the brief's items are adopted
        bool requestsLater;
    };
    // In the first case the brief covers only item-ann of five items and "v2-old" matches nothing,
    // so a new brief is due later. In the second, item-ann is the sole item, so the saved brief
    // covers the inputs exactly.
    const Case cases[] = {
        {"restart 100 s after a saved brief", briefSample, true, true},
        {"brief of today without fingerprint, same items", itemOnlySample, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BriefEnv env(c.sample, false);
        env.workspace.env.relay.script("/v1/chat", textReply(kValidAnswer));
        // Ten in the morning keeps the save 100 s earlier on the same local day, at 09:58:20. The
        // workspace starts at midnight UTC, where in a UTC zone 100 s earlier would already be
        // yesterday.
        env.now() = brevane::dates::startOfLocalDay(env.now()).adding(10 * 3600); // saved this morning
        const auto saved = env.now().adding(-100);
        env.writeBrief(saved, {"item-ann"},
                       c.fingerprintFile ? std::optional<std::string>("v2-old") : std::nullopt);
        env.engine.attach(env.workspace.state());
        ASSERT_TRUE(env.engine.brief().has_value());
        EXPECT_EQ(env.engine.brief()->headline, "Saved headline");

        env.triage();
        env.tick();
        EXPECT_EQ(env.requests(), 0U);
        EXPECT_EQ(env.engine.pendingBrief().has_value(), c.requestsLater);
        if (!c.requestsLater) {
            // Adoption gives the engine the fingerprint of the current inputs, so the triage above
            // found nothing new to ask.
            EXPECT_EQ(env.engine.lastBriefFingerprint(), env.currentFingerprint());
            continue;
        }
        env.now() = saved.adding(599);
        env.tick();
        EXPECT_EQ(env.requests(), 0U);
        env.now() = saved.adding(600);
        ASSERT_TRUE(processUntil([&] { return env.requests() == 1U; }));
    }
}

// Without items, tasks or reminders there is nothing to ask, so triage clears the brief and the
// fingerprint in memory and sends no request. Both files keep their contents.
TEST(DeskBrief, NoInputsClearTheBriefButNotItsFiles) {
    BriefEnv env(emptySample, false);
    env.writeBrief(env.now().adding(-100), {"item-ann"}, "v2-old");
    const auto before = lumora::test::readText(env.file(Engine::kBriefFile));
    env.engine.attach(env.workspace.state());
    ASSERT_TRUE(env.engine.brief().has_value());
    env.triage();
    EXPECT_FALSE(env.engine.brief().has_value());
    EXPECT_EQ(env.engine.lastBriefFingerprint(), "");
    EXPECT_EQ(env.briefChanges, 2); // restored, then cleared
    EXPECT_EQ(lumora::test::readText(env.file(Engine::kBriefFile)), before);
    EXPECT_EQ(json::parse(lumora::test::readText(env.file(Engine::kBriefFingerprintFile))), "v2-old");
    EXPECT_EQ(env.requests(), 0U);
}

// Text without JSON, a reply without text and a relay failure differ in log kind and telemetry
// stage. In all three no brief appears, no file is written and the start of the request still
// counts for the spacing.
TEST(DeskBrief, UnusableAnswersLeaveTheBriefAndWaitOutTheSpacing) {
    // The text has 14 + 400 = 414 characters. The log keeps the first 250, which are the opening
    // words and 236 of the z's.
    const std::string longInvalid = "No JSON here. " + std::string(400, 'z');
    struct Case {
        const char *name;
        FakeReply reply;
        const char *kind;
        std::string detail;
        const char *stage;
    };
    const Case cases[] = {
        {"invalid text", textReply(longInvalid), "brief_invalid", longInvalid.substr(0, 250), "invalid"},
        {"no text block", lumora::test::toolUseReply("lookup", json::object()), "brief_invalid", "",
         "invalid"},
        {"relay failure", FakeReply::withStatus(503), "brief_error", "relayFailed 503", "error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BriefEnv env;
        env.workspace.env.relay.script("/v1/chat", c.reply);
        const auto start = env.now();
        env.triage();
        ASSERT_TRUE(env.settled());
        EXPECT_FALSE(env.engine.brief().has_value());
        // The fingerprint stays empty after a failure. That is what makes the same inputs count as
        // new when the 600 seconds are over.
        EXPECT_EQ(env.engine.lastBriefFingerprint(), "");
        EXPECT_FALSE(fs::exists(env.file(Engine::kBriefFile)));
        const auto log = env.log();
        ASSERT_EQ(log.size(), 2U);
        EXPECT_EQ(log[0].at("kind"), c.kind);
        EXPECT_EQ(log[0].at("detail"), c.detail);
        EXPECT_EQ(log[1].at("kind"), "brief");
        EXPECT_EQ(env.workspace.env.events(),
                  (std::vector<std::string>{std::string("kiv_brief:") + c.stage}));

        // The same inputs again: tried once more, but not before 600 s after this start.
        env.now() = start.adding(100);
        env.triage();
        env.tick();
        EXPECT_EQ(env.requests(), 1U);
        env.now() = start.adding(600);
        ASSERT_TRUE(processUntil([&] { return env.requests() == 2U; }));
    }
}

// When the inputs vanish, triage gives up the open request at once although its worker still runs.
// The answer that arrives later is neither published nor counted as an error, and only the closing
// log line remains.
TEST(DeskBrief, InputsGoneDuringARequestLogOnlyTheBriefLine) {
    BriefEnv env;
    env.workspace.env.relay.script("/v1/chat", textReply(kValidAnswer, std::chrono::milliseconds(300)));
    env.triage();
    ASSERT_TRUE(env.engine.briefInFlight());
    env.workspace.apply(emptySample(env.now())); // no items, tasks or reminders
    env.triage();
    EXPECT_FALSE(env.engine.briefInFlight());
    ASSERT_TRUE(processUntil([&] { return env.engine.runningWorkers() == 0; }));
    env.tick();
    EXPECT_EQ(env.kinds(), (std::vector<std::string>{"brief"}));
    EXPECT_FALSE(env.engine.brief().has_value());
    EXPECT_EQ(count(env.workspace.env.events(), "kiv_brief:error"), 0);
    EXPECT_TRUE(env.workspace.env.events().empty());
}

// Neither a demo state nor services without a relay lead to a request, and the second leaves no
// pending brief either.
TEST(DeskBrief, DemoAndNoRelayAskForNothing) {
    {
        lumora::test::AppStateEnv appEnv;
        auto state = appEnv.make({"--demo"});
        Engine engine(appEnv.pass.services, KivFeatureFlags{}, [&] { return appEnv.now; });
        engine.attach(*state);
        EXPECT_FALSE(engine.morningLoopRunning());
        engine.triage(*state);
        EXPECT_FALSE(engine.briefInFlight());
        EXPECT_TRUE(lumora::test::requestsTo(appEnv.relay, "/v1/chat").empty());
    }
    {
        // The workspace has a relay of its own, but the engine is built on these offline services,
        // so it has none to ask.
        lumora::test::PassEnv offline(nullptr);
        AgentWorkspace workspace(briefSample);
        Engine engine(offline.services, KivFeatureFlags{}, [&] { return workspace.now(); });
        engine.attach(workspace.state());
        engine.triage(workspace.state());
        EXPECT_FALSE(engine.briefInFlight());
        EXPECT_FALSE(engine.pendingBrief().has_value());
    }
}

// The morning loop asks for a brief with no triage call. It must act when seven is reached and
// also when the clock jumps past it, as after a computer's sleep.
TEST(DeskBrief, MorningLoopBriefsAfterSevenAndAfterAJumpPastIt) {
    // Seven o'clock is local time, so the zone is fixed. On 8 March 2026 New York skips from 02:00
    // to 03:00, which puts 07:00 six elapsed hours after midnight. Adding seven hours to midnight
    // would give 08:00.
    lumora::test::ScopedTimeZone zone("America/New_York");
    struct Case {
        const char *name;
        int hour, minute, second; // where the clock goes after 06:59:50
    };
    for (const Case c : {Case{"07:00 reached", 7, 0, 0}, Case{"woke at 09:30", 9, 30, 0}}) {
        SCOPED_TRACE(c.name);
        BriefEnv env(briefSample, false);
        env.workspace.env.relay.script("/v1/chat", textReply(kValidAnswer));
        env.now() = brevane::dates::localDate(2026, 3, 8, 6, 59, 50);
        // Yesterday's brief over today's inputs.
        env.writeBrief(brevane::dates::localDate(2026, 3, 7, 18, 0, 0), {"item-ann"},
                       env.currentFingerprint());
        env.engine.attach(env.workspace.state());
        env.engine.attach(env.workspace.state()); // no second loop
        ASSERT_TRUE(env.engine.morningLoopRunning());

        // Ten seconds before seven, yesterday's brief with a matching fingerprint gives no reason
        // to ask. The request below therefore comes from the morning and not from changed inputs.
        env.tick();
        EXPECT_EQ(env.requests(), 0U);
        env.now() = brevane::dates::localDate(2026, 3, 8, c.hour, c.minute, c.second);
        ASSERT_TRUE(processUntil([&] { return env.requests() == 1U; }));
        ASSERT_TRUE(env.settled());
        // Ticks again after the answer, so that a repeat for the same morning or a second loop
        // from the double attach would show as another request.
        env.tick();
        EXPECT_EQ(env.requests(), 1U);
        ASSERT_TRUE(env.engine.brief().has_value());
        EXPECT_EQ(env.engine.brief()->headline, "Five things wait");
    }
}

// The two files fail in different ways: one is proper JSON without a body, the other is no JSON at
// all. Neither stops the engine, and the next save moves each aside under a new name instead of
// overwriting it.
TEST(DeskBrief, UndecodableFilesAreReadAsNoneAndKeptAsideAtTheNextSave) {
    BriefEnv env(briefSample, false);
    lumora::test::AppStateEnv::write(env.file(Engine::kBriefFile), R"({"headline":"no body"})");
    lumora::test::AppStateEnv::write(env.file(Engine::kBriefFingerprintFile), "{not json");
    env.workspace.env.relay.script("/v1/chat", textReply(kValidAnswer));
    env.engine.attach(env.workspace.state());
    EXPECT_FALSE(env.engine.brief().has_value());
    EXPECT_EQ(env.engine.lastBriefFingerprint(), "");

    env.triage();
    ASSERT_TRUE(env.settled());
    ASSERT_TRUE(env.engine.brief().has_value());
    EXPECT_EQ(env.workspace.env.filesStartingWith("desk-brief.json.unreadable-").size(), 1U);
    EXPECT_EQ(env.workspace.env.filesStartingWith("desk-brief-fingerprint.json.unreadable-").size(), 1U);
}
