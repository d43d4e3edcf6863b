/*
 * Runs SQL on one SQLite connection and turns result rows into owned values or in-place reads. The
 * calls that take parameters follow one path: acquire() leases a prepared statement from an LRU
 * cache, bind() attaches the parameters without copying, the step loop runs, and the lease resets
 * the statement on return or throw. query() and the forEachRow calls convert columns through
 * readColumn(), while SQLCursor reads them straight from the statement. A cursor made by its owner
 * has a statement outside the cache and must be destroyed before the connection. SQLTransaction
 * builds BEGIN, COMMIT and ROLLBACK on run().
 */
#include "Brevane/sources/SQLiteDB.hpp"

#include "Brevane/foundation/EnumWords.hpp"
#include "Brevane/foundation/Text.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <sqlite3.h>
#include <utility>

namespace brevane {

namespace {

constexpr int kBusyTimeoutMs = 5000;
// Idle statements are evicted once this many are cached; statements still in use are passed over,
// so deep nesting can take the list above it.
constexpr std::size_t kStatementCacheSize = 96;

// Converts a REAL to the integer the rest of the code works with: 2.9 gives 2, -2.9 gives -2,
// 1e300 gives the largest int64. The range is checked first because casting a double that does not
// fit is undefined behaviour.
std::int64_t truncateFloat(double d) {
    if (std::isnan(d)) return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    // The test is strict because -2^63 itself fits in an int64 and may go through the cast.
    if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d); // truncates toward zero
}

// A text is bound up to its first NUL, without a copy.
int bindText(sqlite3_stmt *stmt, int index, std::string_view text) {
    // Text "ab", NUL, "cd" binds as the two bytes "ab", matching the cut made when text is read
    // back. SQLITE_STATIC makes the engine keep the pointer, so the caller's bytes must stay in
    // place until the bindings are cleared or the statement is finalized.
    std::size_t n = text.find('\0');
    if (n == std::string_view::npos) n = text.size();
    return sqlite3_bind_text64(stmt, index, text.data(), n, SQLITE_STATIC, SQLITE_UTF8);
}

// Cuts at the first NUL before looking at the encoding, so bytes behind it play no part. Pure
// ASCII is copied as it stands; one byte of 0x80 or above sends the whole text through the lossy
// decoder.
std::string decodeText(const unsigned char *data, int length) {
    if (!data || length <= 0) return {};
    const char *begin = reinterpret_cast<const char *>(data);
    std::size_t n = static_cast<std::size_t>(length);
    if (const void *nul = std::memchr(begin, 0, n))
        n = static_cast<std::size_t>(static_cast<const char *>(nul) - begin);
    std::string_view bytes(begin, n);
    for (unsigned char c : bytes)
        if (c >= 0x80) return text::decodeUtf8Lossy(bytes);
    return std::string(bytes);
}

// The type is asked for before any value is fetched, since fetching may convert the column in
// place. For the same reason the text or blob pointer is taken before the byte count, which then
// describes that form of the value.
SQLValue readColumn(sqlite3_stmt *stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
        return truncateFloat(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
        const unsigned char *data = sqlite3_column_text(stmt, i);
        return decodeText(data, sqlite3_column_bytes(stmt, i));
    }
    case SQLITE_BLOB: {
        const auto *data = static_cast<const std::uint8_t *>(sqlite3_column_blob(stmt, i));
        int n = sqlite3_column_bytes(stmt, i);
        // SQLite returns a null pointer for a zero-length blob; it becomes empty Bytes here, so it
        // stays distinct from SQL NULL.
        if (!data || n <= 0) return Bytes{};
        return Bytes(data, data + n);
    }
    default:
        return SQLNull{};
    }
}

