/*
 * Covers the desk brief from the model's raw answer to the stored JSON, and the rules for when a
 * new one is made. KivDeskBriefValidator turns answer text into a brief, given the ids of the open
 * items and the current time; unusable text gives no brief, while bad entries in its lists are
 * just left out. The brief then has to survive a JSON round trip, also from files without the
 * deferred days. The refresh policy works apart from this, on item ids and dates alone. Times are
 * fixed, and local-time checks set their zone first.
 */
#include "LumoraKivApp/intelligence/KivDeskBrief.hpp"

#include "tests/support/TestSupport.hpp"

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace lumora;
using namespace lumora::test;
namespace policy = lumora::KivDeskBriefRefreshPolicy;
using brevane::Date;
using nlohmann::json;

namespace {

// 28 May 2026, 20:26:40 UTC. A fixed moment lets generatedAt and the delays be compared exactly.
const Date kDeskBriefNow = Date::fromUnixSeconds(1'780'000'000);

std::string answer(const std::string &headline, const std::string &body, const std::string &rest = "") {
    json j = {{"headline", headline}, {"body", body}};
    std::string text = j.dump();
    // The closing brace is cut off and put back after rest, so a case can add raw JSON of any
    // shape, including values of the wrong type.
    if (!rest.empty()) text = text.substr(0, text.size() - 1) + "," + rest + "}";
    return text;
}

} // namespace

TEST(KivDeskBrief, SystemPromptIsTheFixedTextAndNow) {
    const std::string expected =
        brevane::text::replaceAll(readText(fixturePath("intelligence/desk_brief_system_prompt.txt")), "{NOW}",
                                  "Thursday 28 May, 22:26");
    EXPECT_EQ(KivDeskBrief::systemPrompt("Thursday 28 May, 22:26"), expected);
}

TEST(KivDeskBrief, JsonRoundTripAndOlderFiles) {
    KivDeskBrief brief{"Call Dana",           "**Dana** waits.",     {"a", "b"},
                       {{"a", "2026-06-01"}}, {{"b", "2026-06-03"}}, kDeskBriefNow};
    json j = brief;
    EXPECT_EQ(j.size(), 6u);
    EXPECT_EQ(j.get<KivDeskBrief>(), brief);

    KivDeskBrief empty{"Call Dana", "Nothing", {}, {}, {}, kDeskBriefNow};
    json e = empty;
    // Empty collections must be written as {} and [], not as null.
    EXPECT_EQ(e["deferredByItemID"], json::object());
    EXPECT_EQ(e["orderedItemIDs"], json::array());

    // The deferred days are the one key that may be missing or null, and both read as an empty
    // map. Without any of the other five, decoding throws.
    json older = j;
    older.erase("deferredByItemID");
    EXPECT_TRUE(older.get<KivDeskBrief>().deferredByItemID.empty());
    older["deferredByItemID"] = nullptr;
    EXPECT_TRUE(older.get<KivDeskBrief>().deferredByItemID.empty());
    for (const char *key : {"headline", "body", "orderedItemIDs", "dueByItemID", "generatedAt"}) {
        json missing = j;
        missing.erase(key);
        EXPECT_THROW(missing.get<KivDeskBrief>(), brevane::json::DecodeError) << key;
    }
}

TEST(KivDeskBrief, ChangeFingerprint) {
    EXPECT_EQ(policy::changeFingerprint({"b", "a"}, {}), "v2-items[1:a,1:b]-reminders[]");
    EXPECT_EQ(policy::changeFingerprint({}, {}), "v2-items[]-reminders[]");
    EXPECT_EQ(policy::changeFingerprint({"\u00e9"}, {"r,1", "r:2"}),
              "v2-items[2:\u00e9]-reminders[3:r,1,3:r:2]");
    EXPECT_EQ(policy::changeFingerprint({"x", "a"}, {"2", "1"}),
              policy::changeFingerprint({"a", "x"}, {"1", "2"}));
    // Ids holding the separators cannot run together.
    EXPECT_NE(policy::changeFingerprint({"a,1:b"}, {}), policy::changeFingerprint({"a", "b"}, {}));
}

TEST(KivDeskBrief, RefreshDelayIsClamped) {
    struct Case {
        std::optional<double> lastAgo;
        double delay;
    } cases[] = {{std::nullopt, 0}, {100, 500}, {700, 0}, {600, 0}, {0, 600}, {-3600, 600}};
    // The delay is what is left of 600 seconds since the last brief, kept between 0 and 600. After
    // 100 s it is 500; after 700 s it is 0, not -100; a last time one hour in the future gives
    // 600, not 4200. Without a last brief there is no wait.
    for (const auto &c : cases) {
        std::optional<Date> last;
        if (c.lastAgo) last = kDeskBriefNow.adding(-*c.lastAgo);
        EXPECT_DOUBLE_EQ(policy::delay(last, kDeskBriefNow), c.delay) << (c.lastAgo ? *c.lastAgo : -1);
    }
}

TEST(KivDeskBrief, MorningRefresh) {
    ScopedTimeZone zone("Europe/Berlin");
    using brevane::dates::localDate;
    const Date now = localDate(2026, 5, 28, 9, 30);
    EXPECT_TRUE(policy::morningRefreshIsDue(std::nullopt, now));
    // The local calendar day decides, not the brief's age: 00:10 today still counts, while 22:45
    // yesterday, only 85 minutes earlier, does not.
    EXPECT_FALSE(policy::morningRefreshIsDue(localDate(2026, 5, 28, 0, 10), now));
    EXPECT_TRUE(policy::morningRefreshIsDue(localDate(2026, 5, 27, 22, 45), now));

    EXPECT_EQ(policy::nextMorning(localDate(2026, 5, 28, 6, 59)), localDate(2026, 5, 28, 7, 0));
    // The result always lies after the given time, so at 07:00 sharp it is tomorrow's 07:00.
    EXPECT_EQ(policy::nextMorning(localDate(2026, 5, 28, 7, 0)), localDate(2026, 5, 29, 7, 0));
    EXPECT_EQ(policy::nextMorning(localDate(2026, 5, 28, 7, 30)), localDate(2026, 5, 29, 7, 0));
}

TEST(KivDeskBrief, ValidateBoundsAndShape) {
    const std::vector<std::string> none;
    // Lengths are taken after trimming: a headline may have 3 to 120 characters and a body up to
    // 900. In the last row the thumbs-up with its skin tone is one character, which with "ok"
    // makes three. Text around the JSON object is skipped, but "}{" holds no object.
    struct Case {
        const char *name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"prose before and a fence after",
         "Here is the brief:\n" + answer("Call Dana now", "She waits.") + "\n```", true},
        {"120-character headline", answer(std::string(120, 'h'), "body"), true},
        {"121-character headline", answer(std::string(121, 'h'), "body"), false},
        {"headline trimmed to 120", answer("  " + std::string(120, 'h') + "\n", "body"), true},
        {"two-character headline", answer("Hi", "body"), false},
        {"900-character body", answer("Headline", std::string(900, 'b')), true},
        {"901-character body", answer("Headline", std::string(901, 'b')), false},
        {"numeric headline", R"({"headline":12345,"body":"body"})", false},
        {"no object", "}{", false},
        {"malformed", "{\"headline\":}", false},
        {"emoji headline counts characters", answer(std::string("\U0001F44D\U0001F3FD") + "ok", "body"),
         true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KivDeskBriefValidator::validate(c.text, none, kDeskBriefNow).has_value(), c.accepted)
            << c.name;

    // Order and days are optional in the answer; leaving them out gives empty collections, not a
    // rejection.
    auto brief = KivDeskBriefValidator::validate(answer(" Call Dana ", " Body \n"), none, kDeskBriefNow);
    ASSERT_TRUE(brief);
    EXPECT_EQ(*brief, (KivDeskBrief{"Call Dana", "Body", {}, {}, {}, kDeskBriefNow}));
}

TEST(KivDeskBrief, ValidateOrderAndDays) {
    auto brief = KivDeskBriefValidator::validate(
        answer("Call Dana now", "She waits.",
               R"("orderedItemIDs":["c","x","c",7,"a"],)"
               R"("dueByItemID":{"a":"2026-06-01","b":"next Tuesday","x":"2026-06-02","c":"2026-02-30"},)"
               R"("deferredByItemID":{"a":"2026-06-05","b":"2026-06-09","c":5})"),
        {"a", "b", "c"}, kDeskBriefNow);
    ASSERT_TRUE(brief);
    // The unknown "x", the second "c" and the number 7 are dropped, leaving c and a. The open item
    // b, which the answer did not mention, is added at the end so that no item is lost.
    EXPECT_EQ(brief->orderedItemIDs, (std::vector<std::string>{"c", "a", "b"}));
    // Only a survives: "next Tuesday" is not a date, x is not an open item and 30 February does
    // not exist.
    EXPECT_EQ(brief->dueByItemID, (std::map<std::string, std::string>{{"a", "2026-06-01"}}));
    // a is due on 1 June, so its deferral to 5 June is dropped. b keeps its day, since its due day
    // was rejected above, and c's value is not a string.
    EXPECT_EQ(brief->deferredByItemID, (std::map<std::string, std::string>{{"b", "2026-06-09"}}));
    EXPECT_EQ(brief->generatedAt, kDeskBriefNow);

    auto noOrder = KivDeskBriefValidator::validate(
        answer("Call Dana now", "She waits.", R"("orderedItemIDs":"c")"), {"b", "a"}, kDeskBriefNow);
    ASSERT_TRUE(noOrder);
    // An order of the wrong type does not reject the brief; the items keep the order they were
    // passed in.
    EXPECT_EQ(noOrder->orderedItemIDs, (std::vector<std::string>{"b", "a"}));
}
