// The line prefixes the screen body and the PDF both read.
#include "LumoraKivApp/documents/KivMarkdownLines.hpp"

#include <gtest/gtest.h>

namespace {

using lumora::KivMarkdownLines::Kind;
using lumora::KivMarkdownLines::Line;

TEST(KivMarkdownLines, ClassifiesOneLineByItsPrefix) {
    const struct {
        const char *line;
        Line expected;
    } cases[] = {
        {"  # Title", {Kind::heading1, "Title"}},
        {"\t## Sub *x*", {Kind::heading2, "Sub *x*"}},
        {"### x", {Kind::paragraph, "### x"}},
        {"#x", {Kind::paragraph, "#x"}},
        {"# ", {Kind::paragraph, "#"}},
        {"- ", {Kind::paragraph, "-"}},
        {"* item", {Kind::bullet, "item"}},
        {"- - -", {Kind::bullet, "- -"}},
        {"- **b** *i*", {Kind::bullet, "**b** *i*"}},
        {"---", {Kind::divider, "---"}},
        {" *** ", {Kind::divider, "***"}},
        {"---\r", {Kind::paragraph, "---\r"}},
        {"----", {Kind::paragraph, "----"}},
        {"___", {Kind::paragraph, "___"}},
        {"1. First", {Kind::paragraph, "1. First"}},
        {"> quoted", {Kind::paragraph, "> quoted"}},
        {"```", {Kind::paragraph, "```"}},
        {" \t ", {Kind::blank, ""}},
        {"\u00a0plain\u2003", {Kind::paragraph, "plain"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lumora::KivMarkdownLines::classify(c.line), c.expected) << c.line;
}

TEST(KivMarkdownLines, SplitsAtLineFeedsKeepingEmptyLines) {
    const struct {
        const char *body;
        std::vector<Kind> kinds;
    } cases[] = {
        {"", {Kind::blank}},
        {"\n\n", {Kind::blank, Kind::blank, Kind::blank}},
        {"# A\r\nText\n", {Kind::heading1, Kind::paragraph, Kind::blank}},
        {"# A\n- b\n***", {Kind::heading1, Kind::bullet, Kind::divider}},
    };
    for (const auto &c : cases) {
        std::vector<Kind> kinds;
        for (const auto &line : lumora::KivMarkdownLines::lines(c.body))
            kinds.push_back(line.kind);
        EXPECT_EQ(kinds, c.kinds) << c.body;
    }
}

} // namespace