// The layout of a statement's result columns; reused while the names stay the same (a schema
// change can re-prepare a statement under us with other columns).
std::shared_ptr<const SQLRow::Layout>
layoutFor(sqlite3_stmt *stmt, std::shared_ptr<const SQLRow::Layout> previous, int *columnCount) {
    int count = sqlite3_column_count(stmt);
    *columnCount = count;
    // Equal column count and equal names in order imply the same slots, so the old table can be
    // shared. Otherwise a new one is made and the old is left untouched, because rows already
    // handed out may still point to it.
    if (previous && previous->slotOf.size() == static_cast<std::size_t>(count)) {
        bool same = true;
        for (int i = 0; i < count && same; ++i) {
            const char *name = sqlite3_column_name(stmt, i);
            same = name && previous->names[previous->slotOf[static_cast<std::size_t>(i)]] == name;
        }
        if (same) return previous;
    }
    // Columns a, b, a give names {a, b} and slotOf {0, 1, 0}. Rows are filled in column order, so
    // the third column overwrites slot 0 and the later value wins.
    auto layout = std::make_shared<SQLRow::Layout>();
    layout->slotOf.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char *raw = sqlite3_column_name(stmt, i);
        std::string name = raw ? raw : "";
        std::size_t slot = layout->names.size();
        for (std::size_t s = 0; s < layout->names.size(); ++s)
            if (layout->names[s] == name) slot = s;
        if (slot == layout->names.size()) layout->names.push_back(std::move(name));
        layout->slotOf.push_back(slot);
    }
    return layout;
}

// The word leads the text of an error that names no database, as in "openFailed: unknown".
constexpr EnumWords kErrorKindWords{std::array{
    std::pair{SQLiteError::Kind::openFailed, std::string_view("openFailed")},
    std::pair{SQLiteError::Kind::prepareFailed, std::string_view("prepareFailed")},
    std::pair{SQLiteError::Kind::stepFailed, std::string_view("stepFailed")},
}};

} // namespace

SQLiteError::SQLiteError(Kind kind, std::string message, int engineCode)
    : SQLiteError(kind, std::move(message), engineCode, {}) {}

// The base class is initialized before the members, so the lambda reads message and database while
// they are still whole; the moves into the members come after it. A named error reads "name:
// message", without the kind word.
SQLiteError::SQLiteError(Kind kind, std::string message, int engineCode, std::string database)
    : std::runtime_error([&] {
          if (!database.empty()) return database + ": " + message;
          return std::string(kErrorKindWords.word(kind)) + ": " + message;
      }()),
      m_kind(kind), m_engineCode(engineCode), m_message(std::move(message)), m_database(std::move(database)) {
}

