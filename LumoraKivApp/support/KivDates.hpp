#pragma once
// Every date and time the application shows goes through here, in the user's locale (ICU's
// default, which the application entry sets from the environment; KivUserLocale) and the
// calendar's zone: the strict "yyyy-MM-dd" day, patterns and skeletons, the locale's own
// styles, relative ages ("5 minutes ago", "yesterday"), and the reminder fields' date and time
// of day, written and read back. An empty locale means the user's, never ICU's language-neutral
// root. Pure functions; any thread.
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lumora::KivDates {

struct Day {
    int year = 0;
    int month = 0;
    int day = 0;
};

struct TimeOfDay {
    int hour = 0; // 0-23
    int minute = 0;
};

// The user's locale as an ICU id ("en_US").
std::string localeID();

// Exactly "yyyy-MM-dd" with a real Gregorian day (POSIX digits); none otherwise.
std::optional<Day> parseDay(std::string_view text);
// The date in the calendar's zone with a fixed pattern ("EEEE", "MMM d").
std::string format(brevane::Date date, std::string_view pattern, const brevane::Calendar &calendar = {},
                   const std::string &locale = {});
// The locale's best pattern for a skeleton ("MMMd").
std::string formatSkeleton(brevane::Date date, std::string_view skeleton,
                           const brevane::Calendar &calendar = {}, const std::string &locale = {});
// `date` relative to `now`, named where the language has a word ("yesterday"), wide units; in
// the interface's language, like every relative date (KivRelativeDate).
std::string relative(brevane::Date date, brevane::Date now, const brevane::Calendar &calendar = {});
std::string upper(const std::string &text, const std::string &locale = {});
// The locale's own styles: the short time ("9:00 AM"), the abbreviated date ("Mar 4, 2025"), or
// both; `none` leaves that part out.
enum class Style { none, shortTime, mediumDate };
std::string formatStyle(brevane::Date date, Style dateStyle, Style timeStyle,
                        const brevane::Calendar &calendar = {}, const std::string &locale = {});

// The reminder fields: the locale's numeric date with the whole year ("3/10/2025") and its time
// of day in the locale's own clock ("9:00 AM", "09:00").
std::string fieldDate(brevane::Date date, const brevane::Calendar &calendar = {},
                      const std::string &locale = {});
std::string fieldTime(brevane::Date date, const brevane::Calendar &calendar = {},
                      const std::string &locale = {});
// What the user typed into them, read in the same forms; a real day only. A time is also read
// as 24-hour "H:mm"; narrow and no-break spaces count as spaces. None when it does not read.
std::optional<Day> readFieldDate(std::string_view text, const std::string &locale = {});
std::optional<TimeOfDay> readFieldTime(std::string_view text, const std::string &locale = {});

} // namespace lumora::KivDates
