#pragma once
// The state changes every list view reads (decisions, derived views, threads, names, open work),
// connected in one place so the views agree on when they refresh.
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>

namespace lumora::KivListViewSignals {

template <typename Receiver, typename Slot> void connect(KivAppState *state, Receiver *receiver, Slot slot) {
    for (const auto signal :
         {&KivAppState::dispositionsChanged, &KivAppState::derivedViewsChanged, &KivAppState::threadsChanged,
          &KivAppState::namesChanged, &KivAppState::allWorkItemsChanged})
        QObject::connect(state, signal, receiver, slot);
}

} // namespace lumora::KivListViewSignals
