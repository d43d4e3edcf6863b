/*
 * Converts between instants, calendar days and text by two routes. ISO text, UTC days and day
 * strings rest on integer arithmetic over day numbers counted from 1970, while building a local
 * date or stepping by local days, months or wall times goes through ICU in the default zone. Date
 * counts from 2001 and both routes count from 1970, so values are shifted at the border between
 * them. The ICU objects made here live for one call, so no calendar state is shared between
 * callers.
 */
#include "Brevane/foundation/Date.hpp"

#include "Brevane/foundation/Calendar.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace brevane {

Date Date::now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return Date::fromUnixSeconds(std::chrono::duration<double>(since).count());
}

namespace dates {

namespace {

constexpr std::int64_t kSecondsPerDayInt = 86400;

// Rounds toward negative infinity, where C++ division truncates toward zero. Instants before 1970
// depend on it: second -1 must fall on day -1, not day 0. The divisor must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Proleptic Gregorian day numbers (days since 1970-01-01), after H. Hinnant's algorithms.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, so the leap day comes last and January and February belong to
    // the year before.
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    // The fraction gives the days before a month counted from March: for May (2) it is (306 + 2) /
    // 5 = 61, March's 31 plus April's 30.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 moves day 0 from 0000-03-01 to
    // 1970-01-01.
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month;
    int day;
};

// Inverse of daysFromCivil, working back through the same March-based years and 400-year eras.
Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters only on an era's final
    // day: 146096 would otherwise give 146000 / 365 = 400, outside the range 0 to 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table.
int daysInMonth(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `count` ASCII digits at `pos`; -1 otherwise.
int digitsAt(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Parses "yyyy-MM-dd" at the start of text; nullopt unless a real calendar date.
std::optional<Civil> readDay(std::string_view text) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int y = digitsAt(text, 0, 4), m = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
    // The order matters: the month is known to be in range before daysInMonth uses it as an index.
    if (y < 0 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return std::nullopt;
    return Civil{y, m, d};
}

std::string formatDay(const Civil &c) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month, c.day);
    return buffer;
}

double toUDate(Date date) { return date.unixSeconds() * 1000.0; }
Date fromUDate(double millis) { return Date::fromUnixSeconds(millis / 1000.0); }

// A Gregorian calendar in the process's default zone (ICU's default follows TZ).
class LocalCalendar {
  public:
    LocalCalendar() {
        UErrorCode status = U_ZERO_ERROR;
        // The calendar takes ownership of the zone, so the raw pointer is not leaked.
        m_calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), status);
        if (U_FAILURE(status)) throw std::runtime_error("ICU Gregorian calendar unavailable");
    }

    // False when the date is outside the calendar's range.
    bool setDate(Date date) {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->setTime(toUDate(date), status);
        // A NaN or infinite date is refused whatever ICU reports; the callers then hand back the
        // date they were given.
        return U_SUCCESS(status) && std::isfinite(date.seconds);
    }

    int get(UCalendarDateFields field) {
        UErrorCode status = U_ZERO_ERROR;
        int value = m_calendar->get(field, status);
        return U_SUCCESS(status) ? value : 0;
    }

    std::optional<Date> date() {
        UErrorCode status = U_ZERO_ERROR;
        double millis = m_calendar->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return fromUDate(millis);
    }

    icu::GregorianCalendar &operator*() { return *m_calendar; }
    icu::GregorianCalendar *operator->() { return m_calendar.get(); }

  private:
    std::unique_ptr<icu::GregorianCalendar> m_calendar;
};

// Offset of the default zone from UTC at that instant, in seconds.
double localOffsetSeconds(Date date) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false argument says the instant is UTC rather than wall time. ICU answers in
    // milliseconds: New York in summer gives -18,000,000 and 3,600,000, so -14,400 seconds.
    zone->getOffset(toUDate(date), false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (raw + dst) / 1000.0;
}

// Splits seconds that already include any zone offset, so no zone is consulted here. For -1 the
// day is -1 and the second of day 86399, giving 1969-12-31 23:59:59, weekday 4 (Wednesday).
LocalComponents componentsAt(double wallSeconds) {
    std::int64_t seconds = clampToInt64(std::floor(wallSeconds));
    std::int64_t days = floorDiv(seconds, kSecondsPerDayInt);
    std::int64_t secondOfDay = seconds - days * kSecondsPerDayInt;
    Civil civil = civilFromDays(days);
    LocalComponents c;
    c.year = static_cast<int>(civil.year);
    c.month = civil.month;
    c.day = civil.day;
    c.hour = static_cast<int>(secondOfDay / 3600);
    c.minute = static_cast<int>(secondOfDay / 60 % 60);
    c.second = static_cast<int>(secondOfDay % 60);
    // 1970-01-01 was a Thursday (5 when Sunday is 1).
    c.weekday = static_cast<int>((days + 4) - floorDiv(days + 4, 7) * 7) + 1;
    return c;
}

} // namespace

std::int64_t clampToInt64(double value) {
    if (std::isnan(value)) return 0;
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // Casting an out-of-range double is undefined. The upper test includes 2^63 because int64 ends
    // one below it, while -2^63 itself fits and passes the lower test.
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::string iso8601(Date date) {
    LocalComponents c = componentsAt(date.unixSeconds());
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour,
                  c.minute, c.second);
    return buffer;
}

