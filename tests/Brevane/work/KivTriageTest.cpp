/*
 * Tests the triage step that picks changed conversations, describes them to a model as JSON and
 * turns its answer into one decision per handle. Candidates are filtered first, then makePayload
 * gives each thread a short key and keeps the map from key to handle, which decisions() needs to
 * read the answer. The model sees keys and safe labels in place of handles. An answer that cannot
 * be used falls back to wake, so no conversation is dropped silently.
 */
#include "Brevane/work/KivTriage.hpp"

#include "tests/support/TestSupport.hpp"

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>

using namespace brevane;
namespace triage = brevane::KivTriage;
using lumora::test::fixturePath;
using lumora::test::readText;

namespace {

const Date kTriageNow = Date::fromUnixSeconds(1'780'000'000); // 2026-05-28T20:26:40Z

// Ages are in minutes before the fixed now, so a larger number means an older message; lists are
// written oldest first.
RawMessage msg(double minutesAgo, bool mine, std::string text) {
    return RawMessage{kTriageNow.adding(-minutesAgo * 60), mine, std::move(text), true};
}

ContactThread triageThread(std::string handle, std::vector<RawMessage> messages,
                           std::optional<std::string> name = std::nullopt) {
    return ContactThread{std::move(handle), std::move(name), std::nullopt, std::move(messages)};
}

// Lets a braced list of pairs stand as a map inside EXPECT_EQ, where the macro would split bare
// braces at their commas.
std::map<std::string, std::string> keys(std::initializer_list<std::pair<const std::string, std::string>> l) {
    return l;
}

} // namespace

TEST(KivTriage, CandidatesNeedAChangedRecentTwoSidedHumanThread) {
    // The smallest thread that qualifies: one incoming message and one of the user's own. Cases
    // that reuse it can fail only by their handle or by not having changed.
    const auto twoSided = std::vector<RawMessage>{msg(60, false, "hi"), msg(30, true, "hey")};
    const std::vector<ContactThread> threads = {
        triageThread("+15550001111", twoSided),                                   // candidate
        triageThread("+15550002222", {msg(60, true, "a"), msg(30, true, "b")}),   // only mine
        triageThread("+15550003333", {msg(60, false, "a"), msg(30, false, "b")}), // only theirs
        triageThread("+15550004444", {}),                                         // empty
        triageThread("+15550005555", {msg(16 * 1440, false, "a"), msg(15 * 1440 + 1, true, "b")}), // too old
        triageThread("12345", twoSided),        // short code
        triageThread("+15550006666", twoSided), // not changed
        triageThread("+15550007777",
                     {msg(15 * 1440 + 1, false, "a"), msg(15 * 1440, true, "b")}), // exactly 15 days
    };
    // +15550006666 is left out on purpose. Its thread would pass the other filters, so its absence
    // from the result shows that this set counts.
    const std::set<std::string> changed = {"+15550001111", "+15550002222", "+15550003333", "+15550004444",
                                           "+15550005555", "12345",        "+15550007777"};
    // The limit of 15 days is 21,600 minutes and is inclusive, measured at the newest message.
    // +15550007777 passes at exactly 21,600 although its older message lies beyond, and
    // +15550005555 fails by one minute.
    auto found = triage::candidates(threads, changed, kTriageNow, 15);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].handleID, "+15550001111");
    EXPECT_EQ(found[0].messages, twoSided);
    EXPECT_EQ(found[1].handleID, "+15550007777");
    // Without changed handles there are no candidates: an empty set does not mean all threads.
    EXPECT_TRUE(triage::candidates(threads, {}, kTriageNow, 15).empty());
}

