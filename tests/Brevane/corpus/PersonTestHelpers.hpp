/*
 * Gives each test its own SQLite corpus in a temporary directory, with the person layer built over
 * the same store. Conversations and aliases go in through raw INSERTs, so the helper itself writes
 * no person rows. A test can then compare a text dump of both person tables, or look up one person
 * by handle.
 */
#pragma once
// A corpus with participant aliases written straight into its tables, for the person tests.
#include "Brevane/corpus/CorpusPersons.hpp"
#include "Brevane/corpus/CorpusStore.hpp"
#include "tests/support/TestSupport.hpp"

#include <string>
#include <vector>

namespace lumora::test {

class PersonCorpus {
  public:
    PersonCorpus() : store((dir / "corpus.sqlite").string()), persons(store) {}

    void addConversation(brevane::SourceID source, const std::vector<std::string> &aliases) {
        // The pre-increment yields c1, c2 and so on, so conversations of one source never share an
        // id.
        store.db().run(
            "INSERT INTO conversation (source, source_conversation_id, kind, title, first_seen_at_us,"
            " last_seen_at_us) VALUES (?1, ?2, 'direct', NULL, 0, 0)",
            {std::string(brevane::toString(source)), "c" + std::to_string(++m_conversations)});
        const auto id = store.db().lastInsertRowID();
        for (const auto &alias : aliases)
            store.db().run("INSERT INTO participant (conversation_id, alias) VALUES (?1, ?2)", {id, alias});
    }

    // Person rows and alias rows, compared before and after a run.
    std::string tables() {
        std::string out;
        // In SQLite, joining NULL with || makes the whole line NULL, so the nullable columns fall
        // back to '-'.
        for (const auto &row :
             store.db().query("SELECT id || '|' || preferred_alias || '|' || "
                              "IFNULL(display_name, '-') || '|' || IFNULL(display_name_source, '-') "
                              "|| '|' || user_confirmed || '|' || IFNULL(merged_from, '-') AS line "
                              "FROM person ORDER BY id"))
            out += *row.string("line") + "\n";
        for (const auto &row :
             store.db().query("SELECT person_id || '|' || kind || '|' || value || '|' || raw || '|' "
                              "|| source AS line FROM person_alias ORDER BY rowid"))
            out += *row.string("line") + "\n";
        return out;
    }

    // The one person holding a handle.
    std::optional<brevane::ArchivePerson> personOf(const std::string &handle) {
        // The map is keyed by canonical alias, so the handle is put through the same conversion
        // before the search.
        auto map = persons.personIDByCanonicalAlias();
        auto found = map.find(brevane::AliasKey::canonical(handle));
        if (found == map.end()) return std::nullopt;
        return persons.person(found->second);
    }

    // Declared before store and persons because members are built in this order: the store's file
    // lies in dir, and persons takes the store.
    TempDir dir;
    brevane::CorpusStore store;
    brevane::CorpusPersons persons;

  private:
    int m_conversations = 0;
};

} // namespace lumora::test
