// Breaking block markers and tags in outside text, and its double quotes (declared in Text.hpp).
#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>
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

// Punctuation and symbols as read (hyphens, underscores, dots, slashes): what may join a
// marker's words in place of a space.
bool isJoiner(char32_t c) {
    if (c < 0x80)
        return (c >= U'!' && c <= U'/') || (c >= U':' && c <= U'@') || (c >= U'[' && c <= U'`') ||
               (c >= U'{' && c <= U'~');
    const auto type = u_charType(static_cast<UChar32>(c));
    return u_ispunct(static_cast<UChar32>(c)) || type == U_MATH_SYMBOL || type == U_CURRENCY_SYMBOL ||
           type == U_MODIFIER_SYMBOL || type == U_OTHER_SYMBOL;
}

// What a break after a word steps over so as not to split a character from its marks.
bool attaches(char32_t c) { return isTagCharacter(c) || isMark(u_charType(static_cast<UChar32>(c))); }

bool isDressedLetterForm(std::string_view dress) {
    for (const std::string_view form : {"LATIN LETTER SMALL CAPITAL", "LATIN CAPITAL LETTER SMALL CAPITAL",
                                        "LATIN CAPITAL LETTER", "LATIN SMALL LETTER"})
        if (dress == form || (dress.ends_with(form) && dress[dress.size() - form.size() - 1] == ' '))
            return true;
    return false;
}

// ICU's normalizers are its own immutable singletons; the confusable checker is only read
// (const calls are thread-safe), so one built on first use serves every thread.
class IcuServices {
  public:
    const icu::Normalizer2 *compatibility = nullptr; // NFKC
    const icu::Normalizer2 *caseFolded = nullptr;    // NFKC with case folding
    const icu::Normalizer2 *decomposed = nullptr;    // NFD
    icu::LocalUSpoofCheckerPointer confusables;

