/*
 * Reads and writes the stored persons and their aliases, and joins two persons into one in a way
 * that can be undone. Readers turn rows into ArchivePerson values and skip rows that do not
 * decode. A merge moves the source's aliases to the target, appends a JSON snapshot of the source
 * to the target's merged_from and deletes the source; an undo rebuilds the source from that
 * snapshot. The re-keying pass at the end brings stored alias values to the present normal form,
 * merging persons who then share a key. Merging and undoing check and encode before their first
 * write, an order that the re-keying pass relies on.
 */
#include "Brevane/corpus/CorpusPersons.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Json.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <unordered_set>

namespace brevane {

namespace {

// personOf reads these by position, so their order must not change. The text stops before FROM to
// let personsInOrder append created_at_us as column 5.
constexpr const char *kPersonColumns = "SELECT id, preferred_alias, display_name, display_name_source,\n"
                                       "user_confirmed\n";

// A null column or a kind that is no longer known gives nullopt, and the callers leave that alias
// out instead of failing the whole read.
std::optional<ArchiveAlias> aliasOf(const SQLRow &row) {
    const std::string *kindText = row.stringRef("kind");
    const std::string *value = row.stringRef("value");
    const std::string *raw = row.stringRef("raw");
    const std::string *source = row.stringRef("source");
    if (!kindText || !value || !raw || !source) return std::nullopt;
    auto kind = aliasKindFromString(*kindText);
    if (!kind) return std::nullopt;
    return ArchiveAlias{*kind, *value, *raw, *source};
}

// A row of kPersonColumns.
std::optional<ArchivePerson> personOf(const SQLCursor &row) {
    // Id and preferred alias are required. A row without them is dropped from lists and counts as
    // an unknown person in a merge.
    auto id = row.string(0);
    auto preferred = row.string(1);
    if (!id || !preferred) return std::nullopt;
    ArchivePerson person;
    person.id = std::move(*id);
    person.preferredAlias = std::move(*preferred);
    person.displayName = row.string(2);
    person.displayNameSource = row.string(3);
    // Only a stored 1 is a confirmation; null and other numbers read as false.
    person.userConfirmed = row.integer(4) == std::optional<std::int64_t>(1);
    return person;
}

// Everyone, in (created_at_us, id) order. Sorted here: the engine's sort of whole rows costs
// several times reading them.
std::vector<ArchivePerson> personsInOrder(SQLiteDB &db) {
    // Two parallel lists: created[i] belongs to read[i]. Both grow only when a row decodes, or the
    // indices would drift apart.
    std::vector<ArchivePerson> read;
    std::vector<std::int64_t> created;
    SQLCursor rows(db, std::string(kPersonColumns) + ", created_at_us FROM person");
    while (rows.step())
        if (auto person = personOf(rows)) {
            read.push_back(std::move(*person));
            // A missing creation time counts as 0 and so sorts before positive ones.
            created.push_back(rows.integer(5).value_or(0));
        }
    // Places are sorted rather than persons, so that no strings move during the sort. Rows (30,
    // c), (10, b), (10, a) give the order 2, 1, 0: the id settles equal times, which keeps the
    // result the same from run to run.
    std::vector<std::size_t> order(read.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return created[a] != created[b] ? created[a] < created[b] : read[a].id < read[b].id;
    });
    std::vector<ArchivePerson> persons;
    persons.reserve(read.size());
    for (const std::size_t i : order)
        persons.push_back(std::move(read[i]));
    return persons;
}

SQLiteError stepFailed(std::string message) {
    return SQLiteError(SQLiteError::Kind::stepFailed, std::move(message));
}

// Compact JSON array text. nlohmann refuses text that is not valid UTF-8 by throwing: the merge
// then fails instead of storing "[]" over the earlier undo records.
std::string encodeHistory(const std::vector<MergedPersonSnapshot> &snapshots) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto &snapshot : snapshots)
        array.push_back(snapshot);
    return array.dump();
}

