/*
 * Derives everything the person page shows from the borrowed state in one pass and keeps the
 * results in members, so property reads do no work. A change of handle, date settings or state, or
 * one of the state's signals, leads to recompute, which finds the relationship, fills the texts
 * and figures, lets two helpers append events and history, and then emits one changed signal. The
 * actions write to the state or its neighbours, not to the derived members.
 */
#include "LumoraKivApp/people/KivPersonPageModel.hpp"

#include "LumoraKivApp/state/KivCoreNeighbours.hpp"
#include "LumoraKivApp/support/KivDates.hpp"
#include "LumoraKivApp/support/KivRelativeDate.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/KivCalendar.hpp"
#include "Brevane/work/KivKeepInTouch.hpp"

#include <algorithm>

namespace {

QString qs(const std::string &text) { return QString::fromStdString(text); }

} // namespace

KivPersonPageModel::KivPersonPageModel(QObject *parent)
    : QObject(parent), m_locale(lumora::KivDates::localeID()) {}

void KivPersonPageModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        connect(m_state, &KivAppState::derivedViewsChanged, this, &KivPersonPageModel::recompute);
        connect(m_state, &KivAppState::dispositionsChanged, this, &KivPersonPageModel::recompute);
        // The back label depends on the open tab, so a tab switch alone must recompute the page.
        connect(m_state, &KivAppState::tabChanged, this, &KivPersonPageModel::recompute);
    }
    emit inputsChanged();
    recompute();
}

void KivPersonPageModel::setHandleID(const QString &handleID) {
    if (m_handleID == handleID) return;
    m_handleID = handleID;
    emit inputsChanged();
    recompute();
}

void KivPersonPageModel::setDateSettings(brevane::Calendar calendar, std::string locale) {
    m_calendar = std::move(calendar);
    m_locale = std::move(locale);
    recompute();
}

// The first match wins: muting hides open loops, and open loops hide the quiet days. With neither,
// 20 days gives "In motion" and 21 gives "Quiet"; an unknown count also gives "In motion".
QString KivPersonPageModel::relationshipState(bool muted, std::int64_t openLoopCount,
                                              std::optional<std::int64_t> daysQuiet) {
    if (muted) return QStringLiteral("Personal");
    if (openLoopCount > 0) return QStringLiteral("Needs you");
    if (daysQuiet && *daysQuiet > kQuietAfterDays) return QStringLiteral("Quiet");
    return QStringLiteral("In motion");
}

QString KivPersonPageModel::lastExchangeText(std::optional<std::int64_t> daysQuiet) {
    if (!daysQuiet) return QStringLiteral("\u2014");
    if (*daysQuiet == 0) return QStringLiteral("Today");
    return QStringLiteral("%1d ago").arg(*daysQuiet);
}

// 29 days stays "ink" and 30 turns "warm"; without a value there is nothing to warn about, so it
// is "ink" too.
QString KivPersonPageModel::lastExchangeTintFor(std::optional<std::int64_t> daysQuiet) {
    return daysQuiet && *daysQuiet >= kWarmFromDays ? QStringLiteral("warm") : QStringLiteral("ink");
}

QString KivPersonPageModel::lastMessageQuote(const std::string &preview) {
    // Newlines become spaces before the trim, so a preview made only of line breaks counts as
    // empty, while "Hi\nthere" is quoted as "Hi there".
    const std::string line = brevane::text::trim(brevane::text::replaceAll(preview, "\n", " "));
    if (line.empty()) return QStringLiteral("The last exchange was an attachment.");
    return QStringLiteral("\u201C") + qs(line) + QStringLiteral("\u201D");
}

