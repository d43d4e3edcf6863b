/*
 * Reduces client addresses to the strings that limits are counted under, and keeps a locked count
 * of open connections per string. Each take that returned true needs one release with the same
 * string.
 */
#include "relay/Callers.hpp"

#include <algorithm>

namespace lumora::relay {

namespace ip = boost::asio::ip;

std::string plainAddress(const ip::address &address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

std::string callerOf(const ip::address &address) {
    if (!address.is_v6() || address.to_v6().is_v4_mapped()) return plainAddress(address);
    auto bytes = address.to_v6().to_bytes();
    // Clears the low 64 bits: 2001:db8:1:2:3:4:5:6 becomes 2001:db8:1:2::/64.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return ip::make_address_v6(bytes).to_string() + "/64";
}

bool OpenConnections::take(const std::string &caller) {
    // Leaving before the lookup keeps operator[] from adding a zero entry for a refused caller.
    if (m_perCaller <= 0) return false;
    std::lock_guard lock(m_mutex);
    auto &open = m_open[caller];
    if (open >= m_perCaller) return false;
    ++open;
    return true;
}

void OpenConnections::release(const std::string &caller) {
    std::lock_guard lock(m_mutex);
    auto it = m_open.find(caller);
    if (it != m_open.end() && --it->second <= 0) m_open.erase(it);
}

} // namespace lumora::relay
