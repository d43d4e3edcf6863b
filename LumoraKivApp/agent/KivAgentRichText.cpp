#include "LumoraKivApp/agent/KivAgentRichText.hpp"

#include "LumoraKivApp/desk/KivInlineMarkdown.hpp"
#include "LumoraKivApp/support/KivDates.hpp"

#include "Brevane/foundation/Text.hpp"

#include <vector>

namespace lumora::KivAgentRichText {

namespace {

// Every line and paragraph separator ends a line; "\r\n" is two of them.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t width = 0;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f')
            width = 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            width = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                  static_cast<unsigned char>(text[i + 2]) == 0xA9))
            width = 3;
        if (width == 0) {
            ++i;
            continue;
        }
        out.push_back(text.substr(start, i - start));
        i += width;
        start = i;
    }
    out.push_back(text.substr(start));
    return out;
}

std::string rewriteLine(std::string_view line) {
    std::string rest = brevane::text::trimSpaces(line);
    if (!rest.starts_with('#')) return std::string(line);
    while (!rest.empty() && rest.front() == '#')
        rest = brevane::text::trimSpaces(std::string_view(rest).substr(1));
    return rest.empty() ? std::string() : "**" + rest + "**";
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

} // namespace

std::optional<std::string> render(std::string_view markdown) {
    if (!brevane::text::isValidUtf8(markdown)) return std::nullopt;
    return KivInlineMarkdown::toRichText(imagesAsTyped(markdown));
}

std::string rewriteHeadings(std::string_view text) {
    std::string out;
    bool first = true;
    for (std::string_view line : lines(text)) {
        if (!first) out += '\n';
        first = false;
        out += rewriteLine(line);
    }
    return out;
}

std::string richText(std::string_view text, const Renderer &renderer) {
    if (auto html = renderer(rewriteHeadings(text)))
        return KivInlineMarkdown::keepingSpaces(*html); // agent text keeps its indentation
    std::string plain;
    const std::string decoded = brevane::text::decodeUtf8Lossy(text);
    bool first = true;
    for (std::string_view line : lines(decoded)) {
        if (!first) plain += "<br>";
        first = false;
        plain += KivInlineMarkdown::escape(line);
    }
    return KivInlineMarkdown::keepingSpaces(plain);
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
