/*
 * Finds address-book files, reads them through temporary copies and turns their rows into contact
 * cards. loadCards is the main path: for each given path it makes a copy, opens it and collects
 * allCards, and at the end it consolidates the cards of all files together. lookup instead serves
 * a search by name on an already opened database. Both build names through recordOf, but allCards
 * drops records without a phone or e-mail while lookup keeps them.
 */
#include "Brevane/sources/ContactsDB.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/sources/DatabaseCopier.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace brevane {

namespace {

constexpr const char *kFileName = "AddressBook-v22.abcddb";

// Rows with both names null are left out here; names that are empty strings still come through and
// are dropped in recordOf.
constexpr const char *kRecordsQuery = "SELECT r.Z_PK AS pk, r.ZFIRSTNAME AS first, r.ZLASTNAME AS last\n"
                                      "FROM ZABCDRECORD r\n"
                                      "WHERE r.ZFIRSTNAME IS NOT NULL OR r.ZLASTNAME IS NOT NULL";

// The first name is kept apart from the full name because lookup matches against either.
struct Record {
    std::int64_t pk = 0;
    std::string first;
    std::string fullName;
};

// pk, first name and full name of a record row; none when the row is skipped.
std::optional<Record> recordOf(const SQLRow &row) {
    auto pk = row.integer("pk");
    if (!pk) return std::nullopt;
    Record record;
    record.pk = *pk;
    record.first = row.string("first").value_or("");
    const std::string last = row.string("last").value_or("");
    record.fullName = record.first;
    // The space goes in only between two present parts: "Ann" and "Lee" give "Ann Lee", while a
    // missing first name gives "Lee" alone.
    if (!last.empty()) record.fullName += record.fullName.empty() ? last : " " + last;
    if (record.fullName.empty()) return std::nullopt;
    return record;
}

using ByOwner = std::unordered_map<std::int64_t, std::vector<std::string>>;

// Groups a whole table in one pass, so allCards needs no query per record. Values under one owner
// keep row order, which the ORDER BY Z_PK in its queries fixes.
ByOwner valuesByOwner(SQLiteDB &db, const char *sql) {
    ByOwner out;
    db.forEachRow(sql, {}, [&](const SQLRow &row) {
        auto owner = row.integer("owner");
        const std::string *value = row.stringRef("value");
        if (owner && value) out[*owner].push_back(*value);
    });
    return out;
}

// Null values are skipped here because lookup's queries do not filter them out.
std::vector<std::string> texts(SQLiteDB &db, const std::string &sql, const char *column) {
    std::vector<std::string> out;
    db.forEachRow(sql, {}, [&](const SQLRow &row) {
        if (const std::string *value = row.stringRef(column)) out.push_back(*value);
    });
    return out;
}

} // namespace

ContactsDB::ContactsDB(const std::string &dbPath) : m_db(dbPath, true) {}

std::vector<ContactCard> ContactsDB::allCards() {
    // Each table is read once, in this order, and joined in memory by owner.
    std::vector<SQLRow> records = m_db.query(kRecordsQuery);
    ByOwner phones = valuesByOwner(m_db, "SELECT ZOWNER AS owner, ZFULLNUMBER AS value\n"
                                         "FROM ZABCDPHONENUMBER\n"
                                         "WHERE ZOWNER IS NOT NULL AND ZFULLNUMBER IS NOT NULL\n"
                                         "ORDER BY Z_PK");
    ByOwner emails = valuesByOwner(m_db, "SELECT ZOWNER AS owner, ZADDRESS AS value\n"
                                         "FROM ZABCDEMAILADDRESS\n"
                                         "WHERE ZOWNER IS NOT NULL AND ZADDRESS IS NOT NULL\n"
                                         "ORDER BY Z_PK");
    std::vector<ContactCard> cards;
    for (const auto &row : records) {
        auto record = recordOf(row);
        if (!record) continue;
        ContactCard card;
        card.fullName = std::move(record->fullName);
        if (auto found = phones.find(record->pk); found != phones.end()) card.phones = found->second;
        if (auto found = emails.find(record->pk); found != emails.end()) card.emails = found->second;
        if (card.phones.empty() && card.emails.empty()) continue;
        cards.push_back(std::move(card));
    }
    return cards;
}

