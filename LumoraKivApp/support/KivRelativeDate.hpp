#pragma once
// The one formatter of dates relative to now that every page shows ("yesterday", "3 weeks ago",
// "in 2 hours", Today's "7h ago"): ICU's relative formatting, always in the interface's
// language, so a window never mixes "vor 7 Stunden" with "7h ago" whatever the user's locale.
//
// The unit rule of text(): the largest unit in which the two moments lie at least one whole
// step apart, years, months, weeks and days counted by the wall clock of the calendar's zone,
// then hours, minutes and seconds; the count is truncated toward zero. So 30 hours back reads
// "yesterday", 20 hours back "20 hours ago" and 13 months back "last year". Pure; any thread.
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Date.hpp"

#include <string>

namespace lumora::KivRelativeDate {

// The language of the interface, which relative dates are written in.
inline constexpr const char *kLanguage = "en";

enum class Unit { second, minute, hour, day, week, month, year };
enum class Width { wide, narrow };

// `count` units from now: -7 hours reads "7 hours ago" ("7h ago" narrow), 2 days "in 2 days".
// `named` takes the word the language has where it has one ("yesterday", "last week", "now").
std::string words(double count, Unit unit, Width width = Width::wide, bool named = true);

// `date` seen from `now` in the calendar's zone, by the unit rule above.
std::string text(brevane::Date date, brevane::Date now, const brevane::Calendar &calendar = {});

} // namespace lumora::KivRelativeDate
