/*
 * Builds lines of text from fixed patterns and inserted values while recording where the words
 * came from. Values are neutralised and cut when constructed; compose, join and += then grow three
 * strings side by side: m_text with everything, m_own without outside or model words, and
 * m_pattern with placeholders for the values. The flags m_outside and m_foreign only ever spread
 * from parts to the whole. Since joining can form a marker that no single part held, breakSeams
 * runs again over the combined text.
 */
#include "Brevane/foundation/Line.hpp"

#include "Brevane/foundation/Text.hpp"

#include <ostream>
#include <utility>

namespace brevane::text {

namespace {

// Longer than any marker's words with the spaces and punctuation a reader skips in it.
constexpr std::size_t kMarkerMargin = 64;

// Cut before the neutraliser reads it, so a long value costs what its kept part costs; the
// margin keeps every marker that starts in the kept part whole for the neutraliser to break.
std::string neutralisedCut(std::string_view text, std::size_t limit) {
    // Handled apart because npos + kMarkerMargin would wrap round to 63 and cut unlimited text
    // short. With a limit of 200, 264 is read and the outer prefix drops the margin again.
    if (limit == std::string_view::npos) return untrustedLine(text);
    return prefix(untrustedLine(prefix(text, limit + kMarkerMargin)), limit);
}

// The text's lines, split at every break a reader may honour (a CRLF pair is one).
std::vector<std::string> linesOf(std::string_view text) {
    const auto breaks = [](char32_t c) {
        return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
               c == 0x2029 || (c >= 0x1C && c <= 0x1E);
    };
    // Working on code points lets a break of several bytes, such as U+2028, be compared as one
    // value.
    const auto points = toCodePoints(text);
    std::vector<std::string> lines;
    std::u32string line;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!breaks(points[i])) {
            line.push_back(points[i]);
            continue;
        }
        // Skips the second half of the pair: "a\r\nb" gives two lines, while "a\n\rb" gives three
        // with an empty one between.
        if (points[i] == U'\r' && i + 1 < points.size() && points[i + 1] == U'\n') ++i;
        lines.push_back(fromCodePoints(line));
        line.clear();
    }
    // Runs even when line is empty, so "" gives one empty line and "a\n" gives "a" and "".
    lines.push_back(fromCodePoints(line));
    return lines;
}

} // namespace

Line::Value::Value(Outside value)
    : m_text(neutralisedCut(value.text, value.limit)), m_outside(true), m_foreign(true) {}

// Foreign but not outside, and m_own gets nothing: model words are neutralised without counting as
// outside text.
Line::Value::Value(ModelWords value) : m_text(neutralisedCut(value.text, value.limit)), m_foreign(true) {}

// m_own is copied from the already neutralised m_text, so m_text must stay declared before m_own
// in the class.
Line::Value::Value(UserWords value)
    : m_text(neutralisedCut(value.text, value.limit)), m_own(m_text), m_foreign(true) {}

void Line::breakSeams() {
    // Each value's own markers are broken already, and a broken one stays as it is: this pass
    // only adds the breaks a seam needs ("… END" then "\nUNTRUSTED …"), in one linear pass.
    if (m_foreign) m_text = breakUntrustedMarkers(m_text);
}

// Only the fixed pattern is searched for "{}", so braces inside a value are plain text. Values
// fill the placeholders in order; a placeholder with no value left becomes empty, and surplus
// values are ignored.
Line Line::compose(Pattern pattern, std::initializer_list<Value> values) {
    Line line;
    const std::string_view fixed = pattern.text();
    line.m_pattern = fixed;
    const auto *next = values.begin();
    std::size_t from = 0;
    for (std::size_t at = fixed.find("{}"); at != std::string_view::npos; at = fixed.find("{}", from)) {
        line.m_text.append(fixed, from, at - from);
        line.m_own.append(fixed, from, at - from);
        if (next != values.end()) {
            line.m_text += next->m_text;
            line.m_own += next->m_own;
            line.m_outside = line.m_outside || next->m_outside;
            line.m_foreign = line.m_foreign || next->m_foreign;
            ++next;
        }
        from = at + 2;
    }
    line.m_text.append(fixed, from);
    line.m_own.append(fixed, from);
    line.breakSeams();
    return line;
}

Line Line::compose(Ours lead, Pattern pattern, std::initializer_list<Value> values) {
    Line line = compose(pattern, values);
    line.m_text.insert(0, lead.text);
    line.m_own.insert(0, lead.text);
    // The lead appears as a placeholder, so m_pattern stays the same whatever its words are.
    line.m_pattern.insert(0, "{}");
    return line;
}

Line Line::outside(std::string_view text) {
    Line line;
    const Value value(Outside{text});
    line.m_text = value.m_text;
    line.m_pattern = "{}";
    line.m_outside = true;
    line.m_foreign = true;
    return line;
}

Line Line::part(const Value &value) {
    Line line;
    line.m_text = value.m_text;
    line.m_own = value.m_own;
    line.m_pattern = "{}";
    line.m_outside = value.m_outside;
    line.m_foreign = value.m_foreign;
    return line;
}

// Quotes each line by itself and keeps blank ones empty, so "a\n\nb" still has its three lines.
Line Line::outsideLines(std::string_view text) {
    std::vector<Line> lines;
    for (const auto &each : linesOf(text))
        lines.push_back(trim(each).empty() ? Line() : quoted(Outside{each}));
    Line line = join(lines, "\n");
    // Replaces the joined pattern, which would otherwise vary with the number of lines. The flags
    // are set by hand because blank lines bring none with them.
    line.m_pattern = "{}";
    line.m_outside = true;
    line.m_foreign = true;
    return line;
}

Line Line::speaker(bool fromUser, std::string_view name) {
    if (fromUser) return compose(kUserSpeaker);
    return quoted(Outside{name});
}

Line Line::quoted(Outside value) {
    // Inner double quotes go first, so the text cannot seem to end its own quotation. The limit
    // applies to the words inside; the added quotes come on top.
    const std::string plain = withoutDoubleQuotes(value.text);
    return compose("\u201C{}\u201D", {Outside{plain, value.limit}});
}

Line Line::said(bool fromUser, std::string_view name, Outside text) {
    return speaker(fromUser, name) + compose(": {}", {quoted(text)});
}

Line Line::conversation(const std::vector<Line> &said) { return join(said, " | "); }

Line Line::join(const std::vector<Line> &lines, Pattern separator) {
    Line joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            joined.m_text += separator.text();
            joined.m_own += separator.text();
            joined.m_pattern += separator.text();
        }
        joined.m_text += lines[i].m_text;
        joined.m_own += lines[i].m_own;
        joined.m_pattern += lines[i].m_pattern;
        joined.m_outside = joined.m_outside || lines[i].m_outside;
        joined.m_foreign = joined.m_foreign || lines[i].m_foreign;
    }
    // One pass after the loop covers all the seams at once; a single line has none.
    if (lines.size() > 1) joined.breakSeams();
    return joined;
}

Line &Line::operator+=(const Line &other) {
    // Taken before the append, while it still shows whether both sides have text. The flags must
    // also be merged before breakSeams, which does nothing unless m_foreign is set.
    const bool seam = !m_text.empty() && !other.m_text.empty();
    m_text += other.m_text;
    m_own += other.m_own;
    m_pattern += other.m_pattern;
    m_outside = m_outside || other.m_outside;
    m_foreign = m_foreign || other.m_foreign;
    if (seam) breakSeams();
    return *this;
}

std::ostream &operator<<(std::ostream &out, const Line &line) { return out << line.text(); }

} // namespace brevane::text
