#pragma once
// Unicode text rules shared by every layer (ICU underneath). Pure functions, thread-safe.
// All strings are UTF-8. "Characters" are extended grapheme clusters.
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brevane::text {

// Trim Unicode White_Space and line breaks (U+2028, U+2029, U+0085, CR, LF...) at both ends.
// U+200B (zero-width space) is not white space and stays.
std::string trim(std::string_view s);
// Trim white space only, keeping line breaks (CR, LF, U+0085, U+2028, U+2029) at the ends.
std::string trimSpaces(std::string_view s);

// Locale-independent full Unicode default case mapping ("İ" -> "i̇").
std::string lower(std::string_view s);
std::string upper(std::string_view s);

std::string nfc(std::string_view s);
// Canonical equivalence: NFC forms compare equal.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Grapheme-cluster counting and cutting.
std::size_t characterCount(std::string_view s);
std::string prefix(std::string_view s, std::size_t characters);
std::string suffix(std::string_view s, std::size_t characters);
std::vector<std::string> characters(std::string_view s);
// The longest run of whole leading characters whose UTF-8 length is at most maxBytes.
std::string prefixFittingBytes(std::string_view s, std::size_t maxBytes);

// A character is a digit when its first code point has any Unicode numeric type
// (decimal, digit or numeric): "٣", "１", "①" all count.
bool isDigitCharacter(std::string_view character);
// The digit characters of s, kept as written, in order.
std::string digits(std::string_view s);
// The ASCII value 0-9 of a decimal digit code point, or -1.
int decimalValue(char32_t codePoint);

// Code points.
std::u32string toCodePoints(std::string_view s); // invalid UTF-8 -> U+FFFD
std::string fromCodePoints(std::u32string_view s);
bool isWhiteSpaceOrNewline(char32_t c);

// UTF-8 validation and decoding of outside bytes.
bool isValidUtf8(std::string_view bytes);
std::string decodeUtf8Lossy(std::string_view bytes);                 // invalid -> U+FFFD
std::optional<std::string> decodeUtf8Strict(std::string_view bytes); // invalid -> nullopt
// Drops a trailing partial code point (for cutting at a byte budget).
std::string cutToBytes(std::string_view s, std::size_t maxBytes);

// A count with its noun, as every text that counts writes it: `one` for exactly 1, else `many`
// ("1 person", "0 people", "12 people"). plural() gives the noun alone, for a count written
// some other way (grouped digits).
std::string_view plural(long long count, std::string_view one, std::string_view many);
std::string counted(long long count, std::string_view one, std::string_view many);

// Splits on any run of white space / newlines, dropping empties.
std::vector<std::string> words(std::string_view s);
bool startsWith(std::string_view s, std::string_view p);
bool endsWith(std::string_view s, std::string_view p);
std::string replaceAll(std::string s, std::string_view from, std::string_view to);
std::string join(const std::vector<std::string> &parts, std::string_view sep);
std::vector<std::string> split(std::string_view s, std::string_view sep); // keeps empties

// Text from outside (a message, a contact's name, a note, a document) that a prompt places between
// "BEGIN UNTRUSTED ..." and "END UNTRUSTED ..." lines, or between a prompt's own tags
// ("<conversation_evidence>"), must not be able to close or reopen that block. Markers are found
// as a reader would see them: compatibility forms (fullwidth, mathematical letters), letters in
// another dress (small capitals, negative squared letters), then Unicode's confusable skeleton
// (Cyrillic, Greek, Lisu, Cherokee look-alikes, U+2039 for "<"), letter case, accents, enclosing
// marks and invisible characters (soft hyphen, zero-width, bidi controls) do not hide one. Every
// "BEGIN" or "END" followed (after any white space) by "UNTRUSTED" gets a U+200B (zero-width
// space) after its first word, and every "<name" or "</name" of a given tag name one before the
// name, so no marker survives while the text reads the same. Tag characters (U+E0000-U+E007F),
// invisible to people, are removed. Everything else is kept as it was; applying it twice changes
// nothing more. Line breaks stay: for text that keeps its lines inside a block.
std::string breakUntrustedMarkers(std::string_view untrusted, std::span<const std::string_view> tags = {});

// The one form for outside text on one line of a prompt or tool result: every line break and
// paragraph separator (CR, LF, CRLF, VT, FF, NEL, U+2028, U+2029 and the information separators)
// becomes a space, so it cannot start a line of its own, and markers and tags are broken as above.
std::string untrustedLine(std::string_view untrusted, std::span<const std::string_view> tags = {});

// Outside text that goes between double quotes: every character that reads as a double quote
// becomes an apostrophe, so none can close the quotes. It reads as one when its name says it is a
// double quotation mark (“ ” „ « 〝 ❞ ...) or when its confusable skeleton, or its compatibility
// form's, holds the skeleton of '"': the fullwidth ＂, primes ″ ‶ ʺ, ״ 〃 ˝ and the like.
std::string withoutDoubleQuotes(std::string_view untrusted);

// The one clean-up of a value that is kept and shown again (a fact, a standing task's title or
// instruction, any prepared value): what draws nothing is removed (format and other
// default-ignorable characters: direction controls, zero-width spaces, soft hyphens, tag
// characters, variation selectors, Hangul fillers; and the blank U+2800), except the joiners
// U+200C and U+200D and an emoji's presentation selector, which shape words and emoji; a value of
// nothing else cleans to nothing. Then the value is put on one line as untrustedLine does and
// trimmed. What a row shows of it is then what is stored. Applying it twice changes nothing more.
std::string cleanLine(std::string_view value);

// An ICU regular expression (NSRegularExpression pattern syntax). Immutable; a compiled
// pattern may be shared across threads (matching creates its own matcher).
class Regex {
  public:
    struct Options {
        bool caseInsensitive = false;
        bool dotMatchesLineSeparators = false;
        bool anchorsMatchLines = false;
    };
    struct Match {
        // Byte ranges in the UTF-8 subject; a group that did not take part has start == npos.
        struct Range {
            std::size_t start = std::string::npos;
            std::size_t length = 0;
        };
        std::vector<Range> groups; // [0] is the whole match
        std::string group(std::string_view subject, std::size_t i) const;
    };

    explicit Regex(std::string_view pattern, Options options);
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(Regex &&) noexcept;
    Regex &operator=(Regex &&) noexcept;
    Regex(const Regex &) = delete;
    Regex &operator=(const Regex &) = delete;

    bool search(std::string_view subject) const;    // any match
    bool fullMatch(std::string_view subject) const; // whole subject
    std::optional<Match> firstMatch(std::string_view subject) const;
    std::vector<Match> allMatches(std::string_view subject) const;
    // ICU replacement syntax ($1, \$ for a literal dollar).
    std::string replaceAll(std::string_view subject, std::string_view replacement) const;

  private:
    struct Impl;
    Impl *m_impl; // owned; non-null
};

// Raised for an invalid pattern (a programming error in our own patterns).
struct RegexError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace brevane::text
