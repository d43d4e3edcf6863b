#include "corpus/CorpusProjection.hpp"

#include "corpus/CorpusPersons.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace brevane {

namespace {

// Decimal ids, ascending, joined by "," (only integers ever reach the statement text).
std::string sqlIDList(const std::set<std::int64_t> &ids) {
    std::string out;
    for (std::int64_t id : ids) {
        if (!out.empty()) out += ',';
        out += std::to_string(id);
    }
    return out;
}

std::string idCondition(const std::optional<std::set<std::int64_t>> &ids) {
    return ids ? " AND c.id IN (" + sqlIDList(*ids) + ")" : std::string();
}

bool isInteger(const SQLRow &row, std::string_view column, std::int64_t value) {
    return row.integer(column) == std::optional<std::int64_t>(value);
}

template <class Thread> void sortByMessageCount(std::vector<Thread> &threads) {
    std::stable_sort(threads.begin(), threads.end(),
                     [](const Thread &a, const Thread &b) { return a.messages.size() > b.messages.size(); });
}

// (sent_at_us, message id): the order of messages in a thread.
using OrderKey = std::pair<std::int64_t, std::int64_t>;

struct DirectThreadBuilder {
    std::optional<std::string> personID;
    std::optional<std::string> preferredAlias; // set when the person is known
    std::optional<std::string> personName;
    std::vector<std::int64_t> conversations; // folded into this thread
    std::vector<std::pair<OrderKey, RawMessage>> messages;
};

struct GroupThreadBuilder {
    std::string guid;
    std::optional<std::string> title;
    std::vector<GroupMessage> messages;
    std::unordered_map<std::string, std::optional<std::string>> senderByMessageID;
    std::vector<std::pair<std::string, std::optional<std::string>>> laughReacts;
};

constexpr std::int64_t kLaughReaction = 2003;

} // namespace

