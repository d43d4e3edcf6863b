/*
 * Pins down the text helpers by exact input and output, mostly from tables walked by one loop,
 * with non-ASCII input largely spelled as UTF-8 bytes so that the expected widths can be counted
 * by hand. The cases work at three scales that must not be confused: bytes, code points and the
 * characters a reader sees, which may span several code points. Trimming, case mapping, counting
 * and cutting come first, then decoding, splitting and the regex wrapper. The tests share nothing
 * but three constant strings, so they can run in any order.
 */
#include "Brevane/foundation/Text.hpp"
#include "Brevane/foundation/Visible.hpp"

#include <gtest/gtest.h>
#include <thread>

using namespace brevane::text;

namespace {
// Three emoji of 4 bytes held together by two joiners of 3 bytes: 18 bytes and five code points,
// yet one character.
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // 👨‍👩‍👧
const std::string kEAcute = "e\xCC\x81";                                        // e + U+0301
const std::string kFlag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";                   // 🇩🇪
} // namespace

// Both trims take spaces of any width off the ends, but trimSpaces stops at a line break. So
// "\t\r\n a \r\n" loses just its leading tab there, while trim goes on to "a".
TEST(Text, TrimRemovesWhiteSpaceAndLineBreaksOnly) {
    struct Case {
        std::string input, trimmed, spacesTrimmed;
    };
    const Case cases[] = {
        {"  a b  ", "a b", "a b"},
        {"\t\r\n a \r\n", "a", "\r\n a \r\n"},
        {"\xE2\x80\xA8x\xC2\x85", "x", "\xE2\x80\xA8x\xC2\x85"}, // U+2028, U+0085
        {"\xC2\xA0\xE3\x80\x80x\xE2\x80\x89", "x", "x"},         // NBSP, ideographic, thin
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"}, // ZWSP stays
        {" \n\t ", "", "\n"},
        {"", "", ""},
        {"\xff a \xff", "\xff a \xff", "\xff a \xff"}, // ill-formed bytes are not space
    };
    for (const auto &c : cases) {
        EXPECT_EQ(trim(c.input), c.trimmed) << c.input;
        EXPECT_EQ(trimSpaces(c.input), c.spacesTrimmed) << c.input;
    }
    EXPECT_TRUE(isWhiteSpaceOrNewline(0x2029));
    // U+200B has no White_Space property in Unicode despite its name, which is why the trims above
    // leave it in place.
    EXPECT_FALSE(isWhiteSpaceOrNewline(0x200B));
}

// The answer is about what is visible, not about length: a long run of invisible code points still
// counts as blank, and a single glyph anywhere makes it false.
TEST(Text, DrawsNothingOnlyWhenNoCharacterHasAGlyph) {
    const std::pair<const char *, bool> cases[] = {
        {"", true},
        {" \t\u00A0\u3000", true},          // spaces of every width
        {"\u200B\u200D\uFEFF\u00AD", true}, // zero-width and soft hyphen
        {"\u202E\u2066\u2069\u200F", true}, // bidi controls
        {"\u0301\u0308\u20DD", true},       // marks with no base, an enclosing circle
        {"\u3164\u2800 \U000E0041", true},  // Hangul filler, braille blank, a tag
        {"\u0301a", false},                 // one letter is enough
        {"\u200B.\u200B", false},
        {"\u0915\u093E", false}, // a letter and its spacing mark
        {"\xff", false},         // drawn as U+FFFD
    };
    for (const auto &[input, blank] : cases)
        EXPECT_EQ(drawsNothing(input), blank) << input;
}

TEST(Text, CaseMappingIsFullAndLocaleIndependent) {
    EXPECT_EQ(lower("\xC4\xB0"), "i\xCC\x87"); // İ -> i + U+0307
    EXPECT_EQ(lower("ABC xyz"), "abc xyz");
    // Each code point maps on its own: a word-final capital sigma still becomes σ, not ς.
    EXPECT_EQ(lower("\xC3\x84\xCE\xA3"), "\xC3\xA4\xCF\x83");
    // The literal is split because a hex escape takes as many hex digits as follow it: "\x9Fe"
    // would be read as one escape.
    EXPECT_EQ(upper("stra\xC3\x9F"
                    "e"),
              "STRASSE");       // ß -> SS
    EXPECT_EQ(upper("i"), "I"); // not the Turkish dotted I
}

