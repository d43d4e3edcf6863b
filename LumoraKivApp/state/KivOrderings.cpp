/*
 * Reorders the state's lists in place, with comparators that are true only on a strict difference,
 * so full ties keep the incoming order under std::stable_sort. Both relationships overloads, over
 * values and over pointers, run the one peopleOrder template, which picks the order by filter.
 * Nothing is kept between calls, and only the groups filter removes elements.
 */
#include "LumoraKivApp/state/KivOrderings.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>

namespace lumora::KivOrderings {

namespace {

using Filter = KivAppStateTypes::RelationshipFilter;

// The pair lets one comparator template read values and pointers alike; the pointer form
// dereferences untested, so a pointer list must hold no null.
const Relationship &of(const Relationship &r) { return r; }
const Relationship &of(const Relationship *r) { return *r; }

// With totals 40, 40 and 12, the later lastMessageAt decides between the two 40s, and the 12 comes
// last however recent it is.
template <class Item> bool byTotalsThenNewest(const Item &x, const Item &y) {
    const Relationship &a = of(x);
    const Relationship &b = of(y);
    if (a.totalMessages != b.totalMessages) return a.totalMessages > b.totalMessages;
    return a.lastMessageAt > b.lastMessageAt;
}

// A filter value without a case here would leave the list in its incoming order.
template <class Item>
void peopleOrder(std::vector<Item> &list, Filter filter, const std::set<std::string> &mutedHandles) {
    switch (filter) {
    case Filter::all: {
        // Unmuted first, each part by totals then newest: the muted test runs once per element,
        // not once per comparison.
        const auto muted = std::stable_partition(list.begin(), list.end(), [&mutedHandles](const Item &r) {
            return !mutedHandles.contains(of(r).handleID);
        });
        // `muted` points at the first muted element, or at the end when there is none, which makes
        // the second range empty. Sorting the ranges apart keeps a muted contact with 500 messages
        // behind an unmuted one with 3.
        std::stable_sort(list.begin(), muted, byTotalsThenNewest<Item>);
        std::stable_sort(muted, list.end(), byTotalsThenNewest<Item>);
        return;
    }
    case Filter::needsYou:
        // The date is no key here: equal loops and totals keep the incoming order, even when one
        // contact wrote later.
        std::stable_sort(list.begin(), list.end(), [](const Item &x, const Item &y) {
            const Relationship &a = of(x);
            const Relationship &b = of(y);
            if (a.openLoopCount != b.openLoopCount) return a.openLoopCount > b.openLoopCount;
            return a.totalMessages > b.totalMessages;
        });
        return;
    case Filter::quiet:
        std::stable_sort(list.begin(), list.end(), byTotalsThenNewest<Item>);
        return;
    case Filter::personal:
        std::stable_sort(list.begin(), list.end(), [](const Item &a, const Item &b) {
            return of(a).lastMessageAt > of(b).lastMessageAt;
        });
        return;
    case Filter::groups:
        list.clear();
        return;
    }
}

} // namespace

void allRelationships(std::vector<Relationship> &list) {
    std::stable_sort(list.begin(), list.end(), [](const Relationship &a, const Relationship &b) {
        if (a.openLoopCount != b.openLoopCount) return a.openLoopCount > b.openLoopCount;
        return a.lastMessageAt > b.lastMessageAt;
    });
}

void quietRelationships(std::vector<Relationship> &list) {
    std::stable_sort(list.begin(), list.end(), byTotalsThenNewest<Relationship>);
}

void relationships(std::vector<Relationship> &list, Filter filter,
                   const std::set<std::string> &mutedHandles) {
    peopleOrder(list, filter, mutedHandles);
}

void relationships(std::vector<const Relationship *> &list, Filter filter,
                   const std::set<std::string> &mutedHandles) {
    peopleOrder(list, filter, mutedHandles);
}

void byMemberPosition(std::vector<Relationship> &list, const std::vector<std::string> &memberHandleIDs) {
    std::map<std::string, std::size_t, std::less<>> position;
    for (std::size_t i = 0; i < memberHandleIDs.size(); ++i)
        position.try_emplace(memberHandleIDs[i], i); // a repeated member keeps its first place
    // Handles outside the list all share the largest rank, so they tie and keep their incoming
    // order. With members {b, a, b}, b ranks 0 and a 1, so a, x, b becomes b, a, x.
    const auto rank = [&position](const Relationship &r) {
        const auto it = position.find(r.handleID);
        return it == position.end() ? std::numeric_limits<std::size_t>::max() : it->second;
    };
    std::stable_sort(list.begin(), list.end(),
                     [&rank](const Relationship &a, const Relationship &b) { return rank(a) < rank(b); });
}

void relationshipGroups(std::vector<KivRelationshipGroup> &groups) {
    // The name counts only when both creation dates are exactly equal; uppercase sorts before
    // lowercase, so "Zoe" precedes "adam".
    std::stable_sort(groups.begin(), groups.end(), [](const auto &a, const auto &b) {
        if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
        return a.name < b.name;
    });
}

// Only the due date is read, so an overdue reminder leads; leaving out closed ones is up to the
// caller.
void activeReminders(std::vector<KivDispositionStore::Reminder> &reminders) {
    std::stable_sort(reminders.begin(), reminders.end(),
                     [](const auto &a, const auto &b) { return a.dueAt < b.dueAt; });
}

void draftRevisions(std::vector<KivDispositionStore::DraftRevision> &revisions) {
    std::stable_sort(revisions.begin(), revisions.end(),
                     [](const auto &a, const auto &b) { return a.createdAt < b.createdAt; });
}

void threadsByMessageCount(std::vector<brevane::ContactThread> &threads) {
    // Size is the only key, so threads without messages end up last.
    std::stable_sort(threads.begin(), threads.end(),
                     [](const auto &a, const auto &b) { return a.messages.size() > b.messages.size(); });
}

void closedWork(std::vector<KivHeartbeat::ClosedWork> &work) {
    std::stable_sort(work.begin(), work.end(),
                     [](const auto &a, const auto &b) { return a.closedAt > b.closedAt; });
}

} // namespace lumora::KivOrderings
