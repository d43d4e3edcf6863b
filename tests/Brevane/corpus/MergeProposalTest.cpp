/*
 * Tests which contact cards lead to a proposal to merge two persons, and what that proposal
 * contains. The fixture builds three persons, each with one alias from a different source. The
 * tests then pass cards to mergeProposals and compare the complete list, including ids and
 * direction. Some tests change the store between two calls, by switching a source or merging, to
 * show that proposals follow its current state.
 */
#include "Brevane/corpus/PersonResolver.hpp"

#include "tests/Brevane/corpus/PersonTestHelpers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace brevane;
using lumora::test::PersonCorpus;
using Proposal = PersonResolver::MergeProposal;

namespace {

class Proposals : public ::testing::Test, protected PersonCorpus {
  protected:
    // A (created first) holds a phone from iMessage; B an address from WhatsApp; C one from
    // the Contacts directory only.
    void SetUp() override {
        // WhatsApp has to be on, because b's single alias comes from it and an alias from a
        // disabled source ties no card.
        store.setSource(SourceID::whatsapp, true);
        a = persons.createPerson("+15551234567", std::nullopt, std::nullopt,
                                 {{AliasKey::Kind::phone, "15551234567", "+15551234567", "imessage"}},
                                 Date{10});
        b = persons.createPerson("ann@example.com", std::nullopt, std::nullopt,
                                 {{AliasKey::Kind::email, "ann@example.com", "ann@example.com", "whatsapp"}},
                                 Date{20});
        c = persons.createPerson(
            "ann@work.example", std::nullopt, std::nullopt,
            {{AliasKey::Kind::email, "ann@work.example", "ann@work.example", "contacts"}}, Date{30});
    }
    std::vector<Proposal> proposals(const std::vector<ContactCard> &cards,
                                    const std::optional<std::string> &region = std::nullopt) {
        return PersonResolver::mergeProposals(store, cards, region);
    }
    std::string a, b, c;
};

} // namespace

TEST_F(Proposals, OneCardTyingTwoPersons) {
    const std::vector<ContactCard> cards{{"Ann Lee", {"+1 (555) 123-4567"}, {"ANN@example.com"}},
                                         {"Ann Again", {"15551234567"}, {"ann@example.com"}}};
    // The later person goes into the earlier one: b dates from 20 and a from 10, so the id reads
    // merge:b:a. Both cards tie the same pair, yet one proposal results, carrying the first card's
    // name.
    const std::vector<Proposal> expected{{"merge:" + b + ":" + a, b, a, "Ann Lee"}};
    EXPECT_EQ(proposals(cards), expected);
    EXPECT_EQ(proposals(cards), expected) << "stable across runs";

    // B's only source switched off: no proposal; back on: the same id.
    store.setSource(SourceID::whatsapp, false);
    EXPECT_TRUE(proposals(cards).empty());
    store.setSource(SourceID::whatsapp, true);
    EXPECT_EQ(proposals(cards), expected);

    // Accepted: the handles now belong to one person.
    persons.mergePersons(b, a, "card-confirmed", true, Date{40});
    EXPECT_TRUE(proposals(cards).empty());
}

TEST_F(Proposals, ContactsAliasesAreEligibleAndOrderFollowsCreation) {
    // The card lists c's address before b's, but c (30) is still merged into b (20): creation time
    // sets the direction, not the order on the card.
    const std::vector<ContactCard> cards{{"Ann", {}, {"ann@work.example", "ann@example.com"}}};
    EXPECT_EQ(proposals(cards), (std::vector<Proposal>{{"merge:" + c + ":" + b, c, b, "Ann"}}));
}

TEST_F(Proposals, CardsThatTieOneThreeOrNoPersonsOrHaveNoName) {
    // A proposal needs exactly two persons and a name. These cards reach a alone, nobody, all
    // three, and finally the right pair a and b but with an empty name.
    const std::vector<ContactCard> cards{
        {"One", {"+15551234567"}, {}},
        {"None", {"+19990000000"}, {"nobody@example.com"}},
        {"Three", {"+15551234567"}, {"ann@example.com", "ann@work.example"}},
        {"", {"+15551234567"}, {"ann@example.com"}},
    };
    EXPECT_TRUE(proposals(cards).empty());
}

TEST_F(Proposals, CardNumberWithoutItsCountryCodeTiesTheHandleWithIt) {
    // The region supplies the missing country code: 5551234567 read as US becomes 15551234567,
    // which is a's key. Read as GB it gets another code, and without a region it stays ten digits,
    // so neither finds a.
    struct Case {
        const char *phone;
        std::optional<std::string> region;
        bool proposed;
    } cases[] = {
        {"(555) 123-4567", "US", true},
        {"(555) 123-4567", std::nullopt, false},
        {"(555) 123-4567", "GB", false},
        {"+44 555 123 4567", "US", false}, // a card with a country code keeps its own
    };
    for (const auto &k : cases) {
        const std::vector<ContactCard> cards{{"Ann", {k.phone}, {"ann@example.com"}}};
        const std::vector<Proposal> expected{{"merge:" + b + ":" + a, b, a, "Ann"}};
        EXPECT_EQ(proposals(cards, k.region), k.proposed ? expected : std::vector<Proposal>{})
            << k.phone << " in " << k.region.value_or("-");
    }

    // A second handle of that number (digits of another script) on another person: two
    // candidates, so the card's number stands for neither.
    persons.createPerson(
        "+\u0661 \u0665\u0665\u0665 \u0661\u0662\u0663 \u0664\u0665\u0666\u0667", std::nullopt, std::nullopt,
        {{AliasKey::Kind::phone, "\u0661\u0665\u0665\u0665\u0661\u0662\u0663\u0664\u0665\u0666\u0667",
          "+\u0661 \u0665\u0665\u0665 \u0661\u0662\u0663 \u0664\u0665\u0666\u0667", "imessage"}},
        Date{40});
    // Same card and region as the first case above, which did give a proposal; the added person is
    // the one difference.
    EXPECT_TRUE(proposals({{"Ann", {"(555) 123-4567"}, {"ann@example.com"}}}, "US").empty());
}
