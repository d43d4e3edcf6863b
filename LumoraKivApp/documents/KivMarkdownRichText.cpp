/*
 * Renders each classified line as one HTML block with inline sizes and margins, and joins the
 * blocks in text order. The vertical rhythm is built from top margins that grow with the kind of
 * line, while line text goes through the inline renderer before it is placed in a block.
 */
#include "LumoraKivApp/documents/KivMarkdownRichText.hpp"

#include "LumoraKivApp/desk/KivInlineMarkdown.hpp"
#include "LumoraKivApp/documents/KivMarkdownLines.hpp"

namespace lumora::KivMarkdownRichText {

namespace {

using KivMarkdownLines::Kind;

constexpr int kLineGap = 7;

// Puts `inner` in unescaped, so callers pass finished markup, never raw text.
std::string block(int top, const std::string &style, const std::string &inner) {
    return "<p style=\"margin-top:" + std::to_string(top) + "px; margin-bottom:0px; " + style + "\">" +
           inner + "</p>";
}

} // namespace

std::string html(std::string_view body, std::string_view glyphColor) {
    const std::string glyph = KivInlineMarkdown::escape(glyphColor);
    std::string out;
    bool first = true;
    for (const auto &line : KivMarkdownLines::lines(body)) {
        // Only the shared gap is dropped on the first line; a heading keeps its own extra, so a
        // level 1 heading has 10px on top when first and 17px later.
        const int gap = first ? 0 : kLineGap;
        first = false;
        switch (line.kind) {
        case Kind::blank:
            // The non-breaking space gives the paragraph content to lay out, and the tiny font
            // keeps the blank line low.
            out += block(gap, "font-size:3px;", "&nbsp;");
            break;
        case Kind::divider:
            out += "<hr style=\"margin-top:" + std::to_string(gap + 5) + "px; margin-bottom:5px;\">";
            break;
        case Kind::heading2:
            out +=
                block(gap + 9, "font-size:15px; font-weight:600;", KivInlineMarkdown::toRichText(line.text));
            break;
        case Kind::heading1:
            out +=
                block(gap + 10, "font-size:17px; font-weight:700;", KivInlineMarkdown::toRichText(line.text));
            break;
        case Kind::bullet:
            out += block(gap, "font-size:13px; margin-left:6px; line-height:135%;",
                         "<span style=\"color:" + glyph + ";\">\u2022</span>&nbsp;&nbsp;" +
                             KivInlineMarkdown::toRichText(line.text));
            break;
        case Kind::paragraph:
            out += block(gap, "font-size:13px; line-height:135%;", KivInlineMarkdown::toRichText(line.text));
            break;
        }
    }
    return out;
}

} // namespace lumora::KivMarkdownRichText
