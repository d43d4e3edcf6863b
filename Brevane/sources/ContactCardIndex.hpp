#pragma once
// Which cards of a list match a handle (ContactCard::matchesHandle), without testing every card:
// any card that matches shares a key with the handle (the last 7 digits of a phone, or the
// e-mail key), so only the cards under the handle's key are tested. The answer is exactly the
// full scan's. Holds a reference to the cards, which must outlive it; read-only after
// construction, so it may be shared between threads.
#include "Brevane/sources/ContactCard.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brevane {

class ContactCardIndex {
  public:
    explicit ContactCardIndex(const std::vector<ContactCard> &cards);

    // Positions of every card whose matchesHandle(handle) holds, ascending.
    std::vector<std::size_t> matches(std::string_view handle) const;

  private:
    const std::vector<ContactCard> &m_cards;
    std::unordered_map<std::string, std::vector<std::size_t>> m_byDigits; // last 7 digits -> cards
    std::unordered_map<std::string, std::vector<std::size_t>> m_byEmail;  // e-mail key -> cards
};

} // namespace brevane
