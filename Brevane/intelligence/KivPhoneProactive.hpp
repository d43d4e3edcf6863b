#pragma once
// The texted morning-brief setting and the day key that marks the day a brief went out.
// Pure functions and plain values; safe from any thread.
#include "Brevane/foundation/Date.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace brevane::KivPhoneProactive {

struct MorningBrief {
    bool enabled = false;
    std::int64_t minutesFromMidnight = 0; // local time of day the brief becomes due (480 = 08:00)
    bool includeWeekends = false;
    std::optional<std::string> lastSentDay; // dayKey() of the local day of the last brief

    bool operator==(const MorningBrief &) const = default;
};

// {"enabled", "minutesFromMidnight", "includeWeekends", "lastSentDay"} in that order; the last
// one left out when absent.
void to_json(nlohmann::ordered_json &out, const MorningBrief &brief);
// Throws json::DecodeError when one of the first three keys is missing or mistyped.
void from_json(const nlohmann::json &in, MorningBrief &brief);

// "2025-3-5": local year, month and day without leading zeros (default time zone).
std::string dayKey(Date date);

} // namespace brevane::KivPhoneProactive
