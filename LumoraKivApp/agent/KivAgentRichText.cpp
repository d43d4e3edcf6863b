#include "LumoraKivApp/agent/KivAgentRichText.hpp"

#include "LumoraKivApp/desk/KivInlineMarkdown.hpp"
#include "LumoraKivApp/support/KivDates.hpp"

#include "Brevane/foundation/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumora::KivAgentRichText {

namespace {

struct LineEnd {
    std::size_t at;    // where the separator starts; the text's size when none
    std::size_t width; // its bytes; 0 when none
};

// The first line end at or after `from`: every line and paragraph separator ends a line, and
// "\r\n" is two of them.
LineEnd nextLineEnd(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return {i, 1};
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            return {i, 2};
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9))
            return {i, 3};
    }
    return {text.size(), 0};
}

// The lines of `text`, joined by single line feeds after `each` has rewritten them.
template <class F> std::string joinLines(std::string_view text, F &&each) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0;;) {
        const LineEnd end = nextLineEnd(text, start);
        out += each(text.substr(start, end.at - start));
        if (end.width == 0) return out;
        out += '\n';
        start = end.at + end.width;
    }
}

bool isSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// One pass: the line trimmed once, then every leading "#" and space skipped in one walk.
std::string rewriteLine(std::string_view line) {
    const std::string trimmed = brevane::text::trimSpaces(line);
    if (!trimmed.starts_with('#')) return std::string(line);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(trimmed.data());
    const auto length = static_cast<std::int32_t>(trimmed.size());
    std::int32_t rest = 0;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c != '#' && (c < 0 || !isSpace(c))) break;
        rest = i;
    }
    if (rest == length) return {};
    return "**" + trimmed.substr(static_cast<std::size_t>(rest)) + "**";
}

