#pragma once
// When the user texts: messages by hour of day and the usual minute of the day's last text,
// in the caller's calendar. Callers pass only the user's own messages; pure, thread-safe.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/sources/ContactThread.hpp"

namespace brevane::Activity {

using HourlyHistogram = std::array<std::int64_t, 24>; // index 0 = 00:00-00:59

HourlyHistogram hourlyHistogram(const std::vector<RawMessage> &myMessages, const Calendar &calendar);
// Median over the calendar days of the minute of the day (0-1,439) of each day's latest
// message, truncated toward zero; none for no messages.
std::optional<std::int64_t> medianLastTextMinuteOfDay(const std::vector<RawMessage> &myMessages,
                                                      const Calendar &calendar);

} // namespace brevane::Activity