// The composed and decomposed é differ in bytes (2 against 3), so a plain string comparison would
// call them different.
TEST(Text, NfcAndCanonicalEquality) {
    EXPECT_EQ(nfc(kEAcute), "\xC3\xA9");
    EXPECT_TRUE(canonicallyEqual(kEAcute, "\xC3\xA9"));
    EXPECT_FALSE(canonicallyEqual("e", "\xC3\xA9"));
    EXPECT_EQ(nfc("plain"), "plain");
}

TEST(Text, CharactersAreGraphemeClusters) {
    struct Case {
        std::string input;
        std::size_t count;
    };
    // Counts follow grapheme clusters: "\r\n" is one character, so "a\r\nb" has three. Two flags
    // in a row are four regional indicators, which pair off from the left into two.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {kFamily, 1},
        {kEAcute, 1},
        {"\r\n", 1},
        {"a\r\nb", 3},
        {kFlag + kFlag, 2},
        {"\xE2\x9D\xA4\xEF\xB8\x8F", 1},
        {"x" + kFamily + kEAcute, 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(characterCount(c.input), c.count) << c.input;
        EXPECT_EQ(characters(c.input).size(), c.count) << c.input;
    }
    // Five characters: a, the family, é, the line break and z. A suffix of 2 must therefore start
    // at "\r", never between "\r" and "\n".
    const std::string mixed = "a" + kFamily + kEAcute + "\r\nz";
    EXPECT_EQ(prefix(mixed, 2), "a" + kFamily);
    EXPECT_EQ(prefix(mixed, 3), "a" + kFamily + kEAcute);
    EXPECT_EQ(prefix(mixed, 99), mixed);
    EXPECT_EQ(prefix(mixed, 0), "");
    EXPECT_EQ(suffix(mixed, 2), "\r\nz");
    EXPECT_EQ(suffix(mixed, 3), kEAcute + "\r\nz");
    EXPECT_EQ(suffix(mixed, 99), mixed);
    EXPECT_EQ(suffix("abc", 0), "");
    EXPECT_EQ(characters(mixed), (std::vector<std::string>{"a", kFamily, kEAcute, "\r\n", "z"}));
}

TEST(Text, PrefixFittingBytesKeepsWholeCharacters) {
    // The characters end at bytes 1, 2, 20, 23 and 24. A budget of 19 falls one byte short of the
    // family and gives back "ab" instead of part of the emoji; 22 likewise stops before é.
    const std::string s = "ab" + kFamily + kEAcute + "z"; // 1 + 1 + 18 + 3 + 1 bytes
    const std::pair<std::size_t, std::string> cases[] = {
        {0, ""},
        {2, "ab"},
        {19, "ab"},
        {20, "ab" + kFamily},
        {22, "ab" + kFamily},
        {23, "ab" + kFamily + kEAcute},
        {24, s},
        {1000, s},
    };
    for (const auto &[budget, expected] : cases)
        EXPECT_EQ(prefixFittingBytes(s, budget), expected) << budget;
}

