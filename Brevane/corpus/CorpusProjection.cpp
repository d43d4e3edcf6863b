#include "Brevane/corpus/CorpusProjection.hpp"

#include "Brevane/corpus/CorpusPersons.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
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

// The condition that conversation `c` comes from an enabled source. The "+" keeps the engine off
// the source index: nearly every conversation passes, and reaching each through that index costs
// ten times reading the table in order.
std::string enabledSources(CorpusStore &store) {
    return "+c.source IN (" + store.enabledSourceSQLList() + ")";
}

// Whom a conversation's alias belongs to, and that person. A projection of many conversations
// reads everyone at once; one of a few reads only the people they need, a lookup each.
constexpr std::size_t kFewConversations = 500;

class PersonsOfAliases {
  public:
    PersonsOfAliases(CorpusStore &store, bool everyone) : m_persons(store), m_everyone(everyone) {
        if (!everyone) return;
        m_byKey = m_persons.personIDByCanonicalAlias();
        if (m_byKey.empty()) return;
        for (auto &person : m_persons.allPersonsWithoutAliases()) {
            std::string id = person.id;
            m_byID.emplace(std::move(id), std::move(person));
        }
    }

    std::optional<std::string> personID(const std::string &alias) {
        const AliasKey key = AliasKey::canonical(alias);
        if (!m_everyone) return m_persons.personIDOf(key);
        const auto found = m_byKey.find(key);
        return found != m_byKey.end() ? std::optional(found->second) : std::nullopt;
    }

    // Null for an id with no person.
    const ArchivePerson *person(const std::string &id) {
        auto found = m_byID.find(id);
        if (found == m_byID.end()) {
            if (m_everyone) return nullptr;
            found = m_byID.emplace(id, m_persons.person(id)).first;
        }
        return found->second ? &*found->second : nullptr;
    }

  private:
    CorpusPersons m_persons;
    bool m_everyone;
    std::unordered_map<AliasKey, std::string> m_byKey;                    // everyone only
    std::unordered_map<std::string, std::optional<ArchivePerson>> m_byID; // id -> person, once read
};

template <class Thread> void sortByMessageCount(std::vector<Thread> &threads) {
    std::stable_sort(threads.begin(), threads.end(),
                     [](const Thread &a, const Thread &b) { return a.messages.size() > b.messages.size(); });
}

// (sent_at_us, message id): the order of messages in a thread.
using OrderKey = std::pair<std::int64_t, std::int64_t>;

// Puts items in key order (keys are distinct: they end in the message id); rows mostly arrive
// in order already, which costs one pass.
template <class Item> void sortByKeys(std::vector<OrderKey> &keys, std::vector<Item> &items) {
    if (std::is_sorted(keys.begin(), keys.end())) return;
    std::vector<std::pair<OrderKey, std::size_t>> order;
    order.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        order.emplace_back(keys[i], i);
    std::sort(order.begin(), order.end());
    std::vector<Item> sorted;
    sorted.reserve(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        keys[i] = order[i].first;
        sorted.push_back(std::move(items[order[i].second]));
    }
    items = std::move(sorted);
}

// Conversation id -> slot, remembering the last id asked for (rows come conversation by
// conversation).
class ConversationIndex {
  public:
    void add(std::int64_t id, std::size_t slot) { m_slots.try_emplace(id, slot); }
    std::optional<std::size_t> find(std::int64_t id) {
        if (m_hasLast && id == m_lastID) return m_last;
        auto found = m_slots.find(id);
        m_last = found == m_slots.end() ? std::nullopt : std::optional<std::size_t>(found->second);
        m_lastID = id;
        m_hasLast = true;
        return m_last;
    }

  private:
    std::unordered_map<std::int64_t, std::size_t> m_slots;
    std::int64_t m_lastID = 0;
    std::optional<std::size_t> m_last;
    bool m_hasLast = false;
};

struct DirectThreadBuilder {
    std::optional<std::string> personID;
    std::optional<std::string> preferredAlias; // set when the person is known
    std::optional<std::string> personName;
    std::vector<std::size_t> conversations; // slots of the conversations folded into this thread
    std::vector<OrderKey> keys;             // one per message
    std::vector<RawMessage> messages;
};

constexpr std::int64_t kLaughReaction = 2003;

} // namespace

std::vector<ContactThread>
CorpusProjection::oneToOneThreads(const std::optional<ConversationIDs> &conversationIDs) {
    return directThreads(conversationIDs, std::nullopt);
}

