// Relationships: one summary per direct thread, and every read-only view built on them (the
// People list, its overview, quiet and ungrouped people, suggestions, display names, starter
// questions). The summaries, the visible work by handle and the overview come from the state's
// KivRelationshipCache; the saved lists' members and the memory notes are asked on each read.
#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/state/KivSampleNames.hpp"

#include "LumoraKivApp/state/KivOrderings.hpp"
#include "LumoraKivApp/state/KivRelationshipCache.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/foundation/Visible.hpp"
#include "Brevane/work/PriorityInbox.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace {

using Relationship = KivAppState::Relationship;
using Cache = lumora::KivRelationshipCache;

// 30 × 86,400 seconds. It is counted back from the present moment, not from midnight, so both
// cutoffs built from it move with the clock.
constexpr double kThirtyDays = 2'592'000; // seconds
// The sample contact the demo's starter question names.
constexpr std::string_view kDemoContactFirstName = lumora::KivSampleNames::contact(3).firstName;

} // namespace

std::vector<Relationship> KivAppState::allRelationships() const {
    const auto &kept = Cache::of(*this);
    std::vector<Relationship> all;
    all.reserve(kept.size());
    for (const auto &person : kept.people)
        all.push_back(person->summary());
    return all;
}

// A note of nothing but whitespace counts as no note, so blanking a note has the same effect here
// as removing it.
bool KivAppState::hasMemoryNote(const std::string &handleID) const {
    const std::string note = m_agentMemory->note(handleID);
    return !note.empty() && !brevane::text::trim(note).empty();
}

bool KivAppState::isFixedListMember(const std::string &handleID) const {
    // A list without memberHandleIDs is passed over; that test must stay ahead of the dereference.
    return std::any_of(m_dispositions.savedSmartLists.begin(), m_dispositions.savedSmartLists.end(),
                       [&handleID](const lumora::KivSavedSmartList &list) {
                           return list.memberHandleIDs &&
                                  std::find(list.memberHandleIDs->begin(), list.memberHandleIDs->end(),
                                            handleID) != list.memberHandleIDs->end();
                       });
}

// The cheap tests first: a memory note is a file read.
bool KivAppState::isPeopleRelationship(const Relationship &r) const {
    const auto &d = m_dispositions;
    // A muted or grouped handle counts whatever its messages say, so muting someone does not take
    // them out of the people.
    if (d.mutedHandles.contains(r.handleID) || d.primaryGroupByHandle.contains(r.handleID)) return true;
    // One message each way is enough: 1 sent and 1 received passes, while 0 sent and 12 received
    // falls through to the lists and the note. A likely spam handle falls through as well, and can
    // still count by being listed or noted.
    if (r.sentMessages >= 1 && r.receivedMessages >= 1 &&
        !brevane::PriorityInbox::isLikelySpamHandle(r.handleID))
        return true;
    return isListedOrNoted(r.handleID);
}

bool KivAppState::isEstablishedRelationship(const Relationship &r) const {
    if (m_dispositions.primaryGroupByHandle.contains(r.handleID)) return true;
    // All three bounds must hold: 25 sent and 5 received passes at 30, but 26 and 4 does not,
    // though the total is the same. Unlike the people test, being muted does not help here.
    if (r.totalMessages >= 30 && r.sentMessages >= 5 && r.receivedMessages >= 5) return true;
    return isListedOrNoted(r.handleID);
}

bool KivAppState::isListedOrNoted(const std::string &handleID) const {
    // The lists are searched in memory; the note is asked only when no list has the handle.
    return isFixedListMember(handleID) || hasMemoryNote(handleID);
}

std::vector<Relationship> KivAppState::peopleRelationships() const {
    const auto &kept = Cache::of(*this);
    std::vector<Relationship> people;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto &handle = kept.handle(i);
        // The cached entry's flag is taken first, and the lists and note are asked only when it is
        // false. This keeps file reads down to the people whose place depends on them.
        if (kept.entry(i).person || isListedOrNoted(handle)) people.push_back(kept.person(i));
    }
    return people;
}

bool KivAppState::isQuiet(const Relationship &r, brevane::Date cutoff) const {
    // The established test stands last because it may read a note. The comparison is strict: a
    // last message exactly at the cutoff is not yet quiet.
    return r.openLoopCount == 0 && !m_dispositions.mutedHandles.contains(r.handleID) &&
           r.lastMessageAt < cutoff && isEstablishedRelationship(r);
}

