// Which registration of a number its phone's text gives the code to, with strangers' registrations
// of the same number waiting beside the owner's.
#include "tests/relay/PhoneServiceEnv.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace lumora::test;
using nlohmann::json;

namespace {

// Four digits no registration holds.
std::string unheldTag(const std::vector<std::string> &tags) {
    // Counting from 10000 and dropping the leading 1 keeps the zeros in front: "0000", "0001" and
    // so on. The loop has no bound of its own but ends within one step more than there are tags.
    for (int n = 0;; ++n) {
        auto tag = std::to_string(10'000 + n).substr(1);
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) return tag;
    }
}

} // namespace

TEST(RelayPhonePairing, ThePhonesTextNamesTheRegistrationItsCodeGoesTo) {
    // What the phone's text must lead to: the owner gets a code, the phone is asked for digits,
    // the phone is told nobody holds these digits, or the text is queued for the computer already
    // bound.
    enum class Then { ownersCode, askForDigits, noSuchDigits, queued };
    using Text = std::function<std::string(const std::vector<std::string> &tags)>; // tags[0]: the owner's
    const Text anything = [](auto &) { return "hello"; };
    const Text word = [](auto &) { return "PAIR"; };
    // Mixed case, doubled spaces and a line break, as a person might type it: the digits must
    // still be found.
    const Text ownersDigits = [](auto &tags) { return " Pair  " + tags[0] + "\n"; };
    const Text otherDigits = [](auto &tags) { return "pair " + unheldTag(tags); };
    struct Case {
        const char *name;
        // Whether another computer already holds the number. If so, an ordinary text belongs to
        // that computer and only the word or digits can start a pairing; if not, any text will do
        // while a single registration waits.
        bool boundElsewhere;
        int strangers;
        Text text;
        Then then;
    } cases[] = {
        {"unbound, alone: any text", false, 0, anything, Then::ownersCode},
        {"unbound, alone: its digits", false, 0, ownersDigits, Then::ownersCode},
        {"unbound, beside a stranger: any text", false, 1, anything, Then::askForDigits},
        {"unbound, beside strangers: its digits", false, 3, ownersDigits, Then::ownersCode},
        {"unbound, beside a stranger: digits nobody holds", false, 1, otherDigits, Then::noSuchDigits},
        {"bound elsewhere, alone: any other text", true, 0, anything, Then::queued},
        {"bound elsewhere, alone: the word", true, 0, word, Then::ownersCode},
        {"bound elsewhere, beside a stranger: the word", true, 1, word, Then::askForDigits},
        {"bound elsewhere, beside strangers: its digits", true, 3, ownersDigits, Then::ownersCode},
        {"bound elsewhere, beside a stranger: digits nobody holds", true, 1, otherDigits, Then::noSuchDigits},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceEnv env;
        TestDevice bound, owner;
        bound.id = "old-mac";
        owner.id = "new-mac";
        // Comes before the registrations below, so the number is already bound when they start to
        // wait.
        if (c.boundElsewhere) env.pair(bound, kPhone);
        // The owner's tag must be first, because the texts above take tags[0] as the owner's.
        std::vector<std::string> tags{env.registerAt(owner, kPhone)};
        std::vector<TestDevice> strangers(static_cast<std::size_t>(c.strangers));
        for (std::size_t i = 0; i < strangers.size(); ++i) {
            strangers[i].id = "stranger-" + std::to_string(i);
            tags.push_back(env.registerAt(strangers[i], kPhone, "198.51.100." + std::to_string(i)));
        }
        for (const auto &tag : tags)
            ASSERT_EQ(tag.size(), 6u);
        // If two registrations shared digits, a text naming them could not choose between them.
        ASSERT_EQ(std::count(tags.begin(), tags.end(), tags[0]), 1) << "each registration its own digits";

        // Taken before the text is sent, so that a code from the earlier pairing is not mistaken
        // for the new one.
        const auto before = env.provider.calls().size();
        ASSERT_EQ(env.inbound(kPhone, c.text(tags)), 200);
        switch (c.then) {
        case Then::ownersCode: {
            const auto code = env.provider.codeSentTo(kPhone, before);
            ASSERT_TRUE(code);
            // The strangers try the right code before the owner does, because the owner's success
            // ends their registrations and the answer would then no longer show whose code it was.
            for (const auto &stranger : strangers)
                EXPECT_EQ(env.confirm(stranger, *code), "no_code_yet") << "the code is the owner's alone";
            // confirm returns the error's name, so an empty string means the device is now bound.
            EXPECT_EQ(env.confirm(owner, *code), "");
            if (c.boundElsewhere) {
                // Pairing moves the number: the computer that held it loses its binding at once.
                EXPECT_EQ(json::parse(env.call(bound, "/v1/sendblue/pull", {{"wait_ms", 0}}).body),
                          error("no_binding"));
            }
            break;
        }
        case Then::askForDigits:
        case Then::noSuchDigits: {
            ASSERT_TRUE(env.provider.waitForCalls(before + 1));
            const auto reply = env.provider.calls().back();
            EXPECT_EQ(reply.to, kPhone);
            EXPECT_TRUE(reply.content.starts_with(c.then == Then::askForDigits ? "More than one computer"
                                                                               : "No computer is waiting"))
                << reply.content;
            EXPECT_EQ(reply.content.find_first_of("0123456789"), std::string::npos) << "no code in it";
            // The answer is "no_code_yet" and not "bad_code", which shows that no code was issued,
            // not merely that this one is wrong.
            EXPECT_EQ(env.confirm(owner, "123456"), "no_code_yet");
            break;
        }
        case Then::queued: {
            // The text reached the bound computer's queue as it was, and the waiting registration
            // got nothing from it.
            const auto pulled = json::parse(env.call(bound, "/v1/sendblue/pull", {{"wait_ms", 0}}).body);
            ASSERT_EQ(pulled.at("messages").size(), 1u);
            EXPECT_EQ(opened(bound, pulled["messages"][0]), "hello");
            EXPECT_EQ(env.confirm(owner, "123456"), "no_code_yet");
            break;
        }
        }
    }
}

