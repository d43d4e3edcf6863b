#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Brevane/foundation/Json.hpp"
#include "Brevane/intelligence/KivPhoneProactive.hpp"
#include "tests/support/TestSupport.hpp"

using namespace brevane;
using KivPhoneProactive::MorningBrief;

TEST(KivPhoneProactiveMorningBrief, JsonForm) {
    const MorningBrief brief{true, 450, false, "2027-3-9"};
    const std::string text = R"({"enabled":true,"minutesFromMidnight":450,"includeWeekends":false,)"
                             R"("lastSentDay":"2027-3-9"})";
    EXPECT_EQ(json::write(nlohmann::ordered_json(brief)), text);
    EXPECT_EQ(json::parse(text).get<MorningBrief>(), brief);

    const MorningBrief neverSent{true, 480, true, std::nullopt};
    EXPECT_EQ(json::write(nlohmann::ordered_json(neverSent)),
              R"({"enabled":true,"minutesFromMidnight":480,"includeWeekends":true})");
    EXPECT_EQ(
        json::parse(R"({"includeWeekends":true,"lastSentDay":null,"enabled":true,"minutesFromMidnight":480})")
            .get<MorningBrief>(),
        neverSent);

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
