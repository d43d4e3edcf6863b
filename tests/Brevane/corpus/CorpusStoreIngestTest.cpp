/*
 * Feeds hand-built batches of conversations and messages into a CorpusStore and checks what
 * reaches the database: rows, counts, affected conversations, watermarks, the full-text index and
 * the time blocks. A test ingests a batch for one source at a given Date, then reads the outcome
 * back through the store's own calls and through plain SQL on the same connection. Small batches
 * are written row by row with triggers keeping the index, large ones take a bulk path, and several
 * tests run both to hold them to the same outcome. Databases are not shared between tests, but
 * within a test each ingest builds on the rows left by the one before, so the order of calls
 * matters.
 */
#include "Brevane/corpus/CorpusStore.hpp"

#include "Brevane/foundation/Cancellation.hpp"
#include "tests/Brevane/corpus/CorpusTestHelpers.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>

using namespace brevane;
using namespace lumora::test;

namespace {

// A fresh database in its own directory. `dir` must stay declared before `store`: the store's path
// is built from it, and members are destroyed in reverse order, so the store goes before its
// directory.
struct Corpus {
    TempDir dir;
    CorpusStore store{(dir / "corpus.sqlite").string()};
    SQLiteDB &db() { return store.db(); }

    // Looks a message up by its source identifier alone, without the source, so it suits tests
    // where that identifier is stored once. An empty result means no row, which is how tests check
    // that a message was left out.
    std::optional<SQLRow> message(const std::string &id) {
        auto rows = db().query("SELECT * FROM message WHERE source_message_id = ?1", {id});
        if (rows.empty()) return std::nullopt;
        return rows.front();
    }
    // The statement must return a row and name its value `n`: the first row and the optional are
    // both read unchecked.
    std::int64_t count(const std::string &sql) { return *db().query(sql)[0].integer("n"); }
};

// The usual starting point: two conversations with one message each, m1 at time 100 and m2 at time
// 200. Later batches reuse these identifiers to hit stored rows.
SourceBatch twoChats(std::optional<Watermark> watermark = Watermark{"2"}) {
    return SourceBatch{
        {conversation("chat-a", {"+15550000001"}), conversation("chat-b", {"ann@example.com"}, "Book club")},
        {textMessage("m1", "chat-a", "hello there", 100), textMessage("m2", "chat-b", "see you soon", 200)},
        std::move(watermark)};
}

// Requests a stop once `after` message rows have been written on the connection.
struct StopAfterWrites {
    std::stop_source stop;
    int remaining;
    // Rows of other tables are not counted. The stop is requested once, at the write that brings
    // `remaining` to 0; later writes take it below 0 and do nothing.
    void onRowChange(std::string_view table) {
        if (table == "message" && --remaining == 0) stop.request_stop();
    }
};

} // namespace

TEST(CorpusIngest, EmptyBatches) {
    Corpus c;
    auto details = c.store.ingestDetailed(SourceBatch{}, SourceID::imessage, Date{1000});
    EXPECT_EQ(details.result, (CorpusSyncResult{0, 0}));
    EXPECT_TRUE(details.affectedConversationIDs.empty());
    EXPECT_EQ(c.store.watermark(SourceID::imessage), std::nullopt);
    // A batch with nothing but a watermark still has to store it, or a sync that found nothing new
    // could not move forward. It is kept per source, so whatsapp still has none.
    details = c.store.ingestDetailed(SourceBatch{{}, {}, Watermark{"42"}}, SourceID::imessage, Date{1000});
    EXPECT_TRUE(details.affectedConversationIDs.empty());
    EXPECT_EQ(c.store.watermark(SourceID::imessage), Watermark{"42"});
    EXPECT_EQ(c.store.watermark(SourceID::whatsapp), std::nullopt);
    // No watermark in a later batch keeps the stored one.
    c.store.ingest(SourceBatch{}, SourceID::imessage, Date{1000});
    EXPECT_EQ(c.store.watermark(SourceID::imessage), Watermark{"42"});
    // An ingest with nothing to write must end its transaction as well.
    EXPECT_FALSE(c.db().isInTransaction());
}

