#pragma once
// The single entry to the program's own message corpus: one open store for one unit of work
// (an analysis run, a tool call, a user action). Not shared between threads.
#include "corpus/CorpusError.hpp"
#include "corpus/CorpusStore.hpp"
#include "foundation/Files.hpp"
#include "sources/MessageSource.hpp"

#include <filesystem>
#include <set>
#include <stop_token>
#include <string>

namespace brevane {

class MessageCorpus {
public:
    // support folder + "corpus.sqlite"; the folder is created when the corpus is opened.
    static std::filesystem::path defaultArchiveURL(const PlatformPaths &paths);
    static std::filesystem::path defaultArchiveURL();

    // Creates or migrates the database (CorpusStore). Throws FileError / SQLiteError.
    explicit MessageCorpus(const std::string &archivePath);

    // Refuses a disabled source (CorpusError::sourceDisabled, nothing read), reads the source
    // since its stored watermark and ingests the batch stamped with the time after the read.
    CorpusSyncDetails syncDetailed(MessageSource &source, std::stop_token stop = {});
    CorpusSyncResult sync(MessageSource &source, std::stop_token stop = {});

    std::int64_t messageCount() { return m_store.messageCount(); }
    std::set<SourceID> enabledSources() { return m_store.enabledSources(); }
    void setSource(SourceID source, bool enabled) { m_store.setSource(source, enabled); }
    std::vector<ArchiveSearchHit> searchMessages(const std::string &query, std::int64_t limit) {
        return m_store.searchMessages(query, limit);
    }

    CorpusStore &store() { return m_store; }

private:
    CorpusStore m_store;
};

} // namespace brevane
