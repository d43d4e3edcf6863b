/*
 * Fixes the stored form and the rules of the agent's plain records: capabilities, authority, tool
 * effects, outcomes, budgets, job state, trace events and run status. Most tests write a value to
 * JSON, read it back and compare, then feed in altered JSON to see what is ignored and what is
 * rejected. The exact names and keys matter because data written earlier has to stay readable. The
 * two helpers below turn JSON text into a value and a decoding failure into a string that can be
 * compared.
 */
#include "Brevane/agent/AgentAuthority.hpp"
#include "Brevane/agent/AgentRun.hpp"
#include "Brevane/agent/AgentToolOutcome.hpp"

#include "Brevane/foundation/Json.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using Json = nlohmann::json;

namespace {

// The value is default-constructed and then filled in, so T needs a default constructor. Text that
// is not valid JSON fails in parse with the JSON library's own exception, not with DecodeError.
template <class T> T decode(const std::string &text) {
    T value{};
    from_json(Json::parse(text), value);
    return value;
}

// Catches DecodeError alone, so another kind of exception leaves this function and fails the test
// instead of passing as a proper rejection.
std::string decodeError(const std::function<void()> &f) {
    try {
        f();
    } catch (const json::DecodeError &e) {
        return e.what();
    }
    // A marker for success. Tests that do not care about the wording of an error just check that
    // the result differs from it.
    return "<decoded>";
}

} // namespace

// Names are matched exactly: a different case or a leading space gives an empty result and not a
// near match.
TEST(AgentCapabilities, RawValues) {
    EXPECT_EQ(agentCapability("readCorpus"), AgentCapability::readCorpus);
    EXPECT_FALSE(agentCapability("ReadCorpus"));
    EXPECT_FALSE(agentCapability(" readCorpus"));
    std::vector<std::string> names;
    for (auto c : allAgentCapabilities())
        names.emplace_back(rawValue(c));
    // Pins both the spelling and the order of the list, so adding, renaming or moving a capability
    // has to be reflected here.
    EXPECT_EQ(names, (std::vector<std::string>{"readCorpus", "researchWeb", "manageLists", "manageTasks",
                                               "manageDocuments", "writeMemory", "scheduleWork",
                                               "sendMessages", "notifyUser"}));
    for (auto c : allAgentCapabilities())
        EXPECT_EQ(agentCapability(rawValue(c)), c);
}

// A read, local or external effect is allowed when the authority holds the capability it carries.
// Read-only and internal-state effects carry none, so they pass even with an empty authority.
TEST(AgentCapabilities, AuthorityAndRule) {
    const auto ro = AgentAuthority::readOnly();
    EXPECT_FALSE(isAllowed(AgentToolEffect::read(AgentCapability::researchWeb), ro));
    EXPECT_TRUE(isAllowed(AgentToolEffect::read(AgentCapability::readCorpus), ro));
    // The scope text has no influence on the rule: with no capabilities, sending is refused
    // whatever the scope says.
    const AgentAuthority none{{}, "anything"};
    EXPECT_TRUE(isAllowed(AgentToolEffect::readOnlyEffect(), none));
    EXPECT_TRUE(isAllowed(AgentToolEffect::internalState(), none));
    EXPECT_FALSE(isAllowed(AgentToolEffect::external(AgentCapability::sendMessages), none));

    // Capabilities compare as a set, so neither the order nor the repeated readCorpus in the
    // second text makes a difference.
    const auto a = decode<AgentAuthority>(R"({"capabilities":["manageTasks","readCorpus"],"scope":"s"})");
    const auto b =
        decode<AgentAuthority>(R"({"capabilities":["readCorpus","manageTasks","readCorpus"],"scope":"s"})");
    EXPECT_EQ(a, b);
    Json written;
    to_json(written, a);
    EXPECT_EQ(decode<AgentAuthority>(written.dump()), a);
    // One unknown name rejects the whole authority instead of being dropped from it. The next
    // check shows that scope is required as well.
    EXPECT_NE(decodeError([] { decode<AgentAuthority>(R"({"capabilities":["readcorpus"],"scope":""})"); }),
              "<decoded>");
    EXPECT_NE(decodeError([] { decode<AgentAuthority>(R"({"capabilities":[]})"); }), "<decoded>");
}

