/*
 * Checks how contact cards are read from SQLite address books that fixture scripts build in a
 * temporary folder. The single-file tests open the main book directly, while the discovery tests
 * pass a root folder to paths() and feed its result to loadCards(), which merges cards across
 * files. Results are compared as whole vectors, so the order of cards, phone numbers and addresses
 * counts as much as their content.
 */
#include "Brevane/sources/ContactsDB.hpp"

#include "tests/Brevane/sources/SourcesTestHelpers.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace brevane;
using lumora::test::card;
using lumora::test::fixturePath;
using lumora::test::readText;
using lumora::test::runSqlScript;
using lumora::test::TempDir;
using lumora::test::writeText;

namespace {

// Schema and data run as one script, schema first, so the inserts find their tables. The parent
// folders are made beforehand because SQLite creates a missing database file but not a missing
// directory.
void makeBook(const std::filesystem::path &path, const char *dataFixture) {
    std::filesystem::create_directories(path.parent_path());
    runSqlScript(path, readText(fixturePath("contacts/schema.sql")) +
                           readText(fixturePath(std::string("contacts/") + dataFixture)));
}

const ContactCard kAnnMain = card("Ann Lee", {"+1 (555) 123-4567"}, {"ann@example.com", "ANN@work.example"});

class AddressBooks : public ::testing::Test {
  protected:
    void SetUp() override {
        makeBook(mainBook(), "main.sql");
        makeBook(root() / "AddressBook-v22.abcddb", "secondary.sql");
        // This name differs from the other two by letter case alone. It sits in a folder of its
        // own, so it cannot collide with them even on a file system that ignores case.
        makeBook(root() / "Sources" / "C" / "addressbook-v22.abcddb", "wrongcase.sql");
        std::filesystem::create_directories(copies());
    }
    std::filesystem::path root() const { return m_dir / "AddressBook"; }
    std::filesystem::path mainBook() const {
        return root() / "Sources" / "B2F1C7E0-0000-4000-8000-000000000001" / "AddressBook-v22.abcddb";
    }
    std::filesystem::path copies() const { return m_dir / "tmp"; }

    TempDir m_dir;
};

} // namespace

TEST_F(AddressBooks, AllCardsTakesNamedRecordsWithEndpoints) {
    ContactsDB db(mainBook().string());
    // Dan Ng, whom lookup() finds in the next test without a phone or e-mail, is absent here: this
    // list needs at least one endpoint. A name of one space still counts as a name.
    const std::vector<ContactCard> expected{
        kAnnMain,
        card("Bob", {"555.987.6543"}),
        card("Cho", {}, {"cho@example.com"}),
        card(" ", {"555 2222"}),
        card("Annabel Ray", {"555 3333"}),
    };
    EXPECT_EQ(db.allCards(), expected);
}

TEST_F(AddressBooks, LookupPrefersExactMatches) {
    ContactsDB db(mainBook().string());
    // "ann" equals Ann Lee's first name, so Annabel Ray, who merely begins with it, is left out.
    // "ANNA" equals no name and therefore falls back to a partial match, ignoring case.
    EXPECT_EQ(db.lookup("ann"), std::vector<ContactCard>{kAnnMain});
    EXPECT_EQ(db.lookup("ANNA"), std::vector<ContactCard>{card("Annabel Ray", {"555 3333"})});
    EXPECT_EQ(db.lookup("dan NG"), std::vector<ContactCard>{card("Dan Ng", {})});
    // The empty needle equals the empty first name of a record with a last name only.
    EXPECT_EQ(db.lookup(""), std::vector<ContactCard>{card("Cho", {}, {"cho@example.com"})});
    EXPECT_TRUE(db.lookup("zz").empty());
    EXPECT_EQ(db.lookup("fill").size(), 1000u);
    // A needle is never placed into a statement.
    EXPECT_TRUE(db.lookup("' OR 1=1 --").empty());
}

