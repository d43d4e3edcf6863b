/*
 * Turns instants into the wall-clock days, hours and months of one ICU zone, and back. An instant
 * gets its UTC offset added, splitWall cuts the sum into a day number and the seconds into that
 * day, and the day arithmetic runs on those numbers. Results that are dates return through
 * fromWall, which settles wall times that a zone change skips or repeats. The zone is set at
 * construction and then only read.
 */
#include "Brevane/foundation/Calendar.hpp"

#include <cmath>
#include <unicode/basictz.h>
#include <unicode/tztrans.h>
#include <unicode/unistr.h>

namespace brevane {

namespace {

// Holds for wall time, where a day has 86400 seconds even if a zone change makes the real day 23
// or 25 hours long.
constexpr std::int64_t kDay = 86400;

// Plain division truncates toward zero, which would put times before 1970 in the wrong day: -1 /
// 86400 is 0, while floorDiv gives -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Proleptic Gregorian day numbers (days since 1970-01-01), after H. Hinnant's algorithms.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Years are counted from March, so the leap day falls at the end and month lengths follow one
    // formula. January and February belong to the year before.
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month;
    int day;
};

// The inverse of daysFromCivil. Day 0 becomes 719468, which is era 4, year 369 of the era and day
// 306 from 1 March, hence 1 January 1970.
Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

// A wall time split into its civil day and the seconds into that day.
struct Wall {
    std::int64_t day = 0;
    double secondOfDay = 0;
};

// Flooring first keeps secondOfDay from going negative: -0.5 floors to -1, which gives day -1 and
// second 86399.5.
Wall splitWall(double wallSeconds) {
    const double floored = std::floor(wallSeconds);
    const auto whole = dates::clampToInt64(floored);
    const std::int64_t day = floorDiv(whole, kDay);
    return {day, static_cast<double>(whole - day * kDay) + (wallSeconds - floored)};
}

// Takes ownership of the zone. The GMT zone belongs to ICU, so a clone is taken that the
// shared_ptr may delete.
std::shared_ptr<const icu::BasicTimeZone> makeZone(icu::TimeZone *zone) {
    auto *basic = dynamic_cast<icu::BasicTimeZone *>(zone);
    if (!basic) { // every zone ICU creates from an id is a BasicTimeZone; keep UTC otherwise
        delete zone;
        basic = dynamic_cast<icu::BasicTimeZone *>(icu::TimeZone::getGMT()->clone());
    }
    return std::shared_ptr<const icu::BasicTimeZone>(basic);
}

std::string zoneName(const icu::TimeZone &zone) {
    icu::UnicodeString id;
    zone.getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

} // namespace

// The id is set in the body because m_zoneID is declared before m_zone, so an initializer for it
// would run before the zone exists.
Calendar::Calendar() : m_zone(makeZone(icu::TimeZone::createDefault())) { m_zoneID = zoneName(*m_zone); }

// The id is read back from ICU, so an unknown one shows up as ICU's own name for the unknown zone,
// not as the text passed in.
Calendar::Calendar(const std::string &zoneID)
    : m_zone(makeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID)))) {
    m_zoneID = zoneName(*m_zone);
}

bool Calendar::isKnownZone(const std::string &zoneID) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID)));
    return *zone != icu::TimeZone::getUnknown();
}

// ICU works in milliseconds and gives the standard offset and the daylight saving part apart:
// Berlin in summer has 3600000 + 3600000, so 7200 seconds. Non-finite dates and ICU errors count
// as offset 0.
double Calendar::offsetSeconds(Date date) const {
    if (!std::isfinite(date.seconds)) return 0;
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    m_zone->getOffset(date.unixSeconds() * 1000.0, false, raw, dst, status);
    return U_SUCCESS(status) ? (raw + dst) / 1000.0 : 0;
}

double Calendar::wallSeconds(Date date) const { return date.unixSeconds() + offsetSeconds(date); }

Date Calendar::fromWall(double wall) const {
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // FORMER picks the offset in force before a transition, both for skipped and for repeated
    // times. For a repeated time that is the first occurrence.
    m_zone->getOffsetFromLocal(wall * 1000.0, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst, status);
    if (U_FAILURE(status)) return Date::fromUnixSeconds(wall);
    Date candidate = Date::fromUnixSeconds(wall - (raw + dst) / 1000.0);
    // A skipped time does not survive the round trip. In Berlin on 31 March 2024, 02:30 less the
    // former offset of one hour is 01:30 UTC, which reads 03:30.
    if (wallSeconds(candidate) == wall) return candidate;
    // The wall time fell into a gap: the first moment after it is the transition itself.
    icu::TimeZoneTransition transition;
    // The search includes the candidate itself, since the first skipped moment, 02:00 in that
    // example, lands exactly on the transition.
    if (m_zone->getPreviousTransition(candidate.unixSeconds() * 1000.0, true, transition))
        return Date::fromUnixSeconds(transition.getTime() / 1000.0);
    return candidate;
}

