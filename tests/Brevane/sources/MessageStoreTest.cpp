/*
 * Checks how MessageStore turns the rows of a Messages-style SQLite database into one-to-one
 * threads and group threads. The fixture builds a database from the schema script plus the rows in
 * kData, and its tests open that file through a store and compare the threads they get back. Both
 * fixture tests share those rows, so a changed date, join or reaction can shift expectations in
 * either. The last test builds its own files to cover a missing database, one without rows and one
 * with the wrong tables.
 */
#include "Brevane/sources/MessageStore.hpp"
#include "Brevane/sources/AppleDate.hpp"

#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace brevane;
using lumora::test::fixturePath;
using lumora::test::readText;
using lumora::test::runSqlScript;
using lumora::test::TempDir;

namespace {

// One-to-one chats 1 and 2 share a handle text; chat 5 writes the same number differently.
// Group 3 has three members, group 4 only one other member, group 6 a NULL guid.
constexpr const char *kData = R"SQL(
INSERT INTO handle (ROWID, id) VALUES
    (1, '+15551234567'), (2, 'ann@example.com'), (3, 'bob@example.com'), (4, '(555) 123-4567');
INSERT INTO chat (ROWID, guid, style, display_name) VALUES
    (1, 'iMessage;-;+15551234567', 45, 'Ann first'),
    (2, 'SMS;-;+15551234567', 45, 'Ann later'),
    (3, 'chat-family', 43, 'Family'),
    (4, 'chat-pair', 43, NULL),
    (5, 'SMS;-;(555) 123-4567', 45, ''),
    (6, NULL, 43, '');
INSERT INTO chat_handle_join (chat_id, handle_id) VALUES
    (1, 1), (2, 1), (3, 1), (3, 2), (3, 3), (3, 2), (4, 2), (5, 4), (6, 2), (6, 3);
INSERT INTO message (ROWID, guid, handle_id, item_type, associated_message_type, associated_message_guid,
                     text, attributedBody, date, is_from_me, is_read) VALUES
    -- one-to-one
    (1, 'D1', 1, 0, 0, NULL, 'first', NULL, 100, 0, 1),
    (2, 'D2', 1, 0, 0, NULL, 'mine unread', NULL, 200, 1, 0),
    (3, 'D3', 1, 0, 0, NULL, '', X'4E53537472696E6701020304050568656C6C6F', 300, 0, 1),
    (4, 'D4', 1, 0, 0, NULL, NULL, X'4E53537472696E6701020304050568656C6C6F', 400, 0, NULL),
    (5, 'D5', 1, 0, 2003, 'p:0/D1', NULL, NULL, 500, 0, 1),
    (6, 'D6', 1, 1, 0, NULL, 'renamed', NULL, 600, 0, 1),
    (7, 'D7', 4, 0, 0, NULL, 'other form', NULL, 700, 0, 1),
    -- group 3
    (10, 'G1', 2, 0, 0, NULL, 'ann says', NULL, 1000, 0, 1),
    (11, 'G2', 0, 0, 0, NULL, 'i say', NULL, 1001, 1, 1),
    (12, 'G3', 3, 0, 0, NULL, 'bob says', NULL, 1002, 0, 1),
    (13, 'G4', 2, 0, 0, NULL, NULL, NULL, 1003, 0, 1),
    (14, 'G5', 99, 0, 0, NULL, 'no handle row', NULL, 1004, 0, 1),
    (20, 'L1', 3, 0, 2003, 'p:0/G1', NULL, NULL, 1010, 0, 1),
    (21, 'L2', 0, 0, 2003, 'bp:G1', NULL, NULL, 1011, 1, 1),
    (22, 'L3', 2, 0, 2003, 'G1', NULL, NULL, 1012, 0, 1),
    (23, 'L4', 2, 0, 2003, 'p:1/x/G2', NULL, NULL, 1013, 0, 1),
    (24, 'L5', 2, 0, 2003, 'p:0/G2', NULL, NULL, 1014, 0, 1),
    (25, 'L6', 0, 0, 2003, 'p:0/G2', NULL, NULL, 1015, 1, 1),
    (26, 'L7', 3, 0, 2003, 'p:0/G4', NULL, NULL, 1016, 0, 1),
    (27, 'L8', 3, 0, 2003, 'p:0/D1', NULL, NULL, 1017, 0, 1),
    (28, 'L9', 99, 0, 2003, 'p:0/G3', NULL, NULL, 1018, 0, 1),
    (29, 'L10', 2, 0, 2000, 'p:0/G3', NULL, NULL, 1019, 0, 1),
    -- group 4 (one other member) and group 6 (NULL guid, reactions only)
    (30, 'P1', 2, 0, 0, NULL, 'pair 1', NULL, 1100, 0, 1),
    (31, 'P2', 2, 0, 0, NULL, 'pair 2', NULL, 1101, 0, 1),
    (40, 'N1', 3, 0, 2003, 'p:0/G1', NULL, NULL, 1200, 0, 1);
INSERT INTO chat_message_join (chat_id, message_id) VALUES
    (1, 1), (2, 2), (1, 3), (2, 4), (1, 5), (1, 6), (5, 7),
    (3, 10), (3, 11), (3, 12), (3, 13), (3, 14), (3, 20), (3, 21), (3, 22), (3, 23), (3, 24), (3, 25),
    (3, 26), (3, 27), (3, 28), (3, 29), (4, 30), (4, 31), (6, 40);
)SQL";

