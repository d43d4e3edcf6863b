/*
 * Exercises the SQLite wrapper against real database files in temporary directories. Queries hand
 * values back either as rows or through a cursor read in place, and both must agree on types, on
 * names and on missing columns. Statements are cached, so several tests run SQL again after an
 * error, an early stop, a schema change or inside a nested call to show that it starts afresh.
 * Others cover binding, transactions, and waiting on a lock held by another connection.
 */
#include "Brevane/sources/SQLiteDB.hpp"

#include "tests/support/TestSupport.hpp"

#include <array>
#include <gtest/gtest.h>
#include <limits>

using namespace brevane;
using lumora::test::TempDir;

namespace {

// A file on disk in spite of the name. `dir` must come before `db`: members are built in order of
// declaration, and the path of `db` is made from `dir`; on destruction the connection goes first.
struct MemoryDB {
    TempDir dir;
    SQLiteDB db{(dir / "test.sqlite").string(), false};
};

SQLiteError::Kind kindOf(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const SQLiteError &e) {
        EXPECT_FALSE(e.message().empty());
        return e.kind();
    }
    // Reached when `fn` did not throw. The failure is recorded here because the value returned
    // below is only a filler and could match a caller that expects `openFailed`.
    ADD_FAILURE() << "no SQLiteError";
    return SQLiteError::Kind::openFailed;
}

} // namespace

TEST(SQLiteDB, ColumnValuesByStorageClass) {
    MemoryDB m;
    // A real is read as an integer, cut towards zero, and held to the 64-bit range when too large,
    // so 1e300 becomes the maximum. An empty blob stays a blob and isn't NULL. In the last case
    // the byte ff is not valid UTF-8 and comes back as U+FFFD, the bytes EF BF BD; the literal is
    // split there so that b isn't read as one more hex digit.
    struct Case {
        const char *sql;
        SQLValue expected;
    } cases[] = {
        {"SELECT 2.9 AS v", std::int64_t{2}},
        {"SELECT -2.9 AS v", std::int64_t{-2}},
        {"SELECT 1e300 AS v", std::numeric_limits<std::int64_t>::max()},
        {"SELECT -1e300 AS v", std::numeric_limits<std::int64_t>::min()},
        {"SELECT 42 AS v", std::int64_t{42}},
        {"SELECT x'' AS v", Bytes{}},
        {"SELECT x'00ff' AS v", Bytes{0x00, 0xff}},
        {"SELECT NULL AS v", SQLNull{}},
        {"SELECT 'héllo' AS v", std::string("héllo")},
        {"SELECT CAST(x'610062' AS TEXT) AS v", std::string("a")}, // cut at the first NUL
        {"SELECT CAST(x'61ff62' AS TEXT) AS v", std::string("a\xEF\xBF\xBD"
                                                            "b")},
    };
    for (const auto &c : cases) {
        auto rows = m.db.query(c.sql);
        ASSERT_EQ(rows.size(), 1u) << c.sql;
        const SQLValue *v = rows[0].value("v");
        ASSERT_NE(v, nullptr) << c.sql;
        EXPECT_EQ(*v, c.expected) << c.sql;
        // The in-place cursor reads every value as the row does.
        int seen = 0;
        m.db.forEachCursor(c.sql, {}, [&](const SQLCursor &cursor) {
            ++seen;
            int at = cursor.column("v");
            SQLValue read = SQLNull{};
            // Each accessor answers for its own type only, so at most one of the three gives a
            // value. When none does, `read` keeps the NULL it started with.
            if (auto i = cursor.integer(at))
                read = *i;
            else if (auto text = cursor.string(at))
                read = *text;
            else if (auto blob = cursor.blob(at))
                read = Bytes(blob->begin(), blob->end());
            EXPECT_EQ(read, c.expected) << c.sql;
            EXPECT_EQ(cursor.isText(at), std::holds_alternative<std::string>(c.expected)) << c.sql;
        });
        EXPECT_EQ(seen, 1) << c.sql;
    }
}

