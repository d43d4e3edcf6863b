// The calendar tools: events in a day range, upcoming or past, and open windows. Both only read.
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"
#include "LumoraKivApp/support/KivDates.hpp"

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/CorpusTools.hpp"

#include <algorithm>
#include <utility>

namespace {

using Engine = KivRelationshipAgentEngine;
using brevane::text::Line;
using brevane::text::ModelWords;
using brevane::text::Ours;
using brevane::text::Outside;
namespace calendar = brevane::KivCalendar;

// Far end days made the open-window scan freeze the UI; two months is enough to offer times.
constexpr int kMaximumSlotDays = 60;

Engine::ToolExecution result(Line status, Line content) {
    return Engine::ToolExecution::of(std::move(status), std::move(content));
}

// Both tools return this before any other work. The longer text tells the model why it has no
// events and where the user can connect a calendar.
Engine::ToolExecution notConnected() {
    return result(
        Line::compose("Calendar isn't connected"),
        Line::compose("No calendar is connected. The user can connect one in Settings → Integrations."));
}

std::string localeID() { return lumora::KivDates::localeID(); }

} // namespace

// Settles the range, reads the events, then filters by person and by time before applying the
// limit. That order matters: the limit counts matching events, so other people's meetings can't
// use it up.
Engine::ToolExecution Engine::calendarEvents(const ToolCall &call, const KivAppState &state) const {
    if (!m_calendar || !m_calendar->isConnected()) return notConnected();
    const brevane::Calendar zone;
    const brevane::Date now = m_clock();
    // Any direction other than "past" is treated as upcoming.
    const bool past = call.direction == "past";
    const auto startDay = brevane::CorpusTools::parseDay(call.start);
    const auto endDay = brevane::CorpusTools::parseDay(call.end);
    // A day given in the call wins. Without one, a past search starts twelve months back and an
    // upcoming one starts now.
    const brevane::Date from = startDay ? *startDay : past ? brevane::dates::addLocalMonths(now, -12) : now;
    // The end day is included by moving one day beyond it: an end of 10 May reads up to 11 May.
    // Without one, a past search ends now and an upcoming one after 60 days.
    const brevane::Date to = endDay ? zone.addingDays(*endDay, 1) : past ? now : zone.addingDays(now, 60);
    // A range that ends before it starts gives no events and doesn't ask the calendar; the answer
    // is then the ordinary "No matching events".
    auto events = from < to ? m_calendar->events(from, to) : std::vector<calendar::Event>{};

    const auto all = state.allRelationships();
    // Pairs each contact's handle with a name, which is what the attendees of an event are matched
    // against.
    std::vector<calendar::DirectoryEntry> directory;
    directory.reserve(all.size());
    for (const auto &r : all)
        directory.push_back({r.handleID, r.name});

    std::optional<Relationship> who;
    if (call.person) {
        // A person who can't be settled ends the call with the resolver's message, so the model
        // doesn't get everyone's events as if they were that person's.
        const auto resolution = resolvePerson(call.person, state);
        const auto *found = resolution.found();
        if (!found)
            return result(Line::compose("Looked for {} on the calendar", {ModelWords{*call.person}}),
                          personResolutionMessage(resolution));
        // Copied out, because `resolution` ends with this block while the name and handle are used
        // further down.
        who = *found;
        std::erase_if(events, [&](const calendar::Event &event) {
            const auto handles = calendar::attendeeHandleIDs(event, directory);
            return std::find(handles.begin(), handles.end(), who->handleID) == handles.end();
        });
    }
    if (past) {
        // A given end day can reach beyond now, so events that haven't started are removed. One
        // that has started but is still running stays.
        std::erase_if(events, [now](const calendar::Event &event) { return event.start > now; });
        // Newest first, so the limit below drops the oldest. Events with the same start keep the
        // order the calendar gave.
        std::stable_sort(events.begin(), events.end(),
                         [](const auto &a, const auto &b) { return a.start > b.start; });
    }
    // 20 if the call names no limit; otherwise held to 1 to 60, so 0 becomes 1 and 500 becomes 60.
    const auto limit =
        static_cast<std::size_t>(call.limit ? std::clamp<std::int64_t>(*call.limit, 1, 60) : 20);
    // Without the size test, `resize` would pad a short list with blank events.
    if (events.size() > limit) events.resize(limit);

    ToolExecution execution;
    const Line none = Line::compose("No matching events in that range.");
    if (events.empty()) {
        execution = who ? result(Line::compose("Checked the calendar for {}", {Outside{who->name}}), none)
                        : result(Line::compose("Checked the calendar"), none);
    } else {
        std::vector<Line> lines{
            Line::compose("CALENDAR EVENTS — ground truth from the user's connected calendars:")};
        for (const auto &event : events) {
            // Anyone who invites the user writes an event's title and its attendees' names.
            Line line = Line::outside(calendar::eventLine(event, localeID(), zone.zoneID()));
            std::vector<Line> names;
            // Only attendees matched to a known contact are named after "with"; if there are none,
            // the bracket is left out.
            for (const auto &handle : calendar::attendeeHandleIDs(event, directory)) {
                const auto it =
                    std::find_if(all.begin(), all.end(), [&](const auto &r) { return r.handleID == handle; });
                if (it != all.end()) names.push_back(Line::outside(it->name));
            }
            if (!names.empty()) line += Line::compose(" (with {})", {Line::join(names, ", ")});
            lines.push_back(std::move(line));
        }
        const Line content = Line::join(lines, "\n");
        execution = who ? result(Line::compose("Read {} calendar events with {}",
                                               {events.size(), Outside{who->name}}),
                                 content)
                        : result(Line::compose("Read {} calendar events", {events.size()}), content);
    }
    // Recorded even when no event matched, so `absorb` still counts the person among the run's
    // contacts.
    if (who) execution.handles.insert(who->handleID);
    return execution;
}

