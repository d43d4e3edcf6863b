// Relationship groups (exclusive: one per handle) and saved lists (live or fixed): reading and
// changing them, accepting classifier suggestions and type proposals, and a person's thread.
// Every change is saved at once.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "LumoraKivApp/state/KivOrderings.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>

using lumora::KivRelationshipGroup;
using lumora::KivSavedSmartList;

// Orders a copy, so the stored vector keeps its own order, in which new groups are appended at the
// end.
std::vector<KivRelationshipGroup> KivAppState::relationshipGroups() const {
    auto groups = m_dispositions.relationshipGroups;
    lumora::KivOrderings::relationshipGroups(groups);
    return groups;
}

// Membership is kept in primaryGroupByHandle, not in the group, so this starts from every
// relationship and drops those with no entry or with another group's id. A filed handle that has
// no relationship does not appear.
std::vector<KivAppState::Relationship> KivAppState::members(const KivRelationshipGroup &group) const {
    auto list = allRelationships();
    std::erase_if(list, [this, &group](const Relationship &r) {
        const auto entry = m_dispositions.primaryGroupByHandle.find(r.handleID);
        return entry == m_dispositions.primaryGroupByHandle.end() || entry->second != group.id;
    });
    return list;
}

// Two lookups: handle to group id, then id to group. An id that matches no stored group reads the
// same as an ungrouped handle.
std::optional<KivRelationshipGroup> KivAppState::group(const std::string &handleID) const {
    const auto entry = m_dispositions.primaryGroupByHandle.find(handleID);
    if (entry == m_dispositions.primaryGroupByHandle.end()) return std::nullopt;
    for (const auto &g : m_dispositions.relationshipGroups)
        if (g.id == entry->second) return g;
    return std::nullopt;
}

void KivAppState::createGroup(const std::string &name, const std::string &symbol,
                              lumora::KivGroupAccent accent, lumora::KivNamedBy namedBy) {
    std::string trimmed = brevane::text::trim(name);
    // A blank name creates nothing and saves nothing. Duplicate names are not refused here;
    // createStarterLists checks for them before it calls.
    if (trimmed.empty()) return;
    m_dispositions.relationshipGroups.push_back(KivRelationshipGroup{
        brevane::makeUUID(), std::move(trimmed), symbol, accent, std::nullopt, m_clock(), namedBy});
    dispositionsDidChange();
    saveDispositions();
}

void KivAppState::deleteGroup(const KivRelationshipGroup &group) {
    std::erase_if(m_dispositions.relationshipGroups,
                  [&group](const KivRelationshipGroup &g) { return g.id == group.id; });
    // The entries go with the group. Left behind, they would keep an id that no group has, while
    // the handles still counted as grouped in applyStarterAssignments and acceptTypeProposal.
    std::erase_if(m_dispositions.primaryGroupByHandle,
                  [&group](const auto &entry) { return entry.second == group.id; });
    dispositionsDidChange();
    saveDispositions();
}

// Without a groupID the handle becomes ungrouped. With one, the single entry per handle is
// overwritten, which also takes the handle out of its earlier group. The id is stored without
// checking that such a group exists.
void KivAppState::fileInGroup(const std::string &handleID, std::optional<std::string> groupID) {
    // In place: the decisions are not copied for one entry.
    if (groupID)
        m_dispositions.primaryGroupByHandle.insert_or_assign(handleID, std::move(*groupID));
    else
        m_dispositions.primaryGroupByHandle.erase(handleID);
    dispositionsDidChange();
    saveDispositions();
}

namespace {

// The pointer leads into the vector itself, so callers edit the stored list in place; it must not
// be kept across an insertion or removal. Null means no list has that id.
KivSavedSmartList *findList(std::vector<KivSavedSmartList> &lists, const std::string &id) {
    const auto found =
        std::find_if(lists.begin(), lists.end(), [&id](const KivSavedSmartList &l) { return l.id == id; });
    return found == lists.end() ? nullptr : &*found;
}

bool holds(const std::vector<std::string> &members, const std::string &handleID) {
    return std::find(members.begin(), members.end(), handleID) != members.end();
}

} // namespace

// True means the handle is in the list afterwards, so a handle already there also returns true,
// but without a save. False means the list is unknown or live.
bool KivAppState::addToSmartList(const std::string &handleID, const std::string &listID) {
    KivSavedSmartList *list = findList(m_dispositions.savedSmartLists, listID);
    if (!list || !list->memberHandleIDs) return false; // a live list takes no manual members
    if (holds(*list->memberHandleIDs, handleID)) return true;
    list->memberHandleIDs->push_back(handleID);
    dispositionsDidChange();
    saveDispositions();
    return true;
}

// Unlike addToSmartList, true here means something was actually removed; a handle that was not a
// member returns false and nothing is saved.
bool KivAppState::removeFromSmartList(const std::string &handleID, const std::string &listID) {
    KivSavedSmartList *list = findList(m_dispositions.savedSmartLists, listID);
    if (!list || !list->memberHandleIDs || !holds(*list->memberHandleIDs, handleID)) return false;
    std::erase(*list->memberHandleIDs, handleID); // an emptied list stays fixed
    dispositionsDidChange();
    saveDispositions();
    return true;
}

