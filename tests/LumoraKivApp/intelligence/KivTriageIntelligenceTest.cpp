/*
 * Checks how a batch of changed conversations is put to a small model that decides which ones
 * deserve a wake, and what is logged about it. Each test scripts a reply on a fake relay, builds a
 * PassEnv around that relay, calls classify or classifyAsync, then reads the decisions, the
 * recorded requests and the log lines. The relay is declared before the environment that holds its
 * address, so it outlives it. Conversations are known to the model by position, t0 and t1, and one
 * without an answer falls back to wake. The last test covers the joining of text blocks on its
 * own.
 */
#include "LumoraKivApp/intelligence/KivTriageIntelligence.hpp"

#include "tests/LumoraKivApp/intelligence/PassTestEnv.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace lumora;
using namespace lumora::test;
using brevane::ContactThread;
using brevane::Date;
using brevane::RawMessage;
using Action = brevane::KivTriage::Action;
using nlohmann::json;

namespace {

const Date kTriageIntelligenceNow = Date::fromUnixSeconds(1'780'000'000);

std::vector<ContactThread> twoThreads() {
    // Ages are in minutes, so a larger number means an older message; each list therefore runs
    // from 30 down to 20.
    auto m = [](double minutes, bool mine, std::string t) {
        return RawMessage{kTriageIntelligenceNow.adding(-minutes * 60), mine, std::move(t), true};
    };
    return {{"+15550001111",
             "Dana Row",
             std::nullopt,
             {m(30, false, "Can you send the deck?"), m(20, true, "yes")}},
            {"+15550002222", std::nullopt, std::nullopt, {m(30, false, "nice game"), m(20, true, "ha")}}};
}

} // namespace

TEST(KivTriageIntelligence, SendsOneSmallModelRequestAndLogsTheWakeCount) {
    // Only t0 is answered, with note, so the two results show both paths: one decision read from
    // the fenced JSON and one filled in.
    FakeRelay relay;
    // t1 is missing from the answer, so it wakes too.
    relay.script("/v1/chat", textReply("```json\n{\"decisions\":[{\"key\":\"t0\",\"action\":\"note\","
                                       "\"reason\":\"soft plan\"}]}\n```"));
    PassEnv env(&relay);
    const auto threads = twoThreads();
    auto result = KivTriageIntelligence::classify(threads, {}, {}, kTriageIntelligenceNow, env.services);
    ASSERT_TRUE(result);
    // The subscripts below are valid only with two results, hence an assertion that ends the test.
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ((*result)[0].action, Action::note);
    EXPECT_EQ((*result)[0].reason, "soft plan");
    EXPECT_EQ((*result)[1].action, Action::wake);
    EXPECT_EQ((*result)[1].reason, "triage response missing this conversation");

    auto chats = requestsTo(relay, "/v1/chat");
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].header("x-lumora-feature"), "triage");
    auto body = chats[0].json();
    // Built from the same threads and time as the call, so the text sent and the byte count logged
    // can be compared exactly.
    const auto payload = brevane::KivTriage::makePayload(threads, {}, kTriageIntelligenceNow);
    EXPECT_EQ(body["model"], "anthropic-small");
    EXPECT_EQ(body["max_tokens"], 1500);
    EXPECT_EQ(body["round"], 0);
    EXPECT_EQ(body["tools"], json::array());
    EXPECT_EQ(body["system"][0]["text"], brevane::KivTriage::systemPrompt(kTriageIntelligenceNow));
    ASSERT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["role"], "user");
    EXPECT_EQ(body["messages"][0]["content"][0]["text"], payload->body);

    auto lines = env.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["kind"], "triage");
    // The first number counts the conversations handed in, the second those that ended as wake: t0
    // is a note, so 2 gives 1.
    EXPECT_EQ(lines[0]["detail"], "2 changed \u2192 1 wake");
    EXPECT_EQ(lines[0]["bytes"], payload->body.size());
    EXPECT_TRUE(lines[0]["ms"].is_number_integer());
}

TEST(KivTriageIntelligence, UnreadableAnswerWakesEveryConversation) {
    FakeRelay relay;
    relay.script("/v1/chat", textReply("Sorry, I cannot help with that."));
    PassEnv env(&relay);
    // An answer without JSON still yields a result, not nullopt: losing the model's judgement must
    // not lose a conversation.
    auto result = KivTriageIntelligence::classify(twoThreads(), {}, {}, kTriageIntelligenceNow, env.services);
    ASSERT_TRUE(result);
    for (const auto &d : *result)
        EXPECT_EQ(d.action, Action::wake);
    EXPECT_EQ(env.logLines().at(0)["detail"], "2 changed \u2192 2 wake");
}

