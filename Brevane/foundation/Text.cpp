/*
 * Cuts, trims, case-maps, validates and searches UTF-8 text, and merges line edits of a note. Two
 * helpers carry much of the work: a walk over code points that reports byte ranges, and a list of
 * character boundaries as byte offsets, so pieces are cut from the original bytes. Several
 * functions take a short path for plain ASCII, which has to give the same answer as the ICU path
 * beside it. Regular expressions run on a UTF-16 copy of the subject, and match positions are
 * mapped back to byte offsets in the UTF-8 original. No state is kept between calls except the
 * compiled pattern a Regex owns.
 */
#include "Brevane/foundation/Text.hpp"
#include "Brevane/foundation/Lines.hpp"
#include "Brevane/foundation/Visible.hpp"

#include <algorithm>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <unordered_set>

namespace brevane::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// ICU puts U+FFFD in place of ill-formed bytes here, so text that goes through UTF-16 and back
// does not keep them.
icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString &s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Walks the code points of UTF-8 text; an ill-formed subsequence yields a negative value.
template <class F> void forEachCodePoint(std::string_view s, F &&visit) {
    // U8_NEXT works on unsigned bytes and moves i itself, by at least one byte even on ill-formed
    // input, so the loop ends and the ranges handed to visit follow each other without gaps.
    const auto *bytes = reinterpret_cast<const uint8_t *>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        visit(c, static_cast<std::size_t>(start), static_cast<std::size_t>(i));
    }
}

// Tab is named on its own because its category is control, not space separator. Line breaks are
// controls or line and paragraph separators, so they fail both tests and stay.
bool isSpaceOnly(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

// One forward pass finds both ends: begin settles on the first code point that is kept, end moves
// to just after the latest one. For "  ab " that gives 2 and 4. If everything is trimmed, begin
// stays at the size and end at 0, which yields empty text. Ill-formed bytes count as content.
template <class Pred> std::string trimWith(std::string_view s, Pred &&trimmed) {
    std::size_t begin = s.size();
    std::size_t end = 0;
    forEachCodePoint(s, [&](UChar32 c, std::size_t from, std::size_t to) {
        if (c >= 0 && trimmed(c)) return;
        begin = std::min(begin, from);
        end = to;
    });
    if (begin >= end) return {};
    return std::string(s.substr(begin, end - begin));
}

// Grapheme boundaries as UTF-8 byte offsets, starting with 0 and ending with s.size().
// Plain ASCII without CR splits at every byte, so it skips ICU.
// ICU's user-perceived character breaks over UTF-8 text, closed with it.
class CharacterBreaks {
  public:
    explicit CharacterBreaks(std::string_view s) {
        UErrorCode status = U_ZERO_ERROR;
        m_iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        m_text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
        if (U_FAILURE(status) || !m_iterator) {
            // The destructor does not run when the constructor throws, so the text has to be
            // closed here.
            utext_close(m_text);
            throw std::runtime_error("ICU character break iterator unavailable");
        }
        m_iterator->setText(m_text, status);
    }
    ~CharacterBreaks() {
        // The iterator reads through the opened text, so it is destroyed before that text is
        // closed.
        m_iterator.reset();
        utext_close(m_text);
    }
    CharacterBreaks(const CharacterBreaks &) = delete;
    CharacterBreaks &operator=(const CharacterBreaks &) = delete;
    icu::BreakIterator *operator->() const { return m_iterator.get(); }

  private:
    std::unique_ptr<icu::BreakIterator> m_iterator;
    UText *m_text = nullptr;
};

// The result has one entry more than there are characters, and empty text gives just {0}, so
// callers may subtract 1 from its size. CR is kept off the short path because CR LF is a single
// character: "a\r\nb" gives 0, 1, 3, 4.
std::vector<std::size_t> clusterBoundaries(std::string_view s) {
    std::vector<std::size_t> bounds;
    if (isAscii(s) && s.find('\r') == std::string_view::npos) {
        bounds.resize(s.size() + 1);
        for (std::size_t i = 0; i <= s.size(); ++i)
            bounds[i] = i;
        return bounds;
    }
    CharacterBreaks breaks(s);
    for (int32_t b = breaks->first(); b != icu::BreakIterator::DONE; b = breaks->next())
        bounds.push_back(static_cast<std::size_t>(b));
    // These two lines hold the promise that the list starts at 0 and ends at the size, whatever
    // the iterator reported.
    if (bounds.empty() || bounds.front() != 0) bounds.insert(bounds.begin(), 0);
    if (bounds.back() != s.size()) bounds.push_back(s.size());
    return bounds;
}

} // namespace

