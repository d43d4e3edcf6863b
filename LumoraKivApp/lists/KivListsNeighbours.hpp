#pragma once
// The lists subsystem's side of the application state's neighbours: the keyword classifier,
// the starter-list assignment and the type drafting, owned together and lent to the state in
// place of their stand-ins.
//
// Borrows the pass services and the clock, which must outlive it; it must outlive the state it
// is given to. The model calls block the state's worker thread that calls them.
#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"

#include "Brevane/foundation/Date.hpp"

#include <functional>
#include <memory>

namespace lumora {

class KivListsNeighbours {
  public:
    using Clock = std::function<brevane::Date()>; // called on the worker that drafts

    explicit KivListsNeighbours(const KivPassServices &services, Clock clock = &brevane::Date::now);
    ~KivListsNeighbours();
    KivListsNeighbours(const KivListsNeighbours &) = delete;
    KivListsNeighbours &operator=(const KivListsNeighbours &) = delete;

    // `others` with its classifier, starter lists and type drafting replaced by these.
    KivNeighbours replacing(KivNeighbours others);

  private:
    struct Services;
    std::unique_ptr<Services> m_services;
};

} // namespace lumora
