#pragma once
// A small Markdown subset for model-written text (the desk brief, agent answers, documents):
// **bold**, *italic*, ~~struck~~, `code`, [links](url) and line breaks. Everything else, HTML and heading
// marks included, stays as typed. Images are never fetched: their alt text shows instead. A
// link keeps its target only for http, https and mailto; any other target shows its label as
// plain text. Pure functions; any thread.
#include <cstddef>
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
// before its next ASCII character (always a character boundary). One instance per line of
// runs: the count goes on from one run to the next. Ordinary text never reaches the limit.
class BreakOpportunities {
  public:
    static constexpr std::size_t kUnbrokenBytes = 1000;
    std::string operator()(std::string_view text);

  private:
    std::size_t m_unbroken = 0; // bytes since the last white space
};

// The runs as Qt rich text, every run escaped, long unbroken stretches made breakable.
std::string toRichText(std::string_view markdown);
// Rich text collapses runs of spaces; inside this they show as typed, and lines still wrap.
std::string keepingSpaces(std::string_view html);
bool isOpenableLink(std::string_view target);
std::string escape(std::string_view text);

} // namespace lumora::KivInlineMarkdown
