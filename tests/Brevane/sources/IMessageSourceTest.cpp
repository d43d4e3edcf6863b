#include "Brevane/sources/IMessageSource.hpp"

#include "Brevane/sources/DatabaseCopier.hpp"
#include "Brevane/sources/SQLiteDB.hpp"
#include "tests/Brevane/sources/SourcesTestHelpers.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

using namespace brevane;
using lumora::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    TempDir dir, tmp;
    fs::path db;
    explicit Fixture(const std::string &script =
                         lumora::test::readText(lumora::test::fixturePath("sources/messages_edge_cases.sql")))
        : db(lumora::test::makeMessagesDatabase(dir / "chat.db", script)) {}
    SourceBatch read(std::optional<Watermark> since = std::nullopt, double lookback = 0,
                     Date now = Date{800'000'000}) {
        IMessageSource source(db.string(), lookback, now, tmp.path());
        return source.read(since);
    }
    bool tmpEmpty() const { return fs::is_empty(tmp.path()); }
};

std::map<std::string, SourceConversation> byID(const std::vector<SourceConversation> &list) {
    std::map<std::string, SourceConversation> out;
    for (const auto &c : list)
        out[c.sourceConversationID] = c;
    return out;
}

std::vector<std::string> ids(const std::vector<SourceMessage> &messages) {
    std::vector<std::string> out;
    for (const auto &m : messages)
        out.push_back(m.sourceMessageID + "@" + m.sourceConversationID);
    return out;
}

const SourceMessage &find(const SourceBatch &batch, const std::string &id) {
    for (const auto &m : batch.messages)
        if (m.sourceMessageID == id) return m;
    throw std::runtime_error("no message " + id);
}

} // namespace

TEST(IMessageSource, Conversations) {
    Fixture f;
    auto batch = f.read();
    EXPECT_TRUE(f.tmpEmpty()); // the copy is gone
    auto chats = byID(batch.conversations);
    ASSERT_EQ(chats.size(), 3u); // style 42 is not read
    const auto &direct = chats.at("iMessage;-;+15551234567");
    EXPECT_EQ(direct.kind, ConversationKind::direct);
    EXPECT_EQ(direct.title, std::nullopt);
    EXPECT_EQ(direct.participantAliases, std::vector<std::string>{"+1 (555) 123-4567"});
    const auto &untitled = chats.at("chat-7");
    EXPECT_EQ(untitled.kind, ConversationKind::group);
    EXPECT_EQ(untitled.title, std::nullopt);
    EXPECT_EQ(untitled.participantAliases, (std::vector<std::string>{"ann@example.com", "zed@example.com"}));
    const auto &named = chats.at("chat-named");
    EXPECT_EQ(named.title, "Family");
    EXPECT_TRUE(named.participantAliases.empty());
}

TEST(IMessageSource, Messages) {
    Fixture f;
    auto batch = f.read();
    const std::string direct = "iMessage;-;+15551234567";
    EXPECT_EQ(ids(batch.messages),
              (std::vector<std::string>{"M1@" + direct, "M2@" + direct, "M3@" + direct, "M4@" + direct,
                                        "M5@" + direct, "R1@" + direct, "R2@" + direct, "R3@" + direct,
                                        "rowid-12@chat-7", "TWO@" + direct, "TWO@chat-named",
                                        "NOHANDLE@" + direct, "NS@" + direct}));

    const auto &m1 = find(batch, "M1");
    EXPECT_EQ(m1, (SourceMessage{"M1", direct, "+1 (555) 123-4567", false, Date{100},
                                 ArchiveMessageKind::text, "hello", true, std::nullopt, std::nullopt}));
    const auto &mine = find(batch, "M2");
    EXPECT_EQ(mine.senderAlias, std::nullopt);
    EXPECT_TRUE(mine.isRead); // own messages count as read
    EXPECT_EQ(find(batch, "M3").kind, ArchiveMessageKind::unknown);
    EXPECT_EQ(find(batch, "M3").text, std::nullopt);
    EXPECT_EQ(find(batch, "M4").text, "abcde");
    EXPECT_EQ(find(batch, "M5").kind, ArchiveMessageKind::tombstone);
    EXPECT_EQ(find(batch, "M5").text, std::nullopt);
    for (const char *reaction : {"R1", "R2", "R3"}) {
        const auto &r = find(batch, reaction);
        EXPECT_EQ(r.kind, ArchiveMessageKind::tapback) << reaction;
        EXPECT_EQ(r.assocType, 2003) << reaction;
        EXPECT_EQ(r.assocTargetID, "M1") << reaction;
        EXPECT_EQ(r.text, std::nullopt) << reaction;
    }
    EXPECT_EQ(find(batch, "NOHANDLE").senderAlias, std::nullopt);
    EXPECT_EQ(find(batch, "NOHANDLE").kind, ArchiveMessageKind::unknown);
    EXPECT_EQ(find(batch, "NS").sentAt.seconds, 700'000'000.0);
    ASSERT_TRUE(batch.watermark);
    EXPECT_EQ(batch.watermark->value, "17");
}

