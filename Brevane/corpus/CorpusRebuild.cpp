#include "Brevane/corpus/CorpusRebuild.hpp"

#include "Brevane/corpus/CorpusError.hpp"
#include "Brevane/corpus/CorpusPersons.hpp"
#include "Brevane/corpus/CorpusSchema.hpp"
#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/sources/SQLiteDB.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace brevane::CorpusRebuild {

namespace {

struct Alias {
    std::string kind, value, raw, source;
};

struct Person {
    std::string id;
    std::string preferredAlias;
    std::optional<std::string> displayName, displayNameSource, mergedFrom;
    std::int64_t createdAtUS = 0;
    std::int64_t updatedAtUS = 0;
    std::vector<Alias> aliases;
};

struct Carried {
    std::vector<std::pair<std::string, std::int64_t>> switches;
    std::vector<Person> persons;
    bool switchesRead = false;
    bool mergesRead = false;
};

// A connection that never folds the log into the file, so a damaged file is read as it is.
constexpr SQLiteDB::Options kAsItIs{.readOnly = false, .create = false, .checkpointOnClose = false};

bool failsCheck(const std::string &path) {
    try {
        SQLiteDB db(path, kAsItIs);
        const auto rows = db.query("PRAGMA quick_check(1)");
        return rows.empty() || rows.front().string("quick_check") != std::optional<std::string>("ok");
    } catch (const SQLiteError &e) {
        return e.fileIsUnusable();
    }
}

// Ours, or one from before the mark: a foreign database holds nothing of the user's.
bool isOurs(SQLiteDB &db) {
    const auto id = db.query("PRAGMA application_id").front().integer("application_id").value_or(0);
    return id == corpus_schema::kApplicationID || id == 0;
}

// What can be read; a read that fails part-way keeps the rows before the damage.
Carried readCarried(const fs::path &kept) {
    Carried out;
    std::optional<SQLiteDB> db;
    try {
        db.emplace(kept.string(), kAsItIs);
        if (!isOurs(*db)) return out;
    } catch (const SQLiteError &) {
        return out;
    }
    try {
        db->forEachRow("SELECT source, enabled FROM source_state WHERE source <> 'imessage'", {},
                       [&out](SQLRow &row) {
                           auto source = row.string("source");
                           auto enabled = row.integer("enabled");
                           if (source && enabled) out.switches.emplace_back(std::move(*source), *enabled);
                       });
        out.switchesRead = true;
    } catch (const SQLiteError &) {
    }
    bool whole = true;
    try {
        db->forEachRow("SELECT id, preferred_alias, display_name, display_name_source, merged_from,\n"
                       "created_at_us, updated_at_us FROM person WHERE user_confirmed = 1",
                       {}, [&out](SQLRow &row) {
                           auto id = row.string("id");
                           auto preferred = row.string("preferred_alias");
                           if (!id || !preferred) return;
                           out.persons.push_back(Person{std::move(*id),
                                                        std::move(*preferred),
                                                        row.string("display_name"),
                                                        row.string("display_name_source"),
                                                        row.string("merged_from"),
                                                        row.integer("created_at_us").value_or(0),
                                                        row.integer("updated_at_us").value_or(0),
                                                        {}});
                       });
    } catch (const SQLiteError &) {
        whole = false;
    }
    std::erase_if(out.persons, [&](Person &person) {
        try {
            db->forEachRow(
                "SELECT kind, value, raw, source FROM person_alias WHERE person_id = ?1 ORDER BY rowid",
                {person.id}, [&person](SQLRow &row) {
                    auto kind = row.string("kind");
                    auto value = row.string("value");
                    auto raw = row.string("raw");
                    auto source = row.string("source");
                    if (kind && value && raw && source)
                        person.aliases.push_back(
                            {std::move(*kind), std::move(*value), std::move(*raw), std::move(*source)});
                });
        } catch (const SQLiteError &) {
            whole = false;
            return true; // a person with some aliases missing would join the wrong threads
        }
        return person.aliases.empty();
    });
    out.mergesRead = whole;
    return out;
}

// The log must not stay beside the new corpus: the engine would replay it into the new file.
void moveBeside(const fs::path &from, const fs::path &to) {
    if (::rename(from.c_str(), to.c_str()) == 0 || errno == ENOENT) return;
    if (::unlink(from.c_str()) == 0 || errno == ENOENT) return;
    throw FileError("cannot move aside " + from.string(), errno);
}

std::int64_t carryOver(CorpusStore &store, const Carried &carried, Date now) {
    SQLiteDB &db = store.db();
    std::int64_t persons = 0;
    SQLTransaction transaction(db);
    for (const auto &[source, enabled] : carried.switches)
        db.run("INSERT OR REPLACE INTO source_state (source, enabled) VALUES (?1, ?2)", {source, enabled});
    for (const auto &person : carried.persons) {
        db.run("INSERT OR IGNORE INTO person (id, preferred_alias, display_name, display_name_source,\n"
               "user_confirmed, merged_from, created_at_us, updated_at_us)\n"
               "VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, ?7)",
               {person.id, person.preferredAlias, person.displayName, person.displayNameSource,
                person.mergedFrom, person.createdAtUS, person.updatedAtUS});
        if (db.changes() == 0) continue;
        ++persons;
        for (const auto &alias : person.aliases)
            db.run("INSERT OR IGNORE INTO person_alias (person_id, kind, value, raw, source)\n"
                   "VALUES (?1, ?2, ?3, ?4, ?5)",
                   {person.id, alias.kind, alias.value, alias.raw, alias.source});
    }
    // Keys an older corpus stored in another Unicode form become today's, as its migration makes them.
    CorpusPersons(store).normaliseStoredKeys(now);
    transaction.commit();
    return persons;
}

} // namespace

bool isDamaged(const std::exception_ptr &error, const std::string &path) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CorpusError &e) {
        return e.kind() == CorpusError::Kind::notACorpus && e.path() == path;
    } catch (const SQLiteError &e) {
        if (!e.fileIsUnusable()) return false;
        if (e.database() == path) return true;
        return e.database().empty() && failsCheck(path);
    } catch (...) {
        return false;
    }
}

Outcome setAsideAndRebuild(const std::string &path, Date now) {
    // The new corpus is made whole beside the damaged one before anything moves, so a full disk or a
    // stop part-way leaves the damaged file, and what it still holds of the user's, where it was.
    const std::string fresh = path + ".rebuilding";
    const auto removeFresh = [&fresh] {
        for (const char *suffix : {"", "-wal", "-shm"})
            ::unlink((fresh + suffix).c_str());
    };
    removeFresh();
    Outcome outcome;
    const Carried carried = readCarried(path);
    outcome.sourceSwitchesRead = carried.switchesRead;
    outcome.mergesRead = carried.mergesRead;
    try {
        CorpusStore store(fresh);
        outcome.carriedMerges = carryOver(store, carried, now);
    } catch (...) {
        removeFresh();
        throw;
    }
    const auto kept = files::moveAside(path);
    if (!kept) throw FileError("cannot move aside " + path, ENOENT);
    outcome.keptAt = *kept;
    // The damaged file's logs follow it before the fresh file takes its name: a log left there
    // would be read into the fresh one.
    for (const char *suffix : {"-wal", "-shm"}) {
        moveBeside(path + suffix, kept->string() + suffix);
        moveBeside(fresh + suffix, path + suffix);
    }
    if (::rename(fresh.c_str(), path.c_str()) != 0) throw FileError("cannot rename " + fresh, errno);
    return outcome;
}

} // namespace brevane::CorpusRebuild
