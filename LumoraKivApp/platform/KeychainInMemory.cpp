/*
 * Answers keyring calls from a map keyed by service and account, with two switches that make calls
 * fail on demand. Each method holds the one mutex throughout, so it sees switches, items and
 * counters in a consistent state.
 */
#include "LumoraKivApp/platform/KeychainInMemory.hpp"

namespace lumora {

Keychain::Item KeychainInMemory::read(const std::string &service, const std::string &account) {
    std::lock_guard lock(m_mutex);
    // Counted before the lock test, so refused reads count too; save does the same.
    ++m_reads;
    // Tested before the lookup, so a locked keyring does not report a missing item as notFound.
    if (m_locked) return {Status::unavailable, {}};
    auto it = m_items.find({service, account});
    if (it == m_items.end()) return {Status::notFound, {}};
    return {Status::found, it->second};
}

bool KeychainInMemory::save(const std::string &service, const std::string &account, const std::string &data) {
    std::lock_guard lock(m_mutex);
    ++m_saves;
    if (m_locked || m_refusingSaves) return false;
    m_items[{service, account}] = data;
    return true;
}

void KeychainInMemory::setRefusingSaves(bool refusing) {
    std::lock_guard lock(m_mutex);
    m_refusingSaves = refusing;
}

void KeychainInMemory::setLocked(bool locked) {
    std::lock_guard lock(m_mutex);
    m_locked = locked;
}

// Ignores the lock and leaves the read count alone.
std::optional<std::string> KeychainInMemory::item(const std::string &service,
                                                  const std::string &account) const {
    std::lock_guard lock(m_mutex);
    auto it = m_items.find({service, account});
    if (it == m_items.end()) return std::nullopt;
    return it->second;
}

int KeychainInMemory::reads() const {
    std::lock_guard lock(m_mutex);
    return m_reads;
}

int KeychainInMemory::saves() const {
    std::lock_guard lock(m_mutex);
    return m_saves;
}

} // namespace lumora
