// The corpus write path: one batch in one transaction, the per-source watermark and switches.
#include "Brevane/corpus/CorpusSchema.hpp"
#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/foundation/Cancellation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brevane {

namespace {

constexpr const char *kLookupConversationSQL =
    "SELECT id FROM conversation WHERE source = ?1 AND source_conversation_id = ?2";

constexpr const char *kUpsertConversationSQL =
    "INSERT INTO conversation (source, source_conversation_id, kind, title, first_seen_at_us, "
    "last_seen_at_us)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?5)\n"
    "ON CONFLICT(source, source_conversation_id) DO UPDATE SET\n"
    "  kind = excluded.kind, title = excluded.title, last_seen_at_us = excluded.last_seen_at_us";

constexpr const char *kInsertParticipantSQL =
    "INSERT OR IGNORE INTO participant (conversation_id, alias) VALUES (?1, ?2)";

// In the update, "message." names the stored row as it was before the statement.
constexpr const char *kUpsertMessageSQL =
    "INSERT INTO message (source, source_message_id, conversation_id, sender_alias, is_from_me, sent_at_us,\n"
    "  kind, text, is_read, assoc_type, assoc_target, first_seen_at_us, last_seen_at_us, redacted_at_us)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, ?13)\n"
    "ON CONFLICT(source, source_message_id) DO UPDATE SET\n"
    "  conversation_id = excluded.conversation_id,\n"
    "  sender_alias = COALESCE(excluded.sender_alias, message.sender_alias),\n"
    "  is_read = excluded.is_read,\n"
    "  last_seen_at_us = excluded.last_seen_at_us,\n"
    "  redacted_at_us = COALESCE(message.redacted_at_us, excluded.redacted_at_us),\n"
    "  kind = CASE WHEN message.redacted_at_us IS NOT NULL THEN message.kind ELSE excluded.kind END,\n"
    "  text = CASE WHEN message.redacted_at_us IS NOT NULL THEN NULL ELSE excluded.text END";

// A source's stored conversations and every stored participant, each read by a plain scan (the
// "+" keeps the engine off the source index, through which reaching each row costs several times
// a scan; a join would seek the participant index once per conversation). Both orders come from
// the scans themselves, with no sort.
constexpr const char *kStoredConversationsSQL =
    "SELECT id, source_conversation_id, kind, title FROM conversation\n"
    "WHERE +source = ?1 ORDER BY id";
constexpr const char *kStoredParticipantsSQL =
    "SELECT conversation_id, alias FROM participant ORDER BY conversation_id";

constexpr const char *kMessageCountSQL = "SELECT COUNT(*) AS n FROM message";

// Bulk path: while the batch is written the index and time-block triggers are lifted (a trigger
// on the table makes every upsert open a statement journal, and each indexed row flush a tiny
// index segment). A new row goes in with a plain insert; a row that exists already has its old
// text noted before the upsert updates it. Before COMMIT the index and the time blocks are
// brought up to date in a few statements and the triggers are put back from their own stored
// definitions (whatever this corpus holds, not the text of a schema version), in their old order
// (SQLite runs the triggers of one event newest first). It all happens inside the ingest's
// transaction, so no reader sees the triggers missing or the index partial, and a rollback
// restores everything.
constexpr const char *kStoredIndexTriggersSQL =
    "SELECT name, sql FROM sqlite_master\n"
    "WHERE type = 'trigger' AND tbl_name = 'message' AND sql IS NOT NULL\n"
    "AND name IN ('message_fts_insert', 'message_fts_update_del', 'message_fts_update_ins',\n"
    "  'message_time_block_insert', 'message_time_block_update')\n"
    "ORDER BY rowid";

constexpr const char *kInsertNewMessageSQL =
    "INSERT INTO message (source, source_message_id, conversation_id, sender_alias, is_from_me, sent_at_us,\n"
    "  kind, text, is_read, assoc_type, assoc_target, first_seen_at_us, last_seen_at_us, redacted_at_us)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, ?13)\n"
    "ON CONFLICT(source, source_message_id) DO NOTHING";

constexpr const char *kStoredTextSQL =
    "SELECT id, text FROM message WHERE source = ?1 AND source_message_id = ?2";

constexpr const char *kIndexDeleteSQL =
    "INSERT INTO message_fts(message_fts, rowid, text) VALUES ('delete', ?1, ?2)";

constexpr const char *kIndexNewRowsSQL = "INSERT INTO message_fts(rowid, text) SELECT id, text FROM message "
                                         "WHERE id > ?1 AND text IS NOT NULL ORDER BY id";

constexpr const char *kIndexOneRowSQL =
    "INSERT INTO message_fts(rowid, text) SELECT id, text FROM message WHERE id = ?1 AND text IS NOT NULL";

// The message table's own indexes that back no constraint (a unique key must stay in effect:
// it is what finds a record the batch already wrote), in the order the schema lists them.
constexpr const char *kDeferrableIndexesSQL =
    "SELECT m.name AS name, m.sql AS sql FROM sqlite_master m\n"
    "WHERE m.type = 'index' AND m.tbl_name = 'message' AND m.sql IS NOT NULL\n"
    "AND NOT EXISTS (SELECT 1 FROM pragma_index_list('message') l WHERE l.name = m.name AND l.\"unique\")\n"
    "ORDER BY m.rowid";

std::string quotedName(const std::string &name) {
    std::string quoted(1, '"');
    for (char ch : name) {
        quoted += ch;
        if (ch == '"') quoted += '"';
    }
    quoted += '"';
    return quoted;
}

// A larger page cache for the length of a bulk ingest (kibibytes, negative by convention).
constexpr std::int64_t kBulkCacheKiB = std::int64_t{256} * 1024;

// Connection settings for the length of one bulk ingest, put back however it ends. Both must be
// changed outside a transaction (SQLite ignores foreign_keys inside one).
class BulkConnectionSettings {
  public:
    explicit BulkConnectionSettings(SQLiteDB &db) : m_db(db) {
        m_cacheSize = setting("cache_size");
        m_foreignKeys = setting("foreign_keys");
        m_db.execute("PRAGMA cache_size = -" + std::to_string(kBulkCacheKiB));
        // Every row a bulk ingest writes refers to a conversation it has just found or written
        // itself, so the per-row foreign-key check proves nothing, yet it makes every insert keep
        // a statement journal.
        m_db.execute("PRAGMA foreign_keys = OFF");
    }
    ~BulkConnectionSettings() {
        try {
            m_db.execute("PRAGMA cache_size = " + std::to_string(m_cacheSize));
            m_db.execute("PRAGMA foreign_keys = " + std::to_string(m_foreignKeys));
        } catch (const SQLiteError &) {
            // Only outside a transaction, where these cannot fail; the ingest's own error wins.
        }
    }
    BulkConnectionSettings(const BulkConnectionSettings &) = delete;
    BulkConnectionSettings &operator=(const BulkConnectionSettings &) = delete;