// Used for new persons and for those an undo brings back. Both start unconfirmed and without undo
// records, with ?5 as creation and update time alike.
constexpr const char *kInsertPerson = "INSERT INTO person (id, preferred_alias, display_name,\n"
                                      "display_name_source, user_confirmed,\n"
                                      "merged_from, created_at_us, updated_at_us)\n"
                                      "VALUES (?1, ?2, ?3, ?4, 0, NULL, ?5, ?5)";

} // namespace

// The stored form of an undo record. Key names must stay the same as in from_json, or records
// already in merged_from can no longer be undone.
void to_json(nlohmann::json &out, const MergedPersonSnapshot &snapshot) {
    out = nlohmann::json::object();
    out["id"] = snapshot.id;
    out["preferredAlias"] = snapshot.preferredAlias;
    json::putOptional(out, "displayName", snapshot.displayName);
    json::putOptional(out, "displayNameSource", snapshot.displayNameSource);
    out["rung"] = snapshot.rung;
    out["mergedAtUS"] = snapshot.mergedAtUS;
    nlohmann::json aliases = nlohmann::json::array();
    for (const auto &alias : snapshot.aliases)
        aliases.push_back(
            {{"kind", alias.kind}, {"value", alias.value}, {"raw", alias.raw}, {"source", alias.source}});
    out["aliases"] = std::move(aliases);
}

// Throws DecodeError on a value of the wrong shape, which normaliseStoredKeys catches to leave
// such a history alone. The alias kind stays text, as undoMergeInTransaction passes it straight to
// SQL.
void from_json(const nlohmann::json &in, MergedPersonSnapshot &snapshot) {
    if (!in.is_object()) throw json::DecodeError("merged person snapshot is not an object");
    snapshot.id = json::getString(in, "id");
    snapshot.preferredAlias = json::getString(in, "preferredAlias");
    snapshot.displayName = json::optString(in, "displayName");
    snapshot.displayNameSource = json::optString(in, "displayNameSource");
    snapshot.rung = json::getString(in, "rung");
    snapshot.mergedAtUS = json::getInt(in, "mergedAtUS");
    // The target may already hold aliases, and the loop only appends.
    snapshot.aliases.clear();
    for (const auto &alias : json::getArray(in, "aliases")) {
        if (!alias.is_object()) throw json::DecodeError("merged alias record is not an object");
        snapshot.aliases.push_back({json::getString(alias, "kind"), json::getString(alias, "value"),
                                    json::getString(alias, "raw"), json::getString(alias, "source")});
    }
}

// Two full reads joined in memory, instead of one alias query per person. Aliases keep rowid order
// within a person, and those whose person_id matches no person read here are left out.
std::vector<ArchivePerson> CorpusPersons::allPersons() {
    SQLiteDB &db = m_store.db();
    std::unordered_map<std::string, std::vector<ArchiveAlias>> aliasesByPerson;
    db.forEachRow("SELECT person_id, kind, value, raw, source FROM person_alias ORDER BY rowid", {},
                  [&](const SQLRow &row) {
                      const std::string *personID = row.stringRef("person_id");
                      auto alias = aliasOf(row);
                      if (personID && alias) aliasesByPerson[*personID].push_back(std::move(*alias));
                  });
    auto persons = personsInOrder(db);
    for (auto &person : persons)
        if (auto found = aliasesByPerson.find(person.id); found != aliasesByPerson.end())
            person.aliases = std::move(found->second);
    return persons;
}

// Saves the alias read; the aliases of these persons are empty, which does not mean they have
// none.
std::vector<ArchivePerson> CorpusPersons::allPersonsWithoutAliases() { return personsInOrder(m_store.db()); }

