/*
 * Checks how a corpus database file is opened: created with private modes, migrated from older
 * schemas, refused when it belongs to something else, or opened without creating or writing
 * anything. A test puts a file into its own TempDir, often from fixture SQL, constructs a
 * CorpusStore on the path and reads the outcome back through store.db() or from the file itself.
 * The tests share no state. Where the same file is opened a second time, the first store sits in a
 * block of its own, so it is destroyed before the next one starts.
 */
#include "Brevane/corpus/CorpusStore.hpp"

#include "Brevane/corpus/CorpusError.hpp"
#include "Brevane/corpus/CorpusSchema.hpp"
#include "Brevane/foundation/Files.hpp"

#include "tests/Brevane/corpus/CorpusTestHelpers.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace brevane;
using namespace lumora::test;
namespace fs = std::filesystem;

namespace {

// Masks the mode down to the nine permission bits, so the file type and the sticky bit are lost. A
// failed stat is recorded as a test failure and yields 0, because the struct starts out zeroed.
unsigned modeOf(const fs::path &p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// Lists the schema objects of one type, sorted, so that a test can compare the whole list at once.
// SQLite's own names, automatic indexes among them, and four of the shadow tables FTS5 makes for
// message_fts are left out. message_fts_content is not filtered: an index that kept its own copy
// of the text would show up here.
std::vector<std::string> schemaNames(SQLiteDB &db, const std::string &type) {
    std::vector<std::string> names;
    for (const auto &row :
         db.query("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' "
                  "AND name NOT IN ('message_fts_data', 'message_fts_idx', 'message_fts_docsize', "
                  "'message_fts_config') "
                  "ORDER BY name",
                  {type}))
        names.push_back(*row.string("name"));
    return names;
}

std::int64_t userVersion(SQLiteDB &db) { return *db.query("PRAGMA user_version")[0].integer("user_version"); }

// The id must belong to a stored message, since row 0 is taken without looking at the size of the
// result.
std::string messageID(SQLiteDB &db, std::int64_t id) {
    return *db.query("SELECT source_message_id FROM message WHERE id = ?1", {id})[0].string(
        "source_message_id");
}

} // namespace

TEST(CorpusStore, NewCorpus) {
    TempDir dir;
    // Neither "a" nor "b" exists yet, so the store has to make the whole chain of folders as well
    // as the file.
    fs::path path = dir / "a" / "b" / "corpus.sqlite";
    CorpusStore store(path.string());
    EXPECT_EQ(modeOf(path.parent_path()), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    // SQLite creates these two files beside the database as it needs them and removes them on the
    // last clean close, so their modes are compared only if they are there. They hold the same
    // message data as the main file.
    for (const char *suffix : {"-wal", "-shm"}) {
        if (fs::exists(path.string() + suffix)) {
            EXPECT_EQ(modeOf(path.string() + suffix), 0600u) << suffix;
        }
    }
    auto &db = store.db();
    EXPECT_EQ(userVersion(db), corpus_schema::kCurrentVersion);
    EXPECT_EQ(*db.query("PRAGMA journal_mode")[0].string("journal_mode"), "wal");
    // The journal mode is stored in the file, but foreign key enforcement belongs to the
    // connection and is normally off in SQLite, so each open has to turn it on.
    EXPECT_EQ(*db.query("PRAGMA foreign_keys")[0].integer("foreign_keys"), 1);
    EXPECT_EQ(
        schemaNames(db, "table"),
        (std::vector<std::string>{"conversation", "message", "message_fts", "message_time_block",
                                  "participant", "person", "person_alias", "source_state", "watermark"}));
    EXPECT_EQ(
        schemaNames(db, "trigger"),
        (std::vector<std::string>{"message_fts_insert", "message_fts_update_del", "message_fts_update_ins",
                                  "message_time_block_insert", "message_time_block_update"}));
    EXPECT_EQ(schemaNames(db, "index"),
              (std::vector<std::string>{"idx_message_conversation", "idx_message_sent_at",
                                        "idx_person_alias_person"}));
    // The highest cid is the last column. ALTER TABLE ADD COLUMN appends, so display_name_source
    // has to come last in a new corpus too if its column order is to match that of a migrated one.
    auto columns = db.query("SELECT name FROM pragma_table_info('person') ORDER BY cid DESC LIMIT 1");
    EXPECT_EQ(columns[0].string("name"), "display_name_source");
}

// Only the application's own support folder is tightened; any other existing folder (the
// current one, a shared sticky one) keeps its mode, sticky bit included.
TEST(CorpusStore, OnlyTheSupportFolderIsTightened) {
    TempDir dir;
    const fs::path support = dir / kSupportFolderName;
    // The mode is set with chmod after the folder is made, because the mode of a new folder
    // depends on the umask of the process.
    fs::create_directory(support);
    ::chmod(support.c_str(), 0755);
    { CorpusStore store((support / "corpus.sqlite").string()); }
    EXPECT_EQ(modeOf(support), 0700u);

    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    { CorpusStore store((shared / "corpus.sqlite").string()); }
    // modeOf would drop the sticky bit, so the full 07777 mask is applied here: 01777 must come
    // back whole and not as 0777.
    struct stat st {};
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
}

TEST(CorpusStore, NewerVersionIsLeftAlone) {
    TempDir dir;
    fs::path path = dir / "corpus.sqlite";
    // A corpus of a later version of this program (it carries the program's id).
    runSqlScript(path, "CREATE TABLE future (x); PRAGMA user_version = 7; PRAGMA application_id = " +
                           std::to_string(corpus_schema::kApplicationID) + ";");
    {
        CorpusStore store(path.string());
        EXPECT_EQ(userVersion(store.db()), 7);
        // A single table called "future" proves that no step of the schema was applied: creating
        // or migrating would have added conversation, message and the rest.
        EXPECT_EQ(schemaNames(store.db(), "table"), std::vector<std::string>{"future"});
    }
}

TEST(CorpusStore, MigratesVersion1) {
    TempDir dir;
    fs::path path = dir / "corpus.sqlite";
    runSqlScript(path, corpusFixture("corpus_v1.sql"));
    CorpusStore store(path.string());
    auto &db = store.db();
    EXPECT_EQ(userVersion(db), corpus_schema::kCurrentVersion);
    // The update triggers now follow the current definitions: a change of text replaces the
    // old entry, and an update of another column touches nothing.
    db.run("UPDATE message SET is_read = 0 WHERE id = 1");
    // This follows an update of is_read alone. If that one had disturbed the index, the lookups
    // below would show a missing or a doubled row.
    db.run("UPDATE message SET text = 'goodbye world' WHERE id = 1");
    EXPECT_TRUE(indexed(store, "hello").empty());
    EXPECT_EQ(indexed(store, "goodbye"), std::vector<std::int64_t>{1});
    EXPECT_EQ(indexed(store, "world"), std::vector<std::int64_t>{1});
    // Nothing in this test sets a watermark, so the "1" has to come from the fixture and survive
    // the migration.
    EXPECT_EQ(store.watermark(SourceID::imessage), Watermark{"1"});
    EXPECT_EQ(schemaNames(db, "table").size(), 9u);
}

TEST(CorpusStore, MigratesVersion3) {
    TempDir dir;
    fs::path path = dir / "corpus.sqlite";
    // Builds a version 3 corpus by applying the fixtures in the order of the schema's history. The
    // version is set last, so that it overrides any value an earlier script wrote.
    runSqlScript(path, corpusFixture("corpus_v1.sql") + corpusFixture("corpus_v2_triggers.sql") +
                           corpusFixture("corpus_v3_body.sql") + "PRAGMA user_version = 3;");
    {
        CorpusStore store(path.string());
        auto &db = store.db();
        EXPECT_EQ(userVersion(db), corpus_schema::kCurrentVersion);
        auto rows = db.query("SELECT id, display_name_source FROM person ORDER BY id");
        // The ASSERT stops the test here if the count is wrong, since the next lines index rows 0
        // and 1.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].string("display_name_source"), "contacts"); // P-NAMED
        EXPECT_EQ(rows[1].string("display_name_source"), std::nullopt);
        // A probe for the second open: the migration wrote "contacts" to this row, so a step that
        // ran again would put that value back over "whatsapp".
        db.run("UPDATE person SET display_name_source = 'whatsapp' WHERE id = 'P-NAMED'");
    }
    CorpusStore again(path.string()); // a second open changes nothing
    EXPECT_EQ(again.db().query("SELECT display_name_source FROM person WHERE id = 'P-NAMED'")[0].string(
                  "display_name_source"),
              "whatsapp");
    // Eight columns after two opens: the column was added once and not attempted again.
    EXPECT_EQ(again.db().query("SELECT COUNT(*) AS n FROM pragma_table_info('person')")[0].integer("n"), 8);
}

TEST(CorpusStore, MigratesVersion4WhatsAppIdentifiers) {
    TempDir dir;
    fs::path path = dir / "corpus.sqlite";
    // The column is added by hand and left NULL, while the version says 4. A migration that
    // wrongly started from an earlier step would either fail on the duplicate column or fill in
    // the source, which the last check would notice.
    runSqlScript(path, corpusFixture("corpus_v1.sql") + corpusFixture("corpus_v2_triggers.sql") +
                           corpusFixture("corpus_v3_body.sql") +
                           "ALTER TABLE person ADD COLUMN display_name_source TEXT;" +
                           corpusFixture("corpus_v4_body.sql") + "PRAGMA user_version = 4;");
    CorpusStore store(path.string());
    auto &db = store.db();
    EXPECT_EQ(userVersion(db), corpus_schema::kCurrentVersion);
    struct Case {
        std::int64_t id;
        const char *expected;
    } cases[] = {
        {10, "C@s.whatsapp.net/B"}, // rewritten
        {11, "X/K"},                // its new id exists already: kept
        {12, "C@s.whatsapp.net/K"},
        {13, "NOSLASH"},
        {14, "E/F"},        // another source
        {15, "D@g.us/x/y"}, // only the part before the first slash is replaced
    };
    for (const auto &c : cases)
        EXPECT_EQ(messageID(db, c.id), c.expected) << c.id;
    // Step 4 did not run again: the unnamed person is still unmarked, the named one unchanged.
    EXPECT_EQ(db.query("SELECT display_name_source FROM person WHERE id = 'P-NAMED'")[0].string(
                  "display_name_source"),
              std::nullopt);
}

TEST(CorpusStore, IndexTriggersAndIntegrity) {
    TempDir dir;
    CorpusStore store((dir / "corpus.sqlite").string());
    auto &db = store.db();
    // Gives the messages inserted below a conversation to belong to, as they all carry
    // conversation_id 1.
    db.run("INSERT INTO conversation (id, source, source_conversation_id, kind, first_seen_at_us, "
           "last_seen_at_us) "
           "VALUES (1, 'imessage', 'c', 'direct', 0, 0)");
    // Derives the source id from the row id, so id 2 becomes "m2" and two messages do not collide.
    // The text is an SQLParam so that a caller can pass NULL as well as a string.
    auto insert = [&](std::int64_t id, SQLParam text) {
        db.run("INSERT INTO message (id, source, source_message_id, conversation_id, is_from_me, sent_at_us, "
               "kind, text, "
               "first_seen_at_us, last_seen_at_us) VALUES (?1, 'imessage', ?2, 1, 0, 0, 'text', ?3, 0, 0)",
               {id, "m" + std::to_string(id), text});
    };
    insert(1, SQLParam::null());
    EXPECT_TRUE(indexed(store, "lunch").empty());
    // Goes from NULL to a text: there is no old entry to remove, yet a new one has to be added.
    db.run("UPDATE message SET text = 'lunch' WHERE id = 1");
    EXPECT_EQ(indexed(store, "lunch"), std::vector<std::int64_t>{1});
    db.run("UPDATE message SET text = 'lunch' WHERE id = 1"); // same text: index untouched
    EXPECT_EQ(indexed(store, "lunch"), std::vector<std::int64_t>{1});
    // The reverse step: the old entry goes and none takes its place.
    db.run("UPDATE message SET text = NULL WHERE id = 1");
    EXPECT_TRUE(indexed(store, "lunch").empty());
    insert(2, "dinner plans");
    EXPECT_EQ(indexed(store, "plans"), std::vector<std::int64_t>{2});
    // A word shared by the old and the new text stays findable.
    db.run("UPDATE message SET text = 'lunch plans' WHERE id = 2");
    EXPECT_EQ(indexed(store, "plans"), std::vector<std::int64_t>{2});
    EXPECT_TRUE(indexed(store, "dinner").empty());
    // Inserting into the column named after the table is how FTS5 takes commands. This one checks
    // the structure of the index and reports damage as an error, which would catch triggers that
    // removed terms other than those once added.
    EXPECT_NO_THROW(db.run("INSERT INTO message_fts(message_fts) VALUES ('integrity-check')"));

    // There is no conversation 99, so this insert fails only while foreign keys are enforced.
    EXPECT_THROW(db.run("INSERT INTO participant (conversation_id, alias) VALUES (99, 'x')"), SQLiteError);
    db.run("INSERT INTO person (id, preferred_alias, created_at_us, updated_at_us) VALUES ('A', 'a', 0, 0), "
           "('B', 'b', 0, 0)");
    db.run("INSERT INTO person_alias VALUES ('A', 'phone', '1', '1', 'imessage')");
    // Person B exists, so a missing owner is not the reason for the refusal. The two rows differ
    // in person and in the fourth value, "1" against "+1"; the clash lies in the values they
    // share, which keeps one alias from belonging to two people.
    EXPECT_THROW(db.run("INSERT INTO person_alias VALUES ('B', 'phone', '1', '+1', 'imessage')"),
                 SQLiteError);
}

// A corpus knows itself: a new one carries the program's id, one from before the id is stamped
// on open, and a file that is not a corpus - another program's database, another database's log
// left beside a corpus, junk - is refused naming the file, its bytes unchanged.
TEST(CorpusStore, OpensOnlyWhatIsACorpus) {
    TempDir dir;
    auto appID = [](const fs::path &p) {
        return *SQLiteDB(p.string(), true).query("PRAGMA application_id")[0].integer("application_id");
    };
    const fs::path fresh = dir / "fresh.sqlite";
    { CorpusStore store(fresh.string()); }
    EXPECT_EQ(appID(fresh), corpus_schema::kApplicationID);

    const fs::path old = dir / "old.sqlite";
    runSqlScript(old, corpusFixture("corpus_v1.sql"));
    // SQLite reports 0 when no id was ever set, which shows that the stamp found after the next
    // open was put there by the store.
    EXPECT_EQ(appID(old), 0);
    { CorpusStore store(old.string()); }
    EXPECT_EQ(appID(old), corpus_schema::kApplicationID);

    struct Case {
        const char *name;
        // Leaves a file at the given path that the store must refuse. Each case gets its own file
        // name, so none sees the remains of another.
        std::function<void(const fs::path &)> make;
    } cases[] = {
        {"messages database",
         [](const fs::path &p) {
             runSqlScript(p, readText(fixturePath("sources/messages_schema.sql")) +
                                 "INSERT INTO handle (id) VALUES ('+15550000001');");
         }},
        {"another id",
         [](const fs::path &p) { runSqlScript(p, "PRAGMA application_id = 7; CREATE TABLE t (x);"); }},
        {"junk", [](const fs::path &p) { writeText(p, std::string(4096, 'j')); }},
        {"another database's log",
         [&](const fs::path &p) {
             { CorpusStore store(p.string()); }
             const fs::path other = dir / "other.sqlite";
             // The writer stays open while its log is copied: closing the last connection would
             // move the log into the database and delete it. Turning off the automatic checkpoint
             // keeps the pages in the log as well.
             SQLiteDB writer(other.string(), false);
             writer.execute("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t (x);"
                            "INSERT INTO t VALUES (1);");
             // SQLite finds a log by its name alone, so this one would be read as if it belonged
             // to the corpus.
             fs::copy_file(other.string() + "-wal", p.string() + "-wal");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".sqlite");
        c.make(path);
        // Taken after the file is made and before it is opened, so that any write during the
        // refused open shows up in the comparison at the end of the loop.
        const std::string before = readText(path);
        // The refusal may come from the corpus check or from SQLite itself, depending on how far
        // the open gets. Both exceptions are accepted, provided they name the file.
        try {
            CorpusStore store(path.string());
            ADD_FAILURE() << "opened";
        } catch (const CorpusError &e) {
            EXPECT_EQ(e.kind(), CorpusError::Kind::notACorpus);
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        } catch (const SQLiteError &e) {
            EXPECT_EQ(e.database(), path.string()) << e.what();
        }
        EXPECT_EQ(readText(path), before);
    }
}

// A pure reader opens only a current corpus of ours and leaves every file as it found it.
TEST(CorpusStore, ReadOnlyOpenNeverWritesOrMigrates) {
    TempDir dir;
    const fs::path path = dir / "corpus.sqlite";
    // Tries a read-only open and expects a CorpusError of the given kind that carries the path.
    // Reaching the line after the constructor counts as a failure, and an exception of another
    // type escapes and fails the test.
    const auto refused = [&](CorpusError::Kind kind) {
        try {
            CorpusStore store(path.string(), CorpusStore::OpenMode::readOnly);
            ADD_FAILURE() << "opened";
        } catch (const CorpusError &e) {
            EXPECT_EQ(e.kind(), kind) << e.what();
            EXPECT_EQ(e.path(), path.string());
        }
    };
    refused(CorpusError::Kind::noCorpus);
    // A plain SQLite open creates a missing file, so the refusal must not leave an empty one
    // behind.
    EXPECT_FALSE(fs::exists(path));

    // Neither a plausible version number nor a foreign id makes a file a corpus. The first script
    // has no id, just like the version 1 fixture below, but that one is reported as outdated: its
    // contents tell them apart.
    const struct {
        const char *script;
        CorpusError::Kind kind;
    } cases[] = {
        {"PRAGMA user_version = 2; CREATE TABLE other (x);", CorpusError::Kind::notACorpus},
        {"PRAGMA application_id = 7; CREATE TABLE other (x);", CorpusError::Kind::notACorpus},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        // All rounds use the same path, so the file of the previous round has to go first. On the
        // first round there is none, and remove simply returns false.
        fs::remove(path);
        runSqlScript(path, c.script);
        const auto before = readText(path);
        refused(c.kind);
        EXPECT_EQ(readText(path), before);
    }

    fs::remove(path);
    runSqlScript(path, corpusFixture("corpus_v1.sql"));
    const auto older = readText(path);
    // A writable open migrates this very fixture; a reader may not, so it reports the age and
    // leaves the bytes alone.
    refused(CorpusError::Kind::outdated);
    EXPECT_EQ(readText(path), older);

    fs::remove(path);
    { CorpusStore made(path.string()); }
    CorpusStore reader(path.string(), CorpusStore::OpenMode::readOnly);
    EXPECT_EQ(reader.messageCount(), 0);
    // The write is refused by the connection itself, so even code that goes around the store's
    // methods cannot change the file.
    EXPECT_THROW(reader.db().execute("CREATE TABLE x (y)"), SQLiteError);
}

TEST(CorpusStore, OpeningAnExistingCorpusNeverMakesOne) {
    TempDir dir;
    const fs::path path = dir / "missing" / "corpus.sqlite";
    try {
        CorpusStore store(path.string(), CorpusStore::OpenMode::existing);
        ADD_FAILURE() << "opened";
    } catch (const CorpusError &e) {
        EXPECT_EQ(e, CorpusError::noCorpus(path.string()));
        EXPECT_EQ(std::string(e.what()), "no corpus at " + path.string());
    }
    // The parent folder is checked and not just the file, because a default open would have made
    // both, as the next one does.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    { CorpusStore made(path.string()); }
    EXPECT_NO_THROW(CorpusStore(path.string(), CorpusStore::OpenMode::existing));
}
