/*
 * Runs type drafting against a scripted relay and checks both what leaves the app and what comes
 * back. Contacts go out under short keys such as c0, and the keys in the answer are turned back
 * into real handles. Each case scripts the reply before calling the draft, then reads the recorded
 * requests and the log lines. With a failed reply or no relay the result is an empty list.
 */
#include "LumoraKivApp/lists/KivTypeDrafting.hpp"

#include "Brevane/intelligence/KivDynamicTypes.hpp"

#include "tests/LumoraKivApp/intelligence/PassTestEnv.hpp"
#include "tests/LumoraKivApp/lists/ListsTestThreads.hpp"

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::test;
using namespace lumora::test::lists;
using brevane::KivTypeProposal;

namespace {

// Mixes usable and unusable handles. Studio keeps c0 and c1 but loses the raw phone number, which
// is not a key. Clients has only c2 among the keys that were sent, since c9 matches no contact,
// and the expected result leaves that type out.
const char *kDraftingAnswer =
    "Here are the types:\n```json\n"
    R"({"types":[{"name":"Studio","symbol":"camera.fill","rationale":"Casting and contracts.",)"
    R"("handles":["c0","c1","+15550100222"]},{"name":"Clients","handles":["c2","c9"]}]})"
    "\n```";

} // namespace

TEST(KivTypeDrafting, SendsKeysAndReturnsRealHandles) {
    ScopedTimeZone zone("Europe/Paris");
    FakeRelay relay;
    relay.script("/v1/chat", textReply(kDraftingAnswer));
    PassEnv env(&relay);
    const auto proposals =
        KivTypeDrafting::draft(shared(privateContacts()), {}, {"Family"}, kNow, env.services);
    EXPECT_EQ(proposals, std::vector<KivTypeProposal>{KivTypeProposal::make(
                             "Studio", "camera.fill", {"+15550100111", "lee@studio.example"},
                             "Casting and contracts.")});

    const auto chats = requestsTo(relay, "/v1/chat");
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].header("x-lumora-feature"), "grouping");
    const auto body = chats[0].json();
    EXPECT_EQ(body["model"], "anthropic");
    EXPECT_EQ(body["max_tokens"], 8000);
    const std::string time = KivTypeDrafting::localDateTime(kNow);
    EXPECT_FALSE(time.empty());
    EXPECT_EQ(body["system"][0]["text"], brevane::KivDynamicTypes::systemPrompt(time));
    const std::string text = body["messages"][0]["content"][0]["text"];
    for (const char *key : {"handle=c0 ", "handle=c1 ", "handle=c2 "})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    // The search covers the raw request body, not just the message text, so no part of a handle
    // may appear in any field.
    for (const char *secret : {"555", "@", "studio.example"})
        EXPECT_EQ(chats[0].body.find(secret), std::string::npos) << secret;

    const auto lines = env.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["kind"], "type_proposals");
    // Counts the proposals kept, not the two types in the answer.
    EXPECT_EQ(lines[0]["detail"], "1 from 3 contacts");
}

TEST(KivTypeDrafting, LocalTimeFollowsTheZone) {
    ScopedTimeZone paris("Europe/Paris");
    const std::string inParis = KivTypeDrafting::localDateTime(kNow);
    // The same instant must read differently here, as Tokyo is seven or eight hours ahead of
    // Paris.
    ScopedTimeZone tokyo("Asia/Tokyo");
    EXPECT_NE(KivTypeDrafting::localDateTime(kNow), inParis);
}

TEST(KivTypeDrafting, FailuresGiveNothing) {
    {
        FakeRelay relay;
        relay.script("/v1/chat", FakeReply::withStatus(503, R"({"error":"upstream busy"})"));
        PassEnv env(&relay);
        EXPECT_TRUE(KivTypeDrafting::draft(shared(privateContacts()), {}, {}, kNow, env.services).empty());
        const auto lines = env.logLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["kind"], "type_proposals_error");
        EXPECT_EQ(lines[0]["detail"], "relayFailed 503");
    }
    {
        PassEnv env(nullptr); // no relay: no request, no line
        EXPECT_TRUE(KivTypeDrafting::draft(shared(privateContacts()), {}, {}, kNow, env.services).empty());
        EXPECT_TRUE(env.logLines().empty());
    }
}