std::optional<ArchivePerson> CorpusPersons::person(const std::string &id) {
    SQLiteDB &db = m_store.db();
    std::optional<ArchivePerson> person;
    {
        // The inner block ends this cursor before the alias query starts on the same connection.
        SQLCursor row(db, std::string(kPersonColumns) + "FROM person WHERE id = ?1", {id});
        if (row.step()) person = personOf(row);
    }
    if (!person) return std::nullopt;
    db.forEachRow(
        "SELECT person_id, kind, value, raw, source FROM person_alias WHERE person_id = ?1 ORDER BY rowid",
        {id}, [&](const SQLRow &row) {
            if (auto alias = aliasOf(row)) person->aliases.push_back(std::move(*alias));
        });
    return person;
}

std::unordered_map<AliasKey, std::string> CorpusPersons::personIDByCanonicalAlias() {
    std::unordered_map<AliasKey, std::string> map;
    m_store.db().forEachRow("SELECT person_id, kind, value FROM person_alias", {}, [&](const SQLRow &row) {
        const std::string *personID = row.stringRef("person_id");
        const std::string *kindText = row.stringRef("kind");
        const std::string *value = row.stringRef("value");
        if (!personID || !kindText || !value) return;
        auto kind = aliasKindFromString(*kindText);
        if (!kind) return;
        // Values are taken as stored, not normalised here, so lookups depend on
        // normaliseStoredKeys having brought old rows up to date. If two rows had the same key,
        // the one read last would win.
        map[AliasKey{*kind, *value}] = *personID;
    });
    return map;
}

// An exact match on kind and value: the key must be normalised as the stored ones are. Another
// spelling of the same handle finds nothing.
std::optional<std::string> CorpusPersons::personIDOf(const AliasKey &key) {
    SQLCursor row(m_store.db(), "SELECT person_id FROM person_alias WHERE kind = ?1 AND value = ?2",
                  {std::string(toString(key.kind)), key.value});
    return row.step() ? row.string(0) : std::nullopt;
}

std::vector<std::pair<std::string, SourceID>>
CorpusPersons::allParticipantAliases(const std::set<SourceID> &sources) {
    // No sources can match no participant, so the query is skipped.
    if (sources.empty()) return {};
    // Fixed source words only, never outside text.
    std::vector<std::string> quoted;
    for (SourceID source : sources) {
        std::string q = "'";
        q += toString(source);
        q += '\'';
        quoted.push_back(std::move(q));
    }
    // Makes the SQL text depend on the words alone, not on the order of the enum.
    std::sort(quoted.begin(), quoted.end());
    std::string list;
    for (const auto &q : quoted)
        list += (list.empty() ? "" : ",") + q;

    std::vector<std::pair<std::string, SourceID>> out;
    // One entry per alias text. An alias seen in several of the requested sources gets the
    // alphabetically first: for imessage and whatsapp, that is imessage. Grouping is by stored
    // text, so two spellings of one number stay two entries.
    m_store.db().forEachRow("SELECT p.alias AS alias, MIN(c.source) AS source\n"
                            "FROM participant p\n"
                            "JOIN conversation c ON c.id = p.conversation_id\n"
                            "WHERE c.source IN (" +
                                list +
                                ")\n"
                                "GROUP BY p.alias\n"
                                "ORDER BY p.alias",
                            {}, [&](const SQLRow &row) {
                                const std::string *alias = row.stringRef("alias");
                                const std::string *source = row.stringRef("source");
                                if (!alias || !source) return;
                                auto id = sourceIDFromString(*source);
                                if (id) out.emplace_back(*alias, *id);
                            });
    return out;
}

