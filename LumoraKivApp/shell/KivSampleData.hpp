#pragma once
// The built-in sample workspace of demo mode: eight made-up contacts with short histories, the
// work found in them, five groups, three reminders and two saved lists, every date relative to
// `now` so the sample always looks current. Plain C++; pure functions that touch no file.
#include "LumoraKivApp/state/KivAppStateTypes.hpp"
#include "LumoraKivApp/state/KivDispositionStore.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"

#include "Brevane/foundation/Date.hpp"

namespace lumora::KivSampleData {

// The conversations (contact order), their names and the cue-word work found in them.
KivAppStateTypes::Analysis make(brevane::Date now);
// The decisions that go with it; the reminders get fresh ids on every call.
KivDispositionStore::State dispositions(brevane::Date now);
// Both, for the state's neighbours.
KivSampleWorkspace workspace();

} // namespace lumora::KivSampleData