std::vector<Relationship> KivAppState::quietRelationships() const {
    // Taken once, so that everybody is measured against the same instant.
    const brevane::Date cutoff = m_clock().adding(-kThirtyDays);
    std::vector<Relationship> quiet;
    for (const auto &person : Cache::of(*this).people)
        if (isQuiet(person->summary(), cutoff)) quiet.push_back(person->summary());
    lumora::KivOrderings::quietRelationships(quiet);
    return quiet;
}

std::vector<Relationship> KivAppState::relationships() const {
    const auto &kept = Cache::of(*this);
    // Pointers into the cache's summaries are what gets ordered; each summary is copied once, into
    // the returned list, which then no longer depends on the cache.
    std::vector<const Relationship *> order;
    for (const std::size_t i : Cache::matching(*this, kept))
        order.push_back(&kept.person(i));
    lumora::KivOrderings::relationships(order, m_relationshipFilter, m_dispositions.mutedHandles);
    std::vector<Relationship> list;
    list.reserve(order.size());
    for (const auto *r : order)
        list.push_back(*r);
    return list;
}

KivAppState::RelationshipOverview KivAppState::relationshipOverview() const {
    const brevane::Date now = m_clock();
    // Not const, since the overview worked out below is stored back into the cache, even from this
    // const method.
    auto &kept = Cache::of(*this);
    // The kept overview serves while the time lies within from and until, both included, and each
    // note answer it rested on is unchanged. The time is tested first, so an expired overview
    // costs no note reads; a clock set back before from also forces a new count.
    if (const auto &overview = kept.overview;
        overview && overview->from <= now && now <= overview->until &&
        std::all_of(overview->notes.begin(), overview->notes.end(),
                    [this](const auto &note) { return hasMemoryNote(note.first) == note.second; }))
        return overview->value;
    // The threads' share holds across decisions; who counts is worked out here.
    const auto &reach = Cache::reach(*this, kept, now);
    // The count holds from now until the moment the threads' share runs out; notes fills up as the
    // loop asks for them.
    Cache::Overview made{{}, now, reach.until, {}};
    const brevane::Date first = now.adding(-kThirtyDays);
    std::vector<char> counted(kept.factCount, 0); // by the place of each person's thread
    RelationshipOverview &overview = made.value;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto &handle = kept.handle(i);
        const auto &entry = kept.entry(i);
        std::optional<bool> note; // asked at most once, and remembered for the next read's check
        const auto hasNote = [&] {
            // Only answers that were asked for are recorded. Someone counted by the cached flag
            // who wrote three days ago never reaches the note, so a note added for them later
            // cannot change the numbers and need not be checked.
            if (!note) made.notes.emplace_back(handle, *(note = hasMemoryNote(handle)));
            return *note;
        };
        // The same rule as peopleRelationships, but through hasNote, so the answer is recorded.
        // Calling isListedOrNoted here would leave the stored overview unaware of a changed note.
        if (!entry.person && !isFixedListMember(handle) && !hasNote()) continue;
        ++overview.relationshipCount;
        counted[kept.people[i]->fact] = 1;
        // At or after first is touched, before it may be quiet, so nobody is in both counts.
        // Someone with an open loop or muted can be in neither.
        if (kept.lastAt(i) >= first) ++overview.touchedLast30Days;
        // Mirrors isQuiet on the cached values; a change to one rule has to be made in the other,
        // or the count and the list will disagree.
        if (kept.loops(i) == 0 && !entry.muted && kept.lastAt(i) < first &&
            (entry.established || isFixedListMember(handle) || hasNote()))
            ++overview.quietCount;
    }
    // A thread counts when anyone of its handle does.
    for (const auto &places : reach.previous)
        if (std::any_of(places.begin(), places.end(),
                        [&counted](std::size_t at) { return counted[at] != 0; }))
            ++overview.touchedPrevious30Days;
    overview.needYouCount = static_cast<std::int64_t>(kept.openWork().size());
    // The reference named overview points into made, which is moved from here, so the result is
    // read back from the cache.
    kept.overview = std::move(made);
    return kept.overview->value;
}

std::vector<Relationship> KivAppState::ungroupedRelationships() const {
    // A copy, so erasing from it leaves the cached summaries alone. The people test is not
    // applied: every thread without a group stays.
    auto list = allRelationships();
    std::erase_if(list, [this](const Relationship &r) {
        return m_dispositions.primaryGroupByHandle.contains(r.handleID);
    });
    return list;
}

