#include "LumoraKivApp/shell/KivAppNeighbours.hpp"

#include "LumoraKivApp/shell/KivSampleData.hpp"

namespace lumora {

KivAppNeighbours::KivAppNeighbours(const KivPassServices &services, UserDefaults &defaults)
    : m_lists(services), m_calendarFiles(defaults,
                                         [&services](const std::string &kind, const std::string &detail) {
                                             if (services.agentLog) services.agentLog->note(kind, detail);
                                         }),
      m_calendarStore(m_calendarFiles), m_agentCalendar(m_calendarStore), m_engine(services) {
    m_engine.attachCalendar(m_agentCalendar);
}

KivNeighbours KivAppNeighbours::neighbours() {
    KivNeighbours n = m_standIns.neighbours();
    m_core.install(n);
    n.sampleWorkspace = KivSampleData::workspace();
    n.engine = &m_engine;
    return m_lists.replacing(std::move(n));
}

} // namespace lumora