// Works for plain and extended codes alike: 267 is 11 + 256, and its low byte 11 is
// SQLITE_CORRUPT.
bool SQLiteError::fileIsUnusable() const {
    const int primary = m_engineCode & 0xff; // an extended code carries its primary code in its low byte
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

SQLiteError SQLiteError::naming(const std::string &database) const {
    if (!m_database.empty()) return *this;
    return SQLiteError(m_kind, m_message, m_engineCode, database);
}

// ---- SQLRow ----

const SQLValue *SQLRow::value(std::string_view name) const {
    // A default-made row has no layout, so each name reads as missing. Otherwise names and values
    // run in parallel, and a linear search serves since names are distinct.
    if (!m_layout) return nullptr;
    const auto &names = m_layout->names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return &m_values[i];
    return nullptr;
}

std::optional<std::string> SQLRow::string(std::string_view name) const {
    if (const auto *s = stringRef(name)) return *s;
    return std::nullopt;
}

// A value that is not text is left where it is and reads as absent. In a streamed row the emptied
// slot is filled again by the next step.
std::optional<std::string> SQLRow::takeString(std::string_view name) {
    for (std::size_t i = 0; m_layout && i < m_layout->names.size(); ++i)
        if (m_layout->names[i] == name) {
            if (auto *s = std::get_if<std::string>(&m_values[i])) return std::move(*s);
            return std::nullopt;
        }
    return std::nullopt;
}

// Does not parse: a text "12" gives nullopt. Floats were already truncated to integers when the
// row was read.
std::optional<std::int64_t> SQLRow::integer(std::string_view name) const {
    const SQLValue *v = value(name);
    if (v && std::holds_alternative<std::int64_t>(*v)) return std::get<std::int64_t>(*v);
    return std::nullopt;
}

std::optional<Bytes> SQLRow::blob(std::string_view name) const {
    if (const auto *b = blobRef(name)) return *b;
    return std::nullopt;
}

const std::string *SQLRow::stringRef(std::string_view name) const {
    const SQLValue *v = value(name);
    return v ? std::get_if<std::string>(v) : nullptr;
}

const Bytes *SQLRow::blobRef(std::string_view name) const {
    const SQLValue *v = value(name);
    return v ? std::get_if<Bytes>(v) : nullptr;
}

std::map<std::string, SQLValue> SQLRow::values() const {
    std::map<std::string, SQLValue> out;
    if (!m_layout) return out;
    for (std::size_t i = 0; i < m_layout->names.size(); ++i)
        out.emplace(m_layout->names[i], m_values[i]);
    return out;
}

// ---- statements ----

struct SQLiteDB::CachedStatement {
    std::string sql;
    // Finalizing null does nothing, so an entry whose prepare failed, or whose SQL held just a
    // comment, can be destroyed like the others.
    sqlite3_stmt *stmt = nullptr; // owned; may be null for a text without a statement
    std::shared_ptr<const SQLRow::Layout> layout;
    // Set while a lease holds the statement; it keeps a nested call from resetting or evicting a
    // statement that is still being stepped.
    bool inUse = false;
    ~CachedStatement() { sqlite3_finalize(stmt); }
};

// Holds a statement for one call and puts it back (reset, bindings cleared) on every way out.
class SQLiteDB::StatementLease {
  public:
    StatementLease(CachedStatement *cached, std::unique_ptr<CachedStatement> owned)
        : m_cached(cached), m_owned(std::move(owned)) {}
    // The source's pointer is nulled so that its destructor returns early; otherwise the statement
    // would be reset and marked idle while the new lease is using it.
    StatementLease(StatementLease &&other) noexcept
        : m_cached(std::exchange(other.m_cached, nullptr)), m_owned(std::move(other.m_owned)) {}
    StatementLease(const StatementLease &) = delete;
    StatementLease &operator=(const StatementLease &) = delete;
    StatementLease &operator=(StatementLease &&) = delete;
    // Resetting ends the statement's hold on its read or write, and clearing drops pointers into
    // the caller's parameters. An owned statement is still alive here, because m_owned is
    // destroyed after this body and finalizes it then.
    ~StatementLease() {
        if (!m_cached) return;
        if (m_cached->stmt) {
            sqlite3_reset(m_cached->stmt);
            sqlite3_clear_bindings(m_cached->stmt);
        }
        m_cached->inUse = false;
    }
    CachedStatement &operator*() const { return *m_cached; }
    CachedStatement *operator->() const { return m_cached; }

  private:
    CachedStatement *m_cached;
    std::unique_ptr<CachedStatement> m_owned; // a statement outside the cache (re-entrant use)
};

SQLiteDB::SQLiteDB(const std::string &path, bool readOnly) : SQLiteDB(path, Options{readOnly}) {}

SQLiteDB::SQLiteDB(const std::string &path, Options options) {
    const bool readOnly = options.readOnly;
    // NOMUTEX leaves out the engine's own locking on the connection, which is why one thread at a
    // time may use it. The create option matters for read-write connections alone.
    int flags = (readOnly ? SQLITE_OPEN_READONLY
                          : (SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0))) |
                SQLITE_OPEN_NOMUTEX;
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle, which holds the message and has to be closed.
        // The message is copied out first, since closing frees it.
        std::string message = db ? sqlite3_errmsg(db) : "unknown";
        if (message.empty()) message = "unknown";
        sqlite3_close(db);
        throw SQLiteError(SQLiteError::Kind::openFailed, std::move(message), rc);
    }
    m_handle = db;
    // A read-only connection without readerWaits gets no time-out, so a lock held elsewhere fails
    // its call at once.
    if (!readOnly || options.readerWaits) sqlite3_busy_timeout(m_handle, kBusyTimeoutMs);
    if (!options.checkpointOnClose) sqlite3_db_config(m_handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

SQLiteDB::~SQLiteDB() {
    // The map holds iterators into the list, so it goes first. sqlite3_close refuses a connection
    // with unfinalized statements, which is also why cursors with their own statement must be gone
    // by now.
    m_cache.clear();
    m_lru.clear(); // finalizes every cached statement before the close
    sqlite3_close(m_handle);
}

void SQLiteDB::waitForLocksWhile(std::function<bool()> keepWaiting) {
    // Stored before the handler is installed, because the handler reaches it through this object.
    // A connection has one busy handler, so installing this one replaces the time-out and setting
    // the time-out replaces it.
    m_keepWaiting = std::move(keepWaiting);
    if (!m_keepWaiting) {
        sqlite3_busy_timeout(m_handle, kBusyTimeoutMs);
        return;
    }
    sqlite3_busy_handler(
        m_handle,
        [](void *self, int attempts) -> int {
            // Returning 0 gives up, and the waiting call then fails with a busy error. Returning 1
            // makes the engine try again: attempts 0 to 9 sleep 1 ms each, later ones 5 ms.
            if (!static_cast<SQLiteDB *>(self)->m_keepWaiting()) return 0;
            // Short at first, like the time-out's own back-off, then a steady few milliseconds.
            sqlite3_sleep(attempts < 10 ? 1 : 5);
            return 1;
        },
        this);
}

std::string SQLiteDB::errorMessage() const {
    const char *m = sqlite3_errmsg(m_handle);
    return (m && *m) ? std::string(m) : std::string("unknown");
}

// Must be called before anything else uses the connection, as the next engine call can replace the
// message. The throws below build the error first, and the lease resets its statement afterwards
// during unwinding.
SQLiteError SQLiteDB::failure(SQLiteError::Kind kind, int engineCode) const {
    return SQLiteError(kind, errorMessage(), engineCode);
}

// Three outcomes: an idle cached statement is reused, a busy one is shadowed by a private copy,
// and unknown SQL is prepared and cached. The key is the exact text, so SQL differing in a space
// is a separate entry.
SQLiteDB::StatementLease SQLiteDB::acquire(std::string_view sql) {
    auto found = m_cache.find(sql); // no copy of the text on a hit
    if (found != m_cache.end()) {
        auto it = found->second;
        if (!(*it)->inUse) {
            // Splicing moves the node without invalidating iterators, so the one stored in m_cache
            // stays good.
            m_lru.splice(m_lru.begin(), m_lru, it);
            (*it)->inUse = true;
            return StatementLease(it->get(), nullptr);
        }
    }
    auto entry = std::make_unique<CachedStatement>();
    entry->sql = std::string(sql);
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(m_handle, entry->sql.c_str(), static_cast<int>(entry->sql.size()),
                                &entry->stmt, &tail);
    if (rc != SQLITE_OK) throw failure(SQLiteError::Kind::prepareFailed, rc);
    entry->inUse = true;
    // The private copy goes to the lease and is finalized with it. This lets a row callback run
    // the same SQL its own outer loop is stepping.
    if (found != m_cache.end()) { // the cached one is busy further up the stack
        CachedStatement *raw = entry.get();
        return StatementLease(raw, std::move(entry));
    }
    if (m_lru.size() >= kStatementCacheSize) {
        // Walks from the least recently used end and drops the first idle statement. With 96
        // cached, the next new one pushes out the oldest idle entry; if all are in use, none goes
        // and the list grows.
        for (auto it = std::prev(m_lru.end());; --it) {
            if (!(*it)->inUse) {
                // The map entry goes first, because its key is looked up through the text stored
                // in the list node.
                m_cache.erase((*it)->sql);
                m_lru.erase(it);
                break;
            }
            if (it == m_lru.begin()) break;
        }
    }
    // Copied before the entry is moved into the list, so the map key does not depend on the
    // moved-from pointer.
    std::string key = entry->sql;
    m_lru.push_front(std::move(entry));
    m_cache.emplace(std::move(key), m_lru.begin());
    return StatementLease(m_lru.front().get(), nullptr);
}

// Texts and blobs are bound without a copy: the parameters outlive every step of the call, and
// the statement's lease clears its bindings before the call returns.
void SQLiteDB::bind(sqlite3_stmt *stmt, std::span<const SQLParam> params) {
    // Placeholders are numbered from 1, so the first parameter binds to index 1. Too many
    // parameters make the engine refuse the extra index, thrown as prepareFailed; placeholders
    // left without one read as NULL.
    int index = 0;
    for (const auto &param : params) {
        ++index;
        int rc = SQLITE_OK;
        const auto &v = param.value();
        if (const auto *i = std::get_if<std::int64_t>(&v)) {
            rc = sqlite3_bind_int64(stmt, index, *i);
        } else if (const auto *s = std::get_if<std::string>(&v)) {
            rc = bindText(stmt, index, *s);
        } else if (const auto *view = std::get_if<std::string_view>(&v)) {
            rc = bindText(stmt, index, *view);
        } else if (const auto *b = std::get_if<Bytes>(&v)) {
            // A null pointer would bind NULL; an empty blob must stay a zero-length blob.
            rc = b->empty() ? sqlite3_bind_zeroblob(stmt, index, 0)
                            : sqlite3_bind_blob64(stmt, index, b->data(), b->size(), SQLITE_STATIC);
        } else {
            rc = sqlite3_bind_null(stmt, index);
        }
        if (rc != SQLITE_OK) throw failure(SQLiteError::Kind::prepareFailed, rc);
    }
}

std::vector<SQLRow> SQLiteDB::query(std::string_view sql, const std::vector<SQLParam> &params) {
    std::vector<SQLRow> rows;
    auto lease = acquire(sql);
    sqlite3_stmt *stmt = lease->stmt;
    if (!stmt) return rows;
    bind(stmt, params);
    int columns = 0;
    for (bool first = true;; first = false) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) throw failure(SQLiteError::Kind::stepFailed, rc);
        // Names are read once, after the first step: a schema change re-prepares a cached
        // statement inside that step.
        if (first) lease->layout = layoutFor(stmt, lease->layout, &columns);
        const auto &layout = lease->layout;
        // A fresh vector for each row, as the rows are kept; they share one layout. A throw in a
        // later step discards the rows gathered so far.
        std::vector<SQLValue> values(layout->names.size(), SQLValue{SQLNull{}});
        for (int i = 0; i < columns; ++i)
            values[layout->slotOf[static_cast<std::size_t>(i)]] = readColumn(stmt, i);
        rows.emplace_back(layout, std::move(values));
    }
    return rows;
}

