#pragma once
// Whether text shows anything at all, for names that must never be drawn as nothing.
#include <optional>
#include <string>
#include <string_view>

namespace brevane::text {

// True when s would draw no glyph: empty, or only white space, controls, format characters
// (zero-width, bidi controls, soft hyphen), other default-ignorables, blank fillers, and
// non-spacing or enclosing marks with no base to sit on. Invalid UTF-8 draws U+FFFD.
bool drawsNothing(std::string_view s);

// The first white-space separated word of s that draws something; none when no word does.
std::optional<std::string> firstShownWord(std::string_view s);

} // namespace brevane::text
