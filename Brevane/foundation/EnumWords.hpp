#pragma once
// One table of an enumeration's stored words, read both ways. Immutable; safe from any thread.
//   constexpr EnumWords kKinds{std::array{std::pair{Kind::reply, std::string_view("reply")}, ...}};
//   kKinds.word(Kind::reply) == "reply"; kKinds.value("reply") == Kind::reply
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace brevane {

template <class E, std::size_t N> class EnumWords {
  public:
    using Entry = std::pair<E, std::string_view>;

    constexpr explicit EnumWords(const std::array<Entry, N> &entries) : m_entries(entries) {}

    // The value's word; empty only for a value missing from the table (a programmer error).
    constexpr std::string_view word(E value) const {
        for (const auto &[candidate, text] : m_entries)
            if (candidate == value) return text;
        return {};
    }

    // The value a word stands for; nullopt for a word the table does not hold.
    constexpr std::optional<E> value(std::string_view word) const {
        for (const auto &[candidate, text] : m_entries)
            if (text == word) return candidate;
        return std::nullopt;
    }

    constexpr const std::array<Entry, N> &entries() const { return m_entries; }

  private:
    std::array<Entry, N> m_entries;
};

template <class E, std::size_t N>
EnumWords(const std::array<std::pair<E, std::string_view>, N> &) -> EnumWords<E, N>;

} // namespace brevane
