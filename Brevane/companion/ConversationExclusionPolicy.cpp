/*
 * Turns handles into typed identifiers and decides from them what is excluded. Construction does
 * the costly part once: it widens each exclusion by its one matching contact card, collects the
 * blocked identifiers and indexes the phone numbers among them by their last digits. Queries about
 * handles, threads and groups normalise their input and meet in one private lookup. Set lookups
 * compare bytes, so identifiers are brought to NFC before they are stored or looked up.
 */
#include "Brevane/companion/ConversationExclusionPolicy.hpp"

#include <algorithm>

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"

namespace brevane {

namespace {

constexpr std::string_view kPhone = "phone:";

// The digits of a phone identifier, or nothing for another identifier.
std::optional<std::string> phoneDigits(const std::string &identifier) {
    // A missing prefix gives nullopt, while a bare "phone:" gives an empty string; callers
    // therefore check the length as well.
    if (!text::startsWith(identifier, kPhone)) return std::nullopt;
    return identifier.substr(kPhone.size());
}

std::set<std::string> identifiersOf(const ContactCard &card) {
    std::set<std::string> out;
    for (const std::string &phone : card.phones)
        out.insert(text::nfc(ConversationExclusionPolicy::normalize(phone)));
    for (const std::string &email : card.emails)
        out.insert(text::nfc(ConversationExclusionPolicy::normalize(email)));
    return out;
}

// The same identifier, or two phone identifiers of one number: the last 10 digits when both
// have 10, else the last 7 (fewer than 7 never meet).
bool sameIdentity(const std::string &a, const std::string &b) {
    if (a == b) return true;
    const auto digitsA = phoneDigits(a);
    const auto digitsB = phoneDigits(b);
    if (!digitsA || !digitsB) return false;
    const std::size_t countA = text::characterCount(*digitsA);
    const std::size_t countB = text::characterCount(*digitsB);
    if (countA < 7 || countB < 7) return false;
    // 5550100111 and 4440100111 differ here, yet each meets the seven-digit 0100111 below. The
    // relation is therefore not transitive and cannot serve as a key or an ordering for a
    // container.
    if (countA >= 10 && countB >= 10) return text::suffix(*digitsA, 10) == text::suffix(*digitsB, 10);
    return text::suffix(*digitsA, 7) == text::suffix(*digitsB, 7);
}

// Tries every pair, since numbers of different length can match without being equal. An empty set
// shares nothing.
bool sharesIdentity(const std::set<std::string> &a, const std::set<std::string> &b) {
    return std::any_of(a.begin(), a.end(), [&](const std::string &x) {
        return std::any_of(b.begin(), b.end(), [&](const std::string &y) { return sameIdentity(x, y); });
    });
}

// Does not sort: the caller must pass items in a fixed order for equal contents to give equal
// text.
template <class List> std::string joined(const List &sorted) {
    std::string out;
    for (const std::string &item : sorted) {
        if (!out.empty()) out += ',';
        out += item;
    }
    return out;
}

} // namespace

// The '@' test comes first, so digits inside an address never make it a phone number. Lower-casing
// before the prefix test lets "MAILTO:" be removed too. Eleven digits lose their first, and a
// five-digit "12345" becomes "raw:12345". Pass handles, not identifiers: "raw:12345" would come
// back as "raw:raw:12345".
std::string ConversationExclusionPolicy::normalize(std::string_view handle) {
    const std::string trimmed = text::trim(handle);
    if (trimmed.find('@') != std::string::npos) {
        std::string lowered = text::lower(trimmed);
        if (text::startsWith(lowered, "mailto:")) lowered.erase(0, 7);
        return "email:" + lowered;
    }
    const std::string digits = text::digits(trimmed);
    const std::size_t count = text::characterCount(digits);
    if (count >= 10) return std::string(kPhone) + text::suffix(digits, 10);
    if (count >= 7) return std::string(kPhone) + text::suffix(digits, 7);
    return "raw:" + text::lower(trimmed);
}

ConversationExclusionPolicy::ConversationExclusionPolicy(std::vector<ConversationExclusion> exclusions,
                                                         const std::vector<ContactCard> &cards)
    : m_exclusions(std::move(exclusions)) {
    // Normalised once per card, as the loop below goes through the cards again for each exclusion.
    std::vector<std::set<std::string>> cardIdentifiers;
    cardIdentifiers.reserve(cards.size());
    for (const ContactCard &card : cards)
        cardIdentifiers.push_back(identifiersOf(card));
    for (const ConversationExclusion &exclusion : m_exclusions) {
        std::set<std::string> identifiers;
        for (const std::string &handle : exclusion.normalizedHandles)
            identifiers.insert(text::nfc(handle));
        // Added separately because a decoded exclusion keeps its list as written, which need not
        // contain the anchor.
        identifiers.insert(text::nfc(normalize(exclusion.anchorHandle)));
        // Matched with its own identifiers only, never with what other exclusions added.
        const std::set<std::string> *onlyCard = nullptr;
        std::size_t matches = 0;
        for (const auto &card : cardIdentifiers) {
            if (!sharesIdentity(identifiers, card)) continue;
            ++matches;
            onlyCard = &card;
        }
        // Two matching cards leave it open whose number it is, so neither adds anything. The
        // pointer is valid because cardIdentifiers no longer grows.
        if (matches == 1) identifiers.insert(onlyCard->begin(), onlyCard->end());
        m_blocked.insert(identifiers.begin(), identifiers.end());
    }
    // Runs after the widening, so numbers taken from cards are indexed too.
    for (const std::string &identifier : m_blocked) {
        const auto digits = phoneDigits(identifier);
        if (!digits) continue;
        const std::size_t count = text::characterCount(*digits);
        if (count < 7) continue;
        // Cut again to ten, since a decoded identifier may carry more digits than normalize would
        // leave.
        if (count >= 10)
            m_blockedPhones10.insert(text::suffix(*digits, 10));
        else
            m_blockedPhones7.insert(text::suffix(*digits, 7));
        // Holds long and short numbers alike, for queries that have only seven to nine digits
        // themselves.
        m_blockedSuffixes7.insert(text::suffix(*digits, 7));
    }
}

ConversationExclusion
ConversationExclusionPolicy::makeExclusion(const std::string &handleID,
                                           const std::optional<std::string> &displayLabel,
                                           const std::vector<ContactCard> &cards, Date now) {
    std::vector<std::string> handles{normalize(handleID)};
    const ContactCard *onlyCard = nullptr;
    std::size_t matches = 0;
    for (const ContactCard &card : cards) {
        // Matches on the handle as given, not on its identifier.
        if (!card.matchesHandle(handleID)) continue;
        ++matches;
        onlyCard = &card;
    }
    // Overlap with the handle's own identifier does no harm, because the ConversationExclusion
    // constructor removes duplicates.
    if (matches == 1)
        for (const std::string &identifier : identifiersOf(*onlyCard))
            handles.push_back(identifier);
    return {makeUUID(), handleID, handles, displayLabel, now};
}

bool ConversationExclusionPolicy::blocks(const std::string &identifier) const {
    const std::string key = text::nfc(identifier);
    // An exact hit settles emails and raw handles; only phone identifiers go on to the suffix
    // sets.
    if (m_blocked.count(key) != 0) return true;
    const auto digits = phoneDigits(key);
    if (!digits) return false;
    const std::size_t count = text::characterCount(*digits);
    if (count < 7) return false;
    const std::string last7 = text::suffix(*digits, 7);
    // A long number must not consult m_blockedSuffixes7: with 5550100111 blocked, 4440100111 would
    // be caught through the shared 0100111. Only numbers blocked in short form may match a long
    // one by seven digits.
    if (count >= 10)
        return m_blockedPhones10.count(text::suffix(*digits, 10)) != 0 || m_blockedPhones7.count(last7) != 0;
    return m_blockedSuffixes7.count(last7) != 0;
}

bool ConversationExclusionPolicy::excludes(std::string_view handleID) const {
    return blocks(normalize(handleID));
}

std::vector<ContactThread>
ConversationExclusionPolicy::filter(const std::vector<ContactThread> &threads) const {
    std::vector<ContactThread> kept;
    // Kept threads are copied in their original order.
    for (const ContactThread &thread : threads)
        if (!excludes(thread.handleID)) kept.push_back(thread);
    return kept;
}

bool ConversationExclusionPolicy::excludes(const GroupThread &group) const {
    for (const std::string &participant : group.participants)
        if (excludes(participant)) return true;
    // Senders are checked as well, so a blocked person who wrote but is not among the participants
    // still excludes the group.
    for (const GroupMessage &message : group.messages)
        if (message.senderHandle && excludes(*message.senderHandle)) return true;
    return false;
}

std::optional<std::string> ConversationExclusionPolicy::label(const std::string &handleID) const {
    const std::string identifier = text::nfc(normalize(handleID));
    for (const ConversationExclusion &exclusion : m_exclusions) {
        // Compares whole identifiers, without the suffix rules of blocks and without what cards
        // added at construction, so an excluded handle may have no label here.
        const bool holds =
            std::any_of(exclusion.normalizedHandles.begin(), exclusion.normalizedHandles.end(),
                        [&](const std::string &handle) { return text::nfc(handle) == identifier; });
        if (exclusion.anchorHandle == handleID || holds) return exclusion.displayLabel;
    }
    return std::nullopt;
}

std::string ConversationExclusionPolicy::fingerprint() const {
    std::vector<std::string> ids;
    // Lower-casing and sorting make the result independent of the letter case of the ids and the
    // order of the exclusions. Labels and creation dates do not enter, so changing only a label
    // keeps the fingerprint.
    for (const ConversationExclusion &exclusion : m_exclusions)
        ids.push_back(text::lower(exclusion.id));
    std::sort(ids.begin(), ids.end());
    return sha256Hex(joined(ids) + "|" + joined(m_blocked));
}

} // namespace brevane
