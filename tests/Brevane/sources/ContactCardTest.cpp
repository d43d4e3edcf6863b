#include "Brevane/sources/ContactCard.hpp"
#include "Brevane/sources/ContactCardIndex.hpp"

#include <gtest/gtest.h>

using brevane::ContactCard;

namespace brevane {
inline void PrintTo(const ContactCard &c, std::ostream *os) {
    *os << "{" << ::testing::PrintToString(c.fullName) << ", " << ::testing::PrintToString(c.phones) << ", "
        << ::testing::PrintToString(c.emails) << "}";
}
} // namespace brevane

namespace {

ContactCard card(std::string name, std::vector<std::string> phones, std::vector<std::string> emails = {}) {
    return ContactCard{std::move(name), std::move(phones), std::move(emails)};
}

} // namespace

TEST(ContactCardMatch, HandleRules) {
    struct Case {
        const char *label;
        ContactCard card;
        const char *handle;
        bool matches;
    };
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

TEST(ContactCardConsolidation, MergesSameNameSharedEndpoint) {
    const ContactCard first = card("Ann Lee", {"555-1234", "555.1234"});
    const ContactCard second = card(" ann LEE", {"(555) 1234"}, {"ann@example.com"});
    const ContactCard merged = card("Ann Lee", {"555-1234"}, {"ann@example.com"});

    EXPECT_EQ(ContactCard::consolidating({first, second}), std::vector<ContactCard>{merged});

    const ContactCard third = card("ANN LEE", {"999 8888"});
    EXPECT_EQ(ContactCard::consolidating({first, second, third}), (std::vector<ContactCard>{merged, third}));
}

TEST(ContactCardConsolidation, SingleCardKeepsDuplicatesButListDropsThem) {
    const ContactCard twoForms = card("Bo", {"555-1234", "555.1234"});
    EXPECT_EQ(ContactCard::consolidating({twoForms}), std::vector<ContactCard>{twoForms});

    const ContactCard other = card("Cy", {"111 2222"});
    EXPECT_EQ(ContactCard::consolidating({twoForms, other}),
              (std::vector<ContactCard>{card("Bo", {"555-1234"}), other}));
}

TEST(ContactCardConsolidation, NamesMustAgreeAndChainsJoin) {
    const ContactCard a = card("Dee", {"5551234567"});
    const ContactCard b = card("Eve", {"5551234567"});
    EXPECT_EQ(ContactCard::consolidating({a, b}), (std::vector<ContactCard>{a, b}));

    const ContactCard c1 = card("Fay", {"5550001111"});
    const ContactCard c2 = card("fay", {"+1 555 000 1111"}, {"fay@example.com"});
    const ContactCard c3 = card("FAY ", {}, {"Fay@Example.com"});
    EXPECT_EQ(ContactCard::consolidating({c1, c3, c2}),
              std::vector<ContactCard>{card("Fay", {"5550001111"}, {"Fay@Example.com"})});
}

TEST(ContactCardConsolidation, PhonesWithoutDigitsShareTheEmptyKey) {
    // Phones without digits yield no endpoint, so nothing joins; inside one merged card only the
    // first digit-less phone survives.
    const ContactCard a = card("Gil", {"n/a", "none", "5551234"});
    const ContactCard b = card("Gil", {"5551234"});
    EXPECT_EQ(ContactCard::consolidating({a, b}), std::vector<ContactCard>{card("Gil", {"n/a", "5551234"})});
}

TEST(ContactCardIndex, AnswersExactlyAsTheFullScan) {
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
