// Scratch: a relay out of reach, as Today's scan and Ask meet it with a real client on 127.0.0.1.
#include "tests/LumoraKivApp/state/WorkPassTestEnv.hpp"

#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace lumora::test;

// A port on 127.0.0.1 that nothing listens on any more.
int atk74FreedPort() {
    auto gone = std::make_unique<FakeRelay>();
    return gone->port();
}

// A scan over two conversations against the relay at `baseURL`; the state's sentence after it.
std::string atk74SentenceAfterScan(AppStateEnv &env, const std::string &baseURL) {
    PassEnv pass(baseURL);
    auto state = makeWithServices(env, pass.services, env.standIns.neighbours());
    state->setAnalyzingWork(true);
    state->discoverWork(markedThreads(2, env.now), {});
    EXPECT_TRUE(finishDiscovery(*state));
    EXPECT_TRUE(state->workAnalysisFailed()) << baseURL;
    return state->relayProblemText().toStdString();
}

bool atk74HoldsDirectionOrTag(const std::string &text) {
    for (const char *c : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068",
                          "\u2069", "\U000E0001", "\U000E0041", "\U000E007F"})
        if (text.find(c) != std::string::npos) return true;
    return false;
}

// The address comes from a file the user edits: its host may hold direction or tag characters,
// written out or percent-encoded. Set raw into our sentence they reverse or hide what follows.
TEST(ScratchAtk74Relay, TheNamedAddressCarriesNoDirectionOrTagCharacters) {
    for (const char *url : {"http://\u202Eevil.example:8787", "http://%E2%80%AEevil.example:8787",
                            "http://relay\U000E0041\U000E0042.example", "http://relay\u2067x.example"}) {
        SCOPED_TRACE(url);
        AppStateEnv env;
        const std::string text = atk74SentenceAfterScan(env, url);
        ASSERT_FALSE(text.empty());
        EXPECT_FALSE(atk74HoldsDirectionOrTag(text)) << text;
    }
}

// Two addresses a newcomer writes: plain http to another machine (never even tried, so "start
// the relay there" cannot help) and the address without its scheme (nothing named, yet the
// sentence says "there").
TEST(ScratchAtk74Relay, TheSentenceNamesWhatIsWrongWithTheAddress) {
    const struct {
        const char *url;
        const char *mustName;
    } cases[] = {
        {"http://192.168.1.20:8787", "https"},
        {"127.0.0.1:8787", "127.0.0.1:8787"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        AppStateEnv env;
        const std::string text = atk74SentenceAfterScan(env, c.url);
        EXPECT_NE(text.find(c.mustName), std::string::npos) << text;
    }
}

// Ask meets the relay out of reach before any scan has: it says so, naming the address, as Today
// would.
TEST(ScratchAtk74Relay, AskBeforeAnyScanNamesTheUnreachableRelay) {
    AppStateEnv env;
    const std::string address = "127.0.0.1:" + std::to_string(atk74FreedPort());
    PassEnv pass("http://" + address);
    auto state = makeWithServices(env, pass.services, env.standIns.neighbours());
    KivRelationshipAgentEngine engine(pass.services, lumora::KivFeatureFlags{}, [&env] { return env.now; });
    engine.attach(*state);
    engine.begin("Who waits on me?", KivRelationshipAgentEngine::Surface::panel);
    ASSERT_TRUE(processUntil([&] { return !engine.thinking(); }));
    ASSERT_TRUE(engine.errorText().has_value());
    EXPECT_NE(engine.errorText()->find(address), std::string::npos) << *engine.errorText();
    processUntil([&] { return engine.runningWorkers() == 0; });
}

// A scan found the relay out of reach; it runs again and answers, but its model fails. Ask must
// not tell the user the relay could not be reached: it was, just now.
TEST(ScratchAtk74Relay, AskDoesNotBlameReachOnARelayThatAnswered) {
    AppStateEnv env;
    const int port = atk74FreedPort();
    PassEnv pass("http://127.0.0.1:" + std::to_string(port));
    auto state = makeWithServices(env, pass.services, env.standIns.neighbours());
    state->setAnalyzingWork(true);
    state->discoverWork(markedThreads(2, env.now), {});
    ASSERT_TRUE(finishDiscovery(*state));
    ASSERT_EQ(state->relayProblem(), lumora::KivRelaySetup::Problem::unreachable);

    FakeRelay back(port);
    back.script("/v1/chat", FakeReply::withStatus(500, R"({"error":"upstream failed"})"));
    KivRelationshipAgentEngine engine(pass.services, lumora::KivFeatureFlags{}, [&env] { return env.now; });
    engine.attach(*state);
    engine.begin("Who waits on me?", KivRelationshipAgentEngine::Surface::panel);
    ASSERT_TRUE(processUntil([&] { return !engine.thinking(); }));
    EXPECT_FALSE(requestsTo(back, "/v1/chat").empty());
    ASSERT_TRUE(engine.errorText().has_value());
    EXPECT_EQ(engine.errorText()->find("couldn\u2019t reach the relay"), std::string::npos)
        << *engine.errorText();
    processUntil([&] { return engine.runningWorkers() == 0; });
}

} // namespace