bool isWhiteSpaceOrNewline(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Empty text counts as drawing nothing. Ill-formed bytes arrive as U+FFFD, which has a visible
// shape, so they make the answer false.
bool drawsNothing(std::string_view s) {
    for (const char32_t c : toCodePoints(s)) {
        const auto cp = static_cast<UChar32>(c);
        const auto type = u_charType(cp);
        const bool blank = u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE) ||
                           u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
                           type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_NON_SPACING_MARK ||
                           type == U_ENCLOSING_MARK || c == 0x2800; // braille pattern blank
        if (!blank) return false;
    }
    return true;
}

// Splitting does not break at a zero-width space, since that is not white space, so a word may
// consist of nothing visible. Such a word is passed over: U+200B, a space, then "hi" gives "hi".
std::optional<std::string> firstShownWord(std::string_view s) {
    for (auto &word : words(s))
        if (!drawsNothing(word)) return std::move(word);
    return std::nullopt;
}

std::string trim(std::string_view s) {
    return trimWith(s, [](UChar32 c) { return isWhiteSpaceOrNewline(static_cast<char32_t>(c)); });
}

std::string trimSpaces(std::string_view s) { return trimWith(s, isSpaceOnly); }

// With sigma mapped first, "ΟΔΟΣ" becomes "οδοσ" and does not end in "ς". The byte length can
// change outside ASCII, so offsets into s do not carry over to the result.
std::string lower(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (char &c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // The platform maps each code point on its own; ICU would apply the Final_Sigma context
    // (the only context rule of the root locale), so capital sigma is mapped up front.
    icu::UnicodeString text = toUnicode(s);
    text.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x03A3)),
                        icu::UnicodeString(static_cast<UChar32>(0x03C3)));
    return toUtf8(text.toLower(icu::Locale::getRoot()));
}

// Full mapping may turn one letter into several: "straße" becomes "STRASSE".
std::string upper(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (char &c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    return toUtf8(toUnicode(s).toUpper(icu::Locale::getRoot()));
}

std::string nfc(std::string_view s) {
    // ASCII text is already in NFC.
    if (isAscii(s)) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU NFC normalizer unavailable");
    icu::UnicodeString result = normalizer->normalize(toUnicode(s), status);
    if (U_FAILURE(status)) throw std::runtime_error("NFC normalization failed");
    return toUtf8(result);
}

bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || nfc(a) == nfc(b); }

std::size_t characterCount(std::string_view s) { return clusterBoundaries(s).size() - 1; }

std::string prefix(std::string_view s, std::size_t count) {
    // Stops at the last boundary it keeps: a long text costs what its kept part costs.
    if (isAscii(s) && s.find('\r') == std::string_view::npos) return std::string(s.substr(0, count));
    CharacterBreaks breaks(s);
    std::size_t end = 0;
    int32_t b = breaks->first();
    // Each round moves end one character on. With "e", U+0301 and "x" and a count of 1, end
    // becomes 3, so the accent stays with its letter. A count beyond the text reaches DONE and
    // keeps it whole.
    for (std::size_t kept = 0; kept < count && b != icu::BreakIterator::DONE; ++kept) {
        b = breaks->next();
        end = b == icu::BreakIterator::DONE ? s.size() : static_cast<std::size_t>(b);
    }
    return std::string(s.substr(0, end));
}

std::string suffix(std::string_view s, std::size_t count) {
    auto bounds = clusterBoundaries(s);
    std::size_t clusters = bounds.size() - 1;
    // The min stops the subtraction from wrapping when more characters are asked for than exist.
    // For "abcd" and 3 the index is 1, giving "bcd"; a count of 0 points at the last boundary and
    // gives empty text.
    std::size_t index = clusters - std::min(count, clusters);
    return std::string(s.substr(bounds[index]));
}