void KivPersonPageModel::recompute() {
    const std::string handle = m_handleID.toStdString();
    std::optional<KivAppState::Relationship> relationship;
    std::vector<KivAppState::Relationship> all;
    if (m_state) {
        all = m_state->allRelationships();
        const auto found =
            std::find_if(all.begin(), all.end(), [&](const auto &r) { return r.handleID == handle; });
        if (found != all.end()) relationship = *found;
    }
    m_exists = relationship.has_value();
    m_backLabel = m_state && m_state->tab() == KivAppState::Tab::contacts ? QStringLiteral("People")
                                                                          : QStringLiteral("Back");
    // Emptied before the early return, so a person who has gone leaves no rows behind. The text
    // members keep their last values in that case, so exists has to be checked before they are
    // shown.
    m_openItemIDs.clear();
    m_events.clear();
    m_history.clear();
    if (!relationship) {
        emit changed();
        return;
    }
    const brevane::Date now = m_state->now();
    const auto &dispositions = m_state->dispositions();
    const auto thread = m_state->thread(handle);
    // No thread gives nullopt, which is not the same as zero days: the first shows a dash, the
    // second "Today".
    const std::optional<std::int64_t> daysQuiet =
        thread ? brevane::KivKeepInTouch::daysSinceTouch(*thread, now) : std::nullopt;
    // Keeps the order of the state's visible items, because the first one supplies the card's
    // headline and sentence.
    std::vector<brevane::KivWorkQueue::Item> open;
    for (const auto &item : m_state->visibleWorkItems())
        if (item.handleID == handle) open.push_back(item);

    m_name = qs(relationship->name);
    m_muted = dispositions.mutedHandles.contains(handle);
    const auto group = m_state->group(handle);
    m_groupName = group ? qs(group->name) : QString();
    m_groupAccent = group ? qs(std::string(lumora::rawValue(group->accent))) : QString();

    // The order of these branches sets what the card says: a muted person never shows an open item
    // here, and an open item comes before silence. The last message is quoted only when none of
    // the others apply.
    if (m_muted) {
        m_headline = QStringLiteral("Kept personal");
        m_sentence =
            QStringLiteral("Ostrel keeps the history available but never turns this relationship into work.");
    } else if (!open.empty()) {
        m_headline = qs(open.front().title);
        m_sentence = qs(open.front().reason);
    } else if (daysQuiet && *daysQuiet > kQuietAfterDays) {
        m_headline = QStringLiteral("Quiet for %1 days").arg(*daysQuiet);
        m_sentence = QStringLiteral("There is no open obligation. The last exchange was ") +
                     qs(lumora::KivRelativeDate::text(relationship->lastMessageAt, now, m_calendar)) +
                     QStringLiteral(".");
    } else {
        m_headline = relationship->lastMessageIsFromMe ? QStringLiteral("You were last to write")
                                                       : QStringLiteral("They were last to write");
        m_sentence = lastMessageQuote(relationship->lastMessagePreview);
    }

    // The state and its tint use the relationship's own loop count, while the open-loops figure
    // below counts the items gathered above.
    m_stateText = relationshipState(m_muted, relationship->openLoopCount, daysQuiet);
    m_stateTint = relationship->openLoopCount >= 1 ? QStringLiteral("accent") : QStringLiteral("ink");
    m_lastExchange = lastExchangeText(daysQuiet);
    m_lastExchangeTint = lastExchangeTintFor(daysQuiet);
    m_relationshipType = group ? qs(group->name) : QStringLiteral("Unsorted");
    m_openLoops = QString::number(open.size());
    m_openLoopsTint = open.empty() ? QStringLiteral("ink") : QStringLiteral("accent");
    for (const auto &item : open)
        m_openItemIDs.push_back(qs(item.id));

    // Both helpers only append, so they rely on the lists having been cleared above, and both use
    // m_state without a check, so they must stay behind the early return.
    computeEvents(all, now);
    computeHistory();
    const std::string note = m_state->agentMemory().note(handle);
    m_memoryIsEmpty = note.empty();
    // The placeholder goes into the same text as a real note; memoryIsEmpty is what tells the two
    // apart.
    m_memoryText = m_memoryIsEmpty ? QString::fromLatin1(kMemoryPlaceholder) : qs(note);
    emit changed();
}

