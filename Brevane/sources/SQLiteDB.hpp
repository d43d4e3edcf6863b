#pragma once
// The one thin layer over the SQLite engine through which every SQL statement of the system
// runs. One SQLiteDB is one engine connection, used by one thread at a time; it keeps a small
// cache of prepared statements (reset after every call) and finalizes them on close.
#include <concepts>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace brevane {

using Bytes = std::vector<std::uint8_t>;

struct SQLNull {
    bool operator==(const SQLNull &) const = default;
};

// Carries only the engine's own message ("unknown" when it gave none).
// A reader or store may name the database the error came from (a corpus path, "the copy of the
// Messages database"); its text then leads with that name, kind and message unchanged.
class SQLiteError : public std::runtime_error {
  public:
    enum class Kind { openFailed, prepareFailed, stepFailed };
    // engineCode: the engine's result code for the failure, 0 when it gave none.
    SQLiteError(Kind kind, std::string message, int engineCode = 0);
    Kind kind() const { return m_kind; }
    const std::string &message() const { return m_message; }
    // The engine found the file is not a database, or a damaged one.
    bool fileIsUnusable() const;
    // Empty unless named.
    const std::string &database() const { return m_database; }
    // The same error, naming its database (an error already named keeps its name).
    SQLiteError naming(const std::string &database) const;

  private:
    SQLiteError(Kind kind, std::string message, int engineCode, std::string database);
    Kind m_kind;
    int m_engineCode;
    std::string m_message;
    std::string m_database;
};

// One value bound to a placeholder. Cases: int, text, blob, null; a borrowed text is a text
// that is not copied (hot statements), so it must outlive the call it is passed to.
class SQLParam {
  public:
    using Value = std::variant<std::int64_t, std::string, Bytes, SQLNull, std::string_view>;

    template <std::integral T> SQLParam(T v) : m_value(static_cast<std::int64_t>(v)) {}
    SQLParam(std::string v) : m_value(std::move(v)) {}
    SQLParam(std::string_view v) : m_value(std::string(v)) {}
    SQLParam(const char *v) : m_value(std::string(v)) {}
    SQLParam(Bytes v) : m_value(std::move(v)) {}
    SQLParam(SQLNull) : m_value(SQLNull{}) {}
    SQLParam(std::nullptr_t) : m_value(SQLNull{}) {}
    // An absent optional binds NULL.
    template <class T> SQLParam(const std::optional<T> &v) : m_value(SQLNull{}) {
        if (v) *this = SQLParam(*v);
    }

    static SQLParam null() { return SQLParam(SQLNull{}); }
    static SQLParam borrowed(std::string_view text) {
        SQLParam p(SQLNull{});
        p.m_value.emplace<std::string_view>(text);
        return p;
    }
    static SQLParam borrowed(const std::string &text) { return borrowed(std::string_view(text)); }
    // An absent optional binds NULL.
    static SQLParam borrowed(const std::optional<std::string> &text) {
        return text ? borrowed(std::string_view(*text)) : null();
    }
    const Value &value() const { return m_value; }

  private:
    Value m_value;
};

// One column value. Cases: int, text, blob, null (floating values arrive as int).
using SQLValue = std::variant<std::int64_t, std::string, Bytes, SQLNull>;

// One result row keyed by result column name (exact, case-sensitive; a later column of the
// same name replaces an earlier one). Rows of one statement share their name table.
class SQLRow {
  public:
    struct Layout {
        std::vector<std::string> names;  // distinct names, first-seen order
        std::vector<std::size_t> slotOf; // result column index -> index into names
    };

    SQLRow() = default;
    SQLRow(std::shared_ptr<const Layout> layout, std::vector<SQLValue> values)
        : m_layout(std::move(layout)), m_values(std::move(values)) {}

    std::optional<std::string> string(std::string_view name) const;
    std::optional<std::int64_t> integer(std::string_view name) const;
    std::optional<Bytes> blob(std::string_view name) const;
    // Moves a text out of a streamed row (forEachRow hands rows out mutable for this); the
    // value left behind is an empty text.
    std::optional<std::string> takeString(std::string_view name);
    // Borrowing forms (no copy); valid while the row lives.
    const std::string *stringRef(std::string_view name) const;
    const Bytes *blobRef(std::string_view name) const;

