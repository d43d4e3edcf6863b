// Who named a list or a type: its words and its value for a line.
#include "LumoraKivApp/lists/records/KivNamedBy.hpp"

#include <array>
#include <utility>

namespace lumora {

namespace {

constexpr std::array<std::pair<KivNamedBy, std::string_view>, 4> kWords{{{KivNamedBy::user, "user"},
                                                                         {KivNamedBy::ours, "ours"},
                                                                         {KivNamedBy::model, "model"},
                                                                         {KivNamedBy::outside, "outside"}}};

} // namespace

std::string_view rawValue(KivNamedBy namedBy) {
    for (const auto &[value, word] : kWords)
        if (value == namedBy) return word;
    // Reached only by a value that has no pair in the table.
    return "outside";
}

// The match is exact and case-sensitive. An unknown word gives nullopt rather than falling back to
// outside, so the caller decides what it means.
std::optional<KivNamedBy> namedByFromRaw(std::string_view raw) {
    for (const auto &[value, word] : kWords)
        if (word == raw) return value;
    return std::nullopt;
}

brevane::text::Line::Value nameValue(std::string_view name, KivNamedBy namedBy) {
    switch (namedBy) {
    case KivNamedBy::user:
    case KivNamedBy::ours:
        return brevane::text::UserWords{name};
    case KivNamedBy::model:
        return brevane::text::ModelWords{name};
    // Leaves the switch so that the final return serves both this case and a value matching no
    // case: whatever is not known to be ours, the user's or the model's counts as Outside.
    case KivNamedBy::outside:
        break;
    }
    return brevane::text::Outside{name};
}

} // namespace lumora
