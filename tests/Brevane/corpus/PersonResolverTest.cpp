/*
 * Tests how handles seen in conversations are turned into persons. Each test adds conversations,
 * then calls resolve with optional contact cards and a WhatsApp directory, and checks both the
 * returned counts and the stored persons. A handle can join an existing person through its
 * canonical key, a number differing by the country code 1, a card or a directory entry; otherwise
 * it gets a person of its own. Where two candidates fit, it joins neither. Repeat runs must change
 * nothing, and refused runs must leave no trace.
 */
#include "Brevane/corpus/PersonResolver.hpp"

#include "Brevane/foundation/Cancellation.hpp"
#include "tests/Brevane/corpus/PersonTestHelpers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

using namespace brevane;
using lumora::test::PersonCorpus;
using Outcome = PersonResolver::Outcome;

namespace {

class Resolution : public ::testing::Test, protected PersonCorpus {
  protected:
    Outcome resolve(const std::vector<ContactCard> &cards = {},
                    const std::vector<WhatsAppContact> &directory = {}, double at = 1000) {
        // The region and stop token keep their defaults here; tests that need them call
        // PersonResolver directly.
        return PersonResolver::resolve(store, cards, directory, Date{at});
    }
    std::size_t personCount() { return persons.allPersons().size(); }
};

} // namespace

TEST_F(Resolution, OneKeyOnePersonAndRunsAreIdempotent) {
    addConversation(SourceID::imessage, {"15551234567"});
    addConversation(SourceID::imessage, {"+1 555 123 4567", "ann@example.com"});
    // The first number is persons created, the second aliases attached. The two spellings of the
    // phone number share one key, so three participants give two of each.
    EXPECT_EQ(resolve(), (Outcome{2, 2}));
    ASSERT_EQ(personCount(), 2u);
    const auto ann = personOf("15551234567");
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->aliases.size(), 1u);
    // The plus sign sorts before the digit 1, so this spelling wins although the other
    // conversation was added first.
    EXPECT_EQ(ann->aliases[0].raw, "+1 555 123 4567") << "the raw text that sorts first";
    EXPECT_EQ(ann->aliases[0].source, "imessage");

    const std::string before = tables();
    // Run at 2000 instead of 1000, so a timestamp rewritten without need would differ from the
    // first run.
    EXPECT_EQ(resolve({}, {}, 2000), (Outcome{0, 0}));
    EXPECT_EQ(tables(), before);
}

TEST_F(Resolution, PhoneSuffixJoinsOnlyACountryCodeOne) {
    addConversation(SourceID::imessage, {"15551234567", "4440001111"});
    resolve();
    addConversation(SourceID::imessage, {"5551234567", "14440001111"});
    // 5551234567 is 15551234567 without its leading 1 and joins it. 14440001111 has the 1 that the
    // known 4440001111 lacks and joins as well. No person is created and two aliases are attached.
    EXPECT_EQ(resolve(), (Outcome{0, 2}));
    const auto ann = personOf("15551234567");
    EXPECT_EQ(personOf("5551234567")->id, ann->id);
    EXPECT_EQ(personOf("14440001111")->id, personOf("4440001111")->id) << "and the reverse direction";

    // Ends in the same ten digits, but what precedes them is 44 and not 1, so it gets a person of
    // its own.
    addConversation(SourceID::imessage, {"445551234567"});
    EXPECT_EQ(resolve(), (Outcome{1, 1}));
    EXPECT_NE(personOf("445551234567")->id, ann->id);

    // Two persons now hold numbers ending in 5551234567: a new number with those ten digits
    // joins neither.
    addConversation(SourceID::imessage, {"0 555 123 4567"});
    EXPECT_EQ(resolve(), (Outcome{1, 1}));
}