TEST(SQLiteDB, CursorColumnsByName) {
    MemoryDB m;
    m.db.forEachCursor("SELECT 1 AS a, 'x' AS b, 3 AS a", {}, [&](const SQLCursor &cursor) {
        EXPECT_EQ(cursor.column("a"), 2); // a later column of the same name wins
        EXPECT_EQ(cursor.column("b"), 1);
        EXPECT_EQ(cursor.column("A"), -1);
        EXPECT_EQ(cursor.integer(-1), std::nullopt);
        EXPECT_EQ(cursor.string(-1), std::nullopt);
        EXPECT_EQ(cursor.blob(-1), std::nullopt);
        EXPECT_EQ(cursor.integer(cursor.column("b")), std::nullopt); // never converted
    });
}

TEST(SQLiteDB, BorrowedParametersBindAsCopiedOnesDo) {
    MemoryDB m;
    m.db.execute("CREATE TABLE t (a, b, c)");
    const std::string withNul("ab\0cd", 5);
    const std::optional<std::string> absent;
    const std::optional<std::string> present = "p";
    const std::array<SQLParam, 3> params{SQLParam::borrowed(withNul), SQLParam::borrowed(absent),
                                         SQLParam::borrowed(present)};
    m.db.run("INSERT INTO t VALUES (?1, ?2, ?3)", params);
    m.db.run("INSERT INTO t VALUES (?1, ?2, ?3)", {withNul, SQLParam::null(), "p"});
    auto rows = m.db.query("SELECT a, typeof(b) AS tb, c FROM t");
    ASSERT_EQ(rows.size(), 2u);
    for (const auto &row : rows) {
        EXPECT_EQ(row.string("a"), "ab"); // cut at the NUL
        EXPECT_EQ(row.string("tb"), "null");
        EXPECT_EQ(row.string("c"), "p");
    }
}

TEST(SQLiteDB, TypedAccessorsNeverConvert) {
    MemoryDB m;
    auto row = m.db.query("SELECT '42' AS t, 42 AS i, x'' AS b, NULL AS n")[0];
    EXPECT_EQ(row.string("t"), "42");
    EXPECT_EQ(row.integer("t"), std::nullopt);
    EXPECT_EQ(row.integer("i"), 42);
    EXPECT_EQ(row.string("i"), std::nullopt);
    EXPECT_EQ(row.blob("b"), Bytes{});
    EXPECT_EQ(row.blob("n"), std::nullopt);
    // `has` still reports the column of a NULL, which is how NULL is told from a missing name: the
    // typed accessors give nothing for either.
    EXPECT_TRUE(row.has("n"));
    EXPECT_FALSE(row.has("missing"));
    EXPECT_EQ(row.string("missing"), std::nullopt);
    EXPECT_EQ(row.string("T"), std::nullopt); // names are case-sensitive
}

TEST(SQLiteDB, LaterDuplicateNameWins) {
    MemoryDB m;
    auto rows = m.db.query("SELECT 1 AS x, 2 AS x");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].values().size(), 1u);
    EXPECT_EQ(rows[0].integer("x"), 2);
}

TEST(SQLiteDB, OnlyTheFirstStatementRuns) {
    MemoryDB m;
    auto rows = m.db.query("SELECT 1 AS a; SELECT 2 AS a");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].integer("a"), 1);
    // `run` also drops what follows the first statement, so the table is still there to be
    // counted. `execute`, used elsewhere with several statements, runs them all.
    m.db.run("CREATE TABLE t (x); DROP TABLE t");
    EXPECT_EQ(m.db.query("SELECT count(*) AS n FROM sqlite_master WHERE name = 't'")[0].integer("n"), 1);
}

