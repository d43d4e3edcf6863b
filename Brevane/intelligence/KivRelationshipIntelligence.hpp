#pragma once
// The relationship agent's prompt texts and the pure functions that join them. The fixed texts
// are exact: the model was tuned against them. Pure functions, thread-safe.
#include "Brevane/foundation/Date.hpp"

#include <string>
#include <string_view>

namespace brevane::KivRelationshipIntelligence {

// "Tuesday 2025-06-03T14:05:09-07:00": the English weekday, a blank, then the date-time in
// that zone with its offset ("Z" at offset zero), whole seconds. `timeZoneID` is an IANA
// zone name; an unknown one reads as UTC.
std::string currentTimestamp(Date now, std::string_view timeZoneID);
// The same in the process's default zone (TZ).
std::string currentTimestamp(Date now);

} // namespace brevane::KivRelationshipIntelligence
