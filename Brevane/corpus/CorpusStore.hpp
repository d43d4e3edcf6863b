#pragma once
// The owner of the open corpus database ("corpus.sqlite"): one read-write connection, opened
// (and migrated to schema version 6) by the constructor and closed by the destructor. Every
// operation reads the database afresh; there is no other state. One thread at a time.
#include "Brevane/corpus/ArchiveSearchHit.hpp"
#include "Brevane/corpus/CorpusSyncDetails.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/SQLiteDB.hpp"
#include "Brevane/sources/SourceBatch.hpp"
#include "Brevane/sources/SourceBatchStream.hpp"
#include "Brevane/sources/SourceID.hpp"
#include "Brevane/sources/Watermark.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brevane {

// One read transaction around a read of several statements (none inside a transaction already
// open): a read that restarts a cursor would otherwise see another connection's commit that the
// rows read before it did not.
class ReadSnapshot {
  public:
    explicit ReadSnapshot(SQLiteDB &db) : m_db(db), m_owned(!db.isInTransaction()) {
        if (m_owned) m_db.run("BEGIN");
    }
    ~ReadSnapshot() {
        if (!m_owned) return;
        try {
            m_db.run("ROLLBACK");
        } catch (const SQLiteError &) {
            // Nothing was written; a failure here has ended the transaction already.
        }
    }
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;

  private:
    SQLiteDB &m_db;
    bool m_owned;
};

class CorpusStore {
  public:
    enum class OpenMode {
        createOrOpen, // a missing corpus is made
        existing,     // a missing corpus is CorpusError::noCorpus, and nothing is made
        readOnly      // a pure reader: as existing, but an older corpus is CorpusError::outdated,
                      // and nothing is written, migrated or re-permissioned
    };
    // Creates a missing folder (0700; an existing one is tightened only when it is the support
    // folder) and the database when missing, checks that an existing file is a corpus of ours
    // (CorpusError::notACorpus, the file unchanged), migrates it, and sets the database files to
    // 0600. Throws FileError, CorpusError, or SQLiteError naming the path.
    explicit CorpusStore(const std::string &path, OpenMode mode = OpenMode::createOrOpen);

    const std::string &path() const { return m_path; }

    SQLiteDB &db() { return m_db; }

    // Folds a batch into the corpus in one "BEGIN IMMEDIATE" transaction, together with the
    // batch's watermark. A failure or a stop request (Cancelled, checked before the transaction,
    // before each message and just before COMMIT) rolls everything back. A message dated where no time can be
    // stored is skipped and counted (CorpusSyncDetails::undatedMessages); the rest, and the watermark, go in.
    CorpusSyncDetails ingestDetailed(const SourceBatch &batch, SourceID source, Date now,
                                     std::stop_token stop = {});
    // The same for a batch still being read: the transaction begins at the first message and
    // ends once the stream has ended; a read error thrown by the stream rolls it back too.
    CorpusSyncDetails ingestDetailed(SourceBatchStream &stream, SourceID source, Date now,
                                     std::stop_token stop = {});
    CorpusSyncResult ingest(const SourceBatch &batch, SourceID source, Date now, std::stop_token stop = {});

    std::optional<Watermark> watermark(SourceID source);
    // "imessage" always; the others while their source_state row says 1.
    std::set<SourceID> enabledSources();
    // 'imessage','whatsapp': quoted fixed words, sorted, joined by ",".
    std::string enabledSourceSQLList();
    // Switching "imessage" off writes nothing.
    void setSource(SourceID source, bool enabled);
    std::int64_t messageCount();

    // Newest messages holding every whitespace-separated word of the query (each word taken
    // literally, never as index syntax), from enabled sources only; of equal times the one stored
    // later first. A few matches are read and sorted; more, and the time index is walked newest
    // first against the match ids, reading the rows of the page's messages only.
    std::vector<ArchiveSearchHit> searchMessages(const std::string &query, std::int64_t limit);

    // The ids of the `count` matches of a full-text expression that rank highest (the later time
    // first, at equal times the higher id) among those `sentAtIfKept` keeps: it reads a match's
    // row and gives its time, or none to leave it out. Walked from the highest id down, so it
    // reads little more than the page while ids follow times. None when it would read more rows
    // than sorting every match would, or the corpus lacks its time blocks: the caller's other
    // plan makes the page then. Call it inside one read transaction (ReadSnapshot).
    std::optional<std::vector<std::int64_t>>
    newestMatches(const std::string &match, std::int64_t count,
                  const std::function<std::optional<std::int64_t>(std::int64_t id)> &sentAtIfKept);

    // Batches at least this large take the bulk path (index filled once before COMMIT); smaller
    // ones keep the per-row index triggers.
    static constexpr std::size_t kBulkIngestThreshold = 64;

  private:
    void migrate();
    // The largest message id, 0 for none.
    std::int64_t maxMessageID();
    // A read-only open: the file must be a corpus of ours at the current version.
    void requireCurrent();
    // Per streamed conversation, its stored id when the corpus holds it as streamed (nothing to
    // write); firstOf gives each record the first record of its identifier.
    std::vector<std::optional<std::int64_t>>
    unchangedConversationIDs(SourceID source, const std::vector<SourceConversation> &conversations,
                             const std::vector<std::size_t> &firstOf,
                             const std::unordered_map<std::string_view, std::size_t> &firstRecord);
    std::optional<std::int64_t> lookupConversationID(SourceID source,
                                                     const std::string &sourceConversationID);
    std::int64_t upsert(const SourceConversation &conversation, SourceID source, std::int64_t nowUS);
    void upsert(const SourceMessage &message, std::int64_t sentAtUS, std::int64_t conversationID,
                SourceID source, std::int64_t nowUS);
    // True when the record made a new row; one the engine put at or below maxIDBefore (a free id
    // picked once the largest is taken) joins strayIDs.
    bool bulkUpsert(const SourceMessage &message, std::int64_t sentAtUS, std::int64_t conversationID,
                    SourceID source, std::int64_t nowUS, std::int64_t maxIDBefore,
                    std::unordered_set<std::int64_t> &strayIDs,
                    std::unordered_map<std::int64_t, std::optional<std::string>> &replacedTexts);
    CorpusSyncDetails ingestInTransaction(SourceBatchStream &stream, SourceID source, std::int64_t nowUS,
                                          const std::stop_token &stop);

    std::string m_path;
    SQLiteDB m_db;
};

} // namespace brevane
