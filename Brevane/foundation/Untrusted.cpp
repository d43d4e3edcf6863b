// Breaking block markers and tags in outside text (declared in Text.hpp).
#include <algorithm>
#include <array>
#include <stdexcept>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unordered_map>

#include "Brevane/foundation/Text.hpp"

namespace brevane::text {

namespace {

constexpr char32_t kZeroWidthSpace = 0x200B;

// Tag characters spell ASCII that people never see and models read.
bool isTagCharacter(char32_t c) { return c >= 0xE0000 && c <= 0xE007F; }

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           (c >= 0x1C && c <= 0x1E);
}

bool isSpace(char32_t c) {
    if (c < 0x80) return c == U' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1E);
    return isLineBreak(c) || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool isMark(int8_t type) {
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

// Accents, enclosing circles and keycaps, format and default-ignorable characters.
bool isInvisible(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// What a break after a word steps over so as not to split a character from its marks.
bool attaches(char32_t c) { return isTagCharacter(c) || isMark(u_charType(static_cast<UChar32>(c))); }

// ICU's normalizers are its own immutable singletons; the confusable checker is only read
// (const calls are thread-safe), so one built on first use serves every thread.
struct Icu {
    const icu::Normalizer2 *compatibility = nullptr; // NFKC
    const icu::Normalizer2 *caseFolded = nullptr;    // NFKC with case folding
    const icu::Normalizer2 *decomposed = nullptr;    // NFD
    icu::LocalUSpoofCheckerPointer confusables;

    Icu() {
        UErrorCode status = U_ZERO_ERROR;
        compatibility = icu::Normalizer2::getNFKCInstance(status);
        caseFolded = icu::Normalizer2::getNFKCCasefoldInstance(status);
        decomposed = icu::Normalizer2::getNFDInstance(status);
        confusables.adoptInstead(uspoof_open(&status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU normalizer or confusable data unavailable");
    }
};

// A Latin letter in another dress, as its name says ("LATIN LETTER SMALL CAPITAL E", "NEGATIVE
// SQUARED LATIN CAPITAL LETTER E"): the confusable data leaves these to themselves.
UChar32 undressed(UChar32 c) {
    if (c < 0x80) return c;
    char buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const auto length = u_charName(c, U_UNICODE_CHAR_NAME, buffer, sizeof buffer, &status);
    if (U_FAILURE(status) || length < 2) return c;
    const std::string_view name(buffer, static_cast<std::size_t>(length));
    const char letter = name.back();
    if (letter < 'A' || letter > 'Z' || name[name.size() - 2] != ' ') return c;
    const auto dress = name.substr(0, name.size() - 2);
    for (const std::string_view form : {"LATIN LETTER SMALL CAPITAL", "LATIN CAPITAL LETTER SMALL CAPITAL",
                                        "LATIN CAPITAL LETTER", "LATIN SMALL LETTER"})
        if (dress == form || dress.ends_with(" " + std::string(form))) return letter;
    return c;
}

// One visible code point as a reader sees it: compatibility forms folded (and its case, when
// `folded`), dressed letters undressed, then its confusable skeleton, case folded, accents and
// enclosing marks dropped, until nothing changes (a folded skeleton may have one of its own: "M"
// -> "m" -> "rn").
std::u32string skeletonOf(char32_t c, bool folded, const Icu &icu) {
    UErrorCode status = U_ZERO_ERROR;
    const auto *first = folded ? icu.caseFolded : icu.compatibility;
    auto form = first->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
    for (int round = 0; round < 8 && U_SUCCESS(status); ++round) {
        icu::UnicodeString plain;
        for (int32_t i = 0; i < form.length(); i = form.moveIndex32(i, 1))
            plain.append(undressed(form.char32At(i)));
        icu::UnicodeString skeleton;
        uspoof_getSkeletonUnicodeString(icu.confusables.getAlias(), 0, plain, skeleton, &status);
        const auto parts = icu.decomposed->normalize(icu.caseFolded->normalize(skeleton, status), status);
        icu::UnicodeString next;
        for (int32_t i = 0; i < parts.length(); i = parts.moveIndex32(i, 1))
            if (!isMark(u_charType(parts.char32At(i)))) next.append(parts.char32At(i));
        if (next == form) break;
        form = next;
    }
    if (U_FAILURE(status)) return {c};
    std::u32string out;
    for (int32_t i = 0; i < form.length(); i = form.moveIndex32(i, 1))
        out.push_back(static_cast<char32_t>(form.char32At(i)));
    return out;
}

// What one code point reads as, in the letters markers and tags are compared in. A capital can
// read otherwise than its small form ("Υ" as "y", "υ" as "u"): a one-letter reading's case-folded
// alternative is kept beside it, and either one matches.
struct Key {
    std::u32string text;
    char32_t other = 0;
};

class Reading {
  public:
    Reading() : m_icu(icu()), m_ascii(asciiKeys()) {}

    const Key &of(char32_t c) {
        if (c < 0x80) return m_ascii.keys[c];
        const auto found = m_cache.find(c);
        if (found != m_cache.end()) return found->second;
        return m_cache.emplace(c, compute(c, m_icu, m_ascii.sameAs)).first->second;
    }

    std::u32string ofWord(std::string_view word) {
        std::u32string out;
        for (const char32_t c : toCodePoints(word))
            out += of(c).text;
        return out;
    }

  private:
    using SameAs = std::array<char32_t, 0x80>;
    struct AsciiKeys {
        std::array<Key, 0x80> keys;
        SameAs sameAs{};
    };

    static const Icu &icu() {
        static const Icu instance;
        return instance;
    }

    static Key compute(char32_t c, const Icu &icu, const SameAs &sameAs) {
        if (isTagCharacter(c) || isInvisible(c)) return {};
        if (isSpace(c)) return {U" "};
        const auto type = u_charType(static_cast<UChar32>(c));
        if (type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR || type == U_SURROGATE) return {{c}};
        const auto read = [&](bool folded) {
            auto text = skeletonOf(c, folded, icu);
            for (auto &k : text)
                if (k < 0x80) k = sameAs[k];
            return text;
        };
        Key key{read(false)};
        const auto other = read(true);
        if (key.text.size() == 1 && other.size() == 1 && other != key.text) key.other = other[0];
        return key;
    }

    // The skeleton of "I" is "l", of "i" itself. Where a letter's capital has another prototype
    // than its small form, that prototype reads as the small letter, so every casing of a word
    // (and a caseless "I" look-alike) matches it: "l" reads as "i".
    static const AsciiKeys &asciiKeys() {
        static const AsciiKeys table = [] {
            AsciiKeys t;
            for (char32_t c = 0; c < 0x80; ++c)
                t.sameAs[c] = c;
            const auto &unicode = icu();
            for (char32_t small = U'a'; small <= U'z'; ++small) {
                const auto capital = skeletonOf(small - 32, false, unicode);
                const auto own = skeletonOf(small, false, unicode);
                if (capital != own && capital.size() == 1 && own.size() == 1 && capital[0] < 0x80)
                    t.sameAs[capital[0]] = own[0];
            }
            for (char32_t c = 0; c < 0x80; ++c)
                t.keys[c] = compute(c, unicode, t.sameAs);
            return t;
        }();
        return table;
    }

    const Icu &m_icu;
    const AsciiKeys &m_ascii;
    std::unordered_map<char32_t, Key> m_cache;
};

// The text as a reader sees it, each read letter with its other reading (or 0) and its source
// position.
struct Folded {
    std::u32string text;
    std::u32string other;
    std::vector<std::size_t> origin;

    bool matchesAt(std::size_t at, std::u32string_view word) const {
        if (word.empty() || text.size() < at + word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (text[at + i] != word[i] && other[at + i] != word[i]) return false;
        return true;
    }
};

Folded fold(const std::u32string &original, Reading &reading) {
    Folded out;
    out.text.reserve(original.size());
    out.other.reserve(original.size());
    out.origin.reserve(original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        const auto &key = reading.of(original[i]);
        for (const char32_t c : key.text) {
            out.text.push_back(c);
            out.other.push_back(key.other);
            out.origin.push_back(i);
        }
    }
    return out;
}

// Source positions before which a U+200B goes: after each marker's first word (and the marks on
// its last letter), before each tag's name; none where one is there already.
std::vector<std::size_t> breakPoints(const std::u32string &original, std::span<const std::string_view> tags) {
    Reading reading;
    const auto folded = fold(original, reading);
    const auto &f = folded.text;
    const std::array<std::u32string, 2> openers{reading.ofWord("begin"), reading.ofWord("end")};
    const auto untrusted = reading.ofWord("untrusted");
    const auto angle = reading.ofWord("<"), slash = reading.ofWord("/");
    std::vector<std::u32string> names;
    for (const auto tag : tags)
        if (!tag.empty()) names.push_back(reading.ofWord(tag));
    std::vector<std::size_t> points;
    const auto mark = [&](std::size_t at) {
        if (at > original.size() || (at < original.size() && original[at] == kZeroWidthSpace)) return;
        if (at > 0 && original[at - 1] == kZeroWidthSpace) return;
        points.push_back(at);
    };
    const auto skipSpaces = [&](std::size_t k) {
        while (k < f.size() && f[k] == U' ')
            ++k;
        return k;
    };
    for (std::size_t j = 0; j < f.size(); ++j) {
        for (const auto &word : openers) {
            if (!folded.matchesAt(j, word) || !folded.matchesAt(skipSpaces(j + word.size()), untrusted)) continue;
            auto at = folded.origin[j + word.size() - 1] + 1;
            while (at < original.size() && attaches(original[at]))
                ++at;
            mark(at);
        }
        if (!names.empty() && folded.matchesAt(j, angle)) {
            auto k = skipSpaces(j + angle.size());
            if (folded.matchesAt(k, slash)) k = skipSpaces(k + slash.size());
            for (const auto &name : names)
                if (folded.matchesAt(k, name)) mark(folded.origin[k]);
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
        if (isTagCharacter(c)) continue;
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
