/*
 * Checks how reply text is made ready for a chat channel: Markdown is flattened to plain text, a
 * leading style tag is split off, and long text is cut into pieces under a character limit. Most
 * checks are tables of input and wanted output. Link handling is also compared with a regular
 * expression on random lines, and a very long input exercises the single pass. The tests share no
 * state, so they can run in any order.
 */
#include "Brevane/intelligence/KivChannelFormatting.hpp"

#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace F = brevane::KivChannelFormatting;

TEST(KivChannelFormatting, PlainText) {
    struct Case {
        const char *name;
        std::string in;
        std::string out;
    };
    // A rule line is emptied, not removed, and longer runs of line feeds then shrink to two:
    // "a\n___\nb" becomes "a\n\nb". A link label runs from its first bracket to the next "]", and
    // the target ends at the first ")", so in "[a](b(c)) x" the target is "b(c" and the second ")"
    // stays as text.
    const std::vector<Case> cases = {
        {"heading", "## Word", "Word"},
        {"seven hashes are no heading", "####### Word", "####### Word"},
        {"bullet", "- item", "\u2022 item"},
        {"indented bullet keeps its indent", "a\n  * x", "a\n  \u2022 x"},
        {"numbered items stay", "1. first", "1. first"},
        {"link", "[a](b)", "a (b)"},
        {"links side by side", "[a](b) and [c](d)", "a (b) and c (d)"},
        {"a label from its first bracket", "[[a](b)", "[a (b)"},
        {"a target to its first parenthesis", "[a](b(c)) x", "a (b(c)) x"},
        {"empty label or target stays", "[](b) [a]()", "[](b) [a]()"},
        {"no link without a close", "[a](b [c", "[a](b [c"},
        {"a bracket not followed by a parenthesis", "[a] (b) [c]x[d](e)", "[a] (b) [c]xd (e)"},
        {"bullet with strong and link", "- **Dana** at [site](https://x.test)",
         "\u2022 Dana at site (https://x.test)"},
        {"strong with asterisks", "**b**", "b"},
        {"strong with underscores", "__b__", "b"},
        {"single underscores stay", "snake_case_word", "snake_case_word"},
        {"single asterisks", "an *emphasised* word", "an emphasised word"},
        {"quote with inline code", "> run `ls -la` now", "run ls -la now"},
        {"fences dropped, their lines kept", "before\n```swift\n  **kept** # as is\n```\nafter",
         "before\n  **kept** # as is\nafter"},
        {"an unclosed fence keeps the rest", "```\n## raw", "## raw"},
        {"rule", "a\n\n***\n\nb", "a\n\nb"},
        {"indented rule with spaces after the second mark", "a\n\n  -- - -  \n\nb", "a\n\nb"},
        {"a space after the first hyphen makes a bullet", "- - -", "\u2022 - -"},
        {"underscore rule", "a\n___\nb", "a\n\nb"},
        {"mixed marks are no rule", "-*-", "-*-"},
        {"four line feeds become two", "a\n\n\n\nb", "a\n\nb"},
        {"outer blank lines trimmed", "\n\n  hi  \n\n", "hi"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(F::plainText(c.in), c.out) << c.name;
}

// Links are found in one pass instead of a search from every "["; the regular expression the
// pass stands for decides every small line alike, and 20,000 open links stay as typed.
TEST(KivChannelFormatting, LinksMatchTheirPatternInOnePass) {
    const brevane::text::Regex link(R"(\[([^\]]+)\]\(([^)]+)\))");
    // The fixed seed gives the same lines on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Only link characters, a letter and a space: no other Markdown rule can fire and blur the
    // comparison. The index is taken modulo 6, which leaves out the string's closing null.
    const char alphabet[] = "[]()a ";
    for (int round = 0; round < 20'000; ++round) {
        std::string line;
        const auto length = random() % 14;
        for (std::size_t i = 0; i < length; ++i)
            line += alphabet[random() % 6];
        // plainText also trims its result, so the pattern's output is trimmed before comparing.
        ASSERT_EQ(F::plainText(line), brevane::text::trim(link.replaceAll(line, "$1 ($2)"))) << line;
    }
    std::string open;
    for (int i = 0; i < 20'000; ++i)
        open += "[a](";
    EXPECT_EQ(F::plainText(open), open);
    // One ")" at the very end closes the first link alone: its target is everything after the
    // first four bytes, later openings included.
    EXPECT_EQ(F::plainText(open + ")"), "a (" + open.substr(4) + ")");
}

TEST(KivChannelFormatting, StyleDirective) {
    struct Case {
        std::string in;
        F::Styled out;
    };
    // A well-formed tag with an unknown name is dropped without giving a style, while one with a
    // capital letter is not taken as a tag and stays in the text. The tag counts only at the
    // start, after optional white space.
    const std::vector<Case> cases = {
        {"[style:confetti] Hi", {"confetti", "Hi"}},
        {"  [style:slam]\nHi there ", {"slam", "Hi there"}},
        {"[style:shooting_star]Wow", {"shooting_star", "Wow"}},
        {"[style:boom] x", {std::nullopt, "x"}},
        {"[style:Confetti] x", {std::nullopt, "[style:Confetti] x"}},
        {"Hi [style:confetti]", {std::nullopt, "Hi [style:confetti]"}},
        {"", {std::nullopt, ""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(F::styleDirective(c.in), c.out) << c.in;
    EXPECT_EQ(F::sendStyles().size(), 13u);
}

// Counts characters as a reader sees them, not bytes, which is the unit of the chunk limit.
std::vector<std::size_t> lengths(const std::vector<std::string> &pieces) {
    std::vector<std::size_t> out;
    for (const auto &piece : pieces)
        out.push_back(brevane::text::characterCount(piece));
    return out;
}

TEST(KivChannelFormatting, Chunks) {
    EXPECT_TRUE(F::chunks("", 3000).empty());
    const std::string exact(3000, 'a');
    EXPECT_EQ(F::chunks(exact, 3000), std::vector<std::string>{exact});

    // The first two paragraphs fill a piece exactly: 4 + 2 + 4 = 10. The 22 letters fit no piece
    // whole and are cut into 10, 10 and 2; the blank line at the break is dropped.
    const auto pieces = F::chunks("aaaa\n\nbbbb\n\n" + std::string(22, 'c'), 10);
    EXPECT_EQ(lengths(pieces), (std::vector<std::size_t>{10, 10, 10, 2}));
    EXPECT_EQ(pieces[0], "aaaa\n\nbbbb");

    // A paragraph that fits after a full piece starts the next one.
    EXPECT_EQ(F::chunks("aaaaaaaa\n\nbb\n\ncc", 10), (std::vector<std::string>{"aaaaaaaa", "bb\n\ncc"}));

    // Flags are two code points and eight bytes each: never cut apart.
    std::string flags;
    for (int i = 0; i < 5; ++i)
        flags += "\U0001F1E9\U0001F1EA";
    const auto flagPieces = F::chunks(flags, 2);
    EXPECT_EQ(lengths(flagPieces), (std::vector<std::size_t>{2, 2, 1}));
    EXPECT_EQ(brevane::text::join(flagPieces, ""), flags);
}

} // namespace
