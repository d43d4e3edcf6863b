/*
 * Groups messages by calendar month and works out the user's share of each. One ICU calendar is
 * built per call and reused: monthStart sets it to a message's time, reads the month and resets it
 * to that month's start. That instant keys an ordered map, which yields the points earliest first.
 */
#include "Brevane/intelligence/Trends.hpp"

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace brevane::Trends {

namespace {

std::unique_ptr<icu::Calendar> calendarFor(const std::optional<std::string> &timeZoneID) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU answers an unknown ID with a zone that behaves like GMT, not with an error.
    icu::TimeZone *zone = timeZoneID
                              ? icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZoneID))
                              : icu::TimeZone::createDefault();
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status); // adopts the zone
    if (U_FAILURE(status)) throw std::runtime_error("ICU Gregorian calendar unavailable");
    return calendar;
}

// The first instant of the message's month, or none outside the calendar's range.
std::optional<Date> monthStart(icu::Calendar &calendar, Date date) {
    if (!std::isfinite(date.seconds)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // ICU counts milliseconds since the Unix epoch, hence the factor here and the division below.
    calendar.setTime(date.unixSeconds() * 1000.0, status);
    // The year is counted within its era, so the era must be carried along too.
    const int era = calendar.get(UCAL_ERA, status);
    const int year = calendar.get(UCAL_YEAR, status);
    const int month = calendar.get(UCAL_MONTH, status);
    if (U_FAILURE(status)) return std::nullopt;
    // Fields left unset take their defaults, day 1 at 00:00: 17 March 15:30 becomes 1 March 00:00
    // in the calendar's zone.
    calendar.clear();
    calendar.set(UCAL_ERA, era);
    calendar.set(UCAL_YEAR, year);
    calendar.set(UCAL_MONTH, month);
    const double millis = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date::fromUnixSeconds(millis / 1000.0);
}

} // namespace

std::vector<MonthPoint> monthly(const std::vector<RawMessage> &messages,
                                const std::optional<std::string> &timeZoneID) {
    if (messages.empty()) return {};
    auto calendar = calendarFor(timeZoneID);
    struct Counts {
        std::int64_t messages = 0;
        std::int64_t mine = 0;
    };
    std::map<Date, Counts> months;
    for (const auto &message : messages) {
        const auto start = monthStart(*calendar, message.date);
        if (!start) continue;
        auto &counts = months[*start];
        ++counts.messages;
        if (message.isFromMe) ++counts.mine;
    }
    std::vector<MonthPoint> points;
    points.reserve(months.size());
    // An entry is made only when a message is counted, so the divisor is at least 1; 3 of 4
    // messages give 0.75.
    for (const auto &[month, counts] : months)
        points.push_back(MonthPoint{month, counts.messages,
                                    static_cast<double>(counts.mine) / static_cast<double>(counts.messages),
                                    std::nullopt});
    return points;
}

} // namespace brevane::Trends