  private:
    std::int64_t setting(const std::string &name) {
        auto rows = m_db.query("PRAGMA " + name);
        return rows.empty() ? 0 : rows.front().integer(name).value_or(0);
    }

    SQLiteDB &m_db;
    std::int64_t m_cacheSize = 0, m_foreignKeys = 0;
};

// Microseconds since 1970, rounded half away from zero; none for a time that cannot be stored
// (it is never clamped into a wrong value).
std::optional<std::int64_t> storableMicros(Date date) {
    double micros = std::round(date.unixSeconds() * 1'000'000.0);
    if (!std::isfinite(micros) || micros >= 9223372036854775808.0 || micros < -9223372036854775808.0)
        return std::nullopt;
    return dates::corpusMicros(date);
}

SQLParam optionalText(const std::optional<std::string> &text) {
    return text ? SQLParam(*text) : SQLParam::null();
}

// ?1 to ?13 of the message statements. The texts are borrowed from the record (no copies on
// the hot path): the record outlives the statement's run.
std::array<SQLParam, 13> messageParams(const SourceMessage &message, std::int64_t sentAtUS,
                                       std::int64_t conversationID, SourceID source, std::int64_t nowUS) {
    bool tombstone = message.kind == ArchiveMessageKind::tombstone;
    return {SQLParam::borrowed(toString(source)),
            SQLParam::borrowed(message.sourceMessageID),
            conversationID,
            SQLParam::borrowed(message.senderAlias),
            message.isFromMe ? 1 : 0,
            sentAtUS,
            SQLParam::borrowed(toString(message.kind)),
            tombstone ? SQLParam::null() : SQLParam::borrowed(message.text),
            message.isRead ? 1 : 0,
            message.assocType ? SQLParam(*message.assocType) : SQLParam::null(),
            SQLParam::borrowed(message.assocTargetID),
            nowUS,
            tombstone ? SQLParam(nowUS) : SQLParam::null()};
}

} // namespace

