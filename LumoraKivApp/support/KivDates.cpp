/*
 * Turns moments into text for a locale and a calendar's time zone, and reads typed dates and times
 * back into plain fields. The output functions go through ICU: a fixed pattern, a skeleton the
 * locale arranges, or a date and time style, each moved to the calendar's zone before formatting.
 * Reading a field asks for the same skeleton that wrote it, so shown text and accepted text follow
 * one pattern. Formatting that fails gives an empty string and reading that fails gives none.
 * Nothing is kept between calls.
 */
#include "LumoraKivApp/support/KivDates.hpp"

#include "LumoraKivApp/support/KivRelativeDate.hpp"

#include <cmath>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace lumora::KivDates {

namespace {

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table directly; parseDay tests that range before
// it calls this.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

std::string toUtf8(const icu::UnicodeString &text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU counts milliseconds from 1970, hence the factor of 1000.
UDate udate(brevane::Date date) { return date.unixSeconds() * 1000.0; }

// The user's locale for an empty id: ICU's default, not the root `icu::Locale("")` would give.
icu::Locale where(const std::string &locale) {
    return locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
}

// The caller owns the returned zone; both callers pass it straight to adoptTimeZone, which takes
// it over. ICU answers an id it does not know with a GMT zone rather than null.
icu::TimeZone *zoneOf(const brevane::Calendar &calendar) {
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.zoneID()));
}

std::string formatWith(brevane::Date date, const icu::UnicodeString &pattern,
                       const brevane::Calendar &calendar, const icu::Locale &locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    // Without this the formatter would use the process's default zone, not the calendar's.
    formatter.adoptTimeZone(zoneOf(calendar));
    icu::UnicodeString out;
    formatter.format(udate(date), out);
    return toUtf8(out);
}

// A skeleton only names the wanted fields; the locale decides their order and separators, so "yMd"
// puts the month first for US English and the day first for British English.
std::optional<icu::UnicodeString> bestPattern(std::string_view skeleton, const icu::Locale &locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    if (U_FAILURE(status)) return std::nullopt;
    return pattern;
}

// Narrow and no-break spaces (ICU puts one before "AM") as the space a keyboard types.
icu::UnicodeString plainSpaces(icu::UnicodeString text) {
    // readWith runs both the pattern and the typed text through this, so a plain space typed
    // before "AM" matches the pattern's special one.
    text.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x202F)), icu::UnicodeString(u" "));
    text.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x00A0)), icu::UnicodeString(u" "));
    return text;
}

// The typed text read whole with the pattern into a calendar of its own (no zone shifts), or
// none. Impossible fields (February 30, 25 o'clock) do not read.
std::unique_ptr<icu::Calendar> readWith(std::string_view typed, const icu::UnicodeString &pattern,
                                        const icu::Locale &locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(plainSpaces(pattern), locale, status);
    if (U_FAILURE(status)) return nullptr;
    format.setCalendarLenient(false);
    // GMT has no daylight-saving gap, so a clock time that is skipped on some day in the user's
    // zone still reads here.
    auto calendar = std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), locale, status);
    if (U_FAILURE(status)) return nullptr;
    calendar->setLenient(false);
    // Drops the current moment the calendar starts with, so fields the pattern lacks do not take
    // today's values.
    calendar->clear();
    const icu::UnicodeString text = plainSpaces(icu::UnicodeString::fromUTF8(typed).trim());
    icu::ParsePosition position(0);
    format.parse(text, *calendar, position);
    // The parser stops quietly at text it does not need, so the end position is compared too: a
    // valid date followed by "x" is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != text.length()) return nullptr;
    calendar->getTime(status); // validates the fields against the non-lenient calendar
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

} // namespace

std::string localeID() { return icu::Locale::getDefault().getName(); }

std::optional<Day> parseDay(std::string_view text) {
    // Only the fixed ten-character form, such as 2024-02-29, is taken; the length test comes first
    // so the indexing stays in range.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto number = [&](std::size_t from, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + length; ++i) {
            // Digits only: a sign or a space inside a field refuses the whole text.
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    // The order matters: the month's range is settled before daysInMonth uses it. 2023-02-29 fails
    // here because 29 is more than 28, while 2024-02-29 passes.
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month))
        return std::nullopt;
    return Day{*year, *month, *day};
}

std::string format(brevane::Date date, std::string_view pattern, const brevane::Calendar &calendar,
                   const std::string &locale) {
    return formatWith(date, icu::UnicodeString::fromUTF8(pattern), calendar, where(locale));
}

std::string formatSkeleton(brevane::Date date, std::string_view skeleton, const brevane::Calendar &calendar,
                           const std::string &locale) {
    const icu::Locale at = where(locale);
    const auto pattern = bestPattern(skeleton, at);
    return pattern ? formatWith(date, *pattern, calendar, at) : std::string();
}

