#include "LumoraKivApp/shell/KivAppNeighbours.hpp"

#include "LumoraKivApp/shell/KivSampleData.hpp"

#include <chrono>
#include <thread>

namespace lumora {

KivAppNeighbours::KivAppNeighbours(const KivPassServices &services, UserDefaults &defaults)
    : m_lists(services), m_calendarFiles(defaults,
                                         [&services](const std::string &kind, const std::string &detail) {
                                             if (services.agentLog) services.agentLog->note(kind, detail);
                                         }),
      m_calendarStore(m_calendarFiles), m_agentCalendar(m_calendarStore), m_engine(services) {
    m_engine.attachCalendar(m_agentCalendar);
    // The count is shared with the engine, so it can still be read after the engine is gone;
    // m_drain is declared first and therefore destroyed last.
    m_drain.count = m_engine.workerCount();
}

KivAppNeighbours::WorkerDrain::~WorkerDrain() {
    // Bounded: a request that ignores its stop must not hold the quit for long.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (count && count->load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

KivNeighbours KivAppNeighbours::neighbours() {
    KivNeighbours n = m_standIns.neighbours();
    m_core.install(n);
    n.sampleWorkspace = KivSampleData::workspace();
    n.engine = &m_engine;
    n.messagesSender = &m_messagesSender;
    return m_lists.replacing(std::move(n));
}

} // namespace lumora
