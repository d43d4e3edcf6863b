// make-chatdb N OUT [--append]: a deterministic synthetic Messages database of N messages in the
// tables and columns the Messages reader uses (developer tool for benchmarks and manual runs).
// --append adds N more messages, dated after the last one, to an existing OUT.
#include "Brevane/sources/SQLiteDB.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using brevane::SQLiteDB;
using brevane::SQLParam;

namespace {

constexpr const char *kSchema = R"SQL(
PRAGMA journal_mode=WAL;
CREATE TABLE IF NOT EXISTS handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, style INTEGER, display_name TEXT);
CREATE TABLE IF NOT EXISTS chat_handle_join (chat_id INTEGER, handle_id INTEGER);
CREATE TABLE IF NOT EXISTS chat_message_join (chat_id INTEGER, message_id INTEGER);
CREATE TABLE IF NOT EXISTS message (
    ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, handle_id INTEGER DEFAULT 0, item_type INTEGER DEFAULT 0,
    associated_message_type INTEGER DEFAULT 0, associated_message_guid TEXT, text TEXT, attributedBody BLOB,
    date INTEGER, is_from_me INTEGER DEFAULT 0, is_read INTEGER DEFAULT 0, date_retracted INTEGER DEFAULT 0);
CREATE INDEX IF NOT EXISTS message_idx_date ON message (date);
CREATE INDEX IF NOT EXISTS chat_message_join_idx_message_id ON chat_message_join (message_id);
)SQL";

// splitmix64: small, fast and the same on every machine.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(double p) { return unit() < p; }
};

const std::vector<std::string> &vocabulary() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w = {
            "the",      "you",       "to",     "and",     "a",      "i",        "it",     "is",
            "that",     "for",       "on",     "in",      "me",     "we",       "ok",     "yes",
            "no",       "be",        "are",    "have",    "so",     "just",     "at",     "can",
            "do",       "will",      "what",   "see",     "get",    "now",      "lol",    "thanks",
            "tomorrow", "today",     "lunch",  "dinner",  "coffee", "meeting",  "call",   "later",
            "home",     "work",      "love",   "time",    "good",   "great",    "sure",   "maybe",
            "tonight",  "weekend",   "plans",  "running", "late",   "sorry",    "happy",  "birthday",
            "kids",     "school",    "pick",   "up",      "train",  "car",      "flight", "hotel",
            "trip",     "photo",     "movie",  "game",    "play",   "read",     "book",   "doctor",
            "dentist",  "groceries", "milk",   "bread",   "send",   "address",  "number", "remember",
            "forgot",   "invoice",   "report", "draft",   "review", "deadline", "friday", "monday",
            "morning",  "evening",   "night",  "soon",    "again",  "there",    "here",   "with",
            "about",    "from"};
        // A long tail of rarer made-up words.
        const char *syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "ze", "pa", "qu", "de"};
        for (int i = 0; i < 1900; ++i) {
            std::string word;
            int n = i;
            for (int k = 0; k < 3; ++k) {
                word += syllables[n % 12];
                n /= 12;
            }
            w.push_back(word + std::to_string(i % 7));
        }
        return w;
    }();
    return words;
}

std::string sentence(Random &r) {
    const auto &words = vocabulary();
    int count = 2 + static_cast<int>(r.below(12));
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Zipf-like: small indexes (common words) far more often.
        double u = r.unit();
        auto index = static_cast<std::size_t>(std::pow(u, 3.0) * static_cast<double>(words.size()));
        if (i) text += ' ';
        text += words[std::min(index, words.size() - 1)];
    }
    return text;
}

std::string guid(Random &r) {
    char buffer[40];
    std::uint64_t a = r.next(), b = r.next();
    std::snprintf(buffer, sizeof buffer, "%08llX-%04llX-%04llX-%04llX-%012llX", (unsigned long long)(a >> 32),
                  (unsigned long long)((a >> 16) & 0xFFFF), (unsigned long long)(a & 0xFFFF),
                  (unsigned long long)(b >> 48), (unsigned long long)(b & 0xFFFFFFFFFFFFULL));
    return buffer;
}

