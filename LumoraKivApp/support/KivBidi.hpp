#pragma once
// Outside text (a person's name, a title) set into a line of ours is direction-isolated, so a
// right-to-left name neither reorders the words around it nor takes them along: "علي · 50 minutes
// ago" keeps that order. Pure; any thread.
#include <string>
#include <string_view>

namespace lumora::bidi {

// The text between FIRST STRONG ISOLATE (U+2068) and POP DIRECTIONAL ISOLATE (U+2069).
inline std::string isolated(std::string_view text) {
    std::string out = "\u2068";
    out += text;
    out += "\u2069";
    return out;
}

} // namespace lumora::bidi