void KivPersonPageModel::computeEvents(const std::vector<KivAppState::Relationship> &all, brevane::Date now) {
    // The store's events, as it already holds them; no calendar, or one not connected, gives none.
    const auto *calendar = m_state->calendar();
    if (!calendar) return;
    const brevane::Date end = m_calendar.addingDays(now, kCalendarDays);
    std::vector<brevane::KivCalendar::DirectoryEntry> directory;
    directory.reserve(all.size());
    for (const auto &r : all)
        directory.push_back({r.handleID, r.name});
    const std::string handle = m_handleID.toStdString();
    for (const auto &event : calendar->events(now, end)) {
        // The limit counts matches, not events looked at, so meetings without this person use up
        // no place.
        if (m_events.size() >= static_cast<qsizetype>(kEventLimit)) break;
        // Attendees are resolved against the whole directory, and only then is this person looked
        // for among the resulting handles.
        const auto handles = brevane::KivCalendar::attendeeHandleIDs(event, directory);
        if (std::find(handles.begin(), handles.end(), handle) == handles.end()) continue;
        m_events.push_back(QVariantMap{
            {"month", qs(lumora::KivDates::formatSkeleton(event.start, "MMM", m_calendar, m_locale))},
            {"day", qs(lumora::KivDates::formatSkeleton(event.start, "d", m_calendar, m_locale))},
            {"title", qs(event.title)},
            {"time", event.isAllDay ? QStringLiteral("All day")
                                    : qs(lumora::KivDates::formatSkeleton(event.start, "EEEEjmm", m_calendar,
                                                                          m_locale))},
        });
    }
}

void KivPersonPageModel::computeHistory() {
    const std::string handle = m_handleID.toStdString();
    const auto &dispositions = m_state->dispositions();
    std::vector<QVariantMap> closed;
    for (const auto &item : m_state->allWorkItems()) {
        if (item.handleID != handle) continue;
        const bool done = dispositions.completedIDs.contains(item.id);
        // An item in neither set is still open and is left out; one in both counts as done.
        if (!done && !dispositions.rejectedIDs.contains(item.id)) continue;
        closed.push_back({{"id", qs(item.id)},
                          {"title", qs(item.title)},
                          {"status", done ? QStringLiteral("DONE") : QStringLiteral("DISMISSED")},
                          {"done", done}});
    }
    // Takes the last six from the back: with 8 closed items, indexes 7 down to 2 are kept, 7
    // first. With fewer than six, all are kept.
    const std::size_t keep = std::min(closed.size(), kHistoryLimit);
    for (std::size_t i = 0; i < keep; ++i)
        m_history.push_back(closed[closed.size() - 1 - i]);
}

void KivPersonPageModel::askOstrel() {
    if (!m_state || !m_exists) return;
    KivAppState *state = m_state;
    const std::string name = m_name.toStdString();
    const auto question = brevane::text::Line::compose(
        "Brief me on “{}” \u2014 where things stand, what's open between us, and what needs me. Then let's "
        "work on it.",
        {brevane::text::Outside{name}});
    // The question is composed before this switch, because tabChanged triggers recompute, which
    // can rewrite m_name. Without an engine only the tab changes.
    state->setTab(KivAppState::Tab::agent);
    if (auto *engine = state->agentEngine()) engine->begin(question);
}

void KivPersonPageModel::openMessages() {
    if (m_state) m_state->openMessages(m_handleID.toStdString(), "");
}

void KivPersonPageModel::toggleMute() {
    // Flips the value from the last recompute; m_muted itself follows when the state reports the
    // change.
    if (m_state) m_state->setMuted(m_handleID.toStdString(), !m_muted);
}

// Reads the memory rather than m_memoryText, so the placeholder never lands in the editor as if it
// were a note.
QString KivPersonPageModel::noteForEditing() const {
    return m_state ? qs(m_state->agentMemory().note(m_handleID.toStdString())) : QString();
}

void KivPersonPageModel::saveNote(const QString &text) {
    if (!m_state) return;
    // Only the core memory takes writes; the stand-in keeps no notes.
    if (auto *core = dynamic_cast<lumora::KivAgentMemoryAdapter *>(&m_state->agentMemory()))
        core->memory().set(brevane::text::trim(text.toStdString()), m_handleID.toStdString());
    // No signal for memory changes is connected in setAppState, so the page is refreshed by hand.
    recompute();
}
