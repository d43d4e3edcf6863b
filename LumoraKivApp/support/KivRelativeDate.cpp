#include "LumoraKivApp/support/KivRelativeDate.hpp"

#include <cmath>
#include <cstdint>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace lumora::KivRelativeDate {

std::string text(brevane::Date date, brevane::Date now, const brevane::Calendar &calendar,
                 const std::string &locale) {
    const std::int64_t months = calendar.monthsBetween(now, date);
    const std::int64_t days = calendar.daysBetween(now, date);
    // Whole years and weeks: truncated on purpose.
    const std::int64_t years = months / 12;
    const std::int64_t weeks = days / 7;
    const double seconds = date.since(now);
    double value = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    if (years != 0) {
        value = static_cast<double>(years);
        unit = UDAT_REL_UNIT_YEAR;
    } else if (months != 0) {
        value = static_cast<double>(months);
        unit = UDAT_REL_UNIT_MONTH;
    } else if (weeks != 0) {
        value = static_cast<double>(weeks);
        unit = UDAT_REL_UNIT_WEEK;
    } else if (days != 0) {
        value = static_cast<double>(days);
        unit = UDAT_REL_UNIT_DAY;
    } else if (std::trunc(seconds / 3600) != 0) {
        value = std::trunc(seconds / 3600);
        unit = UDAT_REL_UNIT_HOUR;
    } else if (std::trunc(seconds / 60) != 0) {
        value = std::trunc(seconds / 60);
        unit = UDAT_REL_UNIT_MINUTE;
    } else if (std::isfinite(seconds)) {
        value = std::trunc(seconds);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    icu::RelativeDateTimeFormatter formatter(where, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    icu::UnicodeString out;
    formatter.format(value, unit, out, status);
    if (U_FAILURE(status)) return {};
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

} // namespace lumora::KivRelativeDate