void SQLiteDB::forEachRow(std::string_view sql, const std::vector<SQLParam> &params,
                          const std::function<void(SQLRow &)> &fn) {
    // Answering false after each row makes the shared loop run to the end.
    forEachRowUntil(sql, params, [&](SQLRow &row) {
        fn(row);
        return false;
    });
}

void SQLiteDB::forEachRowUntil(std::string_view sql, const std::vector<SQLParam> &params,
                               const std::function<bool(SQLRow &)> &fn) {
    auto lease = acquire(sql);
    sqlite3_stmt *stmt = lease->stmt;
    if (!stmt) return;
    bind(stmt, params);
    int columns = 0;
    SQLRow row;
    for (bool first = true;; first = false) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) throw failure(SQLiteError::Kind::stepFailed, rc);
        if (first) {
            lease->layout = layoutFor(stmt, lease->layout, &columns);
            // Built once, at the first row, when the column names are known; with no rows, fn is
            // not called.
            row = SQLRow(lease->layout,
                         std::vector<SQLValue>(lease->layout->names.size(), SQLValue{SQLNull{}}));
        }
        // Each slot has at least one column writing to it, so a value fn moved out or changed does
        // not carry over into the next row. Pointers taken from the row by stringRef() or
        // blobRef() must not be kept past the callback.
        auto &values = row.mutableValues();
        for (int i = 0; i < columns; ++i)
            values[lease->layout->slotOf[static_cast<std::size_t>(i)]] = readColumn(stmt, i);
        if (fn(row)) return;
    }
}