TEST(SQLiteDB, BindingParameters) {
    MemoryDB m;
    m.db.run("CREATE TABLE t (id INTEGER PRIMARY KEY, v)");
    m.db.run("INSERT INTO t (v) VALUES (?)", {std::string("a\0b", 3)});
    EXPECT_EQ(m.db.lastInsertRowID(), 1);
    m.db.run("INSERT INTO t (v) VALUES (?1)", {Bytes{}});
    m.db.run("INSERT INTO t (v) VALUES (?1)", {SQLParam::null()});
    m.db.run("INSERT INTO t (v) VALUES (?1)", {std::int64_t{-7}});
    EXPECT_EQ(m.db.lastInsertRowID(), 4);
    auto rows = m.db.query("SELECT v, typeof(v) AS type FROM t ORDER BY id");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].string("v"), "a"); // text is bound up to its first NUL
    EXPECT_EQ(rows[1].string("type"), "blob");
    EXPECT_EQ(rows[1].blob("v"), Bytes{});
    EXPECT_EQ(rows[2].string("type"), "null");
    EXPECT_EQ(rows[3].integer("v"), -7);
    // Placeholders without a parameter stay NULL.
    EXPECT_EQ(m.db.query("SELECT ?1 IS NULL AS n, ?2 AS s", {1})[0].integer("n"), 0);
    // The parameter binds to ?1, which the SQL doesn't use, and ?2 is left NULL. SQLite counts
    // parameters by the highest number, so this isn't one too many.
    EXPECT_EQ(m.db.query("SELECT ?2 IS NULL AS n", {1})[0].integer("n"), 1);
    m.db.run("UPDATE t SET v = 'changed' WHERE id = ?", {1});
    EXPECT_EQ(m.db.changes(), 1);
    EXPECT_EQ(m.db.query("SELECT v FROM t WHERE id = 1")[0].string("v"), "changed");
}

TEST(SQLiteDB, Failures) {
    TempDir dir;
    EXPECT_EQ(kindOf([&] { SQLiteDB db((dir / "missing.sqlite").string(), true); }),
              SQLiteError::Kind::openFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.sqlite"));
    {
        SQLiteDB created((dir / "created.sqlite").string(), false);
        EXPECT_TRUE(std::filesystem::exists(dir / "created.sqlite"));
    }
    SQLiteDB db((dir / "created.sqlite").string(), false);
    // One placeholder and two parameters: a surplus parameter is refused, and reported with the
    // same kind as a syntax error. `execute` differs below, where its syntax error comes as
    // `stepFailed`.
    EXPECT_EQ(kindOf([&] { db.query("SELECT ?", {1, 2}); }), SQLiteError::Kind::prepareFailed);
    EXPECT_EQ(kindOf([&] { db.query("SELEKT 1"); }), SQLiteError::Kind::prepareFailed);
    EXPECT_EQ(kindOf([&] { db.execute("CREATE TABLE a (x); NOT SQL"); }), SQLiteError::Kind::stepFailed);
    // The statement before the failing one keeps its effect.
    EXPECT_EQ(db.query("SELECT count(*) AS n FROM a")[0].integer("n"), 0);
    // A bind failure leaves the cached statement usable.
    EXPECT_EQ(db.query("SELECT ?", {5})[0].integer("?"), 5);
}

TEST(SQLiteDB, StepFailingPartWayReturnsNoRows) {
    MemoryDB m;
    // The first two rows come out well; from the third on, `abs` is given the smallest 64-bit
    // integer, whose positive doesn't fit, and SQLite raises an error while stepping.
    const char *sql = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5) "
                      "SELECT CASE WHEN x < 3 THEN x ELSE abs(-9223372036854775807 - 1) END AS v FROM c";
    // Starts with one blank row, so a result wrongly assigned would show as a size of 0 or 2.
    std::vector<SQLRow> rows{SQLRow{}};
    EXPECT_EQ(kindOf([&] { rows = m.db.query(sql); }), SQLiteError::Kind::stepFailed);
    EXPECT_EQ(rows.size(), 1u); // untouched: nothing partial came back
    // The same statement works again once reset.
    EXPECT_EQ(m.db.query("SELECT 1 AS one")[0].integer("one"), 1);
}

TEST(SQLiteDB, TransactionState) {
    MemoryDB m;
    EXPECT_FALSE(m.db.isInTransaction());
    m.db.execute("BEGIN IMMEDIATE");
    EXPECT_TRUE(m.db.isInTransaction());
    m.db.execute("COMMIT");
    EXPECT_FALSE(m.db.isInTransaction());
    m.db.run("BEGIN IMMEDIATE");
    EXPECT_TRUE(m.db.isInTransaction());
    m.db.run("ROLLBACK");
    EXPECT_FALSE(m.db.isInTransaction());
    // A cached SELECT left after its call holds no read transaction open.
    m.db.query("SELECT 1");
    EXPECT_FALSE(m.db.isInTransaction());
}