    // The raw value; nullptr when the row has no such column (tells NULL from missing).
    const SQLValue *value(std::string_view name) const;
    bool has(std::string_view name) const { return value(name) != nullptr; }
    // The row as a name -> value map.
    std::map<std::string, SQLValue> values() const;
    std::size_t size() const { return m_values.size(); }

    // Streaming reuse (forEachRow): the layout stays, values are overwritten in place.
    std::vector<SQLValue> &mutableValues() { return m_values; }
    void setLayout(std::shared_ptr<const Layout> layout) { m_layout = std::move(layout); }

  private:
    std::shared_ptr<const Layout> m_layout;
    std::vector<SQLValue> m_values; // one per layout name
};

class SQLiteDB;

// A result row read in place, by result-column index: nothing is converted or copied until
// asked for. Values follow SQLRow's rules (a float reads as a truncated integer; text is cut at a
// NUL and decoded lossily; a value of another type is absent). Either handed to a forEachCursor
// callback (valid only inside it), or made on a connection with a statement of its own and
// stepped by its owner (large scans that build their own records).
class SQLCursor {
  public:
    // Prepares sql on db (prepareFailed) with params bound; step() to each row.
    SQLCursor(SQLiteDB &db, std::string_view sql, std::vector<SQLParam> params = {});
    ~SQLCursor();
    SQLCursor(const SQLCursor &) = delete;
    SQLCursor &operator=(const SQLCursor &) = delete;

    // True at a row, false at the end; throws stepFailed.
    bool step();
    // The named result column (a later column of the same name wins); -1 when there is none.
    int column(std::string_view name) const;
    std::optional<std::int64_t> integer(int column) const;
    bool isInteger(int column, std::int64_t value) const { return integer(column) == value; }
    bool isText(int column) const;
    // The text of a column, valid until the next step; absent unless the value is text.
    std::optional<std::string_view> text(int column) const;
    std::optional<std::string> string(int column) const;
    // The bytes of a blob column (empty for a zero-length blob); nullopt for any other type.
    std::optional<std::span<const std::uint8_t>> blob(int column) const;

  private:
    friend class SQLiteDB;
    explicit SQLCursor(sqlite3_stmt *stmt) : m_stmt(stmt) {} // borrowed: forEachCursor's statement

    SQLiteDB *m_db = nullptr; // non-null when the statement is this cursor's own
    sqlite3_stmt *m_stmt = nullptr;
    std::vector<SQLParam> m_params;              // bound without a copy: they live as long as the statement
    mutable std::vector<std::string> m_repaired; // a column's text with malformed UTF-8 replaced
};

class SQLiteDB {
  public:
    struct Options {
        bool readOnly = false;
        bool create = true;            // read-write only: create a missing file
        bool checkpointOnClose = true; // false: closing never folds the log into the file
        bool readerWaits = false;      // read-only: wait out a lock as read-write connections do
    };
    // Read-only: the file must exist. Otherwise opened read-write, created when missing, with a
    // 5,000 ms busy time-out. Throws SQLiteError(openFailed).
    SQLiteDB(const std::string &path, bool readOnly);
    SQLiteDB(const std::string &path, Options options);
    ~SQLiteDB();
    SQLiteDB(const SQLiteDB &) = delete;
    SQLiteDB &operator=(const SQLiteDB &) = delete;

    // One statement (text after the first is ignored); all rows, in the engine's order.
    // Throws prepareFailed (compile or bind) or stepFailed (no partial rows).
    std::vector<SQLRow> query(std::string_view sql, const std::vector<SQLParam> &params = {});
    // Steps the statement to its end, discarding rows.
    void run(std::string_view sql, const std::vector<SQLParam> &params = {});
    void run(std::string_view sql, std::span<const SQLParam> params);
    // Streams rows to fn, one reused row at a time (fn may move values out of it); the rows
    // already seen stay seen when a step
    // fails part-way (the caller drops what it built).
    void forEachRow(std::string_view sql, const std::vector<SQLParam> &params,
                    const std::function<void(SQLRow &)> &fn);
    // As forEachRow, but stops stepping (and resets the statement) once fn returns true.
    void forEachRowUntil(std::string_view sql, const std::vector<SQLParam> &params,
                         const std::function<bool(SQLRow &)> &fn);
    // As forEachRow, for large reads: each row is handed out in place (SQLCursor) instead of
    // being converted into an SQLRow first.
    void forEachCursor(std::string_view sql, const std::vector<SQLParam> &params,
                       const std::function<void(const SQLCursor &)> &fn);
    // A script of one or more statements without parameters. Throws stepFailed.
    void execute(const std::string &sql);

