/*
 * Tests how persons and their aliases are stored, merged and separated again. A merge moves the
 * aliases of its first person to the second, deletes the first and adds a snapshot of it to the
 * second's merged_from column; undoMerge rebuilds the person from that snapshot. The fixture opens
 * a new store for each test and can dump both tables as text, which lets the failure tests show
 * that nothing was written. Dates are passed in explicitly, so order and timestamps are
 * predictable.
 */
#include "Brevane/corpus/CorpusPersons.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace brevane;
using lumora::test::TempDir;

namespace {

// Each alias holds its kind, the canonical value used for matching, the text as first written, and
// its source. Canonical phone numbers are bare digits and canonical e-mail addresses are lower
// case.
const ArchiveAlias kAnnPhone{AliasKey::Kind::phone, "15551234567", "+1 (555) 123-4567", "imessage"};
const ArchiveAlias kAnnEmail{AliasKey::Kind::email, "ann@example.com", "Ann@Example.com", "imessage"};
const ArchiveAlias kBobEmail{AliasKey::Kind::email, "bob@example.com", "bob@example.com", "whatsapp"};
const ArchiveAlias kCyPhone{AliasKey::Kind::phone, "4477001122", "+4477001122", "whatsapp"};

// Text is put in quotes so that the number 1 and the string '1' give different dumps.
std::string describe(const SQLValue &value) {
    if (auto i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (auto t = std::get_if<std::string>(&value)) return "'" + *t + "'";
    if (std::holds_alternative<Bytes>(value)) return "<blob>";
    return "NULL";
}

class PersonStore : public ::testing::Test {
  protected:
    PersonStore() : store((dir / "corpus.sqlite").string()), persons(store) {}

    // Every person and alias row, for "left no trace" checks.
    std::string snapshotOfTables() {
        // Both queries have a fixed order, by id and by rowid, so equal tables give equal text.
        std::string out;
        for (const auto &row :
             store.db().query("SELECT id, preferred_alias, display_name, display_name_source, "
                              "user_confirmed, merged_from, created_at_us, updated_at_us "
                              "FROM person ORDER BY id"))
            for (const auto &[k, v] : row.values())
                out += k + "=" + describe(v) + ";";
        for (const auto &row : store.db().query("SELECT * FROM person_alias ORDER BY rowid"))
            for (const auto &[k, v] : row.values())
                out += k + "=" + describe(v) + ";";
        return out;
    }

    // Returns the column as stored, without decoding, so a test can tell NULL from an empty list.
    // The id must exist, since at(0) needs a row.
    std::optional<std::string> mergedFromText(const std::string &id) {
        return store.db()
            .query("SELECT merged_from FROM person WHERE id = ?1", {id})
            .at(0)
            .string("merged_from");
    }

    // The store reports its own refusals as SQLiteError with kind stepFailed, so the message is
    // what tells them apart. An exception of another type is not caught here and fails the test.
    static void expectStepFailed(const std::function<void()> &f, const std::string &message) {
        try {
            f();
            ADD_FAILURE() << "no error, expected " << message;
        } catch (const SQLiteError &e) {
            EXPECT_EQ(e.kind(), SQLiteError::Kind::stepFailed);
            EXPECT_EQ(e.message(), message);
        }
    }

    // The order of these three matters: persons is built on store and store on a path in dir.
    // Destruction runs the other way, so the store goes before its folder.
    TempDir dir;
    CorpusStore store;
    CorpusPersons persons;
};

} // namespace

TEST_F(PersonStore, MergeKeepsAnUndoRecordAndUndoRestores) {
    const std::string a =
        persons.createPerson("+1 (555) 123-4567", "Ann Lee", "contacts", {kAnnPhone, kAnnEmail}, Date{10});
    const std::string b =
        persons.createPerson("bob@example.com", std::nullopt, std::nullopt, {kBobEmail}, Date{20});
    // An id is a UUID in text form, 36 characters with the hyphens, in upper case.
    EXPECT_EQ(a.size(), 36u);
    EXPECT_EQ(a, text::upper(a));

    // The first person is absorbed and the second survives. Bob had no name, so he takes Ann's
    // together with its source, but he keeps his own preferred alias.
    persons.mergePersons(a, b, "card-confirmed", false, Date{30});
    EXPECT_EQ(persons.person(a), std::nullopt);
    auto merged = persons.person(b);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->aliases, (std::vector<ArchiveAlias>{kAnnPhone, kAnnEmail, kBobEmail}));
    EXPECT_EQ(merged->displayName, "Ann Lee");
    EXPECT_EQ(merged->displayNameSource, "contacts");
    EXPECT_EQ(merged->preferredAlias, "bob@example.com");
    EXPECT_FALSE(merged->userConfirmed);