TEST_F(Resolution, CardsCreateNameAndJoin) {
    // Twin A has the handle's number as it stands and Twin B has it with a leading 1. Both count
    // as matches, so neither name is used.
    const std::vector<ContactCard> cards{
        {"Cleo Card", {"+1 555 000 1111"}, {"cleo@example.com"}},
        {"Dee", {"5552223333"}, {"dee@example.com"}},
        {"Twin A", {"5557778888"}, {}},
        {"Twin B", {"+1 555 777 8888"}, {}},
    };
    // Both aliases of Cleo are new: the first creates her person, named; the second joins.
    addConversation(SourceID::imessage,
                    {"cleo@example.com", "+15550001111", "dee@example.com", "5557778888"});
    // Four handles and three persons: Cleo's two share one, while Dee and the number of the twins
    // have one each.
    EXPECT_EQ(resolve(cards), (Outcome{3, 4}));
    const auto cleo = personOf("cleo@example.com");
    EXPECT_EQ(cleo->displayName, "Cleo Card");
    EXPECT_EQ(cleo->displayNameSource, "contacts");
    EXPECT_EQ(cleo->preferredAlias, "+15550001111");
    EXPECT_EQ(personOf("+15550001111")->id, cleo->id);
    // A handle two cards match: a person of its own, unnamed.
    EXPECT_EQ(personOf("5557778888")->displayName, std::nullopt);

    // Dee's person was created from her e-mail; her number joins and becomes the face.
    addConversation(SourceID::imessage, {"555-222-3333"});
    EXPECT_EQ(resolve(cards), (Outcome{0, 1}));
    const auto dee = personOf("dee@example.com");
    EXPECT_EQ(personOf("555-222-3333")->id, dee->id);
    // A phone number takes over as preferred alias from an e-mail address. The next test shows the
    // reverse does not happen: an address joining later leaves the number in place.
    EXPECT_EQ(dee->preferredAlias, "555-222-3333");
}

TEST_F(Resolution, CardEmailJoinsThePhonePersonWithoutChangingItsFace) {
    addConversation(SourceID::imessage, {"+15553334444"});
    resolve();
    const std::vector<ContactCard> cards{{"Eve", {"+1 555 333 4444"}, {"eve@example.com"}}};
    // Upper case here and lower case on the card: they meet through the canonical form.
    addConversation(SourceID::imessage, {"EVE@example.com"});
    EXPECT_EQ(resolve(cards), (Outcome{0, 1}));
    const auto eve = personOf("eve@example.com");
    EXPECT_EQ(eve->id, personOf("+15553334444")->id);
    EXPECT_EQ(eve->preferredAlias, "+15553334444");
    EXPECT_EQ(eve->displayName, "Eve") << "named on the card pass";
}

TEST(ResolutionByRegion, CardNumberWithoutItsCountryCodeFindsTheOneHandleWithIt) {
    // The known handles become persons first; then Ann's address arrives, and her card gives
    // the number without its country code.
    struct Case {
        const char *label;
        std::vector<std::string> known;
        // Read within the region: 212-555-0123 in the US stands for 12125550123, and 020 7946 0018
        // in GB drops its leading 0 and stands for 442079460018. A number that starts with a plus
        // sign keeps its own code.
        const char *cardPhone;
        std::optional<std::string> region;
        std::optional<std::string> joins; // the known handle whose person the address joins
    } cases[] = {
        {"one match", {"+1 212 555 0123"}, "212-555-0123", "US", "+1 212 555 0123"},
        {"no region", {"+1 212 555 0123"}, "212-555-0123", std::nullopt, std::nullopt},
        {"another region's code", {"+1 212 555 0123"}, "212-555-0123", "GB", std::nullopt},
        {"trunk prefix after the code",
         {"+44 (0)20 7946 0018"},
         "020 7946 0018",
         "GB",
         "+44 (0)20 7946 0018"},
        {"two candidate handles",
         {"+44 20 7946 0018", "+44 (0)20 7946 0018"},
         "020 7946 0018",
         "GB",
         std::nullopt},
        {"digits of another script",
         {"+\u0661 \u0662\u0661\u0662 \u0665\u0665\u0665 \u0660\u0661\u0662\u0663"},
         "212-555-0123",
         "US",
         "+\u0661 \u0662\u0661\u0662 \u0665\u0665\u0665 \u0660\u0661\u0662\u0663"},
        {"two candidates across scripts",
         {"+1 212 555 0123", "+\u0661 \u0662\u0661\u0662 \u0665\u0665\u0665 \u0660\u0661\u0662\u0663"},
         "212-555-0123",
         "US",
         std::nullopt},
        {"a card with a country code", {"+1 212 555 0123"}, "+44 212 555 0123", "US", std::nullopt},
    };
    for (const auto &c : cases) {
        // A new corpus for each case, since handles left from an earlier one would add candidates.
        PersonCorpus corpus;
        for (const auto &handle : c.known)
            corpus.addConversation(SourceID::imessage, {handle});
        PersonResolver::resolve(corpus.store, {}, {}, Date{1}, {}, c.region);
        // Each known handle must have its own person before the card arrives. That holds for +44
        // 20 and +44 (0)20 too, whose keys differ by the extra 0; this is what makes them two
        // candidates.
        ASSERT_EQ(corpus.persons.allPersons().size(), c.known.size()) << c.label;

        corpus.addConversation(SourceID::imessage, {"ann@example.com"});
        const std::vector<ContactCard> cards{{"Ann", {c.cardPhone}, {"ann@example.com"}}};
        const auto outcome = PersonResolver::resolve(corpus.store, cards, {}, Date{2}, {}, c.region);
        const auto ann = corpus.personOf("ann@example.com");
        ASSERT_TRUE(ann) << c.label;
        // Without a join the address founds its own person, giving 1 and 1. Leaving here also
        // keeps the empty joins from being dereferenced below.
        if (!c.joins) {
            EXPECT_EQ(outcome, (Outcome{1, 1})) << c.label;
            continue;
        }
        EXPECT_EQ(outcome, (Outcome{0, 1})) << c.label;
        EXPECT_EQ(ann->id, corpus.personOf(*c.joins)->id) << c.label;
        // The handle keeps its own key; nothing is rewritten.
        EXPECT_EQ(ann->aliases.front().value, AliasKey::canonical(*c.joins).value) << c.label;
    }

    // In one run: the handle with the code creates Ann's person, her address then joins it.
    PersonCorpus corpus;
    // Both handles are new in the same run, so the join has to find a person created moments
    // earlier, not one from a previous run: one person, two aliases.
    corpus.addConversation(SourceID::imessage, {"+1 212 555 0123", "ann@example.com"});
    const std::vector<ContactCard> cards{{"Ann", {"212-555-0123"}, {"ann@example.com"}}};
    EXPECT_EQ(PersonResolver::resolve(corpus.store, cards, {}, Date{1}, {}, "US"), (Outcome{1, 2}));
    EXPECT_EQ(corpus.personOf("ann@example.com")->id, corpus.personOf("+1 212 555 0123")->id);
}

