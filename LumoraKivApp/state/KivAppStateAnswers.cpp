// List requests in words answered without the model: a named group first, then the list
// parser; the same evaluation gives the members of every live saved list.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "LumoraKivApp/state/KivOrderings.hpp"
#include "LumoraKivApp/state/KivRelationshipCache.hpp"
#include "LumoraKivApp/state/KivSmartListMatch.hpp"
#include "LumoraKivApp/state/KivVisibleWork.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>

namespace KivSmartListQuery = brevane::KivSmartListQuery;

namespace {

constexpr const char *kRefreshNote = "It updates whenever Ostrel refreshes Messages.";

} // namespace

// Works from the words alone and changes no state. A request that names a group never reaches the
// parser, even if it also holds words the parser would understand. Both paths set canSave, which
// saveSmartList() requires; when neither fits, the result carries a hint and no contacts.
KivAppState::AgentResult KivAppState::answerAgent(const std::string &request) const {
    AgentResult result;
    result.id = brevane::makeUUID();
    result.query = brevane::text::trim(request);
    const std::string match = brevane::text::lower(result.query);

    if (const auto g = lumora::KivSmartListMatch::groupNamedIn(*this, match)) {
        result.title = g->name;
        result.titleNamedBy = g->namedBy;
        result.contacts = members(*g);
        result.canSave = true;
        result.summary = brevane::text::counted(static_cast<long long>(result.contacts.size()), "contact is",
                                                "contacts are") +
                         " in this relationship group. " + kRefreshNote;
        return result;
    }

    const auto parsed = KivSmartListQuery::parse(result.query);
    if (!parsed) {
        result.title = "I couldn't build that list yet";
        result.summary =
            "Try asking about open loops, promises, requests, recent activity, new contacts, quiet "
            "contacts, or one of your relationship groups.";
        return result;
    }
    result.contacts = contactsMatching(parsed->intent);
    result.title = parsed->title;
    result.canSave = true;
    result.summary = brevane::text::counted(static_cast<long long>(result.contacts.size()), "contact matches",
                                            "contacts match") +
                     " this live view. " + kRefreshNote;
    return result;
}

// Looks for each group's name as a plain run of characters in a request the caller has already
// lower-cased. The first hit in the order of relationshipGroups() wins, so a request naming two
// groups gets the earlier one.
std::optional<lumora::KivRelationshipGroup>
lumora::KivSmartListMatch::groupNamedIn(const KivAppState &state, const std::string &lowerRequest) {
    for (auto &g : state.relationshipGroups()) {
        // A blank name is contained in every request; such a group answers none.
        const std::string name = brevane::text::lower(brevane::text::trim(g.name));
        if (name.empty() || lowerRequest.find(brevane::text::lower(g.name)) == std::string::npos) continue;
        return std::move(g);
    }
    return std::nullopt;
}

std::vector<KivAppState::Relationship>
KivAppState::contactsMatching(const KivSmartListQuery::Intent &intent) const {
    auto list = allRelationships();
    // The matcher is built once, in the capture, so the open work is scanned once for the list and
    // not again for each contact. Contacts that stay keep their order from allRelationships().
    std::erase_if(list, [keeps = lumora::KivSmartListMatch::matcher(*this, intent)](const Relationship &r) {
        return !keeps(r);
    });
    return list;
}

