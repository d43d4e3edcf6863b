#include "Brevane/foundation/FifoGate.hpp"

#include <memory>

namespace brevane {

// Each waiter has its own condition variable, so a release wakes exactly the next in line.
// The waiter record lives on the heap until its turn ends: the queue never holds a pointer
// to a finished stack frame.
FifoGate::Turn::Turn(FifoGate &gate) : m_gate(gate) {
    auto self = std::make_unique<Waiter>();
    std::unique_lock lock(m_gate.m_mutex);
    m_gate.m_queue.push_back(self.get());
    Waiter *mine = self.release(); // owned by the queue entry from here on
    while (m_gate.m_queue.front() != mine)
        mine->cv.wait(lock);
}

FifoGate::Turn::~Turn() {
    std::lock_guard lock(m_gate.m_mutex);
    std::unique_ptr<Waiter> finished(m_gate.m_queue.front());
    m_gate.m_queue.pop_front();
    if (!m_gate.m_queue.empty()) m_gate.m_queue.front()->cv.notify_one();
}

std::size_t FifoGate::queueLength() {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

} // namespace brevane