// Finds persons with an alias among the WhatsApp participants and none among the iMessage ones,
// and returns all their aliases. Someone with a phone number in WhatsApp and an email address in
// iMessage is left out altogether, number included.
std::set<std::string> CorpusPersons::whatsappOnlyAliases() {
    if (!m_store.enabledSources().count(SourceID::whatsapp)) return {};
    // Participants are stored as text, so they are made canonical here to be comparable with the
    // kind and value of person_alias.
    auto keysOf = [&](const char *source) {
        std::unordered_set<AliasKey> keys;
        m_store.db().forEachRow(std::string("SELECT DISTINCT p.alias AS alias\n"
                                            "FROM participant p\n"
                                            "JOIN conversation c ON c.id = p.conversation_id\n"
                                            "WHERE c.source = '") +
                                    source + "'",
                                {}, [&](const SQLRow &row) {
                                    if (const std::string *alias = row.stringRef("alias"))
                                        keys.insert(AliasKey::canonical(*alias));
                                });
        return keys;
    };
    const auto imessageKeys = keysOf("imessage");
    const auto whatsappKeys = keysOf("whatsapp");

    std::set<std::string> out;
    for (const auto &person : allPersons()) {
        bool inWhatsApp = false;
        bool inIMessage = false;
        for (const auto &alias : person.aliases) {
            const AliasKey key{alias.kind, alias.value};
            inWhatsApp = inWhatsApp || whatsappKeys.count(key);
            inIMessage = inIMessage || imessageKeys.count(key);
        }
        if (!inWhatsApp || inIMessage) continue;
        // The result holds the raw text of every alias of the person, even one that appears in
        // neither source, so it has to be made canonical before comparing it with keys.
        for (const auto &alias : person.aliases)
            out.insert(alias.raw);
    }
    return out;
}

// An unknown person or a null merged_from gives an empty list. Text that is not an array throws
// instead: merge and undo write the list back, and an empty one would wipe the earlier records.
std::vector<MergedPersonSnapshot> CorpusPersons::mergedSnapshots(const std::string &personID) {
    auto rows = m_store.db().query("SELECT merged_from FROM person WHERE id = ?1", {personID});
    if (rows.empty()) return {};
    auto text = rows.front().string("merged_from");
    if (!text) return {};
    const nlohmann::json parsed = json::parse(*text);
    if (!parsed.is_array()) throw json::DecodeError("merged_from is not an array");
    std::vector<MergedPersonSnapshot> snapshots;
    for (const auto &element : parsed)
        snapshots.push_back(element.get<MergedPersonSnapshot>());
    return snapshots;
}

// Returns the new id. The person and the aliases are written by separate statements with no
// transaction opened here, so a caller who needs all or nothing must hold one.
std::string CorpusPersons::createPerson(const std::string &preferredAlias,
                                        const std::optional<std::string> &displayName,
                                        const std::optional<std::string> &displayNameSource,
                                        const std::vector<ArchiveAlias> &aliases, Date now) {
    std::string id = makeUUID();
    std::optional<std::string> source;
    // A name source is stored only along with a name, and is "contacts" when the caller gives
    // none.
    if (displayName) source = displayNameSource.value_or("contacts");
    m_store.db().run(kInsertPerson, {id, preferredAlias, displayName, source, dates::corpusMicros(now)});
    for (const auto &alias : aliases)
        attachAlias(alias, id, now);
    return id;
}

void CorpusPersons::attachAlias(const ArchiveAlias &alias, const std::string &personID, Date now) {
    SQLiteDB &db = m_store.db();
    // A row that breaks a uniqueness rule of the table is skipped without an error. An alias that
    // someone else holds therefore stays with them; only a merge or an undo moves aliases.
    db.run("INSERT OR IGNORE INTO person_alias (person_id, kind, value, raw, source)\n"
           "VALUES (?1, ?2, ?3, ?4, ?5)",
           {personID, toString(alias.kind), alias.value, alias.raw, alias.source});
    // The update time moves even when the insert was skipped.
    db.run("UPDATE person SET updated_at_us = ?2 WHERE id = ?1", {personID, dates::corpusMicros(now)});
}

// Does not check that the alias is one of the person's own. An unknown id changes nothing and
// raises no error.
void CorpusPersons::setPreferredAlias(const std::string &alias, const std::string &personID, Date now) {
    m_store.db().run("UPDATE person SET preferred_alias = ?2, updated_at_us = ?3 WHERE id = ?1",
                     {personID, alias, dates::corpusMicros(now)});
}

