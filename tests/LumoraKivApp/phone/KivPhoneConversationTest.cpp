/*
 * Drives the phone conversation with a scripted agent and checks what reaches the phone, Messages,
 * the log and the stored consent. Most tests hand a text straight to the conversation through
 * handle(); two start the channel's loop and let texts arrive through the relay. The agent's
 * answer is split at its draft marker into reply and draft, and a draft with a recipient stays
 * pending until SEND or until its window ends. The script must be set before the text is handled,
 * and the clock is moved by hand to cross the time limits.
 */
#include "tests/LumoraKivApp/phone/PhoneConversationEnv.hpp"

#include "Brevane/intelligence/KivPhoneProactive.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

namespace lumora {
namespace {

using test::FakeAgent;
using test::PhoneConversationEnv;
using Answer = KivPhoneAgent::Answer;
using Strings = std::vector<std::string>;

const std::string kOffer =
    "Reply SEND and I'll text that to Dana from your Messages. Anything else drops it.";
const std::string kConsentAsk = std::string(brevane::KivPhoneProactive::consentAsk);

// Matches whole lines, not substrings, so the expected text must include the log kind.
bool conversationContains(const Strings &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The whole draft road: answer, quoted draft, offer and consent ask; SEND inside the window
// hands the draft to Messages; after the window SEND is a question; a refusing Messages.
TEST(KivPhoneConversation, DraftOfferedThenSentOnSend) {
    PhoneConversationEnv env;
    // One answer carries three things: a style tag for the effect, the reply "Hi", and after the
    // marker the draft text. The draft action names who would receive it.
    env.agent.script = {
        {Answer{"[style:confetti] Hi\n---DRAFT---\nSee you at 6", {test::draftFor("dana-handle", "Dana")}}}};
    env.handle("Tell Dana I'll be there", "msg-1");

    const auto sends = env.calls("send");
    ASSERT_EQ(env.texts(), (Strings{"Hi", "\u201CSee you at 6\u201D", kOffer, kConsentAsk}));
    // Only the first message answers msg-1 and carries the effect. The quoted draft and the offer
    // follow as plain messages.
    EXPECT_EQ(sends[0].replyTo, "msg-1");
    EXPECT_EQ(sends[0].style, "confetti");
    EXPECT_FALSE(sends[1].hasReplyTo || sends[1].hasStyle);
    EXPECT_FALSE(sends[2].hasReplyTo || sends[2].hasStyle);
    ASSERT_EQ(env.agent.questions.size(), 1u);
    EXPECT_TRUE(env.agent.questions[0].second) << "the user's own words";
    const auto consent = env.storedConsent();
    ASSERT_TRUE(consent);
    // The ask is recorded, but offerRouted is not set yet: that happens with the user's next
    // question.
    EXPECT_TRUE(consent->contains("askedAt"));
    EXPECT_FALSE(consent->contains("offerRouted"));
    auto lines = env.logLines();
    const auto asked = std::find(lines.begin(), lines.end(), "phone_consent: asked");
    ASSERT_NE(asked, lines.end());
    // The search starts at the consent line, so it passes only if phone_out comes after it. The 2
    // chars are "Hi" alone, without style tag or draft.
    EXPECT_NE(std::find(asked, lines.end(), "phone_out: 2 chars"), lines.end()) << "asked before phone_out";

    // 599 s after the offer is still inside the window. "Send!" also shows that case and
    // punctuation do not matter.
    env.clock = env.clock.load() + 599;
    env.handle("Send!", "msg-2");
    // Messages gets the bare draft; the curly quotes were only for showing it on the phone.
    EXPECT_EQ(env.sender.sent,
              (std::vector<std::pair<std::string, std::string>>{{"See you at 6", "dana-handle"}}));
    EXPECT_EQ(env.texts().back(), "Sent to Dana \u2014 it's in your Messages thread.");
    EXPECT_EQ(env.calls("send").back().replyTo, "msg-2");
    EXPECT_EQ(env.agent.questions.size(), 1u) << "SEND asks nothing";
    EXPECT_TRUE(conversationContains(env.logLines(), "phone_draft: delivered"));
    // A delivered draft is used up, so another SEND could not send it twice.
    EXPECT_FALSE(env.conversation->pendingDraft());

    // 601 s after the offer SEND is a question, wrapped once in the offer context.
    env.agent.script = {
        {Answer{"Sure.\n---DRAFT---\nSee you at 7", {test::draftFor("dana-handle", "Dana")}}}};
    env.handle("Make it 7", "msg-3");
    // Two seconds more than the 599 above, and the pending draft no longer answers to SEND.
    env.clock = env.clock.load() + 601;
    env.agent.script = {{Answer{"Which message?", {}}}};
    env.handle("Send!", "msg-4");
    EXPECT_EQ(env.sender.sent.size(), 1u);
    ASSERT_EQ(env.agent.questions.size(), 3u);
    // The first question after the consent ask goes to the agent wrapped in the offer context. The
    // one after it, "Send!", goes as typed, because offerRouted is then set.
    EXPECT_EQ(env.agent.questions[1].first, brevane::KivPhoneProactive::offerContext("Make it 7"));
    EXPECT_EQ(env.agent.questions[2].first, "Send!");
    EXPECT_EQ(env.storedConsent()->value("offerRouted", false), true);

    // A refusing Messages: its text goes to the phone unchanged, without a reply target.
    env.agent.script = {{Answer{"Ok\n---DRAFT---\nRunning late", {test::draftFor("dana-handle", "Dana")}}}};
    env.handle("Tell Dana I'm late", "msg-5");
    env.sender.refusal = "macOS blocked Ostrel from controlling Messages.";
    // Surrounding spaces, a full stop and the words "send it" are accepted as SEND too.
    env.handle(" send it. ", "msg-6");
    EXPECT_EQ(env.texts().back(),
              "Couldn't hand that to Messages \u2014 macOS blocked Ostrel from controlling Messages.");
    EXPECT_FALSE(env.calls("send").back().hasReplyTo);
    EXPECT_TRUE(conversationContains(env.logLines(),
                                     "phone_error: draft: macOS blocked Ostrel from controlling Messages."));
}

// The loop pulls the phone's text from the relay and answers it; stop() ends the held pull.
TEST(KivPhoneConversation, TheLoopAnswersTextsFromTheRelay) {
    PhoneConversationEnv env;
    // With the consent step already behind it, the conversation adds no ask and wraps no question,
    // so exactly one text comes back and the agent sees the user's words unchanged.
    env.channel->setConsent({1.0, true});
    env.agent.script = {{Answer{"Ann wrote at 9.", {}}}};
    // The text is waiting at the relay before the loop starts, so the loop has to pull it.
    ASSERT_EQ(env.harness.inbound(test::kPhone, "Did Ann write?", "msg-7"), 200);
    env.channel->start();
    ASSERT_TRUE(PhoneConversationEnv::processUntilLong([&] { return env.texts().size() == 1; }));
    EXPECT_EQ(env.texts(), Strings{"Ann wrote at 9."});
    EXPECT_EQ(env.calls("send")[0].replyTo, "msg-7");
    ASSERT_EQ(env.agent.questions.size(), 1u);
    EXPECT_EQ(env.agent.questions[0].first, "Did Ann write?");
    EXPECT_TRUE(env.channel->isListening());
    // Both flags are checked straight after stop(), with no event processing between, so the loop
    // has to be over when stop() returns.
    env.channel->stop();
    EXPECT_FALSE(env.conversation->running());
    EXPECT_FALSE(env.channel->isListening());
}

// Pull, typing, answer, pull again, fifty times within one second of the Mac's clock: every
// request signs bytes of its own, so none is refused as a replay and the loop never backs off.
TEST(KivPhoneConversation, FiftyExchangesInOneSecondAreNeverTakenForReplays) {
    const auto second = static_cast<double>(std::time(nullptr));
    // The clock is frozen, so the timestamps cannot tell requests apart. The limit is raised
    // because fifty rounds of pull, typing and send make over 150 requests, and a rate refusal
    // would hide what is tested here.
    PhoneConversationEnv env({}, R"("requests_per_device_per_minute": 1000)", [second] { return second; });
    env.channel->setConsent({1.0, true});
    env.agent.script.assign(50, FakeAgent::Scripted{Answer{"Noted.", {}}});
    env.channel->start();
    for (std::size_t i = 0; i < 50; ++i) {
        ASSERT_EQ(env.harness.inbound(test::kPhone, "Text " + std::to_string(i)), 200);
        // Waiting for text i + 1 before sending the next keeps the exchanges one at a time, each
        // with its own pull.
        ASSERT_TRUE(PhoneConversationEnv::processUntilLong([&] { return env.texts().size() == i + 1; })) << i;
    }
    env.channel->stop();
    EXPECT_EQ(env.agent.questions.size(), 50u);
    // A refused request would make the loop sleep before trying again, so an empty list shows that
    // none was refused on the way.
    EXPECT_TRUE(env.sleeps.empty()) << "the loop backed off";
    // A send still under way when the channel stops is cancelled by the stop, not refused.
    for (const auto &line : env.logLines())
        EXPECT_FALSE(line.starts_with("phone_error") && !line.ends_with(": cancelled")) << line;
}

TEST(KivPhoneConversation, OnlyThePairedPhoneIsAnswered) {
    PhoneConversationEnv env;
    // An answer stands ready, so the silence below comes from the sender check and not from an
    // agent with nothing to say.
    env.agent.script = {{Answer{"Hi", {}}}};
    env.handle("Do something", "msg-1", "+14155550999");
    EXPECT_TRUE(env.agent.questions.empty());
    EXPECT_TRUE(env.texts().empty());
    EXPECT_TRUE(conversationContains(env.logLines(), "phone_error: sender mismatch; dropped"));
    // "Do something" has 12 characters. The text is dropped before it would be logged as received.
    EXPECT_FALSE(conversationContains(env.logLines(), "phone_in: 12 chars"));
}

// Without an action there is no recipient, so nothing is offered and no draft is pending. The log
// counts 0 chars because nothing stands before the marker.
TEST(KivPhoneConversation, DraftWithoutADraftActionIsOnlyQuoted) {
    PhoneConversationEnv env;
    env.channel->setConsent({1.0, true});
    env.agent.script = {{Answer{"---DRAFT---\nSee you", {}}}};
    env.handle("Draft something");
    EXPECT_EQ(env.texts(), Strings{"\u201CSee you\u201D"});
    EXPECT_FALSE(env.conversation->pendingDraft());
    EXPECT_TRUE(conversationContains(env.logLines(), "phone_out: 0 chars"));
}

// Typing every 22 s while the agent works and one progress line after the second period.
TEST(KivPhoneConversation, ProgressWhileTheAgentWorks) {
    // In a 50 s run typing goes out at 0, 22 and 44 s, hence three, and the progress line comes at
    // 44 s. A 10 s run ends within the first period, so it shows typing once and no progress line.
    struct Case {
        const char *name;
        FakeAgent::Scripted run;
        // What the agent says it is doing. The progress line uses it in lower case without the
        // ellipsis; with no status a general phrase takes its place.
        std::optional<std::string> status;
        std::size_t typing;
        Strings texts;
    };
    const std::vector<Case> cases = {
        {"50 s with a status",
         {Answer{"Done", {}}, 50},
         "Searching messages\u2026",
         3,
         {"Still on it \u2014 searching messages. Answer coming.", "Done"}},
        {"50 s without a status",
         {Answer{"Done", {}}, 50},
         std::nullopt,
         3,
         {"Still on it \u2014 digging through your messages. Answer coming.", "Done"}},
        {"10 s", {Answer{"Done", {}}, 10}, "Searching messages\u2026", 1, {"Done"}},
        {"no answer",
         {std::nullopt, 0},
         std::nullopt,
         1,
         {"I couldn't get to that just now \u2014 try me again in a minute."}},
    };
    for (const auto &c : cases) {
        PhoneConversationEnv env;
        env.channel->setConsent({1.0, true});
        env.agent.script = {c.run};
        env.agent.status = c.status;
        env.handle("How is Ann?", "msg-1");
        EXPECT_EQ(env.calls("typing").size(), c.typing) << c.name;
        EXPECT_EQ(env.texts(), c.texts) << c.name;
        // The last message is the answer, or the apology in its place, and it replies to the
        // question even when a progress line went out before it.
        EXPECT_EQ(env.calls("send").back().replyTo, "msg-1") << c.name;
        // The apology does not count as an answered query.
        EXPECT_EQ(env.conversation->hasAnsweredQuery(), c.run.answer.has_value()) << c.name;
    }
}

} // namespace
} // namespace lumora
