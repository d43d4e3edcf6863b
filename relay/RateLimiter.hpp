#pragma once
// Per-device request limit: at most N requests in any sliding window of one minute.
// Thread-safe. The clock is passed in so tests need not wait.
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lumora::relay {

class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(int perWindow, Clock::duration window = std::chrono::minutes(1))
        : m_perWindow(perWindow), m_window(window) {}

    // Counts the request and returns true when it is within the limit; a refused request
    // does not count.
    bool admit(const std::string &device, Clock::time_point now = Clock::now());

  private:
    void sweep(Clock::time_point now); // drops devices whose window is empty; holds m_mutex

    const std::size_t m_perWindow;
    const Clock::duration m_window;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::deque<Clock::time_point>> m_recent; // guarded by m_mutex
    std::size_t m_sweepAt = 1024;                                            // guarded by m_mutex
};

} // namespace lumora::relay