void CorpusPersons::setDisplayName(const std::optional<std::string> &name,
                                   const std::optional<std::string> &source, const std::string &personID,
                                   Date now) {
    // Clearing the name clears its source too. Unlike in createPerson, a name given without a
    // source is stored with none.
    std::optional<std::string> storedSource;
    if (name && source) storedSource = source;
    m_store.db().run("UPDATE person SET display_name = ?2, display_name_source = ?3,\n"
                     "updated_at_us = ?4 WHERE id = ?1",
                     {personID, name, storedSource, dates::corpusMicros(now)});
}

// The alias move, the undo record and the delete belong together: stopping between them could
// leave a person without aliases, or aliases moved with no way back.
void CorpusPersons::mergePersons(const std::string &source, const std::string &target,
                                 const std::string &rung, bool userConfirmed, Date now) {
    inTransactionOrOwn(m_store.db(),
                       [&] { mergePersonsInTransaction(source, target, rung, userConfirmed, now); });
}

void CorpusPersons::undoMerge(const std::string &merged, const std::string &holder, Date now) {
    inTransactionOrOwn(m_store.db(), [&] { undoMergeInTransaction(merged, holder, now); });
}

void CorpusPersons::mergePersonsInTransaction(const std::string &source, const std::string &target,
                                              const std::string &rung, bool userConfirmed, Date now) {
    // Without this, the person would be merged into itself and then deleted by the last statement.
    if (source == target) return;
    // One person by id each, rather than the whole list twice.
    auto from = person(source);
    // Both persons are looked up before anything is written, so an unknown id leaves the tables as
    // they were.
    if (!from) throw stepFailed("merge of unknown person");
    auto into = person(target);
    if (!into) throw stepFailed("merge of unknown person");

    const std::int64_t mergedAt = dates::corpusMicros(now);
    // Taken before the aliases move: afterwards nothing tells the source's aliases from those the
    // target already had.
    MergedPersonSnapshot snapshot;
    snapshot.id = from->id;
    snapshot.preferredAlias = from->preferredAlias;
    snapshot.displayName = from->displayName;
    snapshot.displayNameSource = from->displayNameSource;
    snapshot.rung = rung;
    snapshot.mergedAtUS = mergedAt;
    for (const auto &alias : from->aliases)
        snapshot.aliases.push_back({std::string(toString(alias.kind)), alias.value, alias.raw, alias.source});

    // The source's own records move along, since its row is about to go. If A has absorbed D and B
    // has absorbed C, merging B into A leaves A with D, C, B, and each can be undone with A as the
    // holder.
    std::vector<MergedPersonSnapshot> history = mergedSnapshots(target);
    auto fromHistory = mergedSnapshots(source);
    history.insert(history.end(), fromHistory.begin(), fromHistory.end());
    history.push_back(std::move(snapshot));
    // Must stay ahead of the first write. normaliseStoredKeys catches an encoding failure here and
    // carries on, so a half-done merge would be kept.
    const std::string historyText = encodeHistory(history);

    SQLiteDB &db = m_store.db();
    db.run("UPDATE person_alias SET person_id = ?2 WHERE person_id = ?1", {source, target});
    // The name source follows the name. The source's pair is taken only if the target has no name;
    // a target with a name keeps both of its own.
    const bool takeName = !into->displayName && from->displayName;
    // Confirmation is only ever switched on here: false leaves the target's flag as it is. The
    // preferred alias of the target does not change, which normaliseStoredKeys counts on.
    db.run("UPDATE person SET merged_from = ?2,\n"
           "display_name = COALESCE(display_name, ?3),\n"
           "display_name_source = CASE WHEN ?4 THEN ?5\n"
           "ELSE display_name_source END,\n"
           "user_confirmed = CASE WHEN ?6 THEN 1 ELSE user_confirmed END,\n"
           "updated_at_us = ?7\n"
           "WHERE id = ?1",
           {target, historyText, from->displayName, takeName ? 1 : 0, from->displayNameSource,
            userConfirmed ? 1 : 0, mergedAt});
    // Last, when no alias row points to this person any more.
    db.run("DELETE FROM person WHERE id = ?1", {source});
}

