/*
 * Reads calendar days from text and writes dates as text through ICU, in the calendar's zone and
 * the given locale. format and formatSkeleton meet in formatWith, the first with a ready pattern,
 * the second with one ICU picks for the locale. formatStyle and relative build their own
 * formatters. Where ICU reports a failure that is checked, the result is an empty string, so
 * callers need to expect one.
 */
#include "LumoraKivApp/desk/KivDeskDates.hpp"

#include <cmath>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace lumora::KivDeskDates {

namespace {

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, because it indexes the table; parseDay checks that first.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

std::string toUtf8(const icu::UnicodeString &text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU counts time in milliseconds, the date in seconds.
UDate udate(brevane::Date date) { return date.unixSeconds() * 1000.0; }

std::string formatWith(brevane::Date date, const icu::UnicodeString &pattern,
                       const brevane::Calendar &calendar, const icu::Locale &locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    // The formatter takes ownership of the zone, so it must not be deleted here.
    formatter.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.zoneID())));
    icu::UnicodeString out;
    formatter.format(udate(date), out);
    return toUtf8(out);
}

} // namespace

// Accepts exactly four, two and two digits with dashes between them. "2024-02-29" is read, while
// "2023-02-29" and "2024-2-9" give no day.
std::optional<Day> parseDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto number = [&](std::size_t from, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + length; ++i) {
            // Checking each character refuses signs and blanks, which a library number parser
            // might let through.
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    // The order matters: the month's range is tested before daysInMonth uses it as an index.
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month))
        return std::nullopt;
    return Day{*year, *month, *day};
}

std::string format(brevane::Date date, std::string_view pattern, const brevane::Calendar &calendar,
                   const std::string &locale) {
    return formatWith(date, icu::UnicodeString::fromUTF8(pattern), calendar, icu::Locale(locale.c_str()));
}

std::string formatSkeleton(brevane::Date date, std::string_view skeleton, const brevane::Calendar &calendar,
                           const std::string &locale) {
    icu::Locale where(locale.c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status)) return {};
    // A skeleton names the wanted fields only; their order and the separators come from the
    // locale.
    icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    if (U_FAILURE(status)) return {};
    return formatWith(date, pattern, calendar, where);
}

std::string formatStyle(brevane::Date date, Style dateStyle, Style timeStyle,
                        const brevane::Calendar &calendar, const std::string &locale) {
    // Any style but none gives the one shown form for its half: medium for the date, short for the
    // time.
    const auto style = [](Style s, icu::DateFormat::EStyle shown) {
        return s == Style::none ? icu::DateFormat::kNone : shown;
    };
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(
        style(dateStyle, icu::DateFormat::kMedium), style(timeStyle, icu::DateFormat::kShort),
        icu::Locale(locale.c_str())));
    if (!formatter) return {};
    formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.zoneID())));
    icu::UnicodeString out;
    formatter->format(udate(date), out);
    return toUtf8(out);
}

// Below a day the elapsed time decides, from a day on the calendar days. Times before now give
// negative offsets, and fractions are cut toward zero: 90 seconds ago is -1.5 minutes and becomes
// -1.
std::string relative(brevane::Date date, brevane::Date now, const brevane::Calendar &calendar,
                     const std::string &locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(locale.c_str()), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    const double seconds = date.since(now);
    const double magnitude = std::fabs(seconds);
    double offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    if (magnitude < 60) {
        offset = std::trunc(seconds);
    } else if (magnitude < 3600) {
        offset = std::trunc(seconds / 60);
        unit = UDAT_REL_UNIT_MINUTE;
    } else if (magnitude < brevane::kSecondsPerDay) {
        offset = std::trunc(seconds / 3600);
        unit = UDAT_REL_UNIT_HOUR;
    } else {
        // Whole calendar days, so a brief of yesterday evening reads "yesterday" this morning.
        const auto days = calendar.dayNumber(date) - calendar.dayNumber(now);
        offset = static_cast<double>(days);
        unit = UDAT_REL_UNIT_DAY;
        // The largest unit is tried first, with fixed lengths of 365, 30 and 7 days. So 400 days
        // become 1 year, 45 days 1 month, 10 days 1 week, and 6 stay days.
        if (std::llabs(days) >= 365) {
            offset = std::trunc(static_cast<double>(days) / 365);
            unit = UDAT_REL_UNIT_YEAR;
        } else if (std::llabs(days) >= 30) {
            offset = std::trunc(static_cast<double>(days) / 30);
            unit = UDAT_REL_UNIT_MONTH;
        } else if (std::llabs(days) >= 7) {
            offset = std::trunc(static_cast<double>(days) / 7);
            unit = UDAT_REL_UNIT_WEEK;
        }
    }
    icu::UnicodeString out;
    // This ICU call may use words instead of numbers, so an offset of -1 day reads "yesterday" in
    // English.
    formatter.format(offset, unit, out, status);
    return U_FAILURE(status) ? std::string() : toUtf8(out);
}

// The locale matters: in Turkish a small i becomes a dotted capital. The result can also be longer
// than the input, as "ß" becomes "SS".
std::string upper(const std::string &text, const std::string &locale) {
    icu::UnicodeString value = icu::UnicodeString::fromUTF8(text);
    value.toUpper(icu::Locale(locale.c_str()));
    return toUtf8(value);
}

} // namespace lumora::KivDeskDates
