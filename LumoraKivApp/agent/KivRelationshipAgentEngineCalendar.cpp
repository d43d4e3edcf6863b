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
namespace calendar = brevane::KivCalendar;

// Far end days made the open-window scan freeze the UI; two months is enough to offer times.
constexpr int kMaximumSlotDays = 60;

Engine::ToolExecution fromTemplate(std::string statusTemplate, const std::vector<std::string> &values,
                                   std::string content) {
    return Engine::ToolExecution::fromTemplate(std::move(statusTemplate), values, std::move(content));
}

Engine::ToolExecution notConnected() {
    return fromTemplate("Calendar isn't connected", {},
                        "No calendar is connected. The user can connect one in Settings → Integrations.");
}

std::string localeID() { return lumora::KivDates::localeID(); }

} // namespace

Engine::ToolExecution Engine::calendarEvents(const ToolCall &call, const KivAppState &state) const {
    if (!m_calendar || !m_calendar->isConnected()) return notConnected();
    const brevane::Calendar zone;
    const brevane::Date now = m_clock();
    const bool past = call.direction == "past";
    const auto startDay = brevane::CorpusTools::parseDay(call.start);
    const auto endDay = brevane::CorpusTools::parseDay(call.end);
    const brevane::Date from = startDay ? *startDay : past ? brevane::dates::addLocalMonths(now, -12) : now;
    const brevane::Date to = endDay ? zone.addingDays(*endDay, 1) : past ? now : zone.addingDays(now, 60);
    auto events = from < to ? m_calendar->events(from, to) : std::vector<calendar::Event>{};

    const auto all = state.allRelationships();
    std::vector<calendar::DirectoryEntry> directory;
    directory.reserve(all.size());
    for (const auto &r : all)
        directory.push_back({r.handleID, r.name});

    std::optional<Relationship> who;
    if (call.person) {
        const auto resolution = resolvePerson(call.person, state);
        const auto *found = resolution.found();
        if (!found)
            return fromTemplate("Looked for {} on the calendar", {*call.person},
                                personResolutionMessage(resolution));
        who = *found;
        std::erase_if(events, [&](const calendar::Event &event) {
            const auto handles = calendar::attendeeHandleIDs(event, directory);
            return std::find(handles.begin(), handles.end(), who->handleID) == handles.end();
        });
    }
    if (past) {
        std::erase_if(events, [now](const calendar::Event &event) { return event.start > now; });
        std::stable_sort(events.begin(), events.end(),
                         [](const auto &a, const auto &b) { return a.start > b.start; });
    }
    const auto limit =
        static_cast<std::size_t>(call.limit ? std::clamp<std::int64_t>(*call.limit, 1, 60) : 20);
    if (events.size() > limit) events.resize(limit);

    ToolExecution execution;
    if (events.empty()) {
        execution = who ? fromTemplate("Checked the calendar for {}", {who->name},
                                       "No matching events in that range.")
                        : fromTemplate("Checked the calendar", {}, "No matching events in that range.");
    } else {
        std::vector<std::string> lines{"CALENDAR EVENTS — ground truth from the user's connected calendars:"};
        for (const auto &event : events) {
            std::string line = calendar::eventLine(event, localeID(), zone.zoneID());
            std::vector<std::string> names;
            for (const auto &handle : calendar::attendeeHandleIDs(event, directory)) {
                const auto it =
                    std::find_if(all.begin(), all.end(), [&](const auto &r) { return r.handleID == handle; });
                if (it != all.end()) names.push_back(brevane::text::untrustedLine(it->name));
            }
            if (!names.empty()) line += " (with " + brevane::text::join(names, ", ") + ")";
            lines.push_back(std::move(line));
        }
        const std::string count = std::to_string(events.size());
        execution = who ? fromTemplate("Read {} calendar events with {}", {count, who->name},
                                       brevane::text::join(lines, "\n"))
                        : fromTemplate("Read {} calendar events", {count}, brevane::text::join(lines, "\n"));
    }
    if (who) execution.handles.insert(who->handleID);
    return execution;
}

Engine::ToolExecution Engine::calendarFreeSlots(const ToolCall &call) const {
    if (!m_calendar || !m_calendar->isConnected()) return notConnected();
    const brevane::Calendar zone;
    const brevane::Date now = m_clock();
    const auto startDay = brevane::CorpusTools::parseDay(call.start);
    const brevane::Date from = startDay ? std::max(*startDay, now) : now;
    std::int64_t days = 10;
    if (const auto endDay = brevane::CorpusTools::parseDay(call.end))
        days =
            std::max<std::int64_t>(1, zone.daysBetween(zone.startOfDay(from), zone.addingDays(*endDay, 1)));
    const bool cut = days > kMaximumSlotDays;
    const int counted = static_cast<int>(std::min<std::int64_t>(days, kMaximumSlotDays));
    const brevane::Date to = zone.addingDays(from, counted);
    const auto lines = calendar::slotLines(
        calendar::freeSlots(m_calendar->events(from, to), from, counted, zone), localeID(), zone.zoneID());
    const std::string minutes = std::to_string(calendar::minimumSlotMinutes);
    const std::string cutLine =
        cut ? "\nOnly the first " + std::to_string(kMaximumSlotDays) + " days are listed." : std::string();
    if (lines.empty())
        return fromTemplate("Checked open time", {},
                            "No open windows of " + minutes + "+ minutes in that range (9:00–18:00 local)." +
                                cutLine);
    return fromTemplate("Found {} open windows", {std::to_string(lines.size())},
                        "MY REAL OPEN WINDOWS (9:00–18:00 local, " + minutes +
                            "+ minutes). Never offer a time not listed:\n" +
                            brevane::text::join(lines, "\n") + cutLine);
}
