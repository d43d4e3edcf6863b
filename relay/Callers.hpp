#pragma once
// Who a client is to the per-address limits, and how many connections each holds open.
#include <boost/asio/ip/address.hpp>

#include <mutex>
#include <string>
#include <unordered_map>

namespace lumora::relay {

// One spelling per address: a dual-stack listener sees IPv4 callers as "::ffff:a.b.c.d".
std::string plainAddress(const boost::asio::ip::address &address);

// What the per-address limits count a caller as: its IPv4 address, or its IPv6 address's /64
// ("2001:db8:1:2::/64"), which one host or home gets whole and could otherwise rotate through.
std::string callerOf(const boost::asio::ip::address &address);

// Open connections per caller, at most `perCaller` each. Only callers with a connection open
// are listed, so it holds no more entries than there are connections. Thread-safe.
class OpenConnections {
  public:
    explicit OpenConnections(int perCaller) : m_perCaller(perCaller) {}

    bool take(const std::string &caller); // false when the caller holds its share already
    void release(const std::string &caller);

  private:
    const int m_perCaller;
    std::mutex m_mutex;
    std::unordered_map<std::string, int> m_open; // guarded by m_mutex
};

} // namespace lumora::relay
