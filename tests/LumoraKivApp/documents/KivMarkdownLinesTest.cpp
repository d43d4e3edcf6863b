// The line prefixes the screen body and the PDF both read.
#include "LumoraKivApp/documents/KivMarkdownLines.hpp"

#include <gtest/gtest.h>

namespace {

using LineKind = lumora::KivMarkdownLines::Kind;
using lumora::KivMarkdownLines::Line;

TEST(KivMarkdownLines, ClassifiesOneLineByItsPrefix) {
    // White space is trimmed before the prefix is read, so "# " shrinks to "#" and is a plain
    // paragraph. Only exactly "---" or "***" is a divider; "- - -" starts with "- " and is a
    // bullet holding "- -". Trimming takes a no-break space but not a carriage return, which is
    // why "---\r" is no divider. Inline marks such as **b** pass through untouched.
    const struct {
        const char *line;
        Line expected;
    } cases[] = {
        {"  # Title", {LineKind::heading1, "Title"}},
        {"\t## Sub *x*", {LineKind::heading2, "Sub *x*"}},
        {"### x", {LineKind::paragraph, "### x"}},
        {"#x", {LineKind::paragraph, "#x"}},
        {"# ", {LineKind::paragraph, "#"}},
        {"- ", {LineKind::paragraph, "-"}},
        {"* item", {LineKind::bullet, "item"}},
        {"- - -", {LineKind::bullet, "- -"}},
        {"- **b** *i*", {LineKind::bullet, "**b** *i*"}},
        {"---", {LineKind::divider, "---"}},
        {" *** ", {LineKind::divider, "***"}},
        {"---\r", {LineKind::paragraph, "---\r"}},
        {"----", {LineKind::paragraph, "----"}},
        {"___", {LineKind::paragraph, "___"}},
        {"1. First", {LineKind::paragraph, "1. First"}},
        {"> quoted", {LineKind::paragraph, "> quoted"}},
        {"```", {LineKind::paragraph, "```"}},
        {" \t ", {LineKind::blank, ""}},
        {"\u00a0plain\u2003", {LineKind::paragraph, "plain"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lumora::KivMarkdownLines::classify(c.line), c.expected) << c.line;
}

TEST(KivMarkdownLines, SplitsAtLineFeedsKeepingEmptyLines) {
    // Each line feed ends one line and starts another, so "\n\n" gives three blank lines and an
    // empty body gives one. A carriage return before the line feed does not stop "# A" from being
    // a heading.
    const struct {
        const char *body;
        std::vector<LineKind> kinds;
    } cases[] = {
        {"", {LineKind::blank}},
        {"\n\n", {LineKind::blank, LineKind::blank, LineKind::blank}},
        {"# A\r\nText\n", {LineKind::heading1, LineKind::paragraph, LineKind::blank}},
        {"# A\n- b\n***", {LineKind::heading1, LineKind::bullet, LineKind::divider}},
    };
    for (const auto &c : cases) {
        std::vector<LineKind> kinds;
        for (const auto &line : lumora::KivMarkdownLines::lines(c.body))
            kinds.push_back(line.kind);
        EXPECT_EQ(kinds, c.kinds) << c.body;
    }
}

} // namespace
