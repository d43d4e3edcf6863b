#pragma once
// The single entry to the program's own message corpus: one open store for one unit of work
// (an analysis run, a tool call, a user action). Not shared between threads.
#include "Brevane/corpus/AgentCorpusQuery.hpp"
#include "Brevane/corpus/CorpusError.hpp"
#include "Brevane/corpus/CorpusProjection.hpp"
#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/corpus/PersonResolver.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/sources/MessageSource.hpp"
#include "Brevane/sources/NamelessNames.hpp"

#include <filesystem>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brevane {

// One person's handles: the preferred alias and every alias as first seen, in alias order.
struct PersonAliasGroup {
    std::string preferredAlias;
    std::vector<std::string> aliases;
    bool operator==(const PersonAliasGroup &) const = default;
};

class MessageCorpus {
  public:
    // support folder + "corpus.sqlite"; the folder is created when the corpus is opened.
    static std::filesystem::path defaultArchiveURL(const PlatformPaths &paths);
    static std::filesystem::path defaultArchiveURL();

    // Creates or migrates the database (CorpusStore); with OpenMode::existing, a missing corpus
    // is CorpusError::noCorpus and nothing is made. Throws FileError / CorpusError / SQLiteError.
    explicit MessageCorpus(const std::string &archivePath,
                           CorpusStore::OpenMode mode = CorpusStore::OpenMode::createOrOpen);

    // Refuses a disabled source (CorpusError::sourceDisabled, nothing read), reads the source
    // since its stored watermark and ingests the batch. The source reads on a thread of its own
    // while this one writes: a small read is stamped with the time after it has ended, a large
    // one with the time its first messages arrived. A read failure comes back unchanged, with
    // the corpus untouched; an SQLiteError of the corpus itself names the corpus file, and the
    // write-ahead log it leaves is emptied unless another connection holds the lock.
    CorpusSyncDetails syncDetailed(MessageSource &source, std::stop_token stop = {});
    CorpusSyncResult sync(MessageSource &source, std::stop_token stop = {});

    std::int64_t messageCount() { return m_store.messageCount(); }
    std::set<SourceID> enabledSources() { return m_store.enabledSources(); }
    void setSource(SourceID source, bool enabled) { m_store.setSource(source, enabled); }
    std::vector<ArchiveSearchHit> searchMessages(const std::string &query, std::int64_t limit) {
        return m_store.searchMessages(query, limit);
    }

    // Threads, persons and the agent's queries (MessageCorpusThreads.cpp). Projections and
    // queries open no transaction; resolvePersons always opens its own; merge and undo join an
    // open transaction or open their own. Person work is stamped with the time of the call.
    std::vector<ContactThread> oneToOneThreads();
    std::vector<ContactThread> oneToOneThreadsWithin(Date start, Date end);
    std::vector<GroupThread> groupThreads(std::int64_t minMessages);
    CorpusProjectionDelta projectChanges(const std::set<std::int64_t> &affecting,
                                         std::int64_t minGroupMessages);
    bool requiresPersonResolution(const std::set<std::int64_t> &affecting);
    std::set<std::string> whatsappOnlyAliases();
    PersonResolver::Outcome resolvePersons(const std::vector<ContactCard> &cards,
                                           const std::vector<WhatsAppContact> &whatsappContacts,
                                           std::stop_token stop = {});
    std::vector<PersonResolver::MergeProposal> mergeProposals(const std::vector<ContactCard> &cards);
    void mergePersons(const std::string &source, const std::string &into, const std::string &rung,
                      bool userConfirmed);
    void undoMerge(const std::string &merged, const std::string &from);
    // Persons with at least one alias, in person order.
    std::vector<PersonAliasGroup> personAliasGroups();
    // Every person as a thread without messages: preferred alias, name and id; in person order.
    std::vector<ContactThread> knownPeople();
    // Changes whenever a person is added, changed or removed, by any writer: known people read
    // after an equal stamp are still what the corpus holds.
    struct PeopleStamp {
        std::int64_t count = 0;
        std::int64_t lastUpdatedUS = 0; // every write of a person sets its time to now
        std::int64_t lastRowID = 0;
        bool operator==(const PeopleStamp &) const = default;
    };
    PeopleStamp peopleStamp();
    // Every non-preferred alias to its person's preferred alias; a later person wins.
    std::unordered_map<std::string, std::string> preferredAliasMap();
    // A person without a name goes by theirs in `nameless`.
    AgentCorpusQueryPage queryForAgent(const AgentCorpusQuery &query,
                                       const std::set<std::string> &excludingAliases,
                                       const NamelessNames &nameless = {});

    CorpusStore &store() { return m_store; }

  private:
    CorpusSyncDetails syncOnce(MessageSource &source, std::stop_token stop);

    CorpusStore m_store;
};

} // namespace brevane