std::vector<std::string> characters(std::string_view s) {
    auto bounds = clusterBoundaries(s);
    std::vector<std::string> out;
    out.reserve(bounds.size() - 1);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        out.emplace_back(s.substr(bounds[i], bounds[i + 1] - bounds[i]));
    return out;
}

std::string prefixFittingBytes(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return std::string(s);
    auto bounds = clusterBoundaries(s);
    // Finds the first boundary past the budget; the one before it is the cut. For "abé" (4 bytes)
    // and a budget of 3 the boundaries are 0, 1, 2, 4, so the cut falls at 2 and leaves "ab".
    auto fits = std::upper_bound(bounds.begin(), bounds.end(), maxBytes);
    return std::string(s.substr(0, *(fits - 1))); // bounds[0] == 0 always fits
}

bool isDigitCharacter(std::string_view character) {
    if (character.empty()) return false;
    const auto *bytes = reinterpret_cast<const uint8_t *>(character.data());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<int32_t>(character.size()), c);
    return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Outside ASCII a digit's whole character is copied, including marks joined to it, so a keycap "1"
// keeps its enclosing mark. The result is therefore not sure to be bare digits.
std::string digits(std::string_view s) {
    std::string out;
    if (isAscii(s)) {
        for (char c : s)
            if (c >= '0' && c <= '9') out.push_back(c);
        return out;
    }
    for (const auto &character : characters(s))
        if (isDigitCharacter(character)) out += character;
    return out;
}

int decimalValue(char32_t codePoint) {
    // Checked before the cast, because a large char32_t would turn into a negative UChar32.
    if (codePoint > 0x10FFFF) return -1;
    return u_charDigitValue(static_cast<UChar32>(codePoint));
}

std::u32string toCodePoints(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    forEachCodePoint(s, [&](UChar32 c, std::size_t, std::size_t) {
        out.push_back(c < 0 ? kReplacement : static_cast<char32_t>(c));
    });
    return out;
}

std::string fromCodePoints(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        // The append macro below does no checking, so surrogates and values past U+10FFFF are
        // swapped first. What remains fits the four-byte buffer.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
        uint8_t buffer[4];
        int32_t length = 0;
        U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
        out.append(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(length));
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    if (isAscii(bytes)) return true;
    bool valid = true;
    forEachCodePoint(bytes, [&](UChar32 c, std::size_t, std::size_t) { valid = valid && c >= 0; });
    return valid;
}

std::string decodeUtf8Lossy(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    // The spare bytes are only a head start: a single bad byte grows to three, so "a", 0xFF, "b"
    // goes from 3 bytes to 5.
    out.reserve(bytes.size() + 8);
    forEachCodePoint(bytes, [&](UChar32 c, std::size_t from, std::size_t to) {
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.substr(from, to - from));
    });
    return out;
}

std::optional<std::string> decodeUtf8Strict(std::string_view bytes) {
    if (!isValidUtf8(bytes)) return std::nullopt;
    return std::string(bytes);
}

std::string_view plural(long long count, std::string_view one, std::string_view many) {
    return count == 1 ? one : many;
}

std::string counted(long long count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(plural(count, one, many));
}

// Cuts between code points, not characters: "e" with U+0301 and a budget of 1 gives "e" without
// its accent, where prefixFittingBytes gives empty text. Reading s[end] stays in range because the
// text is longer than the budget.
std::string cutToBytes(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return std::string(s);
    std::size_t end = maxBytes;
    // Back up to the lead byte of the code point the budget would split.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return std::string(s.substr(0, end));
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    // npos means the walk is between words; otherwise this is where the current word began.
    // Ill-formed bytes count as part of a word.
    std::size_t wordStart = std::string::npos;
    forEachCodePoint(s, [&](UChar32 c, std::size_t from, std::size_t) {
        bool space = c >= 0 && isWhiteSpaceOrNewline(static_cast<char32_t>(c));
        if (space && wordStart != std::string::npos) {
            out.emplace_back(s.substr(wordStart, from - wordStart));
            wordStart = std::string::npos;
        } else if (!space && wordStart == std::string::npos) {
            wordStart = from;
        }
    });
    if (wordStart != std::string::npos) out.emplace_back(s.substr(wordStart));
    return out;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    // An empty search text would be found at every position without moving on.
    if (from.empty()) return s;
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out.append(to);
        // The search resumes after the hit in the source, so inserted text is not searched again:
        // "aaa" with "aa" to "b" gives "ba".
        pos = hit + from.size();
    }
    // A hit moves pos by at least one byte, so 0 means nothing was found and s can be returned as
    // it is.
    if (pos == 0) return s;
    out.append(s, pos, std::string::npos);
    return out;
}

