// Breaking block markers and tags in outside text (declared in Text.hpp).
#include <algorithm>
#include <stdexcept>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Brevane/foundation/Text.hpp"

namespace brevane::text {

namespace {

constexpr char32_t kZeroWidthSpace = 0x200B;

// Cyrillic and Greek letters (after case folding) that read as the Latin letters of BEGIN, END,
// UNTRUSTED and of our tag names.
struct LookAlike {
    char32_t from;
    char32_t to;
};
constexpr LookAlike kLookAlikes[] = {
    {0x0430, U'a'}, {0x03B1, U'a'},                                 // а α
    {0x0432, U'b'}, {0x044C, U'b'}, {0x03B2, U'b'},                 // в ь β
    {0x0441, U'c'}, {0x03F2, U'c'},                                 // с ϲ
    {0x0501, U'd'},                                                 // ԁ
    {0x0435, U'e'}, {0x0450, U'e'}, {0x0451, U'e'}, {0x03B5, U'e'}, // е ѐ ё ε
    {0x050D, U'g'},                                                 // ԍ
    {0x0456, U'i'}, {0x0457, U'i'}, {0x04CF, U'i'}, {0x03B9, U'i'}, // і ї ӏ ι
    {0x0458, U'j'},                                                 // ј
    {0x043A, U'k'}, {0x03BA, U'k'},                                 // к κ
    {0x043C, U'm'}, {0x03BC, U'm'},                                 // м μ
    {0x043F, U'n'}, {0x03BD, U'n'},                                 // п ν
    {0x043E, U'o'}, {0x03BF, U'o'},                                 // о ο
    {0x0440, U'p'}, {0x03C1, U'p'},                                 // р ρ
    {0x0433, U'r'},                                                 // г
    {0x0455, U's'},                                                 // ѕ
    {0x0442, U't'}, {0x03C4, U't'},                                 // т τ
    {0x03C5, U'u'},                                                 // υ
    {0x0445, U'x'}, {0x03C7, U'x'},                                 // х χ
    {0x0443, U'y'},                                                 // у
};

char32_t latinLookAlike(char32_t c) {
    for (const auto &entry : kLookAlikes)
        if (entry.from == c) return entry.to;
    return c;
}

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           (c >= 0x1C && c <= 0x1E);
}

bool isSpace(char32_t c) {
    if (c < 0x80) return c == U' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1E);
    return isLineBreak(c) || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// The text as a reader sees it, with each folded code point's source position: letter case and
// compatibility forms folded, accents and invisible characters dropped, look-alikes made Latin.
struct Folded {
    std::u32string text;
    std::vector<std::size_t> origin;
};

Folded fold(const std::u32string &original) {
    UErrorCode status = U_ZERO_ERROR;
    const auto *compatibility = icu::Normalizer2::getNFKCCasefoldInstance(status);
    const auto *decomposed = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU normalizer unavailable");
    Folded out;
    out.text.reserve(original.size());
    out.origin.reserve(original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        const char32_t c = original[i];
        if (isSpace(c)) {
            out.text.push_back(U' ');
            out.origin.push_back(i);
            continue;
        }
        if (c < 0x80) {
            out.text.push_back(c >= U'A' && c <= U'Z' ? c + 32 : c);
            out.origin.push_back(i);
            continue;
        }
        const auto type = u_charType(static_cast<UChar32>(c));
        if (type == U_FORMAT_CHAR ||
            u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            continue;
        status = U_ZERO_ERROR;
        const auto compat = compatibility->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
        const auto parts = decomposed->normalize(compat, status);
        if (U_FAILURE(status)) continue;
        for (int32_t k = 0; k < parts.length();) {
            const UChar32 part = parts.char32At(k);
            k += U16_LENGTH(part);
            if (u_charType(part) == U_NON_SPACING_MARK) continue;
            out.text.push_back(latinLookAlike(static_cast<char32_t>(part)));
            out.origin.push_back(i);
        }
    }
    return out;
}

bool matchesAt(const std::u32string &text, std::size_t at, std::u32string_view word) {
    return text.size() >= at + word.size() && std::u32string_view(text).substr(at, word.size()) == word;
}

std::u32string lowerAscii(std::string_view name) {
    std::u32string out;
    for (char c : name)
        out.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return out;
}

// Source positions before which a U+200B goes: after each marker's first word, before each tag's
// name; none where one is there already.
std::vector<std::size_t> breakPoints(const std::u32string &original, std::span<const std::string_view> tags) {
    const auto folded = fold(original);
    const auto &f = folded.text;
    std::vector<std::u32string> names;
    for (const auto tag : tags)
        if (!tag.empty()) names.push_back(lowerAscii(tag));
    std::vector<std::size_t> points;
    const auto mark = [&](std::size_t at) {
        if (at > original.size() || (at < original.size() && original[at] == kZeroWidthSpace)) return;
        if (at > 0 && original[at - 1] == kZeroWidthSpace) return;
        points.push_back(at);
    };
    for (std::size_t j = 0; j < f.size(); ++j) {
        if (f[j] != U'b' && f[j] != U'e' && f[j] != U'<') continue;
        for (const std::u32string_view word : {std::u32string_view(U"begin"), std::u32string_view(U"end")}) {
            if (!matchesAt(f, j, word)) continue;
            auto k = j + word.size();
            while (k < f.size() && f[k] == U' ')
                ++k;
            if (matchesAt(f, k, U"untrusted")) mark(folded.origin[j + word.size() - 1] + 1);
        }
        if (f[j] == U'<' && !names.empty()) {
            auto k = j + 1;
            while (k < f.size() && f[k] == U' ')
                ++k;
            if (k < f.size() && f[k] == U'/') ++k;
            while (k < f.size() && f[k] == U' ')
                ++k;
            for (const auto &name : names)
                if (matchesAt(f, k, name)) mark(folded.origin[k]);
        }
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

std::string neutralised(std::string_view untrusted, std::span<const std::string_view> tags, bool oneLine) {
    const auto original = toCodePoints(untrusted);
    const auto points = breakPoints(original, tags);
    std::u32string out;
    out.reserve(original.size() + points.size());
    auto next = points.begin();
    for (std::size_t i = 0; i < original.size(); ++i) {
        // "<=": a CRLF pair is taken in one step, so no point may wait behind it.
        while (next != points.end() && *next <= i) {
            out.push_back(kZeroWidthSpace);
            ++next;
        }
        const char32_t c = original[i];
        if (oneLine && isLineBreak(c)) {
            if (c == U'\r' && i + 1 < original.size() && original[i + 1] == U'\n') ++i;
            out.push_back(U' ');
            continue;
        }
        out.push_back(c);
    }
    if (next != points.end()) out.push_back(kZeroWidthSpace);
    return fromCodePoints(out);
}

} // namespace

std::string breakUntrustedMarkers(std::string_view untrusted, std::span<const std::string_view> tags) {
    return neutralised(untrusted, tags, false);
}

std::string untrustedLine(std::string_view untrusted, std::span<const std::string_view> tags) {
    return neutralised(untrusted, tags, true);
}

} // namespace brevane::text