// Ingesting the same batch again must be an update: no row is added, yet each message is taken
// again and refreshed.
TEST(CorpusIngest, SameBatchTwice) {
    Corpus c;
    auto first = c.store.ingestDetailed(twoChats(), SourceID::imessage, Date{1000});
    EXPECT_EQ(first.result, (CorpusSyncResult{2, 2}));
    EXPECT_EQ(first.affectedConversationIDs.size(), 2u);
    auto second = c.store.ingestDetailed(twoChats(), SourceID::imessage, Date{2000});
    // The first number is the rows added, the second the messages taken: both known messages are
    // updated, hence 0 and 2.
    EXPECT_EQ(second.result, (CorpusSyncResult{0, 2}));
    EXPECT_EQ(second.affectedConversationIDs, first.affectedConversationIDs); // through their messages
    // The conversations were not written again; the messages were.
    EXPECT_EQ(c.count("SELECT MAX(last_seen_at_us) AS n FROM conversation"),
              1000LL * 1000000 + 978307200LL * 1000000);
    // Stored times are microseconds with a fixed offset: Date{2000} becomes (2000 + 978307200) *
    // 1000000 = 978309200000000. The second ingest moves last_seen, while first_seen keeps the
    // first ingest's 1000 and sent_at comes from the message's own 100.
    EXPECT_EQ(*c.message("m1")->integer("last_seen_at_us"), 2000LL * 1000000 + 978307200LL * 1000000);
    EXPECT_EQ(*c.message("m1")->integer("first_seen_at_us"), 1000LL * 1000000 + 978307200LL * 1000000);
    EXPECT_EQ(*c.message("m1")->integer("sent_at_us"), 100LL * 1000000 + 978307200LL * 1000000);
    EXPECT_EQ(c.store.messageCount(), 2);
}

// A small batch that updates a stored message, brings a new one twice and one that cannot be
// dated counts only the rows it added.
TEST(CorpusIngest, SmallBatchCountsTheRowsItAdds) {
    Corpus c;
    c.store.ingest(twoChats(), SourceID::imessage, Date{1});
    SourceBatch batch = twoChats();
    batch.messages = {
        textMessage("m1", "chat-a", "hello again", 100), textMessage("m3", "chat-a", "new", 300),
        textMessage("bad", "chat-b", "dated nowhere", -9e18), textMessage("m3", "chat-a", "new, edited", 300),
        textMessage("m4", "chat-b", "newer", 400)};
    auto details = c.store.ingestDetailed(batch, SourceID::imessage, Date{2});
    // Of five messages, "bad" is skipped, which leaves 4 taken. m1 and the second m3 update rows
    // that exist by then, so only m3 and m4 add one: 2.
    EXPECT_EQ(details.result, (CorpusSyncResult{2, 4}));
    EXPECT_EQ(details.undatedMessages, 1);
    EXPECT_EQ(c.store.messageCount(), 4);
}

// A corpus whose largest message id is the largest the engine allows gets further rows at ids
// below it: a small batch still counts each row it adds.
TEST(CorpusIngest, SmallBatchCountsItsRowsAfterTheLargestPossibleID) {
    Corpus c;
    c.store.ingest(twoChats(), SourceID::imessage, Date{1});
    // SQLite normally gives a new row the largest id plus one. With the largest 64-bit id taken it
    // picks unused ids instead, so counting rows above the earlier maximum would find none of the
    // two added below.
    c.db().execute("UPDATE message SET id = 9223372036854775807 WHERE source_message_id = 'm2'");
    SourceBatch batch = twoChats();
    batch.messages = {textMessage("m3", "chat-a", "new", 300), textMessage("m4", "chat-b", "newer", 400)};
    auto details = c.store.ingestDetailed(batch, SourceID::imessage, Date{2});
    EXPECT_EQ(details.result, (CorpusSyncResult{2, 2}));
    EXPECT_EQ(c.store.messageCount(), 4);
}

