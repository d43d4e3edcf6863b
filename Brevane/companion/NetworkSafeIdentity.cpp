/*
 * Picks a name to show for a person while keeping raw phone numbers and addresses out of it. Each
 * candidate name must pass three tests: whether it is a handle as a whole, contains something like
 * one, or repeats the person's own. If none passes, a neutral label is made up. The functions
 * share no state.
 */
#include "Brevane/companion/NetworkSafeIdentity.hpp"

#include <algorithm>

#include "Brevane/foundation/Text.hpp"

namespace brevane::NetworkSafeIdentity {

namespace {

bool isDecimalDigit(char32_t c) { return text::decimalValue(c) >= 0; }

bool isPhonePunctuation(char32_t c) {
    switch (c) {
    case U'+':
    case U'-':
    case U'(':
    case U')':
    case U'.':
    case U' ':
    case U'/':
    case U'\u00A0':
        return true;
    default:
        return false;
    }
}

// Wider than isPhonePunctuation: these dashes and the narrow space may stand inside a digit run,
// but looksLikeRawHandle does not accept them.
bool isSeparator(char32_t c) {
    switch (c) {
    case U'\u202F':
    case U'\u2010':
    case U'\u2011':
    case U'\u2012':
    case U'\u2013':
    case U'\u2014':
    case U'\u2212':
        return true;
    default:
        return isPhonePunctuation(c);
    }
}

// The decimal-digit scalars of a text, in order.
std::u32string digitScalars(std::string_view s) {
    std::u32string out;
    for (char32_t c : text::toCodePoints(s))
        if (isDecimalDigit(c)) out.push_back(c);
    return out;
}

} // namespace

std::string label(std::string_view rawHandle, const std::optional<std::string> &resolvedName,
                  const std::optional<std::string> &fallback, std::optional<std::int64_t> ordinal) {
    const std::string handle(rawHandle);
    // The resolved name goes first; a rejected candidate only passes the turn to the next.
    for (const auto *candidate : {&resolvedName, &fallback}) {
        if (!*candidate) continue;
        std::string trimmed = text::trim(**candidate);
        if (trimmed.empty()) continue;
        if (looksLikeRawHandle(trimmed, handle) || containsLikelyContactHandle(trimmed) ||
            containsRawHandleVariant(trimmed, {handle}))
            continue;
        return trimmed;
    }
    // An ordinal of 3 gives "Person 3"; zero, negative or absent falls through to "Someone".
    if (ordinal && *ordinal >= 1) return "Person " + std::to_string(*ordinal);
    return "Someone";
}

bool looksLikeRawHandle(std::string_view s, const std::optional<std::string> &rawHandle) {
    const std::string trimmed = text::trim(s);
    // Blank text counts as a handle, so that it is never taken for a usable name.
    if (trimmed.empty()) return true;
    const std::string lowered = text::lower(trimmed);
    if (rawHandle && lowered == text::lower(text::trim(*rawHandle))) return true;
    if (lowered.find('@') != std::string::npos) return true;
    for (std::string_view scheme : {"mailto:", "tel:", "sms:", "imessage:"})
        if (text::startsWith(lowered, scheme)) return true;
    const std::u32string cps = text::toCodePoints(trimmed);
    const auto digitCount = std::count_if(cps.begin(), cps.end(), isDecimalDigit);
    // "12345" qualifies; "1234" has too few digits and "Room 12345" contains letters.
    return digitCount >= 5 && std::all_of(cps.begin(), cps.end(), [](char32_t c) {
               return isDecimalDigit(c) || isPhonePunctuation(c);
           });
}

bool containsLikelyContactHandle(std::string_view s) {
    if (s.find('@') != std::string_view::npos) return true;
    int run = 0;
    for (char32_t c : text::toCodePoints(s)) {
        if (isDecimalDigit(c)) {
            if (++run >= 7) return true;
        } else if (!isSeparator(c)) {
            // Only a character that is neither digit nor separator breaks the run: "010-0111"
            // reaches seven, while "010, 0111" stops at three and then four.
            run = 0;
        }
    }
    return false;
}

bool containsRawHandleVariant(std::string_view s, const std::vector<std::string> &rawHandles) {
    const std::string lowered = text::lower(s);
    const std::u32string textDigits = digitScalars(s);
    for (const std::string &handle : rawHandles) {
        // An empty handle would be found in every text and reject every name.
        if (handle.empty()) continue;
        if (lowered.find(text::lower(handle)) != std::string::npos) return true;
        std::u32string handleDigits = digitScalars(handle);
        if (handleDigits.size() < 7) continue;
        // Drops the leading 1 so that "+1 (555) 010-0111" is also found in "555.010.0111".
        if (handleDigits.size() == 11 && handleDigits.front() == U'1') handleDigits.erase(0, 1);
        // Searches the text's digits with everything between them removed, so no choice of
        // separators hides the number.
        if (textDigits.find(handleDigits) != std::u32string::npos) return true;
    }
    return false;
}

} // namespace brevane::NetworkSafeIdentity
