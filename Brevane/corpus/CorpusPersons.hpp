#pragma once
// The persons of the corpus: every participant alias belongs to one person, a person may hold
// many aliases, and a merge folds one person into another while keeping an undo record of the
// folded person in the survivor's `person.merged_from`. Works on a CorpusStore's connection;
// no state of its own; one thread at a time (the store's).
#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/AliasKey.hpp"
#include "Brevane/sources/SourceID.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brevane {

struct ArchiveAlias {
    AliasKey::Kind kind = AliasKey::Kind::raw;
    std::string value;  // the AliasKey value
    std::string raw;    // the handle as first seen
    std::string source; // a source name, or "whatsapp" for a number from the WhatsApp directory

    bool operator==(const ArchiveAlias &) const = default;
};

struct ArchivePerson {
    std::string id; // upper-case UUID
    std::string preferredAlias;
    std::optional<std::string> displayName;
    std::optional<std::string> displayNameSource; // "contacts" or "whatsapp"
    bool userConfirmed = false;
    std::vector<ArchiveAlias> aliases; // insertion order

    bool operator==(const ArchivePerson &) const = default;
};

// The undo record of one merged-away person. JSON keys are the field names; the two optional
// names are left out when absent.
struct MergedPersonSnapshot {
    struct AliasRecord {
        std::string kind; // "phone", "email" or "raw"
        std::string value;
        std::string raw;
        std::string source;
        bool operator==(const AliasRecord &) const = default;
    };

    std::string id;
    std::string preferredAlias;
    std::optional<std::string> displayName;
    std::optional<std::string> displayNameSource;
    std::string rung; // "whatsapp-lid", "card-confirmed", ...
    std::int64_t mergedAtUS = 0;
    std::vector<AliasRecord> aliases;

    bool operator==(const MergedPersonSnapshot &) const = default;
};

void to_json(nlohmann::json &out, const MergedPersonSnapshot &snapshot);
// Throws json::DecodeError when a required key is missing or has the wrong type.
void from_json(const nlohmann::json &in, MergedPersonSnapshot &snapshot);

class CorpusPersons {
  public:
    explicit CorpusPersons(CorpusStore &store) : m_store(store) {}

    // Reading.
    std::vector<ArchivePerson> allPersons();                    // (created_at_us, id) order
    std::vector<ArchivePerson> allPersonsWithoutAliases();      // the same, the alias table unread
    std::optional<ArchivePerson> person(const std::string &id); // one person with its aliases
    std::unordered_map<AliasKey, std::string> personIDByCanonicalAlias();
    // The one entry of the map above, read by itself: for a few aliases, not everyone's.
    std::optional<std::string> personIDOf(const AliasKey &key);
    // Distinct participant aliases of those sources' conversations, ascending, each with the
    // alphabetically first source it was seen in.
    std::vector<std::pair<std::string, SourceID>> allParticipantAliases(const std::set<SourceID> &sources);
    // Raw aliases of persons seen in WhatsApp conversations and not in iMessage ones; empty
    // while WhatsApp is off.
    std::set<std::string> whatsappOnlyAliases();
    // The undo history of a person (empty when none or no such person). Throws the decoding
    // error of a stored history that does not decode.
    std::vector<MergedPersonSnapshot> mergedSnapshots(const std::string &personID);

    // Writing; these join the caller's transaction and open none.
    std::string createPerson(const std::string &preferredAlias, const std::optional<std::string> &displayName,
                             const std::optional<std::string> &displayNameSource,
                             const std::vector<ArchiveAlias> &aliases, Date now);
    // An alias another person holds stays with its owner.
    void attachAlias(const ArchiveAlias &alias, const std::string &personID, Date now);
    void setPreferredAlias(const std::string &alias, const std::string &personID, Date now);
    // Clearing the name always clears its source.
    void setDisplayName(const std::optional<std::string> &name, const std::optional<std::string> &source,
                        const std::string &personID, Date now);

    // Merge and undo: open "BEGIN IMMEDIATE" when no transaction is open (rolled back on
    // failure), else join the open one and leave a failure to its owner.
    void mergePersons(const std::string &source, const std::string &target, const std::string &rung,
                      bool userConfirmed, Date now);
    void undoMerge(const std::string &merged, const std::string &holder, Date now);
    // The work itself, inside whatever transaction is open.
    void mergePersonsInTransaction(const std::string &source, const std::string &target,
                                   const std::string &rung, bool userConfirmed, Date now);
    void undoMergeInTransaction(const std::string &merged, const std::string &holder, Date now);

    // Brings alias keys stored before values were NFC to the form AliasKey::canonical makes now,
    // inside the open transaction. Persons whose aliases now share a key become one, as a run of
    // person resolution over a fresh corpus would have made them: each is merged (rung
    // "same-alias", with its undo record) into the one created first. One alias row stays per key,
    // preferring a text that is not its person's preferred alias, so what the application keyed by
    // that text still moves to the person; the keys inside undo records follow.
    void normaliseStoredKeys(Date now);

  private:
    CorpusStore &m_store;
};

// Runs work inside the open transaction, or inside one of its own ("BEGIN IMMEDIATE",
// "COMMIT"; "ROLLBACK" on failure, its own failure ignored, the first error passed on).
template <class Work> void inTransactionOrOwn(SQLiteDB &db, Work &&work) {
    SQLTransaction transaction(db, SQLTransaction::Mode::joinOpen);
    work();
    transaction.commit();
}

} // namespace brevane