std::vector<std::optional<std::int64_t>>
CorpusStore::unchangedConversationIDs(SourceID source, const std::vector<SourceConversation> &conversations,
                                      const std::vector<std::size_t> &firstOf,
                                      const std::unordered_map<std::string_view, std::size_t> &firstRecord) {
    // What the stored rows are held against, per identifier (at its first record): the distinct
    // aliases of all its records, sorted, each marked once a stored participant has it. No map
    // entry and no set of strings is made per stored conversation.
    struct Stored {
        std::int64_t id = 0;
        ConversationKind kind = ConversationKind::direct;
        std::optional<std::string> title;
    };
    std::vector<std::optional<Stored>> stored(conversations.size());
    std::vector<std::pair<std::size_t, std::string_view>> aliases; // first record, alias
    std::size_t aliasCount = 0;
    for (const auto &conversation : conversations)
        aliasCount += conversation.participantAliases.size();
    aliases.reserve(aliasCount);
    for (std::size_t i = 0; i < conversations.size(); ++i)
        for (const auto &alias : conversations[i].participantAliases)
            aliases.emplace_back(firstOf[i], alias);
    if (!std::is_sorted(aliases.begin(), aliases.end())) std::sort(aliases.begin(), aliases.end());
    aliases.erase(std::unique(aliases.begin(), aliases.end()), aliases.end());
    std::vector<char> held(aliases.size(), 0);
    std::vector<std::pair<std::size_t, std::size_t>> aliasRange(conversations.size()); // in aliases
    for (std::size_t at = 0; at < aliases.size();) {
        std::size_t end = at;
        while (end < aliases.size() && aliases[end].first == aliases[at].first)
            ++end;
        aliasRange[aliases[at].first] = {at, end};
        at = end;
    }
    const auto position = [&](std::size_t first, std::string_view alias) -> std::optional<std::size_t> {
        const auto begin = aliases.begin() + static_cast<std::ptrdiff_t>(aliasRange[first].first);
        const auto end = aliases.begin() + static_cast<std::ptrdiff_t>(aliasRange[first].second);
        auto found = std::lower_bound(
            begin, end, alias, [](const auto &entry, std::string_view key) { return entry.second < key; });
        if (found == end || found->second != alias) return std::nullopt;
        return static_cast<std::size_t>(found - aliases.begin());
    };

    // The stored conversations the batch names, by id. The first stored row of an identifier
    // gives its id, kind and title; the participants of every such row count.
    std::vector<std::pair<std::int64_t, std::size_t>> named; // stored id, first record
    named.reserve(conversations.size());
    {
        SQLCursor rows(m_db, kStoredConversationsSQL, {std::string(toString(source))});
        // Stored rows mostly come in the order the batch lists them (both follow the source's own
        // order of creation), so the record after the last one found is tried before the map.
        std::size_t guess = 0;
        while (rows.step()) {
            const auto id = rows.integer(0);
            const auto sourceID = rows.text(1);
            const auto kindText = rows.text(2);
            if (!id || !sourceID || !kindText) continue;
            const auto kind = conversationKindFromString(*kindText);
            if (!kind) continue;
            std::size_t record = guess;
            if (record >= conversations.size() || conversations[record].sourceConversationID != *sourceID) {
                auto found = firstRecord.find(*sourceID);
                if (found == firstRecord.end()) continue;
                record = found->second;
            }
            guess = record + 1;
            const std::size_t first = firstOf[record];
            named.emplace_back(*id, first);
            if (!stored[first]) stored[first] = Stored{*id, *kind, rows.string(3)};
        }
    }
    if (!std::is_sorted(named.begin(), named.end())) std::sort(named.begin(), named.end());
    {
        SQLCursor rows(m_db, kStoredParticipantsSQL);
        auto next = named.begin();
        while (next != named.end() && rows.step()) {
            const auto id = rows.integer(0);
            if (!id) continue;
            next = std::lower_bound(next, named.end(), *id,
                                    [](const auto &entry, std::int64_t key) { return entry.first < key; });
            if (next == named.end() || next->first != *id) continue;
            if (const auto alias = rows.text(1))
                if (auto at = position(next->second, *alias)) held[*at] = 1;
        }
    }

    // Unchanged: stored with the same kind and title, and every alias among its participants
    // (participants are only ever added, so fewer streamed aliases are no change).
    std::vector<std::optional<std::int64_t>> unchanged(conversations.size());
    for (std::size_t i = 0; i < conversations.size(); ++i) {
        const auto &conversation = conversations[i];
        const auto &state = stored[firstOf[i]];
        if (!state || state->kind != conversation.kind || state->title != conversation.title) continue;
        if (std::all_of(conversation.participantAliases.begin(), conversation.participantAliases.end(),
                        [&](const std::string &alias) {
                            auto at = position(firstOf[i], alias);
                            return at && held[*at];
                        }))
            unchanged[i] = state->id;
    }
    return unchanged;
}