// Does the costly part up front and returns a test that owns copies of the kind, time, span and
// handles. The test can outlive state and intent, but it doesn't see work that changes after it
// was built.
std::function<bool(const KivAppState::Relationship &)>
lumora::KivSmartListMatch::matcher(const KivAppState &state, const KivSmartListQuery::Intent &intent) {
    using Kind = KivSmartListQuery::Intent::Kind;
    const brevane::Date now = state.now();
    const double span = static_cast<double>(intent.days) * brevane::kSecondsPerDay;
    std::set<std::string> handles; // for the intents that go by open work
    // An absent kind takes work of every kind. Only visible work counts, and a contact with
    // several such items goes into the set once.
    const auto workOfKind = [&](std::optional<brevane::KivWorkQueue::Kind> kind) {
        for (const auto &item : state.allWorkItems())
            if ((!kind || item.kind == *kind) && KivVisibleWork::shows(state, item, now))
                handles.insert(item.handleID);
    };
    switch (intent.kind) {
    case Kind::openLoops:
        workOfKind(std::nullopt);
        // There is only an upper limit, so overdue reminders count too: one due yesterday or in 20
        // hours brings its contact in, one due in 30 hours does not.
        for (const auto &reminder : state.activeReminders())
            if (reminder.dueAt <= now.adding(brevane::kSecondsPerDay)) handles.insert(reminder.handleID);
        break;
    case Kind::requests:
        workOfKind(brevane::KivWorkQueue::Kind::request);
        break;
    case Kind::replies:
        workOfKind(brevane::KivWorkQueue::Kind::reply);
        break;
    case Kind::promises:
        workOfKind(brevane::KivWorkQueue::Kind::promise);
        break;
    default:
        break;
    }
    return [kind = intent.kind, now, span, handles = std::move(handles)](const KivAppState::Relationship &r) {
        switch (kind) {
        case Kind::active:
            // Both this test and the quiet one include the limit: with 14 days, a last message
            // exactly 14 days old makes the contact active and quiet alike.
            return now.since(r.lastMessageAt) <= span;
        case Kind::quiet:
            return now.since(r.lastMessageAt) >= span;
        case Kind::fresh:
            return now.since(r.firstMessageAt) <= span;
        case Kind::all:
            return true;
        case Kind::openLoops:
        case Kind::requests:
        case Kind::replies:
        case Kind::promises:
            return handles.contains(r.handleID);
        }
        return false;
    };
}

// A list without member handles is live and runs its query again on each call. One with them is
// fixed: an empty set of members gives no contacts rather than a new search, and members no longer
// among allRelationships() drop out.
std::vector<KivAppState::Relationship> KivAppState::contacts(const lumora::KivSavedSmartList &list) const {
    if (!list.memberHandleIDs) return answerAgent(list.query).contacts;
    const std::set<std::string> members(list.memberHandleIDs->begin(), list.memberHandleIDs->end());
    auto contacts = allRelationships();
    std::erase_if(contacts, [&members](const Relationship &r) { return !members.contains(r.handleID); });
    // A handle named twice (two people merged into one) shows once, at its first place.
    lumora::KivOrderings::byMemberPosition(contacts, *list.memberHandleIDs);
    return contacts;
}

// Counts what contacts() would return by testing the cached summaries in place, without building
// the filtered list. The branches follow the order of contacts() and answerAgent(); a change to
// how those pick people is needed here too, or number and list drift apart.
std::size_t lumora::KivSmartListMatch::count(const KivAppState &state, const KivSavedSmartList &list) {
    const auto &people = KivRelationshipCache::of(state).people;
    const auto counted = [&people](const auto &keeps) {
        return static_cast<std::size_t>(std::count_if(
            people.begin(), people.end(), [&keeps](const auto &p) { return keeps(p->summary()); }));
    };
    if (list.memberHandleIDs) {
        const std::set<std::string> members(list.memberHandleIDs->begin(), list.memberHandleIDs->end());
        return counted(
            [&members](const KivAppState::Relationship &r) { return members.contains(r.handleID); });
    }
    // As answerAgent(list.query) finds its contacts.
    const std::string request = brevane::text::trim(list.query);
    if (const auto g = groupNamedIn(state, brevane::text::lower(request))) {
        const auto &filed = state.dispositions().primaryGroupByHandle;
        return counted([&filed, &id = g->id](const KivAppState::Relationship &r) {
            const auto entry = filed.find(r.handleID);
            return entry != filed.end() && entry->second == id;
        });
    }
    const auto parsed = KivSmartListQuery::parse(request);
    return parsed ? counted(matcher(state, parsed->intent)) : 0;
}

void KivAppState::saveSmartList(const AgentResult &result) {
    if (!result.canSave) return;
    const std::string query = brevane::text::lower(result.query);
    // Only the request is compared, without regard to case: "Quiet contacts" is not saved again
    // after "quiet contacts", whatever the titles.
    for (const auto &list : m_dispositions.savedSmartLists)
        if (brevane::text::lower(list.query) == query) return; // a request is saved once
    // Stays absent for an answer made from words, which makes the list live. For a model answer it
    // is set before the loop, so that even one without people is stored as a fixed, empty list.
    std::optional<std::vector<std::string>> handles;
    if (result.isIntelligent) {
        // The model's people are kept as they were found: a fixed list.
        handles.emplace();
        for (const auto &r : result.contacts)
            handles->push_back(r.handleID);
    }
    createSmartList(result.title, result.query, handles, result.titleNamedBy);
}
