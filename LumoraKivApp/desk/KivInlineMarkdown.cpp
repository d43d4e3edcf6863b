#include "LumoraKivApp/desk/KivInlineMarkdown.hpp"

#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace lumora::KivInlineMarkdown {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t kMaxRunsPerLine = 10'000;

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

struct Style {
    bool bold = false;
    bool italic = false;
    int link = -1; // index into Parser::m_links; -1 for none
    bool strike = false;
};

// "The first match at or after `from`" over one line. A line's scan asks with `from` never
// moving back, so an answer is kept until the scan passes it and all the asks together read the
// line about once. An earlier `from` still gets a right answer, searched afresh.
class Forward {
  public:
    using Search = std::function<std::size_t(std::size_t)>;

    void reset(Search search) {
        m_search = std::move(search);
        m_asked = npos;
        m_found = npos;
    }

    std::size_t next(std::size_t from) {
        if (m_asked == npos || from < m_asked || (m_found != npos && m_found < from))
            m_found = m_search(from);
        m_asked = from;
        return m_found;
    }

  private:
    Search m_search;
    std::size_t m_asked = npos; // npos until the first ask
    std::size_t m_found = npos;
};

std::size_t findByte(std::string_view line, char c, std::size_t from) {
    if (from >= line.size()) return npos;
    const void *hit = std::memchr(line.data() + from, c, line.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char *>(hit) - line.data()) : npos;
}

// The two bytes `first second` at or after `from`.
std::size_t findPair(std::string_view line, char first, char second, std::size_t from) {
    for (std::size_t q = findByte(line, first, from); q != npos; q = findByte(line, first, q + 1))
        if (q + 1 < line.size() && line[q + 1] == second) return q;
    return npos;
}

// One line at a time. A styled span is a region of the line, scanned like the whole line; the
// open regions sit in a stack on the heap, not in nested calls, so no input can exhaust the
// call stack. The scan visits each byte once, left to right, and every "where does this close"
// is a Forward or a table look-up, so a line costs time linear in its length.
class Parser {
  public:
    explicit Parser(std::vector<Run> &out) : m_out(out) {}

    void parse(std::string_view line);

  private:
    struct Region {
        std::size_t begin;
        std::size_t end;
        std::size_t at; // where the scan resumes
        Style style;
    };

    void prepare(std::string_view line);
    // A marker opens emphasis only at a word start for '_' (snake_case stays as typed) and
    // when followed by something other than a space.
    bool opens(const Region &region, std::size_t at) const;
    // The single marker that closes an emphasis opened just before `from`, before `end`:
    // doubled markers are skipped in pairs from where they start, and the close needs no space
    // before it. npos when none.
    std::size_t closingSingle(std::size_t from, std::size_t end, char marker);
    // The ')' that ends a link target starting at `from`, before `end`; npos when none.
    // Parentheses inside a target nest ("wiki/Mercury_(planet)" stays whole) and a backslash
    // escapes one. White space may stand only at the target's ends: a space inside means no
    // link, so an unclosed "(" cannot reach a ')' further on. Found over the whole line and only
    // then held against `end`, so one pass over the line answers every start.
    std::size_t linkTargetEnd(std::size_t from, std::size_t end);
    void emit(std::string_view text, const Style &style, bool code);
    // Whether the run would extend the last one: same style, not code, the same link.
    bool merges(const Style &style, bool code, int link) const;
    const std::string &linkText(int link) const {
        return link < 0 ? m_noLink : m_links[static_cast<std::size_t>(link)];
    }

