#pragma once
// The neighbours the application runs with: the core library's and the lists subsystem's pieces
// where they exist, the no-effect stand-ins for the rest. main, lumora-snap and the page test
// build the state with them, so the three agree. Outlives the state it is given to.
#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/lists/KivListsNeighbours.hpp"
#include "LumoraKivApp/state/KivCoreNeighbours.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"

namespace lumora {

class KivAppNeighbours {
  public:
    // `services` must outlive this: the model passes of the lists use it.
    explicit KivAppNeighbours(const KivPassServices &services) : m_lists(services) {}
    KivNeighbours neighbours();
    KivCalendarService &calendar() { return m_standIns.calendar(); }

  private:
    KivStandInNeighbours m_standIns;
    KivCoreNeighbours m_core;
    KivListsNeighbours m_lists;
};

} // namespace lumora
