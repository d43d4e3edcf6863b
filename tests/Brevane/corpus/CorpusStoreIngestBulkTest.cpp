// A first sync into an empty corpus builds the message table's plain indexes after the rows are
// in. What it leaves must be exactly what the per-row trigger path leaves.
#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/foundation/Cancellation.hpp"

#include "tests/Brevane/corpus/CorpusTestHelpers.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace brevane;
using namespace lumora::test;

namespace {

std::string show(const SQLValue &value) {
    if (const auto *i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (const auto *s = std::get_if<std::string>(&value)) return "'" + *s + "'";
    if (std::holds_alternative<Bytes>(value)) return "<blob>";
    return "NULL";
}

// Every row of a query, as text, in the query's order.
std::vector<std::string> dump(SQLiteDB &db, const std::string &sql) {
    std::vector<std::string> out;
    for (const auto &row : db.query(sql)) {
        std::string line;
        for (const auto &[name, value] : row.values())
            line += name + "=" + show(value) + " ";
        out.push_back(std::move(line));
    }
    return out;
}

// What a reader sees of the corpus: rows, schema, indexes and what the full-text index finds.
std::vector<std::string> snapshot(SQLiteDB &db) {
    std::vector<std::string> all;
    for (const char *sql : {
             "SELECT * FROM message ORDER BY id",
             "SELECT * FROM conversation ORDER BY id",
             "SELECT rowid AS r, * FROM participant ORDER BY rowid",
             "SELECT * FROM watermark ORDER BY source",
             "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name",
             "SELECT * FROM pragma_index_list('message')",
             "SELECT * FROM pragma_index_xinfo('idx_message_conversation')",
             "SELECT * FROM pragma_index_xinfo('idx_message_sent_at')",
             "SELECT * FROM message_time_block ORDER BY block",
             "PRAGMA integrity_check",
             "PRAGMA user_version",
             "SELECT rowid AS r FROM message_fts WHERE message_fts MATCH 'common' ORDER BY rowid",
             "SELECT rowid AS r FROM message_fts WHERE message_fts MATCH 'rewritten' ORDER BY rowid",
             "SELECT rowid AS r FROM message_fts WHERE message_fts MATCH 'w3' ORDER BY rowid",
             "SELECT rowid AS r FROM message_fts WHERE message_fts MATCH 'w7' ORDER BY rowid",
         }) {
        all.push_back(std::string("-- ") + sql);
        auto rows = dump(db, sql);
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

// A first-sync batch with the repeats a source can produce: one id twice with another text, a
// message that moved to another chat, a tombstone and then a text for one id, a record without
// a sender after one with, and a message of a chat nobody knows.
SourceBatch firstSync() {
    SourceBatch batch{
        {conversation("a", {"+15550000001"}), conversation("b", {"x", "y"}, "Group")}, {}, Watermark{"99"}};
    const int n = static_cast<int>(CorpusStore::kBulkIngestThreshold) + 40;
    for (int i = 0; i < n; ++i)
        batch.messages.push_back(textMessage("id" + std::to_string(i), i % 2 ? "b" : "a",
                                             "w" + std::to_string(i % 17) + " common", 1000 - i));
    batch.messages.push_back(textMessage("id3", "b", "rewritten", 5));
    batch.messages.push_back(textMessage("id5", "b", "w5 common", 6));
    batch.messages.push_back(tombstone("id8", "a"));
    batch.messages.push_back(textMessage("id8", "a", "back again", 7));
    batch.messages.push_back(textMessage("id9", "b", "w9 common", 8, std::nullopt));
    batch.messages.push_back(textMessage("lost", "zz", "orphan", 9));
    batch.messages.push_back(textMessage("new-after", "a", "rewritten common", 10));
    return batch;
}

} // namespace

TEST(CorpusIngestBulk, FirstSyncLeavesWhatTheTriggerPathLeaves) {
    TempDir dir;
    const std::string bulkPath = (dir / "bulk" / "corpus.sqlite").string();
    const std::string smallPath = (dir / "small" / "corpus.sqlite").string();
    auto batch = firstSync();
    CorpusSyncResult bulkResult, smallResult;
    {
        CorpusStore bulk(bulkPath);
        bulkResult = bulk.ingest(batch, SourceID::imessage, Date{50});
    }
    {
        CorpusStore small(smallPath);
        const std::size_t piece = CorpusStore::kBulkIngestThreshold - 1;
        for (std::size_t start = 0; start < batch.messages.size(); start += piece) {
            SourceBatch part{batch.conversations, {}, batch.watermark};
            for (std::size_t i = start; i < std::min(batch.messages.size(), start + piece); ++i)
                part.messages.push_back(batch.messages[i]);
            auto r = small.ingest(part, SourceID::imessage, Date{50});
            smallResult.insertedMessages += r.insertedMessages;
            smallResult.seenMessages += r.seenMessages;
        }
    }
    EXPECT_EQ(bulkResult, smallResult);
    EXPECT_EQ(bulkResult.insertedMessages, static_cast<std::int64_t>(CorpusStore::kBulkIngestThreshold) + 41);

    // Read through fresh connections, as another process would.
    SQLiteDB bulkDB(bulkPath, true), smallDB(smallPath, true);
    auto bulkView = snapshot(bulkDB);
    EXPECT_EQ(bulkView, snapshot(smallDB));
    EXPECT_NE(std::find(bulkView.begin(), bulkView.end(), "integrity_check='ok' "), bulkView.end());
    EXPECT_EQ(bulkDB.query("SELECT COUNT(*) AS n FROM pragma_index_list('message')")[0].integer("n"), 3);
    EXPECT_NO_THROW(bulkDB.query("SELECT * FROM message_fts WHERE message_fts MATCH 'common'"));
    auto plan = dump(bulkDB, "EXPLAIN QUERY PLAN SELECT id FROM message WHERE conversation_id = 1 "
                             "ORDER BY sent_at_us");
    ASSERT_FALSE(plan.empty());
    EXPECT_NE(plan.front().find("idx_message_conversation"), std::string::npos) << plan.front();

    // The duplicates within the one batch came out as the upsert rules say.
    auto one = [&](const std::string &id, const std::string &column) {
        return bulkDB.query("SELECT " + column + " AS v FROM message WHERE source_message_id = ?1", {id})
            .at(0)
            .values()
            .at("v");
    };
    EXPECT_EQ(one("id3", "text"), SQLValue{std::string("rewritten")});
    EXPECT_EQ(one("id5", "conversation_id"), SQLValue{std::int64_t{2}});
    EXPECT_EQ(one("id8", "kind"), SQLValue{std::string("tombstone")});
    EXPECT_EQ(one("id8", "text"), SQLValue{SQLNull{}});
    EXPECT_EQ(one("id9", "sender_alias"), SQLValue{std::string("+15550000001")});
}

TEST(CorpusIngestBulk, FailedFirstSyncKeepsTheIndexes) {
    TempDir dir;
    CorpusStore store((dir / "corpus.sqlite").string());
    auto batch = firstSync();
    std::stop_source stop; // stops at the first message: after the indexes were lifted
    stop.request_stop();
    EXPECT_THROW(store.ingest(batch, SourceID::imessage, Date{50}, stop.get_token()), Cancelled);
    EXPECT_EQ(store.messageCount(), 0);
    auto indexes = dump(store.db(), "SELECT name FROM pragma_index_list('message') ORDER BY name");
    EXPECT_EQ(indexes,
              (std::vector<std::string>{"name='idx_message_conversation' ", "name='idx_message_sent_at' ",
                                        "name='sqlite_autoindex_message_1' "}));
    EXPECT_EQ(
        store.db().query("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'trigger'")[0].integer("n"),
        5);
    // The next attempt goes through whole.
    EXPECT_EQ(store.ingest(batch, SourceID::imessage, Date{50}).insertedMessages,
              static_cast<std::int64_t>(CorpusStore::kBulkIngestThreshold) + 41);
    EXPECT_EQ(store.db().query("PRAGMA integrity_check")[0].string("integrity_check"), "ok");
}

// The bulk path lifts the full-text and time-block triggers for its transaction and puts back what this
// corpus stores, not the schema's text: a trigger changed here (by a later version, or by hand) stays as it
// is, and the order in which the triggers run stays too.
TEST(CorpusIngestBulk, PutsBackTheStoredTriggers) {
    TempDir dir;
    CorpusStore store((dir / "corpus.sqlite").string());
    store.db().execute("DROP TRIGGER message_fts_insert;\n"
                       "CREATE TRIGGER message_fts_insert AFTER INSERT ON message\n"
                       "WHEN new.text IS NOT NULL AND new.kind = 'text' BEGIN\n"
                       "  INSERT INTO message_fts(rowid, text) VALUES (new.id, new.text);\n"
                       "END");
    const auto triggers = dump(store.db(), "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' "
                                           "ORDER BY rowid");
    ASSERT_EQ(triggers.size(), 5u);
    ASSERT_NE(triggers.back().find("new.kind = 'text'"), std::string::npos);

    auto batch = firstSync();
    ASSERT_GE(batch.messages.size(), CorpusStore::kBulkIngestThreshold);
    store.ingest(batch, SourceID::imessage, Date{50});
    EXPECT_EQ(dump(store.db(), "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY rowid"),
              triggers);
    // A later small batch runs through the changed trigger.
    store.ingest(SourceBatch{{}, {textMessage("late", "a", "latecomer")}, {}}, SourceID::imessage, Date{60});
    EXPECT_EQ(indexed(store, "latecomer").size(), 1u);
    EXPECT_EQ(store.db().query("PRAGMA integrity_check")[0].string("integrity_check"), "ok");
}