void SQLiteDB::forEachCursor(std::string_view sql, const std::vector<SQLParam> &params,
                             const std::function<void(const SQLCursor &)> &fn) {
    auto lease = acquire(sql);
    sqlite3_stmt *stmt = lease->stmt;
    if (!stmt) return;
    bind(stmt, params);
    // Borrows the lease's statement and leaves finalizing to it. fn receives it const, so it can
    // read columns but cannot call step() and skip rows behind this loop.
    const SQLCursor cursor(stmt);
    for (;;) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) throw failure(SQLiteError::Kind::stepFailed, rc);
        fn(cursor);
    }
}

// ---- SQLCursor ----

SQLCursor::SQLCursor(SQLiteDB &db, std::string_view sql, std::vector<SQLParam> params)
    : m_db(&db), m_params(std::move(params)) {
    // The byte length is passed because a string_view need not end in a NUL.
    if (const int rc =
            sqlite3_prepare_v2(db.m_handle, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
        rc != SQLITE_OK) {
        // The error is taken before finalizing, while the connection still holds this failure's
        // message.
        SQLiteError error = db.failure(SQLiteError::Kind::prepareFailed, rc);
        sqlite3_finalize(m_stmt);
        throw error;
    }
    try {
        // Binds from the member, not the argument: the engine keeps pointers into m_params for as
        // long as the statement lives. The destructor body finalizes before that member is
        // destroyed.
        if (m_stmt) db.bind(m_stmt, m_params);
    } catch (...) {
        sqlite3_finalize(m_stmt);
        throw;
    }
    m_repaired.resize(static_cast<std::size_t>(m_stmt ? sqlite3_column_count(m_stmt) : 0));
}

SQLCursor::~SQLCursor() {
    if (m_db) sqlite3_finalize(m_stmt);
}

// A statement without SQL in it ends at once. After false, do not call it again for the same scan:
// SQLite starts a finished statement over from its first row.
bool SQLCursor::step() {
    if (!m_stmt) return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    if (m_db) throw m_db->failure(SQLiteError::Kind::stepFailed, rc);
    throw SQLiteError(SQLiteError::Kind::stepFailed, "unknown", rc);
}

// Runs through all columns without stopping, so the last match wins: for id, text, id the name
// "id" gives 2. Look the index up once before the scan rather than at each row; a -1 passed to the
// readers below reads as absent.
int SQLCursor::column(std::string_view name) const {
    int found = -1;
    for (int i = 0, n = sqlite3_column_count(m_stmt); i < n; ++i)
        if (const char *columnName = sqlite3_column_name(m_stmt, i); columnName && name == columnName)
            found = i;
    return found;
}

// A value is read through sqlite3_column_value: the connection is used by one thread at a time
// and the value is read before the next step.
std::optional<std::int64_t> SQLCursor::integer(int column) const {
    if (column < 0) return std::nullopt;
    sqlite3_value *value = sqlite3_column_value(m_stmt, column);
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
        return truncateFloat(sqlite3_value_double(value));
    default:
        return std::nullopt;
    }
}

