#pragma once
// Whether a work item shows at `now`: not done, dismissed, muted, in the private channel or
// snoozed past `now`. The one rule behind the state's visibleWorkItems() and the kept work by
// handle, which asks it item by item rather than copying every visible item.
#include "LumoraKivApp/state/KivAppState.hpp"

#include <set>
#include <string>

namespace lumora::KivVisibleWork {

bool shows(const KivAppState &state, const brevane::KivWorkQueue::Item &item, brevane::Date now);

// The same over decisions taken apart from the state (its own or a copy a worker reads) and the
// private-channel handles: any item with an id and a handle.
template <class Decisions, class Work>
bool shows(const Decisions &d, const std::set<std::string> &privateChannels, const Work &item,
           brevane::Date now) {
    if (d.completedIDs.contains(item.id) || d.rejectedIDs.contains(item.id)) return false;
    if (d.mutedHandles.contains(item.handleID) || privateChannels.contains(item.handleID)) return false;
    const auto snoozed = d.snoozedUntil.find(item.id);
    return snoozed == d.snoozedUntil.end() || snoozed->second <= now;
}

} // namespace lumora::KivVisibleWork
