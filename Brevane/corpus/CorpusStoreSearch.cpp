// Full-text search over the corpus: every word of the query must occur; newest first.
#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/foundation/Text.hpp"

#include <cstdint>
#include <vector>

namespace brevane {

namespace {

// Queries with at least this many matches walk the newest messages first instead of sorting
// every match by time (which costs one row look-up per match).
constexpr std::int64_t kCommonQueryMatches = 4096;

// Each term becomes an FTS5 string, so operators, column filters and prefix marks in the
// user's text are only text.
std::string quoteTerm(const std::string &term) {
    std::string quoted(1, '"');
    quoted += text::replaceAll(term, "\"", "\"\"");
    quoted += '"';
    return quoted;
}

constexpr const char *kHitColumns =
    "m.conversation_id AS conversation_id, m.sent_at_us AS sent_at_us, m.text AS text,\n"
    "m.is_from_me AS is_from_me, m.sender_alias AS sender_alias\n";

// Rows with unexpected values are skipped.
bool appendHit(const SQLRow &row, std::vector<ArchiveSearchHit> &hits) {
    auto conversationID = row.integer("conversation_id");
    auto sentAt = row.integer("sent_at_us");
    const std::string *text = row.stringRef("text");
    if (!conversationID || !sentAt || !text) return false;
    hits.push_back(ArchiveSearchHit{*conversationID,
                                    Date::fromUnixSeconds(static_cast<double>(*sentAt) / 1'000'000.0), *text,
                                    row.integer("is_from_me") == 1, row.string("sender_alias")});
    return true;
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

} // namespace

std::vector<ArchiveSearchHit> CorpusStore::searchMessages(const std::string &query, std::int64_t limit) {
    std::vector<ArchiveSearchHit> hits;
    const auto terms = queryTerms(query);
    if (terms.empty() || limit <= 0) return hits;
    std::string match;
    for (const auto &term : terms) {
        if (!match.empty()) match += ' ';
        match += quoteTerm(term);
    }
    // The source list is made of fixed words only (never user text), so it is safe to splice.
    const std::string sources = enabledSourceSQLList();

    std::int64_t matches = 0;
    m_db.forEachRow("SELECT rowid FROM message_fts WHERE message_fts MATCH ?1 LIMIT ?2",
                    {match, kCommonQueryMatches}, [&](const SQLRow &) { ++matches; });
    bool walkable =
        !m_db.query(
                 "SELECT 1 AS found FROM sqlite_master WHERE type = 'index' AND name = 'idx_message_sent_at'")
             .empty();

    if (matches < kCommonQueryMatches || !walkable) {
        std::string sql = std::string("SELECT ") + kHitColumns +
                          "FROM message_fts f\n"
                          "JOIN message m ON m.id = f.rowid\n"
                          "WHERE message_fts MATCH ?1 AND m.source IN (" +
                          sources +
                          ")\n"
                          "ORDER BY m.sent_at_us DESC\n"
                          "LIMIT ?2";
        m_db.forEachRow(sql, {match, limit}, [&](const SQLRow &row) { appendHit(row, hits); });
        return hits;
    }

    // A common query: mark every matching row once (the index yields them in row id order), then
    // walk the messages newest first and stop at the limit. Same rows, same order as the sort.
    std::vector<std::uint64_t> matched;
    m_db.forEachRow("SELECT rowid AS id FROM message_fts WHERE message_fts MATCH ?1", {match},
                    [&](const SQLRow &row) {
                        auto id = row.integer("id");
                        if (!id || *id < 0) return;
                        auto index = static_cast<std::uint64_t>(*id);
                        if (index / 64 >= matched.size()) matched.resize(index / 64 + 1, 0);
                        matched[index / 64] |= std::uint64_t{1} << (index % 64);
                    });
    auto isMatched = [&](std::int64_t id) {
        auto index = static_cast<std::uint64_t>(id);
        return id >= 0 && index / 64 < matched.size() && (matched[index / 64] >> (index % 64) & 1) != 0;
    };
    std::string sql = std::string("SELECT m.id AS id, ") + kHitColumns +
                      "FROM message m INDEXED BY idx_message_sent_at\n"
                      "WHERE m.source IN (" +
                      sources +
                      ")\n"
                      "ORDER BY m.sent_at_us DESC";
    m_db.forEachRowUntil(sql, {}, [&](const SQLRow &row) {
        auto id = row.integer("id");
        if (id && isMatched(*id)) appendHit(row, hits);
        return static_cast<std::int64_t>(hits.size()) >= limit;
    });
    return hits;
}

} // namespace brevane
