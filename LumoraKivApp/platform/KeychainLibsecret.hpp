#pragma once
// The desktop keyring through libsecret (the Secret Service on the session bus): items are
// passwords whose attributes are the service and the account. A locked collection is not
// unlocked from here (no prompt), and a missing session bus or keyring daemon reads as
// unavailable. Calls block; libsecret's synchronous calls may come from any thread.
#include "LumoraKivApp/platform/Keychain.hpp"

namespace lumora {

class KeychainLibsecret final : public Keychain {
  public:
    Item read(const std::string &service, const std::string &account) override;
    bool save(const std::string &service, const std::string &account, const std::string &data) override;
};

} // namespace lumora
