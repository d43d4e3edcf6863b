/*
 * Finds open meeting windows in a list of events, renders windows and events as text lines, and
 * matches an event's guests to conversation handles. The window search sorts the timed events
 * once, then sweeps a cursor across each working day and emits the gaps it passes. Both text
 * functions build their own formatter pair on each call, so no state outlives a call. Guest
 * matching puts both sides through the same normalization before comparing.
 */
#include "Brevane/intelligence/KivCalendar.hpp"

#include "Brevane/foundation/Line.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace brevane::KivCalendar {

namespace {

// Both constants are in seconds, the unit of Date::since and Date::adding: 45 minutes is 2700, and
// the rounding step is half an hour.
constexpr double kMinimumGap = minimumSlotMinutes * 60.0;
constexpr double kCursorStep = 1800.0;

// The two fixed-pattern formatters of one call.
class Formatters {
  public:
    // ICU reads an unknown zone id as its "unknown" zone, which behaves like GMT, so a misspelled
    // id shifts the times instead of failing.
    Formatters(const std::string &locale, const std::string &timeZone)
        : m_zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone))),
          m_day(u"EEE MMM d", icu::Locale(locale.c_str()), m_status),
          m_time(u"h:mm a", icu::Locale(locale.c_str()), m_status) {
        m_day.setTimeZone(*m_zone);
        m_time.setTimeZone(*m_zone);
    }
    std::string day(Date date) const { return format(m_day, date); }
    std::string time(Date date) const { return format(m_time, date); }

  private:
    static std::string format(const icu::SimpleDateFormat &formatter, Date date) {
        icu::UnicodeString out;
        // ICU dates are milliseconds since the epoch, hence the factor of 1000.
        formatter.format(date.unixSeconds() * 1000.0, out);
        std::string text;
        out.toUTF8String(text);
        return text;
    }

    UErrorCode m_status = U_ZERO_ERROR; // first: the formatters below report into it
    std::unique_ptr<icu::TimeZone> m_zone;
    icu::SimpleDateFormat m_day;
    icu::SimpleDateFormat m_time;
};

// The hour is given as a calendar field, not added to midnight as seconds, so nine o'clock stays
// nine on a day when the clocks change.
Date atHour(const Calendar &calendar, Date day, int hour) {
    const auto c = calendar.components(day);
    return calendar.date(c.year, c.month, c.day, hour);
}

} // namespace

std::vector<Slot> freeSlots(const std::vector<Event> &events, Date now, int days, const Calendar &calendar) {
    const Date today = calendar.startOfDay(now);
    const int dayCount = std::max(days, 1);

    // Busy events by start; equal starts keep their input order.
    std::vector<const Event *> busy;
    for (const auto &event : events)
        if (!event.isAllDay) busy.push_back(&event);
    std::stable_sort(busy.begin(), busy.end(),
                     [](const Event *a, const Event *b) { return a->start < b->start; });

    std::vector<Slot> slots;
    for (int offset = 0; offset < dayCount; ++offset) {
        const Date day = calendar.addingDays(today, offset);
        const Date windowStart = atHour(calendar, day, workdayStartHour);
        const Date windowEnd = atHour(calendar, day, workdayEndHour);
        Date cursor = windowStart;
        if (offset == 0) {
            // Before opening time the window start wins. At 10:10, 36600 seconds after midnight
            // make 20.33 steps, rounded up to 21, so the cursor starts at 10:30; a time already on
            // the half hour stays.
            const Date from = std::max(now, windowStart);
            const Date dayStart = calendar.startOfDay(from);
            cursor = dayStart.adding(std::ceil(from.since(dayStart) / kCursorStep) * kCursorStep);
        }
        // From 17:30 exclusive the rounding reaches 18:00 or later, so today yields nothing.
        if (cursor >= windowEnd) continue;
        const Date dayCursor = cursor;
        for (const Event *event : busy) {
            if (event->start >= windowEnd) break; // sorted: nothing later reaches the window
            // Compared with the day's first cursor, this drops events that are already over but
            // keeps one begun earlier that still runs into the window.
            if (event->end <= dayCursor) continue;
            // With the cursor at 9:00, an event from 9:30 to 10:00 leaves only 1800 seconds, so no
            // slot is added and the cursor moves on to 10:00.
            if (event->start > cursor && event->start.since(cursor) >= kMinimumGap)
                slots.push_back({cursor, event->start});
            // The maximum keeps a short event inside a longer one from pulling the cursor back:
            // after 10:00-12:00, one ending at 11:00 leaves it at 12:00.
            cursor = std::max(cursor, event->end);
            if (cursor >= windowEnd) break;
        }
        // The stretch after the last event; on a day without events this is the whole window.
        if (cursor < windowEnd && windowEnd.since(cursor) >= kMinimumGap)
            slots.push_back({cursor, windowEnd});
    }
    return slots;
}

std::vector<std::string> slotLines(const std::vector<Slot> &slots, const std::string &locale,
                                   const std::string &timeZone) {
    std::vector<std::string> lines;
    if (slots.empty()) return lines;
    const Formatters formatters(locale, timeZone);
    lines.reserve(slots.size());
    for (const auto &slot : slots)
        lines.push_back(formatters.day(slot.start) + ": " + formatters.time(slot.start) + "\u2013" +
                        formatters.time(slot.end));
    return lines;
}

std::string eventLine(const Event &event, const std::string &locale, const std::string &timeZone) {
    const Formatters formatters(locale, timeZone);
    // Anyone who invites the user writes the title: quoted, it cannot go on as another line's words.
    const std::string title = text::Line::quoted(text::Outside{event.title}).text();
    if (event.isAllDay) return formatters.day(event.start) + ", all day \u2014 " + title;
    return formatters.day(event.start) + ", " + formatters.time(event.start) + "\u2013" +
           formatters.time(event.end) + " \u2014 " + title;
}

std::vector<std::string> attendeeHandleIDs(const Event &event, const std::vector<DirectoryEntry> &directory) {
    std::set<std::string, std::less<>> addresses;
    for (const auto &email : event.attendeeEmails)
        addresses.insert(normalizedEmail(email));
    std::set<std::string, std::less<>> names;
    for (const auto &name : event.attendeeNames)
        names.insert(text::lower(name));
    std::vector<std::string> handles;
    // An entry that matches by both address and name is still added once, because one condition
    // covers both.
    for (const auto &entry : directory)
        if (addresses.contains(normalizedEmail(entry.handleID)) || names.contains(text::lower(entry.name)))
            handles.push_back(entry.handleID);
    return handles;
}

std::string normalizedEmail(std::string_view address) {
    // Trimming and lower-casing come first so that " MAILTO:Ann" also loses its prefix and becomes
    // "ann".
    std::string normal = text::lower(text::trim(address));
    if (text::startsWith(normal, "mailto:")) normal.erase(0, 7);
    return normal;
}

} // namespace brevane::KivCalendar