TEST(IMessageSource, WatermarkAndLookback) {
    Fixture f;
    auto again = f.read(Watermark{"17"});
    EXPECT_TRUE(again.messages.empty());
    EXPECT_EQ(again.conversations.size(), 3u);
    EXPECT_EQ(again.watermark, Watermark{"17"});

    // Only rows above the floor.
    EXPECT_EQ(ids(f.read(Watermark{"+16"}).messages),
              std::vector<std::string>{"NOHANDLE@iMessage;-;+15551234567"});
    // Malformed cursors read everything again.
    for (const char *bad : {"", "abc", "17x", "+", "99999999999999999999", " 17"})
        EXPECT_EQ(f.read(Watermark{bad}).messages.size(), 13u) << bad;
    // A look-back window from `now` brings back recent rows below the floor.
    auto window = f.read(Watermark{"17"}, 172'800, Date{700'000'000 + 1000});
    EXPECT_EQ(ids(window.messages), std::vector<std::string>{"NS@iMessage;-;+15551234567"});
}

TEST(IMessageSource, FloorAndWindowTogether) {
    // Above the floor only (old date), in the window only, in both (and in two chats), and neither.
    Fixture f(lumora::test::readText(lumora::test::fixturePath("sources/messages_edge_cases.sql")) +
              "INSERT INTO message (ROWID, guid, handle_id, text, date, is_read) VALUES\n"
              "  (18, 'BOTH', 1, 'both', 699900000000000000, 1), (19, 'OLD', 1, 'old', 99, 1);\n"
              "INSERT INTO chat_message_join (chat_id, message_id) VALUES (1, 18), (3, 18), (1, 19);\n");
    const std::string direct = "iMessage;-;+15551234567";
    auto read = f.read(Watermark{"16"}, 172'800, Date{700'000'000 + 1000});
    EXPECT_EQ(ids(read.messages),
              (std::vector<std::string>{"OLD@" + direct, "NOHANDLE@" + direct, "BOTH@" + direct,
                                        "BOTH@chat-named", "NS@" + direct}));
    EXPECT_EQ(read.watermark, Watermark{"19"});
}

TEST(IMessageSource, ReadSinceAWatermarkSeeksBothRanges) {
    Fixture f;
    SQLiteDB db(f.db.string(), true);
    std::string plan;
    for (const auto &row : db.query("EXPLAIN QUERY PLAN " + IMessageSource::messagesSQL(true), {16, 100}))
        plan += row.string("detail").value_or("") + "\n";
    // Every table is sought, none scanned; the window through the date index.
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
    EXPECT_NE(plan.find("USING INDEX message_idx_date (date>?)"), std::string::npos) << plan;
}

TEST(IMessageSource, FloorParsing) {
    EXPECT_EQ(IMessageSource::rowIDFloor(std::nullopt), std::nullopt);
    EXPECT_EQ(IMessageSource::rowIDFloor(Watermark{"-9223372036854775808"}), INT64_MIN);
    EXPECT_EQ(IMessageSource::rowIDFloor(Watermark{"9223372036854775808"}), std::nullopt);
    EXPECT_EQ(IMessageSource::rowIDFloor(Watermark{"007"}), 7);
    EXPECT_EQ(IMessageSource::reactionTarget("p:1/A/B"), "A/B");
    EXPECT_EQ(IMessageSource::reactionTarget("bp:X"), "X");
}

TEST(IMessageSource, EmptyDatabase) {
    Fixture f("");
    auto batch = f.read();
    EXPECT_TRUE(batch.conversations.empty());
    EXPECT_TRUE(batch.messages.empty());
    EXPECT_EQ(batch.watermark, std::nullopt);
}

TEST(IMessageSource, FailedReadRemovesItsCopy) {
    // No date_retracted column: the third statement fails to compile, the engine's own error.
    Fixture f("ALTER TABLE message DROP COLUMN date_retracted;");
    EXPECT_THROW(f.read(), SQLiteError);
    EXPECT_TRUE(f.tmpEmpty());
    // A missing live database: the copier's error, nothing left behind.
    IMessageSource missing((f.dir / "nope.db").string(), 0, Date{0}, f.tmp.path());
    EXPECT_THROW(missing.read(std::nullopt), fs::filesystem_error);
    EXPECT_TRUE(f.tmpEmpty());
}

// A copy no reader can use is told apart from any other failed read, whatever makes it so (the
// engine's "not a database", a damaged page, the Messages tables missing); the copy goes all the
// same.
TEST(IMessageSource, ACopyThatIsNoMessagesDatabaseIsNamedSo) {
    const struct {
        const char *name;
        void (*spoil)(const fs::path &db);
    } cases[] = {
        {"pages past the header overwritten",
         [](const fs::path &db) {
             std::string bytes = lumora::test::readText(db);
             std::fill(bytes.begin() + 100, bytes.end(), 'Z');
             lumora::test::writeText(db, bytes);
         }},
        {"a page size no database has",
         [](const fs::path &db) {
             std::string bytes = lumora::test::readText(db);
             bytes[16] = '\0';
             bytes[17] = '\3';
             lumora::test::writeText(db, bytes);
         }},
        {"a Messages table missing",
         [](const fs::path &db) { lumora::test::runSqlScript(db, "DROP TABLE chat_handle_join;"); }},
        {"another application's database",
         [](const fs::path &db) {
             fs::remove(db);
             lumora::test::runSqlScript(db,
                                        "CREATE TABLE notes (body TEXT);\nINSERT INTO notes VALUES ('hi');");
         }},
    };
    for (const auto &c : cases) {
        Fixture f;
        c.spoil(f.db);
        EXPECT_THROW(f.read(), NotAMessagesDatabase) << c.name;
        EXPECT_TRUE(f.tmpEmpty()) << c.name;
    }
}

// Chats may come in any order (here an index on their style puts the higher row id first): each
// message still goes to its own chat, and one in a chat that is not read goes nowhere.
TEST(IMessageSource, MessagesFindTheirChatsInAnyOrder) {
    Fixture f("CREATE INDEX chat_by_style ON chat (style);\n"
              "INSERT INTO handle (ROWID, id) VALUES (1, '+15550000001');\n"
              "INSERT INTO chat (ROWID, guid, style, display_name) VALUES\n"
              "  (1, 'low', 45, NULL), (2, 'unread', 42, NULL), (3, 'high', 43, NULL);\n"
              "INSERT INTO message (ROWID, guid, handle_id, item_type, associated_message_type,\n"
              "  associated_message_guid, text, attributedBody, date, is_from_me, is_read, date_retracted)\n"
              "VALUES (1, 'A', 1, 0, 0, NULL, 'a', NULL, 100, 0, 1, 0),\n"
              "  (2, 'B', 1, 0, 0, NULL, 'b', NULL, 200, 0, 1, 0),\n"
              "  (3, 'C', 1, 0, 0, NULL, 'c', NULL, 300, 0, 1, 0);\n"
              "INSERT INTO chat_message_join (chat_id, message_id) VALUES (1, 1), (3, 2), (2, 3);\n");
    const auto batch = f.read();
    ASSERT_EQ(batch.conversations.size(), 2u);
    EXPECT_EQ(batch.conversations.front().sourceConversationID, "high"); // read out of row-id order
    EXPECT_EQ(ids(batch.messages), (std::vector<std::string>{"A@low", "B@high"}));
}

TEST(IMessageSource, ReadsInPartsInReadOrder) {
    const int n = static_cast<int>(IMessageSource::kMessagesPerPart) + 904;
    Fixture f("INSERT INTO handle (ROWID, id) VALUES (1, '+15550000001');\n"
              "INSERT INTO chat (ROWID, guid, style, display_name) VALUES (1, 'c1', 45, NULL);\n"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
              std::to_string(n) +
              ")\n"
              "INSERT INTO message (ROWID, guid, handle_id, item_type, associated_message_type,\n"
              "  associated_message_guid, text, attributedBody, date, is_from_me, is_read, date_retracted)\n"
              "SELECT i, 'G' || i, 1, 0, 0, NULL, 'text ' || i, NULL, 100000 - i, 0, 1, 0 FROM n;\n"
              "INSERT INTO chat_message_join (chat_id, message_id) SELECT 1, ROWID FROM message;\n");
    struct Recorder : SourceBatchSink {
        std::vector<std::string> events;
        std::vector<SourceMessage> messages;
        void onConversations(std::vector<SourceConversation> c) override {
            events.push_back("conversations " + std::to_string(c.size()));
        }
        void onMessages(std::vector<SourceMessage> part) override {
            events.push_back("messages " + std::to_string(part.size()));
            for (auto &m : part)
                messages.push_back(std::move(m));
        }
        void onEnd(std::optional<Watermark> w) override {
            events.push_back("end " + w.value_or(Watermark{"-"}).value);
        }
    } recorder;
    IMessageSource source(f.db.string(), 0, Date{800'000'000}, f.tmp.path());
    source.readInParts(std::nullopt, recorder);
    EXPECT_TRUE(f.tmpEmpty());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"conversations 1", "messages 4096", "messages 904",
                                                         "end " + std::to_string(n)}));
    // Newest ROWID has the oldest date: the read order is by date.
    ASSERT_EQ(recorder.messages.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(recorder.messages.front().sourceMessageID, "G" + std::to_string(n));
    EXPECT_EQ(recorder.messages.back().sourceMessageID, "G1");
    EXPECT_EQ(f.read().messages, recorder.messages); // read() is the same read, whole
}

