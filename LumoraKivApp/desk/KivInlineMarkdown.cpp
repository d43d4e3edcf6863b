#include "LumoraKivApp/desk/KivInlineMarkdown.hpp"

#include "Brevane/foundation/Text.hpp"

#include <cctype>

namespace lumora::KivInlineMarkdown {

namespace {

struct Style {
    bool bold = false;
    bool italic = false;
    std::string link;
    bool strike = false;
};

class Parser {
  public:
    explicit Parser(std::vector<Run> &out) : m_out(out) {}

    void parse(std::string_view text, const Style &style) {
        std::string plain;
        auto flush = [&] {
            if (!plain.empty()) emit(plain, style, false);
            plain.clear();
        };
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '\\' && i + 1 < text.size() && std::ispunct(static_cast<unsigned char>(text[i + 1]))) {
                plain += text[i + 1];
                i += 2;
                continue;
            }
            if (c == '`') {
                auto close = text.find('`', i + 1);
                if (close != std::string_view::npos && close > i + 1) {
                    flush();
                    emit(text.substr(i + 1, close - i - 1), style, true);
                    i = close + 1;
                    continue;
                }
            }
            // A doubled marker around some text styles it; a strike also wants no space before
            // its close, so "~~ x ~~" stays as typed.
            const auto wrapped = [&](bool Style::*flag, bool strict) {
                const std::string_view marker = text.substr(i, 2);
                const auto close = text.find(marker, i + 2);
                if (close == std::string_view::npos || close <= i + 2 || !opens(text, i)) return false;
                if (strict && std::isspace(static_cast<unsigned char>(text[close - 1]))) return false;
                flush();
                Style inner = style;
                inner.*flag = true;
                parse(text.substr(i + 2, close - i - 2), inner);
                i = close + 2;
                return true;
            };
            const bool doubled = i + 1 < text.size() && text[i + 1] == c;
            if (doubled && (c == '*' || c == '_') && wrapped(&Style::bold, false)) continue;
            if (doubled && c == '~' && wrapped(&Style::strike, true)) continue;
            if ((c == '*' || c == '_') && opens(text, i)) {
                auto close = closingSingle(text, i + 1, c);
                if (close != std::string_view::npos) {
                    flush();
                    Style inner = style;
                    inner.italic = true;
                    parse(text.substr(i + 1, close - i - 1), inner);
                    i = close + 1;
                    continue;
                }
            }
            const bool image = c == '!' && i + 1 < text.size() && text[i + 1] == '[';
            if (c == '[' || image) {
                const std::size_t open = image ? i + 1 : i;
                auto labelEnd = text.find("](", open + 1);
                auto targetEnd =
                    labelEnd == std::string_view::npos ? labelEnd : targetClose(text, labelEnd + 2);
                if (targetEnd != std::string_view::npos) {
                    flush();
                    std::string_view label = text.substr(open + 1, labelEnd - open - 1);
                    std::string target =
                        brevane::text::trim(text.substr(labelEnd + 2, targetEnd - labelEnd - 2));
                    Style inner = style;
                    if (image)
                        emit(label, style, false); // never fetched: the alt text stands in
                    else {
                        inner.link = isOpenableLink(target) ? target : style.link;
                        parse(label, inner);
                    }
                    i = targetEnd + 1;
                    continue;
                }
            }
            plain += c;
            ++i;
        }
        flush();
    }

  private:
    // A marker opens emphasis only at a word start for '_' (snake_case stays as typed) and
    // when followed by something other than a space.
    static bool opens(std::string_view text, std::size_t at) {
        const std::size_t width = at + 1 < text.size() && text[at + 1] == text[at] ? 2 : 1;
        if (at + width >= text.size() || std::isspace(static_cast<unsigned char>(text[at + width])))
            return false;
        if (text[at] == '_' && at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))) return false;
        return true;
    }

    // The ")" that ends a link target starting at `from`: parentheses inside it nest, so
    // "(https://en.wikipedia.org/wiki/Mercury_(planet))" keeps its last ")"; a backslash escapes one.
    static std::size_t targetClose(std::string_view text, std::size_t from) {
        int depth = 0;
        for (std::size_t j = from; j < text.size(); ++j) {
            if (text[j] == '\\') {
                ++j;
            } else if (text[j] == '(') {
                ++depth;
            } else if (text[j] == ')') {
                if (depth == 0) return j;
                --depth;
            }
        }
        return std::string_view::npos;
    }

    static std::size_t closingSingle(std::string_view text, std::size_t from, char marker) {
        for (std::size_t j = from; j < text.size(); ++j) {
            if (text[j] != marker) continue;
            if (j + 1 < text.size() && text[j + 1] == marker) {
                ++j;
                continue;
            }
            if (j > from && !std::isspace(static_cast<unsigned char>(text[j - 1]))) return j;
        }
        return std::string_view::npos;
    }

    void emit(std::string_view text, const Style &style, bool code) {
        Run run{std::string(text), style.bold, style.italic, code, style.link, style.strike};
        if (!m_out.empty()) {
            Run &last = m_out.back();
            if (last.bold == run.bold && last.italic == run.italic && last.code == run.code &&
                last.link == run.link && last.strike == run.strike && !code) {
                last.text += run.text;
                return;
            }
        }
        m_out.push_back(std::move(run));
    }

    std::vector<Run> &m_out;
};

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
        parser.parse(line, {});
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

std::string toRichText(std::string_view markdown) {
    std::string html;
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
        for (char c : escape(run.text)) {
            if (c == '\n')
                html += "<br>";
            else
                html += c;
        }
        if (run.code) html += "</code>";
        if (run.strike) html += "</s>";
        if (run.italic) html += "</i>";
        if (run.bold) html += "</b>";
        if (!run.link.empty()) html += "</a>";
    }
    return html;
}

} // namespace lumora::KivInlineMarkdown