TEST_F(Resolution, NamesFromCardsNeedOneName) {
    // No conversation mentions these persons, so the run can do no more than name them from cards
    // matching aliases they already hold. Two cards that agree on Dee Fox give a name; Gus and Hal
    // contradict each other and give none.
    const auto same = persons.createPerson("5552220000", std::nullopt, std::nullopt,
                                           {{AliasKey::Kind::phone, "5552220000", "5552220000", "imessage"},
                                            {AliasKey::Kind::phone, "5554440000", "5554440000", "imessage"}},
                                           Date{1});
    const auto twoNames =
        persons.createPerson("5556660000", std::nullopt, std::nullopt,
                             {{AliasKey::Kind::phone, "5556660000", "5556660000", "imessage"},
                              {AliasKey::Kind::phone, "5558880000", "5558880000", "imessage"}},
                             Date{1});
    const std::vector<ContactCard> cards{{"Dee Fox", {"555 222 0000"}, {}},
                                         {"Dee Fox", {"555 444 0000"}, {}},
                                         {"Gus", {"555 666 0000"}, {}},
                                         {"Hal", {"555 888 0000"}, {}}};
    resolve(cards);
    EXPECT_EQ(persons.person(same)->displayName, "Dee Fox");
    EXPECT_EQ(persons.person(twoNames)->displayName, std::nullopt);
}

TEST_F(Resolution, WhatsAppLidMergesIntoThePhonePerson) {
    store.setSource(SourceID::whatsapp, true);
    addConversation(SourceID::imessage, {"+15551234567"});
    addConversation(SourceID::whatsapp, {"98765@lid"});
    const std::vector<WhatsAppContact> directory{{"Ann WA", "15551234567", "98765"}};
    // The counts are not reduced by the merge: both handles first get a person, then the directory
    // ties them and one person remains.
    EXPECT_EQ(resolve({}, directory), (Outcome{2, 2}));

    ASSERT_EQ(personCount(), 1u);
    const auto ann = personOf("98765@lid");
    EXPECT_EQ(ann->id, personOf("+15551234567")->id);
    EXPECT_EQ(ann->displayName, "Ann WA");
    EXPECT_EQ(ann->displayNameSource, "whatsapp");
    // A merge made by the resolver is not a confirmation by the user.
    EXPECT_FALSE(ann->userConfirmed);
    const auto history = persons.mergedSnapshots(ann->id);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].rung, "whatsapp-lid");
    // The snapshot's preferred alias shows the direction: the person with the lid was absorbed and
    // the one with the phone number stayed.
    EXPECT_EQ(history[0].preferredAlias, "98765@lid");

    const std::string before = tables();
    EXPECT_EQ(resolve({}, directory, 2000), (Outcome{0, 0}));
    EXPECT_EQ(tables(), before);

    // Off: the WhatsApp name goes, and the directory is not used.
    store.setSource(SourceID::whatsapp, false);
    resolve({}, directory);
    // The person and the number remain; what goes is the name that WhatsApp supplied, along with
    // its source.
    EXPECT_EQ(personOf("+15551234567")->displayName, std::nullopt);
    EXPECT_EQ(personOf("+15551234567")->displayNameSource, std::nullopt);
}