std::optional<std::int64_t> CorpusStore::lookupConversationID(SourceID source,
                                                              const std::string &sourceConversationID) {
    auto rows = m_db.query(kLookupConversationSQL, {std::string(toString(source)), sourceConversationID});
    if (rows.empty()) return std::nullopt;
    return rows.front().integer("id");
}

std::int64_t CorpusStore::upsert(const SourceConversation &conversation, SourceID source,
                                 std::int64_t nowUS) {
    m_db.run(kUpsertConversationSQL,
             {std::string(toString(source)), conversation.sourceConversationID,
              std::string(toString(conversation.kind)), optionalText(conversation.title), nowUS});
    auto id = lookupConversationID(source, conversation.sourceConversationID);
    if (!id) throw SQLiteError(SQLiteError::Kind::stepFailed, "conversation upsert lost its row");
    for (const auto &alias : conversation.participantAliases)
        m_db.run(kInsertParticipantSQL, {*id, alias});
    return *id;
}

void CorpusStore::upsert(const SourceMessage &message, std::int64_t sentAtUS, std::int64_t conversationID,
                         SourceID source, std::int64_t nowUS) {
    const auto params = messageParams(message, sentAtUS, conversationID, source, nowUS);
    m_db.run(kUpsertMessageSQL, params);
}

bool CorpusStore::bulkUpsert(const SourceMessage &message, std::int64_t sentAtUS, std::int64_t conversationID,
                             SourceID source, std::int64_t nowUS, std::int64_t maxIDBefore,
                             std::unordered_set<std::int64_t> &strayIDs,
                             std::unordered_map<std::int64_t, std::optional<std::string>> &replacedTexts) {
    const auto params = messageParams(message, sentAtUS, conversationID, source, nowUS);
    m_db.run(kInsertNewMessageSQL, params);
    if (m_db.changes() == 1) { // a new row
        // Once the largest id is taken the engine picks a free id at random, below the old largest.
        if (const std::int64_t id = m_db.lastInsertRowID(); id <= maxIDBefore) strayIDs.insert(id);
        return true;
    }
    const std::string sourceName(toString(source));
    // The row exists: remember the text the index holds for it before the upsert replaces it.
    auto stored = m_db.query(kStoredTextSQL, {sourceName, message.sourceMessageID});
    upsert(message, sentAtUS, conversationID, source, nowUS);
    if (stored.empty()) return false;
    auto id = stored.front().integer("id");
    if (!id || *id > maxIDBefore || strayIDs.contains(*id) || replacedTexts.contains(*id))
        return false; // new rows are indexed whole
    auto after = m_db.query("SELECT text FROM message WHERE id = ?1", {*id});
    auto oldText = stored.front().string("text");
    auto newText = after.empty() ? std::nullopt : after.front().string("text");
    if (oldText != newText) replacedTexts.emplace(*id, std::move(oldText));
    return false;
}