// GoogleTest makes a new object of this class for each TEST_F, so no test sees a database another
// one has used.
class MessagesFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The schema comes first in the joined script because the inserts in kData need its
        // tables.
        runSqlScript(path(), readText(fixturePath("sources/messages_schema.sql")) + kData);
    }
    std::string path() const { return (m_dir / "chat.db").string(); }
    // Stores are locals of the test bodies, so they are destroyed before this directory object is.
    TempDir m_dir;
};

} // namespace

TEST_F(MessagesFile, OneToOneThreadsByHandleText) {
    MessageStore store(path());
    const auto threads = store.oneToOneThreads();
    // Chats 1 and 2 merge because both join handle 1. Chat 5 stays apart: handle texts are
    // compared as written, not as phone numbers.
    ASSERT_EQ(threads.size(), 2u);

    const ContactThread &ann = threads[0];
    EXPECT_EQ(ann.handleID, "+15551234567");
    // D1 at 100 sits in chat 1 and D2 at 200 in chat 2, so chat 1 supplies the name.
    EXPECT_EQ(ann.displayName, "Ann first") << "the chat of the earliest message names the thread";
    EXPECT_EQ(ann.personID, std::nullopt);
    // Six rows belong to chats 1 and 2, and they interleave by date across both. Besides D3, the
    // rows left out are D5, a reaction without text, and D6, which has text but an item_type of 1.
    const std::vector<RawMessage> expected{
        {AppleDate::date(100), false, "first", true},
        {AppleDate::date(200), true, "mine unread", true}, // the user's own messages count as read
        // 300: an empty text column skips the row, body or not
        {AppleDate::date(400), false, "hello", false}, // NULL text: the body's text; NULL is_read: unread
    };
    EXPECT_EQ(ann.messages, expected);

    // This order is not alphabetical, since "(" sorts before "+" in ASCII; the thread starting at
    // 100 precedes the one starting at 700.
    EXPECT_EQ(threads[1].handleID, "(555) 123-4567");
    // Chat 5 stores an empty display_name, which is reported as no name at all.
    EXPECT_EQ(threads[1].displayName, std::nullopt);
}

TEST_F(MessagesFile, GroupThreadsWithLaughCounts) {
    MessageStore store(path());
    // The argument is an inclusive minimum of messages. Group 3 has five rows that are not
    // reactions, but G4 has no text, so exactly four count.
    auto groups = store.groupThreads(4);
    ASSERT_EQ(groups.size(), 1u) << "group 4 has one other member, group 6 no messages";
    const GroupThread &family = groups[0];
    EXPECT_EQ(family.guid, "chat-family");
    EXPECT_EQ(family.name, "Family");
    // Handle 2 is joined to chat 3 twice in kData and must still be listed once.
    EXPECT_EQ(family.participants,
              (std::vector<std::string>{"+15551234567", "ann@example.com", "bob@example.com"}));
    ASSERT_EQ(family.messages.size(), 4u);
    EXPECT_EQ(family.messages[0],
              (GroupMessage{AppleDate::date(1000), std::string("ann@example.com"), "ann says"}));
    // G2 is the user's own message, which is expressed as an absent sender.
    EXPECT_EQ(family.messages[1].senderHandle, std::nullopt);
    EXPECT_EQ(family.messages[3].senderHandle, std::nullopt) << "a missing handle row reads as the user";

    // G1 (Ann's): Bob, the user and Ann herself laugh -> 2 for Ann. G2 (the user's): Ann once,
    // once at "x/G2" (after the first slash), the user at their own -> 1 for "me". G4 has no
    // text, D1 is another chat's, G3 (Bob's) drew a laugh from a sender without handle row,
    // which counts as the user's -> 1 for Bob.
    const std::map<std::string, std::int64_t> laughs{
        {"ann@example.com", 2}, {"me", 1}, {"bob@example.com", 1}};
    // L10 also points at G3 but has type 2000 instead of 2003, so Bob stays at 1. N1 points at G1
    // from group 6, so it does not raise Ann's 2.
    EXPECT_EQ(family.laughReactions, laughs);

    EXPECT_EQ(store.groupThreads(5).size(), 0u);
    // With no minimum, group 6 appears but group 4 still does not: the member rule holds whatever
    // the count.
    groups = store.groupThreads(0);
    ASSERT_EQ(groups.size(), 2u);
    // A NULL guid is replaced by one built from the chat's row id, here 6.
    EXPECT_EQ(groups[1].guid, "chat-6");
    EXPECT_TRUE(groups[1].messages.empty());
    EXPECT_EQ(groups[1].name, std::nullopt);
}

TEST(MessageStore, FailuresAndEmptyDatabases) {
    TempDir dir;
    // A missing file fails in the constructor, before any query is made.
    EXPECT_THROW(MessageStore((dir / "missing.db").string()), SQLiteError);

    runSqlScript(dir / "empty.db", readText(fixturePath("sources/messages_schema.sql")));
    MessageStore empty((dir / "empty.db").string());
    EXPECT_TRUE(empty.oneToOneThreads().empty());
    EXPECT_TRUE(empty.groupThreads(0).empty());

    runSqlScript(dir / "other.db", "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY);");
    // This file is a valid database, so opening it succeeds; the missing columns and tables only
    // surface when a query runs.
    MessageStore other((dir / "other.db").string());
    EXPECT_THROW(other.oneToOneThreads(), SQLiteError);
    EXPECT_THROW(other.groupThreads(0), SQLiteError);
}
