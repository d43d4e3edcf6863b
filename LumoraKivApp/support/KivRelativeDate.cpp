/*
 * Measures the gap between two moments in calendar and clock units, picks the first unit from
 * years down to seconds whose count is not zero, and has ICU put it into words. text() does the
 * measuring and choosing, words() the wording; the sign of the count carries past or future all
 * the way through.
 */
#include "LumoraKivApp/support/KivRelativeDate.hpp"

#include <cmath>
#include <cstdint>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace lumora::KivRelativeDate {

namespace {

URelativeDateTimeUnit icuUnit(Unit unit) {
    switch (unit) {
    case Unit::second:
        return UDAT_REL_UNIT_SECOND;
    case Unit::minute:
        return UDAT_REL_UNIT_MINUTE;
    case Unit::hour:
        return UDAT_REL_UNIT_HOUR;
    case Unit::day:
        return UDAT_REL_UNIT_DAY;
    case Unit::week:
        return UDAT_REL_UNIT_WEEK;
    case Unit::month:
        return UDAT_REL_UNIT_MONTH;
    case Unit::year:
        return UDAT_REL_UNIT_YEAR;
    }
    return UDAT_REL_UNIT_SECOND;
}

} // namespace

// An ICU failure, in making the formatter or in formatting, gives an empty string.
std::string words(double count, Unit unit, Width width, bool named) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(kLanguage), nullptr,
                                             width == Width::narrow ? UDAT_STYLE_NARROW : UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString out;
    // For -1 day, format() gives "yesterday" and formatNumeric() "1 day ago".
    if (named)
        formatter.format(count, icuUnit(unit), out, status);
    else
        formatter.formatNumeric(count, icuUnit(unit), out, status);
    if (U_FAILURE(status)) return {};
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

std::string text(brevane::Date date, brevane::Date now, const brevane::Calendar &calendar) {
    const std::int64_t months = calendar.monthsBetween(now, date);
    const std::int64_t days = calendar.daysBetween(now, date);
    // Whole years and weeks: truncated on purpose.
    const std::int64_t years = months / 12;
    const std::int64_t weeks = days / 7;
    const double seconds = date.since(now);
    if (years != 0) return words(static_cast<double>(years), Unit::year);
    if (months != 0) return words(static_cast<double>(months), Unit::month);
    // Ten days ahead, months is 0 and weeks is 10 / 7 = 1, so this reads "next week".
    if (weeks != 0) return words(static_cast<double>(weeks), Unit::week);
    if (days != 0) return words(static_cast<double>(days), Unit::day);
    // 90 minutes back is -5400 seconds: -1.5 hours truncates to -1, "1 hour ago".
    if (std::trunc(seconds / 3600) != 0) return words(std::trunc(seconds / 3600), Unit::hour);
    if (std::trunc(seconds / 60) != 0) return words(std::trunc(seconds / 60), Unit::minute);
    return words(std::isfinite(seconds) ? std::trunc(seconds) : 0, Unit::second);
}

} // namespace lumora::KivRelativeDate
