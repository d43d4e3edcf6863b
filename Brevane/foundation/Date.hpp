#pragma once
// Time values and the calendar rules of the system. A Date is double seconds since
// 2001-01-01T00:00:00Z (the reference date of stored numeric dates). Local-time helpers use
// ICU's Gregorian calendar in the process's default time zone (TZ); thread-safe.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevane {

inline constexpr double kReferenceDateUnixSeconds = 978307200.0;
inline constexpr double kSecondsPerDay = 86400.0;

struct Date {
    double seconds = 0; // since 2001-01-01T00:00:00Z

    static Date now();
    static Date fromUnixSeconds(double unix) { return Date{unix - kReferenceDateUnixSeconds}; }
    double unixSeconds() const { return seconds + kReferenceDateUnixSeconds; }
    Date adding(double s) const { return Date{seconds + s}; }
    double since(Date other) const { return seconds - other.seconds; }
    auto operator<=>(const Date &) const = default;
};

namespace dates {

// "2024-05-01T09:30:00Z": UTC, whole seconds (fraction dropped toward the past), no fraction.
std::string iso8601(Date date);
// Accepts "yyyy-MM-ddTHH:mm:ssZ" and "+hh:mm"/"-hh:mm" offsets; no fraction. nullopt otherwise.
std::optional<Date> parseIso8601(std::string_view text);

// Apple timestamps of the Messages/WhatsApp databases: a raw value under 10,000,000,000 is
// seconds since 2001, a larger one nanoseconds.
Date fromAppleTimestamp(std::int64_t raw);
Date fromAppleTimestamp(double raw);

// Corpus time: signed 64-bit microseconds since 1970, rounded half away from zero,
// saturating at the int64 range.
std::int64_t corpusMicros(Date date);
Date fromCorpusMicros(std::int64_t micros);

// Clamping float-to-integer conversion (NaN -> 0).
std::int64_t clampToInt64(double value);

// "yyyy-MM-dd" in the POSIX locale, Gregorian; local zone unless utc.
std::string dayString(Date date, bool utc = false);
// Start of that day; local zone unless utc. nullopt when not exactly "yyyy-MM-dd".
std::optional<Date> parseDay(std::string_view text, bool utc = false);

struct LocalComponents {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int weekday = 0; // 1 = Sunday ... 7 = Saturday
};
LocalComponents localComponents(Date date);
// Local wall time to a date (DST gaps move forward as the platform calendar does).
Date localDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

Date startOfLocalDay(Date date);
Date addLocalDays(Date date, int days);     // same wall time, n calendar days later
Date addLocalMonths(Date date, int months); // clamps the day to the month's end
// Next date strictly after `after` whose local wall time is hour:minute:00.
Date nextLocalTime(Date after, int hour, int minute);
bool isSameLocalDay(Date a, Date b);

} // namespace dates
} // namespace brevane
