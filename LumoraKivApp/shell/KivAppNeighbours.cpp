#include "LumoraKivApp/shell/KivAppNeighbours.hpp"

namespace lumora {

KivNeighbours KivAppNeighbours::neighbours() {
    KivNeighbours n = m_standIns.neighbours();
    m_core.install(n);
    return m_lists.replacing(std::move(n));
}

} // namespace lumora