// Rows the engine puts at free ids below the largest (once the largest id is taken, during the
// batch or before it) must be counted, indexed and have their times noted on both paths, so a
// search finds them. One new message comes twice with another text.
TEST(CorpusIngest, RowsAtFreeIDsBelowTheLargestAreFound) {
    // Ten above the threshold, so these cases go through the bulk path.
    const int bulk = static_cast<int>(CorpusStore::kBulkIngestThreshold) + 10;
    struct Case {
        const char *name;
        // With 0 the top id is taken before the batch starts. With 3 there are three ids left
        // above the stored row, so the batch uses them up partway and its remaining rows land on
        // free ids below.
        std::int64_t belowLargest; // where the highest stored row is moved
        int messages;
    } cases[] = {
        {"small, largest taken", 0, 10},
        {"small, reaching the largest", 3, 10},
        {"bulk, largest taken", 0, bulk},
        {"bulk, reaching the largest", 3, bulk},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Corpus c;
        SourceBatch history = twoChats();
        // 600 rows are enough to spread the ids over several blocks of 256, so a search has older
        // blocks it may skip.
        for (int i = 0; i < 600; ++i)
            history.messages.push_back(textMessage("old" + std::to_string(i), "chat-a", "old word", i));
        history.messages.push_back(tombstone("top", "chat-a")); // no text: no index entry to move
        c.store.ingest(history, SourceID::imessage, Date{1});
        // The moved row must not be a searchable one: the index is keyed by message id, and this
        // update changes the id directly in the table.
        c.db().run("UPDATE message SET id = ?1 WHERE source_message_id = 'top'",
                   {std::numeric_limits<std::int64_t>::max() - k.belowLargest});

        SourceBatch batch = twoChats();
        batch.messages.clear();
        for (int i = 0; i < k.messages; ++i)
            batch.messages.push_back(textMessage("new" + std::to_string(i), "chat-b",
                                                 "fresh word n" + std::to_string(i), 1000 + i));
        batch.messages.push_back(textMessage("new0", "chat-b", "fresh word again", 1000));
        // The repeated new0 updates the row added moments earlier, so the count is the number of
        // distinct messages, one less than the batch holds.
        EXPECT_EQ(c.store.ingest(batch, SourceID::imessage, Date{2}).insertedMessages, k.messages);

        // "fresh" occurs only in the new rows, "old" only in the history and "word" in both. The
        // low limits let a search stop early, which is where a wrong time bound would drop a newer
        // row.
        for (const char *word : {"fresh", "word", "old"})
            for (std::int64_t limit : {1, 5, 1000}) {
                std::vector<std::string> found, expected;
                for (const auto &hit : c.store.searchMessages(word, limit))
                    found.push_back(hit.text);
                // The expected page is read from the message table without the index. Padding the
                // text with spaces makes LIKE match whole words at either end too: "old word"
                // becomes " old word ", which contains " old ". Rows without text give NULL and
                // drop out, and equal times are ordered by the higher id.
                for (const auto &row :
                     c.db().query("SELECT text FROM message WHERE (' ' || text || ' ') LIKE ?1\n"
                                  "ORDER BY sent_at_us DESC, id DESC LIMIT ?2",
                                  {std::string("% ") + word + " %", limit}))
                    expected.push_back(*row.string("text"));
                EXPECT_EQ(found, expected) << word << " " << limit;
            }
        // An FTS command spelled as an insert: it adds no message and raises an error if the index
        // is found inconsistent.
        EXPECT_NO_THROW(c.db().run("INSERT INTO message_fts(message_fts) VALUES ('integrity-check')"));
        // Every row's time is within its run's bounds, which a search trusts to stop early.
        EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM message m\n"
                          "WHERE NOT EXISTS (SELECT 1 FROM message_time_block b\n"
                          "  WHERE b.block = m.id >> 8 AND b.latest_us >= m.sent_at_us)\n"
                          "OR EXISTS (SELECT 1 FROM message_time_block b\n"
                          "  WHERE b.block >= m.id >> 8 AND b.latest_through_us < m.sent_at_us)"),
                  0);
    }
}

