// The WhatsApp history: the tables and columns the WhatsApp reader uses, written like the
// Messages database from the same made-up text.
#include "Brevane/sources/SQLiteDB.hpp"
#include "tools/make-chatdb/Synthetic.hpp"

#include <map>

namespace synthetic {

namespace {

using brevane::SQLParam;

// Creates the tables if they are missing, then does the rest in one transaction: add people and
// groups where needed, read all sessions back with their members, and insert the messages. Reading
// back lets a fresh database and an appended one share the same message loop. The random seed and
// the starting date come from what is already stored, so the same database and arguments produce
// the same new rows.
constexpr const char *kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, ZCONTACTJID VARCHAR, ZPARTNERNAME VARCHAR);
CREATE TABLE IF NOT EXISTS ZWAGROUPMEMBER (Z_PK INTEGER PRIMARY KEY, ZCHATSESSION INTEGER, ZMEMBERJID VARCHAR);
CREATE TABLE IF NOT EXISTS ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, ZSTANZAID VARCHAR, ZCHATSESSION INTEGER,
    ZFROMJID VARCHAR, ZISFROMME INTEGER, ZMESSAGEDATE TIMESTAMP, ZMESSAGETYPE INTEGER, ZTEXT VARCHAR,
    ZGROUPMEMBER INTEGER);
CREATE INDEX IF NOT EXISTS ZWAMESSAGE_DATE ON ZWAMESSAGE (ZMESSAGEDATE);
)SQL";

struct Session {
    std::int64_t pk;
    std::string jid;
    std::vector<std::int64_t> members; // group members' keys; empty for a person
};

// Numbers no Messages database of make-chatdb holds: every person here is known only here.
std::string personJid(Random &r) {
    // The number added is below 499999999, so there are always ten digits after the 49.
    return "49" + std::to_string(1500000000ULL + r.next() % 499999999ULL) + "@s.whatsapp.net";
}

} // namespace

void writeWhatsApp(brevane::SQLiteDB &db, long long count, bool append) {
    db.execute(kSchema);
    // Without an explicit transaction SQLite would commit each INSERT on its own, which is far
    // slower, and an error halfway would leave part of the rows behind.
    db.execute("BEGIN");
    const std::int64_t lastPK =
        db.query("SELECT COALESCE(MAX(Z_PK), 0) AS n FROM ZWAMESSAGE")[0].integer("n").value_or(0);
    const std::int64_t lastDate =
        db.query("SELECT COALESCE(MAX(ZMESSAGEDATE), 0) AS n FROM ZWAMESSAGE")[0].integer("n").value_or(0);
    // Seeding from the highest key makes an append draw different numbers from the run before it.
    Random r{0x3A7A0000ULL + static_cast<std::uint64_t>(lastPK)};
    if (!append || db.query("SELECT COUNT(*) AS n FROM ZWACHATSESSION")[0].integer("n") == 0) {
        // 100000 messages give 200 people and 25 groups; 1000 would give 2 people and are raised
        // to 20, with 2 groups.
        const auto people = static_cast<std::size_t>(std::clamp<long long>(count / 500, 20, 3000));
        for (std::size_t i = 0; i < people; ++i)
            db.run("INSERT INTO ZWACHATSESSION (ZCONTACTJID, ZPARTNERNAME) VALUES (?1, ?2)",
                   {personJid(r), "Person " + std::to_string(i)});
        const std::size_t groups = std::max<std::size_t>(2, people / 8);
        for (std::size_t g = 0; g < groups; ++g) {
            db.run("INSERT INTO ZWACHATSESSION (ZCONTACTJID, ZPARTNERNAME) VALUES (?1, ?2)",
                   {"1203630" + std::to_string(100000 + g) + "@g.us", "Group " + std::to_string(g)});
            const std::int64_t session = db.lastInsertRowID();
            const std::size_t members = 3 + r.below(6);
            // People are inserted before any group, so in an empty table they hold the keys 1 to
            // people, and 1 + below(people) picks one of them. The subselect copies that person's
            // JID.
            for (std::size_t m = 0; m < members; ++m)
                db.run("INSERT INTO ZWAGROUPMEMBER (ZCHATSESSION, ZMEMBERJID) VALUES (?1, "
                       "(SELECT ZCONTACTJID FROM ZWACHATSESSION WHERE Z_PK = ?2))",
                       {session, static_cast<std::int64_t>(1 + r.below(people))});
        }
    }
    std::vector<Session> sessions;
    std::map<std::int64_t, std::size_t> byKey;
    for (const auto &row :
         db.query("SELECT Z_PK AS pk, ZCONTACTJID AS jid FROM ZWACHATSESSION ORDER BY Z_PK")) {
        // Maps a session's key to its position in the vector, so that the member rows below find
        // their session without relying on keys being free of gaps.
        byKey[*row.integer("pk")] = sessions.size();
        sessions.push_back({*row.integer("pk"), row.string("jid").value_or(""), {}});
    }
    for (const auto &row :
         db.query("SELECT Z_PK AS pk, ZCHATSESSION AS session FROM ZWAGROUPMEMBER ORDER BY Z_PK"))
        sessions[byKey.at(*row.integer("session"))].members.push_back(*row.integer("pk"));

    // Seconds since 2001, as WhatsApp stores them; a fresh history starts in 2019.
    double seconds = lastDate > 0 ? static_cast<double>(lastDate) : 567993600.0;
    for (long long i = 0; i < count; ++i) {
        // Each step is at least one second, so dates still rise from message to message after the
        // fraction is cut off on storing.
        seconds += 1.0 + r.unit() * 120.0;
        // A few chats carry most of the traffic.
        auto index = static_cast<std::size_t>(std::pow(r.unit(), 2.5) * static_cast<double>(sessions.size()));
        const Session &session = sessions[std::min(index, sessions.size() - 1)];
        const bool fromMe = r.chance(0.4);
        const bool group = !session.members.empty();
        const bool media = r.chance(0.04);
        // The draws inside the braces are evaluated from left to right, which keeps the output
        // repeatable. An own message has neither sender nor group member; one received in a group
        // carries the group's JID as sender and names the person through the member key. Media
        // rows have type 1 and no text.
        db.run("INSERT INTO ZWAMESSAGE (ZSTANZAID, ZCHATSESSION, ZFROMJID, ZISFROMME, ZMESSAGEDATE, "
               "ZMESSAGETYPE, "
               "ZTEXT, ZGROUPMEMBER) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
               {guid(r), session.pk, fromMe ? SQLParam::null() : SQLParam(session.jid), fromMe ? 1 : 0,
                static_cast<std::int64_t>(seconds), media ? 1 : 0,
                media ? SQLParam::null() : SQLParam(sentence(r)),
                group && !fromMe ? SQLParam(session.members[r.below(session.members.size())])
                                 : SQLParam::null()});
    }
    db.execute("COMMIT");
}

} // namespace synthetic