    // While `keepWaiting` says so, a database locked by another connection is waited for with no
    // time limit (it is asked again every few milliseconds, on this connection's thread); once it
    // says no, the call in progress fails as with the busy time-out. An empty function puts the
    // 5,000 ms busy time-out back.
    void waitForLocksWhile(std::function<bool()> keepWaiting);

    bool isInTransaction() const;
    std::int64_t lastInsertRowID() const;
    // Rows changed by the most recent INSERT/UPDATE/DELETE.
    std::int64_t changes() const;

    // Observation (benchmarks, tests): called as each statement ends, with its text and its run
    // time in seconds; and after each row an INSERT, UPDATE or DELETE changes, with the table's
    // name. An empty function stops it.
    void observeStatements(std::function<void(std::string_view sql, double seconds)> observer);
    void observeRowChanges(std::function<void(std::string_view table)> observer);

  private:
    friend class SQLCursor;
    friend class SQLTextPredicate;
    struct CachedStatement;
    class StatementLease;
    StatementLease acquire(std::string_view sql);
    void bind(sqlite3_stmt *stmt, std::span<const SQLParam> params);
    std::string errorMessage() const;
    // The connection's last error with its message and result code.
    SQLiteError failure(SQLiteError::Kind kind, int engineCode) const;

    sqlite3 *m_handle = nullptr; // non-null while the object lives
    std::function<void(std::string_view, double)> m_statementObserver;
    std::function<void(std::string_view)> m_rowChangeObserver;
    std::function<bool()> m_keepWaiting;
    // Prepared statements by SQL text, most recently used first; each is reset after use.
    std::list<std::unique_ptr<CachedStatement>> m_lru;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::list<std::unique_ptr<CachedStatement>>::iterator, TextHash,
                       std::equal_to<>>
        m_cache;
};

// A one-argument SQL function, registered on the connection while this object lives: name(x)
// is 1 when the predicate holds for the text of x (all its bytes), 0 for any other text and for a
// value that is not text. Neither copied nor moved: the engine holds its address.
class SQLTextPredicate {
  public:
    // Throws prepareFailed when the engine refuses the function.
    SQLTextPredicate(SQLiteDB &db, const char *name, std::function<bool(std::string_view)> predicate);
    ~SQLTextPredicate();
    SQLTextPredicate(const SQLTextPredicate &) = delete;
    SQLTextPredicate &operator=(const SQLTextPredicate &) = delete;

  private:
    SQLiteDB &m_db;
    const char *m_name;
    std::function<bool(std::string_view)> m_predicate;
};

// The one way a writer holds a transaction: "BEGIN IMMEDIATE" when made (its failure is thrown,
// with nothing to undo), "COMMIT" through commit(), and "ROLLBACK" when it goes out of scope
// uncommitted - a failure of that ROLLBACK is ignored, so the first error is the one passed on.
// With joinOpen, inside a transaction already open it opens none and leaves the commit or the
// rollback to the transaction's owner. One thread, like its connection.
class SQLTransaction {
  public:
    enum class Mode { own, joinOpen };
    explicit SQLTransaction(SQLiteDB &db, Mode mode = Mode::own);
    ~SQLTransaction();
    SQLTransaction(const SQLTransaction &) = delete;
    SQLTransaction &operator=(const SQLTransaction &) = delete;
    void commit();

  private:
    SQLiteDB &m_db;
    bool m_owned;        // this object ran the BEGIN
    bool m_open = false; // owned and neither committed nor rolled back yet
};

} // namespace brevane