bool SQLCursor::isText(int column) const {
    return column >= 0 && sqlite3_column_type(m_stmt, column) == SQLITE_TEXT;
}

// Returns a view of the engine's own bytes when they are ASCII or valid UTF-8, and copies just for
// malformed text. An empty text gives an empty view, not nullopt, so it can be told from NULL.
std::optional<std::string_view> SQLCursor::text(int column) const {
    if (column < 0) return std::nullopt;
    sqlite3_value *value = sqlite3_column_value(m_stmt, column);
    if (sqlite3_value_type(value) != SQLITE_TEXT) return std::nullopt;
    // Fetched before the length, since this call may convert the text to UTF-8 and the count must
    // be of the converted bytes.
    const auto *data = reinterpret_cast<const char *>(sqlite3_value_text(value));
    const int length = sqlite3_value_bytes(value);
    if (!data || length <= 0) return std::string_view();
    std::string_view bytes(data, static_cast<std::size_t>(length));
    if (const void *nul = std::memchr(data, 0, bytes.size()))
        bytes = bytes.substr(0, static_cast<std::size_t>(static_cast<const char *>(nul) - data));
    for (unsigned char c : bytes)
        if (c >= 0x80) {
            if (text::isValidUtf8(bytes)) return bytes;
            if (m_repaired.size() <= static_cast<std::size_t>(column))
                m_repaired.resize(static_cast<std::size_t>(column) + 1);
            std::string &decoded = m_repaired[static_cast<std::size_t>(column)];
            // The repaired text needs a home that outlasts this call; the column's slot is
            // overwritten when a later row needs repair too.
            decoded = text::decodeUtf8Lossy(bytes);
            return std::string_view(decoded);
        }
    return bytes;
}

