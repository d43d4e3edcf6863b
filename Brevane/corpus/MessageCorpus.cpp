#include "Brevane/corpus/MessageCorpus.hpp"

#include "Brevane/corpus/CorpusFaults.hpp"

#include <system_error>
#include <thread>

namespace brevane {

std::filesystem::path MessageCorpus::defaultArchiveURL(const PlatformPaths &paths) {
    return paths.supportFolder / "corpus.sqlite";
}

std::filesystem::path MessageCorpus::defaultArchiveURL() {
    return defaultArchiveURL(PlatformPaths::fromEnvironment());
}

MessageCorpus::MessageCorpus(const std::string &archivePath, CorpusStore::OpenMode mode)
    : m_store(archivePath, mode) {}

CorpusSyncDetails MessageCorpus::syncDetailed(MessageSource &source, std::stop_token stop) {
    try {
        return syncOnce(source, std::move(stop));
    } catch (const SQLiteError &e) {
        const SQLiteError named =
            e.naming(m_store.path()); // a source names its own database; what is left is ours
        // The rolled-back write stays in the log, which would keep a full disk full: the log is
        // emptied (its committed part folded into the file first). A lock held elsewhere
        // would only be waited for again.
        if (named.database() == m_store.path() && !CorpusFaults::isBusy(named)) {
            try {
                m_store.db().execute("PRAGMA wal_checkpoint(TRUNCATE)");
            } catch (const SQLiteError &) {
                // The sync's own failure is the one to tell.
            }
        }
        throw named;
    }
}

CorpusSyncDetails MessageCorpus::syncOnce(MessageSource &source, std::stop_token stop) {
    SourceID id = source.id();
    if (!m_store.enabledSources().contains(id)) throw CorpusError::sourceDisabled(id);
    auto since = m_store.watermark(id);
    // The source reads on its own thread while this one writes what has arrived: a large first
    // read then costs little more than its ingest.
    SourceBatchPipe pipe(stop);
    std::jthread reader;
    try {
        reader = std::jthread([&] {
            try {
                source.readInParts(since, pipe);
            } catch (...) {
                pipe.fail(std::current_exception());
            }
        });
    } catch (const std::system_error &) {
        // No thread to be had: the whole read first, on this one.
        SourceBatch batch = source.read(since);
        return m_store.ingestDetailed(batch, id, Date::now(), std::move(stop));
    }
    // Declared after the reader, so it runs first on every way out: a reader still at work stops
    // at its next part, and the reader's thread is then joined.
    struct CloseOnExit {
        SourceBatchPipe &pipe;
        ~CloseOnExit() { pipe.close(); }
    } closeOnExit{pipe};
    // A small read is taken whole before it is stamped; a large one is stamped once its first
    // messages are there, as they go in while the rest is still read.
    pipe.hasAtLeast(CorpusStore::kBulkIngestThreshold);
    Date now = Date::now();
    return m_store.ingestDetailed(pipe, id, now, std::move(stop));
}

CorpusSyncResult MessageCorpus::sync(MessageSource &source, std::stop_token stop) {
    return syncDetailed(source, std::move(stop)).result;
}

} // namespace brevane
