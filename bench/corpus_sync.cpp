// corpus_sync [N] [--work DIR] [--split]: first sync of N synthetic messages (default 1,000,000) into an
// empty corpus (copy, read, ingest, index), an incremental sync after 1,000 new messages, and
// searches on the full corpus; then, in the same run, the floor: plain SQLite inserting the same
// rows into an FTS5-indexed table in one transaction. Needs make-chatdb beside this binary.
#include "bench/BenchSupport.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/sources/DatabaseCopier.hpp"
#include "Brevane/sources/IMessageSource.hpp"

#include "Brevane/corpus/CorpusStore.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using bench::Clock;
using bench::cpuSeconds;
using bench::peakRSSMiB;
using bench::secondsSince;

namespace {

// Times the source's read inside a sync (it runs on its own thread, beside the ingest).
class TimedSource : public brevane::MessageSource {
  public:
    // Only a reference to the inner source is kept, so that source has to outlive this wrapper; in
    // main both are locals of the same block, with the inner one declared first.
    explicit TimedSource(brevane::MessageSource &inner) : m_inner(inner) {}
    brevane::SourceID id() const override { return m_inner.id(); }
    std::string displayName() const override { return m_inner.displayName(); }
    // The one-shot form goes through readInParts with a collecting sink, so either way of reading
    // leaves its time and message count in the same two fields.
    brevane::SourceBatch read(const std::optional<brevane::Watermark> &since) override {
        brevane::SourceBatchCollector collector;
        readInParts(since, collector);
        return collector.take();
    }
    // Both figures are stored only after the inner read returns, and each call replaces the last
    // ones instead of adding to them.
    void readInParts(const std::optional<brevane::Watermark> &since,
                     brevane::SourceBatchSink &sink) override {
        // Stands between the source and the real sink and passes every part on. Time the real sink
        // spends accepting a part therefore falls inside readSeconds.
        struct Counting : brevane::SourceBatchSink {
            brevane::SourceBatchSink &inner;
            std::size_t messages = 0;
            explicit Counting(brevane::SourceBatchSink &s) : inner(s) {}
            void onConversations(std::vector<brevane::SourceConversation> c) override {
                inner.onConversations(std::move(c));
            }
            void onMessages(std::vector<brevane::SourceMessage> part) override {
                // The size has to be taken before the move on the next line, which hands the
                // vector's contents away.
                messages += part.size();
                inner.onMessages(std::move(part));
            }
            void onEnd(std::optional<brevane::Watermark> w) override { inner.onEnd(std::move(w)); }
        } counting(sink);
        auto start = Clock::now();
        m_inner.readInParts(since, counting);
        readSeconds = secondsSince(start);
        messages = counting.messages;
    }
    // Plain fields without a lock, written by whichever thread runs the read; main looks at them
    // only after syncDetailed has returned.
    double readSeconds = 0;
    std::size_t messages = 0;

  private:
    brevane::MessageSource &m_inner;
};

// Where the first sync's time goes: wall and CPU per kind of statement on the corpus connection
// (the CPU of the whole process since the previous statement ended is charged to the next one,
// so the C++ work around each statement - and the reading thread's - counts with it).
struct StatementSplit {
    // Sums over all runs of one statement, in seconds, with the number of runs.
    struct Totals {
        double wall = 0, cpu = 0;
        long long count = 0;
    };
    // Keyed by the start of the SQL text, so statements that agree in their first 60 characters
    // share one entry.
    std::map<std::string, Totals> byStatement;
    // End point of the last CPU charge. Main sets it again once the corpus is open, so that the
    // cost of opening is not charged to the first statement.
    double lastCPU = cpuSeconds();

