#pragma once
// How a document's Markdown body reads line by line: two heading levels, bullets, dividers,
// blank lines and paragraphs, decided by fixed prefixes. The screen body and the PDF share it;
// blocks spanning lines (quotes, numbered lists, fences) are paragraphs here. Pure; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace lumora::KivMarkdownLines {

enum class Kind { blank, divider, heading2, heading1, bullet, paragraph };

struct Line {
    Kind kind = Kind::paragraph;
    // The text after the prefix (headings, bullets), the whole trimmed line otherwise (a
    // divider's too: the PDF prints it as written).
    std::string text;

    bool operator==(const Line &) const = default;
};

// One line, trimmed of white space at both ends (a carriage return stays).
Line classify(std::string_view line);
// Every line of the body, split at line feeds only; empty lines are kept, so an empty body is
// one blank line and a final line feed gives a final blank line.
std::vector<Line> lines(std::string_view body);

} // namespace lumora::KivMarkdownLines
