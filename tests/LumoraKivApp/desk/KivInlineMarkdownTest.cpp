#include "LumoraKivApp/desk/KivInlineMarkdown.hpp"
#include "tests/support/HostileMarkdown.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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
// starts, a close needs no space before it, and a span never reaches past the one around it.
TEST(KivInlineMarkdownTest, MarkersPairFromTheirRunAndCloseInsideTheirSpan) {
    struct Case {
        const char *markdown;
        const char *html;
    } cases[] = {
        {"***a***", "<b>*a</b>*"},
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
// without white space an invisible break opportunity comes before the next ASCII character.
TEST(KivInlineMarkdownTest, LongUnbrokenStretchesGetBreakOpportunities) {
    const std::string zwsp = "\u200B";
    const std::string accents = std::string(999, 'a') + "\u00E9\u00E9b";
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
        {"never inside a character", accents, std::string(999, 'a') + "\u00E9\u00E9" + zwsp + "b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KivInlineMarkdown::toRichText(c.text), c.html) << c.name;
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
