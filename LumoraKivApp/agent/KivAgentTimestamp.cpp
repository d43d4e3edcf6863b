/*
 * Reads timestamps by trying the strict parser first, then cutting out the fraction and adding it
 * back to the parsed whole second.
 */
#include "LumoraKivApp/agent/KivAgentTimestamp.hpp"

#include "LumoraKivApp/support/KivDates.hpp"

namespace KivAgentTimestamp {

std::optional<brevane::Date> read(std::string_view text, bool allowFraction) {
    if (auto date = brevane::dates::parseIso8601(text)) return date;
    // Index 19 follows the 19 characters of "2026-08-06T09:00:00"; 21 leaves room for the dot and
    // one digit.
    if (!allowFraction || text.size() < 21 || text[19] != '.') return std::nullopt;
    std::size_t end = 20;
    double fraction = 0;
    double scale = 0.1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        fraction += (text[end] - '0') * scale;
        scale /= 10;
        ++end;
    }
    if (end == 20) return std::nullopt;
    // "09:00:00.250Z" is parsed as "09:00:00Z" with 0.25 added afterwards, so the zone designator
    // still goes through the strict parser.
    std::string whole(text.substr(0, 19));
    whole.append(text.substr(end));
    const auto date = brevane::dates::parseIso8601(whole);
    if (!date) return std::nullopt;
    return date->adding(fraction);
}

std::string wording(brevane::Date date) {
    using Style = lumora::KivDates::Style;
    const std::string text = lumora::KivDates::formatStyle(date, Style::mediumDate, Style::shortTime);
    return text.empty() ? brevane::dates::iso8601(date) : text;
}

} // namespace KivAgentTimestamp