std::vector<brevane::KivRelationshipClassifier::Suggestion> KivAppState::groupingSuggestions() const {
    if (!m_flags.isDemoMode) return {};
    auto suggestions = m_neighbours.classifier->suggestions(threads(), m_clock());
    // Grouping is matched by handle, a dismissal by the suggestion's own id.
    std::erase_if(suggestions, [this](const brevane::KivRelationshipClassifier::Suggestion &s) {
        return m_dispositions.primaryGroupByHandle.contains(s.handleID) ||
               m_dispositions.dismissedSuggestionIDs.contains(s.id);
    });
    return suggestions;
}

std::string KivAppState::displayName(const std::string &handleID,
                                     const std::optional<std::string> &fallback) const {
    return displayNameIn(*m_names, m_threadNames, *m_nameless, handleID, fallback);
}

std::optional<std::string> KivAppState::givenName(const std::string &handleID,
                                                  const std::optional<std::string> &fallback) const {
    return givenNameIn(*m_names, m_threadNames, handleID, fallback);
}

std::string KivAppState::displayNameIn(const std::map<std::string, std::string> &names,
                                       const std::unordered_map<std::string, std::string> &threadNames,
                                       const brevane::NamelessNames &nameless, const std::string &handleID,
                                       const std::optional<std::string> &fallback) {
    // Without a usable given name the answer comes from nameless, so callers need no empty case of
    // their own.
    if (auto given = givenNameIn(names, threadNames, handleID, fallback)) return std::move(*given);
    return nameless.nameOf(handleID);
}

std::optional<std::string>
KivAppState::givenNameIn(const std::map<std::string, std::string> &names,
                         const std::unordered_map<std::string, std::string> &threadNames,
                         const std::string &handleID, const std::optional<std::string> &fallback) {
    const auto known = names.find(handleID);
    // The names map wins, then the caller's fallback, then the thread's own name. One source is
    // chosen before its text is tested: a known name that draws nothing gives nullopt even when
    // the fallback is "Ana".
    std::optional<std::string> candidate = known != names.end() ? std::optional(known->second) : fallback;
    if (known == names.end() && !fallback)
        if (const auto own = threadNames.find(handleID); own != threadNames.end()) candidate = own->second;
    if (candidate && brevane::text::drawsNothing(*candidate)) return std::nullopt;
    return candidate;
}

std::unordered_map<std::string, std::string>
KivAppState::threadNamesOf(const std::vector<brevane::ContactThread> &threads) {
    // When several threads share a handle, the first one with a name keeps its place, because
    // try_emplace ignores later ones.
    std::unordered_map<std::string, std::string> names;
    for (const auto &thread : threads)
        if (thread.displayName) names.try_emplace(thread.handleID, *thread.displayName);
    return names;
}

void KivAppState::nameTheNameless() {
    // The new names are built with the current ones as input, so the old object must live until of
    // has returned; replace runs only after that.
    m_drops.replace(m_nameless, brevane::NamelessNames::of(threads(), *m_names, *m_people, m_nameless.get()));
    nameThreads();
}

void KivAppState::nameThreads() { m_threadNames = threadNamesOf(threads()); }

std::vector<brevane::text::Line> KivAppState::suggestedAgentQuestions() const {
    using brevane::text::Line;
    using brevane::text::Outside;
    if (m_flags.isDemoMode)
        return {Line::compose("Where is there hidden momentum across my network?"),
                Line::compose("Who could help with {}\u2019s next move?",
                              {brevane::text::Ours{kDemoContactFirstName}}),
                Line::compose("Build a list of brand partners worth re-engaging")};
    std::vector<Line> questions;
    const auto visible = visibleWorkItems();
    if (!visible.empty()) {
        // The item's own display name is the fallback, used when the names map does not know the
        // handle.
        const std::string name = displayName(visible.front().handleID, visible.front().displayName);
        questions.push_back(Line::compose("Draft my reply to {}", {Outside{name}}));
    }
    const auto all = allRelationships();
    if (!all.empty()) questions.push_back(Line::compose("Catch me up on {}", {Outside{all.front().name}}));
    questions.push_back(Line::compose("Who am I letting slip?"));
    questions.push_back(Line::compose("Build a list of everyone I owe a reply"));
    // Two to four questions exist by now. With both work and people there are four and the list of
    // owed replies drops off; with neither, the min keeps resize from adding blank lines.
    questions.resize(std::min<std::size_t>(questions.size(), 3));
    return questions;
}
