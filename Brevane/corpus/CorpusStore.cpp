#include "Brevane/corpus/CorpusStore.hpp"

#include "Brevane/corpus/CorpusSchema.hpp"
#include "Brevane/foundation/Files.hpp"

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace brevane {

namespace {

// Creates the folder before the connection is opened (member initialisation order).
const std::string &prepareFolder(const std::string &path) {
    fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) {
        files::ensureDirectory(folder);
        ::chmod(folder.c_str(), 0700); // also tightens a folder that already existed; failure ignored
    }
    return path;
}

} // namespace

CorpusStore::CorpusStore(const std::string &path) : m_db(prepareFolder(path), false) {
    migrate();
    for (const char *suffix : {"", "-wal", "-shm"}) {
        std::string file = path + suffix;
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0) ::chmod(file.c_str(), 0600);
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
    if (version <= corpus_schema::kCurrentVersion) m_db.execute(corpus_schema::kSentAtIndex);
}

} // namespace brevane