// An effect is an object with one key naming its kind. A capability sits inside under "_0", and
// kinds without one hold an empty object.
TEST(AgentToolEffects, JsonForm) {
    struct Case {
        AgentToolEffect effect;
        const char *json;
    };
    const Case cases[] = {
        {AgentToolEffect::readOnlyEffect(), R"({"readOnly":{}})"},
        {AgentToolEffect::read(AgentCapability::readCorpus), R"({"read":{"_0":"readCorpus"}})"},
        {AgentToolEffect::internalState(), R"({"internalState":{}})"},
        {AgentToolEffect::localReversible(AgentCapability::manageLists),
         R"({"localReversible":{"_0":"manageLists"}})"},
        {AgentToolEffect::external(AgentCapability::sendMessages), R"({"external":{"_0":"sendMessages"}})"},
    };
    for (const auto &c : cases) {
        Json j;
        to_json(j, c.effect);
        EXPECT_EQ(j, Json::parse(c.json));
        EXPECT_EQ(decode<AgentToolEffect>(c.json), c.effect) << c.json;
    }
    // Equality covers the kind as well as the capability, so a read and a reversible change with
    // the same capability stay distinct.
    EXPECT_NE(AgentToolEffect::read(AgentCapability::readCorpus),
              AgentToolEffect::localReversible(AgentCapability::readCorpus));
    EXPECT_NE(AgentToolEffect::readOnlyEffect(), AgentToolEffect::internalState());

    // Unknown keys are ignored, both beside the kind and inside its object, and do not count
    // towards the one key expected.
    EXPECT_EQ(decode<AgentToolEffect>(R"({"read":{"_0":"readCorpus"},"other":1})"),
              AgentToolEffect::read(AgentCapability::readCorpus));
    EXPECT_EQ(decode<AgentToolEffect>(R"({"readOnly":{"x":1}})"), AgentToolEffect::readOnlyEffect());
    // The same message covers two known kinds and none at all. In the first case below "x" is not
    // a capability either, yet the error is about the key count, so the count is checked before
    // the contents are decoded.
    const std::string invalidKeys = "Invalid number of keys found, expected one.";
    EXPECT_EQ(
        decodeError([] { decode<AgentToolEffect>(R"({"read":{"_0":"readCorpus"},"external":{"_0":"x"}})"); }),
        invalidKeys);
    EXPECT_EQ(decodeError([] { decode<AgentToolEffect>("{}"); }), invalidKeys);
    // The value under a kind must be an object even when there is nothing to carry, and read must
    // name its capability.
    for (const char *bad : {R"({"readOnly":true})", R"({"readOnly":"x"})", R"({"read":{}})"})
        EXPECT_NE(decodeError([bad] { decode<AgentToolEffect>(bad); }), "<decoded>") << bad;
}

TEST(AgentToolOutcomes, ConstructorsAndJson) {
    const auto failed = AgentToolOutcome::failed("no", true);
    EXPECT_EQ(failed.status, AgentToolStatus::failed);
    EXPECT_TRUE(failed.evidence.empty());
    EXPECT_FALSE(failed.receipt);
    EXPECT_TRUE(failed.retryable);
    EXPECT_FALSE(AgentToolOutcome::success("ok").retryable);
    EXPECT_EQ(agentToolStatus("success"), AgentToolStatus::success);
    EXPECT_FALSE(agentToolStatus("Success"));

    const AgentToolOutcome full{
        AgentToolStatus::success,
        "done",
        {AgentEvidence{"e1", "messages", "said yes", Date{700000000}},
         AgentEvidence{"e2", "contacts", "a friend", std::nullopt}},
        AgentActionReceipt{"r1", AgentCapability::manageTasks, "task added", "undo-1"},
        false};
    Json j;
    to_json(j, full);
    // Date counts seconds from the start of 2001 in UTC, not from 1970: 700000000 plus 978307200
    // is Unix time 1678307200, which is the moment written here.
    EXPECT_EQ(j["evidence"][0]["occurredAt"], "2023-03-08T20:26:40Z");
    // An absent optional value is left out of the JSON and not written as null. The same holds for
    // receipt and undoToken below.
    EXPECT_FALSE(j["evidence"][1].contains("occurredAt"));
    EXPECT_EQ(decode<AgentToolOutcome>(j.dump()), full);

    // Reading is more lenient than writing: an explicit null receipt is accepted as no receipt,
    // and the key disappears when the outcome is written again.
    const auto bare = decode<AgentToolOutcome>(
        R"({"status":"blocked","summary":"s","evidence":[],"receipt":null,"retryable":false})");
    EXPECT_FALSE(bare.receipt);
    Json bareJson;
    to_json(bareJson, bare);
    EXPECT_FALSE(bareJson.contains("receipt"));
    AgentActionReceipt noUndo{"r", AgentCapability::notifyUser, "s", std::nullopt};
    Json receiptJson;
    to_json(receiptJson, noUndo);
    EXPECT_FALSE(receiptJson.contains("undoToken"));

    // In order: retryable missing, evidence missing, a status in the wrong case, a date that
    // cannot be parsed and an unknown capability. The last two show that an error in a nested
    // record rejects the whole outcome.
    for (
        const char *bad :
        {R"({"status":"failed","summary":"s","evidence":[]})",
         R"({"status":"failed","summary":"s","retryable":true})",
         R"({"status":"Failed","summary":"s","evidence":[],"retryable":true})",
         R"({"status":"failed","summary":"s","evidence":[{"id":"e","source":"s","summary":"x","occurredAt":"yesterday"}],"retryable":true})",
         R"({"status":"failed","summary":"s","evidence":[],"receipt":{"id":"r","capability":"fly","summary":"x"},"retryable":true})"})
        EXPECT_NE(decodeError([bad] { decode<AgentToolOutcome>(bad); }), "<decoded>") << bad;
}

