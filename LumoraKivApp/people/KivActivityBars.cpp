/*
 * Counts messages by whole months back from now, then scales those twelve counts against the
 * busiest month to give bar heights.
 */
#include "LumoraKivApp/people/KivActivityBars.hpp"

#include <algorithm>

namespace lumora::KivActivityBars {

std::array<std::int64_t, 12> buckets(const std::vector<brevane::RawMessage> &messages, brevane::Date now,
                                     const brevane::Calendar &calendar) {
    std::array<std::int64_t, 12> counts{};
    for (const auto &message : messages) {
        const std::int64_t back = calendar.monthsBetween(message.date, now);
        if (back < 0 || back >= 12) continue;
        // Oldest month first: a message 3 months back lands in index 8.
        ++counts[static_cast<std::size_t>(11 - back)];
    }
    return counts;
}

std::array<double, 12> heights(const std::array<std::int64_t, 12> &counts) {
    // The floor of 1 avoids dividing by zero when every month is empty.
    const std::int64_t peak = std::max<std::int64_t>(1, *std::max_element(counts.begin(), counts.end()));
    std::array<double, 12> out{};
    for (std::size_t i = 0; i < counts.size(); ++i)
        out[i] = std::max(static_cast<double>(counts[i]) * kTallest / static_cast<double>(peak), kStub);
    return out;
}

} // namespace lumora::KivActivityBars
