/*
 * Keeps waiting calls in two lanes, the relay's own and one queue per device, with m_turns giving
 * the order of service. A device enters m_turns as its queue gains a first call and goes back to
 * the end after each pop that leaves it some.
 */
#include "relay/ProviderJobs.hpp"

namespace lumora::relay {

bool ProviderJobs::push(const std::string &device, Job job) {
    if (device.empty()) {
        if (m_own.size() >= m_most) return false;
        m_own.push_back(std::move(job));
        return true;
    }
    if (m_deviceJobs >= m_most) return false;
    auto &queue = m_devices[device];
    if (queue.size() >= m_perDevice) return false;
    if (queue.empty()) m_turns.push_back(device);
    queue.push_back(std::move(job));
    ++m_deviceJobs;
    return true;
}

std::optional<ProviderJobs::Job> ProviderJobs::pop() {
    if (!m_own.empty()) {
        auto job = std::move(m_own.front());
        m_own.pop_front();
        return job;
    }
    if (m_turns.empty()) return std::nullopt;
    auto device = std::move(m_turns.front());
    m_turns.pop_front();
    // Found without a check, since a device in m_turns has at least one call queued.
    auto it = m_devices.find(device);
    auto job = std::move(it->second.front());
    it->second.pop_front();
    --m_deviceJobs;
    if (it->second.empty())
        m_devices.erase(it);
    else
        m_turns.push_back(std::move(device)); // its next call waits for every other device's
    return job;
}

void ProviderJobs::clear() {
    m_own.clear();
    m_devices.clear();
    m_turns.clear();
    m_deviceJobs = 0;
}

} // namespace lumora::relay