// Image syntax outside code spans is escaped, so it shows as typed instead of as alt text.
std::string imagesAsTyped(std::string_view markdown) {
    std::string out;
    out.reserve(markdown.size());
    bool inCode = false;
    for (std::size_t i = 0; i < markdown.size(); ++i) {
        const char c = markdown[i];
        if (c == '`') inCode = !inCode;
        if (c == '\n') inCode = false;
        if (!inCode && c == '!' && i + 1 < markdown.size() && markdown[i + 1] == '[') {
            out += "\\!\\[";
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

// The text as typed: its lines as line breaks, long stretches breakable as rendered text is.
std::string asTyped(std::string_view text) {
    const std::string decoded = brevane::text::decodeUtf8Lossy(text);
    return KivInlineMarkdown::keepingSpaces(
        KivInlineMarkdown::plainRichText(joinLines(decoded, [](std::string_view line) { return line; })));
}

} // namespace

std::optional<std::string> render(std::string_view markdown) {
    if (!brevane::text::isValidUtf8(markdown)) return std::nullopt;
    return KivInlineMarkdown::toRichText(imagesAsTyped(markdown));
}

std::string rewriteHeadings(std::string_view text) { return joinLines(text, rewriteLine); }

std::string richText(std::string_view text, const Renderer &renderer) {
    if (auto html = renderer(rewriteHeadings(text)))
        return KivInlineMarkdown::keepingSpaces(*html); // agent text keeps its indentation
    return asTyped(text);
}

std::vector<std::string> pieces(std::string_view text, const Renderer &renderer) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (LineEnd end = nextLineEnd(text, std::min(text.size(), kPieceBytes)); end.width != 0;
         end = nextLineEnd(text, std::min(text.size(), start + kPieceBytes))) {
        if (end.at + end.width == text.size()) break; // a last line end stays with its line
        auto html = renderer(rewriteHeadings(text.substr(start, end.at - start)));
        if (!html) return {richText(text, renderer)};
        out.push_back(KivInlineMarkdown::keepingSpaces(*html));
        start = end.at + end.width;
    }
    if (out.empty()) return {richText(text, renderer)};
    auto html = renderer(rewriteHeadings(text.substr(start)));
    if (!html) return {richText(text, renderer)};
    out.push_back(KivInlineMarkdown::keepingSpaces(*html));
    return out;
}

// Lines never affect each other's rendering, so the kept lines' html followed by the rest's is
// the html of the whole.
void Streamed::update(std::string_view text) {
    if (text.size() == m_seen.size() && text == m_seen) return;
    if (!text.starts_with(m_seen)) {
        *this = Streamed(std::move(m_renderer), m_generation + 1, m_revision + 1);
    }
    // A separator cut by the end of the last text may be completed by this one.
    std::size_t settled = m_settled;
    std::size_t lastEnd = settled; // where the last line end starts
    const std::size_t from = std::max(settled, m_seen.size() - std::min<std::size_t>(m_seen.size(), 2));
    for (LineEnd end = nextLineEnd(text, from); end.width != 0; end = nextLineEnd(text, settled)) {
        lastEnd = end.at;
        settled = end.at + end.width;
    }
    m_seen.append(text.substr(m_seen.size()));
    const bool closed = settled > m_settled;
    if (!m_refused && closed) {
        // The new lines, less their last line end, which becomes a line break of its own.
        const auto html = m_renderer(rewriteHeadings(text.substr(m_settled, lastEnd - m_settled)));
        if (html) {
            m_openHtml += *html;
            m_openHtml += "<br>";
            m_openBytes += settled - m_settled;
        }
        m_refused = !html;
    }
    m_settled = settled;
    if (m_refused) return showTyped(text);
    const std::string_view rest = text.substr(settled);
    // A long line is rendered again only once it has grown by a quarter, so streaming it costs
    // a few times its length, not its length per update; its last part shows a little later.
    if (!closed && !m_typed && rest.size() > kExactBytes && rest.size() < m_restBytes + m_restBytes / 4)
        return;
    const auto html = m_renderer(rewriteHeadings(rest));
    if (!html) return showTyped(text); // perhaps a character cut by the end; the next may do
    m_typed.reset();
    m_restHtml = *html;
    m_restBytes = rest.size();
    ++m_revision;
    if (m_openBytes >= kBlockBytes) {
        m_openHtml.resize(m_openHtml.size() - 4); // the block's last line break is the gap below it
        m_blocks.push_back(std::move(m_openHtml));
        m_openHtml.clear();
        m_openBytes = 0;
    }
}

// The text as typed shows whole, so past kExactBytes it is made again only once it has grown by
// a quarter.
void Streamed::showTyped(std::string_view text) {
    if (m_typed && text.size() > kExactBytes && text.size() < m_typedBytes + m_typedBytes / 4) return;
    m_typed = asTyped(text);
    m_typedBytes = text.size();
    ++m_revision;
}

std::string Streamed::whole() const {
    if (m_typed) return *m_typed;
    std::string html;
    for (const std::string &block : m_blocks) {
        html += block;
        html += "<br>";
    }
    return KivInlineMarkdown::keepingSpaces(html + m_openHtml + m_restHtml);
}

std::string Streamed::block(std::size_t i) const { return KivInlineMarkdown::keepingSpaces(m_blocks.at(i)); }

std::string Streamed::open() const {
    if (m_typed) return *m_typed;
    if (m_openHtml.empty() && m_restHtml.empty()) return {};
    return KivInlineMarkdown::keepingSpaces(m_openHtml + m_restHtml);
}

std::string historyDay(brevane::Date date, const std::string &locale) {
    using Style = KivDates::Style;
    const std::string day = KivDates::formatStyle(date, Style::mediumDate, Style::none, {}, locale);
    return day.empty() ? brevane::dates::dayString(date) : day;
}

std::string historyLabel(std::string_view title, brevane::Date date, const std::string &locale) {
    return std::string(title) + " \u00B7 " + historyDay(date, locale);
}

} // namespace lumora::KivAgentRichText
