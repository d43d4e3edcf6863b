#pragma once
// The one set of orders in which the application state hands out its lists, so the same data
// always shows in the same order. Every order is a stable sort: elements equal under all keys
// keep the order the getter produced. Dates compare exactly; descending means later first.
// Pure functions; thread-safe.
#include "LumoraKivApp/intelligence/KivHeartbeat.hpp"
#include "LumoraKivApp/state/KivAppStateTypes.hpp"
#include "LumoraKivApp/state/KivDispositionStore.hpp"

#include "Brevane/sources/ContactThread.hpp"

#include <set>
#include <string>
#include <vector>

namespace lumora::KivOrderings {

using Relationship = KivAppStateTypes::Relationship;

// All relationships: open loops descending, then the newest message descending.
void allRelationships(std::vector<Relationship> &list);
// The People list for a filter. all: unmuted before muted, then totals descending, then newest
// message descending; needsYou: open loops, then totals, descending; quiet: as quietRelationships;
// personal: newest message descending; groups: empty.
void relationships(std::vector<Relationship> &list, KivAppStateTypes::RelationshipFilter filter,
                   const std::set<std::string> &mutedHandles);
// The same order over pointers, so a long list is ordered before it is copied.
void relationships(std::vector<const Relationship *> &list, KivAppStateTypes::RelationshipFilter filter,
                   const std::set<std::string> &mutedHandles);
// Quiet relationships: totals descending, then newest message descending.
void quietRelationships(std::vector<Relationship> &list);
// A fixed list's contacts: by the position of the handle among the members (its first
// occurrence); a handle that is not a member goes after every member.
void byMemberPosition(std::vector<Relationship> &list, const std::vector<std::string> &memberHandleIDs);
// Relationship groups: the oldest first, equal creation times by name (byte order).
void relationshipGroups(std::vector<KivRelationshipGroup> &groups);
// Open reminders: the earliest due first.
void activeReminders(std::vector<KivDispositionStore::Reminder> &reminders);
// One handle's draft revisions: the oldest first.
void draftRevisions(std::vector<KivDispositionStore::DraftRevision> &revisions);
// Threads after an incremental merge: message count descending.
void threadsByMessageCount(std::vector<brevane::ContactThread> &threads);
// Recently closed work of one handle: the most recently closed first.
void closedWork(std::vector<KivHeartbeat::ClosedWork> &work);

} // namespace lumora::KivOrderings
