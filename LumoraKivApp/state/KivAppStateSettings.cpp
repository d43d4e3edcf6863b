// Settings kept in the decisions file (the morning brief, the calendar connection, reply-draft
// edits) and the figures the onboarding ticker shows about the analysed history.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/intelligence/KivPhoneProactive.hpp"

#include <QPointer>

#include <algorithm>
#include <tuple>

void KivAppState::recordDraftRevision(const std::string &handleID, const std::string &goal,
                                      const std::string &proposedText, const std::string &editedText) {
    if (!lumora::KivDispositionStore::recordDraftRevision(m_dispositions, handleID, goal, proposedText,
                                                          editedText, m_clock(), brevane::makeUUID()))
        return;
    dispositionsDidChange();
    saveDispositions();
}

void KivAppState::setMorningBrief(bool enabled, std::optional<std::int64_t> minutesFromMidnight,
                                  std::optional<bool> includeWeekends) {
    const auto &current = m_dispositions.morningBrief;
    brevane::KivPhoneProactive::MorningBrief brief;
    brief.enabled = enabled;
    brief.minutesFromMidnight =
        minutesFromMidnight.value_or(current ? current->minutesFromMidnight : std::int64_t{480});
    brief.includeWeekends = includeWeekends.value_or(current ? current->includeWeekends : false);
    brief.lastSentDay = current ? current->lastSentDay : std::nullopt;
    m_dispositions.morningBrief = std::move(brief);
    dispositionsDidChange();
    saveDispositions();
}

void KivAppState::markMorningBriefSent(brevane::Date now) {
    if (!m_dispositions.morningBrief) return;
    m_dispositions.morningBrief->lastSentDay = brevane::KivPhoneProactive::dayKey(now);
    dispositionsDidChange();
    saveDispositions();
}

void KivAppState::attachCalendar(lumora::KivCalendarService &calendar) {
    m_calendar = &calendar;
    // The store may outlive the state: the callback does nothing once the state is gone. It is
    // the store's own, so the store is there whenever it runs.
    calendar.setOnChange(
        [state = QPointer<KivAppState>(this), &calendar](bool enabled, const std::set<std::string> &ids) {
            if (state) state->calendarDidChange(enabled, ids, calendar.selectionChosen());
        });
    // A selection the default rule made is made again by it: only a chosen one is handed back.
    if (!m_flags.isDemoMode)
        calendar.bootstrap(m_dispositions.calendarEnabled, m_dispositions.calendarSelectionChosen
                                                               ? m_dispositions.calendarSelectedIDs
                                                               : std::nullopt);
}

void KivAppState::calendarDidChange(bool enabled, const std::set<std::string> &selectedIDs,
                                    bool selectionChosen) {
    if (enabled != m_dispositions.calendarEnabled)
        usageEvent("kiv_calendar", enabled ? "connected" : "disconnected");
    m_dispositions.calendarEnabled = enabled;
    m_dispositions.calendarSelectedIDs = selectedIDs;
    m_dispositions.calendarSelectionChosen = selectionChosen;
    dispositionsDidChange();
    saveDispositions();
}

KivAppState::CorpusStats KivAppState::corpusStats() const {
    const brevane::Date now = m_clock();
    CorpusStats stats;
    stats.people = static_cast<std::int64_t>(threads().size());
    brevane::Date earliest = now;
    for (const auto &thread : threads()) {
        stats.messages += static_cast<std::int64_t>(thread.messages.size());
        if (!thread.messages.empty()) earliest = std::min(earliest, thread.messages.front().date);
    }
    // The year component of the local calendar difference.
    const auto from = brevane::dates::localComponents(earliest);
    const auto to = brevane::dates::localComponents(now);
    std::int64_t years = to.year - from.year;
    if (std::tie(to.month, to.day, to.hour, to.minute, to.second) <
        std::tie(from.month, from.day, from.hour, from.minute, from.second))
        --years;
    stats.years = std::max<std::int64_t>(years, 1);
    return stats;
}
