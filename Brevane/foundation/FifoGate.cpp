#include "foundation/FifoGate.hpp"

namespace brevane {

FifoGate::Turn::Turn(FifoGate &gate) : m_gate(gate) {
    Waiter self;
    std::unique_lock lock(m_gate.m_mutex);
    m_gate.m_queue.push_back(&self);
    while (m_gate.m_queue.front() != &self)
        self.cv.wait(lock);
    // `self` dies with this constructor; the front entry is only compared, never signalled,
    // while it holds the gate, and it is popped in ~Turn before anyone looks at it again.
}

FifoGate::Turn::~Turn() {
    std::lock_guard lock(m_gate.m_mutex);
    m_gate.m_queue.pop_front();
    if (!m_gate.m_queue.empty()) m_gate.m_queue.front()->cv.notify_one();
}

std::size_t FifoGate::queueLength() {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

} // namespace brevane
