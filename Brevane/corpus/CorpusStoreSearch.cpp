// Full-text search over the corpus: every word of the query must occur; newest first (equal
// times, the later stored first).
#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace brevane {

namespace {

// About how many time-index entries cost as much as reading one message row.
constexpr double kIndexEntriesPerRow = 128;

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

} // namespace

std::vector<ArchiveSearchHit> CorpusStore::searchMessages(const std::string &query, std::int64_t limit) {
    const auto terms = queryTerms(query);
    if (terms.empty() || limit <= 0) return {};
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
    // message that arrived late), so the page comes either from every match read and sorted, or
    // from the time index walked newest first against the match ids. The walk reads about
    // messages * limit / matches index entries, sorting reads one row a match: a few matches are
    // sorted. Without the time index every match is sorted.
    const bool walkable =
        !m_db.query(
                 "SELECT 1 AS found FROM sqlite_master WHERE type = 'index' AND name = 'idx_message_sent_at'")
             .empty();
    if (walkable) {
        const auto highest = m_db.query("SELECT MAX(id) AS n FROM message");
        const double messages =
            static_cast<double>(highest.empty() ? 0 : highest.front().integer("n").value_or(0));
        const double fewMatches =
            std::max(static_cast<double>(limit),
                     std::sqrt(messages * static_cast<double>(limit) / kIndexEntriesPerRow));
        readIDsWhile([&] { return static_cast<double>(ids.size()) <= fewMatches; });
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
    const std::string hitSQL = std::string("SELECT ") + kHitColumns +
                               "FROM message m WHERE m.id = ?1 AND m.source IN (" + sources + ")";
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
