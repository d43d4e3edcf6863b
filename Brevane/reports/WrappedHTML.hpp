#pragma once
// The yearly statistics as one self-contained HTML page of full-screen slides (no script, no
// outside file), and the small en_US formatters it uses. A slide whose figure is absent is left
// out. Pure; render makes its own formatters, so any thread may call it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/reports/Archetype.hpp"
#include "Brevane/reports/WrappedStats.hpp"
#include "Brevane/sources/NamelessNames.hpp"

namespace brevane::WrappedHTML {

// `names` maps a handle to the name to show, else a contact's own name is shown, else their name
// in `nameless`; the calendar supplies the time zone of dates.
std::string render(const WrappedStats &stats, const std::map<std::string, std::string> &names,
                   const std::optional<Archetype> &archetype, const Calendar &calendar,
                   const NamelessNames &nameless = {});

std::string thousands(std::int64_t value);       // "12,345"
std::string clockTime(std::int64_t minuteOfDay); // "11:15 PM"
std::string hourLabel(std::int64_t hour);        // "9pm"
std::string replySpeed(double seconds);          // "45 seconds", "2 minutes", "1.5 hours"
std::string replyLine(double seconds);
std::string lengthLine(std::int64_t chars);
std::string nightLine(std::int64_t minuteOfDay);
// "&", "<", ">" and the double quote as entities, in that order; the apostrophe stays.
std::string escape(std::string_view text);

} // namespace brevane::WrappedHTML
