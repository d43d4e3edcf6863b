/*
 * Reads contacts from a copy of the database file instead of the file itself. Rows are filtered
 * twice, for NULL in the query and for unusable values in the row callback, before they join the
 * result.
 */
#include "Brevane/sources/WhatsAppDirectory.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/sources/DatabaseCopier.hpp"
#include "Brevane/sources/SQLiteDB.hpp"

namespace brevane::WhatsAppDirectory {

std::vector<WhatsAppContact> load(const std::filesystem::path &containerURL,
                                  const std::filesystem::path &temporaryDirectory) {
    const auto source = containerURL / "ContactsV2.sqlite";
    std::error_code ec;
    // With an error code passed, exists() returns false instead of throwing, so a path that cannot
    // be checked also gives an empty list.
    if (!std::filesystem::exists(source, ec)) return {};

    DatabaseCopier::ReadableCopy copy(source, temporaryDirectory);
    std::vector<WhatsAppContact> contacts;
    {
        // The inner block destroys the connection before the copy it reads from.
        SQLiteDB db(copy.path().string(), true);
        db.forEachRow("SELECT ZFULLNAME AS name, ZWHATSAPPID AS whatsapp_id, ZLID AS lid\n"
                      "FROM ZWAADDRESSBOOKCONTACT\n"
                      "WHERE ZFULLNAME IS NOT NULL AND ZWHATSAPPID IS NOT NULL\n"
                      "ORDER BY Z_PK",
                      {}, [&](const SQLRow &row) {
                          const std::string *name = row.stringRef("name");
                          const std::string *whatsappID = row.stringRef("whatsapp_id");
                          // An empty name passes the query's NULL test, so it is dropped here.
                          if (!name || !whatsappID || name->empty()) return;
                          WhatsAppContact contact;
                          contact.phoneDigits = text::digits(*whatsappID);
                          if (contact.phoneDigits.empty()) return;
                          contact.fullName = *name;
                          if (const std::string *lid = row.stringRef("lid")) {
                              std::string lidDigits = text::digits(*lid);
                              // A LID without digits leaves the field absent, never present but
                              // empty, and the contact is kept.
                              if (!lidDigits.empty()) contact.lidDigits = std::move(lidDigits);
                          }
                          contacts.push_back(std::move(contact));
                      });
    }
    return contacts;
}

} // namespace brevane::WhatsAppDirectory
