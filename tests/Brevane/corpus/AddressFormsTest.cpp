// One e-mail address written composed ("é") by one source and decomposed ("e" + U+0301) by
// another is one person: in a corpus resolved now, and in one whose persons an earlier version
// made, once it is opened again.
#include "Brevane/corpus/CorpusPersons.hpp"
#include "Brevane/corpus/CorpusProjection.hpp"
#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/corpus/PersonResolver.hpp"
#include "Brevane/foundation/Text.hpp"
#include "tests/Brevane/corpus/ProjectionTestHelpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brevane;
using lumora::test::TempDir;
using lumora::test::ThreadCorpus;

namespace {

// The decomposed form sorts first, so resolution meets it first.
const std::string kComposed = "jos\u00E9@example.com";
const std::string kDecomposed = "Jose\u0301@example.com";
const std::string kName = "Jos\u00E9 D\u00EDaz";
const std::vector<ContactCard> kCards{{kName, {}, {kComposed}}};

std::vector<std::string> threadTexts(const ContactThread &thread) {
    std::vector<std::string> out;
    for (const auto &m : thread.messages)
        out.push_back(m.text);
    return out;
}

// A direct conversation with one text from its counterpart, written as an ingest leaves it.
void converse(CorpusStore &store, const std::string &source, const std::string &alias, std::int64_t second,
              const std::string &text) {
    SQLiteDB &db = store.db();
    db.run("INSERT INTO conversation (source, source_conversation_id, kind, title, first_seen_at_us,"
           " last_seen_at_us) VALUES (?1, ?2, 'direct', NULL, 0, 0)",
           {source, alias});
    const auto id = db.lastInsertRowID();
    db.run("INSERT INTO participant (conversation_id, alias) VALUES (?1, ?2)", {id, alias});
    db.run("INSERT INTO message (source, source_message_id, conversation_id, sender_alias, is_from_me,"
           " sent_at_us, kind, text, is_read, first_seen_at_us, last_seen_at_us)"
           " VALUES (?1, ?2, ?3, ?4, 0, ?5, 'text', ?6, 1, 0, 0)",
           {source, text, id, alias, second * 1'000'000, text});
}

ArchiveAlias oldEmail(const std::string &raw, const std::string &source) {
    // What canonical stored before values were NFC: the address lower-cased, as written.
    return {AliasKey::Kind::email, text::lower(raw), raw, source};
}

} // namespace

TEST(AddressForms, CanonicalKeysAreNFC) {
    struct Case {
        const char *handle;
        AliasKey::Kind kind;
        const char *value;
    } cases[] = {
        {"Jos\u00E9@Example.com", AliasKey::Kind::email, "jos\u00E9@example.com"},
        {"Jose\u0301@Example.com", AliasKey::Kind::email, "jos\u00E9@example.com"},
        {"mailto:JOSE\u0301@example.com", AliasKey::Kind::email, "jos\u00E9@example.com"},
        {"Rene\u0301e", AliasKey::Kind::raw, "ren\u00E9e"},
        {"Ren\u00C9e", AliasKey::Kind::raw, "ren\u00E9e"},
        {"+1 555 123 4567", AliasKey::Kind::phone, "15551234567"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AliasKey::canonical(c.handle), (AliasKey{c.kind, c.value})) << c.handle;
    EXPECT_EQ(AliasKey::normalisedValue("email:jose\u0301@example.com"), "email:jos\u00E9@example.com");
}

TEST(AddressForms, OnePersonAndOneThreadInAFreshCorpus) {
    ThreadCorpus c;
    c.store.setSource(SourceID::whatsapp, true);
    converse(c.store, "imessage", kComposed, 10, "from Messages");
    converse(c.store, "whatsapp", kDecomposed, 20, "from WhatsApp");

    EXPECT_EQ(PersonResolver::resolve(c.store, kCards, {}, Date{1000}), (PersonResolver::Outcome{1, 1}));
    ASSERT_EQ(c.persons.allPersons().size(), 1u);
    const auto threads = CorpusProjection(c.store).oneToOneThreads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].displayName, kName);
    EXPECT_EQ(threadTexts(threads[0]), (std::vector<std::string>{"from Messages", "from WhatsApp"}));
}