// The batches here carry no messages, so a conversation can only be reported as affected because
// its own title, kind or participants changed.
TEST(CorpusIngest, ConversationChanges) {
    Corpus c;
    c.store.ingest(SourceBatch{{conversation("g", {"a", "b"}, "Team", ConversationKind::group)}, {}, {}},
                   SourceID::imessage, Date{1});
    struct Case {
        const char *name;
        SourceConversation record;
        bool affected;
    } cases[] = {
        {"subset of participants", conversation("g", {"b"}, "Team", ConversationKind::group), false},
        {"same", conversation("g", {"a", "b"}, "Team", ConversationKind::group), false},
        {"new participant", conversation("g", {"c"}, "Team", ConversationKind::group), true},
        {"title cleared", conversation("g", {"a"}, std::nullopt, ConversationKind::group), true},
        {"kind changed", conversation("g", {"a"}, std::nullopt, ConversationKind::direct), true},
    };
    // The cases share one corpus and run in order, each compared with what the previous ones left.
    // "kind changed" is a change of kind alone only because the case before it already cleared the
    // title.
    for (const auto &k : cases) {
        auto details = c.store.ingestDetailed(SourceBatch{{k.record}, {}, {}}, SourceID::imessage, Date{2});
        EXPECT_EQ(details.affectedConversationIDs.size(), k.affected ? 1u : 0u) << k.name;
    }
    auto row = c.db().query("SELECT title, kind FROM conversation")[0];
    // A missing title overwrites the stored one, unlike a missing participant, which removes
    // nothing.
    EXPECT_EQ(row.string("title"), std::nullopt);
    EXPECT_EQ(row.string("kind"), "direct");
    // Participants are only ever added.
    EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM participant"), 3);
    // The same identifier from another source is another conversation.
    auto other =
        c.store.ingestDetailed(SourceBatch{{conversation("g", {"a"})}, {}, {}}, SourceID::whatsapp, Date{3});
    EXPECT_EQ(other.affectedConversationIDs.size(), 1u);
    EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM conversation"), 2);
}

// A batch's conversation is held against its own stored row and participants only: not another
// conversation's, nor those of the same identifier in another source. Its aliases may come in any
// order and more than once.
TEST(CorpusIngest, ConversationChangesAgainstTheirOwnParticipants) {
    // The identifier, title and kind stay fixed, so the cases built with it differ from the stored
    // conversation in their aliases alone.
    const auto team = [](std::vector<std::string> aliases) {
        return conversation("g", std::move(aliases), "Team", ConversationKind::group);
    };
    // Each record serves a case below: "c" belongs to d and not to e, e is stored without aliases,
    // and h holds "ab" so that "a" is a prefix of a stored alias without being one.
    const std::vector<SourceConversation> stored = {team({"a", "b"}), conversation("d", {"c"}),
                                                    conversation("e"), conversation("h", {"ab"})};
    struct Case {
        const char *name;
        std::vector<SourceConversation> batch;
        std::set<std::string> affected;
    } cases[] = {
        {"all as stored", stored, {}},
        {"out of order and repeated", {team({"b", "a", "b"})}, {}},
        {"grew by one", {team({"a", "b", "c"})}, {"g"}},
        {"one alias swapped", {team({"a", "x"})}, {"g"}},
        {"an alias of another conversation", {conversation("d", {"a"})}, {"d"}},
        {"an alias of the same identifier in another source", {team({"z"})}, {"g"}},
        {"none stored, none streamed", {conversation("e")}, {}},
        {"none stored, one streamed", {conversation("e", {"c"})}, {"e"}},
        {"a prefix of a stored alias", {conversation("h", {"a"})}, {"h"}},
        {"the same identifier twice, once changed",
         {conversation("d", {"c"}), conversation("d", {"x"})},
         {"d"}},
        {"new", {conversation("n")}, {"n"}},
    };
    // Each case gets a new corpus, so unlike in the previous test their order does not matter.
    for (const auto &k : cases) {
        Corpus c;
        c.store.ingest(SourceBatch{stored, {}, {}}, SourceID::imessage, Date{1});
        // Stores alias "z" under the same identifier "g" in another source. If the comparison
        // ignored the source, the case that adds "z" to the imessage conversation would look
        // unchanged.
        c.store.ingest(SourceBatch{{team({"z"})}, {}, {}}, SourceID::whatsapp, Date{1});
        auto details = c.store.ingestDetailed(SourceBatch{k.batch, {}, {}}, SourceID::imessage, Date{2});
        std::set<std::string> affected;
        // Row ids are turned back into source identifiers so that a case can name what it expects.
        // Collecting them in a set makes the comparison independent of their order.
        for (std::int64_t id : details.affectedConversationIDs)
            affected.insert(*c.db()
                                 .query("SELECT source_conversation_id FROM conversation WHERE id = ?1", {id})
                                 .front()
                                 .string("source_conversation_id"));
        EXPECT_EQ(affected, k.affected) << k.name;
    }
}

