/*
 * Turns one read of the WhatsApp databases into a batch of conversations, messages and a new
 * watermark. read wraps readCopies, which parses the old watermark, reads a copy of the chat
 * database, then does the same for the call history when that file exists. The chat read goes
 * first because its conversation ids tell the call read which conversations it need not create.
 * The suffix of a JID decides the conversation kind, the alias and whether a session or call is
 * kept. The two marks restart independently, so a reset call table does not force the messages to
 * be read again.
 */
#include "Brevane/sources/WhatsAppSource.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/sources/AliasKey.hpp"
#include "Brevane/sources/AppleDate.hpp"
#include "Brevane/sources/DatabaseCopier.hpp"
#include "Brevane/sources/SQLiteDB.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <unordered_map>

namespace brevane {

namespace {

constexpr std::string_view kIndividualSuffix = "@s.whatsapp.net";
constexpr std::string_view kGroupSuffix = "@g.us";
constexpr std::string_view kLidSuffix = "@lid";

// WhatsApp message types that count as media.
constexpr std::array<std::int64_t, 8> kMediaTypes{1, 2, 3, 7, 8, 9, 11, 13};
constexpr std::int64_t kTombstoneType = 14;

bool isMediaType(std::int64_t type) {
    for (auto t : kMediaTypes)
        if (t == type) return true;
    return false;
}

// The form is told from the suffix alone. Sessions and calls whose JID comes out as other are left
// out of the batch.
enum class JidForm { individual, lid, group, other };

JidForm formOf(std::string_view jid) {
    if (text::endsWith(jid, kIndividualSuffix)) return JidForm::individual;
    if (text::endsWith(jid, kLidSuffix)) return JidForm::lid;
    if (text::endsWith(jid, kGroupSuffix)) return JidForm::group;
    return JidForm::other;
}

// Optional sign, then at least one ASCII digit, within the signed 64-bit range.
std::optional<std::int64_t> parseInt64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // A lone sign leaves nothing to parse; without this second check "-" would come back as 0.
    if (s.empty()) return std::nullopt;
    // Accumulate as a negative number so the minimum value fits.
    std::int64_t value = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // The division truncates toward zero, so this refuses exactly the digits that would pass
        // the minimum. With value at -922337203685477580, digit 8 gives that same number as the
        // limit and is accepted, while digit 9 gives -922337203685477579 and is refused.
        if (value < (min + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so "9223372036854775808" without a minus sign
        // is refused instead of overflowing in the negation.
        if (value == min) return std::nullopt;
        value = -value;
    }
    return value;
}

// A group leaves here without participants. readChatStorage fills them in from the member table,
// while a group first met in the call history keeps the empty list.
SourceConversation conversationFor(const std::string &jid, JidForm form) {
    SourceConversation conversation;
    conversation.sourceConversationID = jid;
    conversation.kind = form == JidForm::group ? ConversationKind::group : ConversationKind::direct;
    if (form != JidForm::group)
        if (auto alias = WhatsAppSource::alias(jid)) conversation.participantAliases.push_back(*alias);
    return conversation;
}

// The SQL must name its result column max_pk. MAX over an empty table yields one row holding NULL,
// which also ends as 0, and the callers do not take 0 as a sign of a reset.
std::int64_t tableMark(SQLiteDB &db, const char *sql) {
    auto rows = db.query(sql);
    if (rows.empty()) return 0;
    return rows.front().integer("max_pk").value_or(0);
}

bool isQueryAllowed(unsigned char c) {
    // What the platform's URL builder leaves unescaped in a query item value: unreserved,
    // sub-delimiters except "&", and ":@/?".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // An ampersand would end the value and start another parameter, and a bare percent sign would
    // read as an escape, so neither is in this set; they come out as "%26" and "%25".
    return std::string_view("-._~!$'()*+,;=:@/?").find(static_cast<char>(c)) != std::string_view::npos;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes one escape per byte: "é" turns into
// "%C3%A9". The loop variable is unsigned so that bytes from 0x80 up give table indexes of 0 to 15
// and not negative ones.
std::string percentEncodeQueryValue(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (isQueryAllowed(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

} // namespace

std::optional<WhatsAppSource::CombinedWatermark>
WhatsAppSource::CombinedWatermark::parse(std::string_view text) {
    if (text.empty() || text[0] != 'm') return std::nullopt;
    const auto c = text.find('c');
    if (c == std::string_view::npos) return std::nullopt;
    // For "m1520c37" the 'c' stands at index 5, so four characters after the 'm' form "1520" and
    // the rest is "37". If either part is empty or holds a stray character, parseInt64 fails and
    // the whole mark is rejected.
    const std::string_view messagePart = text.substr(1, c - 1);
    const std::string_view callPart = text.substr(c + 1);
    auto message = parseInt64(messagePart);
    auto call = parseInt64(callPart);
    if (!message || !call) return std::nullopt;
    return CombinedWatermark{*message, *call};
}

std::string WhatsAppSource::CombinedWatermark::text() const {
    std::string out = "m";
    out += std::to_string(messageMark);
    out += 'c';
    out += std::to_string(callMark);
    return out;
}

WhatsAppSource::WhatsAppSource(std::filesystem::path containerURL, double lookback, Date now,
                               std::filesystem::path temporaryDirectory)
    : m_containerURL(std::move(containerURL)), m_lookback(lookback), m_now(now),
      m_temporaryDirectory(std::move(temporaryDirectory)) {}

std::filesystem::path WhatsAppSource::defaultContainerURL(const PlatformPaths &paths) {
    return paths.whatsappContainer;
}

bool WhatsAppSource::isInstalled(const std::filesystem::path &containerURL) {
    std::error_code ec;
    // The error_code overload does not throw on a failed lookup, so a container that cannot be
    // examined counts as not installed.
    return std::filesystem::exists(containerURL / "ChatStorage.sqlite", ec);
}

std::optional<std::string> WhatsAppSource::alias(std::string_view jid) {
    switch (formOf(jid)) {
    case JidForm::individual: {
        std::string digits = text::digits(jid.substr(0, jid.find('@')));
        if (digits.empty()) return std::nullopt;
        return "+" + digits;
    }
    case JidForm::lid:
        // Kept whole with its suffix, so that its digits cannot be taken for a phone number.
        return std::string(jid);
    case JidForm::group:
    case JidForm::other:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> WhatsAppSource::sendURL(std::string_view handle, std::string_view body) {
    const AliasKey key = AliasKey::canonical(handle);
    // The handle is judged in its canonical form, so one that does not come out as a phone key
    // gets no link.
    if (key.kind != AliasKey::Kind::phone || key.value.empty()) return std::nullopt;
    std::string url = "whatsapp://send?phone=" + percentEncodeQueryValue(key.value);
    if (!body.empty()) url += "&text=" + percentEncodeQueryValue(body);
    return url;
}

SourceBatch WhatsAppSource::read(const std::optional<Watermark> &since) {
    try {
        return readCopies(since);
    } catch (const SQLiteError &e) {
        // Only the database error is reworded here; file errors from the copier pass through
        // unchanged.
        throw e.naming("the copy of the WhatsApp database");
    }
}

SourceBatch WhatsAppSource::readCopies(const std::optional<Watermark> &since) {
    std::optional<CombinedWatermark> mark;
    // A watermark that does not parse leaves mark empty, which both readers treat as a first read
    // that starts from the beginning.
    if (since) mark = CombinedWatermark::parse(since->value);

    ChatRead chats;
    {
        // The inner block ends the copy's life once the rows are in memory, before the call
        // history is copied. The connection is local to readChatStorage, so it is closed before
        // the copy goes away.
        DatabaseCopier::ReadableCopy copy(m_containerURL / "ChatStorage.sqlite", m_temporaryDirectory);
        chats = readChatStorage(copy.path().string(), mark);
    }

    CallRead calls;
    // Carried over for the case where the call history file is absent, so that calls already
    // handed out are not read again if the file comes back.
    calls.callMark = mark ? mark->callMark : 0;
    const auto callHistory = m_containerURL / "CallHistory.sqlite";
    std::error_code ec;
    if (std::filesystem::exists(callHistory, ec)) {
        // These ids must be collected before chats.conversations is moved into the batch below.
        std::set<std::string> known;
        for (const auto &conversation : chats.conversations)
            known.insert(conversation.sourceConversationID);
        DatabaseCopier::ReadableCopy copy(callHistory, m_temporaryDirectory);
        calls = readCallHistory(copy.path().string(), mark, known);
    }

    SourceBatch batch;
    batch.conversations = std::move(chats.conversations);
    batch.conversations.insert(batch.conversations.end(),
                               std::make_move_iterator(calls.conversations.begin()),
                               std::make_move_iterator(calls.conversations.end()));
    batch.messages = std::move(chats.messages);
    batch.messages.insert(batch.messages.end(), std::make_move_iterator(calls.messages.begin()),
                          std::make_move_iterator(calls.messages.end()));
    batch.watermark = Watermark{CombinedWatermark{chats.messageMark, calls.callMark}.text()};
    return batch;
}

// Three passes in a fixed order: group members, sessions, messages. The sessions need the member
// sets, and the messages need the session map to find their conversation.
WhatsAppSource::ChatRead
WhatsAppSource::readChatStorage(const std::string &snapshotPath,
                                const std::optional<CombinedWatermark> &since) const {
    SQLiteDB db(snapshotPath, true);
    // Messages from this second on are returned even when their key is below the mark. With a
    // lookback of 3600, a message dated half an hour before now comes back a second time.
    const std::int64_t cutoff = dates::clampToInt64(m_now.adding(-m_lookback).seconds);

    // A set for each session drops repeated members and sorts them, so the participant list does
    // not depend on the order of the member rows.
    std::map<std::int64_t, std::set<std::string>> members;
    db.forEachRow("SELECT ZCHATSESSION AS session_pk, ZMEMBERJID AS jid\n"
                  "FROM ZWAGROUPMEMBER WHERE ZCHATSESSION IS NOT NULL\n"
                  "ORDER BY Z_PK",
                  {}, [&](const SQLRow &row) {
                      auto session = row.integer("session_pk");
                      const std::string *jid = row.stringRef("jid");
                      if (!session || !jid) return;
                      if (auto alias = WhatsAppSource::alias(*jid)) members[*session].insert(*alias);
                  });

    ChatRead out;
    std::unordered_map<std::int64_t, std::string> sessions;
    db.forEachRow("SELECT Z_PK AS pk, ZCONTACTJID AS jid, ZPARTNERNAME AS partner_name\n"
                  "FROM ZWACHATSESSION WHERE ZCONTACTJID IS NOT NULL\n"
                  "ORDER BY Z_PK",
                  {}, [&](const SQLRow &row) {
                      auto pk = row.integer("pk");
                      const std::string *jid = row.stringRef("jid");
                      if (!pk || !jid) return;
                      const JidForm form = formOf(*jid);
                      // Leaving the session out of the map also drops its messages, because the
                      // message pass skips a session it cannot find there.
                      if (form == JidForm::other) return;
                      sessions[*pk] = *jid;
                      SourceConversation conversation = conversationFor(*jid, form);
                      const std::string *partner = row.stringRef("partner_name");
                      if (partner && !partner->empty()) conversation.title = *partner;
                      if (form == JidForm::group) {
                          auto found = members.find(*pk);
                          if (found != members.end())
                              conversation.participantAliases.assign(found->second.begin(),
                                                                     found->second.end());
                      }
                      out.conversations.push_back(std::move(conversation));
                  });

    const std::int64_t tableMessageMark = tableMark(db, "SELECT MAX(Z_PK) AS max_pk FROM ZWAMESSAGE");
    // A highest key below the mark means the mark no longer fits the table, so reading starts
    // over. With a mark of 1520, a highest key of 900 restarts from 0, while an empty table keeps
    // 1520.
    const bool restart = !since || (tableMessageMark > 0 && tableMessageMark < since->messageMark);
    const std::int64_t startMark = restart ? 0 : since->messageMark;

    std::optional<std::int64_t> lastPK; // the highest key handed out
    std::vector<SQLParam> messageParams;
    // A NULL here makes the condition on ?1 true, which lifts the key limit and the date limit
    // together for a restart.
    messageParams.push_back(restart ? SQLParam::null() : SQLParam(since->messageMark));
    messageParams.emplace_back(cutoff);
    db.forEachRow("SELECT m.Z_PK AS pk, m.ZSTANZAID AS stanza, m.ZCHATSESSION AS session_pk,\n"
                  "       m.ZFROMJID AS from_jid, m.ZISFROMME AS is_from_me, m.ZMESSAGEDATE AS date,\n"
                  "       m.ZMESSAGETYPE AS type, m.ZTEXT AS text, gm.ZMEMBERJID AS member_jid\n"
                  "FROM ZWAMESSAGE m\n"
                  "LEFT JOIN ZWAGROUPMEMBER gm ON gm.Z_PK = m.ZGROUPMEMBER\n"
                  "WHERE m.ZCHATSESSION IS NOT NULL\n"
                  "  AND (?1 IS NULL OR m.Z_PK > ?1 OR m.ZMESSAGEDATE >= ?2)\n"
                  "ORDER BY m.ZMESSAGEDATE ASC, m.Z_PK ASC",
                  messageParams, [&](const SQLRow &row) {
                      auto pk = row.integer("pk");
                      auto session = row.integer("session_pk");
                      auto date = row.integer("date");
                      if (!pk || !session || !date) return;
                      auto found = sessions.find(*session);
                      if (found == sessions.end()) return;
                      const std::string &jid = found->second;

                      SourceMessage message;
                      message.sourceConversationID = jid;
                      // Lookback hands out some rows twice, so the id is built from stored values
                      // and comes out the same each time. The JID in front keeps equal stanza ids
                      // of two chats apart.
                      if (const std::string *stanza = row.stringRef("stanza"))
                          message.sourceMessageID = jid + "/" + *stanza;
                      else
                          message.sourceMessageID = "pk-" + std::to_string(*pk);

                      if (row.integer("is_from_me") == std::optional<std::int64_t>(1)) {
                          message.isFromMe = true;
                      } else {
                          // In a group the from JID can be that of the group, which has no alias;
                          // the joined member row then supplies the sender. If neither yields an
                          // alias, the message goes out without a sender.
                          const std::string *from = row.stringRef("from_jid");
                          std::optional<std::string> sender =
                              from ? WhatsAppSource::alias(*from) : std::nullopt;
                          if (!sender)
                              if (const std::string *member = row.stringRef("member_jid"))
                                  sender = WhatsAppSource::alias(*member);
                          message.senderAlias = std::move(sender);
                      }
                      message.sentAt = AppleDate::date(*date);

                      // A missing type becomes -1, which matches no listed type and ends as
                      // unknown. Type 0 with missing or empty text ends there too.
                      const std::int64_t type = row.integer("type").value_or(-1);
                      const std::string *body = row.stringRef("text");
                      if (type == 0 && body && !body->empty()) {
                          message.kind = ArchiveMessageKind::text;
                          message.text = *body;
                      } else if (type == kTombstoneType) {
                          message.kind = ArchiveMessageKind::tombstone;
                      } else {
                          message.kind =
                              isMediaType(type) ? ArchiveMessageKind::media : ArchiveMessageKind::unknown;
                      }
                      message.isRead = true;
                      out.messages.push_back(std::move(message));
                      // Rows arrive in date order, so the last one need not hold the highest key.
                      if (!lastPK || *pk > *lastPK) lastPK = *pk;
                  });

    // Never ahead of the rows handed out (a row this read did not return is read next time):
    // the highest key returned, or the starting mark when nothing above it came back.
    out.messageMark = std::max(lastPK.value_or(startMark), startMark);
    return out;
}

// Calls have no lookback: a row at or below the mark is not returned again unless the table
// restarts, which follows the same test as for messages.
WhatsAppSource::CallRead
WhatsAppSource::readCallHistory(const std::string &snapshotPath,
                                const std::optional<CombinedWatermark> &since,
                                const std::set<std::string> &knownConversationIDs) const {
    SQLiteDB db(snapshotPath, true);
    const std::int64_t tableCallMark = tableMark(db, "SELECT MAX(Z_PK) AS max_pk FROM ZWACDCALLEVENT");
    const bool restart = !since || (tableCallMark > 0 && tableCallMark < since->callMark);

    CallRead out;
    out.callMark = restart ? 0 : since->callMark;
    std::set<std::string> made;
    std::vector<SQLParam> callParams;
    callParams.push_back(restart ? SQLParam::null() : SQLParam(since->callMark));
    db.forEachRow("SELECT e.Z_PK AS pk, e.ZDATE AS date, e.ZCALLIDSTRING AS call_id,\n"
                  "       e.ZGROUPJIDSTRING AS group_jid,\n"
                  "       (SELECT p.ZJIDSTRING FROM ZWACDCALLEVENTPARTICIPANT p\n"
                  "        WHERE p.Z1PARTICIPANTS = e.Z_PK ORDER BY p.Z_PK LIMIT 1) AS peer_jid\n"
                  "FROM ZWACDCALLEVENT e\n"
                  "WHERE (?1 IS NULL OR e.Z_PK > ?1)\n"
                  "ORDER BY e.Z_PK ASC",
                  callParams, [&](const SQLRow &row) {
                      auto pk = row.integer("pk");
                      auto date = row.integer("date");
                      if (!pk || !date) return;

                      const std::string *jid = row.stringRef("group_jid");
                      // A group call is filed under its group. Otherwise the participant with the
                      // lowest key decides the conversation, so a call yields one message however
                      // many took part.
                      if (!jid) jid = row.stringRef("peer_jid");
                      if (!jid) return;
                      const JidForm form = formOf(*jid);
                      if (form == JidForm::other) return;

                      // insert reports true just the first time, so three calls with a contact who
                      // has no chat session create one conversation. JIDs known from the chat read
                      // are not added again.
                      if (!knownConversationIDs.count(*jid) && made.insert(*jid).second)
                          out.conversations.push_back(conversationFor(*jid, form));

                      SourceMessage message;
                      // The "call-" prefix keeps these ids apart from those of chat messages,
                      // which begin with a JID or "pk-".
                      if (const std::string *callID = row.stringRef("call_id"))
                          message.sourceMessageID = "call-" + *callID;
                      else
                          message.sourceMessageID = "call-pk-" + std::to_string(*pk);
                      message.sourceConversationID = *jid;
                      message.isFromMe = false;
                      message.sentAt = AppleDate::date(*date);
                      message.kind = ArchiveMessageKind::call;
                      message.isRead = true;
                      out.messages.push_back(std::move(message));
                      // Never ahead of the calls handed out.
                      out.callMark = std::max(out.callMark, *pk);
                  });
    return out;
}

} // namespace brevane
