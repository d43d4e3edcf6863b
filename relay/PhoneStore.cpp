/*
 * Keeps the phone channel's state in one SQLite file: registrations waiting for a code, bindings
 * of numbers to devices, sealed texts queued per device, and nonces already used. A registration
 * enters through putPending(), gets its code from setCode(), spends tries in takeTry() and becomes
 * a binding in bind(); texts then go through enqueue(), queued() and remove(). The public methods
 * share one connection and hold m_mutex throughout, and changes of several statements run in a
 * transaction that is rolled back on an exception. Ages and expiries are judged by times the
 * caller passes in, so those of one table must come from the same clock. Removing queued texts is
 * followed by scrub(), which empties the write-ahead log of them.
 */
#include "relay/PhoneStore.hpp"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

namespace lumora::relay {

namespace {

// One prepared statement, bound by position, finalized at scope end.
class Statement {
  public:
    // When preparing fails, SQLite leaves m_stmt null, so the throw leaks nothing although the
    // destructor does not run.
    Statement(sqlite3 *db, const char *sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) fail();
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Each bind takes the next position, so calls must follow the order of the placeholders; a
    // numbered one such as ?1 used twice is bound once. SQLITE_TRANSIENT makes SQLite copy the
    // bytes, so the argument may be a temporary. An int must be cast to std::int64_t, since it
    // would fit the double overload equally well.
    Statement &bind(std::string_view text) {
        check(sqlite3_bind_text(m_stmt, ++m_index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement &bindBlob(std::string_view bytes) {
        check(sqlite3_bind_blob(m_stmt, ++m_index, bytes.data(), static_cast<int>(bytes.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement &bind(double value) {
        check(sqlite3_bind_double(m_stmt, ++m_index, value));
        return *this;
    }
    Statement &bind(std::int64_t value) {
        check(sqlite3_bind_int64(m_stmt, ++m_index, value));
        return *this;
    }
    // True while a row is there.
    bool step() {
        // Anything but a row or the end throws, including a lock still held elsewhere when the
        // busy timeout runs out.
        int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail();
        return false;
    }
    // Reads by length, so keys with zero bytes come back whole; NULL and empty both give an empty
    // string.
    std::string text(int column) const {
        const auto *p = sqlite3_column_blob(m_stmt, column);
        return p ? std::string(static_cast<const char *>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                 : std::string();
    }
    double real(int column) const { return sqlite3_column_double(m_stmt, column); }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

  private:
    void check(int rc) const {
        if (rc != SQLITE_OK) fail();
    }
    [[noreturn]] void fail() const {
        throw PhoneStoreError(std::string("phone state: ") + sqlite3_errmsg(m_db));
    }
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    int m_index = 0;
};

// The query must select device, number, signing key and encryption key as its first four columns,
// in that order.
PhoneBinding bindingRow(const Statement &s) { return {s.text(0), s.text(1), s.text(2), s.text(3)}; }

// Reads by position, so its indexes must change together with kPendingColumns.
PendingPairing pendingRow(const Statement &s) {
    return {bindingRow(s), s.text(4), s.real(5), static_cast<int>(s.integer(6)), s.text(7), s.real(8)};
}

constexpr const char *kPendingColumns = "SELECT device, number, signing_key, encryption_key, code_hash, "
                                        "code_expires, wrong_tries, tag, registered_at FROM pending ";

// An even draw from 0 to n - 1; n must not be 0. Values at or above the largest multiple of n are
// drawn again, since a plain remainder would favour small results. For n = 10000 the top value
// ends in 1615, so the last 1615 values below it, and the top itself, are rejected.
std::uint64_t randomBelow(std::uint64_t n) {
    const auto top = std::numeric_limits<std::uint64_t>::max();
    for (;;) {
        std::uint64_t r = 0;
        sqlite3_randomness(static_cast<int>(sizeof r), &r);
        if (r < top - top % n) return r % n;
    }
}

// Ten to the power of `digits`: 4 gives 10000. At most 19 digits fit in 64 bits; 20 would
// overflow.
std::uint64_t tagSpace(int digits) {
    std::uint64_t space = 1;
    for (int i = 0; i < digits; ++i)
        space *= 10;
    return space;
}

// Pads with zeros on the left: 42 with 4 digits gives "0042". The min keeps the subtraction from
// wrapping when the number is already longer.
std::string tagText(std::uint64_t n, int digits) {
    auto text = std::to_string(n);
    return std::string(static_cast<std::size_t>(digits) -
                           std::min(text.size(), static_cast<std::size_t>(digits)),
                       '0') +
           text;
}

// Besides checking form, this keeps std::stoull in freeTag() from throwing on the empty tag of a
// row that predates the column.
bool isTag(std::string_view tag, int digits) {
    return tag.size() == static_cast<std::size_t>(digits) &&
           std::all_of(tag.begin(), tag.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A tag of `digits` digits none of the number's other registrations holds, drawn evenly; none
// when all are held. A few draws find one unless nearly all are held; only then are the held
// ones read in full.
std::optional<std::string> freeTag(sqlite3 *db, const PhoneBinding &keys, int digits) {
    // The device's own row is left out of both searches because putPending() replaces it. Call
    // this inside the transaction that stores the tag, or another registration could take it in
    // between.
    const auto space = tagSpace(digits);
    for (int draw = 0; draw < 32; ++draw) {
        auto tag = tagText(randomBelow(space), digits);
        Statement s(db, "SELECT 1 FROM pending WHERE number = ? AND tag = ? AND device != ? LIMIT 1");
        s.bind(keys.number).bind(tag).bind(keys.device);
        if (!s.step()) return tag;
    }
    std::vector<std::uint64_t> taken;
    Statement all(db, "SELECT tag FROM pending WHERE number = ? AND device != ?");
    all.bind(keys.number).bind(keys.device);
    while (all.step())
        if (const auto tag = all.text(0); isTag(tag, digits)) taken.push_back(std::stoull(tag));
    // The walk below needs the held tags sorted and without repeats: a repeat would move the pick
    // twice and make the free count too small.
    std::sort(taken.begin(), taken.end());
    taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
    // Also keeps randomBelow() from being called with 0.
    if (taken.size() >= space) return std::nullopt;
    // The pick-th free tag: step past every held one at or below it.
    auto pick = randomBelow(space - taken.size());
    // With 0 and 3 held, the free tags are 1, 2, 4 and so on. A pick of 2 moves to 3 past the 0,
    // then to 4 past the 3, and 4 is the third free tag.
    for (auto t : taken) {
        if (t > pick) break;
        ++pick;
    }
    return tagText(pick, digits);
}

// Runs at every open, so each statement must do no harm when repeated. Secure delete overwrites
// removed rows in the pages, but older copies stay in the write-ahead log until a checkpoint,
// which is why scrub() exists. AUTOINCREMENT never hands out a queue id again, so a late remove()
// cannot hit a newer text. The defaults of the code columns in pending mean "no code yet", and
// putPending() relies on them.
constexpr const char *kSchema = R"(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA secure_delete = ON;
CREATE TABLE IF NOT EXISTS pending(device TEXT PRIMARY KEY, number TEXT NOT NULL, signing_key BLOB NOT NULL,
    encryption_key BLOB NOT NULL, code_hash TEXT NOT NULL DEFAULT '', code_expires REAL NOT NULL DEFAULT 0,
    wrong_tries INTEGER NOT NULL DEFAULT 0, registered_at REAL NOT NULL, address TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS pending_number ON pending(number, registered_at);
CREATE INDEX IF NOT EXISTS pending_registered ON pending(registered_at);
CREATE TABLE IF NOT EXISTS binding(device TEXT PRIMARY KEY, number TEXT NOT NULL, signing_key BLOB NOT NULL,
    encryption_key BLOB NOT NULL, paired_at REAL NOT NULL);
CREATE INDEX IF NOT EXISTS binding_number ON binding(number);
CREATE TABLE IF NOT EXISTS queue(id INTEGER PRIMARY KEY AUTOINCREMENT, device TEXT NOT NULL, handle TEXT NOT NULL,
    sender TEXT NOT NULL, sent_at TEXT NOT NULL, service TEXT NOT NULL, eph TEXT NOT NULL, nonce TEXT NOT NULL,
    data TEXT NOT NULL, received_at REAL NOT NULL);
CREATE INDEX IF NOT EXISTS queue_device ON queue(device, id);
CREATE INDEX IF NOT EXISTS queue_received ON queue(received_at);
-- the older wire form's seen signatures; nonces took their place
DROP TABLE IF EXISTS signature;
CREATE TABLE IF NOT EXISTS nonce(value TEXT PRIMARY KEY, until REAL NOT NULL);
CREATE INDEX IF NOT EXISTS nonce_until ON nonce(until);
)";

// State written by older relays lacks the later columns of pending.
constexpr const char *kAddressColumn = "ALTER TABLE pending ADD COLUMN address TEXT NOT NULL DEFAULT ''";
// New files get this column here too, as kSchema does not create it. Rows already there get an
// empty tag.
constexpr const char *kTagColumn = "ALTER TABLE pending ADD COLUMN tag TEXT NOT NULL DEFAULT ''";
// Kept out of kSchema because an index on a column an older file still lacks would fail; it runs
// once both columns exist.
constexpr const char *kPendingIndexes = "CREATE INDEX IF NOT EXISTS pending_address ON pending(address);"
                                        "CREATE INDEX IF NOT EXISTS pending_tag ON pending(number, tag);";

// Files from before secure delete keep removed texts in free pages until rewritten once; this
// version marks a file rewritten (or made with secure delete on).
constexpr std::int64_t kScrubbedVersion = 1;
constexpr const char *kMarkScrubbed = "PRAGMA user_version = 1";

// The signing key a device id belongs to, the binding's before a waiting registration's; none when
// the id is free. The caller holds m_mutex.
std::optional<std::string> heldKeyOf(sqlite3 *db, const std::string &device) {
    for (const char *sql : {"SELECT signing_key FROM binding WHERE device = ?",
                            "SELECT signing_key FROM pending WHERE device = ?"}) {
        Statement s(db, sql);
        s.bind(device);
        if (s.step()) return s.text(0);
    }
    return std::nullopt;
}

// The table name is pasted into the SQL, so pass only fixed names. Column 1 of table_info is the
// column's name.
bool hasColumn(sqlite3 *db, const char *table, std::string_view column) {
    Statement s(db, (std::string("PRAGMA table_info(") + table + ")").c_str());
    while (s.step())
        if (s.text(1) == column) return true;
    return false;
}

} // namespace

// Throws PhoneStoreError unless the file can be opened, is private and takes the schema. The steps
// build on each other: tables, then added columns, then the indexes over them, then the one-time
// rewrite.
PhoneStore::PhoneStore(const std::filesystem::path &file) {
    // Created 0600 before SQLite opens it; SQLite gives its journal files the same mode.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw PhoneStoreError("the phone state " + file.string() +
                              " cannot be opened: " + std::strerror(errno));
    struct stat st {};
    // The 0600 above applies only to a new file, so an existing one is checked here. Any group or
    // other bit refuses it: 0640 & 077 leaves 040.
    const bool privateFile = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0;
    ::close(fd);
    if (!privateFile)
        throw PhoneStoreError("the phone state " + file.string() + " must be a file only its owner may read");
    // Opened only after the descriptor above is closed, since closing any descriptor of a file
    // drops the process's POSIX locks on it, SQLite's included. Without the create flag SQLite
    // cannot make a file with a wider mode.
    if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        // A failed open can still return a handle, which has to be closed; closing null does
        // nothing.
        sqlite3_close(m_db);
        throw PhoneStoreError("the phone state " + file.string() + " cannot be opened: " + why);
    }
    // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(m_db, 5000);
    try {
        exec(kSchema);
        if (!hasColumn(m_db, "pending", "address")) exec(kAddressColumn);
        if (!hasColumn(m_db, "pending", "tag")) exec(kTagColumn);
        exec(kPendingIndexes);
        scrubOlderFile();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the connection is closed here.
        sqlite3_close(m_db);
        throw;
    }
}

PhoneStore::~PhoneStore() { sqlite3_close(m_db); }

// Copies the log into the file and cuts it to zero length, so removed texts do not linger there.
// Call it with m_mutex held and after COMMIT: a checkpoint cannot run inside a write transaction.
// Its result is ignored, so it never undoes or fails the removal before it.
void PhoneStore::scrub() {
    // Busy only while another connection reads; the next removal empties the log then.
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void PhoneStore::scrubOlderFile() {
    {
        // The block finalizes this statement before VACUUM, which refuses to run while another
        // statement is active.
        Statement version(m_db, "PRAGMA user_version");
        if (version.step() && version.integer(0) >= kScrubbedVersion) return;
    }
    // Rebuilds every page and drops the free ones; the checkpoint then puts the rebuilt pages in
    // the file itself. Marked done only once both went through, else tried again next time.
    exec("VACUUM");
    if (sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
        return;
    exec(kMarkScrubbed);
}

// Runs one or more statements whose rows nobody needs. SQLite allocates the error text, so it is
// copied and freed before the throw.
void PhoneStore::exec(const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string why = error ? error : "unknown error";
        sqlite3_free(error);
        throw PhoneStoreError("phone state: " + why);
    }
}

std::optional<PhoneBinding> PhoneStore::binding(const std::string &device) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT device, number, signing_key, encryption_key FROM binding WHERE device = ?");
    s.bind(device);
    if (!s.step()) return std::nullopt;
    return bindingRow(s);
}

// bind() leaves one binding per number; should the file hold more, the latest pairing wins.
std::optional<PhoneBinding> PhoneStore::bindingForNumber(const std::string &number) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT device, number, signing_key, encryption_key FROM binding WHERE number = ? "
                      "ORDER BY paired_at DESC LIMIT 1");
    s.bind(number);
    if (!s.step()) return std::nullopt;
    return bindingRow(s);
}

// Returns the row as stored, even with no code or an expired one; takeTry() is what checks those.
std::optional<PendingPairing> PhoneStore::pending(const std::string &device) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, (std::string(kPendingColumns) + "WHERE device = ?").c_str());
    s.bind(device);
    if (!s.step()) return std::nullopt;
    return pendingRow(s);
}

std::optional<std::string> PhoneStore::heldKey(const std::string &device) {
    std::lock_guard lock(m_mutex);
    return heldKeyOf(m_db, device);
}

// An empty tag matches every registration of the number, oldest first; ?2 stands twice but is
// bound once. A limit of 2 is enough to tell a single registration from several.
std::vector<PendingPairing> PhoneStore::waiting(const std::string &number, const std::string &tag,
                                                std::size_t limit) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, (std::string(kPendingColumns) +
                       "WHERE number = ?1 AND (?2 = '' OR tag = ?2) ORDER BY registered_at LIMIT ?3")
                          .c_str());
    s.bind(number).bind(tag).bind(static_cast<std::int64_t>(limit));
    std::vector<PendingPairing> out;
    while (s.step())
        out.push_back(pendingRow(s));
    return out;
}

namespace {

// Leaves out the device's own row, so registering again from a full address still works. With
// perAddress 3, two other devices leave room and three do not.
bool roomAt(sqlite3 *db, const std::string &address, const std::string &device, int perAddress) {
    Statement count(db, "SELECT COUNT(*) FROM pending WHERE address = ? AND device != ?");
    count.bind(address).bind(device).step();
    return count.integer(0) < perAddress;
}

} // namespace

// An early answer that stores nothing; it can be outdated by the time of putPending(), which
// checks again within its transaction.
bool PhoneStore::addressHasRoom(const std::string &address, const std::string &device, int perAddress) {
    std::lock_guard lock(m_mutex);
    return roomAt(m_db, address, device, perAddress);
}

// Stores or replaces the device's registration and returns its tag, or the reason for refusing.
// BEGIN IMMEDIATE takes the write lock before the checks, so the key, the room and the free tag
// still hold when the row is written.
PutPending PhoneStore::putPending(const PhoneBinding &keys, const std::string &address, double now,
                                  int perAddress, int tagDigits) {
    std::lock_guard lock(m_mutex);
    exec("BEGIN IMMEDIATE");
    try {
        // A device id stays with the key that first claimed it, bound or waiting; the same key may
        // register again.
        if (const auto held = heldKeyOf(m_db, keys.device); held && *held != keys.signingKey) {
            exec("ROLLBACK");
            return {PutPending::Refused::deviceHeld, {}};
        }
        // No registration displaces another device's: the phone's text names the one it means.
        const bool addressFull = !roomAt(m_db, address, keys.device, perAddress);
        // No tag is looked for at a full address, so a missing tag has two causes, and addressFull
        // tells them apart below.
        const auto tag = addressFull ? std::nullopt : freeTag(m_db, keys, tagDigits);
        if (!tag) {
            exec("ROLLBACK");
            return {addressFull ? PutPending::Refused::addressFull : PutPending::Refused::tagsTaken, {}};
        }
        // REPLACE deletes the old row first, so the code columns fall back to their defaults:
        // registering again voids an earlier code and its count of tries.
        Statement(m_db, "INSERT OR REPLACE INTO pending(device, number, signing_key, encryption_key, "
                        "registered_at, address, tag) VALUES(?, ?, ?, ?, ?, ?, ?)")
            .bind(keys.device)
            .bind(keys.number)
            .bindBlob(keys.signingKey)
            .bindBlob(keys.encryptionKey)
            .bind(now)
            .bind(address)
            .bind(*tag)
            .step();
        exec("COMMIT");
        return {PutPending::Refused::no, *tag};
    } catch (...) {
        // Called directly, not through exec(), whose own throw would hide the first error. It also
        // ends a transaction whose COMMIT failed, so the next BEGIN can work.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Both conditions must hold, so a registration with a live code outlasts its own age. With
// registeredBefore 1000 and now 1500, a row from 900 stays while its code runs to 1600; without a
// code, its expiry is 0 and it goes.
void PhoneStore::sweepPending(double registeredBefore, double now) {
    std::lock_guard lock(m_mutex);
    Statement(m_db, "DELETE FROM pending WHERE registered_at < ? AND code_expires <= ?")
        .bind(registeredBefore)
        .bind(now)
        .step();
}

// Replaces any earlier code and gives back all tries. False when that registration is gone or was
// replaced; no code is stored then.
bool PhoneStore::setCode(const PendingPairing &holder, const std::string &codeHash, double expires) {
    std::lock_guard lock(m_mutex);
    // The device may have registered again since `holder` was read, perhaps for another number:
    // the code is for the number that texted and the registration it named, not for the device.
    Statement(m_db, "UPDATE pending SET code_hash = ?, code_expires = ?, wrong_tries = 0 "
                    "WHERE device = ? AND number = ? AND tag = ? AND registered_at = ?")
        .bind(codeHash)
        .bind(expires)
        .bind(holder.keys.device)
        .bind(holder.keys.number)
        .bind(holder.tag)
        .bind(holder.registeredAt)
        .step();
    return sqlite3_changes(m_db) > 0;
}

// Spends one try and returns the registration as it was before, code hash included, for the caller
// to compare. Counting comes before the comparison, so parallel guesses cannot share a try, and a
// right code spends one too. None when there is no row, no code, no try left, or the code has
// expired; at exactly its expiry it still counts.
std::optional<PendingPairing> PhoneStore::takeTry(const std::string &device, double now, int tries) {
    std::lock_guard lock(m_mutex);
    exec("BEGIN IMMEDIATE");
    try {
        std::optional<PendingPairing> pending;
        {
            Statement s(m_db, (std::string(kPendingColumns) + "WHERE device = ?").c_str());
            s.bind(device);
            if (s.step()) pending = pendingRow(s);
        }
        if (!pending || pending->codeHash.empty() || now > pending->codeExpires || pending->tries >= tries) {
            exec("ROLLBACK");
            return std::nullopt;
        }
        // Both expressions read the old count: with tries 5 and a stored 4, the row becomes 5 and
        // the hash is wiped in the same update.
        Statement(m_db,
                  "UPDATE pending SET wrong_tries = wrong_tries + 1, "
                  "code_hash = CASE WHEN wrong_tries + 1 >= ? THEN '' ELSE code_hash END WHERE device = ?")
            .bind(static_cast<std::int64_t>(tries))
            .bind(device)
            .step();
        exec("COMMIT");
        return pending;
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Moves the number to this device and ends every registration waiting for that number, other
// devices' included. Texts already queued for this device stay.
void PhoneStore::bind(const PhoneBinding &binding, double now) {
    std::lock_guard lock(m_mutex);
    exec("BEGIN IMMEDIATE");
    try {
        // Must come before the bindings are deleted, since the subquery finds the number's former
        // devices through them.
        Statement(m_db, "DELETE FROM queue WHERE device IN (SELECT device FROM binding WHERE number = ?1 "
                        "AND device != ?2)")
            .bind(binding.number)
            .bind(binding.device)
            .step();
        // Read at once, because each later DELETE or INSERT overwrites the count.
        const bool dropped = sqlite3_changes(m_db) > 0;
        Statement(m_db, "DELETE FROM binding WHERE number = ? AND device != ?")
            .bind(binding.number)
            .bind(binding.device)
            .step();
        Statement(m_db, "DELETE FROM pending WHERE device = ? OR number = ?")
            .bind(binding.device)
            .bind(binding.number)
            .step();
        // The device is the primary key, so REPLACE also drops its binding to an earlier number.
        Statement(m_db,
                  "INSERT OR REPLACE INTO binding(device, number, signing_key, encryption_key, paired_at) "
                  "VALUES(?, ?, ?, ?, ?)")
            .bind(binding.device)
            .bind(binding.number)
            .bindBlob(binding.signingKey)
            .bindBlob(binding.encryptionKey)
            .bind(now)
            .step();
        exec("COMMIT");
        if (dropped) scrub();
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void PhoneStore::unbind(const std::string &device) {
    std::lock_guard lock(m_mutex);
    exec("BEGIN IMMEDIATE");
    try {
        // The queue must stay last in this list: the change count read after the loop covers only
        // the last statement, and it decides whether to scrub.
        for (const char *sql : {"DELETE FROM binding WHERE device = ?",
                                "DELETE FROM pending WHERE device = ?", "DELETE FROM queue WHERE device = ?"})
            Statement(m_db, sql).bind(device).step();
        const bool dropped = sqlite3_changes(m_db) > 0;
        exec("COMMIT");
        if (dropped) scrub();
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// False when the device already has maxQueued texts; the new one is then not stored and no older
// one is pushed out. m_mutex keeps the count and the insert together.
bool PhoneStore::enqueue(const std::string &device, const QueuedText &text, double now, int maxQueued) {
    std::lock_guard lock(m_mutex);
    Statement count(m_db, "SELECT COUNT(*) FROM queue WHERE device = ?");
    count.bind(device).step();
    if (count.integer(0) >= maxQueued) return false;
    Statement s(m_db,
                "INSERT INTO queue(device, handle, sender, sent_at, service, eph, nonce, data, received_at) "
                "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(device).bind(text.handle).bind(text.from).bind(text.sentAt).bind(text.service);
    s.bind(text.eph).bind(text.nonce).bind(text.data).bind(now).step();
    return true;
}

// Oldest first, without removing anything. Skipped ids do not use up the limit: of 4, 5, 6 and 7
// with 5 skipped and a limit of 2, it returns 4 and 6.
std::vector<QueuedText> PhoneStore::queued(const std::string &device, std::size_t limit,
                                           const std::vector<std::int64_t> &skip) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db,
                "SELECT id, handle, sender, sent_at, service, eph, nonce, data FROM queue WHERE device = ? "
                "ORDER BY id");
    s.bind(device);
    std::vector<QueuedText> out;
    while (out.size() < limit && s.step()) {
        const auto id = s.integer(0);
        if (std::find(skip.begin(), skip.end(), id) != skip.end()) continue;
        out.push_back({id, s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.text(6), s.text(7)});
    }
    return out;
}

// All ids go in one transaction, so a failure leaves every text queued. Ids no longer there are
// passed over.
void PhoneStore::remove(const std::vector<std::int64_t> &ids) {
    std::lock_guard lock(m_mutex);
    exec("BEGIN IMMEDIATE");
    try {
        for (auto id : ids)
            Statement(m_db, "DELETE FROM queue WHERE id = ?").bind(id).step();
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    scrub();
}

void PhoneStore::sweepQueued(double receivedBefore) {
    std::lock_guard lock(m_mutex);
    Statement(m_db, "DELETE FROM queue WHERE received_at < ?").bind(receivedBefore).step();
    // Most sweeps may find nothing, and the checkpoint is worth its cost only when a text was
    // removed.
    if (sqlite3_changes(m_db) > 0) scrub();
}

// True only for the first caller with this value: the primary key makes a repeat insert do
// nothing, which leaves the change count at 0. Expired nonces go first, so a value past its
// `until` counts as new; `until` must therefore outlast the time a request with it is accepted.
bool PhoneStore::rememberNonce(const std::string &value, double until, double now) {
    std::lock_guard lock(m_mutex);
    Statement(m_db, "DELETE FROM nonce WHERE until < ?").bind(now).step();
    Statement s(m_db, "INSERT OR IGNORE INTO nonce(value, until) VALUES(?, ?)");
    s.bind(value).bind(until).step();
    return sqlite3_changes(m_db) > 0;
}

// Only looks, and records nothing; of two calls racing with one nonce, rememberNonce() decides. A
// nonce still counts at exactly `until`, matching the delete there.
bool PhoneStore::nonceSeen(const std::string &value, double now) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT 1 FROM nonce WHERE value = ? AND until >= ?");
    s.bind(value).bind(now);
    return s.step();
}

} // namespace lumora::relay