std::string join(const std::vector<std::string> &parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(sep);
        out.append(parts[i]);
    }
    return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
    if (sep.empty()) return {std::string(s)};
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = s.find(sep, pos);
        if (hit == std::string_view::npos) break;
        out.emplace_back(s.substr(pos, hit - pos));
        pos = hit + sep.size();
    }
    // What follows the last separator is added even when empty, so n separators give n + 1 parts:
    // "a," gives "a" and "", and empty text gives one empty part.
    out.emplace_back(s.substr(pos));
    return out;
}

// ---- Regex ----

namespace {

// A subject converted to UTF-16 with the UTF-8 byte offset of every UTF-16 unit, so match
// positions map back exactly even when ill-formed bytes were replaced by U+FFFD.
struct Subject {
    icu::UnicodeString text;
    std::vector<std::size_t> offsets; // empty when the subject is ASCII (offsets equal indices)

    explicit Subject(std::string_view s) {
        if (isAscii(s)) {
            text = icu::UnicodeString(s.data(), static_cast<int32_t>(s.size()), US_INV);
            return;
        }
        offsets.reserve(s.size() + 1);
        forEachCodePoint(s, [&](UChar32 c, std::size_t from, std::size_t) {
            if (c < 0) c = 0xFFFD;
            text.append(c);
            offsets.push_back(from);
            // A code point above U+FFFF takes two UTF-16 units, and both get the offset of its
            // first byte. An emoji of 4 bytes followed by "b" gives 0, 0, 4, 5.
            if (U16_LENGTH(c) == 2) offsets.push_back(from);
        });
        // A match may end at the end of the text, so that index needs an offset too.
        offsets.push_back(s.size());
    }

    std::size_t byteOffset(int32_t index) const {
        auto i = static_cast<std::size_t>(index);
        return offsets.empty() ? i : offsets[i];
    }
};

} // namespace

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;

    // The matcher refers to the subject without copying it, so the UnicodeString has to outlive
    // the matcher. The callers declare their Subject first for this reason.
    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString &subject) const {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(subject, status));
        if (U_FAILURE(status) || !m) throw RegexError(std::string("cannot match: ") + u_errorName(status));
        return m;
    }
};

Regex::Regex(std::string_view pattern) : Regex(pattern, Options{}) {}

Regex::Regex(std::string_view pattern, Options options) : m_impl(new Impl) {
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options.anchorsMatchLines) flags |= UREGEX_MULTILINE;
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    m_impl->pattern.reset(icu::RegexPattern::compile(toUnicode(pattern), flags, where, status));
    if (U_FAILURE(status)) {
        // A constructor that throws gets no destructor call, so the Impl is released here.
        delete m_impl;
        throw RegexError("invalid pattern \"" + std::string(pattern) + "\" at offset " +
                         std::to_string(where.offset) + ": " + u_errorName(status));
    }
}

Regex::~Regex() { delete m_impl; }

// The source is left with null, which its destructor accepts. The matching methods dereference the
// pointer, so a moved-from Regex may be destroyed or assigned to, but not searched with.
Regex::Regex(Regex &&other) noexcept : m_impl(other.m_impl) { other.m_impl = nullptr; }

Regex &Regex::operator=(Regex &&other) noexcept {
    // The old pattern moves into other and is freed when other is destroyed; moving onto itself
    // changes nothing.
    std::swap(m_impl, other.m_impl);
    return *this;
}

bool Regex::search(std::string_view subject) const {
    Subject text(subject);
    auto m = m_impl->matcher(text.text);
    UErrorCode status = U_ZERO_ERROR;
    bool found = m->find(0, status);
    // An error ICU reports while matching counts as no match and does not throw.
    return U_SUCCESS(status) && found;
}

bool Regex::fullMatch(std::string_view subject) const {
    Subject text(subject);
    auto m = m_impl->matcher(text.text);
    UErrorCode status = U_ZERO_ERROR;
    bool found = m->matches(status);
    return U_SUCCESS(status) && found;
}