brevane::Bytes typedStream(const std::string &text) {
    brevane::Bytes out = {0x04, 0x0B, 's',  't',  'r',  'e',  'a',  'm',  't',  'y',  'p', 'e',
                          'd',  0x81, 0xE8, 0x03, 0x84, 0x01, 0x40, 0x84, 0x84, 0x84, 0x12};
    for (char c : std::string("NSString"))
        out.push_back(static_cast<std::uint8_t>(c));
    out.insert(out.end(), {0x01, 0x94, 0x84, 0x01, 0x2B});
    if (text.size() < 0x80) {
        out.push_back(static_cast<std::uint8_t>(text.size()));
    } else {
        out.push_back(0x81);
        out.push_back(static_cast<std::uint8_t>(text.size() & 0xFF));
        out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    }
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), {0x86, 0x84, 0x02, 0x69, 0x49, 0x01});
    return out;
}

std::string handleText(Random &r, std::size_t i) {
    if (i % 5 == 4) return "person" + std::to_string(i) + "@example.com";
    char buffer[32];
    // Phone numbers in the forms the database keeps them.
    unsigned long long digits = 2000000000ULL + (r.next() % 7999999999ULL);
    if (i % 3 == 0)
        std::snprintf(buffer, sizeof buffer, "+1%llu", digits);
    else
        std::snprintf(buffer, sizeof buffer, "+44%llu", digits);
    return buffer;
}

