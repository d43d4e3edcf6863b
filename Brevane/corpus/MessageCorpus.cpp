#include "corpus/MessageCorpus.hpp"

namespace brevane {

std::filesystem::path MessageCorpus::defaultArchiveURL(const PlatformPaths &paths) {
    return paths.supportFolder / "corpus.sqlite";
}

std::filesystem::path MessageCorpus::defaultArchiveURL() {
    return defaultArchiveURL(PlatformPaths::fromEnvironment());
}

MessageCorpus::MessageCorpus(const std::string &archivePath) : m_store(archivePath) {}

CorpusSyncDetails MessageCorpus::syncDetailed(MessageSource &source, std::stop_token stop) {
    SourceID id = source.id();
    if (!m_store.enabledSources().contains(id)) throw CorpusError::sourceDisabled(id);
    auto since = m_store.watermark(id);
    SourceBatch batch = source.read(since);
    return m_store.ingestDetailed(batch, id, Date::now(), std::move(stop));
}

CorpusSyncResult MessageCorpus::sync(MessageSource &source, std::stop_token stop) {
    return syncDetailed(source, std::move(stop)).result;
}

} // namespace brevane