// An earlier version made two persons of the two forms, and the second already held a merge the
// user accepted. Opening the corpus joins them as a run over a fresh corpus would have, keeps the
// accepted merge (undo still finds its aliases), and maps the second person's handle to the one
// that remains, so what the application keyed by it moves along.
TEST(AddressForms, AnEarlierCorpusJoinsTheTwoFormsWhenOpened) {
    TempDir dir;
    const std::string path = (dir / "corpus.sqlite").string();
    std::string first, second, accepted;
    {
        CorpusStore store(path);
        CorpusPersons persons(store);
        store.setSource(SourceID::whatsapp, true);
        converse(store, "imessage", kComposed, 10, "from Messages");
        converse(store, "whatsapp", kDecomposed, 20, "from WhatsApp");
        converse(store, "imessage", "Ame\u0301lie", 30, "from Am\u00E9lie");
        first =
            persons.createPerson(kComposed, kName, "contacts", {oldEmail(kComposed, "imessage")}, Date{1});
        second = persons.createPerson(kDecomposed, kName, "contacts", {oldEmail(kDecomposed, "whatsapp")},
                                      Date{2});
        accepted = persons.createPerson("Ame\u0301lie", std::nullopt, std::nullopt,
                                        {{AliasKey::Kind::raw, "ame\u0301lie", "Ame\u0301lie", "imessage"}},
                                        Date{3});
        persons.mergePersons(accepted, second, "card-confirmed", true, Date{4});
        store.db().execute("PRAGMA user_version = 5");
    }

    {
        MessageCorpus corpus(path);
        const auto people = corpus.knownPeople();
        ASSERT_EQ(people.size(), 1u);
        EXPECT_EQ(people[0].personID, first) << "the person made first remains";
        CorpusPersons persons(corpus.store());
        const auto person = persons.person(first);
        ASSERT_TRUE(person);
        EXPECT_TRUE(person->userConfirmed) << "the accepted merge came along";
        std::vector<std::string> values, raws;
        for (const auto &alias : person->aliases) {
            values.push_back(alias.value);
            raws.push_back(alias.raw);
        }
        EXPECT_EQ(values, (std::vector<std::string>{"jos\u00E9@example.com", "am\u00E9lie"}));
        EXPECT_EQ(raws, (std::vector<std::string>{kDecomposed, "Ame\u0301lie"}));
        EXPECT_EQ(corpus.preferredAliasMap().at(kDecomposed), kComposed);

        EXPECT_EQ(corpus.resolvePersons(kCards, {}), (PersonResolver::Outcome{0, 0}));
        const auto threads = corpus.oneToOneThreads();
        ASSERT_EQ(threads.size(), 1u);
        EXPECT_EQ(threadTexts(threads[0]),
                  (std::vector<std::string>{"from Messages", "from WhatsApp", "from Am\u00E9lie"}));

        std::vector<std::string> merged;
        for (const auto &snapshot : persons.mergedSnapshots(first))
            merged.push_back(snapshot.id + " " + snapshot.rung);
        EXPECT_EQ(merged, (std::vector<std::string>{accepted + " card-confirmed", second + " same-alias"}));
        corpus.undoMerge(accepted, first);
        ASSERT_TRUE(persons.person(accepted));
        EXPECT_EQ(persons.person(accepted)->aliases.size(), 1u);
        EXPECT_EQ(corpus.oneToOneThreads().size(), 2u);
    }

    CorpusStore again(path); // opened once more, nothing moves
    EXPECT_EQ(CorpusPersons(again).allPersons().size(), 2u);
}