    void onStatement(std::string_view sql, double seconds) {
        // Empty SQL still needs a key, so it is gathered under "?" and its time stays in the
        // table.
        std::string key = sql.empty() ? "?" : std::string(sql.substr(0, 60));
        // Line breaks inside the SQL would split a row of the printed table.
        std::replace(key.begin(), key.end(), '\n', ' ');
        auto &t = byStatement[key];
        t.wall += seconds;
        // CPU is a difference between two readings, not the statement's own use: with lastCPU at
        // 2.0 s and now at 2.5 s, this statement is charged 0.5 s even if its wall time was 0.1 s.
        double now = cpuSeconds();
        t.cpu += now - lastCPU;
        lastCPU = now;
        ++t.count;
    }
    void print() const {
        // The map is ordered by SQL text, so its entries are copied into a vector that can be
        // sorted by wall time, longest first.
        std::vector<std::pair<std::string, Totals>> rows(byStatement.begin(), byStatement.end());
        std::sort(rows.begin(), rows.end(), [](auto &a, auto &b) { return a.second.wall > b.second.wall; });
        // An entry is dropped only when both its wall and CPU time are under 0.05 s, so the
        // printed rows can add up to less than the whole sync.
        for (const auto &[sql, t] : rows)
            if (t.wall >= 0.05 || t.cpu >= 0.05)
                std::printf("  %8.2f s wall %8.2f s CPU %9lld x  %s\n", t.wall, t.cpu, t.count, sql.c_str());
    }
};

// One test serves open, prepare, exec and step: a step reports success as SQLITE_ROW or
// SQLITE_DONE, the other calls as SQLITE_OK. Anything else prints the connection's message and
// ends the process, so callers have no failure path of their own.
void check(int rc, sqlite3 *db, const char *what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::cerr << what << ": " << sqlite3_errmsg(db) << "\n";
        std::exit(1);
    }
}

