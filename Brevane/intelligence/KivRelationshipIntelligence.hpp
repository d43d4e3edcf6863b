#pragma once
// The relationship agent's prompt texts and the pure functions that join them. The fixed texts
// are exact: the model was tuned against them. Pure functions, thread-safe.
#include "Brevane/foundation/Date.hpp"

#include <string>
#include <string_view>

namespace brevane::KivRelationshipIntelligence {

// The lean loop's system prompt; the calendar section follows when a calendar is connected.
std::string stableSystemPrompt(bool calendarConnected);
// The checkpointed runtime's prompt: body, timestamp of now in the default zone, ".", what the
// agent knows about the user (left out when blank), the calendar section when connected, then
// the relationship map.
std::string systemPrompt(std::string_view snapshot, std::string_view memory, bool calendarConnected);
// The same at a given instant and zone.
std::string systemPrompt(std::string_view snapshot, std::string_view memory, bool calendarConnected, Date now,
                         std::string_view timeZoneID);
// The lean loop's opening context for one turn: `now` is a timestamp text already formatted.
// Never carries the calendar section.
std::string turnContext(std::string_view snapshot, std::string_view memory, std::string_view now);
// Appended after two line feeds to both system prompts when the question came by text message.
std::string_view phoneSurfaceSection();

// "Tuesday 2025-06-03T14:05:09-07:00": the English weekday, a blank, then the date-time in
// that zone with its offset ("Z" at offset zero), whole seconds. `timeZoneID` is an IANA
// zone name; an unknown one reads as UTC.
std::string currentTimestamp(Date now, std::string_view timeZoneID);
// The same in the process's default zone (TZ).
std::string currentTimestamp(Date now);

} // namespace brevane::KivRelationshipIntelligence
