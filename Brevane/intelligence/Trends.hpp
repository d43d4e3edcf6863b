#pragma once
// Messages per calendar month and the share the user sent. Pure functions, thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"

namespace brevane::Trends {

struct MonthPoint {
    Date month; // first instant of the month in the calendar used; the point's identity
    std::int64_t count = 0;
    double myShare = 0;           // sent by the user / count
    std::optional<double> warmth; // monthly() leaves it absent

    const Date &id() const { return month; }
    bool operator==(const MonthPoint &) const = default;
};

// One point per month that has messages, earliest first. Months are those of the Gregorian
// calendar in the given IANA time zone, or the process's zone when absent.
std::vector<MonthPoint> monthly(const std::vector<RawMessage> &messages,
                                const std::optional<std::string> &timeZoneID = std::nullopt);

} // namespace brevane::Trends
