// make-chatdb N OUT [--append] [--whatsapp] [--people P]: a deterministic synthetic Messages
// database of N messages in the tables and columns the Messages reader uses (developer tool for
// benchmarks, tests and manual runs); with --whatsapp, a WhatsApp history ("ChatStorage.sqlite") in
// the tables and columns the WhatsApp reader uses. --append adds N more messages, dated after the
// last one, to an existing OUT. --people sets the number of handles (and one-to-one chats) of a new
// Messages database; without it they scale with N (N / 500, 20 to 3,000).
#include "Brevane/foundation/Files.hpp"
#include "Brevane/sources/SQLiteDB.hpp"
#include "tools/make-chatdb/Synthetic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using brevane::SQLiteDB;
using brevane::SQLParam;

namespace {

using synthetic::guid;
using synthetic::Random;
using synthetic::sentence;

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

// The Messages tables: handles and chats scaled to the count, then the messages.
void writeMessages(SQLiteDB &db, long long count, bool append, long long people) {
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
        const std::size_t handles =
            static_cast<std::size_t>(people > 0 ? people : std::clamp<long long>(count / 500, 20, 3000));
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
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto flag = [&args](const char *name) {
        const bool given = std::find(args.begin(), args.end(), name) != args.end();
        args.erase(std::remove(args.begin(), args.end(), name), args.end());
        return given;
    };
    const bool append = flag("--append");
    const bool whatsapp = flag("--whatsapp");
    long long people = 0;
    if (const auto at = std::find(args.begin(), args.end(), "--people"); at != args.end()) {
        people = at + 1 == args.end() ? -1 : std::atoll((at + 1)->c_str());
        args.erase(at, std::min(at + 2, args.end()));
    }
    if (args.size() != 2 || people < 0) {
        std::cerr << "usage: make-chatdb N OUT [--append] [--whatsapp] [--people P]\n";
        return 2;
    }
    long long count = std::stoll(args[0]);
    const std::string out = args[1];
    if (count < 0) return 2;
    // Nothing at OUT but a database file is replaced or opened (a pipe would block).
    try {
        brevane::files::refuseUnlessRegularFile(out);
    } catch (const brevane::FileError &error) {
        std::cerr << "make-chatdb: " << error.what() << "\n";
        return 1;
    }
    const auto write = [&](const std::string &path) {
        SQLiteDB db(path, false);
        if (whatsapp)
            synthetic::writeWhatsApp(db, count, append);
        else
            writeMessages(db, count, append, people);
        // Everything into the database file itself, so the file alone is the whole database.
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    };
    try {
        if (append) {
            write(out); // one transaction: a failed append leaves the database as it was
        } else {
            // A new database is made beside OUT and takes its place only once it is whole.
            brevane::files::replaceOutput(
                out, brevane::files::OutputAccess::document, [&](const std::filesystem::path &temporary) {
                    try {
                        write(temporary.string());
                    } catch (...) {
                        std::error_code ignored;
                        for (const char *suffix : {"-wal", "-shm", "-journal"})
                            std::filesystem::remove(temporary.string() + suffix, ignored);
                        throw;
                    }
                });
            // Left from an earlier database, they would be read as part of this one.
            for (const char *suffix : {"-wal", "-shm", "-journal"})
                std::filesystem::remove(out + suffix);
        }
    } catch (const std::exception &error) {
        std::cerr << "make-chatdb: " << error.what() << "\n";
        return 1;
    }
    std::cout << (append ? "appended " : "wrote ") << count << (whatsapp ? " WhatsApp" : "")
              << " messages to " << out << "\n";
    return 0;
}
