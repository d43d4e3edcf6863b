// Relationships: one summary per direct thread, and every read-only view built on them (the
// People list, its overview, quiet and ungrouped people, suggestions, display names, starter
// questions). Nothing is cached: each read recomputes from the published state.
#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/state/KivSampleNames.hpp"

#include "LumoraKivApp/state/KivOrderings.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/work/PriorityInbox.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

using Relationship = KivAppState::Relationship;

constexpr double kThirtyDays = 2'592'000; // seconds
// The sample contact the demo's starter question names.
constexpr std::string_view kDemoContactFirstName = lumora::KivSampleNames::contact(3).firstName;

} // namespace

std::optional<KivAppState::Relationship> KivAppState::relationship(const brevane::ContactThread &thread,
                                                                   std::int64_t openLoopCount) const {
    if (m_privateChannelHandleIDs.contains(thread.handleID) || thread.messages.empty()) return std::nullopt;
    const auto &first = thread.messages.front();
    const auto &last = thread.messages.back();
    const auto sent = std::count_if(thread.messages.begin(), thread.messages.end(),
                                    [](const brevane::RawMessage &m) { return m.isFromMe; });
    const auto total = static_cast<std::int64_t>(thread.messages.size());
    return Relationship{thread.handleID,
                        thread.handleID,
                        displayName(thread.handleID, thread.displayName),
                        first.date,
                        last.date,
                        last.text,
                        last.isFromMe,
                        total,
                        static_cast<std::int64_t>(sent),
                        total - static_cast<std::int64_t>(sent),
                        openLoopCount};
}

std::vector<Relationship> KivAppState::allRelationships() const {
    std::unordered_map<std::string, std::int64_t> openLoops;
    for (const auto &item : visibleWorkItems())
        ++openLoops[item.handleID];
    std::vector<Relationship> all;
    all.reserve(m_threads.size());
    for (const auto &thread : m_threads) {
        const auto count = openLoops.find(thread.handleID);
        if (auto r = relationship(thread, count == openLoops.end() ? 0 : count->second))
            all.push_back(std::move(*r));
    }
    lumora::KivOrderings::allRelationships(all);
    return all;
}

bool KivAppState::hasMemoryNote(const std::string &handleID) const {
    const std::string note = m_agentMemory->note(handleID);
    return !note.empty() && !brevane::text::trim(note).empty();
}

bool KivAppState::isFixedListMember(const std::string &handleID) const {
    return std::any_of(m_dispositions.savedSmartLists.begin(), m_dispositions.savedSmartLists.end(),
                       [&handleID](const lumora::KivSavedSmartList &list) {
                           return list.memberHandleIDs &&
                                  std::find(list.memberHandleIDs->begin(), list.memberHandleIDs->end(),
                                            handleID) != list.memberHandleIDs->end();
                       });
}

bool KivAppState::isPeopleRelationship(const Relationship &r) const {
    const auto &d = m_dispositions;
    if (d.mutedHandles.contains(r.handleID) || d.primaryGroupByHandle.contains(r.handleID)) return true;
    if (isFixedListMember(r.handleID) || hasMemoryNote(r.handleID)) return true;
    if (brevane::PriorityInbox::isLikelySpamHandle(r.handleID)) return false;
    return r.sentMessages >= 1 && r.receivedMessages >= 1;
}

bool KivAppState::isEstablishedRelationship(const Relationship &r) const {
    if (m_dispositions.primaryGroupByHandle.contains(r.handleID)) return true;
    if (isFixedListMember(r.handleID) || hasMemoryNote(r.handleID)) return true;
    return r.totalMessages >= 30 && r.sentMessages >= 5 && r.receivedMessages >= 5;
}

std::vector<Relationship> KivAppState::peopleRelationships() const {
    auto people = allRelationships();
    std::erase_if(people, [this](const Relationship &r) { return !isPeopleRelationship(r); });
    return people;
}

bool KivAppState::isQuiet(const Relationship &r, brevane::Date cutoff) const {
    return r.openLoopCount == 0 && !m_dispositions.mutedHandles.contains(r.handleID) &&
           r.lastMessageAt < cutoff && isEstablishedRelationship(r);
}

std::vector<Relationship> KivAppState::quietRelationships() const {
    const brevane::Date cutoff = m_clock().adding(-kThirtyDays);
    auto quiet = allRelationships();
    std::erase_if(quiet, [this, cutoff](const Relationship &r) { return !isQuiet(r, cutoff); });
    lumora::KivOrderings::quietRelationships(quiet);
    return quiet;
}

