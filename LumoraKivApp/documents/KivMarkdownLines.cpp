/*
 * Cuts a body at line feeds and judges each piece by its own opening characters, so no line's kind
 * depends on its neighbours.
 */
#include "LumoraKivApp/documents/KivMarkdownLines.hpp"

#include "Brevane/foundation/Text.hpp"

namespace lumora::KivMarkdownLines {

Line classify(std::string_view line) {
    // White space only: a carriage return is a line break, so "---\r" stays a paragraph.
    std::string trimmed = brevane::text::trimSpaces(line);
    const std::string_view t = trimmed;
    if (t.empty()) return {Kind::blank, {}};
    if (t == "---" || t == "***") return {Kind::divider, std::move(trimmed)};
    // Trimming has already taken a trailing space, so a bare "## " or "- " arrives as "##" or "-"
    // and falls through to a paragraph.
    if (t.starts_with("## ")) return {Kind::heading2, std::string(t.substr(3))};
    if (t.starts_with("# ")) return {Kind::heading1, std::string(t.substr(2))};
    if (t.starts_with("- ") || t.starts_with("* ")) return {Kind::bullet, std::string(t.substr(2))};
    return {Kind::paragraph, std::move(trimmed)};
}

std::vector<Line> lines(std::string_view body) {
    std::vector<Line> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = body.find('\n', start);
        // For "a\n" the second pass starts at 2, the body's size, which substr accepts as an empty
        // piece: that is the final blank line.
        out.push_back(classify(body.substr(start, end == std::string_view::npos ? body.npos : end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

} // namespace lumora::KivMarkdownLines