// Returns nothing only for a blank name or definition. When a list with the same name and
// definition exists, ignoring case, that one is returned unchanged and handleIDs is ignored: "
// VIPs " finds a stored "vips" if the definitions match too.
std::optional<KivSavedSmartList>
KivAppState::createSmartList(const std::string &name, const std::string &definition,
                             const std::optional<std::vector<std::string>> &handleIDs,
                             lumora::KivNamedBy namedBy) {
    std::string trimmedName = brevane::text::trim(name);
    std::string trimmedQuery = brevane::text::trim(definition);
    if (trimmedName.empty() || trimmedQuery.empty()) return std::nullopt;
    const std::string lowerName = brevane::text::lower(trimmedName);
    const std::string lowerQuery = brevane::text::lower(trimmedQuery);
    for (const auto &list : m_dispositions.savedSmartLists)
        if (brevane::text::lower(list.name) == lowerName && brevane::text::lower(list.query) == lowerQuery)
            return list;

    // Left unset, this makes a live list. Once handleIDs is given it is set, even if no handle
    // survives the filter, and the result is a fixed list with no members.
    std::optional<std::vector<std::string>> members;
    if (handleIDs) {
        std::set<std::string> known;
        for (const auto &r : allRelationships())
            known.insert(r.handleID);
        members.emplace();
        // Unknown handles are dropped and repeats kept once, in the order given: a, x, b, a with x
        // unknown becomes a, b.
        for (const auto &handle : *handleIDs)
            if (known.contains(handle) && !holds(*members, handle)) members->push_back(handle);
    }
    // Counted before members is moved into the list below. A live list reports 0.
    const auto memberCount = members ? members->size() : 0;
    KivSavedSmartList list{brevane::makeUUID(),
                           std::move(trimmedName),
                           std::move(trimmedQuery),
                           std::move(members),
                           m_clock(),
                           namedBy};
    m_dispositions.savedSmartLists.push_back(list);
    dispositionsDidChange();
    saveDispositions();
    usageEvent("kiv_action_created", "smart_list", static_cast<double>(memberCount));
    return list;
}

// The target is the group passed in, else the first group with the suggestion's category, else a
// new group made for that category.
void KivAppState::acceptSuggestion(const brevane::KivRelationshipClassifier::Suggestion &suggestion,
                                   const std::optional<KivRelationshipGroup> &into) {
    auto &groups = m_dispositions.relationshipGroups;
    std::string targetID;
    if (into) {
        targetID = into->id;
    } else if (const auto same = std::find_if(groups.begin(), groups.end(),
                                              [&suggestion](const KivRelationshipGroup &g) {
                                                  return g.category && *g.category == suggestion.category;
                                              });
               same != groups.end()) {
        targetID = same->id;
    } else {
        groups.push_back(KivRelationshipGroup::suggested(suggestion.category, m_clock()));
        // The id is copied as a string, so it does not depend on where the vector keeps its
        // elements.
        targetID = groups.back().id;
    }
    // Overwrites any earlier group of the handle, unlike acceptTypeProposal, which leaves an
    // existing entry alone.
    m_dispositions.primaryGroupByHandle.insert_or_assign(suggestion.handleID, targetID);
    // An accepted suggestion is recorded among the dismissed ids as well.
    m_dispositions.dismissedSuggestionIDs.insert(suggestion.id);
    dispositionsDidChange();
    saveDispositions();
}

void KivAppState::finishGroupingOnboarding() {
    m_dispositions.groupingOnboardingCompleted = true;
    dispositionsDidChange();
    saveDispositions();
}

void KivAppState::acceptTypeProposal(const brevane::KivTypeProposal &proposal) {
    auto &groups = m_dispositions.relationshipGroups;
    // Cycles through the accents by the number of groups before the new one is added: with six
    // accents, the seventh group would get index 6 % 6 = 0, the first accent again.
    const auto accent = lumora::kAllGroupAccents.at(groups.size() % lumora::kAllGroupAccents.size());
    // Drafted by a model from message samples: other people's words.
    groups.push_back(KivRelationshipGroup{brevane::makeUUID(), proposal.name, proposal.symbol, accent,
                                          std::nullopt, m_clock(), lumora::KivNamedBy::outside});
    for (const auto &handle : proposal.handleIDs)
        m_dispositions.primaryGroupByHandle.try_emplace(handle, groups.back().id); // an earlier group wins
    // Removal works on a copy, so m_typeProposals stays whole until the setter replaces it, and a
    // proposal that refers into it can still be read during the removal.
    auto proposals = m_typeProposals;
    std::erase_if(proposals, [&proposal](const brevane::KivTypeProposal &p) { return p.id == proposal.id; });
    // The flag is set directly rather than through finishGroupingOnboarding, so the group, its
    // members and the flag go out in one save.
    if (proposals.empty()) m_dispositions.groupingOnboardingCompleted = true;
    setTypeProposals(std::move(proposals));
    dispositionsDidChange();
    saveDispositions();
}

void KivAppState::skipTypeProposal(const brevane::KivTypeProposal &proposal) {
    auto proposals = m_typeProposals;
    std::erase_if(proposals, [&proposal](const brevane::KivTypeProposal &p) { return p.id == proposal.id; });
    // Read before the move, after which proposals can no longer be relied on. Skipping a proposal
    // while others remain saves nothing; skipping the last one finishes the onboarding.
    const bool none = proposals.empty();
    setTypeProposals(std::move(proposals));
    if (none) finishGroupingOnboarding();
}

// Returns a copy of the first matching thread, messages included, so changes to it do not reach
// the state.
std::optional<brevane::ContactThread> KivAppState::thread(const std::string &handleID) const {
    for (const auto &t : threads())
        if (t.handleID == handleID) return t;
    return std::nullopt;
}
