/*
 * Pins down the labels given to handles that have no name: bullets and last digits for a phone
 * number, the local part for an address, lengthened or numbered until two people read apart.
 * Labels are worked out over a whole set, so one label depends on who else is nameless and which
 * names are taken. The first tests state labels outright. The later ones compare builds instead:
 * names made over earlier ones against fresh ones, then earlier names against fresh ones after a
 * change judged by `unchangedBy`.
 */
#include "Brevane/sources/NamelessNames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

using namespace brevane;

namespace {

// Two people without names, alone in the set: each reads as expected, and never as the other.
TEST(NamelessNames, TwoPeopleReadApart) {
    struct Case {
        const char *what;
        std::string a, b;
        std::string nameA, nameB;
    };
    // A number shows four digits, then five, then six, stopping at the first length that differs.
    // +15550000101 and +447700900101 share 0101 and 00101, so they part at 000101 and 900101. When
    // six digits still agree, as in the last case, a counter is added rather than a seventh digit.
    // Short codes are shown whole and without bullets, which is why 20101 may stand beside a
    // number reading 0101.
    const Case cases[] = {
        {"numbers ending alike", "+15550000101", "+447700900101", "\u2022\u2022\u2022 000101",
         "\u2022\u2022\u2022 900101"},
        {"numbers told apart by a fifth digit", "+15550010101", "+447700900101", "\u2022\u2022\u2022 10101",
         "\u2022\u2022\u2022 00101"},
        {"numbers already apart", "+15550000101", "+15550000102", "\u2022\u2022\u2022 0101",
         "\u2022\u2022\u2022 0102"},
        {"addresses with one local part", "anna@one.example", "anna@two.example", "anna (one.example)",
         "anna (two.example)"},
        {"addresses apart", "anna@one.example", "ben@one.example", "anna", "ben"},
        {"short codes whole", "247", "311", "247", "311"},
        {"five-digit codes ending alike", "20101", "90101", "20101", "90101"},
        {"linked ids by their digits", "123456789012345@lid", "923456789012999@lid",
         "\u2022\u2022\u2022 2345", "\u2022\u2022\u2022 2999"},
        {"a code and a number ending alike", "20101", "+15550020101", "20101", "\u2022\u2022\u2022 0101"},
        {"numbers alike in six digits", "+15550000101", "+447750000101", "\u2022\u2022\u2022 000101 (1)",
         "\u2022\u2022\u2022 000101 (2)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const NamelessNames names({c.a, c.b}, {});
        EXPECT_EQ(names.nameOf(c.a), c.nameA);
        EXPECT_EQ(names.nameOf(c.b), c.nameB);
        // Listing the pair the other way round must not change the label; for the numbered case
        // this means (1) belongs to the handle itself and not to whoever comes first in the list.
        EXPECT_EQ(NamelessNames({c.b, c.a}, {}).nameOf(c.a), c.nameA) << "stable whatever the order";
    }
}

// A name someone else goes by is not taken again, in any case.
TEST(NamelessNames, ANameInUseIsWidened) {
    // The second argument holds names already in use. "anna" meets "Anna" once case is ignored, so
    // the domain is added, and the taken four-digit form pushes the number to five digits, 00101.
    const NamelessNames names({"anna@one.example", "+15550000101"}, {"Anna", "\u2022\u2022\u2022 0101"});
    EXPECT_EQ(names.nameOf("anna@one.example"), "anna (one.example)");
    EXPECT_EQ(names.nameOf("+15550000101"), "\u2022\u2022\u2022 00101");
}

// Spellings of one handle are one person; a handle outside the set takes a form nobody reads.
TEST(NamelessNames, SpellingsAndStrangers) {
    const NamelessNames names({"+1 (555) 000-0101", "+447700900101"}, {});
    EXPECT_EQ(names.nameOf("+15550000101"), "\u2022\u2022\u2022 000101");
    // This stranger also ends in 900101, so six digits would make it read as the second member.
    // Both members were widened to six digits, which leaves the four-digit form free.
    EXPECT_EQ(names.nameOf("+33600900101"), "\u2022\u2022\u2022 0101");
    EXPECT_EQ(NamelessNames().nameOf("+15550000101"), "\u2022\u2022\u2022 0101");
    EXPECT_EQ(NamelessNames().nameOf(""), "Unknown");
}

// The set of a state's threads: those with a names entry or a chat name are named.
TEST(NamelessNames, OfThreads) {
    const std::vector<ContactThread> threads{{"+15550000101", std::nullopt, std::nullopt, {}},
                                             {"+447700900101", std::nullopt, std::nullopt, {}},
                                             {"+16660000101", std::string("Maria"), std::nullopt, {}},
                                             {"+17770000101", std::nullopt, std::nullopt, {}}};
    // A names entry of one space doesn't count as a name, so +447700900101 stays nameless and
    // forces six digits on both. Maria's and Sam's numbers end in 000101 too; if either were taken
    // as nameless, +15550000101 would need a counter after its label.
    const auto names = NamelessNames::of(threads, {{"+17770000101", "Sam"}, {"+447700900101", " "}});
    EXPECT_EQ(names.nameOf("+15550000101"), "\u2022\u2022\u2022 000101");
    EXPECT_EQ(names.nameOf("+447700900101"), "\u2022\u2022\u2022 900101");
}

// Everyone else known counts too; one listed again among them counts once, as first listed.
TEST(NamelessNames, OfThreadsAndOthers) {
    const std::vector<ContactThread> threads{{"+16660000101", std::string("Maria"), std::nullopt, {}}};
    const std::vector<ContactThread> others{{"+1 666 000 0101", std::nullopt, std::nullopt, {}},
                                            {"+15550000101", std::nullopt, std::nullopt, {}},
                                            {"+15559990101", std::nullopt, std::nullopt, {}}};
    // `threads` is taken before `others`, so the respelled +1 666 000 0101 stays Maria. Were it
    // counted as nameless, it would share 000101 with +15550000101 and bring a counter; as it is,
    // 00101 and 90101 part at the fifth digit.
    const auto names = NamelessNames::of(threads, {}, others);
    EXPECT_EQ(names.nameOf("+15550000101"), "\u2022\u2022\u2022 00101");
    EXPECT_EQ(names.nameOf("+15559990101"), "\u2022\u2022\u2022 90101");
}

} // namespace

// Names made again over earlier ones read as names made afresh, whatever changed between them.
TEST(NamelessNames, MadeAgainOverEarlierOnes) {
    const ContactThread a{"+15550000101", std::nullopt, std::nullopt, {}};
    const ContactThread b{"+447700900101", std::nullopt, std::nullopt, {}};
    const ContactThread c{"anna@one.example", std::nullopt, std::nullopt, {}};
    const ContactThread d{"+16660000101", std::string("Maria"), std::nullopt, {}};
    const std::vector<ContactThread> earlierThreads{a, b, c, d};
    const std::map<std::string, std::string> earlierNames{{"+17770000101", "Sam"}, {"+19990000101", "Anna"}};
    const auto earlier = NamelessNames::of(earlierThreads, earlierNames);

    struct Case {
        const char *what;
        std::vector<ContactThread> threads;
        std::map<std::string, std::string> names;
    };
    const auto named = [&](std::map<std::string, std::string> more) {
        more.insert(earlierNames.begin(), earlierNames.end());
        return more;
    };
    const std::vector<Case> cases{
        {"the same, in another order", {d, c, b, a}, earlierNames},
        {"someone new without a name",
         {a, b, c, d, {"+15559990101", std::nullopt, std::nullopt, {}}},
         earlierNames},
        {"someone gone", {a, c, d}, earlierNames},
        {"someone new in another's place",
         {a, {"+15559990101", std::nullopt, std::nullopt, {}}, c, d},
         earlierNames},
        {"another spelling of a number",
         {{"+1 (555) 000-0101", std::nullopt, std::nullopt, {}}, b, c, d},
         earlierNames},
        {"a nameless person named", {a, b, c, d}, named({{"+447700900101", "Bo"}})},
        {"a name in another's place, taking a nameless one's form",
         {a, b, c, d},
         {{"+17770000101", "\u2022\u2022\u2022 000101"}, {"+19990000101", "Anna"}}},
        {"a name told again", {a, b, c, d}, named({{"+18880000101", "Sam"}})},
        {"a name changed in case only", {a, b, c, d}, {{"+17770000101", "SAM"}, {"+19990000101", "Anna"}}},
        {"a name gone, freeing a form", {a, b, c, d}, {{"+17770000101", "Sam"}}},
    };
    for (const auto &change : cases) {
        SCOPED_TRACE(change.what);
        // The same inputs are built twice, and only this build is handed the earlier names.
        // Comparing the two, instead of stating labels, means a label wrongly carried over from
        // `earlier` shows up as a difference.
        const auto again = NamelessNames::of(change.threads, change.names, {}, &earlier);
        const auto fresh = NamelessNames::of(change.threads, change.names);
        for (const auto &thread : change.threads)
            EXPECT_EQ(again.nameOf(thread.handleID), fresh.nameOf(thread.handleID)) << thread.handleID;
        for (const char *stranger : {"+15550000101", "+447700900101", "anna@two.example", "+15551110101"})
            EXPECT_EQ(again.nameOf(stranger), fresh.nameOf(stranger)) << stranger;
    }
}

namespace {

// Whether the two read every handle alike.
bool readAlike(const NamelessNames &x, const NamelessNames &y, const std::vector<std::string> &handles) {
    return std::all_of(handles.begin(), handles.end(),
                       [&](const std::string &h) { return x.nameOf(h) == y.nameOf(h); });
}

} // namespace

// A few threads taken out and put back: when the change alone says the earlier names stand, they
// read as names made afresh over the threads after it. Each case that must be made again changes
// what someone reads, so standing wrongly shows.
TEST(NamelessNames, AChangeOfAFewThreads) {
    // The numbers are paired so that a lost name shows at once. Maria's +16660000202 and `d` agree
    // in their last six digits, as do Sam's number and `c`. While Maria and Sam are named, `d` and
    // `c` read with four digits; once either becomes nameless, its partner needs a counter.
    const ContactThread a{"+15550000101", std::nullopt, std::nullopt, {}};
    const ContactThread b{"+447700900101", std::nullopt, std::nullopt, {}};
    const ContactThread m{"+16660000202", std::string("Maria"), std::nullopt, {}};
    const ContactThread d{"+15550000202", std::nullopt, std::nullopt, {}};
    const ContactThread s1{"+17770000303", std::string("Sam"), std::nullopt, {}};
    const ContactThread s2{"+1 (777) 000-0303", std::nullopt, std::nullopt, {}}; // Sam's number again
    const ContactThread c{"+15550000303", std::nullopt, std::nullopt, {}};
    const std::vector<ContactThread> before{a, b, m, d, s1, s2, c};
    const std::map<std::string, std::string> names{{"+19990000404", "Anna"}};
    // Maria's number as the corpus spells it, and someone who never wrote.
    const std::vector<ContactThread> others{{"+1 666 000 0202", std::nullopt, std::nullopt, {}},
                                            {"+15551110505", std::nullopt, std::nullopt, {}}};
    const auto earlier = NamelessNames::of(before, names, others);

    struct Case {
        const char *what;
        std::vector<std::size_t> gone;    // where in `before`
        std::vector<ContactThread> after; // the threads after the change
        std::vector<std::size_t> come;    // where in `after`
        // Serves as two expectations: the answer wanted from `unchangedBy`, and whether the
        // earlier labels really equal the fresh ones.
        bool stands;
    };
    const ContactThread unnamed{m.handleID, std::nullopt, std::nullopt, {}};
    const ContactThread newcomer{"+15552220303", std::nullopt, std::nullopt, {}};
    const ContactThread s3{"+1 777 000 0303", std::nullopt, std::nullopt, {}}; // and a third spelling
    // Moving Maria or `a` leaves the same people named and nameless, so the labels hold. The
    // newcomer +15552220303 pushes `c` from 0303 to 00303. In the respelling cases the first
    // listing of Sam's number becomes one with no chat name, and the first listing decides, so
    // Sam's name is lost. When Maria's thread goes, the unnamed spelling in `others` is what is
    // left of the number.
    const std::vector<Case> cases{
        {"a new message from someone named, moving them up", {2}, {m, a, b, d, s1, s2, c}, {0}, true},
        {"a new message from someone without a name", {0}, {b, a, m, d, s1, s2, c}, {1}, true},
        {"a first message from someone without a name, ending like another",
         {},
         {a, b, m, d, s1, s2, c, newcomer},
         {7},
         false},
        {"two spellings of one number swapping order", {4, 5}, {a, b, m, d, s2, s1, c}, {4, 5}, false},
        {"a third spelling put first, the last one as before",
         {4, 5},
         {a, b, m, d, s3, s2, c},
         {4, 5},
         false},
        {"one spelling put back after another that stays", {4}, {a, b, m, d, s2, c, s1}, {6}, false},
        {"a thread gone, its number left to the others", {2}, {a, b, d, s1, s2, c}, {}, false},
        {"a thread back without its chat name", {2}, {unnamed, a, b, d, s1, s2, c}, {0}, false},
    };
    for (const auto &change : cases) {
        SCOPED_TRACE(change.what);
        NamelessNames::Change placed;
        for (const std::size_t at : change.gone)
            placed.gone.push_back({&before[at], at});
        for (const std::size_t at : change.come)
            placed.come.push_back({&change.after[at], at});
        // The keys of the change that no thread staying carries, as the caller vouches for them.
        std::unordered_set<AliasKey> whollyGone;
        for (const auto *list : {&placed.gone, &placed.come})
            for (const auto &[thread, at] : *list) {
                const auto key = AliasKey::canonical(thread->handleID);
                bool stays = false;
                // A thread stays when its index in `after` is not among those in `come`. When both
                // of Sam's spellings swap, indices 4 and 5 are both in `come`, so his key goes
                // into the set although it is present afterwards. When only `s1` moves, `s2` stays
                // at index 4 and the key is left out.
                for (std::size_t i = 0; i < change.after.size(); ++i)
                    stays =
                        stays || (AliasKey::canonical(change.after[i].handleID) == key &&
                                  std::find(change.come.begin(), change.come.end(), i) == change.come.end());
                if (!stays) whollyGone.insert(key);
            }
        // The call is static and is given no earlier set: the verdict has to come from the change,
        // the names and the vouched keys alone.
        const bool stands = NamelessNames::unchangedBy(placed, names, whollyGone);
        EXPECT_EQ(stands, change.stands);
        const auto fresh = NamelessNames::of(change.after, names, others);
        std::vector<std::string> handles{"+19990000404", "+15559990303"};
        for (const auto *list : {&before, &change.after, &others})
            for (const auto &thread : *list)
                handles.push_back(thread.handleID);
        EXPECT_EQ(readAlike(earlier, fresh, handles), change.stands) << "the case changes what someone reads";
    }
}
