#pragma once
// The neighbours the application runs with: the core library's pieces where they exist, the
// no-effect stand-ins for the rest. main, lumora-snap and the page test build the state with
// them, so the three agree. Outlives the state it is given to.
#include "LumoraKivApp/state/KivCoreNeighbours.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"

namespace lumora {

class KivAppNeighbours {
  public:
    KivNeighbours neighbours();
    KivCalendarService &calendar() { return m_standIns.calendar(); }

  private:
    KivStandInNeighbours m_standIns;
    KivCoreNeighbours m_core;
};

} // namespace lumora