    // The snapshot holds what the person was before the merge, plus the reason passed in and the
    // time of the merge (30), not of creation (10).
    const MergedPersonSnapshot expected{a,
                                        "+1 (555) 123-4567",
                                        "Ann Lee",
                                        "contacts",
                                        "card-confirmed",
                                        dates::corpusMicros(Date{30}),
                                        {{"phone", "15551234567", "+1 (555) 123-4567", "imessage"},
                                         {"email", "ann@example.com", "Ann@Example.com", "imessage"}}};
    EXPECT_EQ(persons.mergedSnapshots(b), std::vector<MergedPersonSnapshot>{expected});
    // Checks the key names in the stored JSON, not just the decoded struct. Renaming one would
    // make histories already written undecodable.
    const auto stored = nlohmann::json::parse(*mergedFromText(b));
    ASSERT_TRUE(stored.is_array());
    ASSERT_EQ(stored.size(), 1u);
    for (const char *key :
         {"id", "preferredAlias", "displayName", "displayNameSource", "rung", "mergedAtUS", "aliases"})
        EXPECT_TRUE(stored[0].contains(key)) << key;

    persons.undoMerge(a, b, Date{40});
    auto restored = persons.person(a);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->aliases, (std::vector<ArchiveAlias>{kAnnPhone, kAnnEmail}));
    EXPECT_EQ(restored->displayName, "Ann Lee");
    EXPECT_FALSE(restored->userConfirmed);
    EXPECT_EQ(persons.person(b)->aliases, std::vector<ArchiveAlias>{kBobEmail});
    EXPECT_EQ(persons.person(b)->displayName, "Ann Lee") << "the holder keeps the name it took";
    // Taking out the last snapshot sets the column back to NULL instead of leaving an empty array.
    EXPECT_EQ(mergedFromText(b), std::nullopt);
    EXPECT_EQ(persons.allPersons().back().id, a) << "restored persons count as created at the undo";

    // A snapshot serves for one undo. The first undo removed it, so a repeat finds nothing to
    // restore.
    expectStepFailed([&] { persons.undoMerge(a, b, Date{50}); }, "no merge snapshot for " + a);
}

TEST_F(PersonStore, FailedMergesLeaveNoTrace) {
    const std::string a = persons.createPerson("+15551234567", "Ann", "contacts", {kAnnPhone}, Date{10});
    const std::string before = snapshotOfTables();
    expectStepFailed([&] { persons.mergePersons("NO-SUCH-ID", a, "card-confirmed", true, Date{20}); },
                     "merge of unknown person");
    expectStepFailed([&] { persons.mergePersons(a, "NO-SUCH-ID", "card-confirmed", true, Date{20}); },
                     "merge of unknown person");
    // Merging a person into itself is accepted and does nothing: no error, no snapshot, no new
    // timestamp.
    persons.mergePersons(a, a, "card-confirmed", true, Date{20});
    EXPECT_EQ(snapshotOfTables(), before);
    EXPECT_FALSE(store.db().isInTransaction());

    // An undo history that does not decode fails the merge; nothing is rewritten.
    const std::string b =
        persons.createPerson("bob@example.com", std::nullopt, std::nullopt, {kBobEmail}, Date{30});
    // The text is valid JSON, but its id is a number, so it parses and then fails to decode. The
    // dump is taken again afterwards, because this update is itself a change.
    store.db().run("UPDATE person SET merged_from = '[{\"id\":1}]' WHERE id = ?1", {b});
    const std::string corrupt = snapshotOfTables();
    EXPECT_THROW(persons.mergePersons(a, b, "card-confirmed", false, Date{40}), json::DecodeError);
    EXPECT_EQ(snapshotOfTables(), corrupt);
}

TEST_F(PersonStore, MergeJoinsAnOpenTransaction) {
    const std::string a =
        persons.createPerson("+15551234567", std::nullopt, std::nullopt, {kAnnPhone}, Date{10});
    const std::string b =
        persons.createPerson("bob@example.com", std::nullopt, std::nullopt, {kBobEmail}, Date{20});
    const std::string before = snapshotOfTables();
    store.db().execute("BEGIN IMMEDIATE");
    persons.mergePersons(a, b, "card-confirmed", true, Date{30});
    // A merge called inside a transaction leaves the commit to the caller. The rollback below must
    // therefore take the whole merge with it.
    EXPECT_TRUE(store.db().isInTransaction()) << "the merge must not commit the caller's transaction";
    store.db().execute("ROLLBACK");
    EXPECT_EQ(snapshotOfTables(), before);
}