TEST(RelayPhonePairing, LaterRegistrationsLeaveAnIssuedCodeWithItsHolder) {
    ServiceEnv env;
    TestDevice owner;
    const auto tag = env.registerAt(owner, kPhone);
    const auto before = env.provider.calls().size();
    env.inbound(kPhone, "pair " + tag);
    const auto code = env.provider.codeSentTo(kPhone, before);
    ASSERT_TRUE(code);

    // A stranger registering over and over, from ever new devices and addresses, and guessing.
    for (int i = 0; i < 50; ++i) {
        TestDevice stranger;
        stranger.id = "stranger-" + std::to_string(i);
        // An empty tag would mean a refusal. The registration must succeed, or the loop would not
        // put the owner's code to the test.
        ASSERT_NE(env.registerAt(stranger, kPhone, "203.0.113." + std::to_string(i)), "");
        EXPECT_EQ(env.confirm(stranger, *code), "no_code_yet");
        // Moves the environment's own clock, so time passes between registrations without waiting.
        env.now += 1;
    }
    // Picks a guess that is wrong whatever the code is. One wrong try must not use up the code, as
    // the next line shows.
    EXPECT_EQ(env.confirm(owner, *code == "000000" ? "000001" : "000000"), "bad_code");
    EXPECT_EQ(env.confirm(owner, *code), "") << "the owner's right code, after a typo of its own";
    // The owner's registration and the 50 strangers' are all gone, not just the one that was
    // confirmed.
    EXPECT_EQ(env.pendingRows(), 0) << "the number's other registrations end with its binding";
}

// The most that can be alive is the rate times the minutes plus ten: 399 * 25 = 9975 gives four
// digits, 400 * 25 = 10000 five, and 6000 * 25 = 150000 six. The tag has as many digits as that
// number, so there are always more tags than registrations.
TEST(RelayPhonePairing, TagsHaveMoreDigitsThanTheLimitsLetRegistrationsLive) {
    // A registration lives its minutes and, with a code, up to ten more; so many are made at most
    // at the overall rate.
    struct Case {
        const char *name;
        int perMinute, minutes;
        std::size_t digits;
    } cases[] = {
        {"9,975 at most", 399, 15, 4},
        {"10,000 at most", 400, 15, 5},
        {"the defaults: 150,000 at most", 6000, 15, 6},
        {"the largest limits", INT_MAX, INT_MAX, 19},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceEnv env([&c](auto &config) {
            config.requestsPerMinute = c.perMinute;
            config.registrationMinutes = c.minutes;
        });
        TestDevice device;
        const auto tag = env.registerAt(device, kPhone);
        EXPECT_EQ(tag.size(), c.digits) << tag;
        EXPECT_EQ(tag.find_first_not_of("0123456789"), std::string::npos) << tag;
    }
}