// The golden file holds the whole body: compact, sorted keys, the last 12 messages only, a
// blank text as the placeholder, long texts cut to 200 characters, hints, neutral labels.
TEST(KivTriage, PayloadMatchesTheGoldenFile) {
    // Thirty messages, ten minutes apart, run from 300 down to 10 minutes ago; the even ones are
    // the user's own. The window of 12 therefore covers indices 18 to 29.
    std::vector<RawMessage> long30;
    for (int i = 0; i < 30; ++i)
        long30.push_back(msg(300 - i * 10, i % 2 == 0, "message " + std::to_string(i)));
    long30[21].text = "   \n  ";                  // inside the window: placeholder
    long30[3].text = "Can you send me the deck?"; // outside the window: no hint
    long30[29].text = std::string(250, 'x') + "\nend";

    const std::vector<ContactThread> threads = {
        triageThread("+15550001111", long30, "Dana Row"),
        triageThread("+15550002222", {msg(50, true, "I'll send the file tomorrow"),
                                      msg(40, false, "Could you review the draft?")}),
        triageThread("+15550003333", {msg(50, false, "thanks"), msg(40, true, "I'll call you tonight")},
                     "+1 555 000 3333"),
        triageThread("ann@example.com", {msg(20, false, "lunch?"), msg(10, true, "sure / fine")}),
    };
    // One entry supplies a real name for a thread that has none; the other repeats the address
    // itself, which must not pass as a name.
    const std::map<std::string, std::string> names = {{"+15550002222", "Lee Park"},
                                                      {"ann@example.com", "ann@example.com"}};
    auto payload = triage::makePayload(threads, names, kTriageNow, NamelessNames::of(threads, names));
    ASSERT_TRUE(payload);
    // The fixture is trimmed because the body carries no newline at its end, as a text file
    // usually does.
    EXPECT_EQ(payload->body, text::trim(readText(fixturePath("intelligence/triage_payload.json"))));
    // Keys follow the order of the threads. The map stays on this side, and the answer's keys are
    // turned back into handles with it.
    EXPECT_EQ(payload->handleByKey, keys({{"t0", "+15550001111"},
                                          {"t1", "+15550002222"},
                                          {"t2", "+15550003333"},
                                          {"t3", "ann@example.com"}}));

    auto body = json::parse(payload->body);
    const auto &first = body["conversations"][0];
    ASSERT_EQ(first["messages"].size(), 12u);
    // Message 18 is the first of the last twelve, 30 - 12 = 18.
    EXPECT_EQ(first["messages"][0]["text"], "message 18");
    // The cut at 200 characters falls inside the run of x, so the line break and "end" after it
    // are gone.
    EXPECT_EQ(first["messages"][11]["text"], std::string(200, 'x'));
    // The request in message 3 is older than the window, so it must not produce a hint.
    EXPECT_FALSE(first.contains("hint"));
    // This thread holds both a promise of the user's and a later incoming request; the request
    // decides the hint.
    EXPECT_EQ(body["conversations"][1]["hint"], "recent incoming message matches a request cue");
    EXPECT_EQ(body["conversations"][2]["hint"], "recent sent message matches a promise cue");
    // A number or an address is never a label: the person's nameless name stands in.
    EXPECT_EQ(body["conversations"][2]["person"], "\u2022\u2022\u2022 3333");
    EXPECT_EQ(body["conversations"][3]["person"], "ann");
    // Searches the whole body, so a handle that leaked through a field not checked above would be
    // found as well.
    EXPECT_EQ(payload->body.find("+1555"), std::string::npos);

    // No threads give no payload at all, rather than a body with an empty list.
    EXPECT_FALSE(triage::makePayload({}, names, kTriageNow));
}

// A name that draws nothing is no name: the model hears the nameless name every page shows.
TEST(KivTriage, ModelHearsTheNamelessNameForANameThatDrawsNothing) {
    // The samples are a zero-width space, a blank Braille cell, direction isolates, a Hangul
    // filler and a soft hyphen. A test for empty or ordinary white space would let them through as
    // names.
    const struct {
        std::optional<std::string> known;
        std::optional<std::string> display;
    } cases[] = {
        {"\u200B", std::nullopt}, {"\u2800", std::nullopt}, {" \u2068\u2069 ", std::nullopt},
        {std::nullopt, "\u3164"}, {"\u200B", "\u00AD"},
    };
    for (const auto &c : cases) {
        // The characters are invisible in a failure message too, so the trace at least shows which
        // of the two names was absent.
        SCOPED_TRACE(c.known.value_or("-") + " / " + c.display.value_or("-"));
        EXPECT_EQ(triage::modelSafePerson("+15550100101", c.known, c.display, "\u2022\u2022\u2022 0101"),
                  "\u2022\u2022\u2022 0101");
    }
    // A blank known name must not hide a usable display name: the next name is tried before the
    // nameless one.
    EXPECT_EQ(triage::modelSafePerson("+15550100101", "\u200B", "Ann Lee", "\u2022\u2022\u2022 0101"),
              "Ann Lee");
}

