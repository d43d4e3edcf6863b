// Full-text search over the corpus: every word of the query must occur; newest first (equal
// times, the later stored first).
#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace brevane {

namespace {

// A page check may scan this many time-index entries per match row read so far: an entry of
// that index costs a small share of a row read.
constexpr std::int64_t kIndexEntriesPerRow = 32;
constexpr std::int64_t kMaxCheckedRows = std::numeric_limits<std::int64_t>::max() / kIndexEntriesPerRow;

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
    // Row ids follow the order messages came in, not their times (a source synced later, a
    // message that arrived late), so the walk below in id order needs a proof that no older id
    // holds a newer message; the time index gives it. A corpus without that index is read whole.
    const bool provable =
        !m_db.query(
                 "SELECT 1 AS found FROM sqlite_master WHERE type = 'index' AND name = 'idx_message_sent_at'")
             .empty();

    // The page so far, as a heap whose top is its oldest hit (newest first; equal times, the
    // higher id first).
    struct Ranked {
        std::int64_t sentAt = 0, id = 0;
        ArchiveSearchHit hit;
    };
    auto newer = [](const Ranked &a, const Ranked &b) {
        return a.sentAt != b.sentAt ? a.sentAt > b.sentAt : a.id > b.id;
    };
    std::vector<Ranked> page;
    const auto pageSize = static_cast<std::size_t>(limit);

    // Every message newer than the page's oldest hit lies at or above this id, so once the walk
    // passes below it, nothing unread can make the page (an equal time ranks lower ids later).
    std::int64_t bound = std::numeric_limits<std::int64_t>::min();
    std::int64_t rowsRead = 0, nextCheck = limit;
    std::optional<std::int64_t> checkedAt; // the page's oldest time at the last complete check
    auto checkBound = [&] {
        const std::int64_t oldest = page.front().sentAt;
        if (checkedAt == oldest) return;
        const std::int64_t cap = std::min(std::max(rowsRead, limit), kMaxCheckedRows) * kIndexEntriesPerRow;
        auto rows = m_db.query("SELECT COUNT(*) AS n, MIN(id) AS first FROM (SELECT id FROM message\n"
                               "INDEXED BY idx_message_sent_at WHERE sent_at_us > ?1 LIMIT ?2)",
                               {oldest, cap});
        if (rows.empty() || rows.front().integer("n").value_or(cap) >= cap) return; // too many to tell yet
        checkedAt = oldest;
        // None newer than the page's oldest at all: the page is final.
        bound =
            std::max(bound, rows.front().integer("first").value_or(std::numeric_limits<std::int64_t>::max()));
    };

    const std::string sql = std::string("SELECT m.id AS id, ") + kHitColumns +
                            "FROM message_fts f\n"
                            "JOIN message m ON m.id = f.rowid\n"
                            "WHERE message_fts MATCH ?1 AND m.source IN (" +
                            sources +
                            ")\n"
                            "ORDER BY f.rowid DESC";
    m_db.forEachRowUntil(sql, {match}, [&](const SQLRow &row) {
        auto id = row.integer("id");
        auto sentAt = row.integer("sent_at_us");
        if (!id || !sentAt) return false;
        if (*id < bound) return true;
        ++rowsRead;
        Ranked ranked{*sentAt, *id, {}};
        if (page.size() < pageSize || newer(ranked, page.front())) {
            auto hit = hitOf(row);
            if (!hit) return false;
            ranked.hit = std::move(*hit);
            page.push_back(std::move(ranked));
            std::push_heap(page.begin(), page.end(), newer);
            if (page.size() > pageSize) {
                std::pop_heap(page.begin(), page.end(), newer);
                page.pop_back();
            }
        }
        if (provable && page.size() == pageSize && rowsRead >= nextCheck) {
            checkBound();
            nextCheck = rowsRead * 2;
        }
        return false;
    });

    std::sort_heap(page.begin(), page.end(), newer);
    std::vector<ArchiveSearchHit> hits;
    hits.reserve(page.size());
    for (auto &ranked : page)
        hits.push_back(std::move(ranked.hit));
    return hits;
}

} // namespace brevane
