#pragma once
// Projects the corpus into the threads every analysis layer reads: one direct thread per
// person (or per unresolved alias) and one group thread per group chat with enough text
// messages, in full or for the conversations a sync touched. Reads only; opens no transaction.
// Works on a CorpusStore's connection, one thread at a time (the store's).
#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/sources/AliasKey.hpp"
#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/sources/GroupThread.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brevane {

// The incremental projection's result. A holder of earlier threads drops every direct thread
// whose person id is in replacedDirectPersonIDs or whose handle's canonical key is in
// replacedDirectAliases, and every group thread whose guid is in replacedGroupGUIDs, then adds
// the new threads. A group that no longer qualifies is listed as replaced with no new thread.
struct CorpusProjectionDelta {
    std::vector<ContactThread> directThreads;
    std::set<std::string> replacedDirectPersonIDs;
    std::unordered_set<AliasKey> replacedDirectAliases;
    std::vector<GroupThread> groupThreads;
    std::set<std::string> replacedGroupGUIDs;
};

class CorpusProjection {
  public:
    using ConversationIDs = std::set<std::int64_t>;

    explicit CorpusProjection(CorpusStore &store) : m_store(store) {}

    // Direct threads, most messages first; absent ids means every conversation, an empty set
    // none (without touching the database).
    std::vector<ContactThread>
    oneToOneThreads(const std::optional<ConversationIDs> &conversationIDs = std::nullopt);
    // The threads oneToOneThreads() gives (the same threads, handles and names), each with only
    // its messages dated from start to end (both ends count), most such messages first. Reads
    // the period's rows and one row a conversation, not the whole history.
    std::vector<ContactThread> oneToOneThreadsWithin(Date start, Date end);
    // Group threads with at least minMessages text messages and two participants, most
    // messages first.
    std::vector<GroupThread>
    groupThreads(std::int64_t minMessages,
                 const std::optional<ConversationIDs> &conversationIDs = std::nullopt);
    // Re-projects the given conversations, widened to every direct conversation of the persons
    // they touch.
    CorpusProjectionDelta projectionDelta(const ConversationIDs &affecting, std::int64_t minGroupMessages);
    // True when a participant alias of those conversations has no person yet.
    bool requiresPersonResolution(const ConversationIDs &affecting);

  private:
    std::vector<ContactThread> directThreads(const std::optional<ConversationIDs> &conversationIDs,
                                             const std::optional<std::pair<Date, Date>> &period);

    CorpusStore &m_store;
};

} // namespace brevane
