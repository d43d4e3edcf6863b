#include "Brevane/sources/AliasKey.hpp"

#include "Brevane/foundation/EnumWords.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>

namespace brevane {

namespace {
bool isPhonePunctuation(char c) {
    return c == '+' || c == ' ' || c == '(' || c == ')' || c == '-' || c == '.';
}

bool isPhonePunctuation(std::string_view character) {
    return character.size() == 1 && isPhonePunctuation(character[0]);
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The same key for plain ASCII, the usual handle, without the Unicode machinery: each byte is a
// character (CR LF is neither digit nor punctuation either way), its white space is tab to CR and
// space, its digits 0-9, and NFC leaves it as it is.
AliasKey asciiKey(std::string_view handle) {
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!handle.empty() && space(handle.front()))
        handle.remove_prefix(1);
    while (!handle.empty() && space(handle.back()))
        handle.remove_suffix(1);
    if (handle.find('@') != std::string_view::npos) {
        std::string lowered = text::lower(handle);
        if (text::startsWith(lowered, "mailto:")) lowered.erase(0, 7);
        return AliasKey{AliasKey::Kind::email, std::move(lowered)};
    }
    std::string digits;
    bool onlyPhoneCharacters = true;
    for (const char c : handle) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (!isPhonePunctuation(c))
            onlyPhoneCharacters = false;
    }
    if (!digits.empty() && onlyPhoneCharacters) return AliasKey{AliasKey::Kind::phone, std::move(digits)};
    return AliasKey{AliasKey::Kind::raw, text::lower(handle)};
}

} // namespace

AliasKey AliasKey::canonical(std::string_view handle) {
    if (isAscii(handle)) return asciiKey(handle);
    std::string trimmed = text::trim(handle);
    if (trimmed.find('@') != std::string::npos) {
        std::string lowered = normalisedValue(text::lower(trimmed));
        if (text::startsWith(lowered, "mailto:")) lowered.erase(0, 7);
        return AliasKey{Kind::email, std::move(lowered)};
    }
    std::string digits;
    bool onlyPhoneCharacters = true;
    for (const auto &character : text::characters(trimmed)) {
        // Numeric-ness is decided by the first code point of a character, as the shared rule says.
        if (text::isDigitCharacter(character)) {
            digits += character;
        } else if (!isPhonePunctuation(character)) {
            onlyPhoneCharacters = false;
        }
    }
    if (!digits.empty() && onlyPhoneCharacters) return AliasKey{Kind::phone, normalisedValue(digits)};
    return AliasKey{Kind::raw, normalisedValue(text::lower(trimmed))};
}

std::string AliasKey::normalisedValue(std::string_view value) { return text::nfc(value); }

std::optional<std::string> AliasKey::phoneSuffix10() const {
    if (kind != Kind::phone) return std::nullopt;
    if (text::characterCount(value) < 10) return std::nullopt;
    return text::suffix(value, 10);
}

namespace {

constexpr EnumWords kAliasKindWords{std::array<std::pair<AliasKey::Kind, std::string_view>, 3>{{
    {AliasKey::Kind::phone, "phone"},
    {AliasKey::Kind::email, "email"},
    {AliasKey::Kind::raw, "raw"},
}}};

} // namespace

std::string AliasKey::storageKey() const { return std::string(toString(kind)) + ":" + value; }

std::string_view toString(AliasKey::Kind kind) { return kAliasKindWords.word(kind); }

std::optional<AliasKey::Kind> aliasKindFromString(std::string_view text) {
    return kAliasKindWords.value(text);
}

} // namespace brevane
