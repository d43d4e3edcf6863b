/*
 * Folds text for accent-blind matching, splits it into words and phrases a date relative to now.
 * The text functions take UTF-8, walk it as UTF-16 one code point at a time and return UTF-8.
 * Containment folds both sides through the same function, so callers pass raw text.
 */
#include "LumoraKivApp/agent/KivAgentText.hpp"

#include "LumoraKivApp/support/KivRelativeDate.hpp"

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Text.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>

namespace KivAgentText {

namespace {

icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString &s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

bool isWordCodePoint(UChar32 c) {
    const auto mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

} // namespace

std::string foldCaseAndDiacritics(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return brevane::text::lower(text);
    // Decomposition turns "é" into "e" plus U+0301, so the loop can drop the mark and keep the
    // letter; a precomposed "é" would pass through whole.
    const icu::UnicodeString decomposed = nfd->normalize(toUnicode(brevane::text::lower(text)), status);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        // Code points above U+FFFF take two UTF-16 units; stepping by one would read the second
        // half as a character of its own.
        i += U16_LENGTH(c);
    }
    const icu::UnicodeString composed = nfc->normalize(stripped, status);
    return U_FAILURE(status) ? toUtf8(stripped) : toUtf8(composed);
}

bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view part) {
    if (part.empty()) return false;
    const std::string needle = foldCaseAndDiacritics(part);
    // A part made only of combining marks folds to nothing, and find would report an empty needle
    // at position 0 of every text.
    return !needle.empty() && foldCaseAndDiacritics(text).find(needle) != std::string::npos;
}

std::vector<std::string> alphanumericWords(std::string_view text) {
    std::vector<std::string> words;
    icu::UnicodeString current;
    const icu::UnicodeString source = toUnicode(text);
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        if (isWordCodePoint(c)) {
            current.append(c);
        } else if (!current.isEmpty()) {
            words.push_back(toUtf8(current));
            current.remove();
        }
        i += U16_LENGTH(c);
    }
    // A run that reaches the end has no separator to close it: "a-b2" stores "a" at the hyphen and
    // "b2" here.
    if (!current.isEmpty()) words.push_back(toUtf8(current));
    return words;
}

std::string relativeDate(brevane::Date date, brevane::Date now) {
    std::string text = lumora::KivRelativeDate::text(date, now);
    return text.empty() ? brevane::dates::dayString(date) : text;
}

} // namespace KivAgentText
