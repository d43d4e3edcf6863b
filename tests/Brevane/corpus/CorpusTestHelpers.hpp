/*
 * Builds source records for the corpus tests with defaults for whatever a test doesn't care about,
 * and reads back fixtures and index hits. The functions are inline because several test files may
 * include this header.
 */
#pragma once
// Batches and small read-backs shared by the corpus tests.
#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/sources/SourceBatch.hpp"
#include "tests/support/TestSupport.hpp"

#include <string>
#include <vector>

namespace lumora::test {

inline brevane::SourceConversation
conversation(std::string id, std::vector<std::string> aliases = {},
             std::optional<std::string> title = std::nullopt,
             brevane::ConversationKind kind = brevane::ConversationKind::direct) {
    // The kind comes second in the struct but last among the parameters, so the order differs on
    // purpose from the signature.
    return brevane::SourceConversation{std::move(id), kind, std::move(title), std::move(aliases)};
}

inline brevane::SourceMessage textMessage(std::string id, std::string conversationID, std::string text,
                                          double sentAt = 100,
                                          std::optional<std::string> sender = "+15550000001") {
    // The values are matched to the fields by position. A field added to or moved in SourceMessage
    // has to be followed here and in tombstone.
    return brevane::SourceMessage{std::move(id),         std::move(conversationID),
                                  std::move(sender),     false,
                                  brevane::Date{sentAt}, brevane::ArchiveMessageKind::text,
                                  std::move(text),       false,
                                  std::nullopt,          std::nullopt};
}

// Differs from textMessage in having neither sender nor text, and in the flag after the text being
// true.
inline brevane::SourceMessage tombstone(std::string id, std::string conversationID, double sentAt = 100) {
    return brevane::SourceMessage{std::move(id),         std::move(conversationID),
                                  std::nullopt,          false,
                                  brevane::Date{sentAt}, brevane::ArchiveMessageKind::tombstone,
                                  std::nullopt,          true,
                                  std::nullopt,          std::nullopt};
}

// Returns the script as text, so that several fixtures can be joined with + and run as one.
inline std::string corpusFixture(const std::string &name) { return readText(fixturePath("corpus/" + name)); }

// Ids of messages the index finds for an FTS expression, ascending.
inline std::vector<std::int64_t> indexed(brevane::CorpusStore &store, const std::string &match) {
    std::vector<std::int64_t> ids;
    // The expression is bound as a parameter, so it needs no SQL quoting, but FTS5 still parses it
    // by its own query syntax.
    for (const auto &row : store.db().query(
             "SELECT rowid AS id FROM message_fts WHERE message_fts MATCH ?1 ORDER BY rowid", {match}))
        ids.push_back(*row.integer("id"));
    return ids;
}

} // namespace lumora::test