CorpusSyncDetails CorpusStore::ingestDetailed(const SourceBatch &batch, SourceID source, Date now,
                                              std::stop_token stop) {
    WholeBatchStream stream(batch);
    return ingestDetailed(stream, source, now, std::move(stop));
}

CorpusSyncDetails CorpusStore::ingestDetailed(SourceBatchStream &stream, SourceID source, Date now,
                                              std::stop_token stop) {
    auto storableNow = storableMicros(now);
    if (!storableNow) throw std::out_of_range("the ingest time is outside the storable range");
    std::int64_t nowUS = *storableNow;
    bool bulk = stream.hasAtLeast(kBulkIngestThreshold);
    checkCancelled(stop);                               // a stop during the read takes no hold on the corpus
    std::optional<BulkConnectionSettings> bulkSettings; // set before BEGIN, put back after the end
    if (bulk) bulkSettings.emplace(m_db);
    SQLTransaction transaction(m_db); // rolled back on every way out but the commit
    CorpusSyncDetails details = ingestInTransaction(stream, source, nowUS, stop);
    // The last word before anything is kept: a stop after the last message (during the index
    // work of a large batch) still leaves nothing behind.
    checkCancelled(stop);
    transaction.commit();
    return details;
}

CorpusSyncDetails CorpusStore::ingestInTransaction(SourceBatchStream &stream, SourceID source,
                                                   std::int64_t nowUS, const std::stop_token &stop) {
    const std::string sourceName(toString(source));
    CorpusSyncDetails details;
    // The conversations are handed over once and live as long as the stream, so they are looked
    // up by views of their identifiers; a later record of an identifier gives its id.
    const auto &conversations = stream.conversations();
    std::unordered_map<std::string_view, std::size_t> firstRecord; // identifier -> its first record
    firstRecord.reserve(conversations.size());
    std::vector<std::size_t> firstOf(conversations.size());
    for (std::size_t i = 0; i < conversations.size(); ++i)
        firstOf[i] = firstRecord.try_emplace(conversations[i].sourceConversationID, i).first->second;
    const auto unchanged = unchangedConversationIDs(source, conversations, firstOf, firstRecord);
    std::vector<std::int64_t> conversationIDs(conversations.size()); // at each identifier's first record
    for (std::size_t i = 0; i < conversations.size(); ++i) {
        std::int64_t id = 0;
        if (unchanged[i]) {
            id = *unchanged[i];
        } else {
            id = upsert(conversations[i], source, nowUS);
            details.affectedConversationIDs.insert(id);
        }
        conversationIDs[firstOf[i]] = id;
    }

    bool bulk = stream.hasAtLeast(kBulkIngestThreshold);
    // Rows are never deleted, ids are only ever assigned by the engine (one past the largest) and
    // BEGIN IMMEDIATE keeps other writers out: the rows this batch adds are exactly those past the
    // largest id before it, so the table is never counted (the bulk path counts its inserts as
    // they go in). Once the largest id is the largest there can be, the engine picks free ids at
    // random: where this batch (fewer rows than the bulk threshold) could reach it, the table is
    // counted after all.
    std::int64_t maxIDBefore = maxMessageID();
    const bool counted = !bulk && maxIDBefore > std::numeric_limits<std::int64_t>::max() -
                                                    static_cast<std::int64_t>(kBulkIngestThreshold);
    const std::int64_t countBefore = counted ? messageCount() : 0;
    // Bulk only: rows that existed before this batch and whose text this batch replaced, with the
    // text the index holds for them (first replacement wins).
    std::unordered_map<std::int64_t, std::optional<std::string>> replacedTexts;
    std::unordered_set<std::int64_t> strayIDs; // bulk only: new rows at or below maxIDBefore
    std::vector<std::pair<std::string, std::string>> deferredIndexes; // name, definition
    std::vector<std::pair<std::string, std::string>> liftedTriggers;  // name, definition
    if (bulk) {
        m_db.forEachRow(kStoredIndexTriggersSQL, {}, [&](SQLRow &row) {
            auto name = row.takeString("name");
            auto sql = row.takeString("sql");
            if (name && sql) liftedTriggers.emplace_back(std::move(*name), std::move(*sql));
        });
        for (const auto &trigger : liftedTriggers)
            m_db.execute("DROP TRIGGER " + quotedName(trigger.first));
        // Into an empty table (a first sync), the plain indexes are built once after the rows are
        // in: one sort instead of a random B-tree insert per row. Same transaction, same
        // definitions, created again in their old order, so readers and the schema see no change.
        // (Not where planner statistics exist: dropping an index drops its statistics too.)
        if (m_db.query("SELECT EXISTS (SELECT 1 FROM message) AS n").front().integer("n") == 0 &&
            m_db.query("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE name LIKE 'sqlite_stat%') AS n")
                    .front()
                    .integer("n") == 0)
            m_db.forEachRow(kDeferrableIndexesSQL, {}, [&](SQLRow &row) {
                auto name = row.takeString("name");
                auto sql = row.takeString("sql");
                if (name && sql) deferredIndexes.emplace_back(std::move(*name), std::move(*sql));
            });
        for (const auto &index : deferredIndexes)
            m_db.execute("DROP INDEX " + quotedName(index.first));
    }

    std::int64_t bulkInserted = 0;
    std::int64_t seen = 0;
    std::unordered_map<std::string, std::optional<std::int64_t>> lookedUp; // outside the batch
    std::unordered_set<std::int64_t> affected; // cheaper per message than the ordered set
    for (auto part = stream.nextMessages(); !part.empty(); part = stream.nextMessages())
        for (const auto &message : part) {
            checkCancelled(stop);
            std::optional<std::int64_t> conversationID;
            if (auto found = firstRecord.find(message.sourceConversationID); found != firstRecord.end()) {
                conversationID = conversationIDs[found->second];
            } else {
                // Rows are only ever added inside this transaction, so one look-up per identifier is enough.
                auto cached = lookedUp.find(message.sourceConversationID);
                if (cached == lookedUp.end())
                    cached = lookedUp
                                 .emplace(message.sourceConversationID,
                                          lookupConversationID(source, message.sourceConversationID))
                                 .first;
                conversationID = cached->second;
            }
            if (!conversationID) continue; // a conversation the corpus has never seen
            // A date the corpus cannot store (far outside any calendar) skips that one message,
            // counted, and the rest go in: one bad row never stops its source.
            auto sentAtUS = storableMicros(message.sentAt);
            if (!sentAtUS) {
                ++details.undatedMessages;
                continue;
            }
            if (bulk)
                bulkInserted += bulkUpsert(message, *sentAtUS, *conversationID, source, nowUS, maxIDBefore,
                                           strayIDs, replacedTexts)
                                    ? 1
                                    : 0;
            else
                upsert(message, *sentAtUS, *conversationID, source, nowUS);
            affected.insert(*conversationID);
            ++seen;
        }
    details.affectedConversationIDs.insert(affected.begin(), affected.end());

    if (bulk) {
        // Old entries out first, then every new row and every replaced text in.
        std::vector<std::int64_t> replacedIDs;
        for (const auto &[id, oldText] : replacedTexts) {
            replacedIDs.push_back(id);
            if (oldText) m_db.run(kIndexDeleteSQL, {id, *oldText});
        }
        // New rows past the old largest id in one statement, those at free ids below it one by one.
        replacedIDs.insert(replacedIDs.end(), strayIDs.begin(), strayIDs.end());
        std::sort(replacedIDs.begin(), replacedIDs.end());
        for (std::int64_t id : replacedIDs)
            m_db.run(kIndexOneRowSQL, {id});
        m_db.run(kIndexNewRowsSQL, {maxIDBefore});
        if (std::any_of(liftedTriggers.begin(), liftedTriggers.end(),
                        [](const auto &trigger) { return trigger.first == "message_time_block_insert"; })) {
            // Every new row, from the lowest up (older rows among them raise no bound).
            std::int64_t lowestNew =
                maxIDBefore == std::numeric_limits<std::int64_t>::max() ? maxIDBefore : maxIDBefore + 1;
            for (std::int64_t id : strayIDs)
                lowestNew = std::min(lowestNew, id);
            m_db.run(corpus_schema::kNoteTimeBlocksSQL, {lowestNew});
            m_db.run(corpus_schema::kNoteTimeBlocksThroughSQL);
        }
        for (const auto &index : deferredIndexes)
            m_db.execute(index.second);
        for (const auto &trigger : liftedTriggers)
            m_db.execute(trigger.second);
    }

    details.result.insertedMessages = bulk      ? bulkInserted
                                      : counted ? messageCount() - countBefore
                                                : maxMessageID() - maxIDBefore;
    details.result.seenMessages = seen;
    if (const auto &watermark = stream.watermark())
        m_db.run("INSERT INTO watermark (source, value) VALUES (?1, ?2)\n"
                 "ON CONFLICT(source) DO UPDATE SET value = excluded.value",
                 {sourceName, watermark->value});
    return details;
}

