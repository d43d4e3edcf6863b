#pragma once
// A keyring held in memory, for tests and the sample workspace: it can be locked, and it counts
// the calls made of it.
// Thread-safe.
#include "LumoraKivApp/platform/Keychain.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace lumora {

class KeychainInMemory final : public Keychain {
  public:
    Item read(const std::string &service, const std::string &account) override;
    bool save(const std::string &service, const std::string &account, const std::string &data) override;

    // While locked every read is unavailable and every save refused; items stay as they are.
    void setLocked(bool locked);
    // Reads still answer, but saves are refused (a keyring that is full or read-only).
    void setRefusingSaves(bool refusing);
    std::optional<std::string> item(const std::string &service, const std::string &account) const;
    int reads() const;
    int saves() const;

  private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, std::string> m_items; // guarded by m_mutex
    bool m_refusingSaves = false;                                       // guarded by m_mutex
    bool m_locked = false;                                              // guarded by m_mutex
    int m_reads = 0, m_saves = 0;                                       // guarded by m_mutex
};

} // namespace lumora