TEST_F(Resolution, WhatsAppLidLearnsItsPhoneNumber) {
    store.setSource(SourceID::whatsapp, true);
    addConversation(SourceID::whatsapp, {"98765@lid"});
    resolve({}, {{"Ann WA", "15551234567", "98765"}});
    const auto lid = personOf("98765@lid");
    ASSERT_TRUE(lid);
    // The directory gives bare digits, but the alias is stored with a plus sign and becomes the
    // preferred one ahead of the lid.
    EXPECT_EQ(lid->preferredAlias, "+15551234567");
    EXPECT_EQ(lid->aliases.back(),
              (ArchiveAlias{AliasKey::Kind::phone, "15551234567", "+15551234567", "whatsapp"}));
    EXPECT_EQ(persons.whatsappOnlyAliases(), (std::set<std::string>{"98765@lid", "+15551234567"}));

    // Seen in iMessage too: no longer WhatsApp-only.
    addConversation(SourceID::imessage, {"15551234567"});
    resolve();
    // The number now occurs in iMessage, and that clears its whole person: the lid leaves the set
    // too, although it was seen in WhatsApp alone.
    EXPECT_TRUE(persons.whatsappOnlyAliases().empty());
    store.setSource(SourceID::whatsapp, false);
    EXPECT_TRUE(persons.whatsappOnlyAliases().empty());
}

TEST_F(Resolution, DisabledSourcesAreNotResolved) {
    // WhatsApp is not switched on in this test, so its participant is passed over and no person is
    // created.
    addConversation(SourceID::whatsapp, {"+4477001122"});
    EXPECT_EQ(resolve(), (Outcome{0, 0}));
    EXPECT_EQ(personCount(), 0u);
}

TEST_F(Resolution, StopRequestAndOpenTransactionLeaveNothing) {
    addConversation(SourceID::imessage, {"+15551234567"});
    resolve();
    // Two unresolved handles give both refused runs something to write, so unchanged tables mean
    // more than an idle run.
    addConversation(SourceID::imessage, {"bob@example.com", "cy@example.com"});
    const std::string before = tables();

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(PersonResolver::resolve(store, {}, {}, Date{5}, stop.get_token()), Cancelled);
    EXPECT_EQ(tables(), before);
    EXPECT_FALSE(store.db().isInTransaction());

    store.db().execute("BEGIN IMMEDIATE");
    // Unlike mergePersons, which joins an open transaction, a run refuses one. It must fail
    // without ending the transaction it found.
    EXPECT_THROW(resolve(), SQLiteError);
    EXPECT_TRUE(store.db().isInTransaction()) << "the caller's transaction is the caller's";
    store.db().execute("ROLLBACK");
    EXPECT_EQ(tables(), before);
}

TEST_F(Resolution, ParticipantAliasesTakeTheFirstSourceName) {
    // The WhatsApp conversation is added first, yet the shared number is reported under iMessage:
    // the order of the source names decides, not the order of arrival.
    addConversation(SourceID::whatsapp, {"+15551234567", "zed@example.com"});
    addConversation(SourceID::imessage, {"+15551234567"});
    addConversation(SourceID::transcript, {"amy@example.com"});
    using Pairs = std::vector<std::pair<std::string, SourceID>>;
    EXPECT_EQ(persons.allParticipantAliases({SourceID::imessage, SourceID::whatsapp}),
              (Pairs{{"+15551234567", SourceID::imessage}, {"zed@example.com", SourceID::whatsapp}}));
    EXPECT_EQ(persons.allParticipantAliases({SourceID::transcript}),
              (Pairs{{"amy@example.com", SourceID::transcript}}));
    // An empty set of sources means none, not all.
    EXPECT_TRUE(persons.allParticipantAliases({}).empty());
}