TEST(AgentRunRecords, BudgetFloorsAndJson) {
    const auto standard = AgentRunBudget::standard();
    EXPECT_EQ(standard, AgentRunBudget(32, 64, 2, 2, 600.0, 1000000, 24576, 480000, 1200000, 48000, 8, 3));
    EXPECT_EQ(standard.maxContextBytes, 1200000);

    // The constructor raises values that are too low instead of refusing them, so 0.25 seconds
    // becomes 1.0 and -1 becomes 0. The expected value is built with unchecked, because the normal
    // constructor would apply the same bounds to both sides and hide a wrong one.
    const AgentRunBudget low(0, 0, -1, -1, 0.25, 0, 0, 100, 50, 0, 0, 0);
    EXPECT_EQ(low, AgentRunBudget::unchecked(1, 1, 0, 0, 1.0, 1000, 256, 16000, 16000, 1000, 2, 1));
    // The context limit may not be smaller than the argument before it, so 400000 is raised to
    // 500000. NaN needs its own check because it compares false with every number, yet it must
    // still end up as the minimum of 1.0.
    const AgentRunBudget ctx(1, 1, 0, 0, std::nan(""), 1000, 256, 500000, 400000, 1000, 2, 1);
    EXPECT_EQ(ctx.maxContextBytes, 500000);
    EXPECT_EQ(ctx.maxWallClockSeconds, 1.0);

    Json j;
    to_json(j, standard);
    EXPECT_EQ(agentRunBudgetFromJSON(j), standard);
    // Unlike the constructor, decoding keeps a stored 0 as it is. Code that loads a budget cannot
    // count on the minimums being met.
    j["maxModelCalls"] = 0;
    EXPECT_EQ(agentRunBudgetFromJSON(j).maxModelCalls, 0) << "decoding applies no bounds";
    // A missing field is an error and is not filled in from the standard budget.
    j.erase("maxStagnantTurns");
    EXPECT_THROW(agentRunBudgetFromJSON(j), json::DecodeError);
}

TEST(AgentRunRecords, JobTraceAndStatus) {
    const auto job = decode<AgentJobState>(
        R"({"goal":"g","successCriteria":["a"],"plan":["p1","p2","p3"],"completedPlanIndexes":[2,2,0],"unresolvedQuestions":[]})");
    // Completed steps are held as a set, so [2,2,0] is read as 0 and 2 and finishing a step twice
    // has no further effect.
    EXPECT_EQ(job.completedPlanIndexes, (std::set<std::int64_t>{0, 2}));
    Json jobJson;
    to_json(jobJson, job);
    EXPECT_EQ(decode<AgentJobState>(jobJson.dump()), job);
    // The text lacks unresolvedQuestions: a list may be empty, but its key must be there.
    EXPECT_THROW(
        decode<AgentJobState>(R"({"goal":"g","successCriteria":[],"plan":[],"completedPlanIndexes":[]})"),
        json::DecodeError);

    // The byte count is optional and must come back as absent, not as 0, after a round trip.
    const AgentTraceEvent noBytes{3, "model_request", "round 1", 12, std::nullopt};
    Json traceJson;
    to_json(traceJson, noBytes);
    EXPECT_FALSE(traceJson.contains("contextBytes"));
    EXPECT_EQ(decode<AgentTraceEvent>(traceJson.dump()), noBytes);
    const AgentTraceEvent withBytes{4, "model_response", "round 1", 20, 4096};
    to_json(traceJson, withBytes);
    EXPECT_EQ(decode<AgentTraceEvent>(traceJson.dump()), withBytes);

    // Status names use the same exact matching as capabilities, so the snake-case spelling is not
    // accepted.
    EXPECT_EQ(agentRunStatus("needsInput"), AgentRunStatus::needsInput);
    EXPECT_FALSE(agentRunStatus("needs_input"));
    EXPECT_EQ(rawValue(AgentRunStatus::budgetExhausted), "budgetExhausted");
}