// A message needs a conversation of its own source, from the batch or already stored. One without
// is dropped quietly while the others go in.
TEST(CorpusIngest, MessagesOfKnownAndUnknownConversations) {
    Corpus c;
    c.store.ingest(twoChats(), SourceID::imessage, Date{1});
    // chat-a is not in this batch but is in the corpus; chat-x is nowhere.
    auto details = c.store.ingestDetailed(
        SourceBatch{{}, {textMessage("m3", "chat-a", "later"), textMessage("orphan", "chat-x", "lost")}, {}},
        SourceID::imessage, Date{2});
    // The orphan is in neither number: it was not added, nor does it count as taken.
    EXPECT_EQ(details.result, (CorpusSyncResult{1, 1}));
    EXPECT_EQ(details.affectedConversationIDs.size(), 1u);
    EXPECT_FALSE(c.message("orphan"));
    // A conversation of another source does not count.
    details = c.store.ingestDetailed(SourceBatch{{}, {textMessage("w1", "chat-a", "x")}, {}},
                                     SourceID::whatsapp, Date{2});
    // chat-a exists for imessage only, so w1 has no conversation under whatsapp and nothing is
    // stored.
    EXPECT_EQ(details.result, (CorpusSyncResult{0, 0}));
}

// Once a message is withdrawn, a later live copy must not bring its text back, neither in the row
// nor in the index. Other fields can still change.
TEST(CorpusIngest, RedactionIsStickyAndSendersStay) {
    Corpus c;
    c.store.ingest(twoChats(), SourceID::imessage, Date{1});
    // The index returns message row ids, so this ties the hit to m1 itself.
    EXPECT_EQ(indexed(c.store, "hello"), std::vector<std::int64_t>{*c.message("m1")->integer("id")});

    c.store.ingest(SourceBatch{{}, {tombstone("m1", "chat-a")}, {}}, SourceID::imessage, Date{2});
    auto row = *c.message("m1");
    EXPECT_EQ(row.string("kind"), "tombstone");
    EXPECT_EQ(row.string("text"), std::nullopt);
    auto stamp = row.integer("redacted_at_us");
    // Stops the test here if the stamp is missing: two empty values would compare equal in the
    // later check and hide the failure.
    ASSERT_TRUE(stamp);
    EXPECT_EQ(row.string("sender_alias"), "+15550000001"); // the tombstone had none
    EXPECT_TRUE(indexed(c.store, "hello").empty());

    // The same message arrives live again with its old text, no sender and a changed read flag, to
    // show which of these get through.
    auto again = textMessage("m1", "chat-a", "hello there", 100, std::nullopt);
    again.isRead = true;
    c.store.ingest(SourceBatch{{}, {again}, {}}, SourceID::imessage, Date{3});
    row = *c.message("m1");
    EXPECT_EQ(row.string("kind"), "tombstone");
    EXPECT_EQ(row.string("text"), std::nullopt);
    // The stamp records the first withdrawal, so a later ingest must not move it.
    EXPECT_EQ(row.integer("redacted_at_us"), stamp);
    // The row is not frozen: the read flag is taken over although the text is refused.
    EXPECT_EQ(row.integer("is_read"), 1);
    EXPECT_EQ(row.string("sender_alias"), "+15550000001");
    EXPECT_TRUE(indexed(c.store, "hello").empty());

    // A new sender replaces the stored one; a new text replaces the indexed one.
    c.store.ingest(SourceBatch{{}, {textMessage("m2", "chat-b", "changed words", 200, "+15559999999")}, {}},
                   SourceID::imessage, Date{4});
    EXPECT_EQ(c.message("m2")->string("sender_alias"), "+15559999999");
    // An edit must also remove the old words from the index, or a search would find a message by
    // text it no longer has.
    EXPECT_TRUE(indexed(c.store, "soon").empty());
    EXPECT_EQ(indexed(c.store, "changed").size(), 1u);
}

