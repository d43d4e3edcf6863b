#pragma once
// The twelve-month message chart's numbers: counts per whole calendar month back from now and
// the bar heights in points. Pure; any thread.
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace lumora::KivActivityBars {

inline constexpr double kTallest = 40; // points, the peak month
inline constexpr double kStub = 4;     // points, an empty month

// Index 11 holds the messages less than one whole month before `now`, index 0 those at least
// eleven and less than twelve; older and later ones are skipped. Months are whole by the wall
// clock of the calendar's zone.
std::array<std::int64_t, 12> buckets(const std::vector<brevane::RawMessage> &messages, brevane::Date now,
                                     const brevane::Calendar &calendar = {});
// The bar heights: the largest count (at least 1) reaches kTallest, none falls below kStub.
std::array<double, 12> heights(const std::array<std::int64_t, 12> &counts);

} // namespace lumora::KivActivityBars