TEST_F(PersonStore, ChainedMergesAndNamesAndConfirmation) {
    const std::string a = persons.createPerson("+15551234567", "Ann", "whatsapp", {kAnnPhone}, Date{10});
    const std::string b = persons.createPerson("bob@example.com", "Bob", "contacts", {kBobEmail}, Date{20});
    const std::string c =
        persons.createPerson("+4477001122", std::nullopt, std::nullopt, {kCyPhone}, Date{30});

    persons.mergePersons(a, b, "card-confirmed", true, Date{40});
    EXPECT_EQ(persons.person(b)->displayName, "Bob") << "a named target keeps its name";
    EXPECT_TRUE(persons.person(b)->userConfirmed);
    // b already carries the snapshot of a. Its history moves to c ahead of its own snapshot, so c
    // ends up with a, then b, oldest merge first.
    persons.mergePersons(b, c, "whatsapp-lid", false, Date{50});
    auto history = persons.mergedSnapshots(c);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].id, a);
    EXPECT_EQ(history[1].id, b);
    EXPECT_EQ(persons.person(c)->displayName, "Bob");
    EXPECT_EQ(persons.person(c)->displayNameSource, "contacts");
    EXPECT_FALSE(persons.person(c)->userConfirmed) << "an unconfirmed merge does not confirm";

    // At the time of this merge b held Ann's phone as well as its own address, so both return to
    // it. The snapshot of a stays with c, as that merge was not undone.
    persons.undoMerge(b, c, Date{60});
    EXPECT_EQ(persons.person(b)->aliases, (std::vector<ArchiveAlias>{kAnnPhone, kBobEmail}));
    EXPECT_EQ(persons.person(c)->aliases, std::vector<ArchiveAlias>{kCyPhone});
    history = persons.mergedSnapshots(c);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].id, a);
    // Ann's phone is with b by now, yet undoing a's merge through c's history still gives it back
    // to a.
    persons.undoMerge(a, c, Date{70});
    EXPECT_EQ(persons.person(a)->aliases, std::vector<ArchiveAlias>{kAnnPhone});
}

TEST_F(PersonStore, SnapshotDecoding) {
    // A snapshot without display name or source decodes, with both left empty. The next two show
    // what is required: one lacks rung, the other has 5.5 where a whole number of microseconds
    // belongs.
    auto decoded =
        nlohmann::json::parse(
            R"({"id":"X","preferredAlias":"p","rung":"r","mergedAtUS":5,"aliases":[{"kind":"raw","value":"v","raw":"V","source":"imessage"}]})")
            .get<MergedPersonSnapshot>();
    EXPECT_EQ(decoded.displayName, std::nullopt);
    EXPECT_EQ(decoded.displayNameSource, std::nullopt);
    EXPECT_EQ(decoded.aliases.size(), 1u);
    EXPECT_THROW(nlohmann::json::parse(R"({"id":"X","preferredAlias":"p","mergedAtUS":5,"aliases":[]})")
                     .get<MergedPersonSnapshot>(),
                 json::DecodeError);
    EXPECT_THROW(
        nlohmann::json::parse(R"({"id":"X","preferredAlias":"p","rung":"r","mergedAtUS":5.5,"aliases":[]})")
            .get<MergedPersonSnapshot>(),
        json::DecodeError);
    // Writes the snapshot with its absent names and reads it back, so absence has to survive the
    // trip too.
    nlohmann::json roundTrip = decoded;
    EXPECT_EQ(roundTrip.get<MergedPersonSnapshot>(), decoded);
}

TEST_F(PersonStore, AttachSetAndOrder) {
    const std::string a =
        persons.createPerson("+15551234567", std::nullopt, std::nullopt, {kAnnPhone}, Date{10});
    // Created at the same time as a, so the ids decide the order. They are not known in advance,
    // which is why the check below takes the smaller one.
    const std::string b = persons.createPerson("x", "Named", std::nullopt, {}, Date{10});
    EXPECT_EQ(persons.person(b)->displayNameSource, "contacts") << "a name without a source is from contacts";
    EXPECT_EQ(persons.allPersons().front().id, std::min(a, b)) << "same microsecond: by id";

    // The value matches Ann's phone but the raw text and source differ. The canonical value
    // decides ownership, so b gets nothing, though its update time still moves to 99.
    persons.attachAlias(ArchiveAlias{AliasKey::Kind::phone, "15551234567", "15551234567", "whatsapp"}, b,
                        Date{99});
    EXPECT_EQ(persons.person(a)->aliases, std::vector<ArchiveAlias>{kAnnPhone})
        << "the owner keeps its alias";
    EXPECT_TRUE(persons.person(b)->aliases.empty());
    EXPECT_EQ(store.db()
                  .query("SELECT updated_at_us FROM person WHERE id = ?1", {b})
                  .at(0)
                  .integer("updated_at_us"),
              dates::corpusMicros(Date{99}));

    // Clearing the name clears the source too, even though one is passed: a source is not kept
    // without a name.
    persons.setDisplayName(std::nullopt, std::string("whatsapp"), b, Date{100});
    EXPECT_EQ(persons.person(b)->displayName, std::nullopt);
    EXPECT_EQ(persons.person(b)->displayNameSource, std::nullopt);
    EXPECT_EQ(persons.personIDByCanonicalAlias().at(AliasKey{AliasKey::Kind::phone, "15551234567"}), a);
}
