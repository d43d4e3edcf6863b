/*
 * Turns the rows of a Messages database into threads ready for analysis, one path for one-to-one
 * chats and one for groups. Both run a query ordered by date, take each row's text from its text
 * column or its attributed body, gather the messages per handle or per chat, and then sort the
 * finished threads by message count. The group path holds laugh reactions back until every row is
 * read, because a reaction counts for the author of the message it points at. The two methods
 * share only the connection and can be called in any order.
 */
#include "Brevane/sources/MessageStore.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/sources/AppleDate.hpp"
#include "Brevane/sources/TypedStream.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace brevane {

namespace {

// The group query spells this number out again in its IN list, so the two must change together.
constexpr std::int64_t kLaughReaction = 2003;

// The text column when it holds text (an empty text skips the row without looking at the body),
// else the text of the attributed body; none when there is no non-empty text.
std::optional<std::string> messageText(const SQLRow &row) {
    if (const std::string *text = row.stringRef("text")) {
        if (text->empty()) return std::nullopt;
        return *text;
    }
    if (const Bytes *body = row.blobRef("body")) {
        auto extracted = TypedStream::extractText(*body);
        if (extracted && !extracted->empty()) return extracted;
    }
    return std::nullopt;
}

// A missing value and an empty one both come back as none, so callers never see an empty display
// name.
std::optional<std::string> nonEmpty(const SQLRow &row, std::string_view column) {
    const std::string *value = row.stringRef(column);
    if (!value || value->empty()) return std::nullopt;
    return *value;
}

// "p:0/GUID" -> "GUID"; "bp:GUID" -> "GUID"; anything else as it is.
std::string laughTarget(const std::string &associated) {
    const auto slash = associated.find('/');
    if (slash != std::string::npos) return associated.substr(slash + 1);
    if (text::startsWith(associated, "bp:")) return associated.substr(3);
    return associated;
}

// What one group chat gathers while the rows go by. Reactions wait here as pairs, since their
// target's author can be looked up reliably only once senderByMessageGUID is complete.
struct Builder {
    std::string guid;
    std::optional<std::string> displayName;
    std::vector<GroupMessage> messages;
    std::unordered_map<std::string, std::optional<std::string>> senderByMessageGUID; // absent = the user
    std::vector<std::pair<std::string, std::optional<std::string>>> laughReacts;     // (target, reactor)
};

} // namespace

MessageStore::MessageStore(const std::string &dbPath) : m_db(dbPath, true) {}

std::vector<ContactThread> MessageStore::oneToOneThreads() {
    struct Entry {
        std::optional<std::string> displayName;
        std::vector<RawMessage> messages;
    };
    // Keyed by handle, not by chat, so several chats with the same handle merge into one thread.
    // The map has no order of its own; the list beside it keeps the order in which handles first
    // appear.
    std::unordered_map<std::string, Entry> byHandle;
    std::vector<std::string> order;

    // The ORDER BY is what puts each thread's messages oldest first; nothing sorts them later.
    const std::vector<SQLRow> rows =
        m_db.query("SELECT h.id AS handle, c.display_name AS display_name,\n"
                   "       m.text AS text, m.attributedBody AS body,\n"
                   "       m.date AS date, m.is_from_me AS is_from_me, m.is_read AS is_read\n"
                   "FROM chat c\n"
                   "JOIN chat_handle_join chj ON chj.chat_id = c.ROWID\n"
                   "JOIN handle h ON h.ROWID = chj.handle_id\n"
                   "JOIN chat_message_join cmj ON cmj.chat_id = c.ROWID\n"
                   "JOIN message m ON m.ROWID = cmj.message_id\n"
                   "WHERE c.style = 45\n"
                   "  AND m.associated_message_type = 0\n"
                   "  AND m.item_type = 0\n"
                   "ORDER BY m.date ASC");
    for (const auto &row : rows) {
        const std::string *handle = row.stringRef("handle");
        auto date = row.integer("date");
        if (!handle || !date) continue;
        auto text = messageText(row);
        if (!text) continue;
        // A NULL flag compares unequal to 1, so such a message counts as received.
        const bool isFromMe = row.integer("is_from_me") == std::optional<std::int64_t>(1);
        // The user's own messages count as read whatever their is_read column says.
        const bool isRead = isFromMe || row.integer("is_read") == std::optional<std::int64_t>(1);

        // Reached only by rows that have text, so no thread can end up without messages. The
        // display name comes from the first such row of the handle; later rows don't change it.
        auto [it, inserted] = byHandle.try_emplace(*handle);
        if (inserted) {
            order.push_back(*handle);
            it->second.displayName = nonEmpty(row, "display_name");
        }
        it->second.messages.push_back(RawMessage{AppleDate::date(*date), isFromMe, std::move(*text), isRead});
    }

    std::vector<ContactThread> threads;
    threads.reserve(order.size());
    for (auto &handle : order) {
        Entry &entry = byHandle.at(handle);
        threads.push_back(
            ContactThread{handle, std::move(entry.displayName), std::nullopt, std::move(entry.messages)});
    }
    // A stable sort keeps handles with equally many messages in order of their earliest kept
    // message.
    std::stable_sort(threads.begin(), threads.end(), [](const ContactThread &a, const ContactThread &b) {
        return a.messages.size() > b.messages.size();
    });
    return threads;
}

