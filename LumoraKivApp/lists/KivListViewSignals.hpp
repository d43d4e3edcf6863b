#pragma once
// The state change every list view reads, connected in one place so the views agree on when they
// refresh: decisions, derived views, threads, names and open work each end in the state's
// derivedViewsChanged, once per change, so a view listens to that one signal and refreshes once.
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>

namespace lumora::KivListViewSignals {

template <typename Receiver, typename Slot> void connect(KivAppState *state, Receiver *receiver, Slot slot) {
    QObject::connect(state, &KivAppState::derivedViewsChanged, receiver, slot);
}

} // namespace lumora::KivListViewSignals