TEST(KivTriage, SystemPromptIsTheFixedTextWithTheLocalTime) {
    // The zone must be set before the prompt is built, as the prompt holds local time. Berlin is
    // two hours ahead of UTC in May, which turns 20:26:40 into 22:26:40.
    lumora::test::ScopedTimeZone zone("Europe/Berlin");
    const std::string expected = text::replaceAll(
        readText(fixturePath("intelligence/triage_system_prompt.txt")), "{NOW}", "2026-05-28T22:26:40+02:00");
    EXPECT_EQ(triage::systemPrompt(kTriageNow), expected);
}

TEST(KivTriage, LocalTimeCarriesTheZoneOffset) {
    struct Case {
        const char *zone;
        const char *expected;
    } cases[] = {
        {"UTC", "2026-05-28T20:26:40Z"},
        {"America/New_York", "2026-05-28T16:26:40-04:00"},
        {"Asia/Kolkata", "2026-05-29T01:56:40+05:30"},
    };
    // Each zone lasts for one round of the loop. The added 0.75 seconds must be cut, not rounded
    // up to :41, and in Kolkata the offset of five and a half hours also moves the date to the
    // 29th.
    for (const auto &c : cases) {
        lumora::test::ScopedTimeZone zone(c.zone);
        EXPECT_EQ(triage::iso8601Local(kTriageNow.adding(0.75)), c.expected) << c.zone;
    }
}

TEST(KivTriage, DecisionsFromAnswers) {
    // The key order differs from the handle order on purpose, so results left in key order would
    // fail the comparison.
    const auto handles = keys({{"t0", "+15550002222"}, {"t1", "+15550001111"}, {"t2", "ann@example.com"}});
    const std::string missing(triage::kMissingReason);
    using A = triage::Action;
    // An answer is used only if it decodes as a whole. One item with a number as its reason costs
    // the valid item beside it as well, and all three handles fall back to wake.
    struct Case {
        const char *name;
        // A code fence around the JSON is accepted. When a key appears twice the later item wins,
        // and a key that was not handed out, such as t99, is ignored.
        std::string answer;
        // Action names must match exactly: "Wake" counts as no decision, so its reason "x" is
        // replaced by the missing reason. A valid "wake" without a reason keeps an empty one.
        std::vector<triage::Decision> expected; // sorted by handle
    } cases[] = {
        {"fenced json decodes",
         "```json\n{\"decisions\":[{\"key\":\"t0\",\"action\":\"ignore\",\"reason\":\"chat\"},"
         "{\"key\":\"t1\",\"action\":\"note\",\"reason\":\"trip\"},{\"key\":\"t2\",\"action\":\"wake\"}]}\n``"
         "`",
         {{"+15550001111", A::note, "trip"},
          {"+15550002222", A::ignore, "chat"},
          {"ann@example.com", A::wake, ""}}},
        {"capital Wake, missing key and unknown key t99",
         R"({"decisions":[{"key":"t0","action":"Wake","reason":"x"},{"key":"t99","action":"ignore"},)"
         R"({"key":"t1","action":"ignore","reason":"first"},{"key":"t1","action":"note","reason":"later"}]})",
         {{"+15550001111", A::note, "later"},
          {"+15550002222", A::wake, missing},
          {"ann@example.com", A::wake, missing}}},
        {"not JSON",
         "I think all of them matter.",
         {{"+15550001111", A::wake, missing},
          {"+15550002222", A::wake, missing},
          {"ann@example.com", A::wake, missing}}},
        {"empty",
         "",
         {{"+15550001111", A::wake, missing},
          {"+15550002222", A::wake, missing},
          {"ann@example.com", A::wake, missing}}},
        {"one bad item spoils the answer",
         R"({"decisions":[{"key":"t0","action":"ignore"},{"key":"t1","action":"note","reason":7}]})",
         {{"+15550001111", A::wake, missing},
          {"+15550002222", A::wake, missing},
          {"ann@example.com", A::wake, missing}}},
        {"long reason cut to 200",
         R"({"decisions":[{"key":"t2","action":"note","reason":")" + std::string(300, 'r') + R"("}]})",
         {{"+15550001111", A::wake, missing},
          {"+15550002222", A::wake, missing},
          {"ann@example.com", A::note, std::string(200, 'r')}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(triage::decisions(c.answer, handles), c.expected) << c.name;
}

TEST(KivTriage, OneDecisionPerDistinctHandle) {
    // Two keys lead to the same handle. Even in the fallback for an empty answer the handle must
    // appear once, or the same person would be handled twice.
    auto result = triage::decisions("", keys({{"t0", "a@x.org"}, {"t1", "a@x.org"}}));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].handleID, "a@x.org");
}