// Restores the person from its snapshot and takes the record out of the holder's history. A name
// or confirmation that the holder gained in the merge stays with it.
void CorpusPersons::undoMergeInTransaction(const std::string &merged, const std::string &holder, Date now) {
    std::vector<MergedPersonSnapshot> history = mergedSnapshots(holder);
    auto found = std::find_if(history.begin(), history.end(),
                              [&](const MergedPersonSnapshot &s) { return s.id == merged; });
    if (found == history.end()) throw stepFailed("no merge snapshot for " + merged);
    // A copy, because the erase below invalidates what found points to.
    const MergedPersonSnapshot snapshot = *found;
    history.erase(found);
    std::optional<std::string> historyText;
    // An emptied history is stored as null rather than "[]", so the search for persons with a
    // history passes over the holder.
    if (!history.empty()) historyText = encodeHistory(history);

    SQLiteDB &db = m_store.db();
    const std::int64_t nowUS = dates::corpusMicros(now);
    // The person comes first, so that the aliases moved next have an existing owner.
    db.run(kInsertPerson,
           {snapshot.id, snapshot.preferredAlias, snapshot.displayName, snapshot.displayNameSource, nowUS});
    // Aliases are found by key, whoever holds them now. One that has since been removed matches no
    // row, and those the holder gained after the merge stay there.
    for (const auto &alias : snapshot.aliases)
        db.run("UPDATE person_alias SET person_id = ?3\n"
               "WHERE kind = ?1 AND value = ?2",
               {alias.kind, alias.value, snapshot.id});
    db.run("UPDATE person SET merged_from = ?2, updated_at_us = ?3 WHERE id = ?1",
           {holder, historyText, nowUS});
}

namespace {

// An alias row as it stood before the merges of the pass below. Its personID may since have been
// merged away, hence the calls to leaderOf.
struct StoredAlias {
    std::int64_t rowid = 0;
    std::string personID;
    std::string value;
    std::string raw;
};

} // namespace

