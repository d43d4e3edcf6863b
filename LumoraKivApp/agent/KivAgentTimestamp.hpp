#pragma once
// The times the agent's write tools take from the model: one strict ISO 8601 reader (internet
// date-time with a zone designator, optionally a second pass that allows fractional seconds), and
// the locale's medium date with short time for the answers. Pure; safe from any thread (ICU's
// default locale and zone are read per call).
#include "Brevane/foundation/Date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace KivAgentTimestamp {

// "2026-08-06T09:00:00-04:00" or "...Z"; with `allowFraction` a text the first form refuses is
// read once more with a fraction after the seconds ("09:00:00.250Z"). Nothing is trimmed here.
std::optional<brevane::Date> read(std::string_view text, bool allowFraction);
// "Aug 6, 2026, 9:00 AM" in the default locale and time zone.
std::string wording(brevane::Date date);

} // namespace KivAgentTimestamp