// Digits are kept in their own script, not converted to ASCII, so a caller that needs values must
// go through decimalValue.
TEST(Text, DigitsByNumericType) {
    struct Case {
        std::string input, digits;
    };
    const Case cases[] = {
        {"+1 (555) 010-9999", "15550109999"},
        {"\xD9\xA3\xD9\xA4\xD9\xA5", "\xD9\xA3\xD9\xA4\xD9\xA5"},                         // ٣٤٥
        {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93"}, // １２３
        {"a\xE2\x91\xA0"
         "b",
         "\xE2\x91\xA0"},         // ①
        {"\xC2\xBD", "\xC2\xBD"}, // ½ is numeric
        {"x" + kEAcute, ""},
        {"1\xEF\xB8\x8F\xE2\x83\xA3", "1\xEF\xB8\x8F\xE2\x83\xA3"}, // keycap 1️⃣ stays whole
    };
    for (const auto &c : cases)
        EXPECT_EQ(digits(c.input), c.digits) << c.input;
    EXPECT_TRUE(isDigitCharacter("\xD9\xA3"));
    EXPECT_FALSE(isDigitCharacter("a"));
    EXPECT_FALSE(isDigitCharacter(""));
    EXPECT_EQ(decimalValue(U'7'), 7);
    EXPECT_EQ(decimalValue(0x0663), 3);  // ٣
    EXPECT_EQ(decimalValue(0xFF11), 1);  // １
    EXPECT_EQ(decimalValue(0x2460), -1); // ① is numeric but not decimal
    EXPECT_EQ(decimalValue(U'a'), -1);
    // One past the last Unicode code point gives -1, like any other value that is no decimal
    // digit.
    EXPECT_EQ(decimalValue(0x110000), -1);
}

TEST(Text, Utf8ValidationAndRepair) {
    struct Case {
        std::string input;
        bool valid;
        std::string lossy;
    };
    // The number of U+FFFD matters. A truncated but well-started sequence becomes one, as with the
    // three bytes of the cut emoji, while bytes that cannot begin or continue a sequence become
    // one each, as with the encoded surrogate.
    const Case cases[] = {
        {"ok \xC3\xA9", true, "ok \xC3\xA9"},
        {"a\xff", false, "a\xEF\xBF\xBD"},
        {"\xC3", false, "\xEF\xBF\xBD"},
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // encoded surrogate
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong "/"
        {"\xF0\x9F\x98", false, "\xEF\xBF\xBD"},                         // truncated emoji
        {"", true, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isValidUtf8(c.input), c.valid) << c.input;
        EXPECT_EQ(decodeUtf8Lossy(c.input), c.lossy) << c.input;
        EXPECT_EQ(decodeUtf8Strict(c.input).has_value(), c.valid) << c.input;
    }
    EXPECT_EQ(toCodePoints("a\xff\xC3\xA9"), (std::u32string{U'a', 0xFFFD, 0xE9}));
    // A surrogate and a value above U+10FFFF have no UTF-8 form, so each is written as U+FFFD and
    // the result stays valid.
    EXPECT_EQ(fromCodePoints(std::u32string{U'a', 0x1F600, 0xD800, 0x110000}),
              "a\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Works on code points, unlike prefixFittingBytes, which keeps whole characters. With 6 bytes the
// emoji, which needs bytes 4 to 7, is dropped and "aé" remains.
TEST(Text, CutToBytesNeverSplitsACodePoint) {
    const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80"; // a é 😀 = 1 + 2 + 4 bytes
    const std::pair<std::size_t, std::string> cases[] = {
        {0, ""}, {1, "a"}, {2, "a"}, {3, "a\xC3\xA9"}, {6, "a\xC3\xA9"}, {7, s}, {100, s},
    };
    for (const auto &[budget, expected] : cases)
        EXPECT_EQ(cutToBytes(s, budget), expected) << budget;
}

TEST(Text, WordsSplitJoinReplace) {
    EXPECT_EQ(words("  one\ttwo\xE2\x80\xA8three\xC2\xA0 "),
              (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(words(" \n ").empty());
    // Unlike words, split keeps empty pieces, so n separators give n + 1 pieces, and an empty
    // input gives one empty piece.
    EXPECT_EQ(split("a,,b,", ","), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(split("", ","), (std::vector<std::string>{""}));
    EXPECT_EQ(split("a--b", "--"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(join({}, ","), "");
    // Replaced text is not searched again; otherwise a replacement containing the pattern would
    // never finish. An empty pattern changes nothing.
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(replaceAll("a.b.c", ".", ""), "abc");
    EXPECT_TRUE(startsWith("prefix", "pre"));
    EXPECT_FALSE(startsWith("pr", "pre"));
    EXPECT_TRUE(endsWith("suffix", "fix"));
    EXPECT_FALSE(endsWith("ix", "fix"));
}

TEST(Text, RegexRangesAreUtf8ByteOffsets) {
    Regex re("(\\d+)(x)?");
    // Byte positions: 😀 0 to 3, é 4 and 5, a space at 6, "42" from 7, a space at 9, € 10 to 12,
    // "7x" from 13. The literal is split so that the 7 is not read into the hex escape.
    const std::string subject = "\xF0\x9F\x98\x80\xC3\xA9 42 \xE2\x82\xAC"
                                "7x"; // 😀é 42 €7x
    auto all = re.allMatches(subject);
    // ASSERT stops the test here, since the lines below index both matches.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].groups[0].start, 7u);
    EXPECT_EQ(all[0].group(subject, 0), "42");
    EXPECT_EQ(all[0].groups[2].start, std::string::npos); // optional group did not take part
    // Asking for the text of a group that took no part gives an empty string, so its start must be
    // checked to tell it from an empty match.
    EXPECT_EQ(all[0].group(subject, 2), "");
    EXPECT_EQ(all[1].group(subject, 1), "7");
    EXPECT_EQ(all[1].group(subject, 2), "x");
    EXPECT_EQ(all[1].groups[0].start, 13u);
    EXPECT_EQ(all[1].groups[0].length, 2u);

    // Ill-formed bytes count with their real width.
    const std::string broken = "\xff\xfe"
                               "ab";
    // "b" is at 3, after two bad bytes and "a". Counting each bad byte as a 3-byte U+FFFD would
    // give 7.
    auto m = Regex("b").firstMatch(broken);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->groups[0].start, 3u);
    EXPECT_FALSE(Regex("z").firstMatch(broken));
}

TEST(Text, RegexOptionsAndReplacement) {
    EXPECT_TRUE(Regex("^abc$", {.caseInsensitive = true}).search("ABC"));
    EXPECT_FALSE(Regex("^abc$").search("ABC"));
    EXPECT_FALSE(Regex("a.b").search("a\nb"));
    EXPECT_TRUE(Regex("a.b", {.dotMatchesLineSeparators = true}).search("a\nb"));
    EXPECT_FALSE(Regex("^b$").search("a\nb"));
    EXPECT_TRUE(Regex("^b$", {.anchorsMatchLines = true}).search("a\nb"));
    EXPECT_TRUE(Regex("\\d+").fullMatch("123"));
    EXPECT_FALSE(Regex("\\d+").fullMatch("123a"));
    EXPECT_TRUE(Regex("\\d").search("\xD9\xA3")); // ICU \d is Unicode Nd
    // "$2" and "$1" insert groups, and a backslash makes the dollar sign literal.
    EXPECT_EQ(Regex("(\\w+)@(\\w+)").replaceAll("me@host, you@there", "$2 \\$ $1"), "host $ me, there $ you");
    EXPECT_EQ(Regex("\xC3\xA9").replaceAll("caf\xC3\xA9", "e"), "cafe");
    EXPECT_THROW(Regex("(unclosed"), RegexError);
    // The pattern has no group 9, so the replacement text is rejected with the same error type as
    // a bad pattern.
    EXPECT_THROW(Regex("a").replaceAll("a", "$9"), RegexError);

    Regex moved = Regex("x+");
    Regex other("y");
    other = std::move(moved);
    // "xx" holds no y, so a match shows that the assignment replaced the old pattern.
    EXPECT_TRUE(other.search("xx"));
}

TEST(Text, SharedRegexAcrossThreads) {
    // One const object serves all four threads, so matching must keep no state in it that another
    // thread could disturb.
    const Regex re("[a-z]+(\\d)");
    std::vector<std::jthread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                auto m = re.firstMatch("--abc" + std::to_string(i % 10));
                // Two hyphens and "abc" put the digit at byte 5 in every round. Any other start
                // means that a thread saw another's match.
                if (!m || m->groups[1].start != 5) ++failures;
            }
        });
    // Destroying a jthread joins it, so all the threads have finished before the count is read.
    threads.clear();
    EXPECT_EQ(failures.load(), 0);
}