    std::vector<Run> &m_out;
    std::string_view m_line;
    std::vector<std::string> m_links;
    const std::string m_noLink;
    // Runs this line has started. Qt's rich text import slows down with the number of styled
    // runs in a line, so past kMaxRunsPerLine the rest of the line shows as typed.
    std::size_t m_lineRuns = 0;
    int m_lastLink = -1; // the link of m_out.back() when this line's scan pushed it, else -1
    // Bytes of link targets the line's runs may still copy: a megabyte plus the line's length.
    // Every run of a label carries the whole target, so a long target over a label of many runs
    // could multiply the output; past the budget runs keep their text and style but no link.
    std::size_t m_linkBudget = 0;
    // For every '*' and '_' byte, where its run of that byte starts and ends.
    // Set only at those bytes and read only there, so never cleared: a line without markers
    // costs nothing. Lines fit in 32 bits (parse shows longer ones as typed).
    std::unique_ptr<std::uint32_t[]> m_runStart;
    std::unique_ptr<std::uint32_t[]> m_runEnd;
    std::size_t m_runCapacity = 0;
    Forward m_ticks;
    Forward m_pairs[3]; // "**", "__", "~~"
    Forward m_labelEnds;
    std::vector<std::size_t> m_targetEnds; // for each start, its target's ')'; made on first ask
    std::vector<std::size_t> m_nextSpace;  // for each position, the first white space from there
    std::vector<std::size_t> m_nextSolid;  // for each position, the first other byte from there
    bool m_targetEndsMade = false;
    Forward m_closingRuns[2]; // '*', '_': the next run that can close a single marker
};

void Parser::prepare(std::string_view line) {
    m_line = line;
    m_links.clear();
    m_lineRuns = 0;
    m_lastLink = -1;
    m_linkBudget = (std::size_t{1} << 20) + line.size();
    if (line.size() > m_runCapacity && line.find_first_of("*_") != npos) {
        m_runStart.reset(new std::uint32_t[line.size()]);
        m_runEnd.reset(new std::uint32_t[line.size()]);
        m_runCapacity = line.size();
    }
    for (std::size_t q = 0; q < line.size();) {
        std::size_t e = q + 1;
        if (line[q] == '*' || line[q] == '_') {
            while (e < line.size() && line[e] == line[q])
                ++e;
            for (std::size_t k = q; k < e; ++k) {
                m_runStart[k] = static_cast<std::uint32_t>(q);
                m_runEnd[k] = static_cast<std::uint32_t>(e);
            }
        }
        q = e;
    }
    m_ticks.reset([line](std::size_t from) { return findByte(line, '`', from); });
    const auto pairOf = [line](char c) {
        return [line, c](std::size_t from) { return findPair(line, c, c, from); };
    };
    m_pairs[0].reset(pairOf('*'));
    m_pairs[1].reset(pairOf('_'));
    m_pairs[2].reset(pairOf('~'));
    m_labelEnds.reset([line](std::size_t from) { return findPair(line, ']', '(', from); });
    m_targetEndsMade = false;
    // A whole run closes when, paired from its start, one marker is left over: an odd run of
    // three or more, or a lone marker after something other than a space.
    const auto closingRunOf = [this](char c) {
        return [this, c](std::size_t from) {
            for (std::size_t q = findByte(m_line, c, from); q != npos; q = findByte(m_line, c, m_runEnd[q])) {
                const std::size_t s = m_runStart[q];
                const std::size_t length = m_runEnd[q] - s;
                if (s < from || length % 2 == 0) continue;
                if (length >= 3 || (s > 0 && !isSpace(m_line[s - 1]))) return s;
            }
            return npos;
        };
    };
    m_closingRuns[0].reset(closingRunOf('*'));
    m_closingRuns[1].reset(closingRunOf('_'));
}

bool Parser::opens(const Region &region, std::size_t at) const {
    const std::size_t width = at + 1 < region.end && m_line[at + 1] == m_line[at] ? 2 : 1;
    if (at + width >= region.end || isSpace(m_line[at + width])) return false;
    if (m_line[at] == '_' && at > region.begin && std::isalnum(static_cast<unsigned char>(m_line[at - 1])))
        return false;
    return true;
}

std::size_t Parser::closingSingle(std::size_t from, std::size_t end, char marker) {
    std::size_t p = from;
    // A run starting at `from` pairs from there: only an odd remainder of three or more closes.
    if (p < end && m_line[p] == marker) {
        const std::size_t e = std::min<std::size_t>(m_runEnd[p], end);
        if ((e - p) % 2 == 1 && e - p >= 3) return e - 1;
        p = e;
    }
    if (p >= end) return npos;
    const std::size_t s = m_closingRuns[marker == '*' ? 0 : 1].next(p);
    if (s != npos && m_runEnd[s] <= end) return m_runEnd[s] - 1;
    // The run that `end` cuts counts only up to `end`.
    if (m_line[end - 1] != marker) return npos;
    const std::size_t cut = std::max<std::size_t>(m_runStart[end - 1], p);
    const std::size_t length = end - cut;
    if (length % 2 == 1 && (length >= 3 || (cut > from && !isSpace(m_line[cut - 1])))) return end - 1;
    return npos;
}

