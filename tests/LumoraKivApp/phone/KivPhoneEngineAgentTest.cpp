// The phone conversation over the application's real agent engine: the engine's model is a
// scripted fake relay, the phone side the real relay with its fake texting provider.
#include "tests/LumoraKivApp/agent/AgentEngineEnv.hpp"
#include "tests/LumoraKivApp/phone/PhoneConversationEnv.hpp"

#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/intelligence/KivPhoneProactive.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Engine = KivRelationshipAgentEngine;
using nlohmann::json;
using test::PhoneConversationEnv;
using test::requestsTo;
using test::textReply;
using test::toolUseReply;
using Strings = std::vector<std::string>;

const std::string kAgentConsentAsk = std::string(brevane::KivPhoneProactive::consentAsk);

bool agentContains(const Strings &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A conversation attached to the application's engine, both over the env's state.
struct EngineConversation {
    EngineConversation() {
        // 09:10, inside the hours a standing task may fire.
        env.stateEnv.now = brevane::Calendar("UTC").date(2025, 3, 5, 9, 10);
        env.clock = env.stateEnv.now.seconds;
        // A progress period lasts until the answer, as a real one would for a quick model.
        env.holdSleeps = true;
        engine->attach(*env.state);
        env.conversation->attach(*env.state, *engine);
    }
    // The conversation goes first; the engine's stopped workers still use the env's services.
    ~EngineConversation() {
        env.conversation.reset();
        if (engine) test::processUntil([&] { return engine->runningWorkers() == 0; });
    }
    EngineConversation(const EngineConversation &) = delete;
    EngineConversation &operator=(const EngineConversation &) = delete;

    test::FakeRelay &model() { return env.stateEnv.relay; }
    std::size_t chatCount() const { return requestsTo(env.stateEnv.relay, "/v1/chat").size(); }
    // Starts the real listen loop and texts the agent from the paired phone.
    void textThroughTheLoop(const std::string &content, const std::string &handle) {
        env.channel->start();
        ASSERT_TRUE(env.conversation->running());
        ASSERT_EQ(env.harness.inbound(test::kPhone, content, handle), 200);
    }

    test::ScopedTimeZone zone{"UTC"};
    PhoneConversationEnv env;
    std::unique_ptr<Engine> engine = std::make_unique<Engine>(env.stateEnv.pass.services, KivFeatureFlags{},
                                                              [this] { return env.stateEnv.now; });
};

// The write tools act on a text from the paired phone, never on a fired standing task: the
// adapter hands the engine whose words a run carries.
TEST(KivPhoneEngineAgent, OnlyThePhonesTextIsTheUsersWords) {
    const std::string words = "Add call the plumber to my list";
    struct Case {
        const char *name;
        bool fromPhone;
        const char *toolResult; // what the engine told the model of the write
        bool added;
    };
    const Case cases[] = {
        {"a text from the paired phone", true, "Added to your list", true},
        {"a fired standing task", false, "did not start from the user's own words", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EngineConversation t;
        t.model().script("/v1/chat", toolUseReply("add_task", json{{"task", "Call the plumber"}}));
        t.model().script("/v1/chat", textReply("[style:confetti] On your **list**."));
        if (c.fromPhone) {
            t.env.handle(words, "msg-1");
        } else {
            ASSERT_TRUE(t.env.state->addScheduledTask({brevane::makeUUID(), "Plumber", words, "once",
                                                       std::nullopt, t.env.stateEnv.now.adding(-86400),
                                                       t.env.stateEnv.now.adding(-60), std::nullopt}));
            t.env.tick();
        }

        const auto chats = requestsTo(t.model(), "/v1/chat");
        ASSERT_EQ(chats.size(), 2u);
        EXPECT_NE(chats[0].body.find(words), std::string::npos);
        EXPECT_NE(chats[1].body.find(c.toolResult), std::string::npos);
        const auto tasks = t.env.state->dispositions().manualTasks;
        EXPECT_EQ(std::any_of(tasks.begin(), tasks.end(),
                              [](const auto &task) { return task.title == "Call the plumber"; }),
                  c.added);

        // The engine's answer comes back as the reply text.
        const auto sends = t.env.calls("send");
        ASSERT_FALSE(sends.empty());
        EXPECT_EQ(sends[0].content, "On your list.");
        EXPECT_EQ(sends[0].replyTo, c.fromPhone ? "msg-1" : "");
        EXPECT_EQ(sends[0].style, c.fromPhone ? "confetti" : "") << "a task's answer carries no effect";
        const Strings expected =
            c.fromPhone ? Strings{"On your list.", kAgentConsentAsk} : Strings{"On your list."};
        EXPECT_EQ(t.env.texts(), expected) << "the consent ask follows a question only";
        EXPECT_FALSE(t.engine->thinking());
    }
}

// While the engine works for the phone: the user's stop on the Mac answers the phone at once;
// stopping or tearing the conversation down returns at once, the run ends on its own, and its
// late answer reaches nothing of the conversation.
TEST(KivPhoneEngineAgent, AStopWhileTheRunIsOutNeverHangs) {
    enum class Stop { engine, loopThenTeardown, teardown };
    struct Case {
        const char *name;
        Stop stop;
    };
    const Case cases[] = {
        {"the user stops the engine", Stop::engine},
        {"the loop stops, then the conversation goes", Stop::loopThenTeardown},
        {"the conversation goes", Stop::teardown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EngineConversation t;
        t.model().script("/v1/chat", textReply("Late answer.", 2500ms));
        t.textThroughTheLoop("Who is waiting on me?", "msg-7");
        ASSERT_TRUE(PhoneConversationEnv::processUntilLong([&] { return t.chatCount() == 1; }));
        ASSERT_TRUE(t.engine->thinking());

        const auto began = std::chrono::steady_clock::now();
        const auto elapsed = [&] { return std::chrono::steady_clock::now() - began; };
        switch (c.stop) {
        case Stop::engine:
            t.engine->stop();
            ASSERT_TRUE(PhoneConversationEnv::processUntilLong([&] { return !t.env.texts().empty(); }));
            EXPECT_EQ(t.env.texts(), Strings{KivPhoneConversation::kNoAnswer});
            EXPECT_EQ(t.env.calls("send")[0].replyTo, "msg-7");
            EXPECT_LT(elapsed(), 2000ms) << "answered before the model would have";
            EXPECT_TRUE(t.env.conversation->running()) << "the loop goes on";
            break;
        case Stop::loopThenTeardown:
            t.env.channel->stop();
            EXPECT_FALSE(t.env.conversation->running());
            t.env.conversation.reset();
            break;
        case Stop::teardown:
            t.env.conversation.reset();
            break;
        }
        EXPECT_LT(elapsed(), 2000ms);

        // The model answers later; the run ends and the phone hears nothing of it.
        ASSERT_TRUE(PhoneConversationEnv::processUntilLong([&] { return t.engine->runningWorkers() == 0; }));
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_FALSE(t.engine->thinking());
        if (c.stop != Stop::engine) {
            EXPECT_TRUE(t.env.texts().empty());
        }
        EXPECT_GE(t.env.calls("typing").size(), 1u);
    }
}

// Texts are ignored, and the tick does nothing, unless the application's engine is there.
TEST(KivPhoneEngineAgent, WithoutTheApplicationsEngineTextsAreIgnored) {
    struct Case {
        const char *name;
        std::function<void(EngineConversation &)> detach;
    };
    KivStandInAgentEngine standIn;
    const Case cases[] = {
        {"another engine", [&](EngineConversation &t) { t.env.conversation->attach(*t.env.state, standIn); }},
        {"the engine gone", [](EngineConversation &t) { t.engine.reset(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EngineConversation t;
        auto decisions = t.env.state->dispositions();
        decisions.reminders = {{"00000000-0000-4000-8000-000000000001", "+15551230001", "Call the bank",
                                t.env.stateEnv.now.adding(-60), t.env.stateEnv.now.adding(-86400),
                                std::nullopt}};
        t.env.state->setDispositions(decisions);
        t.model().script("/v1/chat", textReply("Nobody should see this."));
        c.detach(t);

        t.env.handle("Who is waiting on me?");
        t.env.tick();
        EXPECT_TRUE(t.env.calls("send").empty());
        EXPECT_TRUE(t.env.calls("typing").empty());
        EXPECT_EQ(t.chatCount(), 0u);
        EXPECT_FALSE(agentContains(t.env.logLines(), "phone_in: 21 chars"));
        EXPECT_TRUE(t.env.channel->textedReminders().empty());
    }
}

} // namespace
} // namespace lumora
