#pragma once
// The colour word of a relationship group or a starter list. Immutable tables; any thread.
#include <array>
#include <optional>
#include <string_view>

namespace lumora {

enum class KivGroupAccent { forest, ocean, amber, plum, coral, slate };

// Every accent in the order pickers offer them (type proposals cycle through it).
inline constexpr std::array<KivGroupAccent, 6> kAllGroupAccents{
    KivGroupAccent::forest, KivGroupAccent::ocean, KivGroupAccent::amber,
    KivGroupAccent::plum,   KivGroupAccent::coral, KivGroupAccent::slate};

std::string_view rawValue(KivGroupAccent accent);
// Exact, case-sensitive match; nullopt for any other word.
std::optional<KivGroupAccent> groupAccentFromRaw(std::string_view raw);

} // namespace lumora