Engine::ToolExecution Engine::calendarFreeSlots(const ToolCall &call) const {
    if (!m_calendar || !m_calendar->isConnected()) return notConnected();
    const brevane::Calendar zone;
    const brevane::Date now = m_clock();
    const auto startDay = brevane::CorpusTools::parseDay(call.start);
    // A start day in the past is moved up to now, so hours already gone are not offered.
    const brevane::Date from = startDay ? std::max(*startDay, now) : now;
    std::int64_t days = 10;
    // Both end days count: from 3 May at 15:00 to an end of 5 May is 3 days. An end before the
    // start still gives 1.
    if (const auto endDay = brevane::CorpusTools::parseDay(call.end))
        days =
            std::max<std::int64_t>(1, zone.daysBetween(zone.startOfDay(from), zone.addingDays(*endDay, 1)));
    // Remembered before the cap is applied, so both answers below can say that the range was
    // shortened.
    const bool cut = days > kMaximumSlotDays;
    // The minimum is taken in 64 bits first, so a far end day can't overflow the narrowing to int.
    const int counted = static_cast<int>(std::min<std::int64_t>(days, kMaximumSlotDays));
    const brevane::Date to = zone.addingDays(from, counted);
    const auto lines = calendar::slotLines(
        calendar::freeSlots(m_calendar->events(from, to), from, counted, zone), localeID(), zone.zoneID());
    const auto minutes = calendar::minimumSlotMinutes;
    const Line cutLine =
        cut ? Line::compose("\nOnly the first {} days are listed.", {kMaximumSlotDays}) : Line();
    // The text names the minimum length and the hours searched, so an empty result reads as
    // "nothing that long in those hours" and not as a day fully booked.
    if (lines.empty())
        return result(Line::compose("Checked open time"),
                      Line::compose("No open windows of {}+ minutes in that range (9:00–18:00 local).{}",
                                    {minutes, cutLine}));
    // Times this program worked out from the calendar; no event's words are in them.
    return result(
        Line::compose("Found {} open windows", {lines.size()}),
        Line::join({Line::compose("MY REAL OPEN WINDOWS (9:00–18:00 local, {}+ minutes). Never offer a time "
                                  "not listed:",
                                  {minutes}),
                    Line::compose(Ours{brevane::text::join(lines, "\n")}, "")},
                   "\n") +
            cutLine);
}
