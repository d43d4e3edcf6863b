#pragma once
// Calendar arithmetic for prompts and tools: free time inside the working day, one text line
// per free slot or event, and which conversations an event's attendees belong to. Plain values
// and pure functions; the calendar, locale and zone always come from the caller. Any thread.
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Date.hpp"

#include <string>
#include <vector>

namespace brevane::KivCalendar {

struct Event {
    std::string title;
    Date start;
    Date end;
    bool isAllDay = false;
    std::vector<std::string> attendeeEmails; // as the calendar gives them, "mailto:" kept
    std::vector<std::string> attendeeNames;
    std::string calendarID; // empty when the event has no calendar

    bool operator==(const Event &) const = default;
};

// A free window; never crosses midnight.
struct Slot {
    Date start;
    Date end;

    bool operator==(const Slot &) const = default;
};

inline constexpr int workdayStartHour = 9;
inline constexpr int workdayEndHour = 18;
inline constexpr int minimumSlotMinutes = 45;
inline constexpr int defaultLookaheadDays = 10;

// Gaps of at least 45 minutes between the busy (not all-day) events inside 09:00-18:00 of each
// of `days` days from today (at least one); today starts at `now` rounded up to the half hour.
std::vector<Slot> freeSlots(const std::vector<Event> &events, Date now, int days, const Calendar &calendar);

// "Tue Mar 3: 9:00 AM–10:30 AM", one line per slot. `locale` is an ICU locale id ("en_US"),
// `timeZone` an ICU zone id.
std::vector<std::string> slotLines(const std::vector<Slot> &slots, const std::string &locale,
                                   const std::string &timeZone);
// "Tue Mar 3, 9:00 AM–10:30 AM — Title", or "Tue Mar 3, all day — Title".
std::string eventLine(const Event &event, const std::string &locale, const std::string &timeZone);

struct DirectoryEntry {
    std::string handleID;
    std::string name;
};
// The handles of the entries whose address or lower-cased name is one of the event's, in
// directory order, as given.
std::vector<std::string> attendeeHandleIDs(const Event &event, const std::vector<DirectoryEntry> &directory);

// Trimmed, lower-cased, without a leading "mailto:".
std::string normalizedEmail(std::string_view address);

} // namespace brevane::KivCalendar
