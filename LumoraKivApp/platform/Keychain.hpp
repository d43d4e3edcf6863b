#pragma once
// The user's keyring as the application needs it: one text item per service and account, read
// and replaced whole. KeychainLibsecret is the desktop keyring; KeychainInMemory serves tests and the
// sample workspace.
// A read tells "no such item" apart from "the keyring could not answer" (locked, absent or
// failing), so a caller never takes a keyring it cannot read for an empty one.
#include <string>

namespace lumora {

class Keychain {
  public:
    enum class Status { found, notFound, unavailable };
    struct Item {
        Status status = Status::notFound;
        std::string data; // when found
    };

    virtual ~Keychain() = default;
    virtual Item read(const std::string &service, const std::string &account) = 0;
    // Replaces any item of that service and account; false when the keyring refused.
    virtual bool save(const std::string &service, const std::string &account, const std::string &data) = 0;
};

} // namespace lumora
