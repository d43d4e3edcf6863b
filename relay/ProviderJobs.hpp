#pragma once
// Provider calls waiting for a thread. The relay's own texts to a phone (pairing codes and the
// answers to pairing texts) go first; then each device's calls in turn, one per device per
// round, so one device's backlog never holds back another device's call or a code. Bounded:
// `most` of the relay's own texts, `most` device calls in all and `perDevice` for each device.
// Not thread-safe: its owner locks around it.
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace lumora::relay {

class ProviderJobs {
  public:
    using Job = std::function<void()>;

    ProviderJobs(std::size_t most, std::size_t perDevice) : m_most(most), m_perDevice(perDevice) {}

    // `device` "" for the relay's own text. False when its share is full: nothing is queued.
    bool push(const std::string &device, Job job);
    // The next call to make; none when nothing waits.
    std::optional<Job> pop();
    bool empty() const { return m_own.empty() && m_turns.empty(); }
    void clear();

  private:
    const std::size_t m_most;
    const std::size_t m_perDevice;
    std::deque<Job> m_own;
    std::unordered_map<std::string, std::deque<Job>> m_devices; // only devices with calls waiting
    std::deque<std::string> m_turns; // each device in m_devices once, next to be served first
    std::size_t m_deviceJobs = 0;
};

} // namespace lumora::relay
