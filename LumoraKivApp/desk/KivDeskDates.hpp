#pragma once
// The Desk's date texts through ICU: the strict "yyyy-MM-dd" day, patterns and skeletons in
// the user's locale and zone, and relative ages ("5 minutes ago", "yesterday"). Pure
// functions; any thread.
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lumora::KivDeskDates {

struct Day {
    int year = 0;
    int month = 0;
    int day = 0;
};

// Exactly "yyyy-MM-dd" with a real Gregorian day (POSIX digits); none otherwise.
std::optional<Day> parseDay(std::string_view text);
// The date in the calendar's zone with a fixed pattern ("EEEE", "MMM d").
std::string format(brevane::Date date, std::string_view pattern, const brevane::Calendar &calendar,
                   const std::string &locale);
// The locale's best pattern for a skeleton ("MMMd").
std::string formatSkeleton(brevane::Date date, std::string_view skeleton, const brevane::Calendar &calendar,
                           const std::string &locale);
// `date` relative to `now`, named where the locale has a word ("yesterday"), wide units.
std::string relative(brevane::Date date, brevane::Date now, const brevane::Calendar &calendar,
                     const std::string &locale);
std::string upper(const std::string &text, const std::string &locale);
// The locale's own styles: the short time ("9:00 AM"), the abbreviated date ("Mar 4, 2025"), or
// both; `none` leaves that part out.
enum class Style { none, shortTime, mediumDate };
std::string formatStyle(brevane::Date date, Style dateStyle, Style timeStyle,
                        const brevane::Calendar &calendar, const std::string &locale);

} // namespace lumora::KivDeskDates