TEST(RelayPhonePairing, ARegistrationStoredWithFourDigitsIsStillNamedByThem) {
    ServiceEnv env;
    TestDevice owner, stranger;
    owner.id = "owner";
    stranger.id = "stranger";
    ASSERT_NE(env.registerAt(owner, kPhone), "");
    // With a second registration waiting, the word alone would not be enough, so the code can
    // reach the owner only through the digits.
    ASSERT_NE(env.registerAt(stranger, kPhone, "198.51.100.1"), "");
    {
        // The owner's registration as a relay handing out four digits stored it.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(env.files.state().c_str(), &db), SQLITE_OK);
        // Changes the row behind the running service, which must therefore go by the stored tag
        // and not by the length it would hand out now. The leading zero has to survive as well.
        EXPECT_EQ(sqlite3_exec(db, "UPDATE pending SET tag = '0427' WHERE device = 'owner'", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const auto before = env.provider.calls().size();
    ASSERT_EQ(env.inbound(kPhone, "pair 0427"), 200);
    const auto code = env.provider.codeSentTo(kPhone, before);
    ASSERT_TRUE(code);
    EXPECT_EQ(env.confirm(stranger, *code), "no_code_yet");
    EXPECT_EQ(env.confirm(owner, *code), "");
}

TEST(RelayPhonePairing, StrangersFillingTheOverallLimitLeaveTheOwnersConfirm) {
    // Three a minute for everybody together, so a few strangers are enough to fill it.
    ServiceEnv env([](auto &config) { config.requestsPerMinute = 3; });
    TestDevice owner;
    owner.id = "owner";
    const auto tag = env.registerAt(owner, kPhone);
    const auto before = env.provider.calls().size();
    env.inbound(kPhone, "pair " + tag);
    const auto code = env.provider.codeSentTo(kPhone, before);
    ASSERT_TRUE(code);

    std::vector<TestDevice> strangers(3);
    for (std::size_t i = 0; i < strangers.size(); ++i) {
        strangers[i].id = "stranger-" + std::to_string(i);
        // The results are not checked here: the loop only has to use up the overall limit, and the
        // refused registration below shows that it has.
        env.registerAt(strangers[i], "+1415555020" + std::to_string(i), "2001:db8::" + std::to_string(i));
    }
    EXPECT_EQ(env.registerAt(strangers[2], kPhone, "2001:db8::2"), "") << "the limit is full";
    EXPECT_EQ(env.confirm(strangers[0], "123456"), "no_code_yet") << "answered before the limits";
    // The same device and number as in the loop, so it succeeds although the limit is full.
    EXPECT_NE(env.registerAt(strangers[1], "+14155550201", "2001:db8::1"), "")
        << "registering a waiting device again adds no registration";
    // The answer is "bad_code" and not a refusal for the limit: the owner's tries are still judged
    // while new registrations are turned away.
    EXPECT_EQ(env.confirm(owner, *code == "000000" ? "000001" : "000000"), "bad_code");
    EXPECT_EQ(env.confirm(owner, *code), "");
}

// Confirms of one code that arrive together over HTTP: each takes its try before the code is
// judged, so however many got past the first look at the code, five are judged and no more.
TEST(RelayPhonePairing, ConfirmsArrivingTogetherJudgeFiveTriesAtMost) {
    // The rate limits are set far above the 96 * 40 = 3840 confirms sent, so only the tries per
    // code can hold them back.
    PhoneHarness h(R"("requests_per_minute": 100000, "requests_per_address_per_minute": 100000,)"
                   R"( "requests_per_device_per_minute": 100000, "refusals_per_address_per_minute": 100000)");
    TestDevice device;
    ASSERT_EQ(h.call(device, "/v1/sendblue/register", device.registerBody(kPhone)).status, 200);
    constexpr int kBursts = 2, kPerBurst = 48, kRounds = 40;
    std::string wrong;
    std::vector<std::string> answers(kBursts * kPerBurst);
    // The 96 senders and the main thread. Each round passes it twice: once when the new code is
    // out and once when the answers are in. This also orders the access to wrong and answers,
    // which have no lock.
    std::barrier round(kBursts * kPerBurst + 1);
    {
        // Declared in the inner scope, so the threads are joined before the barrier and the
        // strings they use go away.
        std::vector<std::jthread> senders;
        for (std::size_t i = 0; i < answers.size(); ++i)
            senders.emplace_back([&, i] {
                for (int n = 0; n < kRounds; ++n) {
                    round.arrive_and_wait(); // the round's code was texted
                    const auto answer = h.call(device, "/v1/sendblue/confirm", {{"code", wrong}});
                    // An answer without a JSON object is kept as its status, so it shows up in
                    // neither count below.
                    answers[i] = answer.body.is_object() ? answer.body.value("error", "")
                                                         : "status " + std::to_string(answer.status);
                    round.arrive_and_wait(); // every answer is in
                }
            });
        for (int n = 0; n < kRounds; ++n) {
            const auto before = h.provider.calls().size();
            // A new text gives the waiting registration a new code, and with it five new tries.
            h.inbound(kPhone, "pair");
            const auto code = h.provider.codeSentTo(kPhone, before).value_or("");
            // An EXPECT on purpose: leaving the test here would strand the senders at the barrier,
            // and joining them would never end.
            EXPECT_FALSE(code.empty()) << "round " << n;
            wrong = code == "000000" ? "000001" : "000000";
            round.arrive_and_wait();
            round.arrive_and_wait();
            // Of the 96 answers five are "bad_code" and the other 91 are "no_code_yet", because a
            // code whose tries are spent is answered as if there were none.
            EXPECT_EQ(std::count(answers.begin(), answers.end(), "bad_code"), 5) << "round " << n;
            EXPECT_EQ(std::count(answers.begin(), answers.end(), "no_code_yet"), kBursts * kPerBurst - 5)
                << "round " << n;
        }
    }
}
