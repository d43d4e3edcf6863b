#pragma once
// A small Markdown subset for model-written text (the desk brief, agent answers, documents):
// **bold**, *italic*, ~~struck~~, `code`, [links](url) and line breaks. Everything else, HTML and heading
// marks included, stays as typed. Images are never fetched: their alt text shows instead. A
// link keeps its target only for http, https and mailto; any other target shows its label as
// plain text. Pure functions; any thread.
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
// The runs as Qt rich text, every run escaped.
std::string toRichText(std::string_view markdown);
// Rich text collapses runs of spaces; inside this they show as typed, and lines still wrap.
std::string keepingSpaces(std::string_view html);
bool isOpenableLink(std::string_view target);
std::string escape(std::string_view text);

} // namespace lumora::KivInlineMarkdown
