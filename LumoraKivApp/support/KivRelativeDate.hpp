#pragma once
// The one text for a date relative to now that every page shows ("yesterday", "3 weeks ago",
// "in 2 hours"): ICU's relative formatting with named days and wide units.
//
// The unit rule: the largest unit in which the two moments lie at least one whole step apart,
// years, months, weeks and days counted by the wall clock of the calendar's zone, then hours,
// minutes and seconds; the count is truncated toward zero. So 30 hours back reads "yesterday",
// 20 hours back "20 hours ago" and 13 months back "last year". Pure; any thread.
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Date.hpp"

#include <string>

namespace lumora::KivRelativeDate {

// `date` seen from `now` in the calendar's zone and the locale (ICU's default when empty).
std::string text(brevane::Date date, brevane::Date now, const brevane::Calendar &calendar = {},
                 const std::string &locale = {});

} // namespace lumora::KivRelativeDate
