#pragma once
// A small Markdown subset for model-written text (the desk brief, agent answers, documents):
// **bold**, *italic*, ~~struck~~, `code`, [links](url) and line breaks. Everything else, HTML and heading
// marks included, stays as typed. Images are never fetched: their alt text shows instead. A
// link keeps its target only for http, https and mailto; any other target shows its label as
// plain text. A target holds no white space but at its ends (balanced parentheses may nest in
// it), so a stray "(" cannot pull the rest of a line into a link. Pure functions; any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::KivInlineMarkdown {

struct Run {
    std::string text; // plain text, a line feed for a line break
    bool bold = false;
    bool italic = false;
    bool code = false;
    std::string link; // empty, or an http, https or mailto target
    bool strike = false;

    bool operator==(const Run &) const = default;
};

std::vector<Run> runs(std::string_view markdown);

// Qt lays a line out in time quadratic in its longest stretch without a break opportunity, so a
// stretch of more than kUnbrokenBytes bytes without white space gets an invisible one (U+200B)
// at its next grapheme boundary, never inside a character or a cluster. A cluster that goes on
// for another kUnbrokenBytes is broken between two of its code points. One instance per line of
// runs: the count goes on from one run to the next. Ordinary text never reaches the limit.
class BreakOpportunities {
  public:
    static constexpr std::size_t kUnbrokenBytes = 1000;
    std::string operator()(std::string_view text);
    // Whether some stretch of `text` would get one (text that must not change, such as text
    // being edited, can only be wrapped anywhere instead).
    static bool needed(std::string_view text);

  private:
    std::size_t m_unbroken = 0;   // bytes since the last white space or break
    std::int32_t m_previous = -1; // the last code point seen; -1 before the first
    std::size_t m_regional = 0;   // regional indicators in a row, m_previous the last
};

// The runs as Qt rich text, every run escaped, long unbroken stretches made breakable.
std::string toRichText(std::string_view markdown);
// Text shown without any style, as toRichText shows an unstyled run: escaped, line feeds as line
// breaks, long stretches made breakable.
std::string plainRichText(std::string_view text);
// Rich text collapses runs of spaces; inside this they show as typed, and lines still wrap.
std::string keepingSpaces(std::string_view html);
bool isOpenableLink(std::string_view target);
std::string escape(std::string_view text);

} // namespace lumora::KivInlineMarkdown
