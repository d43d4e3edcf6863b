#pragma once
// The Contacts application's address-book databases ("AddressBook-v22.abcddb", possibly
// several, anywhere below the AddressBook folder), read from private copies into ContactCard
// values. Never writes the address book. One ContactsDB holds one read-only connection and is
// used by one thread at a time; the static readers keep nothing between calls.
#include "Brevane/foundation/Files.hpp"
#include "Brevane/sources/ContactCard.hpp"
#include "Brevane/sources/SQLiteDB.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevane {

class ContactsDB {
  public:
    // Opens the file read-only, in place (callers pass a private copy). Throws SQLiteError.
    explicit ContactsDB(const std::string &dbPath);
    virtual ~ContactsDB() = default;
    ContactsDB(const ContactsDB &) = delete;
    ContactsDB &operator=(const ContactsDB &) = delete;

    // Every record with a name and at least one phone number or e-mail address, in the order
    // the records query returns them. Throws the SQLiteError of the first failing query.
    std::vector<ContactCard> allCards();
    // Records whose first name or full name equals `name` ignoring case, or else begins with
    // it; each with its numbers and addresses (possibly none). Throws SQLiteError.
    std::vector<ContactCard> lookup(std::string_view name);

    // The address-book files below `root`, largest first, equal sizes by path. The file name
    // must be exactly "AddressBook-v22.abcddb". A missing or unreadable folder gives none.
    static std::vector<std::string> paths(const std::filesystem::path &root);
    static std::vector<std::string> defaultPaths(const PlatformPaths &platform);
    static std::optional<std::string> defaultPath(const PlatformPaths &platform);
    // Consolidated cards of every file; a file that cannot be copied, opened or read adds
    // nothing. Never fails. temporaryDirectory: where the copies go (empty: the default).
    static std::vector<ContactCard> loadCards(const std::vector<std::string> &paths,
                                              const std::filesystem::path &temporaryDirectory = {});
    static std::vector<ContactCard> allDefaultCards(const PlatformPaths &platform);

  private:
    SQLiteDB m_db;
};

} // namespace brevane
