/*
 * Flattens Markdown line by line into plain text, splits a leading effect tag from an answer, and
 * packs long text into pieces of limited length. Flattening walks the lines with a flag for code
 * fences: lines inside a fence skip the line rules, while the others lose their block mark first
 * and their inline marks after. The blank-line cleanup runs last, over the joined text. The
 * compiled patterns and the set of effect names are the only shared data, built on first use and
 * constant from then on.
 */
#include "Brevane/intelligence/KivChannelFormatting.hpp"

#include "Brevane/foundation/Text.hpp"

namespace brevane::KivChannelFormatting {

namespace {

using text::Regex;

// Heading and bullet patterns demand white space after the mark, so "#tag" and "-5" stay as they
// are.
struct Patterns {
    Regex heading{R"(^#{1,6}\s+)"};
    Regex quote{R"(^>\s?)"};
    Regex bullet{R"(^[-*+]\s+)"};
    Regex strongStars{R"(\*\*([^*\n]+)\*\*)"};
    Regex strongUnderscores{R"(__([^_\n]+)__)"};
    Regex emphasis{R"(\*([^*\n]+)\*)"};
    Regex code{"`([^`]+)`"};
    Regex rule{R"(^\s*(?:-(?:\s*-){2,}|\*(?:\s*\*){2,}|_(?:\s*_){2,})\s*$)"};
    Regex blankRuns{R"(\n{3,})"};
    Regex styleTag{R"(^\[style:([a-z_]+)\]\s*)"};
};

// A function-local static is initialized once even when several threads arrive together, and it
// spares compiling the expressions for each line.
const Patterns &patterns() {
    static const Patterns compiled;
    return compiled;
}

// Drops the match of an anchored pattern from the front, or replaces it.
std::string replacePrefix(const Regex &pattern, const std::string &body, std::string_view with = {}) {
    const auto match = pattern.firstMatch(body);
    if (!match || match->groups[0].start != 0) return body;
    return std::string(with) + body.substr(match->groups[0].length);
}

// Every "[label](target)" as "label (target)", leftmost first: the label runs to the first "]"
// after its "[", the target to the first ")" after its "(", neither empty. A regular expression
// would search the rest of the line again from every "["; here each search starts where the
// last one ended, so a line is read about twice.
std::string flattenLinks(std::string_view line) {
    constexpr auto npos = std::string_view::npos;
    std::string out;
    out.reserve(line.size());
    std::size_t copied = 0;
    std::size_t bracket = npos; // the first "]" after the "[" looked at, once searched
    std::size_t paren = npos;   // the first ")" after that bracket's "(", once searched
    for (std::size_t i = line.find('['); i != npos; i = line.find('[', i + 1)) {
        // An earlier "]" is searched for again only once the scan has passed it, which keeps the
        // total work linear.
        if (bracket == npos || bracket < i) bracket = line.find(']', i + 1);
        if (bracket == npos) break; // no "[" further on has a "]" either
        // An empty label, or a "]" without "(" right after it, is no link; its text stays uncopied
        // here and goes out with the next append.
        if (bracket == i + 1 || bracket + 1 >= line.size() || line[bracket + 1] != '(') continue;
        if (paren == npos || paren < bracket + 2) paren = line.find(')', bracket + 2);
        if (paren == npos) break; // nor a ")"
        if (paren == bracket + 2) continue;
        out.append(line.substr(copied, i - copied));
        out.append(line.substr(i + 1, bracket - i - 1));
        out += " (";
        out.append(line.substr(bracket + 2, paren - bracket - 2));
        out += ')';
        // Everything before this index has been written out. For "see [a](b) now" the pieces are
        // "see ", "a", " (b)" and then " now" from the final append.
        copied = paren + 1;
        i = paren;
    }
    out.append(line.substr(copied));
    return out;
}

std::string flattenLine(const std::string &line) {
    const auto &p = patterns();
    const std::size_t bodyStart = line.find_first_not_of(" \t");
    // A line of only blanks becomes all indent with an empty body. Keeping the indent preserves
    // the depth of nested list items.
    const std::string indent = line.substr(0, bodyStart == std::string::npos ? line.size() : bodyStart);
    std::string body = line.substr(indent.size());
    body = replacePrefix(p.heading, body);
    body = replacePrefix(p.quote, body);
    body = replacePrefix(p.bullet, body, "\u2022 ");
    std::string out = indent + body;
    out = flattenLinks(out);
    // Double marks go before single ones: with emphasis first, "**a**" would match from its second
    // star and leave "*a*".
    out = p.strongStars.replaceAll(out, "$1");
    out = p.strongUnderscores.replaceAll(out, "$1");
    out = p.emphasis.replaceAll(out, "$1");
    out = p.code.replaceAll(out, "$1");
    // A rule such as "---" becomes an empty line rather than vanishing, so the text above and
    // below stays apart.
    return p.rule.search(out) ? std::string() : out;
}

// Only the first three marks count, so an opening line with a language name, such as "```cpp", is
// a fence as well.
bool isFence(const std::string &line) {
    const std::size_t start = line.find_first_not_of(" \t");
    return start != std::string::npos && line.compare(start, 3, "```") == 0;
}

} // namespace

const std::set<std::string, std::less<>> &sendStyles() {
    static const std::set<std::string, std::less<>> styles = {
        "celebration", "shooting_star", "fireworks", "lasers", "love", "confetti", "balloons",
        "spotlight",   "echo",          "invisible", "gentle", "loud", "slam"};
    return styles;
}

std::string plainText(std::string_view markdown) {
    std::vector<std::string> lines;
    bool inCode = false;
    for (const std::string &line : text::split(markdown, "\n")) {
        if (isFence(line)) {
            // Each fence line flips the flag, so after a fence that is never closed the rest of
            // the text counts as code.
            inCode = !inCode;
            continue;
        }
        lines.push_back(inCode ? line : flattenLine(line));
    }
    return text::trim(patterns().blankRuns.replaceAll(text::join(lines, "\n"), "\n\n"));
}

Styled styleDirective(std::string_view input) {
    // Trimming first lets the anchored pattern find a tag that follows leading white space.
    std::string trimmed = text::trim(input);
    const auto match = patterns().styleTag.firstMatch(trimmed);
    if (!match) return {std::nullopt, std::move(trimmed)};
    std::string name = match->group(trimmed, 1);
    // For "[style:sparkle] Hi" the text is "Hi" and the style stays empty, since the name is not
    // in the set.
    Styled out{std::nullopt, trimmed.substr(match->groups[0].length)};
    if (sendStyles().contains(name)) out.style = std::move(name);
    return out;
}

// Packs paragraphs greedily. With a limit of 10, paragraphs of 4, 3 and 12 characters give a piece
// of 9 (4 + 2 line feeds + 3), then one of 10, then one of 2.
std::vector<std::string> chunks(std::string_view input, std::size_t limit) {
    if (text::characterCount(input) <= limit) {
        if (input.empty()) return {};
        return {std::string(input)};
    }
    std::vector<std::string> pieces;
    std::string current;
    for (const std::string &paragraph : text::split(input, "\n\n")) {
        std::string candidate = current;
        if (!candidate.empty()) candidate += "\n\n";
        candidate += paragraph;
        if (text::characterCount(candidate) <= limit) {
            current = std::move(candidate);
            continue;
        }
        // The blank line between two paragraphs is dropped where a piece ends, since the pieces
        // are separate texts.
        if (!current.empty()) pieces.push_back(current);
        // Cut by characters so a flag or a family emoji never splits.
        std::vector<std::string> characters = text::characters(paragraph);
        std::size_t at = 0;
        // What remains after the loop is never longer than the limit. A limit of zero would keep
        // the loop from advancing, hence the precondition.
        while (characters.size() - at > limit) {
            std::string piece;
            for (std::size_t i = at; i < at + limit; ++i)
                piece += characters[i];
            pieces.push_back(std::move(piece));
            at += limit;
        }
        // The remainder opens the next piece, so a following short paragraph can still join it.
        current.clear();
        for (std::size_t i = at; i < characters.size(); ++i)
            current += characters[i];
    }
    if (!current.empty()) pieces.push_back(current);
    return pieces;
}

} // namespace brevane::KivChannelFormatting
