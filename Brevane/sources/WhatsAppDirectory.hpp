#pragma once
// WhatsApp's own address book ("ContactsV2.sqlite"), read from a private copy for names and
// numbers that person resolution uses. Stateless; thread-safe.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevane {

struct WhatsAppContact {
    std::string fullName;                 // as stored, not trimmed
    std::string phoneDigits;              // numeric characters of the WhatsApp id
    std::optional<std::string> lidDigits; // numeric characters of the LID, when it has any

    bool operator==(const WhatsAppContact &) const = default;
};

namespace WhatsAppDirectory {
// A missing "ContactsV2.sqlite" gives an empty list; a present file that fails to copy, open or
// query throws (SQLiteError or the copier's file error). Contacts in row order, duplicates kept.
// temporaryDirectory: where the private copy goes (empty: the copier's default).
std::vector<WhatsAppContact> load(const std::filesystem::path &containerURL,
                                  const std::filesystem::path &temporaryDirectory = {});
} // namespace WhatsAppDirectory

} // namespace brevane