// Copies, so the result may be kept after the next step, unlike the view from text().
std::optional<std::string> SQLCursor::string(int column) const {
    auto view = text(column);
    return view ? std::optional<std::string>(std::string(*view)) : std::nullopt;
}

std::optional<std::span<const std::uint8_t>> SQLCursor::blob(int column) const {
    if (column < 0 || sqlite3_column_type(m_stmt, column) != SQLITE_BLOB) return std::nullopt;
    const auto *data = static_cast<const std::uint8_t *>(sqlite3_column_blob(m_stmt, column));
    int n = sqlite3_column_bytes(m_stmt, column);
    if (!data || n <= 0) return std::span<const std::uint8_t>();
    return std::span<const std::uint8_t>(data, static_cast<std::size_t>(n));
}

// ---- SQLTextPredicate ----

SQLTextPredicate::SQLTextPredicate(SQLiteDB &db, const char *name,
                                   std::function<bool(std::string_view)> predicate)
    : m_db(db), m_name(name), m_predicate(std::move(predicate)) {
    // A lambda without captures converts to the plain function pointer the engine wants; the
    // object arrives through the user-data pointer registered below, so its address must not
    // change.
    auto call = [](sqlite3_context *context, int, sqlite3_value **argv) {
        auto *self = static_cast<SQLTextPredicate *>(sqlite3_user_data(context));
        if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
            sqlite3_result_int(context, 0);
            return;
        }
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        std::string_view text(bytes ? bytes : "",
                              bytes ? static_cast<std::size_t>(sqlite3_value_bytes(argv[0])) : 0);
        sqlite3_result_int(context, self->m_predicate(text) ? 1 : 0);
    };
    // DETERMINISTIC lets the engine reuse an answer, so the predicate must give the same result
    // for the same text. DIRECTONLY keeps the function out of views, triggers and other schema
    // parts. The name pointer is stored, not copied, and must outlive this object.
    const int rc = sqlite3_create_function_v2(db.m_handle, name, 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, this,
                                              call, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw db.failure(SQLiteError::Kind::prepareFailed, rc);
}

SQLTextPredicate::~SQLTextPredicate() {
    // Registering the same name, argument count and encoding with no callbacks removes the
    // function, so the engine no longer holds this object's address.
    sqlite3_create_function_v2(m_db.m_handle, m_name, 1,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
}

void SQLiteDB::run(std::string_view sql, const std::vector<SQLParam> &params) {
    run(sql, std::span<const SQLParam>(params));
}

void SQLiteDB::run(std::string_view sql, std::span<const SQLParam> params) {
    auto lease = acquire(sql);
    sqlite3_stmt *stmt = lease->stmt;
    if (!stmt) return;
    bind(stmt, params);
    // Keeps stepping past rows, so a statement that returns some, such as INSERT with RETURNING,
    // still runs to completion.
    for (;;) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) return;
        if (rc != SQLITE_ROW) throw failure(SQLiteError::Kind::stepFailed, rc);
    }
}