TEST_F(AddressBooks, OpenAndQueryFailuresThrow) {
    EXPECT_THROW(ContactsDB((m_dir / "missing.abcddb").string()), SQLiteError);
    // The record table is there but holds no rows, and nothing else exists. allCards() throws on
    // this schema, while lookup() comes back empty.
    runSqlScript(m_dir / "empty.abcddb",
                 "CREATE TABLE ZABCDRECORD (Z_PK INTEGER PRIMARY KEY, ZFIRSTNAME, ZLASTNAME);");
    ContactsDB db((m_dir / "empty.abcddb").string());
    EXPECT_THROW(db.allCards(), SQLiteError);
    EXPECT_TRUE(db.lookup("x").empty());
}

TEST_F(AddressBooks, PathsFindExactNamesLargestFirst) {
    const auto found = ContactsDB::paths(root());
    // Plain path order would put the root-level book first, since "AddressBook" sorts before
    // "Sources"; the larger main book leading shows that size decides.
    const std::vector<std::string> expected{mainBook().string(),
                                            (root() / "AddressBook-v22.abcddb").string()};
    EXPECT_EQ(found, expected);

    EXPECT_TRUE(ContactsDB::paths(m_dir / "nowhere").empty());

    // Equal sizes: ascending path order.
    makeBook(m_dir / "same" / "b" / "AddressBook-v22.abcddb", "secondary.sql");
    // Folder "b" was filled before "a", so the expected order cannot come from creation order.
    makeBook(m_dir / "same" / "a" / "AddressBook-v22.abcddb", "secondary.sql");
    EXPECT_EQ(ContactsDB::paths(m_dir / "same"),
              (std::vector<std::string>{(m_dir / "same" / "a" / "AddressBook-v22.abcddb").string(),
                                        (m_dir / "same" / "b" / "AddressBook-v22.abcddb").string()}));
}

TEST_F(AddressBooks, LoadCardsConsolidatesAcrossFilesAndSkipsBadOnes) {
    // A damaged file and a missing one add nothing; the others are still read.
    std::filesystem::create_directories(root() / "Sources" / "D");
    // The name is right, so paths() lists this file without judging its content: two real books
    // and this one give the 3 below.
    writeText(root() / "Sources" / "D" / "AddressBook-v22.abcddb", "not a database");
    auto paths = ContactsDB::paths(root());
    ASSERT_EQ(paths.size(), 3u);
    // Added by hand, because a search of the folder could not find a file that does not exist.
    paths.push_back((m_dir / "gone" / "AddressBook-v22.abcddb").string());

    // Ann's main card gains a third address from another book and stays one card in its first
    // place; Eve, unknown to the main book, follows after its cards.
    const std::vector<ContactCard> expected{
        card("Ann Lee", {"+1 (555) 123-4567"},
             {"ann@example.com", "ANN@work.example", "ann.lee@home.example"}),
        card("Bob", {"555.987.6543"}),
        card("Cho", {}, {"cho@example.com"}),
        card(" ", {"555 2222"}),
        card("Annabel Ray", {"555 3333"}),
        card("Eve", {}, {"eve@example.com"}),
    };
    EXPECT_EQ(ContactsDB::loadCards(paths, copies()), expected);
    EXPECT_TRUE(std::filesystem::is_empty(copies()));

    PlatformPaths platform = PlatformPaths::rootedAt(m_dir / "home");
    platform.contactsFolder = root();
    // With several books present the default is the largest one. Without a folder the result is an
    // empty optional or an empty list, not an exception.
    EXPECT_EQ(ContactsDB::defaultPath(platform), mainBook().string());
    platform.contactsFolder = m_dir / "nowhere";
    EXPECT_EQ(ContactsDB::defaultPath(platform), std::nullopt);
    EXPECT_TRUE(ContactsDB::allDefaultCards(platform).empty());
}
