#pragma once
// Whether a work item shows at `now`: not done, dismissed, muted, in the private channel or
// snoozed past `now`. The one rule behind the state's visibleWorkItems() and the kept work by
// handle, which asks it item by item rather than copying every visible item.
#include "LumoraKivApp/state/KivAppState.hpp"

namespace lumora::KivVisibleWork {

bool shows(const KivAppState &state, const brevane::KivWorkQueue::Item &item, brevane::Date now);

} // namespace lumora::KivVisibleWork
