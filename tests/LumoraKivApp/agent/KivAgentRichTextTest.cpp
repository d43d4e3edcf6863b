// Agent text on the Agent page: heading lines, the inline renderer's rules for untrusted text,
// the plain fallback, and the History labels.
#include "LumoraKivApp/agent/KivAgentRichText.hpp"

#include "Brevane/foundation/Date.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace R = lumora::KivAgentRichText;

TEST(AgentRichText, HeadingLinesTurnBoldAndOtherLinesStayAsTyped) {
    struct Case {
        std::string text;
        std::string rewritten;
    };
    const Case cases[] = {
        {"## Two words", "**Two words**"},
        {"a\n#\nb", "a\n\nb"},
        {"   # word", "**word**"},
        {"#1 item", "**1 item**"},
        {"# # spaced #", "**spaced #**"},
        {"- item", "- item"},
        {"  indented line  ", "  indented line  "},
        {"a\r\nb", "a\n\nb"},
        {"a\u2028# b\u2029c", "a\n**b**\nc"},
        {"\t##\t", ""},
        // Marks that each cost a pass over the rest of the line.
        {std::string(100'000, '#') + " x", "**x**"},
        {"# " + std::string(60'000, '#') + "\u3000# y #", "**y #**"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(R::rewriteHeadings(c.text), c.rewritten);
    }
}

TEST(AgentRichText, UntrustedMarkupShowsAsTypedAndOnlyWebAndMailLinksRespond) {
    struct Case {
        const char *text;
        const char *contains;
        const char *absent;
    };
    const Case cases[] = {
        {"## Two words", "<b>Two words</b>", "#"},
        {"#1 item", "<b>1 item</b>", "#"},
        {"say <b>x</b>", "say &lt;b&gt;x&lt;/b&gt;", "<b>"},
        {"see ![](https://example.invalid/a.png)", "![](https://example.invalid/a.png)", "<img"},
        {"`![x](y)` stays", "<code>![x](y)</code>", "\\"},
        {"run [this](javascript:alert(1))", "this", "href"},
        {"[site](https://example.com/a)", "<a href=\"https://example.com/a\">site</a>", "javascript"},
        {"[mail](mailto:ann@example.com)", "href=\"mailto:ann@example.com\"", "<img"},
        // Parentheses inside a target nest; the target ends at the one that closes the link.
        {"[Mercury](https://en.wikipedia.org/wiki/Mercury_(planet)) next",
         "<a href=\"https://en.wikipedia.org/wiki/Mercury_(planet)\">Mercury</a> next", "(planet\">"},
        {"[c](https://x.org/a_(b_(c))).", "<a href=\"https://x.org/a_(b_(c))\">c</a>.", "(c\">"},
        {"([a](https://x.org/p) and more)", "<a href=\"https://x.org/p\">a</a> and more)", "p)"},
        {"two  spaces\n  indented", "white-space: pre-wrap", "&nbsp;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string html = R::richText(c.text);
        EXPECT_NE(html.find(c.contains), std::string::npos) << html;
        EXPECT_EQ(html.find(c.absent), std::string::npos) << html;
    }
}

TEST(AgentRichText, ARefusedParseShowsTheTextAsTyped) {
    const auto refuse = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    const std::string html = R::richText("## Plan\n**bold** <i>\n", refuse);
    EXPECT_NE(html.find("## Plan<br>**bold** &lt;i&gt;<br>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos) << html;

    // Bytes that are not UTF-8 are refused by the renderer itself.
    EXPECT_FALSE(R::render("bad \xff byte").has_value());
    EXPECT_NE(R::richText("# bad \xff byte").find("# bad"), std::string::npos);
}

TEST(AgentRichText, TextNotUTF8ShowsAsTypedWithTheRenderersBreaks) {
    const std::string html = R::richText(std::string(2'500, 'x') + "\xff");
    EXPECT_NE(html.find(std::string(1'000, 'x') + "\u200B" + std::string(1'000, 'x') + "\u200B"),
              std::string::npos);
    EXPECT_NE(html.find("\uFFFD"), std::string::npos);
}

namespace {

// The html inside the wrapper every piece of agent text comes in.
std::string inner(const std::string &html) {
    const std::string open = "<span style=\"white-space: pre-wrap\">";
    if (!html.starts_with(open) || !html.ends_with("</span>")) return "(unwrapped) " + html;
    return html.substr(open.size(), html.size() - open.size() - 7);
}

} // namespace

// An answer streamed in pieces shows at every step exactly what the whole text so far renders
// to, wherever the pieces end (inside a line, a mark, a character, a CR LF pair), and its blocks
// with the open part below them show the same, each block the same once made.
TEST(AgentRichText, AStreamedAnswerShowsWhatTheWholeTextRendersTo) {
    std::string lines;
    for (int i = 0; i < 120; ++i)
        lines += "## Step " + std::to_string(i) + "\nCall **Ann** about [it](https://x.org/" +
                 std::to_string(i) + ").\n";
    const std::string texts[] = {
        "## Plan\nCall **Ann** about [the deck](https://x.org/(a)) today.\r\n- `code` ~~old~~ *new*\n\n#",
        "\u00E9t\u00E9 \u2028# titre\u2029_fin_ \U0001F1E9\U0001F1EA\u0085![img](https://x.org/i.png)",
        "**bold across\na line** stays as typed\v\f\rend",
        "fine line\nbroken \xff byte\nand after",
        std::string(2'400, 'x') + "\n" + std::string(1'200, 'y') + " **z**",
        lines,
    };
    for (const std::string &text : texts) {
        // Every cut for the short texts; the long ones, whose lines are alike, in fewer pieces.
        const std::vector<std::size_t> sizes =
            text.size() < 200 ? std::vector<std::size_t>{1, 3, 7, 64} : std::vector<std::size_t>{7, 64};
        for (const std::size_t piece : sizes) {
            SCOPED_TRACE(testing::Message() << text.substr(0, 20) << " in pieces of " << piece);
            R::Streamed streamed;
            std::vector<std::string> blocks;
            for (std::size_t end = piece;; end += piece) {
                const std::string_view sofar = std::string_view(text).substr(0, std::min(end, text.size()));
                streamed.update(sofar);
                const std::string whole = R::richText(sofar);
                ASSERT_EQ(streamed.whole(), whole) << "after " << sofar.size() << " bytes";
                std::string pieces;
                for (std::size_t i = 0; i < streamed.blockCount(); ++i) {
                    if (i < blocks.size())
                        ASSERT_EQ(streamed.block(i), blocks[i]) << "block " << i << " changed";
                    else
                        blocks.push_back(streamed.block(i));
                    pieces += inner(streamed.block(i)) + "<br>";
                }
                const std::string open = streamed.open();
                ASSERT_EQ(pieces + (open.empty() ? "" : inner(open)), inner(whole));
                if (end >= text.size()) break;
            }
            if (text == lines) {
                EXPECT_GT(blocks.size(), 1U);
            }
        }
    }
    // Another text starts afresh.
    R::Streamed streamed;
    streamed.update(lines);
    streamed.update("three\n**four**");
    EXPECT_EQ(streamed.whole(), R::richText("three\n**four**"));
    EXPECT_EQ(streamed.blockCount(), 0U);
    EXPECT_EQ(streamed.open(), R::richText("three\n**four**"));
}

// A finished answer in pieces reads as the whole text rendered, a line end between two pieces;
// a short answer, one line however long, or a text the renderer refuses stays one piece.
TEST(AgentRichText, AFinishedAnswerInPiecesShowsWhatTheWholeTextRendersTo) {
    std::string lines;
    for (int i = 0; i < 2'000; ++i)
        lines += "## Step " + std::to_string(i) + "\nCall **Ann** about [it](https://x.org/" +
                 std::to_string(i) + ").\r\n";
    const struct {
        std::string text;
        bool several;
    } cases[] = {
        {"## Plan\nCall **Ann** today.\n", false},
        {std::string(3 * R::kPieceBytes, 'x') + " **z**", false},
        {lines, true},
        {lines + "broken \xff byte", false},
        {lines + "\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.substr(0, 20) << ", " << c.text.size() << " bytes");
        const auto pieces = R::pieces(c.text);
        ASSERT_FALSE(pieces.empty());
        const std::string whole = R::richText(c.text);
        if (!c.several) {
            EXPECT_EQ(pieces, std::vector<std::string>{whole});
            continue;
        }
        EXPECT_GT(pieces.size(), c.text.size() / (2 * R::kPieceBytes));
        std::string joined;
        for (const std::string &piece : pieces) {
            EXPECT_LT(piece.size(), 3 * R::kPieceBytes) << "cut near its size";
            joined += (joined.empty() ? "" : "<br>") + inner(piece);
        }
        EXPECT_EQ(joined, inner(whole));
    }
}

// Each update renders the lines since the last complete one, and a line longer than the exact
// bound only as it grows by a quarter: streaming costs a few times the text, not the text per
// update, even for one huge line. Once the line is complete, what shows is exact again.
TEST(AgentRichText, AStreamedAnswerRendersEachByteAFewTimes) {
    std::string lines;
    for (int line = 0; line < 500; ++line)
        lines += "Call **Ann** about the deck.\n";
    struct Case {
        const char *name;
        std::string text;
        std::size_t piece;
    } cases[] = {
        {"short lines", lines, 5},
        {"one line of heading marks", std::string(200'000, '#') + " x\n", 8},
        {"one line of stars", std::string(200'000, '*') + "\n", 8},
        {"a long line after short ones", lines + std::string(100'000, 'x') + " **y**\nend", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t rendered = 0;
        R::Streamed streamed([&](std::string_view markdown) {
            rendered += markdown.size();
            return R::render(markdown);
        });
        for (std::size_t end = c.piece; end < c.text.size() + c.piece; end += c.piece)
            streamed.update(std::string_view(c.text).substr(0, std::min(end, c.text.size())));
        EXPECT_LT(rendered,
                  6 * c.text.size() + 8 * R::Streamed::kExactBytes * R::Streamed::kExactBytes / c.piece);
        EXPECT_EQ(streamed.whole(), R::richText(c.text));
    }
}

// Text the renderer refuses shows whole as typed; past the exact bound it is made again only as
// the text grows by a quarter.
TEST(AgentRichText, AStreamedAnswerAsTypedIsRedrawnAsItGrowsByAQuarter) {
    const std::string text = "broken \xff byte\n" + std::string(400'000, 'x');
    R::Streamed streamed;
    std::size_t redraws = 0; // while the text is past twice the bound
    for (std::size_t end = 8; end < text.size() + 8; end += 8) {
        const std::size_t revision = streamed.revision();
        streamed.update(std::string_view(text).substr(0, std::min(end, text.size())));
        if (end > 2 * R::Streamed::kExactBytes && streamed.revision() != revision) ++redraws;
    }
    EXPECT_LE(redraws, 20U);
    EXPECT_EQ(streamed.blockCount(), 0U);
    EXPECT_NE(streamed.open().find("broken \uFFFD byte<br>xxx"), std::string::npos);
}

TEST(AgentRichText, HistoryLabelIsTitleDotMediumDate) {
    const auto noon = brevane::Date::fromUnixSeconds(1772625600); // 2026-03-04T12:00:00Z
    EXPECT_EQ(R::historyLabel("Who waits on me?", noon, "en_US"), "Who waits on me? \u00B7 Mar 4, 2026");
    EXPECT_EQ(R::historyLabel("Wer wartet?", noon, "de_DE"), "Wer wartet? \u00B7 04.03.2026");
    EXPECT_EQ(R::historyDay(noon, "en_US"), "Mar 4, 2026"); // the History menu's date column
}