TEST(KivTriageIntelligence, NoRequestWithoutRelayOrThreads) {
    {
        // With no relay the call gives nullopt and writes no log line, unlike a relay that fails,
        // which logs triage_failed.
        PassEnv env(nullptr);
        EXPECT_FALSE(
            KivTriageIntelligence::classify(twoThreads(), {}, {}, kTriageIntelligenceNow, env.services));
        EXPECT_TRUE(env.logLines().empty());
    }
    FakeRelay relay;
    // A reply is scripted although none should be fetched, so the zero request count comes from
    // the empty thread list and not from a relay with nothing to say.
    relay.script("/v1/chat", textReply("{}"));
    PassEnv env(&relay);
    EXPECT_FALSE(KivTriageIntelligence::classify({}, {}, {}, kTriageIntelligenceNow, env.services));
    EXPECT_EQ(relay.requestCount(), 0u);
    EXPECT_TRUE(env.logLines().empty());
}

TEST(KivTriageIntelligence, RelayFailuresLogOnlyTheCaseAndStatus) {
    struct Case {
        FakeReply reply;
        const char *detail;
    } cases[] = {
        {FakeReply::withStatus(500, R"({"error":"upstream said: secret-token-123"})"), "relayFailed 500"},
        {FakeReply::withStatus(429, R"({"error":"busy"})"), "atCapacity"},
    };
    // Each case gets its own relay and environment, so exactly one log line is expected per round.
    // The exact match on detail also proves that no text from the error body gets into it.
    for (auto &c : cases) {
        FakeRelay relay;
        relay.script("/v1/chat", c.reply);
        PassEnv env(&relay);
        EXPECT_FALSE(
            KivTriageIntelligence::classify(twoThreads(), {}, {}, kTriageIntelligenceNow, env.services))
            << c.detail;
        auto lines = env.logLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["kind"], "triage_failed");
        EXPECT_EQ(lines[0]["detail"], c.detail);
        EXPECT_TRUE(lines[0].contains("bytes"));
    }
}

TEST(KivTriageIntelligence, AsyncDeliversOnTheWorkerThread) {
    FakeRelay relay;
    relay.script("/v1/chat", textReply(R"({"decisions":[]})", std::chrono::milliseconds(100)));
    PassEnv env(&relay);
    // Declared before the worker, so it is destroyed after the worker has joined; the callback
    // holds it by reference.
    std::promise<std::pair<std::thread::id, std::size_t>> delivered;
    auto worker = KivTriageIntelligence::classifyAsync(
        twoThreads(), {}, {}, kTriageIntelligenceNow, env.services,
        [&](std::optional<KivTriageIntelligence::Decisions> r) {
            delivered.set_value({std::this_thread::get_id(), r ? r->size() : 0});
        });
    auto future = delivered.get_future();
    // The bounded wait turns a callback that does not come into a failure instead of a hang.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto [thread, count] = future.get();
    EXPECT_NE(thread, std::this_thread::get_id());
    // The decisions list is empty, so both entries are the filled-in ones: 2, not 0.
    EXPECT_EQ(count, 2u);
}

TEST(KivTriageIntelligence, StoppingTheWorkerAbandonsTheCall) {
    FakeRelay relay;
    relay.script("/v1/chat", textReply(R"({"decisions":[]})", std::chrono::milliseconds(5000)));
    PassEnv env(&relay);
    // The outer optional tells whether the callback ran, the inner one what it was given. A plain
    // optional could not tell a cancelled call from a callback that was skipped.
    std::optional<std::optional<KivTriageIntelligence::Decisions>> got;
    const auto start = std::chrono::steady_clock::now();
    {
        auto worker = KivTriageIntelligence::classifyAsync(
            twoThreads(), {}, {}, kTriageIntelligenceNow, env.services,
            [&](std::optional<KivTriageIntelligence::Decisions> r) { got = std::move(r); });
        // Waiting for the request makes sure the stop arrives while the reply is still pending,
        // not before the call has started.
        ASSERT_TRUE(relay.waitForRequests(1, std::chrono::seconds(5)));
    } // the jthread asks to stop and joins
    // The reply is scripted with 5000 ms, so finishing in under 4 seconds shows that the join did
    // not sit it out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    // Reading this without a lock is sound because the join has already ended the thread that
    // wrote it.
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
    EXPECT_EQ(env.logLines().at(0)["detail"], "cancelled");
}

TEST(KivPassServices, JoinedTextSkipsOtherBlocks) {
    using brevane::Agent::Block;
    // Text blocks are joined with a newline and the thinking block between them leaves no trace,
    // not even a second newline.
    EXPECT_EQ(pass::joinedText({Block::text("{\"a\":"), Block::thinking("hmm", "sig"), Block::text("1}")}),
              "{\"a\":\n1}");
    EXPECT_EQ(pass::joinedText({}), "");
}
