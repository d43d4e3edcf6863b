#pragma once
// Outside text (a person's name, a title) set into a line of ours is direction-isolated, so a
// right-to-left name neither reorders the words around it nor takes them along: "علي · 50 minutes
// ago" keeps that order. Pure; any thread.
#include "Brevane/foundation/Text.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora::bidi {

// `text` without its explicit direction controls: the embeddings and overrides (LRE, RLE, PDF,
// LRO, RLO) and the isolates (LRI, RLI, FSI, PDI). Any of them could close our isolate early or
// leave one open past it. The marks (LRM, RLM, ALM) stay: inside an isolate they only steer the
// text around them there. Invalid bytes become U+FFFD first: a stray lead byte must not join
// with the bytes after a dropped control into a control of its own.
inline std::string withoutDirectionControls(std::string_view raw) {
    const std::string text = brevane::text::decodeUtf8Lossy(raw);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // U+202A..U+202E are E2 80 AA..AE; U+2066..U+2069 are E2 81 A6..A9.
        if (static_cast<unsigned char>(text[i]) == 0xE2 && i + 2 < text.size()) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            const auto third = static_cast<unsigned char>(text[i + 2]);
            if ((second == 0x80 && third >= 0xAA && third <= 0xAE) ||
                (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The text, without its own direction controls, between FIRST STRONG ISOLATE (U+2068) and POP
// DIRECTIONAL ISOLATE (U+2069). Every line of ours that holds outside text builds it with this.
inline std::string isolated(std::string_view text) {
    std::string out = "\u2068";
    out += withoutDirectionControls(text);
    out += "\u2069";
    return out;
}

} // namespace lumora::bidi
