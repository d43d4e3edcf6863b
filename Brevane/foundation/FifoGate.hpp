#pragma once
// First-come-first-served gate: callers are served strictly in arrival order, one at a time
// (a queue of waiters, each woken only when at the front). Thread-safe.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace brevane {

class FifoGate {
  public:
    // RAII turn: constructed = waiting for and then holding the gate; destroyed = released.
    class Turn {
      public:
        explicit Turn(FifoGate &gate);
        ~Turn();
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;

      private:
        FifoGate &m_gate;
    };

    // Callers holding or waiting for the gate (tests and diagnostics).
    std::size_t queueLength();

  private:
    struct Waiter {
        std::condition_variable cv;
    };
    std::mutex m_mutex;
    std::deque<Waiter *> m_queue; // guarded by m_mutex; front holds the gate
};

} // namespace brevane
