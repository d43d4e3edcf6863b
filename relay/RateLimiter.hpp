#pragma once
// Request limits over a sliding window of one minute. RateLimiter counts per key;
// RequestLimiter combines an overall, a per-address and a per-device limit, counting a request
// in all three only when all three admit it. Since nothing counts beyond the overall limit, the
// timestamps held stay below three times that limit, whatever keys clients invent (plus those of
// the requests the caller lets past the overall limit, which it bounds itself).
// Thread-safe. The clock is passed in so tests need not wait.
#include "relay/RelayConfig.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lumora::relay {

class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimiter(int perWindow, Clock::duration window = std::chrono::minutes(1))
        : m_perWindow(static_cast<std::size_t>(perWindow)), m_window(window) {}

    // Counts the request and returns true when it is within the limit; a refused request
    // does not count.
    bool admit(const std::string &key, Clock::time_point now = Clock::now());
    // Whether a request now would be within the limit; counts nothing.
    bool allows(const std::string &key, Clock::time_point now);
    void record(const std::string &key, Clock::time_point now);
    std::size_t trackedKeys();

  private:
    void sweep(Clock::time_point now); // drops keys whose window is empty; holds m_mutex

    const std::size_t m_perWindow;
    const Clock::duration m_window;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::deque<Clock::time_point>> m_recent; // guarded by m_mutex
    std::size_t m_sweepAt = 1024;                                            // guarded by m_mutex
};

class RequestLimiter {
  public:
    using Clock = RateLimiter::Clock;
    enum class Verdict { admitted, overall, address, device };

    explicit RequestLimiter(const RequestLimits &limits, Clock::duration window = std::chrono::minutes(1))
        : m_overall(limits.perMinute, window), m_address(limits.perAddressPerMinute, window),
          m_device(limits.perDevicePerMinute, window) {}

    Verdict admit(const std::string &address, const std::string &device,
                  Clock::time_point now = Clock::now());
    // Like admit() without the overall limit, for a request the caller bounds some other way;
    // it neither counts against that limit nor is refused by it.
    Verdict admitPastOverall(const std::string &address, const std::string &device,
                             Clock::time_point now = Clock::now());
    std::size_t trackedKeys() { return m_address.trackedKeys() + m_device.trackedKeys(); }

  private:
    std::mutex m_mutex; // makes the three checks and counts one step
    RateLimiter m_overall, m_address, m_device;
};

// Refused calls (a wrong secret, a signature that does not verify, a device id held by other
// keys) per client address, kept apart from the limits honest callers share: an address past
// `perAddress` refusals within the window is answered at once, before anything costly. The table
// holds at most `capacity` addresses; a new address in a full table takes the place of the one
// refused longest ago, so memory stays bounded however many addresses a flood comes from.
class RefusalLimiter {
  public:
    using Clock = RateLimiter::Clock;

    RefusalLimiter(int perAddress, std::size_t capacity, Clock::duration window = std::chrono::minutes(1))
        : m_perAddress(perAddress), m_capacity(std::max<std::size_t>(capacity, 1)), m_window(window) {}

    // False while the address has been refused `perAddress` times within the window.
    bool allows(const std::string &address, Clock::time_point now = Clock::now());
    void refused(const std::string &address, Clock::time_point now = Clock::now());
    std::size_t trackedAddresses();

  private:
    struct Entry {
        std::string address;
        Clock::time_point since; // the start of its window
        int count = 0;
    };

    const int m_perAddress;
    const std::size_t m_capacity;
    const Clock::duration m_window;
    std::mutex m_mutex;
    std::list<Entry> m_entries; // most recently refused first; guarded by m_mutex
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index; // guarded by m_mutex
};

} // namespace lumora::relay