// A writer told to wait for a held database waits for as long as it is told, then writes; told no
// more, its call fails at once instead of after the busy time-out.
TEST(SQLiteDB, AWriterWaitsForAHeldDatabaseWhileToldTo) {
    TempDir dir;
    const std::string path = (dir / "held.sqlite").string();
    SQLiteDB holder(path, false);
    holder.execute("PRAGMA journal_mode=WAL; CREATE TABLE t (x)");
    SQLiteDB writer(path, false);
    // IMMEDIATE takes the write lock at once, so the writer below is blocked although nothing has
    // been written yet.
    holder.execute("BEGIN IMMEDIATE");

    int asked = 0;
    // Asked on the writer's thread while it waits: the holder lets go at the fifth question.
    writer.waitForLocksWhile([&] {
        // Everything runs on one thread: the fifth question commits on the other connection, and
        // the answer true makes the writer try again, now with the lock free. The equality test
        // commits just once even if more questions follow.
        if (++asked == 5) holder.execute("COMMIT");
        return true;
    });
    writer.run("INSERT INTO t VALUES (1)");
    EXPECT_GE(asked, 5);
    EXPECT_EQ(holder.query("SELECT count(*) AS n FROM t")[0].integer("n"), 1);

    holder.execute("BEGIN IMMEDIATE");
    writer.waitForLocksWhile([] { return false; });
    EXPECT_EQ(kindOf([&] { writer.run("INSERT INTO t VALUES (2)"); }), SQLiteError::Kind::stepFailed);
    holder.execute("ROLLBACK");
    writer.waitForLocksWhile({});
    writer.run("INSERT INTO t VALUES (2)");
    EXPECT_EQ(writer.query("SELECT count(*) AS n FROM t")[0].integer("n"), 2);
}

TEST(SQLiteDB, CachedStatementsFollowSchemaChangesAndNesting) {
    MemoryDB m;
    m.db.execute("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2)");
    EXPECT_EQ(m.db.query("SELECT * FROM t").size(), 2u);
    m.db.execute("DROP TABLE t; CREATE TABLE t (y); INSERT INTO t VALUES (9)");
    // The same text as before the table was replaced must give the new columns, so neither the old
    // rows nor the old column names may come back.
    auto rows = m.db.query("SELECT * FROM t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].integer("y"), 9);
    EXPECT_FALSE(rows[0].has("x"));
    // The same SQL used again while its statement is still stepping.
    int inner = 0;
    m.db.execute("INSERT INTO t VALUES (10)");
    // The outer loop sees rows 9 and 10, and each inner query returns both, giving 2 * 2 = 4. An
    // inner call that shared the outer statement would disturb its position.
    m.db.forEachRow("SELECT y FROM t", {},
                    [&](const SQLRow &) { inner += static_cast<int>(m.db.query("SELECT y FROM t").size()); });
    EXPECT_EQ(inner, 4);
}

TEST(SQLiteDB, ManyDistinctStatements) {
    MemoryDB m;
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(m.db.query("SELECT " + std::to_string(i) + " AS v")[0].integer("v"), i);
}

TEST(SQLiteDB, StreamingStopsEarlyAndLendsValues) {
    MemoryDB m;
    m.db.execute("CREATE TABLE t (x, s); INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    std::vector<std::string> seen;
    // Returning true stops the walk, so the row with x = 2 is the last one seen and c is never
    // read. Taking s leaves an empty string in the row but doesn't touch x, which is read
    // afterwards.
    m.db.forEachRowUntil("SELECT x, s FROM t ORDER BY x", {}, [&](SQLRow &row) {
        seen.push_back(*row.takeString("s"));
        EXPECT_EQ(row.string("s"), ""); // moved out
        return row.integer("x") == 2;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(m.db.isInTransaction());      // the stopped statement was reset
    m.db.run("INSERT INTO t VALUES (4, 'd')"); // a write after the early stop goes through
    EXPECT_EQ(m.db.query("SELECT x, s FROM t ORDER BY x").size(), 4u);
    EXPECT_EQ(m.db.query("SELECT 5 AS x")[0].integer("x"), 5);
}
