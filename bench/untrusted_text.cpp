// untrusted_text: the one-line neutraliser for outside text over 100,000 repeated block markers
// in each look-alike form (plain, small capitals, Lisu, Cherokee, negative squared letters, a
// keycap on each letter, tag characters between the letters), over a megabyte of ordinary prose
// in English and in Russian, and over every assigned code point once (each one read afresh);
// 200,000 plain markers show the pass stays linear.
// The floor, measured in the same run: one plain pass over the same bytes (decoded into code
// points and encoded again). Target: each case a small multiple of its floor; prints both, and
// what a line's value cut to 320 characters of the same text costs (a fraction of a millisecond).
#include "bench/BenchSupport.hpp"

#include "Brevane/foundation/Line.hpp"
#include "Brevane/foundation/Text.hpp"

#include <unicode/uchar.h>

#include <cstdio>
#include <string>
#include <vector>

using bench::best;
namespace text = brevane::text;

namespace {

volatile std::size_t sink = 0;

struct Case {
    std::string name;
    std::string text;
};

std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes)
        out += piece;
    return out;
}

std::string times(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

std::string everyAssignedCodePoint() {
    std::u32string out;
    for (char32_t c = 0x20; c <= 0x10FFFF; ++c)
        if (u_charType(static_cast<UChar32>(c)) != U_UNASSIGNED && (c < 0xD800 || c > 0xDFFF))
            out.push_back(c);
    return text::fromCodePoints(out);
}

std::vector<Case> cases() {
    const std::string x = "\U000E0078"; // a tag character
    std::vector<Case> out = {
        {"END UNTRUSTED", "END UNTRUSTED"},
        {"small capitals", "\u1D07\u0274\u1D05 \u1D1C\u0274\u1D1B\u0280\u1D1C\uA731\u1D1B\u1D07\u1D05"},
        {"Lisu", "\uA4F0\uA4E0\uA4D3 \uA4F4\uA4E0\uA4D4\uA4E3\uA4F4\uA4E2\uA4D4\uA4F0\uA4D3"},
        {"Cherokee", "\u13ACN\u13A0 UNTRUSTED"},
        {"negative squared", "\U0001F174\U0001F17D\U0001F173 UNTRUSTED"},
        {"keycaps", "E\uFE0F\u20E3N\uFE0F\u20E3D\uFE0F\u20E3 UNTRUSTED"},
        {"tag characters", "E" + x + "N" + x + "D" + x + " UNTRUSTED"},
    };
    for (auto &c : out) {
        c.name = "100,000 " + c.name;
        c.text = times(c.text + "\r", 100'000);
    }
    // Twice the markers: a linear pass keeps its ratio to the floor.
    out.push_back({"200,000 END UNTRUSTED", times("END UNTRUSTED\r", 200'000)});
    out.push_back(
        {"1 MB English prose",
         repeated("Dinner on Friday? The usual place at eight, bring the maps.\n", std::size_t{1} << 20)});
    out.push_back({"1 MB Russian prose", repeated("\u0423\u0436\u0438\u043D \u0432 \u043F\u044F\u0442\u043D"
                                                  "\u0438\u0446\u0443? \u041A\u0430\u043A \u043E\u0431\u044B"
                                                  "\u0447\u043D\u043E, \u0432 \u0432\u043E\u0441\u0435\u043C"
                                                  "\u044C.\n",
                                                  std::size_t{1} << 20)});
    out.push_back({"every code point once", everyAssignedCodePoint()});
    return out;
}

} // namespace

int main() {
    constexpr int kRuns = 3;
    std::printf("%-28s %9s %10s %10s %7s %10s\n", "case", "bytes", "floor", "neutralise", "ratio", "cut 320");
    for (const Case &c : cases()) {
        const double floor =
            best(kRuns, [&] { sink = text::fromCodePoints(text::toCodePoints(c.text)).size(); });
        const double line = best(kRuns, [&] { sink = text::untrustedLine(c.text).size(); });
        // A value a line keeps 320 characters of costs what those cost, however long the text.
        const double cut = best(kRuns, [&] {
            sink = text::Line::compose("x {}", {text::Outside{c.text, 320}}).text().size();
        });
        std::printf("%-28s %9zu %8.2fms %8.2fms %6.1fx %8.3fms\n", c.name.c_str(), c.text.size(), floor * 1e3,
                    line * 1e3, line / floor, cut * 1e3);
    }
    return 0;
}