// One message dated where no corpus time can be stored (a raw date of -9e18 seconds) is skipped
// and counted; every other message and the watermark go in, on the per-row and the bulk path.
class CorpusIngestUndated : public ::testing::TestWithParam<int> {};

// The parameter is the number of filler messages added, which decides the path taken.
TEST_P(CorpusIngestUndated, SkipsAndCountsTheMessageAndIngestsTheRest) {
    Corpus c;
    SourceBatch batch = twoChats(Watermark{"after-the-bad-one"});
    for (int i = 0; i < GetParam(); ++i)
        batch.messages.push_back(textMessage("n" + std::to_string(i), "chat-a", "filler words", i));
    // The bad message goes between good ones and the NaN one at the very end, so skipping is tried
    // with further messages to come and with none.
    batch.messages.insert(batch.messages.begin() + 1, textMessage("bad", "chat-b", "dated nowhere", -9e18));
    batch.messages.push_back(textMessage("nan", "chat-b", "dated nowhere", std::nan("")));
    // All but the two undated ones. Without filler the batch is m1, bad, m2, nan, so 4 - 2 = 2.
    const auto good = static_cast<std::int64_t>(batch.messages.size()) - 2;

    auto details = c.store.ingestDetailed(batch, SourceID::imessage, Date{1});
    EXPECT_EQ(details.undatedMessages, 2);
    EXPECT_EQ(details.result, (CorpusSyncResult{good, good}));
    EXPECT_EQ(c.store.messageCount(), good);
    EXPECT_FALSE(c.message("bad"));
    EXPECT_FALSE(c.message("nan"));
    EXPECT_EQ(c.store.watermark(SourceID::imessage), Watermark{"after-the-bad-one"});
    EXPECT_TRUE(indexed(c.store, "nowhere").empty());
    EXPECT_FALSE(c.db().isInTransaction());

    // Nothing else about the ingest fails on it; an ingest time that cannot be stored still does.
    EXPECT_EQ(c.store.ingestDetailed(batch, SourceID::imessage, Date{2}).undatedMessages, 2);
    // An undated message costs only itself, but the ingest time is written to every row, so a bad
    // one fails the whole call, and the transaction must not stay open afterwards.
    EXPECT_THROW(c.store.ingest(twoChats(), SourceID::imessage, Date{std::nan("")}), std::out_of_range);
    EXPECT_FALSE(c.db().isInTransaction());
}

INSTANTIATE_TEST_SUITE_P(Paths, CorpusIngestUndated,
                         ::testing::Values(0, static_cast<int>(CorpusStore::kBulkIngestThreshold)));

TEST(CorpusIngest, BeginFailsInsideAnOpenTransaction) {
    Corpus c;
    c.db().run("BEGIN IMMEDIATE");
    // The store begins a transaction of its own, and SQLite refuses a BEGIN inside another one.
    EXPECT_THROW(c.store.ingest(twoChats(), SourceID::imessage, Date{1}), SQLiteError);
    EXPECT_TRUE(c.db().isInTransaction()); // the caller's transaction is left to the caller
    c.db().run("ROLLBACK");
}

// Small batches take the trigger path, large ones the bulk path; both must stop cleanly, half-way
// and after their last message (before the bulk path's index work and the commit).
class CorpusIngestCancel : public ::testing::TestWithParam<int> {};

