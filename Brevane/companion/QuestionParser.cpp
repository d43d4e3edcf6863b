/*
 * Cuts a person's name out of a free-form question in two stages. A pattern finds a trigger phrase
 * and captures the text behind it, then that tail is read word by word until something that cannot
 * belong to the name ends it. "reply to Sam Lee about dinner" captures "Sam Lee about dinner",
 * keeps two words and returns "Sam Lee". Nothing here checks that the words name a real person.
 */
#include "Brevane/companion/QuestionParser.hpp"

#include <array>
#include <unicode/uchar.h>
#include <vector>

#include "Brevane/foundation/Text.hpp"

namespace brevane::QuestionParser {

namespace {

const text::Regex &triggerRegex() {
    // The phrases are not bound to word starts: "context" holds "text" too.
    static const text::Regex regex(R"((?:reply to|respond to|say to|write to|message|text)\s+(.+)$)",
                                   text::Regex::Options{.caseInsensitive = true});
    return regex;
}

constexpr std::array<std::string_view, 15> kStopWords{
    "now",  "today", "tonight", "tomorrow", "back", "please", "about", "regarding",
    "that", "this",  "after",   "since",    "when", "asap",   "rn",
};

bool isStopWord(std::string_view word) {
    for (std::string_view stop : kStopWords)
        if (stop == word) return true;
    return false;
}

// Unicode punctuation (general categories P*) trimmed from both ends.
std::string trimPunctuation(std::string_view piece) {
    std::u32string points = text::toCodePoints(piece);
    auto isPunct = [](char32_t c) { return u_ispunct(static_cast<UChar32>(c)) != 0; };
    std::size_t first = 0;
    while (first < points.size() && isPunct(points[first]))
        ++first;
    std::size_t last = points.size();
    while (last > first && isPunct(points[last - 1]))
        --last;
    return text::fromCodePoints(std::u32string_view(points).substr(first, last - first));
}

} // namespace

std::optional<std::string> contactName(std::string_view question) {
    const auto match = triggerRegex().firstMatch(question);
    if (!match || match->groups.size() < 2 || match->groups[1].start == std::string::npos)
        return std::nullopt;
    std::vector<std::string> kept;
    for (const std::string &piece : text::split(match->group(question, 1), " ")) {
        // Two spaces in a row split into an empty piece; it is skipped and does not end the name.
        if (piece.empty()) continue;
        std::string trimmed = trimPunctuation(piece);
        // The word is tested without its punctuation and in lower case, so "Today?" ends the name
        // just as "today" does.
        if (trimmed.empty() || isStopWord(text::lower(trimmed))) break;
        kept.push_back(std::move(trimmed));
    }
    if (kept.empty()) return std::nullopt;
    return text::join(kept, " ");
}

} // namespace brevane::QuestionParser
