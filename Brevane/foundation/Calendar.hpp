#pragma once
// A Gregorian calendar in one time zone: the days and hours that statistics are counted in.
// The zone is an ICU zone id ("Europe/Berlin"); the default form follows the process's zone
// (TZ). A Calendar is an immutable value: every function is const and any thread may use one
// instance at the same time (the zone's offset lookups take no lock of ours and keep no state).
#include <cstdint>
#include <memory>
#include <string>
#include <unicode/uversion.h>

#include "Brevane/foundation/Date.hpp"

U_NAMESPACE_BEGIN
class BasicTimeZone;
U_NAMESPACE_END

namespace brevane {

class Calendar {
  public:
    // The process's default zone, read at construction.
    Calendar();
    // An unknown id behaves as UTC; use isKnownZone to refuse one first.
    explicit Calendar(const std::string &zoneID);
    static bool isKnownZone(const std::string &zoneID);

    const std::string &zoneID() const { return m_zoneID; }

    // First moment of the date's local day; a midnight skipped by a zone change starts the
    // day at the first moment after the gap. Non-finite dates come back unchanged.
    Date startOfDay(Date date) const;
    // The local day as a day number (days since 1970-01-01 on the wall calendar): a cheap key
    // for grouping by day; startOfDay(date) == startOfDayNumber(dayNumber(date)).
    std::int64_t dayNumber(Date date) const;
    Date startOfDayNumber(std::int64_t day) const;
    int hour(Date date) const;   // 0-23
    int minute(Date date) const; // 0-59
    dates::LocalComponents components(Date date) const;
    // Local wall time to a date; a skipped wall time moves forward past the gap, a repeated
    // one is its first occurrence.
    Date date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;
    // Same wall time `days` calendar days later (earlier when negative).
    Date addingDays(Date date, int days) const;
    // Whole days and whole months from `from` to `to` by the wall clock, truncated toward zero
    // (negative when `to` is earlier).
    std::int64_t daysBetween(Date from, Date to) const;
    std::int64_t monthsBetween(Date from, Date to) const;

    // Offset from UTC at that instant, in seconds.
    double offsetSeconds(Date date) const;

  private:
    double wallSeconds(Date date) const; // unix seconds of the local wall time
    Date fromWall(double wallUnixSeconds) const;

    std::string m_zoneID;
    std::shared_ptr<const icu::BasicTimeZone> m_zone; // non-null; shared because immutable
};

} // namespace brevane