namespace {

// Valid only straight after a successful find, since it reads the matcher's current positions. For
// \d on "é7" the match spans units 1 to 2, the offsets are 0, 2, 3, and the range becomes start 2,
// length 1.
Regex::Match matchAt(const icu::RegexMatcher &m, const Subject &text) {
    Regex::Match match;
    int32_t groups = m.groupCount();
    match.groups.resize(static_cast<std::size_t>(groups) + 1);
    for (int32_t g = 0; g <= groups; ++g) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t start = m.start(g, status);
        int32_t end = m.end(g, status);
        // ICU reports -1 for a group that took no part; its range keeps the default npos.
        if (U_FAILURE(status) || start < 0) continue;
        std::size_t from = text.byteOffset(start);
        match.groups[static_cast<std::size_t>(g)] = {from, text.byteOffset(end) - from};
    }
    return match;
}

} // namespace

std::optional<Regex::Match> Regex::firstMatch(std::string_view subject) const {
    Subject text(subject);
    auto m = m_impl->matcher(text.text);
    UErrorCode status = U_ZERO_ERROR;
    if (!m->find(0, status) || U_FAILURE(status)) return std::nullopt;
    return matchAt(*m, text);
}

std::vector<Regex::Match> Regex::allMatches(std::string_view subject) const {
    Subject text(subject);
    auto m = m_impl->matcher(text.text);
    std::vector<Match> out;
    // Each find goes on from the previous match, and ICU steps past an empty one, so the loop
    // ends. \d+ on "a12b3" gives the ranges (1, 2) and (4, 1).
    while (m->find())
        out.push_back(matchAt(*m, text));
    return out;
}

std::string Regex::replaceAll(std::string_view subject, std::string_view replacement) const {
    Subject text(subject);
    auto m = m_impl->matcher(text.text);
    UErrorCode status = U_ZERO_ERROR;
    // The whole subject comes back from UTF-16, so ill-formed bytes turn into U+FFFD even where
    // nothing matched. A replacement that names a group the pattern does not have raises
    // RegexError.
    icu::UnicodeString result = m->replaceAll(toUnicode(replacement), status);
    if (U_FAILURE(status)) throw RegexError(std::string("invalid replacement: ") + u_errorName(status));
    return toUtf8(result);
}

// The ranges are byte offsets, so subject must be the same text that was matched. An index past
// the last group and a group that took no part both give empty text, just like a group that
// matched nothing.
std::string Regex::Match::group(std::string_view subject, std::size_t i) const {
    if (i >= groups.size() || groups[i].start == std::string::npos) return {};
    return std::string(subject.substr(groups[i].start, groups[i].length));
}

// Lines are compared by their whole text, not their position. With written "a, b", kept "a, c" and
// current "a, b, d" (one line each), b goes, a and d stay, and c is added last: "a, d, c". A
// change of order in kept is therefore not carried over.
std::string mergeLines(const std::string &current, const std::optional<std::string> &written,
                       const std::string &kept) {
    // Unlike text::split, a final line break adds no empty last line: "a\n" gives just "a", while
    // a blank line inside the text is kept as an empty string.
    const auto split = [](const std::string &text) {
        std::vector<std::string> out;
        for (std::size_t start = 0; start < text.size();) {
            const auto end = std::min(text.find('\n', start), text.size());
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    };
    const auto now = split(current);
    const auto keptLines = split(kept);
    const auto before = written ? split(*written) : std::vector<std::string>{};
    // With no edits to bring over, the file's text is returned untouched, including a final line
    // break that the rebuild below would drop.
    if (written && before == keptLines) return current;
    const std::unordered_set<std::string> beforeSet(before.begin(), before.end());
    const std::unordered_set<std::string> keptSet(keptLines.begin(), keptLines.end());
    std::vector<std::string> out;
    std::unordered_set<std::string> held;
    for (const auto &line : now)
        if (!beforeSet.contains(line) || keptSet.contains(line)) {
            out.push_back(line);
            held.insert(line);
        }
    for (const auto &line : keptLines)
        if (!beforeSet.contains(line) && held.insert(line).second) out.push_back(line);
    std::string joined;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += out[i];
    }
    return joined;
}

} // namespace brevane::text
