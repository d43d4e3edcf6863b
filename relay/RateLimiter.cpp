#include "relay/RateLimiter.hpp"

#include <algorithm>

namespace lumora::relay {

bool RateLimiter::admit(const std::string &device, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    if (m_recent.size() >= m_sweepAt) sweep(now);
    auto &times = m_recent[device];
    while (!times.empty() && now - times.front() >= m_window)
        times.pop_front();
    if (times.size() >= m_perWindow) return false;
    times.push_back(now);
    return true;
}

void RateLimiter::sweep(Clock::time_point now) {
    for (auto it = m_recent.begin(); it != m_recent.end();) {
        if (it->second.empty() || now - it->second.back() >= m_window)
            it = m_recent.erase(it);
        else
            ++it;
    }
    // Next sweep when the map has doubled past what is live, so sweeping stays amortised O(1).
    m_sweepAt = std::max<std::size_t>(1024, m_recent.size() * 2);
}

} // namespace lumora::relay
