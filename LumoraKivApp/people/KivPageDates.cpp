/*
 * Turns one instant into text for a page: ICU picks the locale's own pattern for the skeleton,
 * then a formatter applies it in the calendar's zone.
 */
#include "LumoraKivApp/people/KivPageDates.hpp"

#include <memory>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace lumora::KivPageDates {

std::string format(brevane::Date date, std::string_view skeleton, const brevane::Calendar &calendar,
                   const std::string &locale) {
    const icu::Locale where(locale.c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                      skeleton.data(), static_cast<int32_t>(skeleton.size()))),
                                  status);
    if (U_FAILURE(status)) return {};
    icu::SimpleDateFormat formatter(pattern, where, status);
    if (U_FAILURE(status)) return {};
    // The formatter takes ownership of the zone. Without this step it would use the process's
    // default zone, and a time near midnight could show the neighbouring day.
    formatter.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.zoneID())));
    icu::UnicodeString out;
    // ICU dates are milliseconds since 1970 held as a double, so 90 seconds becomes 90000.0.
    formatter.format(date.unixSeconds() * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

} // namespace lumora::KivPageDates