std::size_t Parser::linkTargetEnd(std::size_t from, std::size_t end) {
    if (!m_targetEndsMade) {
        // depth[k]: unescaped '(' less unescaped ')' in the line's first k bytes. A target from p
        // ends at the ')' where the depth first falls below depth[p].
        const std::size_t n = m_line.size();
        std::vector<std::int64_t> depth(n + 1, 0);
        bool escaped = false;
        for (std::size_t k = 0; k < n; ++k) {
            int step = 0;
            if (escaped)
                escaped = false;
            else if (m_line[k] == '\\')
                escaped = true;
            else if (m_line[k] == '(')
                step = 1;
            else if (m_line[k] == ')')
                step = -1;
            depth[k + 1] = depth[k] + step;
        }
        // first[v + n]: the smallest position seen so far (scanning down) whose depth is v.
        std::vector<std::size_t> first(2 * n + 2, npos);
        m_targetEnds.assign(n + 1, npos);
        const auto at = [n](std::int64_t value) {
            return static_cast<std::size_t>(value + static_cast<std::int64_t>(n));
        };
        for (std::size_t p = n + 1; p-- > 0;) {
            if (depth[p] + static_cast<std::int64_t>(n) >= 1 && first[at(depth[p] - 1)] != npos)
                m_targetEnds[p] = first[at(depth[p] - 1)] - 1;
            first[at(depth[p])] = p;
        }
        m_nextSpace.assign(n + 1, n);
        m_nextSolid.assign(n + 1, n);
        for (std::size_t p = n; p-- > 0;) {
            const bool space = isSpace(m_line[p]);
            m_nextSpace[p] = space ? p : m_nextSpace[p + 1];
            m_nextSolid[p] = space ? m_nextSolid[p + 1] : p;
        }
        m_targetEndsMade = true;
    }
    const std::size_t close = from < m_targetEnds.size() ? m_targetEnds[from] : npos;
    if (close >= end) return npos;
    const std::size_t gap = m_nextSpace[m_nextSolid[from]];
    return gap < close && m_nextSolid[gap] < close ? npos : close;
}

bool Parser::merges(const Style &style, bool code, int link) const {
    if (m_out.empty() || code) return false;
    const Run &last = m_out.back();
    // Within one link's label the index says it; only two different links compare their text.
    return last.bold == style.bold && last.italic == style.italic && !last.code &&
           last.strike == style.strike && (link == m_lastLink || last.link == linkText(link));
}

void Parser::emit(std::string_view text, const Style &style, bool code) {
    int link = style.link;
    if (link >= 0 && !merges(style, code, link) && linkText(link).size() > m_linkBudget) link = -1;
    if (merges(style, code, link)) {
        m_out.back().text += text;
        return;
    }
    m_linkBudget -= linkText(link).size();
    ++m_lineRuns;
    m_out.push_back(Run{std::string(text), style.bold, style.italic, code, linkText(link), style.strike});
    m_lastLink = link;
}

