// Who gave a kept value its words: the words of each, and the value for a line.
#include "Brevane/foundation/NamedBy.hpp"

#include <array>
#include <utility>

namespace brevane::text {

namespace {

// One table serves both directions, so a word given by rawValue reads back as the same enumerator.
// A new enumerator needs a row here and a case in nameValue.
constexpr std::array<std::pair<NamedBy, std::string_view>, 4> kWords{{{NamedBy::user, "user"},
                                                                      {NamedBy::ours, "ours"},
                                                                      {NamedBy::model, "model"},
                                                                      {NamedBy::outside, "outside"}}};

} // namespace

std::string_view rawValue(NamedBy namedBy) {
    for (const auto &[value, word] : kWords)
        if (value == namedBy) return word;
    // Reached when no row matches; the fallback is the word that keeps the text marked as someone
    // else's.
    return "outside";
}

std::optional<NamedBy> namedByFromRaw(std::string_view raw) {
    for (const auto &[value, word] : kWords)
        if (word == raw) return value;
    return std::nullopt;
}

Line::Value nameValue(std::string_view name, NamedBy namedBy) {
    switch (namedBy) {
    case NamedBy::user:
    case NamedBy::ours:
        // Both are neutralised like a name but leave the line's mark alone.
        return UserWords{name};
    case NamedBy::model:
        return ModelWords{name};
    case NamedBy::outside:
        break;
    }
    // Standing after the switch, this also takes a value outside the enumerators.
    return Outside{name};
}

} // namespace brevane::text
