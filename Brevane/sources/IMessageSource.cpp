#include "Brevane/sources/IMessageSource.hpp"

#include "Brevane/sources/AppleDate.hpp"
#include "Brevane/sources/DatabaseCopier.hpp"
#include "Brevane/sources/SQLiteDB.hpp"
#include "Brevane/sources/TypedStream.hpp"

#include <algorithm>
#include <charconv>

namespace brevane {

namespace {

// Both read by column position below.
constexpr const char *kParticipantsSQL = "SELECT chj.chat_id AS chat_id, h.id AS handle\n"
                                         "FROM chat_handle_join chj\n"
                                         "JOIN handle h ON h.ROWID = chj.handle_id";

constexpr const char *kChatsSQL = "SELECT c.ROWID AS chat_rowid, c.guid AS chat_guid, c.style AS style,\n"
                                  "c.display_name AS display_name\n"
                                  "FROM chat c\n"
                                  "WHERE c.style IN (43, 45)";

constexpr const char *kMessagesSQL = "SELECT cmj.chat_id AS chat_rowid,\n"
                                     "h.id AS sender, m.ROWID AS message_rowid, m.guid AS guid,\n"
                                     "m.associated_message_guid AS assoc_guid,\n"
                                     "m.associated_message_type AS assoc_type,\n"
                                     "m.text AS text, m.attributedBody AS body,\n"
                                     "m.date AS date, m.is_from_me AS is_from_me,\n"
                                     "m.is_read AS is_read, m.date_retracted AS date_retracted\n"
                                     "FROM message m\n"
                                     "JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
                                     "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
                                     "WHERE m.item_type = 0\n"
                                     "AND m.associated_message_type IN (0, 2003)\n";

// After a watermark: the messages past its row id, then those at or below it dated in the
// look-back window; each range sought by its own index (written as one OR, the engine walks the
// whole date index instead). The two parts never share a message.
constexpr const char *kPastFloor = "AND m.ROWID > ?1\n";
constexpr const char *kInWindowAtOrBelowFloor = "AND m.date >= ?2 AND m.ROWID <= ?1\n";

// The tables every read below needs; a database without them belongs to another application.
constexpr const char *kTablesSQL =
    "SELECT COUNT(*) AS found FROM sqlite_master WHERE type = 'table'\n"
    "AND name IN ('handle', 'chat', 'chat_handle_join', 'message', 'chat_message_join')";
constexpr std::int64_t kTableCount = 5;

constexpr const char *kMaxRowIDSQL = "SELECT MAX(ROWID) AS max_rowid FROM message";

constexpr std::int64_t kLaughReaction = 2003;

} // namespace

IMessageSource::IMessageSource(std::string chatDBPath, double lookback, Date now,
                               std::filesystem::path temporaryDirectory)
    : m_chatDBPath(std::move(chatDBPath)), m_lookback(lookback), m_now(now),
      m_temporaryDirectory(std::move(temporaryDirectory)) {}

std::optional<std::int64_t> IMessageSource::rowIDFloor(const std::optional<Watermark> &watermark) {
    if (!watermark) return std::nullopt;
    std::string_view text = watermark->value;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parse with the sign so that the most negative value stays in range.
    std::string signedText = negative ? "-" : "";
    signedText += text;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

std::string IMessageSource::reactionTarget(const std::string &associatedGuid) {
    if (auto slash = associatedGuid.find('/'); slash != std::string::npos)
        return associatedGuid.substr(slash + 1);
    if (associatedGuid.starts_with("bp:")) return associatedGuid.substr(3);
    return associatedGuid;
}

std::string IMessageSource::messagesSQL(bool sinceWatermark) {
    if (!sinceWatermark) return std::string(kMessagesSQL) + "ORDER BY m.date ASC, m.ROWID ASC";
    return std::string(kMessagesSQL) + kPastFloor + "UNION ALL\n" + kMessagesSQL + kInWindowAtOrBelowFloor +
           "ORDER BY date ASC, message_rowid ASC";
}

SourceBatch IMessageSource::read(const std::optional<Watermark> &since) {
    SourceBatchCollector collector;
    readInParts(since, collector);
    return collector.take();
}

void IMessageSource::readInParts(const std::optional<Watermark> &since, SourceBatchSink &sink) {
    DatabaseCopier::ReadableCopy copy(m_chatDBPath, m_temporaryDirectory);
    try {
        readCopy(copy.path(), since, sink);
    } catch (const SQLiteError &e) {
        const SQLiteError named = e.naming("the copy of the Messages database");
        if (named.fileIsUnusable()) throw NotAMessagesDatabase(named.what());
        throw named;
    }
}

void IMessageSource::readCopy(const std::filesystem::path &copy, const std::optional<Watermark> &since,
                              SourceBatchSink &sink) const {
    SQLiteDB db(copy.string(), true);
    // The copy is private and never written: map it instead of reading it page by page.
    db.execute("PRAGMA mmap_size = 1073741824");
    if (db.query(kTablesSQL).front().integer("found") != kTableCount)
        throw NotAMessagesDatabase("the copy of the Messages database has no Messages tables");
    std::vector<SourceConversation> conversations;

    auto floor = rowIDFloor(since);
    std::int64_t cutoff = dates::clampToInt64((m_now.seconds - m_lookback) * 1'000'000'000.0);

    // Every chat's handles as (chat, handle) pairs, sorted and without repeats: each chat's run is
    // then its aliases in byte order, read in place with no per-chat set.
    std::vector<std::pair<std::int64_t, std::string>> handles;
    db.forEachCursor(kParticipantsSQL, {}, [&](const SQLCursor &row) {
        auto chat = row.integer(0);
        auto handle = row.text(1);
        if (chat && handle) handles.emplace_back(*chat, *handle);
    });
    if (!std::is_sorted(handles.begin(), handles.end())) std::sort(handles.begin(), handles.end());
    handles.erase(std::unique(handles.begin(), handles.end()), handles.end());

    // Each chat's conversation id by the chat's row id, sorted for the messages below to look up.
    // One block rather than a map's node a chat: freeing tens of thousands of nodes cost a read
    // of one new message more than the rest of its chats.
    std::vector<std::pair<std::int64_t, std::string>> conversationByChat;
    db.forEachCursor(kChatsSQL, {}, [&](const SQLCursor &row) {
        auto rowID = row.integer(0);
        auto style = row.integer(2);
        if (!rowID || !style) return;
        SourceConversation conversation;
        conversation.kind = *style == 43 ? ConversationKind::group : ConversationKind::direct;
        const auto guid = row.text(1);
        conversation.sourceConversationID = guid ? std::string(*guid) : "chat-" + std::to_string(*rowID);
        if (const auto name = row.text(3); name && !name->empty()) conversation.title = std::string(*name);
        auto first =
            std::lower_bound(handles.begin(), handles.end(), *rowID,
                             [](const auto &entry, std::int64_t chat) { return entry.first < chat; });
        auto last =
            std::find_if(first, handles.end(), [&](const auto &entry) { return entry.first != *rowID; });
        conversation.participantAliases.reserve(static_cast<std::size_t>(last - first));
        for (auto at = first; at != last; ++at)
            conversation.participantAliases.push_back(at->second);
        conversationByChat.emplace_back(*rowID, conversation.sourceConversationID);
        conversations.push_back(std::move(conversation));
    });
    sink.onConversations(std::move(conversations));
    const auto byChat = [](const auto &entry, std::int64_t chat) { return entry.first < chat; };
    if (!std::is_sorted(conversationByChat.begin(), conversationByChat.end()))
        std::sort(conversationByChat.begin(), conversationByChat.end());

    std::vector<SourceMessage> part;
    part.reserve(kMessagesPerPart);
    // Rows are read in place (no per-row copy of every column); the column positions are looked
    // up once, at the first row.
    struct Columns {
        int chat, sender, rowID, guid, assocGuid, assocType, text, body, date, isFromMe, isRead, retracted;
    };
    std::optional<Columns> at;
    std::optional<std::int64_t> lastRowID; // the highest row id handed out
    db.forEachCursor(
        messagesSQL(floor.has_value()),
        floor ? std::vector<SQLParam>{*floor, cutoff} : std::vector<SQLParam>{}, [&](const SQLCursor &row) {
            if (!at)
                at =
                    Columns{row.column("chat_rowid"), row.column("sender"),     row.column("message_rowid"),
                            row.column("guid"),       row.column("assoc_guid"), row.column("assoc_type"),
                            row.column("text"),       row.column("body"),       row.column("date"),
                            row.column("is_from_me"), row.column("is_read"),    row.column("date_retracted")};
            auto chat = row.integer(at->chat);
            if (!chat) return;
            const auto conversation =
                std::lower_bound(conversationByChat.begin(), conversationByChat.end(), *chat, byChat);
            if (conversation == conversationByChat.end() || conversation->first != *chat) return;
            auto rowID = row.integer(at->rowID);
            auto date = row.integer(at->date);
            if (!rowID || !date) return;

            SourceMessage message;
            message.sourceConversationID = conversation->second;
            message.isFromMe = row.integer(at->isFromMe) == 1;
            if (!message.isFromMe) message.senderAlias = row.string(at->sender);
            message.sentAt = AppleDate::date(*date);
            auto guid = row.string(at->guid);
            message.sourceMessageID = guid ? std::move(*guid) : "rowid-" + std::to_string(*rowID);
            message.isRead = message.isFromMe || row.integer(at->isRead) == 1;

            if (row.integer(at->assocType) == kLaughReaction) {
                auto target = row.string(at->assocGuid);
                if (!target) return;
                message.kind = ArchiveMessageKind::tapback;
                message.assocType = kLaughReaction;
                message.assocTargetID = reactionTarget(*target);
            } else if (auto retracted = row.integer(at->retracted); retracted && *retracted != 0) {
                message.kind = ArchiveMessageKind::tombstone;
            } else {
                std::optional<std::string> candidate;
                if (row.isText(at->text))
                    candidate = row.string(at->text);
                else if (auto body = row.blob(at->body))
                    candidate = TypedStream::extractText(*body);
                if (candidate && !candidate->empty()) {
                    message.kind = ArchiveMessageKind::text;
                    message.text = std::move(candidate);
                } else {
                    message.kind = ArchiveMessageKind::unknown;
                }
            }
            part.push_back(std::move(message));
            if (!lastRowID || *rowID > *lastRowID) lastRowID = *rowID;
            if (part.size() == kMessagesPerPart) {
                sink.onMessages(std::move(part));
                part = {};
                part.reserve(kMessagesPerPart);
            }
        });
    sink.onMessages(std::move(part));

    // The watermark never runs ahead of the rows handed out: the highest row id returned, or the
    // floor when nothing above it was, so that a row this read did not return (one a torn copy
    // lacked, or one passed over) is read next time. Only a table that ends below the floor (a
    // database started afresh) takes the watermark down to its own last row, as before.
    std::optional<std::int64_t> mark = floor;
    if (lastRowID && (!mark || *lastRowID > *mark)) mark = lastRowID;
    auto maxRows = db.query(kMaxRowIDSQL);
    if (!maxRows.empty())
        if (auto maxRowID = maxRows.front().integer("max_rowid"); maxRowID && floor && *floor > *maxRowID)
            mark = maxRowID;
    std::optional<Watermark> watermark;
    if (mark) watermark = Watermark{std::to_string(*mark)};
    sink.onEnd(std::move(watermark));
}

} // namespace brevane
