// The corpus facade's thread and person operations.
#include "Brevane/corpus/MessageCorpus.hpp"
#include "tests/Brevane/corpus/ProjectionTestHelpers.hpp"

#include <gtest/gtest.h>

using brevane::MessageCorpus;
using brevane::PersonAliasGroup;
using lumora::test::ThreadCorpus;

TEST(CorpusFacade, PersonAliasGroupsAndPreferredAliasMap) {
    ThreadCorpus c;
    c.person({"+15551234567", "ann@example.com"}, "Ann");
    c.persons.createPerson("nobody@example.com", std::nullopt, std::nullopt, {},
                           brevane::Date{50}); // no aliases
    MessageCorpus corpus((c.dir / "corpus.sqlite").string());
    // Only the person with aliases forms a group; the one created without any still appears in
    // knownPeople below.
    EXPECT_EQ(corpus.personAliasGroups(),
              (std::vector<PersonAliasGroup>{{"+15551234567", {"+15551234567", "ann@example.com"}}}));
    const auto map = corpus.preferredAliasMap();
    // The map leads from the other aliases to the preferred one, so +15551234567 has no entry for
    // itself.
    EXPECT_EQ(map, (std::unordered_map<std::string, std::string>{{"ann@example.com", "+15551234567"}}));
    const auto people = corpus.knownPeople();
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[0].handleID, "+15551234567");
    EXPECT_EQ(people[0].displayName, "Ann");
    EXPECT_EQ(people[1].handleID, "nobody@example.com");
    EXPECT_FALSE(people[1].displayName);
}

TEST(CorpusFacade, MergeJoinsTheCallersTransaction) {
    ThreadCorpus c;
    const auto a = c.person({"+15551234567"}, "Ann");
    const auto b = c.person({"ann@example.com"});
    MessageCorpus corpus((c.dir / "corpus.sqlite").string());
    // The merge has to work inside a transaction that is already open and leave it open, so that
    // the caller decides whether to commit.
    corpus.store().db().execute("BEGIN IMMEDIATE");
    corpus.mergePersons(b, a, "card-confirmed", true);
    EXPECT_TRUE(corpus.store().db().isInTransaction());
    EXPECT_EQ(corpus.personAliasGroups().size(), 1u);
    // Undoing the caller's transaction must undo the merge too: two groups became one, and are two
    // again.
    corpus.store().db().execute("ROLLBACK");
    EXPECT_EQ(corpus.personAliasGroups().size(), 2u);
    // With no transaction open, a merge from an unknown person throws and leaves both groups as
    // they were.
    EXPECT_THROW(corpus.mergePersons("missing", a, "card-confirmed", true), brevane::SQLiteError);
    EXPECT_EQ(corpus.personAliasGroups().size(), 2u);
}

TEST(CorpusFacade, ThreadsThroughTheFacade) {
    ThreadCorpus c;
    const auto d = c.conversation("imessage", "d", "direct", {"bob@example.com"});
    const auto g = c.conversation("imessage", "g", "group", {"bob@example.com", "cy@example.com"});
    c.text(d, "bob@example.com", 1, "hi");
    // Eight messages sit exactly on the limit: a minimum of 8 keeps the group and 9 drops it.
    for (int i = 0; i < 8; ++i)
        c.text(g, "cy@example.com", i, "g");
    MessageCorpus corpus((c.dir / "corpus.sqlite").string());
    EXPECT_TRUE(corpus.requiresPersonResolution({d}));
    EXPECT_EQ(corpus.oneToOneThreads().size(), 1u);
    EXPECT_EQ(corpus.groupThreads(8).size(), 1u);
    EXPECT_EQ(corpus.groupThreads(9).size(), 0u);
    const auto delta = corpus.projectChanges({d, g}, 8);
    EXPECT_EQ(delta.directThreads.size(), 1u);
    EXPECT_EQ(delta.groupThreads.size(), 1u);
    // Even with both arguments empty, resolving gives a person to the participants already stored,
    // which is why the same conversations need no resolution afterwards.
    corpus.resolvePersons({}, {});
    EXPECT_FALSE(corpus.requiresPersonResolution({d, g}));
}
