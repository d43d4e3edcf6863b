#include "Brevane/intelligence/KivRelationshipIntelligence.hpp"

#include "Brevane/foundation/Text.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

using namespace brevane;
namespace KRI = brevane::KivRelationshipIntelligence;

namespace {

const Date kInstant = Date::fromUnixSeconds(1748984709.0); // 2025-06-03T21:05:09Z

} // namespace

TEST(KivRelationshipIntelligence, TimestampCarriesWeekdayAndOffsetOfTheZone) {
    struct Case {
        std::string zone;
        double extraSeconds;
        std::string expected;
    };
    const Case cases[] = {
        {"UTC", 0, "Tuesday 2025-06-03T21:05:09Z"},
        {"America/Los_Angeles", 0, "Tuesday 2025-06-03T14:05:09-07:00"},
        // A half-hour zone crosses into the next day.
        {"Asia/Kolkata", 0, "Wednesday 2025-06-04T02:35:09+05:30"},
        // Fractions are dropped, not rounded.
        {"UTC", 0.9, "Tuesday 2025-06-03T21:05:09Z"},
        // A zone whose offset is zero in winter writes "Z" then, an offset in summer.
        {"Europe/London", 0, "Tuesday 2025-06-03T22:05:09+01:00"},
        {"Europe/London", -150.0 * 86400, "Saturday 2025-01-04T21:05:09Z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KRI::currentTimestamp(kInstant.adding(c.extraSeconds), c.zone), c.expected) << c.zone;
}

TEST(KivRelationshipIntelligence, TimestampInDefaultZoneStaysEnglishWhateverTheLocale) {
    lumora::test::ScopedTimeZone zone("America/Los_Angeles");
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    const std::string stamp = KRI::currentTimestamp(kInstant);
    icu::Locale::setDefault(previous, status);
    EXPECT_EQ(stamp, "Tuesday 2025-06-03T14:05:09-07:00");
}

namespace {

std::string golden(const std::string &name) {
    return lumora::test::readText(lumora::test::fixturePath("agent-prompts/" + name));
}

} // namespace

TEST(KivRelationshipIntelligence, StablePromptIsTheFixedTextWithCalendarSectionWhenConnected) {
    EXPECT_EQ(KRI::stableSystemPrompt(false), golden("stable-prompt.txt"));
    EXPECT_EQ(KRI::stableSystemPrompt(true), golden("stable-prompt.txt") + golden("calendar-section.txt"));
    EXPECT_EQ(KRI::phoneSurfaceSection(), golden("phone-surface.txt"));
}

TEST(KivRelationshipIntelligence, FullPromptJoinsBodyTimeMemoryCalendarAndMap) {
    const std::string body = golden("full-prompt.txt");
    const std::string calendar = golden("calendar-section.txt");
    const std::string map = "\n\nCURRENT RELATIONSHIP MAP\n";
    struct Case {
        std::string snapshot, memory;
        bool calendar;
        std::string zone;
        std::string expected;
    };
    const Case cases[] = {
        // A blank memory leaves out its heading altogether.
        {"S", " \n", false, "UTC", body + "Tuesday 2025-06-03T21:05:09Z." + map + "S"},
        {"S", "\n fact \n", false, "UTC",
         body + "Tuesday 2025-06-03T21:05:09Z.\n\nWHAT YOU KNOW ABOUT THE USER\nfact" + map + "S"},
        // Inner line breaks of the memory stay; the calendar section sits before the map.
        {"S", "\n\na\n\nb\t\n", true, "America/Los_Angeles",
         body + "Tuesday 2025-06-03T14:05:09-07:00.\n\nWHAT YOU KNOW ABOUT THE USER\na\n\nb" + calendar +
             map + "S"},
        // An empty map still has its heading.
        {"", "", true, "UTC", body + "Tuesday 2025-06-03T21:05:09Z." + calendar + map},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KRI::systemPrompt(c.snapshot, c.memory, c.calendar, kInstant, c.zone), c.expected)
            << c.memory << " " << c.zone;
}

TEST(KivRelationshipIntelligence, FullPromptReadsClockAndZoneItself) {
    lumora::test::ScopedTimeZone zone("Asia/Kolkata");
    const std::string prompt = KRI::systemPrompt("S", "", false);
    const std::string body = golden("full-prompt.txt");
    ASSERT_EQ(prompt.substr(0, body.size()), body);
    const std::string stamp = prompt.substr(body.size(), prompt.find('.', body.size()) - body.size());
    EXPECT_TRUE(text::endsWith(stamp, "+05:30")) << stamp;
}

TEST(KivRelationshipIntelligence, TurnContextNeverCarriesTheCalendar) {
    EXPECT_EQ(KRI::turnContext("S", "", "T"),
              "The current local date and time are T.\n\nCURRENT RELATIONSHIP MAP\nS");
    EXPECT_EQ(KRI::turnContext("S", " me \n", "T"),
              "The current local date and time are T.\n\nWHAT YOU KNOW ABOUT THE USER\nme\n\nCURRENT "
              "RELATIONSHIP MAP\nS");
}