// Works in three steps: merge persons whose aliases now share a key, reduce each key to one row
// with the new value, then renew the keys inside undo records. It opens no transaction and calls
// mergePersonsInTransaction directly, so the caller should hold one around the whole pass.
void CorpusPersons::normaliseStoredKeys(Date now) {
    SQLiteDB &db = m_store.db();
    // (kind, value as canonical makes it now) -> the rows stored under it, oldest first.
    std::map<std::pair<std::string, std::string>, std::vector<StoredAlias>> byKey;
    db.forEachRow(
        "SELECT rowid AS id, person_id, kind, value, raw FROM person_alias ORDER BY rowid", {},
        [&](const SQLRow &row) {
            const auto id = row.integer("id");
            const std::string *personID = row.stringRef("person_id");
            const std::string *kind = row.stringRef("kind");
            const std::string *value = row.stringRef("value");
            const std::string *raw = row.stringRef("raw");
            if (!id || !personID || !kind || !value || !raw) return;
            byKey[{*kind, AliasKey::normalisedValue(*value)}].push_back({*id, *personID, *value, *raw});
        });

    // Read once, before the merges. It still serves afterwards, as a merge leaves the surviving
    // person's preferred alias and place in creation order unchanged.
    const std::vector<ArchivePerson> persons = allPersons();
    std::unordered_map<std::string, std::size_t> created; // id -> place in creation order
    for (std::size_t i = 0; i < persons.size(); ++i)
        created.emplace(persons[i].id, i);
    // Persons sharing a key form one set, led by the one created first.
    std::unordered_map<std::string, std::string> leader;
    // Follows the links to the end; an id without a link leads itself. Links run only from a
    // later-created person to an earlier one, so there is no cycle and the walk ends.
    const auto leaderOf = [&](std::string id) {
        for (auto found = leader.find(id); found != leader.end() && found->second != id;
             found = leader.find(id))
            id = found->second;
        return id;
    };
    for (const auto &[key, rows] : byKey)
        for (const auto &row : rows) {
            // An alias whose person was not read takes no part; created.at below would throw for
            // it.
            if (!created.contains(row.personID) || !created.contains(rows.front().personID)) continue;
            std::string a = leaderOf(rows.front().personID), b = leaderOf(row.personID);
            if (a == b) continue;
            // Keeps the earliest person in front. Say P1 and P2 share one key, then P2 and P0
            // another: first P2 links to P1, then P1 links to P0, and all three end at P0.
            if (created.at(b) < created.at(a)) std::swap(a, b);
            leader[b] = a;
        }
    for (const auto &person : persons) {
        // Each person goes straight into the final leader, which is never merged itself and so
        // still exists: in the example P1 joins P0, then P2 joins P0.
        const std::string into = leaderOf(person.id);
        if (into == person.id) continue;
        try {
            // A person the user confirmed keeps that in the one it joins.
            mergePersonsInTransaction(person.id, into, "same-alias", person.userConfirmed, now);
        } catch (const json::DecodeError &) {
            // An undo history that no longer reads: the two stay apart, sharing the key's one row.
        } catch (const nlohmann::json::exception &) {
            // A history that cannot be written (text that is not UTF-8): the same.
        }
    }

    for (const auto &[key, rows] : byKey) {
        // A lone row that already has the present value needs no write.
        if (rows.size() == 1 && rows.front().value == key.second) continue;
        // Asks whether the row's raw text is the preferred alias of the person who now leads its
        // owner's set.
        const auto isPreferred = [&](const StoredAlias &row) {
            const auto found = created.find(leaderOf(row.personID));
            return found != created.end() && persons[found->second].preferredAlias == row.raw;
        };
        // Prefers the oldest row whose raw text is not the preferred alias. That spelling is
        // already kept in the person row, so keeping another preserves both. If every row has the
        // preferred spelling, the oldest stays.
        const auto kept = std::find_if(rows.begin(), rows.end(), std::not_fn(isPreferred));
        const StoredAlias &keep = kept == rows.end() ? rows.front() : *kept;
        // The others go before the kept row takes the new value: with rows 4 and 9, where 9
        // already has it, updating 4 first would put two rows under one key.
        for (const auto &row : rows)
            if (row.rowid != keep.rowid) db.run("DELETE FROM person_alias WHERE rowid = ?1", {row.rowid});
        db.run("UPDATE person_alias SET value = ?2 WHERE rowid = ?1", {keep.rowid, key.second});
    }

    // Undo records name their aliases by key: an undo must still find them.
    std::vector<std::string> withHistory;
    // Runs after the merges, so it also finds the histories they wrote. Ids are gathered first, so
    // that no row is updated while this query is still reading the table.
    db.forEachRow("SELECT id FROM person WHERE merged_from IS NOT NULL", {}, [&](const SQLRow &row) {
        if (const std::string *id = row.stringRef("id")) withHistory.push_back(*id);
    });
    for (const auto &id : withHistory) {
        std::vector<MergedPersonSnapshot> history;
        try {
            history = mergedSnapshots(id);
        } catch (const json::DecodeError &) {
            continue; // left as it is, unread as before
        }
        // Only a history with a changed key is written back, and the person's update time is left
        // alone.
        bool changed = false;
        for (auto &snapshot : history)
            for (auto &alias : snapshot.aliases)
                if (auto value = AliasKey::normalisedValue(alias.value); value != alias.value) {
                    alias.value = std::move(value);
                    changed = true;
                }
        if (changed) db.run("UPDATE person SET merged_from = ?2 WHERE id = ?1", {id, encodeHistory(history)});
    }
}

} // namespace brevane