// The SQL doubles as the label of the error message. It may hold several statements separated by
// semicolons; the first one to fail stops the rest.
void exec(sqlite3 *db, const char *sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

// One message row of the corpus: every column but the id.
struct Row {
    // Here id is the source's own message id, stored in source_message_id, not the row id of the
    // table. The optional fields are the columns that may be NULL.
    std::string source, id;
    std::int64_t conversation = 0;
    std::optional<std::string> sender;
    std::int64_t fromMe = 0, sent = 0;
    std::string kind;
    std::optional<std::string> text;
    std::int64_t isRead = 1;
    std::optional<std::int64_t> assocType;
    std::optional<std::string> assocTarget;
    std::int64_t firstSeen = 0, lastSeen = 0;
    std::optional<std::int64_t> redacted;
};

// This order is shared by position: corpusRows reads columns 0 to 13 by it and insertRows binds
// parameters 1 to 14 by it. Adding or moving a column means changing all three together, and the
// wide table in floorSeconds must have the same names.
constexpr const char *kAllColumns =
    "source, source_message_id, conversation_id, sender_alias, is_from_me, sent_at_us,"
    " kind, text, is_read, assoc_type, assoc_target, first_seen_at_us,"
    " last_seen_at_us, redacted_at_us";

void bindText(sqlite3_stmt *stmt, int i, const std::optional<std::string> &text) {
    if (text)
        sqlite3_bind_text(stmt, i, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
    else
        sqlite3_bind_null(stmt, i);
}

// A missing value is bound as NULL explicitly because resetting a statement keeps its bindings;
// left alone, the parameter would carry the previous row's value into this row.
void bindInt(sqlite3_stmt *stmt, int i, const std::optional<std::int64_t> &value) {
    if (value)
        sqlite3_bind_int64(stmt, i, *value);
    else
        sqlite3_bind_null(stmt, i);
}

// Binds the columns in kAllColumns order (or, narrow, only the id, conversation, sender, time and
// text) and steps once per row.
void insertRows(sqlite3 *db, sqlite3_stmt *insert, const std::vector<Row> &rows, bool narrow = false) {
    for (const auto &r : rows) {
        // The parameter numbers of each branch follow a different column list, so the flag must
        // match the statement that was prepared: five parameters when narrow, fourteen otherwise.
        if (narrow) {
            bindText(insert, 1, r.id);
            sqlite3_bind_int64(insert, 2, r.conversation);
            bindText(insert, 3, r.sender);
            sqlite3_bind_int64(insert, 4, r.sent);
            bindText(insert, 5, r.text);
        } else {
            bindText(insert, 1, r.source);
            bindText(insert, 2, r.id);
            sqlite3_bind_int64(insert, 3, r.conversation);
            bindText(insert, 4, r.sender);
            sqlite3_bind_int64(insert, 5, r.fromMe);
            sqlite3_bind_int64(insert, 6, r.sent);
            bindText(insert, 7, r.kind);
            bindText(insert, 8, r.text);
            sqlite3_bind_int64(insert, 9, r.isRead);
            bindInt(insert, 10, r.assocType);
            bindText(insert, 11, r.assocTarget);
            sqlite3_bind_int64(insert, 12, r.firstSeen);
            sqlite3_bind_int64(insert, 13, r.lastSeen);
            bindInt(insert, 14, r.redacted);
        }
        check(sqlite3_step(insert), db, "insert");
        // A stepped statement must be reset before it can be bound and run again for the next row.
        sqlite3_reset(insert);
    }
}

// A plain read of the source: the reader's message query stepped on the live file (no copy, no
// records), keeping the columns a corpus row needs.
double plainReadSeconds(const fs::path &chat) {
    // The clock covers opening, preparing, reading and closing, so the result is the cost of the
    // whole plain read.
    auto start = Clock::now();
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(chat.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open chat.db");
    sqlite3_stmt *stmt = nullptr;
    // The inner join gives one row per chat a message belongs to, so a message in two chats is
    // read twice. The left join keeps messages without a handle, whose sender is then empty.
    check(sqlite3_prepare_v2(db,
                             "SELECT cmj.chat_id, h.id, m.ROWID, m.guid, m.text, m.date FROM message m "
                             "JOIN chat_message_join cmj ON cmj.message_id = m.ROWID "
                             "LEFT JOIN handle h ON h.ROWID = m.handle_id "
                             "WHERE m.item_type = 0 AND m.associated_message_type IN (0, 2003) "
                             "ORDER BY m.date ASC, m.ROWID ASC",
                             -1, &stmt, nullptr),
          db, "prepare read");
    // The rows are gathered although nobody reads them afterwards, so the time includes building
    // them in memory.
    std::vector<Row> rows;
    // SQLite owns the returned text only until the next step, so it is copied into a string; a
    // NULL column becomes an empty optional, distinct from empty text.
    auto text = [&](int i) {
        auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        return p ? std::optional<std::string>(p) : std::nullopt;
    };
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Row row;
        row.conversation = sqlite3_column_int64(stmt, 0);
        row.sender = text(1);
        // Column 2, the ROWID, is selected but not kept, hence the jump from index 1 to 3.
        row.id = text(3).value_or("");
        row.text = text(4);
        row.sent = sqlite3_column_int64(stmt, 5);
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return secondsSince(start);
}

// Every message row of a synced corpus, in id order: the rows the reference runs insert.
std::vector<Row> corpusRows(const fs::path &corpusPath) {
    std::vector<Row> rows;
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(corpusPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open corpus");
    sqlite3_stmt *stmt = nullptr;
    // Ordering by id makes the reference runs insert the rows in the order in which the corpus
    // numbered them.
    check(sqlite3_prepare_v2(db, (std::string("SELECT ") + kAllColumns + " FROM message ORDER BY id").c_str(),
                             -1, &stmt, nullptr),
          db, "prepare");
    auto text = [&](int i) {
        auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        return p ? std::optional<std::string>(p) : std::nullopt;
    };
    // sqlite3_column_int64 gives 0 for NULL, so the type is asked first; otherwise a missing value
    // and a real 0 would look the same.
    auto integer = [&](int i) {
        return sqlite3_column_type(stmt, i) == SQLITE_NULL
                   ? std::nullopt
                   : std::optional<std::int64_t>(sqlite3_column_int64(stmt, i));
    };
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Row r;
        // A NULL would turn into an empty string here, as Row holds this field without an
        // optional.
        r.source = text(0).value_or("");
        r.id = text(1).value_or("");
        r.conversation = sqlite3_column_int64(stmt, 2);
        r.sender = text(3);
        r.fromMe = sqlite3_column_int64(stmt, 4);
        r.sent = sqlite3_column_int64(stmt, 5);
        r.kind = text(6).value_or("");
        r.text = text(7);
        r.isRead = sqlite3_column_int64(stmt, 8);
        r.assocType = integer(9);
        r.assocTarget = text(10);
        r.firstSeen = sqlite3_column_int64(stmt, 11);
        r.lastSeen = sqlite3_column_int64(stmt, 12);
        r.redacted = integer(13);
        rows.push_back(std::move(r));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// The floor: the same rows inserted with one plain prepared INSERT into a table with an FTS5
// external-content index, filled by one 'rebuild', all in one transaction. The table has the
// corpus's message columns (narrow: only id, conversation, sender, time and text) and nothing
// else: no unique key, no other index, no foreign key.
double floorSeconds(const std::vector<Row> &rows, const fs::path &floorPath, bool narrow, double *cpu) {
    // Main runs the wide and the narrow floor on the same path. The first run's file has to go, or
    // creating table m again would fail.
    fs::remove(floorPath);
    fs::remove(floorPath.string() + "-wal");
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(floorPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db,
          "open floor");
    exec(db, "PRAGMA journal_mode=WAL");
    if (narrow)
        exec(db, "CREATE TABLE m (id INTEGER PRIMARY KEY, source_message_id TEXT NOT NULL, conversation_id "
                 "INTEGER NOT NULL, sender_alias TEXT, sent_at_us INTEGER NOT NULL, text TEXT)");
    else
        exec(
            db,
            "CREATE TABLE m (id INTEGER PRIMARY KEY, source TEXT NOT NULL, source_message_id TEXT NOT NULL,"
            " conversation_id INTEGER NOT NULL, sender_alias TEXT, is_from_me INTEGER NOT NULL,"
            " sent_at_us INTEGER NOT NULL, kind TEXT NOT NULL, text TEXT, is_read INTEGER NOT NULL DEFAULT 1,"
            " assoc_type INTEGER, assoc_target TEXT, first_seen_at_us INTEGER NOT NULL,"
            " last_seen_at_us INTEGER NOT NULL, redacted_at_us INTEGER)");
    // With external content the index keeps no copy of the text and reads it from m by id. No
    // trigger links the two, so the index stays empty until the rebuild below.
    exec(db, "CREATE VIRTUAL TABLE f USING fts5(text, content='m', content_rowid='id')");
    // The clock starts after the tables exist, so only the inserts, the rebuild and the commit are
    // measured.
    auto start = Clock::now();
    double cpuStart = cpuSeconds();
    // Without an explicit transaction every insert would commit by itself, and the floor would
    // measure commits instead of inserts.
    exec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    std::string sql =
        narrow ? "INSERT INTO m (source_message_id, conversation_id, sender_alias, sent_at_us, text)"
                 " VALUES (?1, ?2, ?3, ?4, ?5)"
               : std::string("INSERT INTO m (") + kAllColumns +
                     ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr), db, "prepare insert");
    insertRows(db, insert, rows, narrow);
    sqlite3_finalize(insert);
    // Reads the text of every row of m, so it must follow the inserts.
    exec(db, "INSERT INTO f(f) VALUES ('rebuild')");
    exec(db, "COMMIT");
    // Taken after the commit but before the close, because closing the last connection to a WAL
    // database can add checkpoint work.
    double seconds = secondsSince(start);
    *cpu = cpuSeconds() - cpuStart;
    sqlite3_close(db);
    return seconds;
}

// For reference, not a floor of the issue: the same plain prepared INSERT into the corpus's own
// schema (its unique key, indexes and foreign key; index triggers lifted, one FTS5 rebuild),
// which shows what the schema costs before any code of ours runs.
double schemaReferenceSeconds(const std::vector<Row> &rows, const fs::path &path) {
    // The highest conversation id tells how many parent rows are needed: rows with ids 1, 4 and 2
    // give 4, and conversations 1 to 4 are created below, including the unused 3.
    std::int64_t conversations = 0;
    for (const auto &r : rows)
        conversations = std::max(conversations, r.conversation);
    // Deletes the whole folder holding the file, not just the file, so the path must lie in a
    // folder of its own; main passes one named reference.
    fs::remove_all(path.parent_path());
    { brevane::CorpusStore schema(path.string()); }
    sqlite3 *db = nullptr;
    // Opened without the create flag, so this fails unless the store in the block above has
    // already made the file and its schema.
    check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open reference");
    // SQLite enforces foreign keys per connection, so they are switched on here to include their
    // cost. A negative cache size counts KiB: 262144 KiB is 256 MiB.
    exec(db, "PRAGMA foreign_keys=ON; PRAGMA cache_size=-262144");
    auto start = Clock::now();
    // With the triggers gone, inserting a message no longer touches the index, which is filled
    // once at the end. They are not put back, so this database serves only for the measurement.
    exec(db, "BEGIN IMMEDIATE; DROP TRIGGER message_fts_insert; DROP TRIGGER message_fts_update_del;"
             " DROP TRIGGER message_fts_update_ins");
    sqlite3_stmt *conv = nullptr;
    // The number is used twice, as row id and as the source's conversation id, so each row differs
    // in both. There is no column list, so the values must match the table's columns in number and
    // order.
    check(sqlite3_prepare_v2(db, "INSERT INTO conversation VALUES (?1, 'imessage', ?1, 'direct', NULL, 0, 0)",
                             -1, &conv, nullptr),
          db, "prepare conversation");
    // The parents go in before the messages, because an enforced foreign key would reject a
    // message whose conversation does not exist yet. Their cost is part of the measured time.
    for (std::int64_t c = 1; c <= conversations; ++c) {
        sqlite3_bind_int64(conv, 1, c);
        check(sqlite3_step(conv), db, "conversation");
        sqlite3_reset(conv);
    }
    sqlite3_finalize(conv);
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             (std::string("INSERT INTO message (") + kAllColumns +
                              ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)")
                                 .c_str(),
                             -1, &insert, nullptr),
          db, "prepare insert");
    insertRows(db, insert, rows);
    sqlite3_finalize(insert);
    exec(db, "INSERT INTO message_fts(message_fts) VALUES ('rebuild'); COMMIT");
    double seconds = secondsSince(start);
    sqlite3_close(db);
    return seconds;
}

} // namespace