std::string formatStyle(brevane::Date date, Style dateStyle, Style timeStyle,
                        const brevane::Calendar &calendar, const std::string &locale) {
    // Any style but none gives the one fixed form passed in: medium for the date, short for the
    // time.
    const auto style = [](Style s, icu::DateFormat::EStyle shown) {
        return s == Style::none ? icu::DateFormat::kNone : shown;
    };
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(style(dateStyle, icu::DateFormat::kMedium),
                                                style(timeStyle, icu::DateFormat::kShort), where(locale)));
    if (!formatter) return {};
    formatter->adoptTimeZone(zoneOf(calendar));
    icu::UnicodeString out;
    formatter->format(udate(date), out);
    return toUtf8(out);
}

std::string relative(brevane::Date date, brevane::Date now, const brevane::Calendar &calendar) {
    using KivRelativeDate::Unit;
    const double seconds = date.since(now);
    const double magnitude = std::fabs(seconds);
    // Below a day the elapsed time decides, cut toward zero: 119 seconds is 1 minute, 7,199
    // seconds is 1 hour.
    if (magnitude < 60) return KivRelativeDate::words(std::trunc(seconds), Unit::second);
    if (magnitude < 3600) return KivRelativeDate::words(std::trunc(seconds / 60), Unit::minute);
    if (magnitude < brevane::kSecondsPerDay)
        return KivRelativeDate::words(std::trunc(seconds / 3600), Unit::hour);
    // Whole calendar days, so a brief of yesterday evening reads "yesterday" this morning.
    const auto days = calendar.dayNumber(date) - calendar.dayNumber(now);
    // Months are taken as 30 days and years as 365, cut toward zero: 13 days is 1 week, 59 days is
    // 1 month, 364 days is 12 months.
    const auto whole = [&](int per) { return std::trunc(static_cast<double>(days) / per); };
    if (std::llabs(days) >= 365) return KivRelativeDate::words(whole(365), Unit::year);
    if (std::llabs(days) >= 30) return KivRelativeDate::words(whole(30), Unit::month);
    if (std::llabs(days) >= 7) return KivRelativeDate::words(whole(7), Unit::week);
    return KivRelativeDate::words(static_cast<double>(days), Unit::day);
}

// The locale matters for the letters: Turkish turns "i" into a dotted capital. The result can be
// longer than the input, as "ß" becomes "SS".
std::string upper(const std::string &text, const std::string &locale) {
    icu::UnicodeString value = icu::UnicodeString::fromUTF8(text);
    value.toUpper(where(locale));
    return toUtf8(value);
}

std::string fieldDate(brevane::Date date, const brevane::Calendar &calendar, const std::string &locale) {
    return formatSkeleton(date, "yMd", calendar, locale);
}

// The "j" stands for the locale's own hour cycle, so the text has an AM/PM mark only where the
// locale uses one.
std::string fieldTime(brevane::Date date, const brevane::Calendar &calendar, const std::string &locale) {
    return formatSkeleton(date, "jmm", calendar, locale);
}

std::optional<Day> readFieldDate(std::string_view text, const std::string &locale) {
    const icu::Locale at = where(locale);
    const auto pattern = bestPattern("yMd", at);
    if (!pattern) return std::nullopt;
    const auto read = readWith(text, *pattern, at);
    if (!read) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // ICU months start at 0, hence the 1 added. The extended year runs on through 0 and below for
    // years before the common era, which lets the test below refuse them.
    const Day day{read->get(UCAL_EXTENDED_YEAR, status), read->get(UCAL_MONTH, status) + 1,
                  read->get(UCAL_DATE, status)};
    if (U_FAILURE(status) || day.year < 1) return std::nullopt;
    return day;
}

std::optional<TimeOfDay> readFieldTime(std::string_view text, const std::string &locale) {
    const icu::Locale at = where(locale);
    // The locale's pattern goes first; the 24-hour one then lets "15:30" be read where the locale
    // writes "3:30 PM".
    for (const auto &pattern : {bestPattern("jmm", at), std::optional(icu::UnicodeString(u"H:mm"))}) {
        if (!pattern) continue;
        if (const auto read = readWith(text, *pattern, at)) {
            UErrorCode status = U_ZERO_ERROR;
            // The hour comes out as 0 to 23 whichever pattern matched: 12:30 AM gives 0 and 30.
            const TimeOfDay time{read->get(UCAL_HOUR_OF_DAY, status), read->get(UCAL_MINUTE, status)};
            if (U_SUCCESS(status)) return time;
        }
    }
    return std::nullopt;
}

} // namespace lumora::KivDates
