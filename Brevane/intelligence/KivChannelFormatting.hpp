#pragma once
// Turns the agent's Markdown into plain text a phone shows well, takes an optional send-effect
// tag off the front of an answer, and cuts long texts into pieces the relay carries. Lengths
// count user-perceived characters. Pure functions; safe from any thread.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brevane::KivChannelFormatting {

// The message effects a text may carry, lower-case.
const std::set<std::string, std::less<>> &sendStyles();

// Headings, quotes, list marks, links, emphasis, inline code and rules flattened outside code
// fences; fence lines dropped; runs of blank lines collapsed to one; outer white space trimmed.
std::string plainText(std::string_view markdown);

struct Styled {
    std::optional<std::string> style; // one of sendStyles()
    std::string text;
    bool operator==(const Styled &) const = default;
};
// "[style:name] rest" at the very start: the tag always goes, the name only counts when known.
Styled styleDirective(std::string_view text);

// Pieces of at most `limit` characters, ending at blank lines where they can; a longer
// paragraph is cut hard. The empty text gives none. `limit` must be positive.
std::vector<std::string> chunks(std::string_view text, std::size_t limit);

} // namespace brevane::KivChannelFormatting
