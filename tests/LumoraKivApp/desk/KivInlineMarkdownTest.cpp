#include "LumoraKivApp/desk/KivInlineMarkdown.hpp"
#include "tests/support/HostileMarkdown.hpp"

#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace lumora {
namespace {

TEST(KivInlineMarkdownTest, RichTextEscapesEveryRun) {
    struct Case {
        const char *markdown;
        const char *html;
    } cases[] = {
        {"**x**", "<b>x</b>"},
        {"# x", "# x"},
        {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
        {"*soon* and `a<b`", "<i>soon</i> and <code>a&lt;b</code>"},
        {"**bold _and italic_**", "<b>bold </b><b><i>and italic</i></b>"},
        {"line one\nline two", "line one<br>line two"},
        {"snake_case_name", "snake_case_name"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"**open", "**open"},
        {"[site](https://example.com/?a=1&b=\"2\")",
         "<a href=\"https://example.com/?a=1&amp;b=&quot;2&quot;\">site</a>"},
        {"[mail](mailto:a@example.com)", "<a href=\"mailto:a@example.com\">mail</a>"},
        {"[run](javascript:alert(1))", "run"},
        {"[file](file:///etc/passwd)", "file"},
        {"![chart](https://example.com/x.png)", "chart"},
        {"\\*kept\\*", "*kept*"},
        {"~~moved~~ to Friday", "<s>moved</s> to Friday"},
        {"**~~both~~**", "<b><s>both</s></b>"},
        {"~5 min and ~10 min", "~5 min and ~10 min"},
        {"~~ spaced ~~", "~~ spaced ~~"},
        {"~~open", "~~open"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KivInlineMarkdown::toRichText(c.markdown), c.html) << c.markdown;
}

// How markers pair: the first close in the span wins, doubled markers pair from where their run
// starts, a run of three is emphasis around strong emphasis, a close needs no space before it,
// and a span never reaches past the one around it.
TEST(KivInlineMarkdownTest, MarkersPairFromTheirRunAndCloseInsideTheirSpan) {
    struct Case {
        const char *markdown;
        const char *html;
    } cases[] = {
        {"***a***", "<b><i>a</i></b>"},
        {"***urgent*** now", "<b><i>urgent</i></b> now"},
        {"___a___", "<b><i>a</i></b>"},
        {"*a**b*", "<i>a**b</i>"},
        {"_a_b_", "<i>a</i>b_"},
        {"__init__ and snake_case_", "<b>init</b> and snake_case_"},
        {"*a *b*", "<i>a *b</i>"},
        {"****", "<i>**</i>"},
        {"*****", "*<i>**</i>"},
        {"*******x", "*<i>**</i>x"},
        {"* a*", "* a*"},
        {"~~a ~~b~~", "~~a <s>b</s>"},
        {"~~~a~~~", "<s>~a</s>~"},
        {"`a*b*`*c*", "<code>a*b*</code><i>c</i>"},
        {"*a `b* c`*", "<i>a `b</i> c`*"},
        {"**a **b** c**", "<b>a </b>b** c**"},
        {"_ _a_ _", "_ <i>a</i> _"},
        {"**\\***", "<b>\\</b>*"},
        {"*a\nb*", "*a<br>b*"},
        {"[[a](http://b)", "<a href=\"http://b\">[a</a>"},
        {"*[x](http://y)*", "<a href=\"http://y\"><i>x</i></a>"},
        {"[a *b*](http://x.org) *c*",
         "<a href=\"http://x.org\">a </a><a href=\"http://x.org\"><i>b</i></a> <i>c</i>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KivInlineMarkdown::toRichText(c.markdown), c.html) << c.markdown;
}

// A target may hold balanced parentheses but no white space except at its ends, so a "(" left
// open cannot carry the rest of the line into the link.
TEST(KivInlineMarkdownTest, LinkTargetsStopAtWhiteSpaceOutsideTheirEnds) {
    struct Case {
        const char *markdown;
        const char *html;
    } cases[] = {
        {"[w](https://x.org/Mercury_(planet)) next", "<a href=\"https://x.org/Mercury_(planet)\">w</a> next"},
        {"[a]( https://x.org/p ) b", "<a href=\"https://x.org/p\">a</a> b"},
        {"([a](https://x.org/p) and more)", "(<a href=\"https://x.org/p\">a</a> and more)"},
        {"[a](https://x.org/(b) and the rest)", "[a](https://x.org/(b) and the rest)"},
        {"(see [a](https://x.org/(b and the rest))", "(see [a](https://x.org/(b and the rest))"},
        {"[a](https://x.org/a b)", "[a](https://x.org/a b)"},
        {"[a](https://x.org/(b c))", "[a](https://x.org/(b c))"},
        {"[a](https://x.org/(b) c [d](https://y.org)",
         "[a](https://x.org/(b) c <a href=\"https://y.org\">d</a>"},
        {"[a](https://x.org/\\() b)",
         "<a href=\"https://x.org/\\(\">a</a> b)"}, // an escaped "(" opens nothing
    };
    for (const Case &c : cases)
        EXPECT_EQ(KivInlineMarkdown::toRichText(c.markdown), c.html) << c.markdown;
}

// Lines that used to cost a stack frame per marker (a crash at about 50,000) or a search of the
// rest of the line per marker.
TEST(KivInlineMarkdownTest, HugeLinesRenderAsTheSmallOnesDo) {
    for (const auto &c : test::hostileMarkdown())
        EXPECT_NE(KivInlineMarkdown::toRichText(c.text).find(c.shown), std::string::npos) << c.name;
    EXPECT_EQ(KivInlineMarkdown::toRichText(std::string(200'000, '*')), "<i>**</i>");
    EXPECT_EQ(KivInlineMarkdown::toRichText(std::string(199'999, '_') + "x"), "_<i>__</i>x");
    // Styled as a short line would be until 10,000 runs, then the rest of the line as typed.
    const std::string nested = KivInlineMarkdown::toRichText(test::hostileMarkdown()[2].text);
    EXPECT_TRUE(nested.starts_with("<b>_~~</b><i>~~**</i><s>**_</s>")) << nested.substr(0, 80);
    EXPECT_NE(nested.find("**_~~deep~~_**"), std::string::npos);
    EXPECT_EQ(std::count(nested.begin(), nested.end(), '<'), 2 * 10'000);
}

// Qt lays a line out in time quadratic in its longest unbreakable stretch: past 1,000 bytes
// without white space an invisible break opportunity comes at the next character boundary.
TEST(KivInlineMarkdownTest, LongUnbrokenStretchesGetBreakOpportunities) {
    const std::string zwsp = "\u200B";
    struct Case {
        const char *name;
        std::string text;
        std::string html;
    } cases[] = {
        {"a long word", std::string(2'500, 'x'),
         std::string(1'000, 'x') + zwsp + std::string(1'000, 'x') + zwsp + std::string(500, 'x')},
        {"spaces reset the count", std::string(900, 'x') + " " + std::string(900, 'x'),
         std::string(900, 'x') + " " + std::string(900, 'x')},
        {"across runs", std::string(600, 'x') + "**" + std::string(600, 'y') + "**",
         std::string(600, 'x') + "<b>" + std::string(400, 'y') + zwsp + std::string(200, 'y') + "</b>"},
        {"before the next character, not the next ASCII byte", std::string(999, 'a') + "\u00E9\u00E9b",
         std::string(999, 'a') + "\u00E9" + zwsp + "\u00E9b"},
        {"after a cluster, not inside it", std::string(999, 'a') + "e\u0301\u0301b",
         std::string(999, 'a') + "e\u0301\u0301" + zwsp + "b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KivInlineMarkdown::toRichText(c.text), c.html) << c.name;
}

// Whatever the script, a break only ever goes between two clusters (or, in a cluster that never
// ends, between two code points), and no stretch is left much longer than the bound.
TEST(KivInlineMarkdownTest, BreaksFallBetweenClustersInEveryScript) {
    const auto repeat = [](std::string_view unit, std::size_t bytes) {
        std::string out;
        while (out.size() < bytes)
            out += unit;
        return out;
    };
    struct Case {
        const char *name;
        std::string text;
        std::size_t longestStretch; // bytes between two breaks, at most
    } cases[] = {
        {"a megabyte of two-byte letters", repeat("\u00E9", 1 << 20), 1'001},
        {"Cyrillic and CJK", repeat("\u0436\u4E2D\u3042", 50'000), 1'008},
        {"letters with combining accents", repeat("e\u0301\u0323", 50'000), 1'004},
        {"flags", repeat("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 50'000), 1'007},
        {"families joined by ZWJ", repeat("\U0001F468\u200D\U0001F469\u200D\U0001F467", 50'000), 1'017},
        {"Hangul jamo", repeat("\u1100\u1161\u11A8", 50'000), 1'008},
        {"Devanagari conjuncts", repeat("\u0915\u094D\u0937\u093F", 50'000), 1'011},
        {"one cluster that never ends", "e" + repeat("\u0301", 50'000), 2'001},
    };
    const std::string zwsp = "\u200B";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = KivInlineMarkdown::BreakOpportunities()(c.text);
        ASSERT_GT(shown.size(), c.text.size());
        std::string rest;
        std::vector<std::size_t> breaks; // offsets in the text where a break went
        std::size_t longest = 0;
        std::size_t stretch = 0;
        for (std::size_t at = 0; at < shown.size();) {
            if (shown.compare(at, zwsp.size(), zwsp) == 0) {
                breaks.push_back(rest.size());
                longest = std::max(longest, stretch);
                stretch = 0;
                at += zwsp.size();
                continue;
            }
            rest += shown[at++];
            ++stretch;
        }
        EXPECT_EQ(rest, c.text);
        EXPECT_LE(std::max(longest, stretch), c.longestStretch);
        if (c.longestStretch > 2'000) continue; // the endless cluster is cut between code points
        std::set<std::size_t> boundaries{0};
        for (const std::string &character : brevane::text::characters(c.text))
            boundaries.insert(*boundaries.rbegin() + character.size());
        for (const std::size_t at : breaks)
            EXPECT_TRUE(boundaries.contains(at)) << "a break inside a cluster at byte " << at;
    }
}

// Every run of a link's label carries the whole target, so a long target over a label of many
// runs could multiply the text; past a budget the runs stay, unlinked.
TEST(KivInlineMarkdownTest, ALongTargetOverManyRunsStaysBounded) {
    std::string label;
    for (int i = 0; i < 5'000; ++i)
        label += "`a`";
    const std::string target = "https://example.com/" + std::string(100'000, 'x');
    const auto runs = KivInlineMarkdown::runs("[" + label + "](" + target + ")");
    ASSERT_EQ(runs.size(), 5'000U);
    EXPECT_EQ(runs.front().link, target);
    EXPECT_TRUE(runs.back().link.empty());
    std::size_t copied = 0;
    for (const auto &run : runs)
        copied += run.link.size();
    EXPECT_LT(copied, 2U << 20);
}

TEST(KivInlineMarkdownTest, RunsCarryStyleAndLink) {
    using Run = KivInlineMarkdown::Run;
    EXPECT_EQ(KivInlineMarkdown::runs("Call **Jordan** [now](http://x.org)"),
              (std::vector<Run>{{"Call ", false, false, false, ""},
                                {"Jordan", true, false, false, ""},
                                {" ", false, false, false, ""},
                                {"now", false, false, false, "http://x.org"}}));
}

} // namespace
} // namespace lumora
