#pragma once
// A document body as one Qt rich text for the screen: every line a block in text order, so a
// selection runs across lines. Line kinds come from KivMarkdownLines; inline styling from the
// inline renderer, which escapes every run and links only http, https and mailto targets. No
// image is ever referenced. Pure; any thread.
#include <string>
#include <string_view>

namespace lumora::KivMarkdownRichText {

// `glyphColor` tints the bullet glyph and the divider (a CSS colour such as "#8a8a8a").
std::string html(std::string_view body, std::string_view glyphColor);

} // namespace lumora::KivMarkdownRichText
