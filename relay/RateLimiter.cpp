/*
 * Counts requests and refusals per key against a time window. RateLimiter keeps the admitted times
 * of each key; RequestLimiter asks three of them before it records in them; RefusalLimiter keeps
 * one counter per address in a list ordered by latest refusal, with an index into it. Each class
 * locks its own mutex.
 */
#include "relay/RateLimiter.hpp"

#include <algorithm>

namespace lumora::relay {

bool RateLimiter::allows(const std::string &key, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    auto it = m_recent.find(key);
    if (it == m_recent.end()) return m_perWindow > 0;
    auto &times = it->second;
    // A time exactly one window old no longer counts. Times are appended, so the oldest are at the
    // front.
    while (!times.empty() && now - times.front() >= m_window)
        times.pop_front();
    return times.size() < m_perWindow;
}

void RateLimiter::record(const std::string &key, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    if (m_recent.size() >= m_sweepAt) sweep(now);
    m_recent[key].push_back(now);
}

bool RateLimiter::admit(const std::string &key, Clock::time_point now) {
    if (!allows(key, now)) return false;
    record(key, now);
    return true;
}

std::size_t RateLimiter::trackedKeys() {
    std::lock_guard lock(m_mutex);
    return m_recent.size();
}

void RateLimiter::sweep(Clock::time_point now) {
    for (auto it = m_recent.begin(); it != m_recent.end();) {
        // The last time is the newest: once it has left the window, so have those before it.
        if (it->second.empty() || now - it->second.back() >= m_window)
            it = m_recent.erase(it);
        else
            ++it;
    }
    // Next sweep when the map has doubled past what is live, so sweeping stays amortised O(1).
    m_sweepAt = std::max<std::size_t>(1024, m_recent.size() * 2);
}

RequestLimiter::Verdict RequestLimiter::admit(const std::string &address, const std::string &device,
                                              Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    // The empty key makes one count for all callers. Recording waits until the three checks have
    // passed, so a request refused for its device uses up nothing of its address's share.
    if (!m_overall.allows({}, now)) return Verdict::overall;
    if (!m_address.allows(address, now)) return Verdict::address;
    if (!m_device.allows(device, now)) return Verdict::device;
    m_overall.record({}, now);
    m_address.record(address, now);
    m_device.record(device, now);
    return Verdict::admitted;
}

RequestLimiter::Verdict RequestLimiter::admitPastOverall(const std::string &address,
                                                         const std::string &device, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    if (!m_address.allows(address, now)) return Verdict::address;
    if (!m_device.allows(device, now)) return Verdict::device;
    m_address.record(address, now);
    m_device.record(device, now);
    return Verdict::admitted;
}

bool RefusalLimiter::allows(const std::string &address, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    auto it = m_index.find(address);
    if (it == m_index.end()) return m_perAddress > 0;
    const auto &entry = *it->second;
    // The window is fixed, not sliding: it starts at a refusal and its count lapses as a whole.
    return now - entry.since >= m_window || entry.count < m_perAddress;
}

void RefusalLimiter::refused(const std::string &address, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    auto it = m_index.find(address);
    if (it == m_index.end()) {
        if (m_entries.size() >= m_capacity) {
            // The index entry goes first, because its key is read from the list entry dropped
            // next.
            m_index.erase(m_entries.back().address);
            m_entries.pop_back();
        }
        m_entries.push_front({address, now, 0});
        it = m_index.emplace(address, m_entries.begin()).first;
    } else {
        // Splicing moves the node itself, so the iterator kept in m_index stays valid.
        m_entries.splice(m_entries.begin(), m_entries, it->second);
    }
    auto &entry = *it->second;
    if (now - entry.since >= m_window) {
        entry.since = now;
        entry.count = 0;
    }
    ++entry.count;
}

std::size_t RefusalLimiter::trackedAddresses() {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

} // namespace lumora::relay