std::vector<Relationship> KivAppState::relationships() const {
    const std::string query = brevane::text::lower(brevane::text::trim(m_relationshipSearch));
    if (m_relationshipFilter == RelationshipFilter::groups) return {};
    const auto all = allRelationships();
    std::vector<Relationship> list;
    if (query.empty()) {
        for (const auto &r : all)
            if (isPeopleRelationship(r)) list.push_back(r);
    } else {
        // A search also reaches one-way and likely-spam histories; the handle itself is not searched.
        for (const auto &r : all)
            if (brevane::text::lower(r.name).find(query) != std::string::npos ||
                brevane::text::lower(r.lastMessagePreview).find(query) != std::string::npos)
                list.push_back(r);
    }
    const auto &muted = m_dispositions.mutedHandles;
    switch (m_relationshipFilter) {
    case RelationshipFilter::all:
    case RelationshipFilter::groups:
        break;
    case RelationshipFilter::needsYou:
        std::erase_if(list, [&muted](const Relationship &r) {
            return r.openLoopCount < 1 || muted.contains(r.handleID);
        });
        break;
    case RelationshipFilter::quiet: {
        // The handles of quietRelationships(), taken from the list already made.
        const brevane::Date cutoff = m_clock().adding(-kThirtyDays);
        std::unordered_set<std::string_view> quiet;
        for (const auto &r : all)
            if (isQuiet(r, cutoff)) quiet.insert(r.handleID);
        std::erase_if(list, [&quiet](const Relationship &r) { return !quiet.contains(r.handleID); });
        break;
    }
    case RelationshipFilter::personal:
        std::erase_if(list, [&muted](const Relationship &r) { return !muted.contains(r.handleID); });
        break;
    }
    lumora::KivOrderings::relationships(list, m_relationshipFilter, muted);
    return list;
}

KivAppState::RelationshipOverview KivAppState::relationshipOverview() const {
    const brevane::Date now = m_clock();
    const brevane::Date first = now.adding(-kThirtyDays);
    const brevane::Date second = first.adding(-kThirtyDays);
    const auto people = peopleRelationships();
    std::unordered_set<std::string_view> handles; // views into `people`
    RelationshipOverview overview;
    overview.relationshipCount = static_cast<std::int64_t>(people.size());
    for (const auto &r : people) {
        handles.insert(r.handleID);
        if (r.lastMessageAt >= first) ++overview.touchedLast30Days;
        if (isQuiet(r, first)) ++overview.quietCount;
    }
    for (const auto &thread : m_threads) {
        if (!handles.contains(thread.handleID)) continue;
        // Messages are oldest first: the first one at or after the second cut-off decides.
        const auto from =
            std::partition_point(thread.messages.begin(), thread.messages.end(),
                                 [second](const brevane::RawMessage &m) { return m.date < second; });
        if (from != thread.messages.end() && from->date < first) ++overview.touchedPrevious30Days;
    }
    std::set<std::string> waiting;
    for (const auto &item : visibleWorkItems())
        waiting.insert(item.handleID);
    overview.needYouCount = static_cast<std::int64_t>(waiting.size());
    return overview;
}

std::vector<Relationship> KivAppState::ungroupedRelationships() const {
    auto list = allRelationships();
    std::erase_if(list, [this](const Relationship &r) {
        return m_dispositions.primaryGroupByHandle.contains(r.handleID);
    });
    return list;
}

std::vector<brevane::KivRelationshipClassifier::Suggestion> KivAppState::groupingSuggestions() const {
    if (!m_flags.isDemoMode) return {};
    auto suggestions = m_neighbours.classifier->suggestions(m_threads, m_clock());
    std::erase_if(suggestions, [this](const brevane::KivRelationshipClassifier::Suggestion &s) {
        return m_dispositions.primaryGroupByHandle.contains(s.handleID) ||
               m_dispositions.dismissedSuggestionIDs.contains(s.id);
    });
    return suggestions;
}

std::string KivAppState::displayName(const std::string &handleID,
                                     const std::optional<std::string> &fallback) const {
    const auto known = m_names.find(handleID);
    const std::optional<std::string> candidate =
        known != m_names.end() ? std::optional(known->second) : fallback;
    if (candidate && !candidate->empty()) return *candidate;
    if (const auto at = handleID.find('@'); at != std::string::npos) return handleID.substr(0, at);
    const auto numerals = brevane::text::characters(brevane::text::digits(handleID));
    if (numerals.size() > 3) {
        std::string last = "\u2022\u2022\u2022 ";
        for (auto it = numerals.end() - 4; it != numerals.end(); ++it)
            last += *it;
        return last;
    }
    return "Unknown";
}

std::vector<std::string> KivAppState::suggestedAgentQuestions() const {
    if (m_flags.isDemoMode)
        return {"Where is there hidden momentum across my network?",
                "Who could help with " + std::string(kDemoContactFirstName) + "\u2019s next move?",
                "Build a list of brand partners worth re-engaging"};
    std::vector<std::string> questions;
    const auto visible = visibleWorkItems();
    if (!visible.empty())
        questions.push_back("Draft my reply to " +
                            displayName(visible.front().handleID, visible.front().displayName));
    const auto all = allRelationships();
    if (!all.empty()) questions.push_back("Catch me up on " + all.front().name);
    questions.emplace_back("Who am I letting slip?");
    questions.emplace_back("Build a list of everyone I owe a reply");
    questions.resize(std::min<std::size_t>(questions.size(), 3));
    return questions;
}