void Parser::parse(std::string_view line) {
    if (line.size() > std::numeric_limits<std::uint32_t>::max()) {
        m_lastLink = -1;
        emit(line, {}, false); // far past any document: as typed
        return;
    }
    prepare(line);
    std::vector<Region> stack{{0, line.size(), 0, {}}};
    std::string plain; // the top region's text not yet emitted
    const auto flush = [&] {
        if (!plain.empty()) emit(plain, stack.back().style, false);
        plain.clear();
    };
    // Resumes the top region at `resume` once the region [begin, end) has been scanned.
    const auto open = [&](std::size_t begin, std::size_t end, std::size_t resume, const Style &style) {
        flush();
        stack.back().at = resume;
        stack.push_back({begin, end, begin, style});
    };
    while (!stack.empty()) {
        const Region region = stack.back();
        const std::size_t i = region.at;
        if (m_lineRuns >= kMaxRunsPerLine) {
            flush();
            emit(line.substr(i), {}, false);
            break;
        }
        if (i >= region.end) {
            flush();
            stack.pop_back();
            continue;
        }
        const char c = line[i];
        if (c == '\\' && i + 1 < region.end && std::ispunct(static_cast<unsigned char>(line[i + 1]))) {
            plain += line[i + 1];
            stack.back().at = i + 2;
            continue;
        }
        if (c == '`') {
            const std::size_t close = m_ticks.next(i + 1);
            if (close < region.end && close > i + 1) {
                flush();
                emit(line.substr(i + 1, close - i - 1), region.style, true);
                stack.back().at = close + 1;
                continue;
            }
        }
        // A doubled marker around some text styles it; a strike also wants no space before its
        // close, so "~~ x ~~" stays as typed.
        const auto doubledOpens = [&] {
            if (i + 1 >= region.end || line[i + 1] != c || (c != '*' && c != '_' && c != '~')) return false;
            const std::size_t close = m_pairs[c == '*' ? 0 : c == '_' ? 1 : 2].next(i + 2);
            if (close == npos || close + 2 > region.end || close <= i + 2 || !opens(region, i) ||
                (c == '~' && isSpace(line[close - 1])))
                return false;
            Style inner = region.style;
            (c == '~' ? inner.strike : inner.bold) = true;
            open(i + 2, close, close + 2, inner);
            return true;
        };
        const auto singleOpens = [&] {
            if ((c != '*' && c != '_') || !opens(region, i)) return false;
            const std::size_t close = closingSingle(i + 1, region.end, c);
            if (close == npos) return false;
            Style inner = region.style;
            inner.italic = true;
            open(i + 1, close, close + 1, inner);
            return true;
        };
        // A run of exactly three ("***x***") is emphasis around strong emphasis: the single marker
        // goes first, so its close takes a whole run of three rather than the first two of it.
        const bool tripled = (c == '*' || c == '_') && m_runStart[i] == i &&
                             std::min<std::size_t>(m_runEnd[i], region.end) - i == 3;
        if (tripled ? singleOpens() || doubledOpens() : doubledOpens() || singleOpens()) continue;
        const bool image = c == '!' && i + 1 < region.end && line[i + 1] == '[';
        if (c == '[' || image) {
            const std::size_t label = image ? i + 2 : i + 1;
            const std::size_t labelEnd = m_labelEnds.next(label);
            const std::size_t targetEnd = labelEnd != npos && labelEnd + 2 <= region.end
                                              ? linkTargetEnd(labelEnd + 2, region.end)
                                              : npos;
            if (targetEnd != npos) {
                const std::string_view text = line.substr(label, labelEnd - label);
                if (image) {
                    flush();
                    emit(text, region.style, false); // never fetched: the alt text stands in
                    stack.back().at = targetEnd + 1;
                    continue;
                }
                std::string target = brevane::text::trim(line.substr(labelEnd + 2, targetEnd - labelEnd - 2));
                Style inner = region.style;
                if (isOpenableLink(target)) {
                    inner.link = static_cast<int>(m_links.size());
                    m_links.push_back(std::move(target));
                }
                open(label, labelEnd, targetEnd + 1, inner);
                continue;
            }
        }
        plain += c;
        stack.back().at = i + 1;
    }
}

} // namespace