int main(int argc, char **argv) {
    bench::Options options;
    // Set before parsing, so the default stands unless the options replace it.
    options.work = fs::temp_directory_path() / "lumora-bench-corpus-sync";
    if (const auto exit = bench::parseOptions(argc, argv, "bench_corpus_sync", "--split", options))
        return *exit;
    const long long n = options.messages;
    const bool splitByStatement = options.flag; // the per-statement hook costs time of its own
    const fs::path &work = options.work;
    const auto makeChatDB = bench::makeChatDB(argv[0]);
    if (!makeChatDB) return 1;
    fs::create_directories(work);
    fs::path chat = work / "chat.db", corpusPath = work / "corpus" / "corpus.sqlite", tmp = work / "tmp";
    // A corpus left by an earlier run would turn the first sync into an incremental one.
    fs::remove_all(work / "corpus");
    fs::create_directories(tmp);

    auto generate = [&](const std::string &args) {
        if (!bench::runMakeChatDB(*makeChatDB, args)) std::exit(1);
    };
    auto start = Clock::now();
    generate(std::to_string(n) + " '" + chat.string() + "'");
    std::printf("generated %lld messages in %.1f s (%.0f MiB chat.db; not timed below)\n", n,
                secondsSince(start), static_cast<double>(fs::file_size(chat)) / 1048576.0);

    // Copy alone, for the breakdown.
    start = Clock::now();
    // This copy only gives the separate figure in the report and is removed at once; the syncs
    // below are handed the original file and the same temporary folder.
    auto copy = brevane::DatabaseCopier::copyForReading(chat, tmp);
    double copySeconds = secondsSince(start);
    brevane::DatabaseCopier::removeCopy(copy);

    // Declared outside the block so the results survive it, while the corpus connection does not
    // and the incremental sync opens its own.
    brevane::CorpusSyncDetails first;
    StatementSplit split;
    double firstSeconds = 0, readSeconds = 0, firstCPU = 0;
    std::size_t readMessages = 0;
    {
        // The clock starts before the corpus is opened, so creating the empty database counts
        // towards the first sync.
        start = Clock::now();
        double cpuStart = cpuSeconds();
        brevane::MessageCorpus corpus(corpusPath.string());
        split.lastCPU = cpuSeconds();
        if (splitByStatement)
            corpus.store().db().observeStatements(
                [&](std::string_view sql, double seconds) { split.onStatement(sql, seconds); });
        brevane::IMessageSource source(chat.string(), 0, brevane::Date::now(), tmp);
        TimedSource timed(source);
        first = corpus.syncDetailed(timed);
        // The hook refers to the local split, so it is taken off as soon as the sync is over;
        // without --split this has no hook to remove.
        corpus.store().db().observeStatements({});
        firstSeconds = secondsSince(start);
        firstCPU = cpuSeconds() - cpuStart;
        readSeconds = timed.readSeconds;
        readMessages = timed.messages;
    }
    // Read before the reference runs below load every corpus row into memory.
    long firstPeak = peakRSSMiB();
    // The read overlaps the ingest, so the two times must not be added: 10 s of sync with 6 s of
    // reading is still 10 s in all.
    std::printf(
        "first sync: %zu records read, %lld inserted in %.2f s (%.0f messages/s); copy+read %.2f s "
        "(copy alone %.2f s) on the reading thread, beside the ingest; %.2f s CPU; peak RSS %ld MiB\n",
        readMessages, static_cast<long long>(first.result.insertedMessages), firstSeconds,
        static_cast<double>(first.result.insertedMessages) / firstSeconds, readSeconds, copySeconds, firstCPU,
        firstPeak);
    if (splitByStatement) {
        std::printf("first sync by statement on the corpus connection:\n");
        split.print();
    }

    // Adds to the existing chat file, so the next sync finds the old messages plus 1,000 new ones.
    generate("1000 '" + chat.string() + "' --append");
    double incrementalSeconds = 0;
    brevane::CorpusSyncDetails second;
    {
        // Opening the corpus again is inside the timing, as it was for the first sync.
        start = Clock::now();
        brevane::MessageCorpus corpus(corpusPath.string());
        brevane::IMessageSource source(chat.string(), 0, brevane::Date::now(), tmp);
        TimedSource timed(source);
        second = corpus.syncDetailed(timed);
        incrementalSeconds = secondsSince(start);
        std::printf("incremental sync: %lld inserted, %lld seen in %.3f s (read incl. copy %.3f s)\n",
                    static_cast<long long>(second.result.insertedMessages),
                    static_cast<long long>(second.result.seenMessages), incrementalSeconds,
                    timed.readSeconds);
    }

    {
        brevane::MessageCorpus corpus(corpusPath.string());
        for (const char *query : {"lunch tomorrow", "dinner plans", "kaparu5 tomorrow", "the", "the you"}) {
            std::vector<double> times;
            std::size_t hits = 0;
            for (int i = 0; i < 7; ++i) {
                start = Clock::now();
                hits = corpus.searchMessages(query, 50).size();
                times.push_back(secondsSince(start) * 1000.0);
            }
            // Sorting puts the median of the seven runs at index 3 and the slowest at the end; a
            // different number of runs needs a different index below.
            std::sort(times.begin(), times.end());
            std::printf("search \"%s\": %zu hits, median %.2f ms, max %.2f ms\n", query, hits, times[3],
                        times.back());
        }
    }

    // From here on the chat file and the corpus also hold the appended batch, so the floors cover
    // those rows as well as the ones from the first sync.
    double plainRead = plainReadSeconds(chat);
    const std::vector<Row> rows = corpusRows(corpusPath);
    double floorCPU = 0, narrowCPU = 0;
    // Both floors get the same rows from memory, so reading them out of the corpus is in neither
    // time.
    double floor = floorSeconds(rows, work / "floor.sqlite", false, &floorCPU);
    double narrow = floorSeconds(rows, work / "floor.sqlite", true, &narrowCPU);
    std::printf(
        "floor (plain INSERT of the same %zu rows, all their columns, + FTS5 rebuild, one transaction): "
        "%.2f s, %.2f s CPU (%.0f rows/s)\n",
        rows.size(), floor, floorCPU, static_cast<double>(rows.size()) / floor);
    // A ratio above 1 is the cost beyond the plain insert: a first sync of 6 s against a floor of
    // 2.5 s prints 2.40x.
    std::printf("first sync / floor: %.2fx wall, %.2fx CPU (target <= 3x)\n", firstSeconds / floor,
                firstCPU / floorCPU);
    std::printf("narrow floor (5 of the columns: id, conversation, sender, time, text): %.2f s; first sync / "
                "narrow floor: %.2fx\n",
                narrow, firstSeconds / narrow);
    // The plain read and the floor ran one after the other, so their times are added, whereas the
    // sync reads and ingests side by side.
    std::printf("floor with a plain read of the source (same message query on the live file, no copy): %.2f "
                "s + %.2f s; first sync / that floor: %.2fx\n",
                plainRead, floor, firstSeconds / (plainRead + floor));
    double reference = schemaReferenceSeconds(rows, work / "reference" / "corpus.sqlite");
    std::printf("reference: plain INSERT of the same rows into the corpus schema itself + rebuild: %.2f s; "
                "first sync / reference: %.2fx\n",
                reference, firstSeconds / reference);
    std::printf("peak RSS %ld MiB (target < 1536 MiB)\n", peakRSSMiB());
    // Only the temporary folder goes; the chat file, the corpus, the floor and the reference
    // database stay in the work folder.
    fs::remove_all(tmp);
    return 0;
}