std::vector<ContactThread>
CorpusProjection::oneToOneThreads(const std::optional<ConversationIDs> &conversationIDs) {
    if (conversationIDs && conversationIDs->empty()) return {};
    SQLiteDB &db = m_store.db();
    const std::string sources = m_store.enabledSourceSQLList();
    const std::string idFilter = idCondition(conversationIDs);

    // The counterpart of each direct conversation is its first participant row. Read once into
    // a map instead of a correlated sub-query per message row; same rows, same order.
    std::unordered_map<std::int64_t, std::optional<std::string>> counterpart;
    db.forEachRow("SELECT p.conversation_id AS conv_id, p.alias AS alias\n"
                  "FROM participant p\n"
                  "JOIN conversation c ON c.id = p.conversation_id\n"
                  "WHERE c.kind = 'direct' AND c.source IN (" +
                      sources + ")" + idFilter + "\nORDER BY p.rowid",
                  {}, [&](const SQLRow &row) {
                      auto conv = row.integer("conv_id");
                      if (!conv) return;
                      counterpart.try_emplace(*conv, row.string("alias"));
                  });

    CorpusPersons persons(m_store);
    const auto personByKey = persons.personIDByCanonicalAlias();
    std::unordered_map<std::string, std::pair<std::string, std::optional<std::string>>> personInfo;
    if (!personByKey.empty())
        for (auto &person : persons.allPersons())
            personInfo.emplace(
                person.id, std::make_pair(std::move(person.preferredAlias), std::move(person.displayName)));

    // The rows are read in the engine's order (conversation by conversation, through the
    // message index) and put in (sent_at_us, id) order per thread afterwards: a sort of all
    // rows by the engine costs ten times the scan. What the time-ordered walk decides by its
    // first rows - the handle of a thread without a known person and a name from the earliest
    // titled conversation - is decided from each conversation's earliest row instead, which
    // gives the same threads.
    struct Conversation {
        std::optional<std::size_t> builder; // none: no counterpart alias, rows skipped
        OrderKey first{};
        std::optional<std::string> title;
    };
    std::unordered_map<std::int64_t, Conversation> conversations;
    std::vector<DirectThreadBuilder> builders;
    std::unordered_map<std::string, std::size_t> builderByKey;
    std::unordered_map<std::string, std::optional<std::string>> personByAlias;

    // All conversations: one sequential pass over the message table (CROSS JOIN keeps it the
    // outer loop); following the conversation index instead jumps across the whole file and
    // is ten times slower. A few conversations: through the index.
    const char *from = conversationIDs
                           ? "FROM conversation c\nJOIN message m ON m.conversation_id = c.id\n"
                           : "FROM message m\nCROSS JOIN conversation c ON c.id = m.conversation_id\n";
    db.forEachRow(std::string("SELECT c.id AS conv_id, c.title AS title, m.id AS message_id,\n"
                              "m.text AS text, m.sent_at_us AS sent_at_us,\n"
                              "m.is_from_me AS is_from_me, m.is_read AS is_read\n") +
                      from + "WHERE c.kind = 'direct' AND c.source IN (" + sources +
                      ") AND m.kind = 'text'\n"
                      "AND m.text IS NOT NULL AND m.text != ''" +
                      idFilter,
                  {}, [&](const SQLRow &row) {
                      auto conv = row.integer("conv_id");
                      auto sentAt = row.integer("sent_at_us");
                      auto messageID = row.integer("message_id");
                      const std::string *text = row.stringRef("text");
                      if (!conv || !sentAt || !messageID || !text) return;
                      const OrderKey key{*sentAt, *messageID};

                      auto [slot, firstRow] = conversations.try_emplace(*conv);
                      Conversation &conversation = slot->second;
                      if (firstRow) {
                          conversation.first = key;
                          auto found = counterpart.find(*conv);
                          if (found == counterpart.end() || !found->second) return; // no counterpart: skipped
                          const std::string &alias = *found->second;
                          conversation.title = row.string("title");
                          if (conversation.title && conversation.title->empty()) conversation.title.reset();

                          auto [cached, unseen] = personByAlias.try_emplace(alias);
                          if (unseen && !personByKey.empty()) {
                              if (auto p = personByKey.find(AliasKey::canonical(alias));
                                  p != personByKey.end())
                                  cached->second = p->second;
                          }
                          const std::optional<std::string> &personID = cached->second;
                          const std::string threadKey = personID ? "person:" + *personID : "alias:" + alias;
                          auto [entry, created] = builderByKey.try_emplace(threadKey, builders.size());
                          if (created) {
                              DirectThreadBuilder builder;
                              builder.personID = personID;
                              if (personID) {
                                  if (auto info = personInfo.find(*personID); info != personInfo.end()) {
                                      builder.preferredAlias = info->second.first;
                                      builder.personName = info->second.second;
                                  }
                              }
                              builders.push_back(std::move(builder));
                          }
                          builders[entry->second].conversations.push_back(*conv);
                          conversation.builder = entry->second;
                      } else {
                          conversation.first = std::min(conversation.first, key);
                      }
                      if (!conversation.builder) return;

                      const bool fromMe = isInteger(row, "is_from_me", 1);
                      const bool read = fromMe || isInteger(row, "is_read", 1);
                      builders[*conversation.builder].messages.push_back(
                          {key, RawMessage{dates::fromCorpusMicros(*sentAt), fromMe, *text, read}});
                  });

    std::vector<ContactThread> threads;
    threads.reserve(builders.size());
    for (auto &builder : builders) {
        ContactThread thread;
        thread.personID = std::move(builder.personID);
        // The thread's handle and name come from its earliest conversation, and its name, when
        // the person has none, from the earliest conversation with a title.
        std::sort(
            builder.conversations.begin(), builder.conversations.end(),
            [&](std::int64_t a, std::int64_t b) { return conversations[a].first < conversations[b].first; });
        thread.handleID =
            builder.preferredAlias ? *builder.preferredAlias : *counterpart[builder.conversations.front()];
        thread.displayName = builder.preferredAlias ? builder.personName : std::nullopt;
        for (std::int64_t conv : builder.conversations) {
            if (thread.displayName) break;
            thread.displayName = conversations[conv].title;
        }
        std::sort(builder.messages.begin(), builder.messages.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        thread.messages.reserve(builder.messages.size());
        for (auto &entry : builder.messages)
            thread.messages.push_back(std::move(entry.second));
        threads.push_back(std::move(thread));
    }
    sortByMessageCount(threads);
    return threads;
}

std::vector<GroupThread>
CorpusProjection::groupThreads(std::int64_t minMessages,
                               const std::optional<ConversationIDs> &conversationIDs) {
    if (conversationIDs && conversationIDs->empty()) return {};
    SQLiteDB &db = m_store.db();
    const std::string sources = m_store.enabledSourceSQLList();
    const std::string idFilter = idCondition(conversationIDs);

    std::vector<std::int64_t> order; // conversation ids in first-row order
    std::unordered_map<std::int64_t, GroupThreadBuilder> builders;
    db.forEachRow("SELECT c.id AS conv_id, c.source_conversation_id AS guid, c.title AS title,\n"
                  "m.source_message_id AS mid, m.kind AS kind, m.text AS text,\n"
                  "m.sender_alias AS sender, m.is_from_me AS is_from_me, m.sent_at_us AS sent_at_us,\n"
                  "m.assoc_type AS assoc_type, m.assoc_target AS assoc_target\n"
                  "FROM conversation c\n"
                  "JOIN message m ON m.conversation_id = c.id\n"
                  "WHERE c.kind = 'group' AND c.source IN (" +
                      sources + ") AND m.kind IN ('text', 'tapback')" + idFilter +
                      "\nORDER BY m.sent_at_us ASC, m.id ASC",
                  {}, [&](const SQLRow &row) {
                      auto conv = row.integer("conv_id");
                      auto sentAt = row.integer("sent_at_us");
                      if (!conv || !sentAt) return;
                      auto [entry, created] = builders.try_emplace(*conv);
                      if (created) order.push_back(*conv);
                      GroupThreadBuilder &builder = entry->second;
                      if (builder.guid.empty()) {
                          const std::string *guid = row.stringRef("guid");
                          builder.guid = guid ? *guid : "conv-" + std::to_string(*conv);
                          builder.title = row.string("title");
                          if (builder.title && builder.title->empty()) builder.title.reset();
                      }
                      // A message without a sender is the user's only when the row says so; one
                      // from someone unrecorded gets the empty handle ("someone"), never "me".
                      std::optional<std::string> sender = row.string("sender");
                      if (!sender && !isInteger(row, "is_from_me", 1)) sender = std::string();

                      const std::string *kind = row.stringRef("kind");
                      if (kind && *kind == "tapback") {
                          const std::string *target = row.stringRef("assoc_target");
                          if (isInteger(row, "assoc_type", kLaughReaction) && target)
                              builder.laughReacts.emplace_back(*target, std::move(sender));
                          return;
                      }
                      const std::string *text = row.stringRef("text");
                      if (!text || text->empty()) return;
                      if (const std::string *mid = row.stringRef("mid"))
                          builder.senderByMessageID[*mid] = sender;
                      builder.messages.push_back(
                          GroupMessage{dates::fromCorpusMicros(*sentAt), std::move(sender), *text});
                  });

    std::unordered_map<std::int64_t, std::vector<std::string>> participants;
    db.forEachRow("SELECT p.conversation_id AS conv_id, p.alias AS alias\n"
                  "FROM participant p\n"
                  "JOIN conversation c ON c.id = p.conversation_id\n"
                  "WHERE c.kind = 'group' AND c.source IN (" +
                      sources + ")" + idFilter + "\nORDER BY p.rowid",
                  {}, [&](const SQLRow &row) {
                      auto conv = row.integer("conv_id");
                      const std::string *alias = row.stringRef("alias");
                      if (conv && alias) participants[*conv].push_back(*alias);
                  });

    std::vector<GroupThread> threads;
    for (std::int64_t conv : order) {
        GroupThreadBuilder &builder = builders[conv];
        if (static_cast<std::int64_t>(builder.messages.size()) < minMessages) continue;
        auto members = participants.find(conv);
        if (members == participants.end() || members->second.size() < 2) continue;

        std::map<std::string, std::int64_t> laughs;
        for (const auto &[target, reactor] : builder.laughReacts) {
            auto found = builder.senderByMessageID.find(target);
            if (found == builder.senderByMessageID.end()) continue;
            const std::optional<std::string> &author = found->second;
            if (author == reactor) continue; // the user on their own message, or a member on theirs
            laughs[author ? *author : GroupThread::meKey] += 1;
        }
        threads.push_back(GroupThread{std::move(builder.guid), std::move(builder.title),
                                      std::move(members->second), std::move(builder.messages),
                                      std::move(laughs)});
    }
    sortByMessageCount(threads);
    return threads;
}

CorpusProjectionDelta CorpusProjection::projectionDelta(const ConversationIDs &affecting,
                                                        std::int64_t minGroupMessages) {
    CorpusProjectionDelta delta;
    if (affecting.empty()) return delta;
    SQLiteDB &db = m_store.db();
    const std::string sources = m_store.enabledSourceSQLList();

    ConversationIDs directIDs;
    ConversationIDs groupIDs;
    db.forEachRow("SELECT c.id AS conv_id, c.kind AS kind,\n"
                  "c.source_conversation_id AS guid, p.alias AS alias\n"
                  "FROM conversation c\n"
                  "LEFT JOIN participant p ON p.conversation_id = c.id\n"
                  "WHERE c.id IN (" +
                      sqlIDList(affecting) + ") AND c.source IN (" + sources + ")\nORDER BY c.id, p.rowid",
                  {}, [&](const SQLRow &row) {
                      auto conv = row.integer("conv_id");
                      if (!conv) return;
                      const std::string *kind = row.stringRef("kind");
                      if (kind && *kind == "group") {
                          groupIDs.insert(*conv);
                          if (const std::string *guid = row.stringRef("guid"))
                              delta.replacedGroupGUIDs.insert(*guid);
                      } else {
                          directIDs.insert(*conv);
                          if (const std::string *alias = row.stringRef("alias"))
                              delta.replacedDirectAliases.insert(AliasKey::canonical(*alias));
                      }
                  });

    CorpusPersons persons(m_store);
    const auto personByKey = persons.personIDByCanonicalAlias();
    for (const auto &key : delta.replacedDirectAliases)
        if (auto found = personByKey.find(key); found != personByKey.end())
            delta.replacedDirectPersonIDs.insert(found->second);
    for (const auto &person : persons.allPersons()) {
        if (!delta.replacedDirectPersonIDs.contains(person.id)) continue;
        for (const auto &alias : person.aliases)
            delta.replacedDirectAliases.insert(AliasKey{alias.kind, alias.value});
        delta.replacedDirectAliases.insert(AliasKey::canonical(person.preferredAlias));
    }

    ConversationIDs widened;
    if (!directIDs.empty()) {
        std::unordered_map<std::string, bool> touchedAlias; // alias text -> belongs to a touched person
        db.forEachRow("SELECT c.id AS conv_id, p.alias AS alias\n"
                      "FROM conversation c\n"
                      "JOIN participant p ON p.conversation_id = c.id\n"
                      "WHERE c.kind = 'direct' AND c.source IN (" +
                          sources + ")\nORDER BY c.id, p.rowid",
                      {}, [&](const SQLRow &row) {
                          auto conv = row.integer("conv_id");
                          const std::string *alias = row.stringRef("alias");
                          if (!conv || !alias) return;
                          if (directIDs.contains(*conv)) {
                              widened.insert(*conv);
                              return;
                          }
                          auto [cached, unseen] = touchedAlias.try_emplace(*alias, false);
                          if (unseen) {
                              const AliasKey key = AliasKey::canonical(*alias);
                              auto person = personByKey.find(key);
                              cached->second = (person != personByKey.end() &&
                                                delta.replacedDirectPersonIDs.contains(person->second)) ||
                                               delta.replacedDirectAliases.contains(key);
                          }
                          if (cached->second) widened.insert(*conv);
                      });
    }

    delta.directThreads = oneToOneThreads(widened);
    delta.groupThreads = groupThreads(minGroupMessages, groupIDs);
    return delta;
}

bool CorpusProjection::requiresPersonResolution(const ConversationIDs &affecting) {
    if (affecting.empty()) return false;
    const std::string sources = m_store.enabledSourceSQLList();
    std::vector<std::string> aliases;
    m_store.db().forEachRow("SELECT DISTINCT p.alias AS alias\n"
                            "FROM participant p\n"
                            "JOIN conversation c ON c.id = p.conversation_id\n"
                            "WHERE c.id IN (" +
                                sqlIDList(affecting) + ") AND c.source IN (" + sources + ")",
                            {}, [&](const SQLRow &row) {
                                if (const std::string *alias = row.stringRef("alias"))
                                    aliases.push_back(*alias);
                            });
    const auto personByKey = CorpusPersons(m_store).personIDByCanonicalAlias();
    return std::any_of(aliases.begin(), aliases.end(), [&](const std::string &alias) {
        return personByKey.empty() || !personByKey.contains(AliasKey::canonical(alias));
    });
}

} // namespace brevane