dates::LocalComponents Calendar::components(Date date) const {
    const Wall wall = splitWall(wallSeconds(date));
    const Civil civil = civilFromDays(wall.day);
    // The cast drops the fraction of a second. 45296 then splits into 12:34:56.
    const auto second = static_cast<int>(wall.secondOfDay);
    dates::LocalComponents c;
    c.year = static_cast<int>(civil.year);
    c.month = civil.month;
    c.day = civil.day;
    c.hour = second / 3600;
    c.minute = second / 60 % 60;
    c.second = second % 60;
    // 1970-01-01 was a Thursday (5 when Sunday is 1).
    c.weekday = static_cast<int>(wall.day + 4 - floorDiv(wall.day + 4, 7) * 7) + 1;
    return c;
}

int Calendar::hour(Date date) const {
    return static_cast<int>(splitWall(wallSeconds(date)).secondOfDay) / 3600;
}

int Calendar::minute(Date date) const {
    return static_cast<int>(splitWall(wallSeconds(date)).secondOfDay) / 60 % 60;
}

Date Calendar::startOfDay(Date date) const {
    if (!std::isfinite(date.seconds)) return date;
    return startOfDayNumber(dayNumber(date));
}

std::int64_t Calendar::dayNumber(Date date) const { return splitWall(wallSeconds(date)).day; }

Date Calendar::startOfDayNumber(std::int64_t day) const { return fromWall(static_cast<double>(day * kDay)); }

Date Calendar::date(int year, int month, int day, int hour, int minute, int second) const {
    // Months and days out of range roll over, as a lenient calendar does.
    const std::int64_t months = std::int64_t{year} * 12 + (month - 1);
    const std::int64_t y = floorDiv(months, 12);
    const std::int64_t m = months - y * 12 + 1;
    // The day is added to the first of the month, so 31 February 2023 comes out as 3 March.
    const std::int64_t days = daysFromCivil(y, m, 1) + (day - 1);
    return fromWall(
        static_cast<double>(days * kDay + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second));
}

Date Calendar::addingDays(Date date, int days) const {
    if (!std::isfinite(date.seconds)) return date;
    const Wall wall = splitWall(wallSeconds(date));
    // Moves the wall day, not the instant by 86400 seconds, so 09:00 stays 09:00 even when a zone
    // change makes the step 23 hours.
    return fromWall(static_cast<double>((wall.day + days) * kDay) + wall.secondOfDay);
}

std::int64_t Calendar::daysBetween(Date from, Date to) const {
    const Wall a = splitWall(wallSeconds(from)), b = splitWall(wallSeconds(to));
    std::int64_t days = b.day - a.day;
    // Monday 18:00 to Wednesday 09:00 is two dates apart but one whole day. The next line does the
    // same for the backward direction.
    if (days > 0 && b.secondOfDay < a.secondOfDay) --days;
    if (days < 0 && b.secondOfDay > a.secondOfDay) ++days;
    return days;
}

std::int64_t Calendar::monthsBetween(Date from, Date to) const {
    const Wall a = splitWall(wallSeconds(from)), b = splitWall(wallSeconds(to));
    const Civil ca = civilFromDays(a.day), cb = civilFromDays(b.day);
    // Starts from the difference in calendar months and takes back one that is not complete: 31
    // January to 29 February starts at 1 and ends at 0.
    std::int64_t months = (cb.year - ca.year) * 12 + (cb.month - ca.month);
    // A month is whole only once the day of the month and the time of day are reached again.
    const bool toEarlierInMonth = cb.day < ca.day || (cb.day == ca.day && b.secondOfDay < a.secondOfDay);
    const bool toLaterInMonth = cb.day > ca.day || (cb.day == ca.day && b.secondOfDay > a.secondOfDay);
    if (months > 0 && toEarlierInMonth) --months;
    if (months < 0 && toLaterInMonth) ++months;
    return months;
}

} // namespace brevane
