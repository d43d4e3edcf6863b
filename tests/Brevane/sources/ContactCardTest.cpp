/*
 * Checks how address-book cards are matched to message handles, merged with each other and looked
 * up through an index, and how phone numbers are completed with a country code taken from the
 * user's locale. Matching rests on shortened keys rather than full numbers, so most cases probe
 * how many digits are compared. The index is tested against matchesHandle itself, which makes the
 * rules in the first test the reference for both. The last locale test changes environment
 * variables of the process and restores them.
 */
#include "Brevane/sources/ContactCard.hpp"
#include "Brevane/sources/ContactCardIndex.hpp"
#include "tests/Brevane/sources/SourcesTestHelpers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using brevane::ContactCard;
using lumora::test::card;

// Phones are compared by their last ten digits when both sides have that many, otherwise by the
// last seven, and with fewer than seven on either side they never match. A handle with an @ is
// compared with the card's e-mails only, any other handle with its phones only.
TEST(ContactCardMatch, HandleRules) {
    struct Case {
        const char *label;
        ContactCard card;
        const char *handle;
        bool matches;
    };
    // For example, 4441234567 and 5551234567 share their last seven digits but differ in ten, so
    // they do not match, while the eight digits 81234567 are compared by 1234567 alone and do.
    // Digits of another script count towards the length but are not converted, so they equal only
    // themselves.
    const Case cases[] = {
        {"last 10 digits, any punctuation", card("A", {"555.123.4567"}), "+1 (555) 123-4567", true},
        {"10-digit sides compare 10", card("A", {"4441234567"}), "5551234567", false},
        {"8-digit card phone, last 7", card("A", {"81234567"}), "15551234567", true},
        {"8-digit card phone, other last 7", card("A", {"81234568"}), "15551234567", false},
        {"6-digit handle never matches", card("A", {"123456"}), "123456", false},
        {"6-digit card phone never matches", card("A", {"123456"}), "9123456", false},
        {"7-digit both", card("A", {"555-1234"}), "5551234", true},
        {"second phone matches", card("A", {"12", "555 123 4567"}), "5551234567", true},
        {"e-mail up to case, space, mailto", card("A", {}, {"ann@example.com"}), "  MAILTO:Ann@Example.COM\n",
         true},
        {"card e-mail with mailto and space", card("A", {}, {" mailto:ann@example.com"}), "ann@example.com",
         true},
        {"e-mail handle never via phones", card("A", {"5551234567"}), "5551234567@s.whatsapp.net", false},
        {"phone handle never via e-mails", card("A", {}, {"5551234567"}), "5551234567", false},
        {"other script digits are not ASCII digits", card("A", {"5551234567"}),
         "\u0665\u0665\u0665\u0661\u0662\u0663\u0664\u0665\u0666\u0667", false},
        {"other script digits equal themselves",
         card("A", {"\u0665\u0665\u0665\u0661\u0662\u0663\u0664\u0665\u0666\u0667"}),
         "+\u0665\u0665\u0665\u0661\u0662\u0663\u0664\u0665\u0666\u0667", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.card.matchesHandle(c.handle), c.matches) << c.label;
}

// Cards merge when their names agree, ignoring case and outer spaces, and they also share a phone
// or e-mail. The first card supplies the name and the spelling of the phone; later cards add only
// what is new.
TEST(ContactCardConsolidation, MergesSameNameSharedEndpoint) {
    const ContactCard first = card("Ann Lee", {"555-1234", "555.1234"});
    const ContactCard second = card(" ann LEE", {"(555) 1234"}, {"ann@example.com"});
    const ContactCard merged = card("Ann Lee", {"555-1234"}, {"ann@example.com"});

    EXPECT_EQ(ContactCard::consolidating({first, second}), std::vector<ContactCard>{merged});

    // The same name without a common phone or e-mail is not enough, since two people may share a
    // name.
    const ContactCard third = card("ANN LEE", {"999 8888"});
    EXPECT_EQ(ContactCard::consolidating({first, second, third}), (std::vector<ContactCard>{merged, third}));
}

// A list with one card is returned untouched, but with two or more cards each one loses its
// repeated phones, even if nothing merges.
TEST(ContactCardConsolidation, SingleCardKeepsDuplicatesButListDropsThem) {
    const ContactCard twoForms = card("Bo", {"555-1234", "555.1234"});
    EXPECT_EQ(ContactCard::consolidating({twoForms}), std::vector<ContactCard>{twoForms});

    const ContactCard other = card("Cy", {"111 2222"});
    EXPECT_EQ(ContactCard::consolidating({twoForms, other}),
              (std::vector<ContactCard>{card("Bo", {"555-1234"}), other}));
}

// Sharing a phone is not enough either when the names differ, as in a household with one number.
TEST(ContactCardConsolidation, NamesMustAgreeAndChainsJoin) {
    const ContactCard a = card("Dee", {"5551234567"});
    const ContactCard b = card("Eve", {"5551234567"});
    EXPECT_EQ(ContactCard::consolidating({a, b}), (std::vector<ContactCard>{a, b}));

    const ContactCard c1 = card("Fay", {"5550001111"});
    const ContactCard c2 = card("fay", {"+1 555 000 1111"}, {"fay@example.com"});
    const ContactCard c3 = card("FAY ", {}, {"Fay@Example.com"});
    // The first and second card here have nothing in common except the name; the third shares its
    // phone with one and its e-mail with the other and so joins all three. The e-mail keeps the
    // spelling of the card that comes earlier in the list, not that of the connecting card.
    EXPECT_EQ(ContactCard::consolidating({c1, c3, c2}),
              std::vector<ContactCard>{card("Fay", {"5550001111"}, {"Fay@Example.com"})});
}

TEST(ContactCardConsolidation, PhonesWithoutDigitsShareTheEmptyKey) {
    // Phones without digits yield no endpoint, so nothing joins; inside one merged card only the
    // first digit-less phone survives.
    const ContactCard a = card("Gil", {"n/a", "none", "5551234"});
    // The shared 5551234 is what merges the two cards; the phones without digits play no part in
    // it.
    const ContactCard b = card("Gil", {"5551234"});
    EXPECT_EQ(ContactCard::consolidating({a, b}), std::vector<ContactCard>{card("Gil", {"n/a", "5551234"})});
}

// Runs each handle through a plain scan and through the index and expects the same positions in
// the same ascending order. The handle 1234567, for one, matches cards A, B, C and F, that is 0,
// 1, 2 and 5; A matches through both of its phones but must be listed once.
TEST(ContactCardIndex, AnswersExactlyAsTheFullScan) {
    // The cards mix long, eight-digit, seven-digit, too short and digit-less phones, and B and C
    // hold the same e-mail in different spellings.
    const std::vector<ContactCard> cards{
        card("A", {"+1 (555) 123-4567", "81234567"}),
        card("B", {"555.123.4567"}, {"b@example.com"}),
        card("C", {"123-4567"}, {" MAILTO:B@Example.com"}),
        card("D", {"12345", "n/a"}),
        card("E", {"\u0665\u0665\u0665\u0661\u0662\u0663\u0664\u0665\u0666\u0667"}),
        card("F", {"4441234567"}, {"f@example.com"}),
    };
    const brevane::ContactCardIndex index(cards);
    for (const char *handle :
         {"15551234567", "+1 555 123 4567", "5551234567", "1234567", "81234567", "4441234567",
          "b@example.com", "mailto:b@example.com", "f@example.com", "12345", "123456", "",
          "nobody@example.com", "\u0665\u0665\u0665\u0661\u0662\u0663\u0664\u0665\u0666\u0667",
          "call 555 1234567 now"}) {
        std::vector<std::size_t> scan;
        for (std::size_t i = 0; i < cards.size(); ++i)
            if (cards[i].matchesHandle(handle)) scan.push_back(i);
        EXPECT_EQ(index.matches(handle), scan) << handle;
    }
}

// The result lists the digits a number may have once its country code is put in front. Where a
// leading trunk digit exists there are two forms, without and with it: for the British number 44 +
// 2079460018 and 44 + 02079460018. An empty list means there is nothing to add, because the code
// is already there, the number is incomplete, or the region is empty or unknown.
TEST(ContactCardRegion, NumbersWithoutTheirCountryCode) {
    using brevane::contactcard::withRegionCountryCode;
    using Forms = std::vector<std::string>;
    struct Case {
        const char *phone;
        const char *region;
        Forms forms;
    } cases[] = {
        {"212-555-0123", "US", {"12125550123", "112125550123"}},
        {"(020) 7946 0018", "GB", {"442079460018", "4402079460018"}}, // "+44 (0)20 ..." too
        {"06 1234 5678", "IT", {"390612345678"}},                     // the 0 belongs to the number
        {"+1 212 555 0123", "US", {}},                                // written with its code
        {"+44 20 7946 0018", "US", {}},
        {"1 212 555 0123", "US", {}}, // the code without "+"
        {"555-0123", "US", {}},       // local only: the area code is missing
        {"212-555-0123", "", {}},
        {"212-555-0123", "ZZ", {}},
        {"not a number", "US", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(withRegionCountryCode(c.phone, c.region), c.forms) << c.phone << " in " << c.region;
}

// The region is the part after the underscore, in capitals, without the encoding after the dot or
// the modifier after the @. Names without a region give none, and neither do ZZ and 419, which
// have the right place but name no country.
TEST(ContactCardRegion, RegionOfTheLocale) {
    using brevane::contactcard::regionOfLocale;
    struct Case {
        const char *locale;
        std::optional<std::string> region;
    } cases[] = {
        {"en_US.UTF-8", "US"},       {"de_DE@euro", "DE"},     {"pt_br", "BR"},
        {"sr_RS.UTF-8@latin", "RS"}, {"C", std::nullopt},      {"POSIX", std::nullopt},
        {"C.UTF-8", std::nullopt},   {"en", std::nullopt},     {"", std::nullopt},
        {"en_ZZ", std::nullopt},     {"es_419", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(regionOfLocale(c.locale), c.region) << c.locale;

    // LC_ALL over LC_TELEPHONE over LANG; an empty variable counts as unset.
    struct Environment {
        // The first variable that is not empty decides alone. With LC_ALL set to C there is no
        // region, even though the two others name one.
        const char *all, *telephone, *lang;
        std::optional<std::string> region;
    } environments[] = {
        {"", "de_DE.UTF-8", "en_US.UTF-8", "DE"},
        {"fr_FR.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "FR"},
        {"", "", "en_GB.UTF-8", "GB"},
        {"C", "de_DE.UTF-8", "en_US.UTF-8", std::nullopt},
        {"", "", "", std::nullopt},
    };
    // The order must match that of the values array below, as the two are paired by index.
    const char *names[] = {"LC_ALL", "LC_TELEPHONE", "LANG"};
    std::vector<std::optional<std::string>> saved;
    // The values are copied because setenv may invalidate what getenv returned, and an unset
    // variable is recorded apart from an empty one.
    for (const char *name : names)
        saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    for (const auto &e : environments) {
        const char *values[] = {e.all, e.telephone, e.lang};
        for (std::size_t i = 0; i < 3; ++i)
            ::setenv(names[i], values[i], 1);
        EXPECT_EQ(brevane::contactcard::userRegion(), e.region)
            << e.all << "|" << e.telephone << "|" << e.lang;
    }
    // Variables that were unset are removed again instead of being left empty.
    for (std::size_t i = 0; i < 3; ++i) {
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}

// Unlike the matching of handles, this does convert digits of other scripts. One character that is
// not a decimal digit voids the whole result, so "1½" gives nothing rather than "1", while empty
// input gives an empty string and counts as valid.
TEST(ContactCardRegion, AsciiDigits) {
    using brevane::contactcard::asciiDigits;
    EXPECT_EQ(asciiDigits("12125550123"), "12125550123");
    EXPECT_EQ(asciiDigits("\u0661\u0662\u0663"), "123"); // Arabic-Indic
    EXPECT_EQ(asciiDigits("\uFF11\uFF12"), "12");        // full width
    EXPECT_EQ(asciiDigits("1\u00BD"), std::nullopt);     // a numeric that is no digit
    EXPECT_EQ(asciiDigits(""), "");
}