struct Chat {
    std::int64_t rowID;
    std::vector<std::int64_t> handles;
};

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool append = std::find(args.begin(), args.end(), "--append") != args.end();
    args.erase(std::remove(args.begin(), args.end(), "--append"), args.end());
    if (args.size() != 2) {
        std::cerr << "usage: make-chatdb N OUT [--append]\n";
        return 2;
    }
    long long count = std::stoll(args[0]);
    const std::string out = args[1];
    if (count < 0) return 2;
    if (!append)
        std::filesystem::remove(out), std::filesystem::remove(out + "-wal"),
            std::filesystem::remove(out + "-shm");

    SQLiteDB db(out, false);
    db.execute(kSchema);
    db.execute("BEGIN");

    // Existing state (append) or a fresh population of handles and chats scaled to N.
    std::int64_t lastRowID =
        db.query("SELECT COALESCE(MAX(ROWID), 0) AS n FROM message")[0].integer("n").value_or(0);
    std::int64_t lastDate =
        db.query("SELECT COALESCE(MAX(date), 0) AS n FROM message")[0].integer("n").value_or(0);
    Random r{0x5EED0000ULL + static_cast<std::uint64_t>(lastRowID)};
    std::vector<Chat> chats;
    if (!append || db.query("SELECT COUNT(*) AS n FROM chat")[0].integer("n") == 0) {
        std::size_t handles = static_cast<std::size_t>(std::clamp<long long>(count / 500, 20, 3000));
        for (std::size_t i = 0; i < handles; ++i)
            db.run("INSERT INTO handle (id) VALUES (?1)", {handleText(r, i)});
        for (std::size_t i = 0; i < handles; ++i) {
            auto handle = static_cast<std::int64_t>(i + 1);
            db.run("INSERT INTO chat (guid, style, display_name) VALUES (?1, 45, '')",
                   {"iMessage;-;" + guid(r)});
            std::int64_t chat = db.lastInsertRowID();
            db.run("INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?1, ?2)", {chat, handle});
        }
        std::size_t groups = std::max<std::size_t>(2, handles / 8);
        for (std::size_t g = 0; g < groups; ++g) {
            SQLParam name = g % 3 == 0 ? SQLParam("") : SQLParam("Group " + std::to_string(g));
            db.run("INSERT INTO chat (guid, style, display_name) VALUES (?1, 43, ?2)",
                   {"iMessage;+;chat" + guid(r), name});
            std::int64_t chat = db.lastInsertRowID();
            std::size_t members = 3 + r.below(6);
            for (std::size_t m = 0; m < members; ++m)
                db.run("INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?1, ?2)",
                       {chat, static_cast<std::int64_t>(1 + r.below(handles))});
        }
    }
    for (const auto &row : db.query("SELECT ROWID AS id FROM chat ORDER BY ROWID"))
        chats.push_back({*row.integer("id"), {}});
    for (const auto &row : db.query("SELECT chat_id, handle_id FROM chat_handle_join ORDER BY rowid")) {
        auto chat = *row.integer("chat_id");
        chats[static_cast<std::size_t>(chat - 1)].handles.push_back(*row.integer("handle_id"));
    }

    // Seconds since 2001 in nanoseconds, as current databases store them; start in 2019.
    double seconds = lastDate > 0 ? static_cast<double>(lastDate) / 1e9 : 567993600.0;
    std::vector<std::vector<std::string>> recentGuids(chats.size());
    for (long long i = 0; i < count; ++i) {
        seconds += 1.0 + r.unit() * 120.0;
        // A few chats carry most of the traffic.
        auto chatIndex =
            static_cast<std::size_t>(std::pow(r.unit(), 2.5) * static_cast<double>(chats.size()));
        chatIndex = std::min(chatIndex, chats.size() - 1);
        const Chat &chat = chats[chatIndex];
        bool fromMe = r.chance(0.4);
        std::int64_t handle = chat.handles.empty() ? 0 : chat.handles[r.below(chat.handles.size())];
        std::string messageGuid = guid(r);
        SQLParam text = SQLParam::null(), body = SQLParam::null(), assocGuid = SQLParam::null();
        std::int64_t assocType = 0, itemType = 0, retracted = 0;
        double roll = r.unit();
        auto &recent = recentGuids[chatIndex];
        if (roll < 0.05 && !recent.empty()) {
            assocType = 2003;
            const std::string &target = recent[r.below(recent.size())];
            int form = static_cast<int>(r.below(3));
            assocGuid = form == 0 ? "p:0/" + target : form == 1 ? "bp:" + target : target;
            text = SQLParam("Laughed at \u201C" + sentence(r) + "\u201D");
        } else if (roll < 0.06) {
            assocType = 2000 + static_cast<std::int64_t>(r.below(3)); // other reactions: not read
            assocGuid = "p:0/" + (recent.empty() ? messageGuid : recent.front());
        } else if (roll < 0.065) {
            itemType = 1 + static_cast<std::int64_t>(r.below(5)); // group events: not read
        } else if (roll < 0.095) {
            body = typedStream(sentence(r)); // text only in the attributed body
        } else {
            text = sentence(r);
            if (r.chance(0.5)) body = typedStream(std::get<std::string>(text.value()));
        }
        if (r.chance(0.003)) retracted = static_cast<std::int64_t>(seconds * 1e9);
        bool isRead = fromMe || r.chance(0.95);
        db.run("INSERT INTO message (guid, handle_id, item_type, associated_message_type, "
               "associated_message_guid, text, "
               "attributedBody, date, is_from_me, is_read, date_retracted) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
               "?7, ?8, ?9, ?10, ?11)",
               {messageGuid, fromMe ? 0 : handle, itemType, assocType, assocGuid, text, body,
                static_cast<std::int64_t>(seconds * 1e9), fromMe ? 1 : 0, isRead ? 1 : 0, retracted});
        std::int64_t messageRowID = db.lastInsertRowID();
        db.run("INSERT INTO chat_message_join (chat_id, message_id) VALUES (?1, ?2)",
               {chat.rowID, messageRowID});
        if (recent.size() < 8)
            recent.push_back(messageGuid);
        else
            recent[r.below(8)] = messageGuid;
    }
    db.execute("COMMIT");
    std::cout << (append ? "appended " : "wrote ") << count << " messages to " << out << "\n";
    return 0;
}
