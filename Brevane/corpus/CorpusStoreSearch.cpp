// Full-text search over the corpus: every word of the query must occur; newest first (equal
// times, the later stored first).
#include "Brevane/corpus/CorpusSchema.hpp"
#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

namespace brevane {

namespace {

// About how many time-index entries cost as much as reading one message row.
constexpr double kIndexEntriesPerRow = 128;

constexpr std::int64_t kIDsPerBlock = std::int64_t{1} << corpus_schema::kTimeBlockShift;

// Each term becomes an FTS5 string, so operators, column filters and prefix marks in the
// user's text are only text.
std::string quoteTerm(const std::string &term) {
    std::string quoted(1, '"');
    quoted += text::replaceAll(term, "\"", "\"\"");
    quoted += '"';
    return quoted;
}

constexpr const char *kHitColumns =
    "m.conversation_id AS conversation_id, m.sent_at_us AS sent_at_us, "
    "m.text AS text, m.is_from_me AS is_from_me, m.sender_alias AS sender_alias\n";

// None for a row with unexpected values (it is skipped).
std::optional<ArchiveSearchHit> hitOf(const SQLRow &row) {
    auto conversationID = row.integer("conversation_id");
    auto sentAt = row.integer("sent_at_us");
    const std::string *text = row.stringRef("text");
    if (!conversationID || !sentAt || !text) return std::nullopt;
    return ArchiveSearchHit{*conversationID,
                            Date::fromUnixSeconds(static_cast<double>(*sentAt) / 1'000'000.0), *text,
                            row.integer("is_from_me") == 1, row.string("sender_alias")};
}

// The query's words, split at white space and at NUL: the full-text engine reads a NUL as the
// end of the query, so a NUL inside a term's string would leave it unterminated.
std::vector<std::string> queryTerms(const std::string &query) {
    std::vector<std::string> out;
    for (const auto &word : text::words(query))
        for (auto &piece : text::split(word, std::string_view("\0", 1)))
            if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

// A match with what ranks it: the later time first, at equal times the higher id.
struct Ranked {
    std::int64_t sentAtUS = 0;
    std::int64_t id = 0;
};
bool ranksAbove(const Ranked &a, const Ranked &b) {
    return a.sentAtUS != b.sentAtUS ? a.sentAtUS > b.sentAtUS : a.id > b.id;
}

constexpr const char *kMatchIDsDownFromSQL =
    "SELECT rowid FROM message_fts WHERE message_fts MATCH ?1 AND rowid <= ?2 ORDER BY rowid DESC";
constexpr const char *kBlockTimesSQL =
    "SELECT latest_us, latest_through_us FROM message_time_block WHERE block = ?1";
constexpr const char *kNextBlockBelowSQL = "SELECT block FROM message_time_block\n"
                                           "WHERE block < ?1 AND latest_us > ?2 ORDER BY block DESC LIMIT 1";

// Up to about this many matches, sorting them costs less than walking the time index newest
// first against them.
double fewMatches(SQLiteDB &db, std::int64_t limit) {
    const auto highest = db.query("SELECT MAX(id) AS n FROM message");
    const double messages =
        static_cast<double>(highest.empty() ? 0 : highest.front().integer("n").value_or(0));
    return std::max(static_cast<double>(limit),
                    std::sqrt(messages * static_cast<double>(limit) / kIndexEntriesPerRow));
}

} // namespace

std::optional<std::vector<std::int64_t>>
CorpusStore::newestMatches(const std::string &match, std::int64_t count,
                           const std::function<std::optional<std::int64_t>(std::int64_t id)> &sentAtIfKept) {
    if (count <= 0 || m_db.query(corpus_schema::kTimeBlocksExistSQL).empty()) return std::nullopt;
    // Past this many rows read, sorting every match is cheaper.
    const double budget = fewMatches(m_db, count) + static_cast<double>(kIDsPerBlock);
    std::vector<Ranked> page; // a heap whose front ranks lowest
    // The time blocks tell when nothing lower can reach the page, and which blocks to step over.
    const auto reaches = [&](std::int64_t latestUS) {
        return static_cast<std::int64_t>(page.size()) < count || latestUS > page.front().sentAtUS;
    };
    std::optional<SQLCursor> ids;
    ids.emplace(m_db, kMatchIDsDownFromSQL,
                std::vector<SQLParam>{match, std::numeric_limits<std::int64_t>::max()});
    bool inBlock = false; // the last id's block is checked
    std::int64_t block = 0;
    double rows = 0;
    while (ids->step()) {
        const auto id = ids->integer(0);
        if (!id) continue;
        if (const std::int64_t b = *id >> corpus_schema::kTimeBlockShift; !inBlock || b != block) {
            inBlock = true;
            block = b;
            const auto times = m_db.query(kBlockTimesSQL, {b});
            const auto latest = times.empty() ? std::nullopt : times.front().integer("latest_us");
            const auto through = times.empty() ? std::nullopt : times.front().integer("latest_through_us");
            if (through && !reaches(*through)) break;
            if (latest && !reaches(*latest)) {
                const auto next = m_db.query(kNextBlockBelowSQL, {b, page.front().sentAtUS});
                const auto nextBlock = next.empty() ? std::nullopt : next.front().integer("block");
                if (!nextBlock) break;
                ids.emplace(m_db, kMatchIDsDownFromSQL,
                            std::vector<SQLParam>{match, (*nextBlock + 1) * kIDsPerBlock - 1});
                inBlock = false;
                continue;
            }
        }
        if (++rows > budget) return std::nullopt;
        const auto sentAt = sentAtIfKept(*id);
        if (!sentAt) continue;
        const Ranked ranked{*sentAt, *id};
        if (static_cast<std::int64_t>(page.size()) < count) {
            page.push_back(ranked);
            std::push_heap(page.begin(), page.end(), ranksAbove);
        } else if (ranksAbove(ranked, page.front())) {
            std::pop_heap(page.begin(), page.end(), ranksAbove);
            page.back() = ranked;
            std::push_heap(page.begin(), page.end(), ranksAbove);
        }
    }
    std::sort(page.begin(), page.end(), ranksAbove);
    std::vector<std::int64_t> out;
    out.reserve(page.size());
    for (const Ranked &ranked : page)
        out.push_back(ranked.id);
    return out;
}

std::vector<ArchiveSearchHit> CorpusStore::searchMessages(const std::string &query, std::int64_t limit) {
    const auto terms = queryTerms(query);
    if (terms.empty() || limit <= 0) return {};
    const ReadSnapshot snapshot(m_db);
    std::string match;
    for (const auto &term : terms) {
        if (!match.empty()) match += ' ';
        match += quoteTerm(term);
    }
    // The source list is made of fixed words only (never user text), so it is safe to splice.
    const std::string sources = enabledSourceSQLList();
    std::vector<ArchiveSearchHit> hits;
    const auto keep = [&](const SQLRow &row) {
        if (auto hit = hitOf(row)) hits.push_back(std::move(*hit));
    };

    // One match's row; none when its source is off.
    const std::string hitSQL = std::string("SELECT ") + kHitColumns +
                               "FROM message m WHERE m.id = ?1 AND m.source IN (" + sources + ")";
    // Ids mostly follow times (sources are read in order), so the walk down from the highest id
    // usually reads little more than the page.
    std::unordered_map<std::int64_t, ArchiveSearchHit> read;
    const auto page = newestMatches(match, limit, [&](std::int64_t id) -> std::optional<std::int64_t> {
        const auto rows = m_db.query(hitSQL, {id});
        auto hit = rows.empty() ? std::nullopt : hitOf(rows.front());
        if (!hit) return std::nullopt;
        const auto sentAt = rows.front().integer("sent_at_us");
        read.insert_or_assign(id, std::move(*hit));
        return sentAt;
    });
    if (page) {
        for (std::int64_t id : *page)
            hits.push_back(std::move(read.at(id)));
        return hits;
    }

    // The match ids, highest first, read only as far as needed (the index alone, no message row).
    SQLCursor matchIDs(m_db, "SELECT rowid FROM message_fts WHERE message_fts MATCH ?1 ORDER BY rowid DESC",
                       {match});
    std::vector<std::int64_t> ids; // descending: every match at or above ids.back()
    bool allIDs = false;
    const auto readIDsWhile = [&](const auto &more) {
        while (!allIDs && more()) {
            if (!matchIDs.step())
                allIDs = true;
            else if (auto id = matchIDs.integer(0))
                ids.push_back(*id);
        }
    };

    // Row ids follow the order messages came in, not their times (a source synced later, a
    // message that arrived late). Where the two disagree too widely for the walk above (or a
    // corpus lacks its blocks), the page comes either from every match read and sorted, or
    // from the time index walked newest first against the match ids. The walk reads about
    // messages * limit / matches index entries, sorting reads one row a match: a few matches are
    // sorted. Without the time index every match is sorted.
    const bool walkable =
        !m_db.query(
                 "SELECT 1 AS found FROM sqlite_master WHERE type = 'index' AND name = 'idx_message_sent_at'")
             .empty();
    if (walkable) {
        const double few = fewMatches(m_db, limit);
        readIDsWhile([&] { return static_cast<double>(ids.size()) <= few; });
    }
    if (!walkable || allIDs) {
        m_db.forEachRow(std::string("SELECT ") + kHitColumns +
                            "FROM message_fts f\n"
                            "JOIN message m ON m.id = f.rowid\n"
                            "WHERE message_fts MATCH ?1 AND m.source IN (" +
                            sources + ")\nORDER BY m.sent_at_us DESC, m.id DESC\nLIMIT ?2",
                        {match, limit}, keep);
        return hits;
    }

    // Newest first, equal times the higher id first; a match's row is read once it is on the page.
    SQLCursor newest(m_db, "SELECT id FROM message INDEXED BY idx_message_sent_at\n"
                           "ORDER BY sent_at_us DESC, id DESC");
    std::size_t visited = 0; // matches met by the walk
    while (static_cast<std::int64_t>(hits.size()) < limit && !(allIDs && visited == ids.size()) &&
           newest.step()) {
        auto id = newest.integer(0);
        if (!id) continue;
        readIDsWhile([&] { return ids.empty() || ids.back() > *id; });
        if (!std::binary_search(ids.begin(), ids.end(), *id, std::greater<>())) continue;
        ++visited;
        m_db.forEachRow(hitSQL, {*id}, keep); // nothing when its source is off
    }
    return hits;
}

} // namespace brevane