// Bypasses the cache. The script stops at its first failing statement, and what earlier ones did
// stands unless a transaction encloses them. Compile errors surface as stepFailed too.
void SQLiteDB::execute(const std::string &sql) {
    char *error = nullptr;
    int rc = sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // Copied before the engine's buffer is freed.
        std::string message = (error && *error) ? std::string(error) : std::string("unknown");
        sqlite3_free(error);
        throw SQLiteError(SQLiteError::Kind::stepFailed, std::move(message), rc);
    }
    sqlite3_free(error);
}

void SQLiteDB::observeStatements(std::function<void(std::string_view, double)> observer) {
    m_statementObserver = std::move(observer);
    if (!m_statementObserver) {
        sqlite3_trace_v2(m_handle, 0, nullptr, nullptr);
        return;
    }
    sqlite3_trace_v2(
        m_handle, SQLITE_TRACE_PROFILE,
        [](unsigned, void *self, void *stmt, void *nanoseconds) {
            // This is the text as prepared, with placeholders rather than bound values. The time
            // arrives in nanoseconds: 1,500,000 becomes 0.0015 seconds.
            const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(stmt));
            static_cast<SQLiteDB *>(self)->m_statementObserver(
                sql ? std::string_view(sql) : std::string_view(),
                static_cast<double>(*static_cast<sqlite3_int64 *>(nanoseconds)) / 1e9);
            return 0;
        },
        this);
}

void SQLiteDB::observeRowChanges(std::function<void(std::string_view)> observer) {
    m_rowChangeObserver = std::move(observer);
    if (!m_rowChangeObserver) {
        sqlite3_update_hook(m_handle, nullptr, nullptr);
        return;
    }
    // The hook fires in the middle of a step, so the observer must not run SQL on this connection,
    // and the table name is good just for the call. SQLite does not report changes to WITHOUT
    // ROWID tables here.
    sqlite3_update_hook(
        m_handle,
        [](void *self, int, const char *, const char *table, sqlite3_int64) {
            static_cast<SQLiteDB *>(self)->m_rowChangeObserver(table ? std::string_view(table)
                                                                     : std::string_view());
        },
        this);
}

// Autocommit is off between a BEGIN and its COMMIT or ROLLBACK.
bool SQLiteDB::isInTransaction() const { return sqlite3_get_autocommit(m_handle) == 0; }

std::int64_t SQLiteDB::lastInsertRowID() const { return sqlite3_last_insert_rowid(m_handle); }

std::int64_t SQLiteDB::changes() const { return sqlite3_changes64(m_handle); }

// ---- SQLTransaction ----

SQLTransaction::SQLTransaction(SQLiteDB &db, Mode mode)
    : m_db(db), m_owned(mode == Mode::own || !db.isInTransaction()) {
    // In joinOpen mode with no transaction open, this object owns one after all. In own mode
    // inside an open transaction, the BEGIN below fails and throws.
    if (!m_owned) return;
    // IMMEDIATE takes the write lock now, so a conflict with another writer shows up before any
    // work is done. m_open is set after it succeeds.
    m_db.run("BEGIN IMMEDIATE");
    m_open = true;
}

SQLTransaction::~SQLTransaction() {
    if (!m_open) return;
    try {
        m_db.run("ROLLBACK");
    } catch (const SQLiteError &) {
        // The error that ended the work is the one that matters.
    }
}

// Does nothing for a joined transaction or on a second call. If COMMIT throws, m_open stays true
// and the destructor rolls back.
void SQLTransaction::commit() {
    if (!m_open) return;
    m_db.run("COMMIT");
    m_open = false;
}

} // namespace brevane