CorpusSyncResult CorpusStore::ingest(const SourceBatch &batch, SourceID source, Date now,
                                     std::stop_token stop) {
    return ingestDetailed(batch, source, now, std::move(stop)).result;
}

std::optional<Watermark> CorpusStore::watermark(SourceID source) {
    auto rows = m_db.query("SELECT value FROM watermark WHERE source = ?1", {std::string(toString(source))});
    if (rows.empty()) return std::nullopt;
    if (auto value = rows.front().string("value")) return Watermark{*value};
    return std::nullopt;
}

std::set<SourceID> CorpusStore::enabledSources() {
    std::set<SourceID> enabled{SourceID::imessage};
    m_db.forEachRow("SELECT source, enabled FROM source_state", {}, [&](const SQLRow &row) {
        const std::string *name = row.stringRef("source");
        if (!name) return;
        auto id = sourceIDFromString(*name);
        if (!id) return;
        if (row.integer("enabled") == 1)
            enabled.insert(*id);
        else if (*id != SourceID::imessage)
            enabled.erase(*id);
    });
    return enabled;
}

std::string CorpusStore::enabledSourceSQLList() {
    std::set<std::string> names;
    for (SourceID id : enabledSources()) {
        std::string quoted(1, '\'');
        quoted += toString(id);
        quoted += '\'';
        names.insert(std::move(quoted));
    }
    std::string list;
    for (const auto &name : names) {
        if (!list.empty()) list += ',';
        list += name;
    }
    return list;
}

void CorpusStore::setSource(SourceID source, bool enabled) {
    if (source == SourceID::imessage && !enabled) return;
    m_db.run("INSERT INTO source_state (source, enabled) VALUES (?1, ?2)\n"
             "ON CONFLICT(source) DO UPDATE SET enabled = excluded.enabled",
             {std::string(toString(source)), enabled ? 1 : 0});
}

std::int64_t CorpusStore::maxMessageID() {
    auto rows = m_db.query("SELECT COALESCE(MAX(id), 0) AS max_id FROM message");
    return rows.empty() ? 0 : rows.front().integer("max_id").value_or(0);
}

std::int64_t CorpusStore::messageCount() {
    auto rows = m_db.query(kMessageCountSQL);
    if (rows.empty()) return 0;
    return rows.front().integer("n").value_or(0);
}

} // namespace brevane