std::optional<Date> parseIso8601(std::string_view text) {
    auto day = readDay(text);
    // Twenty characters are 19 of date and time plus at least one of zone, which also keeps the
    // substr below in range.
    if (!day || text.size() < 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    int offset = 0;
    std::string_view zone = text.substr(19);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh = digitsAt(zone, 1, 2), om = digitsAt(zone, 4, 2);
        if (oh < 0 || oh > 23 || om < 0 || om > 59) return std::nullopt;
        offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // The offset is subtracted because the text holds local time: 09:30:00+02:00 is 07:30:00 UTC.
    std::int64_t unix = daysFromCivil(day->year, day->month, day->day) * kSecondsPerDayInt +
                        std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second - offset;
    return Date::fromUnixSeconds(static_cast<double>(unix));
}

Date fromAppleTimestamp(std::int64_t raw) {
    // 700,000,000 is taken as seconds, and 700,000,000,000,000,000 as nanoseconds for the same
    // instant. Negative values are always seconds.
    if (raw < 10'000'000'000LL) return Date{static_cast<double>(raw)};
    return Date{static_cast<double>(raw) / 1'000'000'000.0};
}

Date fromAppleTimestamp(double raw) {
    if (raw < 10'000'000'000.0) return Date{raw};
    return Date{raw / 1'000'000'000.0};
}

std::int64_t corpusMicros(Date date) {
    double unix = date.seconds + kReferenceDateUnixSeconds;
    return clampToInt64(std::round(unix * 1'000'000.0)); // std::round: halves away from zero
}

Date fromCorpusMicros(std::int64_t micros) {
    return Date::fromUnixSeconds(static_cast<double>(micros) / 1'000'000.0);
}

std::string dayString(Date date, bool utc) {
    // Shifts the instant by the offset in force at that moment, then splits it as if it were UTC:
    // 23:30 UTC on 1 May at +02:00 becomes 2 May.
    double wall = date.unixSeconds() + (utc ? 0.0 : localOffsetSeconds(date));
    LocalComponents c = componentsAt(wall);
    return formatDay(Civil{c.year, c.month, c.day});
}

std::optional<Date> parseDay(std::string_view text, bool utc) {
    // readDay looks only at the first ten characters, so trailing text has to be refused here.
    if (text.size() != 10) return std::nullopt;
    auto day = readDay(text);
    if (!day) return std::nullopt;
    if (utc)
        return Date::fromUnixSeconds(
            static_cast<double>(daysFromCivil(day->year, day->month, day->day) * kSecondsPerDayInt));
    return localDate(static_cast<int>(day->year), day->month, day->day);
}

LocalComponents localComponents(Date date) { return Calendar().components(date); }

Date localDate(int year, int month, int day, int hour, int minute, int second) {
    LocalCalendar calendar;
    // Drops the current time the calendar was built with; otherwise its milliseconds would remain
    // in the result.
    calendar->clear();
    // ICU months start at 0.
    calendar->set(year, month - 1, day, hour, minute, second);
    // A date ICU cannot compute comes back as NaN seconds, which compares false with every date.
    return calendar.date().value_or(Date{std::numeric_limits<double>::quiet_NaN()});
}

Date startOfLocalDay(Date date) { return Calendar().startOfDay(date); }

Date addLocalDays(Date date, int days) {
    LocalCalendar calendar;
    if (!calendar.setDate(date)) return date;
    UErrorCode status = U_ZERO_ERROR;
    // ICU steps the calendar field, so a day across a clock change may last 23 or 25 hours; adding
    // 86,400 seconds would move the wall time.
    calendar->add(UCAL_DATE, days, status);
    if (U_FAILURE(status)) return date;
    return calendar.date().value_or(date);
}

Date addLocalMonths(Date date, int months) {
    LocalCalendar calendar;
    if (!calendar.setDate(date)) return date;
    UErrorCode status = U_ZERO_ERROR;
    // Clamping is not undone by a later step: 31 January 2024 plus one month is 29 February, and
    // one more gives 29 March.
    calendar->add(UCAL_MONTH, months, status);
    if (U_FAILURE(status)) return date;
    return calendar.date().value_or(date);
}

Date nextLocalTime(Date after, int hour, int minute) {
    LocalCalendar calendar;
    if (!calendar.setDate(after)) return after;
    // A wall time skipped by a zone change becomes the first moment after the gap; a repeated
    // one is its first occurrence.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    // Read before the loop, because clear() wipes the fields.
    const int year = calendar.get(UCAL_EXTENDED_YEAR), month = calendar.get(UCAL_MONTH),
              day = calendar.get(UCAL_DATE);
    for (int offset = 0; offset < 3; ++offset) {
        calendar->clear();
        calendar->set(UCAL_EXTENDED_YEAR, year);
        calendar->set(UCAL_MONTH, month);
        // A day past the month's end rolls over, so 31 January plus 1 becomes 1 February.
        calendar->set(UCAL_DATE, day + offset);
        calendar->set(UCAL_HOUR_OF_DAY, hour);
        calendar->set(UCAL_MINUTE, minute);
        auto candidate = calendar.date();
        // Strictly later, so an `after` exactly at the wanted time moves on to the following day.
        // So does one inside the second pass of a repeated hour, whose first occurrence is already
        // past.
        if (candidate && *candidate > after) return *candidate;
    }
    return after.adding(kSecondsPerDay); // not reached for valid hour/minute
}

bool isSameLocalDay(Date a, Date b) {
    LocalComponents x = localComponents(a), y = localComponents(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

} // namespace dates
} // namespace brevane
