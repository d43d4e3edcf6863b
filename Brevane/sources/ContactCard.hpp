#pragma once
// A person as the address book files them: a full name with the phone numbers and e-mail
// addresses filed under it. Owns the one rule that relates a message handle to a card and the
// one merge of the cards of one person. Plain value; thread-safe.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevane {

struct ContactCard {
    std::string fullName;            // never empty when read from a database
    std::vector<std::string> phones; // as stored, in database order
    std::vector<std::string> emails; // as stored, in database order

    // A handle with "@" matches by e-mail only; any other by phone digits: the last 10 when both
    // sides have at least 10, else the last 7; fewer than 7 digits on either side never match.
    bool matchesHandle(std::string_view handle) const;

    // Cards whose trimmed, lower-cased names are equal and that share an endpoint (directly or
    // through a chain) become one card: the first card's name, endpoints de-duplicated in
    // order. A list of fewer than two cards comes back unchanged.
    static std::vector<ContactCard> consolidating(const std::vector<ContactCard> &cards);

    bool operator==(const ContactCard &) const = default;
};

namespace contactcard {
// The text rules of the handle match, exposed for the readers that key by them.
std::string normalizedPhone(std::string_view phone);
std::string normalizedEmail(std::string_view email);
// Index keys that narrow a search for matchesHandle without changing its answer: every card
// that matches a handle shares one of these keys with it (compared as texts).
// The last 7 digits when the text has at least 7 digits; none otherwise.
std::optional<std::string> digitSuffix7(std::string_view text);
// normalizedEmail in its canonical (NFC) form.
std::string emailKey(std::string_view email);

// A card phone written without its country code, read as a number of `region` (an ISO 3166
// code, "US"), as the digits of the handles that write it with the region's country code:
// "212-555-0123" in "US" gives "12125550123" (and "112125550123", the country code followed by
// the trunk prefix, as in "+44 (0)20 ..."). None when the phone carries a country code, does not
// read as a full number of the region, or the region is unknown.
std::vector<std::string> withRegionCountryCode(std::string_view phone, const std::string &region);
// The territory of a POSIX locale name ("en_US.UTF-8" -> "US") when it is a region with a
// country code; none for "C", "POSIX" or a name without a territory.
std::optional<std::string> regionOfLocale(std::string_view localeName);
// The region of the user's locale for phone numbers: the first set of LC_ALL, LC_TELEPHONE and
// LANG. Reads the environment.
std::optional<std::string> userRegion();
// A phone key's digits as ASCII digits ("\u0661\u0662" -> "12"); none when a character is not a
// decimal digit.
std::optional<std::string> asciiDigits(std::string_view digits);
} // namespace contactcard

} // namespace brevane
