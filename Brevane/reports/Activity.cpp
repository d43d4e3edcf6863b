/*
 * Turns message dates into two figures through the caller's calendar. The histogram counts each
 * message under its hour. The median first reduces the messages to the latest one per calendar
 * day, so a busy day weighs no more than a quiet one.
 */
#include "Brevane/reports/Activity.hpp"

#include <unordered_map>

#include "Brevane/reports/Metrics.hpp"

namespace brevane::Activity {

HourlyHistogram hourlyHistogram(const std::vector<RawMessage> &myMessages, const Calendar &calendar) {
    HourlyHistogram counts{};
    // at() throws std::out_of_range for an hour outside 0-23 instead of writing past the array.
    for (const RawMessage &message : myMessages)
        ++counts.at(static_cast<std::size_t>(calendar.hour(message.date)));
    return counts;
}

std::optional<std::int64_t> medianLastTextMinuteOfDay(const std::vector<RawMessage> &myMessages,
                                                      const Calendar &calendar) {
    if (myMessages.empty()) return std::nullopt;
    std::unordered_map<std::int64_t, Date> latest; // keyed by the day (one day number per day start)
    for (const RawMessage &message : myMessages) {
        // The input may be in any order, since a later date replaces the stored one.
        auto [it, inserted] = latest.try_emplace(calendar.dayNumber(message.date), message.date);
        if (!inserted && message.date > it->second) it->second = message.date;
    }
    std::vector<double> minutes;
    minutes.reserve(latest.size());
    for (const auto &[day, date] : latest) {
        const auto parts = calendar.components(date);
        // A last text at 23:10 gives 23 * 60 + 10 = 1390.
        minutes.push_back(static_cast<double>(parts.hour * 60 + parts.minute));
    }
    return dates::clampToInt64(*Metrics::median(std::move(minutes)));
}

} // namespace brevane::Activity