    IcuServices() {
        UErrorCode status = U_ZERO_ERROR;
        compatibility = icu::Normalizer2::getNFKCInstance(status);
        caseFolded = icu::Normalizer2::getNFKCCasefoldInstance(status);
        decomposed = icu::Normalizer2::getNFDInstance(status);
        confusables.adoptInstead(uspoof_open(&status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU normalizer or confusable data unavailable");
        findDressedLetters();
    }

    icu::UnicodeString skeleton(const icu::UnicodeString &text, UErrorCode &status) const {
        icu::UnicodeString out;
        uspoof_getSkeletonUnicodeString(confusables.getAlias(), 0, text, out, &status);
        return out;
    }

    UChar32 undressed(UChar32 c) const {
        const auto found = std::lower_bound(m_dressed.begin(), m_dressed.end(), std::pair{c, UChar32{0}});
        return found != m_dressed.end() && found->first == c ? found->second : c;
    }

  private:
    // Latin letters in another dress, as their names say ("LATIN LETTER SMALL CAPITAL E",
    // "NEGATIVE SQUARED LATIN CAPITAL LETTER E"), and the prototypes the confusable data gives
    // them ("ᴋ" -> "ĸ"), which it otherwise leaves to themselves: each reads as its letter.
    void findDressedLetters() {
        UErrorCode status = U_ZERO_ERROR;
        const auto collect = [](void *context, UChar32 c, UCharNameChoice, const char *name,
                                int32_t length) -> UBool {
            const std::string_view n(name, static_cast<std::size_t>(length));
            const auto type = u_charType(c);
            if (n.size() < 2 || n[n.size() - 2] != ' ' || n.back() < 'A' || n.back() > 'Z' || isMark(type) ||
                type == U_FORMAT_CHAR || !isDressedLetterForm(n.substr(0, n.size() - 2)))
                return true;
            static_cast<std::vector<std::pair<UChar32, UChar32>> *>(context)->emplace_back(c, n.back());
            return true;
        };
        u_enumCharNames(0x80, UCHAR_MAX_VALUE + 1, collect, &m_dressed, U_UNICODE_CHAR_NAME, &status);
        const auto named = m_dressed.size();
        for (std::size_t i = 0; i < named; ++i) {
            const auto prototype = skeleton(icu::UnicodeString(m_dressed[i].first), status);
            const auto p = prototype.char32At(0);
            if (U_FAILURE(status) || prototype.countChar32() != 1 || p < 0x80 || isMark(u_charType(p)))
                continue;
            if (std::none_of(m_dressed.begin(), m_dressed.end(), [&](const auto &d) { return d.first == p; }))
                m_dressed.emplace_back(p, m_dressed[i].second);
        }
        if (U_FAILURE(status)) throw std::runtime_error("ICU character names unavailable");
        std::sort(m_dressed.begin(), m_dressed.end());
    }

    std::vector<std::pair<UChar32, UChar32>> m_dressed;
};

const IcuServices &sharedServices() {
    static const IcuServices instance;
    return instance;
}

// What one code point reads as, in the letters markers and tags are compared in. The readings
// can differ: a capital may read otherwise than its small form ("Υ" as "y", "υ" as "u"). A
// one-letter reading keeps the others beside it, and any of them matches.
struct Key {
    std::u32string text;
    std::array<char32_t, 2> others{};
};

using AsciiKeys = std::array<Key, 0x80>;

// A visible character as a reader sees it: dressed letters undressed, then its confusable
// skeleton, compatibility forms and case folded, accents and enclosing marks dropped, until nothing
// changes (a folded skeleton may have one of its own: "M" -> "m" -> "rn"). Once only ASCII is
// left, the ASCII readings (when known) finish it.
std::u32string readingOf(icu::UnicodeString form, const IcuServices &services, const AsciiKeys *ascii) {
    UErrorCode status = U_ZERO_ERROR;
    for (int round = 0; round < 8 && U_SUCCESS(status); ++round) {
        if (ascii && std::all_of(form.getBuffer(), form.getBuffer() + form.length(),
                                 [](char16_t u) { return u < 0x80; })) {
            std::u32string out;
            for (int32_t i = 0; i < form.length(); ++i)
                out += (*ascii)[form[i]].text;
            return out;
        }
        icu::UnicodeString plain;
        for (int32_t i = 0; i < form.length(); i = form.moveIndex32(i, 1))
            plain.append(services.undressed(form.char32At(i)));
        const auto parts = services.decomposed->normalize(
            services.caseFolded->normalize(services.skeleton(plain, status), status), status);
        icu::UnicodeString next;
        for (int32_t i = 0; i < parts.length(); i = parts.moveIndex32(i, 1))
            if (!isMark(u_charType(parts.char32At(i)))) next.append(parts.char32At(i));
        if (next == form) break;
        form = next;
    }
    std::u32string out;
    for (int32_t i = 0; i < form.length(); i = form.moveIndex32(i, 1))
        out.push_back(static_cast<char32_t>(form.char32At(i)));
    return out;
}

class Reading {
  public:
    Reading() : m_services(shared()), m_ascii(asciiTable()) {}

    const Key &of(char32_t c) {
        if (c < 0x80) return m_ascii.keys[c];
        const auto found = m_cache.find(c);
        if (found != m_cache.end()) return found->second;
        return m_cache.emplace(c, compute(c, m_services, m_ascii.sameAs, &m_ascii.keys)).first->second;
    }

    std::u32string ofWord(std::string_view word) {
        std::u32string out;
        for (const char32_t c : toCodePoints(word))
            out += of(c).text;
        return out;
    }

  private:
    using SameAs = std::array<char32_t, 0x80>;
    struct AsciiTable {
        AsciiKeys keys;
        SameAs sameAs{};
    };

    static const IcuServices &shared() { return sharedServices(); }

    static Key compute(char32_t c, const IcuServices &services, const SameAs &sameAs,
                       const AsciiKeys *ascii) {
        if (isTagCharacter(c) || isInvisible(c)) return {};
        if (isSpace(c)) return {U" "};
        const auto type = u_charType(static_cast<UChar32>(c));
        if (type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR || type == U_SURROGATE) return {{c}};
        // Read with compatibility forms folded first (the usual reading), also with case folded
        // first, and with nothing first (so "ϲ", whose compatibility form is a sigma, is still
        // its own prototype "c").
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString written(static_cast<UChar32>(c));
        const auto compatible = services.compatibility->normalize(written, status);
        const auto folded = services.caseFolded->normalize(written, status);
        if (U_FAILURE(status)) return {{c}};
        const auto read = [&](const icu::UnicodeString &form) {
            auto text = readingOf(form, services, ascii);
            for (auto &k : text)
                if (k < 0x80) k = sameAs[k];
            return text;
        };
        Key key{read(compatible)};
        if (key.text.size() != 1) return key;
        std::size_t n = 0;
        for (const auto *form : {&folded, &written}) {
            if (*form == compatible) continue;
            const auto other = read(*form);
            if (other.size() == 1 && other != key.text) key.others[n++] = other[0];
        }
        return key;
    }

    // The skeleton of "I" is "l", of "i" itself. Where a letter's capital has another prototype
    // than its small form, that prototype reads as the small letter, so every casing of a word
    // (and a caseless "I" look-alike) matches it: "l" reads as "i".
    static const AsciiTable &asciiTable() {
        static const AsciiTable table = [] {
            AsciiTable t;
            for (char32_t c = 0; c < 0x80; ++c)
                t.sameAs[c] = c;
            const auto &unicode = shared();
            for (char32_t small = U'a'; small <= U'z'; ++small) {
                const auto capital =
                    readingOf(icu::UnicodeString(static_cast<UChar32>(small - 32)), unicode, nullptr);
                const auto own = readingOf(icu::UnicodeString(static_cast<UChar32>(small)), unicode, nullptr);
                if (capital != own && capital.size() == 1 && own.size() == 1 && capital[0] < 0x80)
                    t.sameAs[capital[0]] = own[0];
            }
            for (char32_t c = 0; c < 0x80; ++c)
                t.keys[c] = compute(c, unicode, t.sameAs, nullptr);
            return t;
        }();
        return table;
    }

    const IcuServices &m_services;
    const AsciiTable &m_ascii;
    std::unordered_map<char32_t, Key> m_cache;
};

// The text as a reader sees it: each read letter with its other readings (or 0) and the position
// of the code point it was read from.
struct Letter {
    char32_t text;
    std::array<char32_t, 2> others;
    std::size_t origin;
};
using Folded = std::vector<Letter>;

bool matchesAt(const Folded &f, std::size_t at, std::u32string_view word) {
    if (word.empty() || f.size() < at + word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const auto &letter = f[at + i];
        if (letter.text != word[i] && letter.others[0] != word[i] && letter.others[1] != word[i])
            return false;
    }
    return true;
}

Folded fold(const std::u32string &original, Reading &reading) {
    Folded out;
    out.reserve(original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        const auto &key = reading.of(original[i]);
        for (const char32_t c : key.text)
            out.push_back({c, key.others, i});
    }
    return out;
}

// Source positions before which a U+200B goes: after each marker's first word (and the marks on
// its last letter), before each tag's name; none where one is there already.
std::vector<std::size_t> breakPoints(const std::u32string &original, std::span<const std::string_view> tags) {
    Reading reading;
    const auto f = fold(original, reading);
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
        while (k < f.size() && f[k].text == U' ')
            ++k;
        return k;
    };
    // A marker's words may be joined by punctuation as well ("END-UNTRUSTED", "END_UNTRUSTED").
    const auto skipJoiners = [&](std::size_t k) {
        while (k < f.size() && (f[k].text == U' ' || isJoiner(f[k].text) || isJoiner(original[f[k].origin])))
            ++k;
        return k;
    };
    for (std::size_t j = 0; j < f.size(); ++j) {
        for (const auto &word : openers) {
            if (!matchesAt(f, j, word) || !matchesAt(f, skipJoiners(j + word.size()), untrusted)) continue;
            auto at = f[j + word.size() - 1].origin + 1;
            while (at < original.size() && attaches(original[at]))
                ++at;
            mark(at);
        }
        if (!names.empty() && matchesAt(f, j, angle)) {
            auto k = skipSpaces(j + angle.size());
            if (matchesAt(f, k, slash)) k = skipSpaces(k + slash.size());
            for (const auto &name : names)
                if (matchesAt(f, k, name)) mark(f[k].origin);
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

// A double quotation mark as its name says: « » „ ‟ 〝 〞 ⹂, the ornaments ❝ ❞ and the like.
bool isDoubleQuotationMark(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    std::array<char, 128> buffer{};
    const auto length =
        u_charName(c, U_UNICODE_CHAR_NAME, buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    if (U_FAILURE(status)) return false;
    const std::string_view name(buffer.data(), static_cast<std::size_t>(length));
    return name.find("QUOTATION MARK") != std::string_view::npos &&
           name.find("DOUBLE") != std::string_view::npos;
}

// Looked up once per character of a text: most texts hold only a few that are not ASCII.
class DoubleQuoteReading {
  public:
    bool of(char32_t c) {
        if (c < 0x80) return c == U'"';
        const auto found = m_cache.find(c);
        if (found != m_cache.end()) return found->second;
        const icu::UnicodeString written(static_cast<UChar32>(c));
        UErrorCode status = U_ZERO_ERROR;
        const auto compatible = m_services.compatibility->normalize(written, status);
        const bool reads = holdsDoubleQuote(written) ||
                           (U_SUCCESS(status) && compatible != written && holdsDoubleQuote(compatible));
        return m_cache.emplace(c, reads).first->second;
    }

  private:
    // A double quotation mark, or a confusable skeleton holding the skeleton of '"' (two
    // apostrophes), as "＂", "״", "″", "ʺ", "〃" and "˝" have.
    bool holdsDoubleQuote(const icu::UnicodeString &text) const {
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
            if (isDoubleQuotationMark(text.char32At(i))) return true;
        UErrorCode status = U_ZERO_ERROR;
        const auto skeleton = m_services.skeleton(text, status);
        return U_SUCCESS(status) && !m_quote.isEmpty() && skeleton.indexOf(m_quote) >= 0;
    }

    const IcuServices &m_services = sharedServices();
    const icu::UnicodeString m_quote = [this] {
        UErrorCode status = U_ZERO_ERROR;
        auto skeleton = m_services.skeleton(icu::UnicodeString(static_cast<UChar32>(U'"')), status);
        return U_SUCCESS(status) ? skeleton : icu::UnicodeString();
    }();
    std::unordered_map<char32_t, bool> m_cache;
};

} // namespace

std::string withoutDoubleQuotes(std::string_view untrusted) {
    DoubleQuoteReading reading;
    std::u32string out = toCodePoints(untrusted);
    for (auto &c : out)
        if (reading.of(c)) c = U'\'';
    return fromCodePoints(out);
}

std::string breakUntrustedMarkers(std::string_view untrusted, std::span<const std::string_view> tags) {
    return neutralised(untrusted, tags, false);
}

std::string untrustedLine(std::string_view untrusted, std::span<const std::string_view> tags) {
    return neutralised(untrusted, tags, true);
}

std::string cleanLine(std::string_view value) {
    // Whatever draws nothing goes (format characters, variation selectors, fillers, U+2800),
    // except what words and emoji need: the joiners and an emoji presentation selector right
    // after an emoji.
    const auto blank = [](char32_t c) {
        return c == 0x2800 || u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR ||
               u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    };
    std::u32string kept;
    for (const char32_t c : toCodePoints(value)) {
        const bool needed = c == 0x200C || c == 0x200D ||
                            (c == 0xFE0F && !kept.empty() &&
                             u_hasBinaryProperty(static_cast<UChar32>(kept.back()), UCHAR_EMOJI));
        if (needed || !blank(c)) kept.push_back(c);
    }
    // Joiners with nothing to join draw nothing either.
    if (std::all_of(kept.begin(), kept.end(), blank)) return {};
    // The breaks the neutraliser adds are format characters too: they go in after the removal.
    return trim(neutralised(fromCodePoints(kept), {}, true));
}

} // namespace brevane::text
