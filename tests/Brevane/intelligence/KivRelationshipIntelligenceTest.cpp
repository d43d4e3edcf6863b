/*
 * Checks the timestamp text, which joins an English weekday, the local date and time and the
 * offset of the zone. One instant is written in several zones, then once in the default zone under
 * a German locale.
 */
#include "Brevane/intelligence/KivRelationshipIntelligence.hpp"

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
    // Going back 150 days from 3 June lands on 4 January, when London has no offset. In Kolkata
    // 21:05:09 plus 5:30 passes midnight and gives 02:35:09 on Wednesday.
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
    // The default locale is shared by the whole process, so it is saved here and put back before
    // the check.
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    const std::string stamp = KRI::currentTimestamp(kInstant);
    icu::Locale::setDefault(previous, status);
    EXPECT_EQ(stamp, "Tuesday 2025-06-03T14:05:09-07:00");
}
