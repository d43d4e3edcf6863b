#include "Brevane/corpus/CorpusStore.hpp"

#include "Brevane/corpus/CorpusError.hpp"
#include "Brevane/corpus/CorpusPersons.hpp"
#include "Brevane/corpus/CorpusSchema.hpp"
#include "Brevane/foundation/Files.hpp"

#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace brevane {

namespace {

bool exists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Creates a missing folder 0700. An existing folder is tightened to 0700 only when it is the
// application's own support folder (ours, a real folder); any other folder - the current one, a
// shared sticky one - is left exactly as it is.
void prepareFolder(const std::string &path) {
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) return;
    files::ensureDirectory(folder);
    struct stat st {};
    if (folder.filename() == kSupportFolderName && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid())
        ::chmod(folder.c_str(), 0700); // a failure is ignored
}

bool holdsCorpusTables(SQLiteDB &db) {
    auto rows = db.query("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table'\n"
                         "AND name IN ('conversation', 'participant', 'message', 'watermark')");
    return !rows.empty() && rows.front().integer("n") == 4;
}

// Whether an existing file may be opened as our corpus, found on a connection of its own that
// never folds a log into the file on close, before anything writes: a log left beside the corpus
// by another database, or another program's database given as the corpus path, is then refused
// with the file unchanged. Ours: our application id; a corpus from before the id (id 0, our
// tables, a version we made); or an empty database.
void checkIdentity(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) return; // new
    try {
        SQLiteDB db(path, SQLiteDB::Options{.readOnly = false, .create = false, .checkpointOnClose = false});
        std::int64_t id = db.query("PRAGMA application_id").front().integer("application_id").value_or(0);
        if (id == corpus_schema::kApplicationID) return;
        if (id != 0) throw CorpusError::notACorpus(path, "it belongs to another application");
        std::int64_t version = db.query("PRAGMA user_version").front().integer("user_version").value_or(0);
        if (version >= 0 && version <= corpus_schema::kCurrentVersion && holdsCorpusTables(db)) return;
        auto objects = db.query("SELECT COUNT(*) AS n FROM sqlite_master");
        if (version == 0 && !objects.empty() && objects.front().integer("n") == 0) return; // empty
        throw CorpusError::notACorpus(path, "it holds another program's tables");
    } catch (const SQLiteError &e) {
        throw e.naming(path);
    }
}

// Only the search's speed rests on the time blocks: a corpus that cannot take them now (a full
// disk) opens without them, searched the slower way, and the next open tries again.
void addTimeBlocks(SQLiteDB &db) {
    try {
        SQLTransaction transaction(db);
        db.execute(corpus_schema::kCreateTimeBlocks + corpus_schema::createTimeBlockTriggers());
        db.run(corpus_schema::kNoteTimeBlocksSQL, {std::numeric_limits<std::int64_t>::min()});
        db.run(corpus_schema::kNoteTimeBlocksThroughSQL);
        transaction.commit();
    } catch (const SQLiteError &) {
        // Rolled back whole.
    }
}

} // namespace

CorpusStore::CorpusStore(const std::string &path, OpenMode mode)
    : m_path(path), m_db(
                        [&]() -> const std::string & {
                            if (mode != OpenMode::createOrOpen && !exists(path))
                                throw CorpusError::noCorpus(path);
                            if (mode != OpenMode::readOnly) {
                                prepareFolder(path);
                                checkIdentity(path);
                            }
                            return path;
                        }(),
                        SQLiteDB::Options{.readOnly = mode == OpenMode::readOnly, .readerWaits = true}) {
    if (mode == OpenMode::readOnly) {
        requireCurrent();
        return;
    }
    try {
        migrate();
    } catch (const SQLiteError &e) {
        throw e.naming(path);
    }
    for (const char *suffix : {"", "-wal", "-shm"}) {
        std::string file = path + suffix;
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0) ::chmod(file.c_str(), 0600);
    }
}

void CorpusStore::requireCurrent() {
    try {
        const auto id = m_db.query("PRAGMA application_id").front().integer("application_id").value_or(0);
        if (id != corpus_schema::kApplicationID && id != 0)
            throw CorpusError::notACorpus(m_path, "it belongs to another application");
        // One from before the mark is stamped by the next migration, if it holds our tables.
        if (id == 0 && !holdsCorpusTables(m_db))
            throw CorpusError::notACorpus(m_path, "it holds no corpus tables");
        if (id == 0) throw CorpusError::outdated(m_path);
        const auto version = m_db.query("PRAGMA user_version").front().integer("user_version").value_or(0);
        if (version < corpus_schema::kCurrentVersion) throw CorpusError::outdated(m_path);
        if (version > corpus_schema::kCurrentVersion)
            throw CorpusError::notACorpus(m_path, "it was made by a newer version");
    } catch (const SQLiteError &e) {
        throw e.naming(m_path);
    }
}

void CorpusStore::migrate() {
    // Takes effect only while the file is new (before the first table); an existing corpus keeps
    // the page size it was made with. 16 KiB pages make the first sync's writes and every full
    // scan cheaper than SQLite's default 4 KiB.
    m_db.execute("PRAGMA page_size = 16384");
    m_db.execute("PRAGMA journal_mode=WAL");
    m_db.execute("PRAGMA foreign_keys=ON");
    std::int64_t version = 0;
    auto rows = m_db.query("PRAGMA user_version");
    if (!rows.empty())
        if (auto v = rows.front().integer("user_version")) version = *v;
    // A new corpus, or one from before the id (checked before the open), is stamped as ours.
    auto id = m_db.query("PRAGMA application_id");
    if (id.empty() || id.front().integer("application_id") != corpus_schema::kApplicationID)
        m_db.execute("PRAGMA application_id = " + std::to_string(corpus_schema::kApplicationID));

    if (version <= 0) {
        m_db.execute(std::string(corpus_schema::kStep1Tables) + corpus_schema::createIndexTriggers() +
                     "PRAGMA user_version = 1;\n");
    }
    if (version <= 1) {
        m_db.execute(std::string(corpus_schema::kStep2DropUpdateTriggers) +
                     corpus_schema::createUpdateTriggers() + "PRAGMA user_version = 2;\n");
    }
    if (version <= 2) m_db.execute(corpus_schema::kStep3Persons);
    if (version <= 3) {
        auto count = m_db.query(
            "SELECT COUNT(*) AS n FROM pragma_table_info('person') WHERE name = 'display_name_source'");
        if (count.empty() || count.front().integer("n") != 1)
            m_db.execute(corpus_schema::kStep4NameSourceColumn);
        m_db.execute(corpus_schema::kStep4Finish);
    }
    if (version <= 4) m_db.execute(corpus_schema::kStep5WhatsAppIDs);
    if (version <= 5) {
        SQLTransaction transaction(m_db);
        CorpusPersons(*this).normaliseStoredKeys(Date::now());
        m_db.execute("PRAGMA user_version = 6");
        transaction.commit();
    }
    if (version <= corpus_schema::kCurrentVersion) {
        m_db.execute(corpus_schema::kSentAtIndex);
        if (m_db.query(corpus_schema::kTimeBlocksExistSQL).empty()) addTimeBlocks(m_db);
    }
}

} // namespace brevane