namespace {

std::set<std::string> messageIDs(const SourceBatch &batch) {
    std::set<std::string> out;
    for (const auto &m : batch.messages)
        out.insert(m.sourceMessageID);
    return out;
}

// The row id of a message "G<rowid>".
std::int64_t rowOf(const SourceMessage &message) { return std::stoll(message.sourceMessageID.substr(1)); }

} // namespace

// The Messages application writes while we copy. A writer commits small transactions to a WAL
// database (checkpointing often) while reads loop for a few seconds: a copy made while the source
// moved is handed out only when its log was not restarted meanwhile and the engine's quick check
// passes (else DatabaseCopyError, a failed read that leaves the watermark where it was), no read's watermark
// is above the rows it returned, and a later read from any read's watermark, with that read's rows, gives
// exactly a clean read of the final database - so syncs lose nothing.
TEST(IMessageSource, BusyWriterNeverCostsARow) {
    TempDir dir, tmp;
    const fs::path db = dir / "chat.db";
    lumora::test::makeMessagesDatabase(
        db, "INSERT INTO handle (ROWID, id) VALUES (1, '+15550000001');\n"
            "INSERT INTO chat (ROWID, guid, style, display_name) VALUES (1, 'c1', 45, "
            "NULL);\n"
            // Bulk the file up, so that a copy takes long enough to tear.
            "CREATE TABLE bulk (b BLOB);\n"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
            "4096) INSERT INTO bulk SELECT zeroblob(4000) FROM n;\n");
    std::atomic<bool> done{false};
    std::atomic<int> written{0};
    std::atomic<int> handedOut{0}; // reads that got a copy
    std::jthread writer([&] {
        SQLiteDB live(db.string(), false);
        live.execute("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=8;");
        const std::string filler(300, 'f');
        // Bursts with quiet spells, as a messaging app writes: a copy that meets a restarted log is
        // refused, so without quiet no read could ever be handed a copy. A spell that let no read
        // through doubles the next one, so a slow or busy machine still gets its copies.
        auto quiet = std::chrono::milliseconds(300);
        auto burstEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        for (int i = 1; !done; ++i) {
            live.run("BEGIN IMMEDIATE");
            live.run(
                "INSERT INTO message (ROWID, guid, handle_id, text, date, is_read) VALUES (?1, 'G' || ?1, 1, "
                "?2, ?1, 1)",
                {i, "text " + std::to_string(i) + " " + filler});
            live.run("INSERT INTO chat_message_join (chat_id, message_id) VALUES (1, ?1)", {i});
            live.run("COMMIT");
            written = i;
            if (std::chrono::steady_clock::now() < burstEnd) {
                std::this_thread::sleep_for(std::chrono::microseconds(i % 7 == 0 ? 3000 : 300));
                continue;
            }
            const int before = handedOut;
            for (auto end = std::chrono::steady_clock::now() + quiet;
                 !done && std::chrono::steady_clock::now() < end;)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (handedOut == before) quiet = std::min(quiet * 2, std::chrono::milliseconds(8000));
            burstEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        }
    });

    struct StopWriter { // declared after the writer: stops it first on every way out, then it is joined
        std::atomic<bool> &done;
        ~StopWriter() { done = true; }
    } stopWriter{done};

    IMessageSource source(db.string(), 0, Date{800'000'000}, tmp.path());
    struct Read {
        std::set<std::string> ids;
        std::optional<Watermark> watermark;
    };
    std::vector<Read> reads;
    std::set<std::string> synced;        // what a sync loop holds, read after read
    std::optional<Watermark> syncedUpTo; // and its stored watermark
    int torn = 0;
    // At least a few seconds and two handed-out reads, however slow the machine.
    const auto start = std::chrono::steady_clock::now();
    const auto enough = [&] {
        const auto spent = std::chrono::steady_clock::now() - start;
        return (spent >= std::chrono::seconds(3) && reads.size() >= 2) || spent >= std::chrono::seconds(120);
    };
    while (!enough()) {
        try {
            auto whole = source.read(std::nullopt);
            std::int64_t last = 0;
            for (const auto &m : whole.messages)
                last = std::max(last, rowOf(m));
            if (whole.watermark) {
                EXPECT_LE(std::stoll(whole.watermark->value), last) << "above its rows";
            }
            reads.push_back(Read{messageIDs(whole), whole.watermark});
            ++handedOut;

            auto next = source.read(syncedUpTo);
            std::int64_t floor = syncedUpTo ? std::stoll(syncedUpTo->value) : 0;
            for (const auto &m : next.messages)
                floor = std::max(floor, rowOf(m));
            if (next.watermark) {
                EXPECT_LE(std::stoll(next.watermark->value), floor) << "above its rows";
            }
            for (auto &id : messageIDs(next))
                synced.insert(id);
            if (next.watermark) syncedUpTo = next.watermark;
        } catch (const DatabaseCopyError &) {
            ++torn; // the watermark stays where it was
        } catch (const SQLiteError &) {
            // A last-attempt copy can pass the engine's structure check and still hold an index
            // entry of a row it lacks; the read then fails as a whole, which also costs nothing.
            ++torn;
        }
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
    done = true;
    writer.join();

    const auto clean = messageIDs(source.read(std::nullopt));
    EXPECT_EQ(clean.size(), static_cast<std::size_t>(written.load()));
    ASSERT_FALSE(reads.empty()) << torn << " reads refused";
    for (const auto &read : reads) {
        auto together = read.ids;
        for (auto &id : messageIDs(source.read(read.watermark)))
            together.insert(id);
        EXPECT_EQ(together, clean);
    }
    for (auto &id : messageIDs(source.read(syncedUpTo)))
        synced.insert(id);
    EXPECT_EQ(synced, clean);
    RecordProperty("reads", static_cast<int>(reads.size()));
    RecordProperty("refused", torn);
}

// A chat table whose ROWID is a column of its own may give two chats one row id: each reads the
// participants of that id.
TEST(IMessageSource, ChatsSharingARowIDEachHaveItsParticipants) {
    struct Case {
        const char *name, *table, *chats;
    } cases[] = {
        {"a repeated row id", "CREATE TABLE chat (ROWID, guid TEXT, style INTEGER, display_name TEXT);\n",
         "(1, 'a', 43, NULL), (1, 'b', 45, NULL)"},
        {"row ids read as one number",
         "CREATE TABLE chat (ROWID REAL PRIMARY KEY, guid TEXT, style INTEGER, display_name TEXT) "
         "WITHOUT ROWID;\n",
         "(1.2, 'a', 43, NULL), (1.7, 'b', 45, NULL)"},
    };
    for (const auto &c : cases) {
        Fixture f(std::string("DROP TABLE chat;\n") + c.table +
                  "INSERT INTO handle (ROWID, id) VALUES (1, 'ann@example.com'), (2, 'bob@example.com');\n"
                  "INSERT INTO chat (ROWID, guid, style, display_name) VALUES " +
                  c.chats +
                  ";\n"
                  "INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (1, 2), (1, 1);\n");
        const auto chats = byID(f.read().conversations);
        ASSERT_EQ(chats.size(), 2u) << c.name;
        for (const auto &[id, chat] : chats)
            EXPECT_EQ(chat.participantAliases,
                      (std::vector<std::string>{"ann@example.com", "bob@example.com"}))
                << c.name << " " << id;
    }
}
