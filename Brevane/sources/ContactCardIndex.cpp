/*
 * Files each card's position under the keys of its phones and e-mails, then answers a handle by
 * choosing one table on the presence of "@" and running matchesHandle on the cards under that key.
 * Sharing a key is necessary but not sufficient, so that last test decides.
 */
#include "Brevane/sources/ContactCardIndex.hpp"

#include <algorithm>

namespace brevane {

ContactCardIndex::ContactCardIndex(const std::vector<ContactCard> &cards) : m_cards(cards) {
    for (std::size_t i = 0; i < cards.size(); ++i) {
        for (const auto &phone : cards[i].phones)
            if (auto key = contactcard::digitSuffix7(phone)) m_byDigits[*key].push_back(i);
        for (const auto &email : cards[i].emails)
            m_byEmail[contactcard::emailKey(email)].push_back(i);
    }
}

std::vector<std::size_t> ContactCardIndex::matches(std::string_view handle) const {
    const std::vector<std::size_t> *candidates = nullptr;
    if (handle.find('@') != std::string_view::npos) {
        auto found = m_byEmail.find(contactcard::emailKey(handle));
        if (found != m_byEmail.end()) candidates = &found->second;
    } else if (auto key = contactcard::digitSuffix7(handle)) {
        auto found = m_byDigits.find(*key);
        if (found != m_byDigits.end()) candidates = &found->second;
    }
    std::vector<std::size_t> out;
    if (!candidates) return out;
    // A card with two numbers ending in the same seven digits is listed twice in a row; the back()
    // test drops the repeat.
    for (std::size_t i : *candidates)
        if ((out.empty() || out.back() != i) && m_cards[i].matchesHandle(handle)) out.push_back(i);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace brevane