std::vector<ContactThread> CorpusProjection::oneToOneThreadsWithin(Date start, Date end) {
    return directThreads(std::nullopt, std::make_pair(start, end));
}

std::vector<ContactThread>
CorpusProjection::directThreads(const std::optional<ConversationIDs> &conversationIDs,
                                const std::optional<std::pair<Date, Date>> &period) {
    if (conversationIDs && conversationIDs->empty()) return {};
    SQLiteDB &db = m_store.db();
    const std::string sources = enabledSources(m_store);
    const std::string idFilter = idCondition(conversationIDs);

    // The direct conversations, with their counterpart: the first participant row.
    struct Conversation {
        std::optional<std::string> title; // absent when empty
        std::optional<std::string> counterpart;
        bool seen = false;                  // has a message row
        OrderKey first{};                   // its earliest message row
        std::optional<std::size_t> builder; // none: no counterpart alias, rows skipped
    };
    std::vector<Conversation> conversations;
    std::vector<std::int64_t> conversationIDOf; // by slot
    ConversationIndex slotOf;
    {
        SQLCursor rows(db, "SELECT c.id, c.title FROM conversation c\n"
                           "WHERE c.kind = 'direct' AND " +
                               sources + idFilter);
        while (rows.step()) {
            auto id = rows.integer(0);
            if (!id) continue;
            Conversation conversation;
            conversation.title = rows.string(1);
            if (conversation.title && conversation.title->empty()) conversation.title.reset();
            slotOf.add(*id, conversations.size());
            conversationIDOf.push_back(*id);
            conversations.push_back(std::move(conversation));
        }
    }
    {
        SQLCursor rows(db, "SELECT p.conversation_id, p.alias\n"
                           "FROM participant p\n"
                           "JOIN conversation c ON c.id = p.conversation_id\n"
                           "WHERE c.kind = 'direct' AND " +
                               sources + idFilter + "\nORDER BY p.rowid");
        std::vector<bool> hasCounterpart(conversations.size(), false);
        while (rows.step()) {
            auto conv = rows.integer(0);
            if (!conv) continue;
            auto slot = slotOf.find(*conv);
            if (!slot || hasCounterpart[*slot]) continue;
            hasCounterpart[*slot] = true;
            conversations[*slot].counterpart = rows.string(1);
        }
    }

    PersonsOfAliases persons(m_store, !conversationIDs || conversationIDs->size() > kFewConversations);

    // The rows are read in the engine's order (through the message table, or a few
    // conversations' index) and put in (sent_at_us, id) order per thread afterwards: a sort of
    // all rows by the engine costs ten times the scan. What the time-ordered walk decides by
    // its first rows - the handle of a thread without a known person and a name from the
    // earliest titled conversation - is decided from each conversation's earliest row instead,
    // which gives the same threads.
    std::vector<DirectThreadBuilder> builders;
    std::unordered_map<std::string, std::size_t> builderByKey;
    std::unordered_map<std::string, std::optional<std::string>> personByAlias;

    // A conversation's first row decides its thread: the person or alias it belongs to.
    auto firstRow = [&](std::size_t slot, const OrderKey &key) {
        Conversation &conversation = conversations[slot];
        if (conversation.seen) {
            conversation.first = std::min(conversation.first, key);
            return;
        }
        conversation.seen = true;
        conversation.first = key;
        if (!conversation.counterpart) return; // no counterpart: skipped
        const std::string &alias = *conversation.counterpart;

        auto [cached, unseen] = personByAlias.try_emplace(alias);
        if (unseen) cached->second = persons.personID(alias);
        const std::optional<std::string> &personID = cached->second;
        const std::string threadKey = personID ? "person:" + *personID : "alias:" + alias;
        auto [entry, created] = builderByKey.try_emplace(threadKey, builders.size());
        if (created) {
            DirectThreadBuilder builder;
            builder.personID = personID;
            if (personID) {
                if (const auto *person = persons.person(*personID)) {
                    builder.preferredAlias = person->preferredAlias;
                    builder.personName = person->displayName;
                }
            }
            builders.push_back(std::move(builder));
        }
        builders[entry->second].conversations.push_back(slot);
        conversation.builder = entry->second;
    };

    constexpr const char *kTextRows = "m.kind = 'text' AND m.text IS NOT NULL AND m.text != ''";
    std::string sql;
    if (period) {
        // Each conversation's earliest text row (from its index) decides the threads as a whole
        // read does; then only the period's rows are read, through the time index. One statement
        // seeks every conversation's first row: a statement each would cost its preparation.
        SQLCursor first(db, std::string("SELECT c.id, f.sent_at_us, f.id FROM conversation c\n"
                                        "JOIN message f ON f.id = (SELECT m.id FROM message m\n"
                                        "  WHERE m.conversation_id = c.id AND ") +
                                kTextRows +
                                "\n  ORDER BY m.sent_at_us, m.id LIMIT 1)\n"
                                "WHERE c.kind = 'direct' AND " +
                                sources);
        std::vector<std::optional<OrderKey>> firstKeys(conversations.size());
        while (first.step()) {
            auto conv = first.integer(0);
            auto sentAt = first.integer(1);
            auto messageID = first.integer(2);
            if (!conv || !sentAt || !messageID) continue;
            if (auto slot = slotOf.find(*conv)) firstKeys[*slot] = OrderKey{*sentAt, *messageID};
        }
        // In the conversations' order, as the threads' order among equals depends on it.
        for (std::size_t slot = 0; slot < conversations.size(); ++slot)
            if (firstKeys[slot]) firstRow(slot, *firstKeys[slot]);
        sql = std::string("SELECT m.conversation_id, m.id, m.sent_at_us, m.is_from_me, m.is_read, m.text\n"
                          "FROM message m\nWHERE m.sent_at_us BETWEEN ?1 AND ?2 AND ") +
              kTextRows;
    } else {
        // All conversations: one sequential pass over the message table alone, matched against
        // the conversations read above (following the conversation index instead jumps across
        // the whole file and is ten times slower). A few conversations: through the index.
        sql = conversationIDs
                  ? "SELECT c.id, m.id, m.sent_at_us, m.is_from_me, m.is_read, m.text\n"
                    "FROM conversation c\nJOIN message m ON m.conversation_id = c.id\n"
                    "WHERE c.kind = 'direct' AND " +
                        sources + " AND " + kTextRows + idFilter
                  : std::string("SELECT m.conversation_id, m.id, m.sent_at_us, m.is_from_me, m.is_read, "
                                "m.text\nFROM message m\nWHERE ") +
                        kTextRows;
    }
    // The period's ends as stored times, a microsecond wider on each side (a stored time rounds
    // to the nearest microsecond); each row is then held against the period itself.
    std::vector<SQLParam> params;
    if (period) params = {dates::corpusMicros(period->first) - 1, dates::corpusMicros(period->second) + 1};
    SQLCursor rows(db, sql, std::move(params));
    while (rows.step()) {
        auto conv = rows.integer(0);
        auto messageID = rows.integer(1);
        auto sentAt = rows.integer(2);
        if (!conv || !sentAt || !messageID) continue;
        auto slot = slotOf.find(*conv);
        if (!slot) continue; // not a direct conversation of an enabled source
        auto text = rows.text(5);
        if (!text) continue;
        const OrderKey key{*sentAt, *messageID};
        const Date date = dates::fromCorpusMicros(*sentAt);
        if (period) {
            if (date < period->first || period->second < date) continue;
        } else {
            firstRow(*slot, key);
        }
        const Conversation &conversation = conversations[*slot];
        if (!conversation.builder) continue;

        const bool fromMe = rows.isInteger(3, 1);
        const bool read = fromMe || rows.isInteger(4, 1);
        DirectThreadBuilder &builder = builders[*conversation.builder];
        builder.keys.push_back(key);
        builder.messages.push_back(RawMessage{date, fromMe, std::string(*text), read});
    }

    std::vector<ContactThread> threads;
    threads.reserve(builders.size());
    for (auto &builder : builders) {
        ContactThread thread;
        thread.personID = std::move(builder.personID);
        // The thread's handle and name come from its earliest conversation, and its name, when
        // the person has none, from the earliest conversation with a title.
        std::sort(
            builder.conversations.begin(), builder.conversations.end(),
            [&](std::size_t a, std::size_t b) { return conversations[a].first < conversations[b].first; });
        thread.handleID = builder.preferredAlias ? *builder.preferredAlias
                                                 : *conversations[builder.conversations.front()].counterpart;
        thread.displayName = builder.preferredAlias ? builder.personName : std::nullopt;
        for (std::size_t conv : builder.conversations) {
            if (thread.displayName) break;
            thread.displayName = conversations[conv].title;
        }
        sortByKeys(builder.keys, builder.messages);
        thread.messages = std::move(builder.messages);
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
    const std::string sources = enabledSources(m_store);
    const std::string idFilter = idCondition(conversationIDs);

    struct Group {
        std::string guid;
        std::optional<std::string> title; // absent when empty
        std::vector<std::string> participants;
        bool seen = false; // has a text or reaction row
        OrderKey first{};
        std::vector<OrderKey> keys; // one per message
        std::vector<GroupMessage> messages;
        std::vector<std::optional<std::string>> messageIDs; // one per message
        std::vector<std::pair<std::string, std::optional<std::string>>> laughReacts;
    };
    std::vector<Group> groups;
    ConversationIndex slotOf;
    {
        SQLCursor rows(db, "SELECT c.id, c.source_conversation_id, c.title FROM conversation c\n"
                           "WHERE c.kind = 'group' AND " +
                               sources + idFilter);
        while (rows.step()) {
            auto id = rows.integer(0);
            if (!id) continue;
            Group group;
            auto guid = rows.text(1);
            group.guid = guid ? std::string(*guid) : "conv-" + std::to_string(*id);
            group.title = rows.string(2);
            if (group.title && group.title->empty()) group.title.reset();
            slotOf.add(*id, groups.size());
            groups.push_back(std::move(group));
        }
    }
    if (groups.empty()) return {};

    // Rows in the engine's order, put in (sent_at_us, id) order per group afterwards; the
    // groups keep the order of their earliest rows.
    SQLCursor rows(db, "SELECT c.id, m.id, m.sent_at_us, m.kind, m.source_message_id, m.text,\n"
                       "m.sender_alias, m.is_from_me, m.assoc_type, m.assoc_target\n"
                       "FROM conversation c\n"
                       "JOIN message m ON m.conversation_id = c.id\n"
                       "WHERE c.kind = 'group' AND " +
                           sources + " AND m.kind IN ('text', 'tapback')" + idFilter);
    while (rows.step()) {
        auto conv = rows.integer(0);
        auto messageID = rows.integer(1);
        auto sentAt = rows.integer(2);
        if (!conv || !sentAt || !messageID) continue;
        auto slot = slotOf.find(*conv);
        if (!slot) continue;
        Group &group = groups[*slot];
        const OrderKey key{*sentAt, *messageID};
        group.first = group.seen ? std::min(group.first, key) : key;
        group.seen = true;

        // A message without a sender is the user's only when the row says so; one from
        // someone unrecorded gets the empty handle ("someone"), never "me".
        std::optional<std::string> sender = rows.string(6);
        if (!sender && !rows.isInteger(7, 1)) sender = std::string();

        auto kind = rows.text(3);
        if (kind && *kind == "tapback") {
            auto target = rows.text(9);
            if (rows.isInteger(8, kLaughReaction) && target)
                group.laughReacts.emplace_back(std::string(*target), std::move(sender));
            continue;
        }
        auto text = rows.text(5);
        if (!text || text->empty()) continue;
        group.keys.push_back(key);
        group.messageIDs.push_back(rows.string(4));
        group.messages.push_back(
            GroupMessage{dates::fromCorpusMicros(*sentAt), std::move(sender), std::string(*text)});
    }
    {
        SQLCursor participants(db, "SELECT p.conversation_id, p.alias\n"
                                   "FROM participant p\n"
                                   "JOIN conversation c ON c.id = p.conversation_id\n"
                                   "WHERE c.kind = 'group' AND " +
                                       sources + idFilter + "\nORDER BY p.rowid");
        while (participants.step()) {
            auto conv = participants.integer(0);
            auto alias = participants.text(1);
            if (!conv || !alias) continue;
            if (auto slot = slotOf.find(*conv)) groups[*slot].participants.emplace_back(*alias);
        }
    }

    std::vector<std::size_t> order; // groups with rows, by their earliest row
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i].seen) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return groups[a].first < groups[b].first; });

    std::vector<GroupThread> threads;
    for (std::size_t slot : order) {
        Group &group = groups[slot];
        if (static_cast<std::int64_t>(group.messages.size()) < minMessages) continue;
        if (group.participants.size() < 2) continue;

        std::map<std::string, std::int64_t> laughs;
        if (!group.laughReacts.empty()) {
            // Message id -> index of the latest message carrying it.
            std::vector<OrderKey> keys = group.keys;
            sortByKeys(keys, group.messageIDs);
            std::unordered_map<std::string_view, std::size_t> authorOf;
            for (std::size_t i = 0; i < group.messageIDs.size(); ++i)
                if (group.messageIDs[i]) authorOf[*group.messageIDs[i]] = i;
            sortByKeys(group.keys, group.messages);
            for (const auto &[target, reactor] : group.laughReacts) {
                auto found = authorOf.find(target);
                if (found == authorOf.end()) continue;
                const std::optional<std::string> &author = group.messages[found->second].senderHandle;
                if (author == reactor) continue; // the user on their own message, or a member on theirs
                laughs[author ? *author : GroupThread::meKey] += 1;
            }
        } else {
            sortByKeys(group.keys, group.messages);
        }
        threads.push_back(GroupThread{std::move(group.guid), std::move(group.title),
                                      std::move(group.participants), std::move(group.messages),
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
    const std::string sources = enabledSources(m_store);

    ConversationIDs directIDs;
    ConversationIDs groupIDs;
    db.forEachRow("SELECT c.id AS conv_id, c.kind AS kind,\n"
                  "c.source_conversation_id AS guid, p.alias AS alias\n"
                  "FROM conversation c\n"
                  "LEFT JOIN participant p ON p.conversation_id = c.id\n"
                  "WHERE c.id IN (" +
                      sqlIDList(affecting) + ") AND " + sources + "\nORDER BY c.id, p.rowid",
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
    for (const auto &key : delta.replacedDirectAliases)
        if (auto id = persons.personIDOf(key)) delta.replacedDirectPersonIDs.insert(std::move(*id));
    // Only the touched people are read, not everyone.
    for (const auto &id : delta.replacedDirectPersonIDs) {
        const auto person = persons.person(id);
        if (!person) continue;
        for (const auto &alias : person->aliases)
            delta.replacedDirectAliases.insert(AliasKey{alias.kind, alias.value});
        delta.replacedDirectAliases.insert(AliasKey::canonical(person->preferredAlias));
    }

    // The touched people's direct conversations. The participant rows are read alone, not joined
    // to every conversation; only the few that name a touched alias are checked for kind and source
    // (their groups are left out here, so the projection below sees as few as it did).
    ConversationIDs widened;
    if (!directIDs.empty()) {
        ConversationIDs named;
        SQLCursor rows(db, "SELECT conversation_id, alias FROM participant");
        while (rows.step()) {
            const auto conv = rows.integer(0);
            const auto alias = rows.text(1);
            if (!conv || !alias || named.contains(*conv)) continue;
            // A touched person's every alias is among the replaced ones (above).
            if (directIDs.contains(*conv) ||
                delta.replacedDirectAliases.contains(AliasKey::canonical(*alias)))
                named.insert(*conv);
        }
        if (!named.empty())
            db.forEachRow("SELECT c.id AS conv_id FROM conversation c\n"
                          "WHERE c.id IN (" +
                              sqlIDList(named) + ") AND c.kind = 'direct' AND " + sources,
                          {}, [&](const SQLRow &row) {
                              if (auto conv = row.integer("conv_id")) widened.insert(*conv);
                          });
    }

    delta.directThreads = oneToOneThreads(widened);
    delta.groupThreads = groupThreads(minGroupMessages, groupIDs);
    return delta;
}

bool CorpusProjection::requiresPersonResolution(const ConversationIDs &affecting) {
    if (affecting.empty()) return false;
    const std::string sources = enabledSources(m_store);
    std::vector<std::string> aliases;
    m_store.db().forEachRow("SELECT DISTINCT p.alias AS alias\n"
                            "FROM participant p\n"
                            "JOIN conversation c ON c.id = p.conversation_id\n"
                            "WHERE c.id IN (" +
                                sqlIDList(affecting) + ") AND " + sources,
                            {}, [&](const SQLRow &row) {
                                if (const std::string *alias = row.stringRef("alias"))
                                    aliases.push_back(*alias);
                            });
    CorpusPersons persons(m_store);
    return std::any_of(aliases.begin(), aliases.end(), [&](const std::string &alias) {
        return !persons.personIDOf(AliasKey::canonical(alias));
    });
}

} // namespace brevane