bool isOpenableLink(std::string_view target) {
    const std::string lowered = brevane::text::lower(target);
    for (std::string_view scheme : {"http://", "https://", "mailto:"})
        if (lowered.size() > scheme.size() && lowered.starts_with(scheme)) return true;
    return false;
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::vector<Run> runs(std::string_view markdown) {
    std::vector<Run> out;
    Parser parser(out);
    std::size_t start = 0;
    bool first = true;
    while (start <= markdown.size()) {
        auto end = markdown.find('\n', start);
        std::string_view line = markdown.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!first) out.push_back(Run{"\n", false, false, false, {}});
        first = false;
        // Emphasis never spans lines, so an odd marker cannot swallow the rest of the text.
        parser.parse(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

namespace {

bool breaksStretch(char c) { return c == ' ' || c == '\t' || c == '\n'; }

int clusterBreak(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK); }

// Whether a cluster may end between `before` and `after`, from the pair alone; `regional` counts
// the regional indicators in a row that end with `before`. Where the full rules need more
// context (emoji joined by ZWJ, conjuncts after a virama) this keeps the pair together.
bool clusterBoundary(UChar32 before, UChar32 after, std::size_t regional) {
    if (before < 0 || after < 0) return true;
    if (before < 0x80 && after < 0x80) return !(before == '\r' && after == '\n');
    const int b = clusterBreak(before);
    const int a = clusterBreak(after);
    if (b == U_GCB_CR && a == U_GCB_LF) return false;
    const auto control = [](int v) { return v == U_GCB_CONTROL || v == U_GCB_CR || v == U_GCB_LF; };
    if (control(b) || control(a)) return true;
    if (b == U_GCB_L && (a == U_GCB_L || a == U_GCB_V || a == U_GCB_LV || a == U_GCB_LVT)) return false;
    if ((b == U_GCB_LV || b == U_GCB_V) && (a == U_GCB_V || a == U_GCB_T)) return false;
    if ((b == U_GCB_LVT || b == U_GCB_T) && a == U_GCB_T) return false;
    if (a == U_GCB_EXTEND || a == U_GCB_ZWJ || a == U_GCB_SPACING_MARK) return false;
    if (b == U_GCB_PREPEND || b == U_GCB_ZWJ) return false;
    if (b == U_GCB_REGIONAL_INDICATOR && a == U_GCB_REGIONAL_INDICATOR) return regional % 2 == 0;
    if (u_getCombiningClass(before) == 9 && u_isalpha(after)) return false; // a conjunct
    return true;
}

} // namespace

std::string BreakOpportunities::operator()(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / kUnbrokenBytes * 3);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(
        std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
    std::int32_t copied = 0; // bytes of `text` already in `out`
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t at = i;
        UChar32 c = bytes[i];
        if (c < 0x80)
            ++i;
        else
            U8_NEXT(bytes, i, length, c);
        if (breaksStretch(static_cast<char>(bytes[at]))) {
            m_unbroken = 0;
        } else {
            if (m_unbroken >= kUnbrokenBytes &&
                (m_unbroken >= 2 * kUnbrokenBytes || clusterBoundary(m_previous, c, m_regional))) {
                out.append(
                    text.substr(static_cast<std::size_t>(copied), static_cast<std::size_t>(at - copied)));
                out += "\u200B";
                copied = at;
                m_unbroken = 0;
            }
            m_unbroken += static_cast<std::size_t>(i - at);
        }
        const bool regional = c >= 0x1F1E6 && c <= 0x1F1FF;
        m_regional = regional ? m_regional + 1 : 0;
        m_previous = c;
    }
    out.append(text.substr(static_cast<std::size_t>(copied)));
    return out;
}

bool BreakOpportunities::needed(std::string_view text) {
    std::size_t unbroken = 0;
    for (const char c : text) {
        unbroken = breaksStretch(c) ? 0 : unbroken + 1;
        if (unbroken > kUnbrokenBytes) return true;
    }
    return false;
}

namespace {

void appendPlain(std::string &html, std::string_view text, BreakOpportunities &breakable) {
    for (char c : escape(breakable(text))) {
        if (c == '\n')
            html += "<br>";
        else
            html += c;
    }
}

} // namespace

std::string toRichText(std::string_view markdown) {
    std::string html;
    BreakOpportunities breakable;
    for (const Run &run : runs(markdown)) {
        // Outermost first: link, bold, italic, strike, code; closed in reverse.
        if (!run.link.empty()) {
            html += "<a href=\"";
            html += escape(run.link);
            html += "\">";
        }
        if (run.bold) html += "<b>";
        if (run.italic) html += "<i>";
        if (run.strike) html += "<s>";
        if (run.code) html += "<code>";
        appendPlain(html, run.text, breakable);
        if (run.code) html += "</code>";
        if (run.strike) html += "</s>";
        if (run.italic) html += "</i>";
        if (run.bold) html += "</b>";
        if (!run.link.empty()) html += "</a>";
    }
    return html;
}

std::string plainRichText(std::string_view text) {
    std::string html;
    BreakOpportunities breakable;
    appendPlain(html, text, breakable);
    return html;
}

std::string keepingSpaces(std::string_view html) {
    return "<span style=\"white-space: pre-wrap\">" + std::string(html) + "</span>";
}

} // namespace lumora::KivInlineMarkdown
