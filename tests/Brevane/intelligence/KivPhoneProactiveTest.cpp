/*
 * Checks the stored forms, the timing rule and the message texts behind morning briefs, reminders
 * and draft offers. Settings and consent are written to JSON and read back, and malformed input
 * has to raise DecodeError. The timing tests fix the time zone before they build local dates,
 * because day keys and the due rule follow the local clock. A day key has the same form as a
 * brief's lastSentDay, so a brief already sent today isn't due again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Brevane/foundation/Json.hpp"
#include "Brevane/intelligence/KivPhoneProactive.hpp"
#include "tests/support/TestSupport.hpp"

using namespace brevane;
using KivPhoneProactive::MorningBrief;

TEST(KivPhoneProactiveMorningBrief, JsonForm) {
    // Writing goes through ordered_json, so comparing with the text also fixes the order of the
    // keys.
    const MorningBrief brief{true, 450, false, "2027-3-9"};
    const std::string text = R"({"enabled":true,"minutesFromMidnight":450,"includeWeekends":false,)"
                             R"("lastSentDay":"2027-3-9"})";
    EXPECT_EQ(json::write(nlohmann::ordered_json(brief)), text);
    EXPECT_EQ(json::parse(text).get<MorningBrief>(), brief);

    // Without a sent day the key is left out when writing, while reading also takes an explicit
    // null and keys in another order.
    const MorningBrief neverSent{true, 480, true, std::nullopt};
    EXPECT_EQ(json::write(nlohmann::ordered_json(neverSent)),
              R"({"enabled":true,"minutesFromMidnight":480,"includeWeekends":true})");
    EXPECT_EQ(
        json::parse(R"({"includeWeekends":true,"lastSentDay":null,"enabled":true,"minutesFromMidnight":480})")
            .get<MorningBrief>(),
        neverSent);

    // Each of the three required keys is missing once. Then come an integer for a boolean, a
    // fraction for the minutes, a number for the day and a bare string where an object belongs.
    const std::vector<std::string> bad = {
        R"({"minutesFromMidnight":480,"includeWeekends":false})",
        R"({"enabled":true,"includeWeekends":false})",
        R"({"enabled":true,"minutesFromMidnight":480})",
        R"({"enabled":1,"minutesFromMidnight":480,"includeWeekends":false})",
        R"({"enabled":true,"minutesFromMidnight":480.5,"includeWeekends":false})",
        R"({"enabled":true,"minutesFromMidnight":480,"includeWeekends":false,"lastSentDay":20270309})",
        R"("2027-3-9")",
    };
    for (const std::string &b : bad)
        EXPECT_THROW(json::parse(b).get<MorningBrief>(), json::DecodeError) << b;
}

TEST(KivPhoneProactiveDayKey, LocalDayWithoutLeadingZeros) {
    // Must be in force before the table is built, since localDate takes local time. In New York
    // 23:30 on 5 March is 04:30 UTC on 6 March.
    lumora::test::ScopedTimeZone zone("America/New_York");
    struct Case {
        Date date;
        const char *key;
    };
    const Case cases[] = {
        {dates::localDate(2025, 3, 5, 9), "2025-3-5"},
        {dates::localDate(2026, 11, 14, 12), "2026-11-14"},
        {dates::localDate(2027, 3, 9, 0, 0), "2027-3-9"},
        // Already 6 March in UTC: the key follows the local day.
        {dates::localDate(2025, 3, 5, 23, 30), "2025-3-5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KivPhoneProactive::dayKey(c.date), c.key);
}

namespace {

using KivPhoneProactive::Consent;

TEST(KivPhoneProactiveConsent, JsonFormAndRule) {
    const std::vector<std::pair<Consent, std::string>> forms = {
        {{}, "{}"},
        {{787000000.5, std::nullopt}, R"({"askedAt":787000000.5})"},
        {{787000000.0, true}, R"({"askedAt":787000000.0,"offerRouted":true})"},
    };
    for (const auto &[consent, text] : forms) {
        // The written form is decoded again and compared as a value, so this line doesn't fix its
        // exact text.
        EXPECT_EQ(json::parse(json::write(nlohmann::json(consent))).get<Consent>(), consent) << text;
        EXPECT_EQ(json::parse(text).get<Consent>(), consent) << text;
    }
    EXPECT_EQ(json::parse(R"({"askedAt":null})").get<Consent>(), Consent{});
    for (const char *bad : {R"({"askedAt":"yesterday"})", R"({"offerRouted":1})", "[]"})
        EXPECT_THROW(json::parse(bad).get<Consent>(), json::DecodeError) << bad;

    // What counts as having asked is askedAt: offerRouted without it still leads to the question.
    // With the second argument false there is no question, even for an empty consent.
    EXPECT_TRUE(KivPhoneProactive::shouldAskConsent({std::nullopt, true}, true));
    EXPECT_FALSE(KivPhoneProactive::shouldAskConsent({1.0, std::nullopt}, true));
    EXPECT_FALSE(KivPhoneProactive::shouldAskConsent({}, false));
}

TEST(KivPhoneProactiveMorningBrief, DueWithinTheWindowOncePerWeekday) {
    lumora::test::ScopedTimeZone zone("Europe/Berlin");
    const Calendar calendar;
    // 9 March 2027 is a Tuesday, 13 March a Saturday.
    const auto tuesday = [](int h, int m) { return dates::localDate(2027, 3, 9, h, m); };
    const MorningBrief weekdays{true, 480, false, std::nullopt};
    struct Case {
        const char *name;
        MorningBrief brief;
        Date now;
        bool due;
    };
    // The window includes both ends and lasts 150 minutes: 480 is 08:00 and 480 + 150 = 630 is
    // 10:30, so 10:31 is out. A brief set for 1380, or 23:00, is still due at 23:59.
    const std::vector<Case> cases = {
        {"at the minute", weekdays, tuesday(8, 0), true},
        {"at the window's end", weekdays, tuesday(10, 30), true},
        {"a minute early", weekdays, tuesday(7, 59), false},
        {"a minute late", weekdays, tuesday(10, 31), false},
        {"Saturday", weekdays, dates::localDate(2027, 3, 13, 9, 0), false},
        {"Saturday with weekends",
         {true, 480, true, std::nullopt},
         dates::localDate(2027, 3, 13, 9, 0),
         true},
        {"already sent today", {true, 480, false, "2027-3-9"}, tuesday(9, 0), false},
        {"sent yesterday", {true, 480, false, "2027-3-8"}, tuesday(9, 0), true},
        {"disabled", {false, 480, true, std::nullopt}, tuesday(9, 0), false},
        {"never past midnight", {true, 1380, false, std::nullopt}, tuesday(23, 59), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KivPhoneProactive::shouldSend(c.brief, c.now, calendar), c.due) << c.name;
    EXPECT_EQ(KivPhoneProactive::dayKey(tuesday(0, 0), calendar), "2027-3-9");
}

TEST(KivPhoneProactiveTexts, BriefAndReminder) {
    // Exactly 500 characters, the longest body that passes uncut. One more character brings the
    // cut and the ellipsis.
    const std::string body500 = std::string(499, 'a') + "b";
    EXPECT_EQ(KivPhoneProactive::briefText("Today", body500), "Today\n\n" + body500);
    EXPECT_EQ(KivPhoneProactive::briefText("Today", body500 + "c"), "Today\n\n" + body500 + "\u2026");
    // The cut lands after a space: trimmed before the ellipsis.
    EXPECT_EQ(KivPhoneProactive::briefText("Today", std::string(499, 'a') + " cc"),
              "Today\n\n" + std::string(499, 'a') + "\u2026");
    // Heading marks alone leave no body, so the blank line after the title goes too.
    EXPECT_EQ(KivPhoneProactive::briefText("Today", "\n## \n"), "Today");
    EXPECT_EQ(KivPhoneProactive::briefText("Today", "**Dana** waits"), "Today\n\nDana waits");

    EXPECT_EQ(KivPhoneProactive::reminderText("Call the bank", std::nullopt), "Reminder: Call the bank.");
    EXPECT_EQ(KivPhoneProactive::reminderText("Call the bank", ""), "Reminder: Call the bank.");
    EXPECT_EQ(KivPhoneProactive::reminderText("Call the bank", "Dana"),
              "Reminder: Call the bank \u2014 Dana.");
    EXPECT_EQ(KivPhoneProactive::draftOffer("Dana"),
              "Reply SEND and I'll text that to Dana from your Messages. Anything else drops it.");
    EXPECT_EQ(KivPhoneProactive::draftSent("Dana"), "Sent to Dana \u2014 it's in your Messages thread.");
    // Only the two ends are fixed here: the bracketed context comes first and the user's own text
    // follows on a new line.
    EXPECT_EQ(KivPhoneProactive::offerContext("yes").substr(0, 10), "[CONTEXT: ");
    EXPECT_TRUE(KivPhoneProactive::offerContext("yes").ends_with("normally.]\nyes"));
}

TEST(KivPhoneProactiveTexts, SendConfirmation) {
    for (const char *yes : {"SEND", " Send! ", "send it.", "Send it!!", "send\n"})
        EXPECT_TRUE(KivPhoneProactive::isSendConfirmation(yes)) << yes;
    // Marks may only follow the word directly, so a space before the exclamation mark refuses the
    // answer, and marks without a word confirm nothing.
    for (const char *no : {"send it !", "sendit", "yes", "send now", "please send", "", "!!"})
        EXPECT_FALSE(KivPhoneProactive::isSendConfirmation(no)) << no;
}

TEST(KivPhoneProactiveTexts, SplitDraft) {
    using Split = KivPhoneProactive::Split;
    struct Case {
        std::string answer;
        Split split;
    };
    // The first marker splits and later ones stay in the draft. Both halves are trimmed, and a
    // blank draft becomes nullopt. Without an exact upper-case marker the answer comes back
    // untouched, outer spaces included.
    const std::vector<Case> cases = {
        {"Sure.\n---DRAFT---\nSee you at 6", {"Sure.", "See you at 6"}},
        {"Sure. \n---DRAFT---\n  ", {"Sure.", std::nullopt}},
        {" No marker \n", {" No marker \n", std::nullopt}},
        {"---DRAFT---\nHi", {"", "Hi"}},
        {"a---DRAFT---b---DRAFT---c", {"a", "b---DRAFT---c"}},
        {"a ---draft--- b", {"a ---draft--- b", std::nullopt}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KivPhoneProactive::splitDraft(c.answer), c.split) << c.answer;
}

} // namespace