std::vector<ContactCard> ContactsDB::lookup(std::string_view name) {
    std::vector<SQLRow> records = m_db.query(kRecordsQuery);
    const std::string needle = text::lower(name);
    auto equal = [](const std::string &a, const std::string &b) { return text::canonicallyEqual(a, b); };
    // Both sides go to NFC first, since a prefix test on the raw text would miss an accented
    // letter written as one code point on one side and as a letter plus combining mark on the
    // other.
    auto begins = [](const std::string &s, const std::string &p) {
        return text::startsWith(text::nfc(s), text::nfc(p));
    };
    std::vector<Record> exact;
    std::vector<Record> prefix;
    for (const auto &row : records) {
        auto record = recordOf(row);
        if (!record) continue;
        const std::string first = text::lower(record->first);
        const std::string full = text::lower(record->fullName);
        if (equal(first, needle) || equal(full, needle))
            exact.push_back(std::move(*record));
        else if (begins(first, needle) || begins(full, needle))
            prefix.push_back(std::move(*record));
    }
    // Prefix matches count only when nothing matched exactly: with Ann Lee and Anna Poe on file,
    // "ann" returns just Ann Lee, while "an" returns both.
    const auto &chosen = exact.empty() ? prefix : exact;
    std::vector<ContactCard> cards;
    for (const auto &record : chosen) {
        // The key is the record's own integer, never user text.
        const std::string pk = std::to_string(record.pk);
        ContactCard card;
        card.fullName = record.fullName;
        card.phones = texts(m_db, "SELECT ZFULLNUMBER AS n FROM ZABCDPHONENUMBER WHERE ZOWNER = " + pk, "n");
        card.emails = texts(m_db, "SELECT ZADDRESS AS e FROM ZABCDEMAILADDRESS WHERE ZOWNER = " + pk, "e");
        cards.push_back(std::move(card));
    }
    return cards;
}

std::vector<std::string> ContactsDB::paths(const std::filesystem::path &root) {
    namespace fs = std::filesystem;
    struct Found {
        std::string path;
        std::uintmax_t size;
    };
    std::vector<Found> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) return {};
    const fs::recursive_directory_iterator end;
    while (it != end) {
        if (it->path().filename() == kFileName) {
            // A separate error code keeps a failed size query apart from the state of the walk;
            // the file is still listed, with size 0, which sorts it after the larger ones.
            std::error_code sizeError;
            std::uintmax_t size = it->file_size(sizeError);
            if (sizeError) size = 0;
            found.push_back({it->path().string(), size});
        }
        // An entry that cannot be read is passed over; the walk goes on where it can.
        it.increment(ec);
        ec.clear();
    }
    // The path breaks ties, so the result does not depend on the order in which the directory walk
    // meets the files.
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        if (a.size != b.size) return a.size > b.size;
        return a.path < b.path;
    });
    std::vector<std::string> out;
    out.reserve(found.size());
    for (auto &f : found)
        out.push_back(std::move(f.path));
    return out;
}

std::vector<std::string> ContactsDB::defaultPaths(const PlatformPaths &platform) {
    return paths(platform.contactsFolder);
}

// The front entry is the largest file, by the order that paths sets.
std::optional<std::string> ContactsDB::defaultPath(const PlatformPaths &platform) {
    auto all = defaultPaths(platform);
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::vector<ContactCard> ContactsDB::loadCards(const std::vector<std::string> &paths,
                                               const std::filesystem::path &temporaryDirectory) {
    std::vector<ContactCard> all;
    for (const auto &path : paths) {
        std::vector<ContactCard> cards;
        try {
            DatabaseCopier::ReadableCopy copy(path, temporaryDirectory);
            ContactsDB db(copy.path().string()); // closed before its copy goes
            cards = db.allCards();
        } catch (const std::exception &) {
            cards.clear(); // an unreadable file adds nothing; the others are still read
        }
        // File order carries through to consolidating, which keeps the first card's name: with a
        // list from paths, the form of the name in the larger file wins.
        all.insert(all.end(), std::make_move_iterator(cards.begin()), std::make_move_iterator(cards.end()));
    }
    // Runs once over the joined list rather than per file, so the cards of one person held in two
    // files can merge.
    return ContactCard::consolidating(all);
}

std::vector<ContactCard> ContactsDB::allDefaultCards(const PlatformPaths &platform) {
    return loadCards(defaultPaths(platform));
}

} // namespace brevane
