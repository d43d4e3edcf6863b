#pragma once
// The one comparable key of a message handle (phone number, e-mail address or anything else a
// service names a person by). Every comparison of handles goes through AliasKey::canonical.
// Plain value; thread-safe.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brevane {

struct AliasKey {
    enum class Kind { phone, email, raw };

    Kind kind = Kind::raw;
    // Digits (phone), lower-cased address (email), lower-cased trimmed text (raw); always NFC, so
    // an address one source writes composed ("é") and another decomposed ("e" + U+0301) is one key.
    std::string value;

    // Never fails: trims, then e-mail when it holds "@", phone when only digits and "+ ().-",
    // raw otherwise.
    static AliasKey canonical(std::string_view handle);
    // A value as canonical makes it now, from one stored before values were NFC. The kind and the
    // colon of a storage key are ASCII, so a whole storage key maps the same way.
    static std::string normalisedValue(std::string_view value);

    // Last 10 characters of a phone key with at least 10 characters; absent otherwise.
    std::optional<std::string> phoneSuffix10() const;
    // "phone:15551234567", nothing escaped.
    std::string storageKey() const;

    bool operator==(const AliasKey &) const = default;
};

std::string_view toString(AliasKey::Kind kind);
std::optional<AliasKey::Kind> aliasKindFromString(std::string_view text);

} // namespace brevane

template <> struct std::hash<brevane::AliasKey> {
    std::size_t operator()(const brevane::AliasKey &key) const noexcept {
        return std::hash<std::string>{}(key.value) * 31u + static_cast<std::size_t>(key.kind);
    }
};
