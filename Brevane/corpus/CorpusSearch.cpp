// Full-text search over the corpus: every word of the query must occur; newest first.
#include "corpus/CorpusStore.hpp"
#include "foundation/Text.hpp"

namespace brevane {

namespace {

// Each term becomes an FTS5 string, so operators, column filters and prefix marks in the
// user's text are only text.
std::string quoteTerm(const std::string &term) { return "\"" + text::replaceAll(term, "\"", "\"\"") + "\""; }

} // namespace

std::vector<ArchiveSearchHit> CorpusStore::searchMessages(const std::string &query, std::int64_t limit) {
    std::vector<ArchiveSearchHit> hits;
    auto terms = text::words(query);
    if (terms.empty() || limit <= 0) return hits;
    std::string match;
    for (const auto &term : terms) match += (match.empty() ? "" : " ") + quoteTerm(term);

    // The source list is made of fixed words only (never user text), so it is safe to splice.
    std::string sql = "SELECT m.conversation_id AS conversation_id, m.sent_at_us AS sent_at_us, m.text AS text,\n"
                      "m.is_from_me AS is_from_me, m.sender_alias AS sender_alias\n"
                      "FROM message_fts f\n"
                      "JOIN message m ON m.id = f.rowid\n"
                      "WHERE message_fts MATCH ?1 AND m.source IN (" +
                      enabledSourceSQLList() +
                      ")\n"
                      "ORDER BY m.sent_at_us DESC\n"
                      "LIMIT ?2";
    m_db.forEachRow(sql, {match, limit}, [&](const SQLRow &row) {
        auto conversationID = row.integer("conversation_id");
        auto sentAt = row.integer("sent_at_us");
        const std::string *text = row.stringRef("text");
        if (!conversationID || !sentAt || !text) return;
        hits.push_back(ArchiveSearchHit{*conversationID, Date::fromUnixSeconds(static_cast<double>(*sentAt) / 1'000'000.0),
                                        *text, row.integer("is_from_me") == 1, row.string("sender_alias")});
    });
    return hits;
}

} // namespace brevane