std::vector<GroupThread> MessageStore::groupThreads(std::int64_t minMessages) {
    // Ordered by chat row id, which later decides the order of groups with equal message counts.
    std::map<std::int64_t, Builder> builders;
    // The LEFT JOIN keeps messages whose handle_id matches no handle; a plain join would drop them
    // from the group.
    const std::vector<SQLRow> rows = m_db.query("SELECT c.ROWID AS chat_rowid, c.guid AS chat_guid,\n"
                                                "       c.display_name AS display_name,\n"
                                                "       h.id AS sender, m.guid AS guid,\n"
                                                "       m.associated_message_guid AS assoc_guid,\n"
                                                "       m.associated_message_type AS assoc_type,\n"
                                                "       m.text AS text, m.attributedBody AS body,\n"
                                                "       m.date AS date, m.is_from_me AS is_from_me\n"
                                                "FROM chat c\n"
                                                "JOIN chat_message_join cmj ON cmj.chat_id = c.ROWID\n"
                                                "JOIN message m ON m.ROWID = cmj.message_id\n"
                                                "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
                                                "WHERE c.style = 43\n"
                                                "  AND m.item_type = 0\n"
                                                "  AND m.associated_message_type IN (0, 2003)\n"
                                                "ORDER BY m.date ASC");
    for (const auto &row : rows) {
        auto chat = row.integer("chat_rowid");
        auto date = row.integer("date");
        if (!chat || !date) continue;
        Builder &builder = builders[*chat];
        // An empty guid marks a builder not yet filled in. A chat with row id 7 and no stored guid
        // becomes "chat-7".
        if (builder.guid.empty()) {
            const std::string *guid = row.stringRef("chat_guid");
            builder.guid = guid ? *guid : "chat-" + std::to_string(*chat);
            builder.displayName = nonEmpty(row, "display_name");
        }
        std::optional<std::string> sender;
        if (row.integer("is_from_me") != std::optional<std::int64_t>(1)) sender = row.string("sender");

        // Reactions leave the loop here, before the text step, so they never count as messages.
        // One without a target is dropped.
        if (row.integer("assoc_type") == std::optional<std::int64_t>(kLaughReaction)) {
            if (const std::string *associated = row.stringRef("assoc_guid"))
                builder.laughReacts.emplace_back(laughTarget(*associated), std::move(sender));
            continue;
        }
        auto text = messageText(row);
        if (!text) continue;
        // Copies the sender, and has to come before the next line, which moves it away.
        if (const std::string *guid = row.stringRef("guid")) builder.senderByMessageGUID[*guid] = sender;
        builder.messages.push_back(GroupMessage{AppleDate::date(*date), std::move(sender), std::move(*text)});
    }

    // Membership comes from the join table and not from the senders, so members who never wrote
    // are included. One query covers all chats; lists of chats without a builder are simply not
    // looked up.
    std::unordered_map<std::int64_t, std::vector<std::string>> participants;
    m_db.forEachRow("SELECT chj.chat_id AS chat_id, h.id AS handle\n"
                    "FROM chat_handle_join chj\n"
                    "JOIN handle h ON h.ROWID = chj.handle_id",
                    {}, [&](const SQLRow &row) {
                        auto chat = row.integer("chat_id");
                        const std::string *handle = row.stringRef("handle");
                        if (!chat || !handle) return;
                        auto &list = participants[*chat];
                        // Two handle rows with the same id count as one participant, which matters
                        // for the minimum of two below.
                        if (std::find(list.begin(), list.end(), *handle) == list.end())
                            list.push_back(*handle);
                    });

    std::vector<GroupThread> threads;
    for (auto &[chat, builder] : builders) {
        // Only text messages count towards the minimum; a group with 3 texts and 10 laughs has 3.
        if (static_cast<std::int64_t>(builder.messages.size()) < minMessages) continue;
        auto members = participants.find(chat);
        if (members == participants.end() || members->second.size() < 2) continue;

        // Laughs received, keyed by the message's author. If A wrote a message and B, the user and
        // A each laughed at it, A gets 2: the user's empty reactor differs from A, while A's own
        // laugh is skipped.
        std::map<std::string, std::int64_t> laughs;
        for (const auto &[target, reactor] : builder.laughReacts) {
            auto found = builder.senderByMessageGUID.find(target);
            if (found == builder.senderByMessageGUID.end()) continue; // not a text message of this chat
            const std::optional<std::string> &author = found->second;
            if (!author) {
                if (!reactor) continue; // the user laughing at their own message
                ++laughs[std::string(GroupThread::meKey)];
            } else {
                if (reactor == author) continue; // a member laughing at their own message
                ++laughs[*author];
            }
        }
        // The builder is emptied by these moves, which is fine because each is visited once; the
        // laughs had to be counted first.
        GroupThread thread;
        thread.guid = std::move(builder.guid);
        thread.name = std::move(builder.displayName);
        thread.participants = members->second;
        thread.messages = std::move(builder.messages);
        thread.laughReactions = std::move(laughs);
        threads.push_back(std::move(thread));
    }
    std::stable_sort(threads.begin(), threads.end(), [](const GroupThread &a, const GroupThread &b) {
        return a.messages.size() > b.messages.size();
    });
    return threads;
}

} // namespace brevane
