/*
 * Compares people by their phone numbers and e-mail addresses, whatever way these are written, and
 * merges cards that describe the same person. Phones are reduced to their digits and then to a
 * fixed-length ending, addresses to a trimmed, lower-cased form; matchesHandle and consolidating
 * both build on these reductions. The remaining functions deal with regions: one finds the user's
 * region from the locale environment, another uses a region to complete a number written without
 * its country code.
 */
#include "Brevane/sources/ContactCard.hpp"

#include "Brevane/foundation/Text.hpp"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <phonenumbers/phonenumberutil.h>
#include <set>
#include <unicode/uchar.h>
#include <unordered_map>

namespace brevane {

namespace {

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Digits of a text, counted in characters. The handle match runs threads x cards times, so
// plain ASCII (nearly every real handle) skips the ICU walk; the result is the same.
struct DigitText {
    std::string text; // canonical (NFC) form, so equal texts mean canonically equal digits
    std::size_t count = 0;
    bool ascii = true;

    std::string suffix(std::size_t n) const {
        if (n >= count) return text;
        // In ASCII one byte is one character, so the ending can be cut by bytes.
        if (ascii) return text.substr(text.size() - n);
        return text::suffix(text, n);
    }
};

DigitText digitsOf(std::string_view s) {
    DigitText out;
    if (isAscii(s)) {
        for (char c : s)
            if (c >= '0' && c <= '9') out.text += c;
        out.count = out.text.size();
        return out;
    }
    std::string d = text::digits(s);
    // The text may hold other characters, such as a no-break space, and still have plain digits.
    // It then counts as ASCII again and suffix takes the quick way.
    if (isAscii(d)) {
        out.count = d.size();
        out.text = std::move(d);
        return out;
    }
    out.ascii = false;
    out.text = text::nfc(d);
    out.count = text::characterCount(out.text);
    return out;
}

std::string canonicalForm(const std::string &s) { return isAscii(s) ? s : text::nfc(s); }

std::string emailKey(std::string_view email) { return contactcard::emailKey(email); }

std::vector<std::string> endpointKeys(const ContactCard &card) {
    std::vector<std::string> keys;
    std::set<std::string> seen;
    // Keeps the first appearance of each key, in card order. The prefixes keep phones and
    // addresses apart.
    auto add = [&](std::string key) {
        if (seen.insert(key).second) keys.push_back(std::move(key));
    };
    for (const auto &phone : card.phones) {
        std::string normalized = canonicalForm(contactcard::normalizedPhone(phone));
        if (!normalized.empty()) add("phone:" + normalized);
    }
    for (const auto &email : card.emails) {
        std::string normalized = emailKey(email);
        if (!normalized.empty()) add("email:" + normalized);
    }
    return keys;
}

} // namespace

namespace contactcard {

// Keeps the last 10 digits of a long number, so "+1 (555) 123-4567" and "555-123-4567" both give
// 5551234567. 7 to 9 digits are cut to the last 7, and anything shorter stays whole; no digits
// give an empty text.
std::string normalizedPhone(std::string_view phone) {
    DigitText d = digitsOf(phone);
    if (d.count > 9) return d.suffix(10);
    if (d.count >= 7) return d.suffix(7);
    return d.text;
}

std::string normalizedEmail(std::string_view email) {
    // Lower-casing comes before the prefix check, so "MAILTO:" is removed as well.
    std::string lowered = text::lower(text::trim(email));
    if (text::startsWith(lowered, "mailto:")) lowered.erase(0, 7);
    return lowered;
}

std::optional<std::string> digitSuffix7(std::string_view text) {
    DigitText d = digitsOf(text);
    if (d.count < 7) return std::nullopt;
    return d.suffix(7);
}

std::string emailKey(std::string_view email) { return canonicalForm(normalizedEmail(email)); }

// Returns the digit forms a number has once the region's country code is added, or nothing when it
// needs none or cannot be completed. With country code 44 and trunk prefix 0, "020 7946 0018"
// gives 442079460018 and also 4402079460018, for numbers stored with the trunk zero left in.
std::vector<std::string> withRegionCountryCode(std::string_view phone, const std::string &region) {
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    // Written with "+": it carries its code. Most stored numbers are, and parsing is not free.
    if (text::startsWith(text::trim(phone), "+")) return {};
    const PhoneNumberUtil &util = *PhoneNumberUtil::GetInstance();
    PhoneNumber number;
    if (util.ParseAndKeepRawInput(std::string(phone), region, &number) != PhoneNumberUtil::NO_PARSING_ERROR)
        return {};
    // Only a number that got the region's code from us; one written with a code is its own key.
    if (number.country_code_source() != PhoneNumber::FROM_DEFAULT_COUNTRY) return {};
    // A local-only number lacks its area code: adding the country code would not complete it.
    if (util.IsPossibleNumberWithReason(number) != PhoneNumberUtil::IS_POSSIBLE) return {};
    const std::string countryCode = std::to_string(number.country_code());
    std::string national;
    // Taken as text, since the plain integer in the parsed number would lose a leading zero.
    util.GetNationalSignificantNumber(number, &national);
    std::vector<std::string> forms{countryCode + national};
    std::string trunkPrefix;
    util.GetNddPrefixForRegion(region, true, &trunkPrefix);
    if (!trunkPrefix.empty()) forms.push_back(countryCode + trunkPrefix + national);
    return forms;
}

std::optional<std::string> regionOfLocale(std::string_view localeName) {
    // Cuts off the encoding and the modifier: "de_AT.UTF-8" leaves "de_AT" and then "AT". A name
    // without an underscore, such as "C", has no region.
    const std::size_t end = localeName.find_first_of(".@");
    std::string_view name = localeName.substr(0, end);
    const std::size_t underscore = name.find('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    const std::string_view territory = name.substr(underscore + 1);
    if (territory.size() != 2) return std::nullopt;
    std::string region;
    for (char c : territory) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') return std::nullopt;
        region += c;
    }
    // The library answers 0 for a region it does not know.
    if (i18n::phonenumbers::PhoneNumberUtil::GetInstance()->GetCountryCodeForRegion(region) == 0)
        return std::nullopt;
    return region;
}

// The first variable that is set decides alone. With LC_ALL at "C" the result is absent, even if
// LANG names a region.
std::optional<std::string> userRegion() {
    // POSIX order: LC_ALL overrides the category, which overrides LANG; an empty one is unset.
    for (const char *variable : {"LC_ALL", "LC_TELEPHONE", "LANG"})
        if (const char *value = std::getenv(variable); value && *value) return regionOfLocale(value);
    return std::nullopt;
}

std::optional<std::string> asciiDigits(std::string_view digits) {
    std::string out;
    for (char32_t c : text::toCodePoints(digits)) {
        // Gives the value of a decimal digit in any script and -1 for other characters, so one
        // non-digit makes the whole result absent. An empty input gives an empty text.
        const std::int32_t value = u_charDigitValue(static_cast<UChar32>(c));
        if (value < 0 || value > 9) return std::nullopt;
        out += static_cast<char>('0' + value);
    }
    return out;
}

} // namespace contactcard

bool ContactCard::matchesHandle(std::string_view handle) const {
    // The "@" picks the kind of comparison; a handle with one is never tried against the phones.
    if (handle.find('@') != std::string_view::npos) {
        const std::string key = emailKey(handle);
        for (const auto &email : emails)
            if (emailKey(email) == key) return true;
        return false;
    }
    const DigitText handleDigits = digitsOf(handle);
    // Short codes and other handles under 7 digits match no card, since so short an ending says
    // too little.
    if (handleDigits.count < 7) return false;
    const std::string handle10 = handleDigits.suffix(10);
    const std::string handle7 = handleDigits.suffix(7);
    for (const auto &phone : phones) {
        const DigitText phoneDigits = digitsOf(phone);
        if (phoneDigits.count < 7) continue;
        // Ten digits are compared only when both sides have them, otherwise the last 7. Handle
        // 15551234567 thus matches 5551234567 and the local 1234567, but not 4441234567.
        if (phoneDigits.count >= 10 && handleDigits.count >= 10) {
            if (phoneDigits.suffix(10) == handle10) return true;
        } else if (phoneDigits.suffix(7) == handle7) {
            return true;
        }
    }
    return false;
}

// Merges cards that have the same name, ignoring case and outer spaces, and share at least one
// phone or address. The name alone or the endpoint alone is not enough.
std::vector<ContactCard> ContactCard::consolidating(const std::vector<ContactCard> &cards) {
    if (cards.size() < 2) return cards;

    // Each card points towards the representative of its group, and a card that points to itself
    // is one. All start alone.
    std::vector<std::size_t> parent(cards.size());
    for (std::size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    auto root = [&](std::size_t i) {
        while (parent[i] != i)
            i = parent[i];
        return i;
    };

    // name key -> endpoint key -> first card seen with that pair
    std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>> index;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        auto &byEndpoint = index[canonicalForm(text::lower(text::trim(cards[i].fullName)))];
        for (auto &endpoint : endpointKeys(cards[i])) {
            auto found = byEndpoint.find(endpoint);
            if (found == byEndpoint.end()) {
                // Remembering the first card is enough, as later ones reach its group through
                // root.
                byEndpoint.emplace(std::move(endpoint), i);
                continue;
            }
            // Joining whole groups makes the link carry over. If card 0 has A, card 1 has B and
            // card 2 has both, card 2 becomes the parent of 0 and then of 1, and all three merge.
            std::size_t mine = root(i);
            std::size_t theirs = root(found->second);
            if (mine != theirs) parent[theirs] = mine;
        }
    }

    // Groups in the order of their first card; cards keep list order inside a group.
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<std::size_t, std::size_t> groupOfRoot;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        // A representative can be a later card, so groups are numbered by first appearance and not
        // by root. The size passed here is the index of the group added on the next line.
        auto [it, inserted] = groupOfRoot.emplace(root(i), groups.size());
        if (inserted) groups.emplace_back();
        groups[it->second].push_back(i);
    }

    std::vector<ContactCard> out;
    out.reserve(groups.size());
    for (const auto &group : groups) {
        ContactCard merged;
        merged.fullName = cards[group.front()].fullName;
        std::set<std::string> seenPhones;
        std::set<std::string> seenEmails;
        for (std::size_t i : group) {
            // Repeats are found by the reduced form, but the phone is kept as first written.
            for (const auto &phone : cards[i].phones)
                if (seenPhones.insert(canonicalForm(contactcard::normalizedPhone(phone))).second)
                    merged.phones.push_back(phone);
            for (const auto &email : cards[i].emails)
                if (seenEmails.insert(emailKey(email)).second) merged.emails.push_back(email);
        }
        out.push_back(std::move(merged));
    }
    return out;
}

} // namespace brevane