TEST_P(CorpusIngestCancel, AStopBeforeTheCommitLeavesEverythingAsItWas) {
    const int n = GetParam();
    // The batch writes n new messages and the tombstone for m1, n + 1 in all. For n = 10 the stop
    // comes after write 5, halfway, or after write 11, the last one.
    for (const int stopAfter : {n / 2, n + 1}) {
        SCOPED_TRACE(stopAfter);
        Corpus c;
        c.store.ingest(twoChats(Watermark{"first"}), SourceID::imessage, Date{1});
        // Besides new messages the batch brings another participant, a new watermark and a
        // withdrawal of stored text, so each of these has something to undo.
        SourceBatch batch{{conversation("chat-a", {"+15550000001", "new-alias"})}, {}, Watermark{"second"}};
        for (int i = 0; i < n; ++i)
            batch.messages.push_back(
                textMessage("n" + std::to_string(i), "chat-a", "word" + std::to_string(i) + " common", i));
        batch.messages.push_back(tombstone("m1", "chat-a"));

        StopAfterWrites stopper{{}, stopAfter};
        c.db().observeRowChanges([&](std::string_view table) { stopper.onRowChange(table); });
        EXPECT_THROW(c.store.ingest(batch, SourceID::imessage, Date{2}, stopper.stop.get_token()), Cancelled);
        // The observer refers to `stopper`, which is destroyed before the corpus at the end of the
        // pass, so it is removed as soon as it has done its work.
        c.db().observeRowChanges({});

        EXPECT_FALSE(c.db().isInTransaction());
        EXPECT_EQ(c.store.messageCount(), 2);
        EXPECT_EQ(c.store.watermark(SourceID::imessage), Watermark{"first"});
        // One participant for each of the two chats: new-alias was undone with the rest.
        EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM participant"), 2);
        EXPECT_EQ(indexed(c.store, "hello").size(), 1u);
        EXPECT_TRUE(indexed(c.store, "common").empty());
        // Ingests after this one rely on the triggers to keep the index, so a cancelled run has to
        // leave all of them in place.
        EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'trigger'"), 5);

        // The same batch afterwards goes through whole.
        auto result = c.store.ingest(batch, SourceID::imessage, Date{3});
        // The tombstone updates the stored m1 and so counts as taken but not added: for n = 10
        // that is 10 and 11.
        EXPECT_EQ(result, (CorpusSyncResult{n, n + 1}));
        EXPECT_EQ(c.store.watermark(SourceID::imessage), Watermark{"second"});
        EXPECT_EQ(static_cast<int>(indexed(c.store, "common").size()), n);
        EXPECT_TRUE(indexed(c.store, "hello").empty()); // m1 became a tombstone
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, CorpusIngestCancel,
                         ::testing::Values(10, static_cast<int>(CorpusStore::kBulkIngestThreshold) + 10));

TEST(CorpusIngest, BulkPathIndexesLikeTheTriggers) {
    // The same history ingested in small batches (triggers) and in one large batch (bulk) on
    // top of the same stored rows must leave the same index.
    auto history = [](int n) {
        SourceBatch b{{conversation("c", {"x"})}, {}, {}};
        for (int i = 0; i < n; ++i) {
            // Words follow from the number alone, so both corpora get identical text: message 100
            // reads "w3 v9", as 100 % 97 = 3 and 100 % 13 = 9.
            std::string text = "w" + std::to_string(i % 97) + " v" + std::to_string(i % 13);
            b.messages.push_back(textMessage("id" + std::to_string(i), "c", text, i));
        }
        return b;
    };
    const int n = static_cast<int>(CorpusStore::kBulkIngestThreshold) + 500;
    // These 300 rows are stored before the update, which then leaves some as they are, rewrites
    // some and withdraws others. The rest of the update is new.
    auto seed = history(300);
    auto update = history(n);
    for (int i = 0; i < 300; i += 3)
        update.messages[static_cast<std::size_t>(i)].text = "rewritten v" + std::to_string(i % 13);
    // Runs after the rewriting loop and replaces its work where both apply, such as message 15 (a
    // multiple of 3, and 15 % 7 = 1).
    for (int i = 1; i < 300; i += 7)
        update.messages[static_cast<std::size_t>(i)] = tombstone("id" + std::to_string(i), "c");

    Corpus bulk, small;
    bulk.store.ingest(seed, SourceID::imessage, Date{1});
    small.store.ingest(seed, SourceID::imessage, Date{1});
    bulk.store.ingest(update, SourceID::imessage, Date{2});
    // One below the threshold, the largest size that keeps each part on the trigger path.
    const std::size_t smallBatch = CorpusStore::kBulkIngestThreshold - 1;
    for (std::size_t start = 0; start < update.messages.size(); start += smallBatch) {
        SourceBatch part{update.conversations, {}, {}};
        for (std::size_t i = start; i < std::min(update.messages.size(), start + smallBatch); ++i)
            part.messages.push_back(update.messages[i]);
        small.store.ingest(part, SourceID::imessage, Date{2});
    }
    // The results are message ids, so equality also requires both corpora to have given the same
    // messages the same ids.
    for (const char *word : {"w5", "v3", "rewritten", "w96", "v12"})
        EXPECT_EQ(indexed(bulk.store, word), indexed(small.store, word)) << word;
    // Worked out from the two loops: 100 multiples of 3 lie below 300, and 14 of them (15, 36, up
    // to 288) were withdrawn, which leaves 86.
    std::size_t rewritten = 0;
    for (int i = 0; i < 300; ++i)
        rewritten += (i % 3 == 0 && i % 7 != 1) ? 1 : 0; // tombstones win
    EXPECT_EQ(indexed(bulk.store, "rewritten").size(), rewritten);
    EXPECT_NO_THROW(bulk.db().run("INSERT INTO message_fts(message_fts) VALUES ('integrity-check')"));
    // Flattens the time blocks into one string of block:latest:through entries in block order, so
    // that one comparison covers the whole table.
    const auto blocks = [](Corpus &c) {
        return c.db()
            .query("SELECT group_concat(block || ':' || latest_us || ':' || latest_through_us, ' ') AS v\n"
                   "FROM (SELECT * FROM message_time_block ORDER BY block)")[0]
            .string("v");
    };
    EXPECT_EQ(blocks(bulk), blocks(small));
    EXPECT_EQ(bulk.count("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'trigger'"), 5);
    // The bulk path must leave nothing temporary behind on the connection, which goes on being
    // used.
    EXPECT_EQ(bulk.count("SELECT COUNT(*) AS n FROM sqlite_temp_master"), 0);
}

// Covers how stored switches turn into the set of sources that searches read, including rows the
// store itself would not write.
TEST(CorpusSourceState, EnabledSources) {
    Corpus c;
    EXPECT_EQ(c.store.enabledSources(), std::set<SourceID>{SourceID::imessage});
    EXPECT_EQ(c.store.enabledSourceSQLList(), "'imessage'");
    c.store.setSource(SourceID::whatsapp, true);
    c.store.setSource(SourceID::transcript, false);
    EXPECT_EQ(c.store.enabledSources(), (std::set<SourceID>{SourceID::imessage, SourceID::whatsapp}));
    EXPECT_EQ(c.store.enabledSourceSQLList(), "'imessage','whatsapp'");
    // Switching imessage off has no effect: no row is stored for it, and it is still in the set
    // below even with a 0 written by hand.
    c.store.setSource(SourceID::imessage, false);
    EXPECT_EQ(c.count("SELECT COUNT(*) AS n FROM source_state WHERE source = 'imessage'"), 0);
    // Written past the store: telegram does not appear in the resulting set although its row says
    // 1, and the next statement gives transcript a value that does not count as on.
    c.db().run("INSERT INTO source_state VALUES ('imessage', 0), ('telegram', 1)");
    c.db().run("UPDATE source_state SET enabled = 'yes' WHERE source = 'transcript'");
    EXPECT_EQ(c.store.enabledSources(), (std::set<SourceID>{SourceID::imessage, SourceID::whatsapp}));
    // A proper switch replaces the odd value, and transcript is enabled again from here on.
    c.store.setSource(SourceID::transcript, true);
    c.store.setSource(SourceID::whatsapp, false);
    EXPECT_EQ(c.store.enabledSourceSQLList(), "'imessage','transcript'");
}
