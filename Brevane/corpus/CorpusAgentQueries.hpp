#pragma once
// Answers the agent's structured corpus queries: people pages from the person tables (in
// memory) and message pages from one SQL statement over messages, conversations, participants
// and the full-text index. Reads only; opens no transaction. Works on a CorpusStore's
// connection, one thread at a time (the store's).
//
// Excluded handles and requested persons are compared by canonical alias key, never as stored
// text: "+1 (555) 123-4567" and "15551234567" are one handle, and a message whose sender is
// excluded is never returned even where the sender is not a listed participant.
#include "Brevane/corpus/AgentCorpusQuery.hpp"
#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/sources/NamelessNames.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brevane {

class CorpusAgentQueries {
  public:
    // A person without a name goes by theirs in `nameless`.
    explicit CorpusAgentQueries(CorpusStore &store, NamelessNames nameless = {})
        : m_store(store), m_nameless(std::move(nameless)) {}

    // People or messages, as the query's entity says. Throws the store's SQLiteError.
    AgentCorpusQueryPage queryForAgent(const AgentCorpusQuery &query,
                                       const std::set<std::string> &excludingAliases);
    AgentCorpusQueryPage queryPeopleForAgent(const AgentCorpusQuery &query,
                                             const std::set<std::string> &excludingAliases);
    AgentCorpusQueryPage queryMessagesForAgent(const AgentCorpusQuery &query,
                                               const std::set<std::string> &excludingAliases);

    // Lower-cased pieces split at white space, NUL, "," and "|", trimmed of punctuation.
    static std::vector<std::string> agentTerms(const std::optional<std::string> &text);
    // An ISO-8601 instant as it is, or a local "yyyy-MM-dd" day: its midnight, or with
    // endOfDay 23:59:59 local of that day. Anything else gives no bound.
    static std::optional<Date> agentDate(const std::optional<std::string> &text, bool endOfDay);
    // The page size (1 to 50) and offset (0 for an absent, unreadable or negative cursor).
    static std::int64_t pageLimit(std::int64_t limit);
    static std::int64_t pageOffset(const std::optional<std::string> &cursor);

  private:
    CorpusStore &m_store;
    NamelessNames m_nameless;
};

} // namespace brevane
