// Group accent words.
#include "LumoraKivApp/lists/records/KivGroupAccent.hpp"

#include "Brevane/foundation/EnumWords.hpp"

#include <utility>

namespace lumora {

namespace {

// Both directions read this one table. A new accent needs a pair here and a larger array size,
// besides its place in kAllGroupAccents.
constexpr brevane::EnumWords kWords{std::array<std::pair<KivGroupAccent, std::string_view>, 6>{{
    {KivGroupAccent::forest, "forest"},
    {KivGroupAccent::ocean, "ocean"},
    {KivGroupAccent::amber, "amber"},
    {KivGroupAccent::plum, "plum"},
    {KivGroupAccent::coral, "coral"},
    {KivGroupAccent::slate, "slate"},
}}};

} // namespace

std::string_view rawValue(KivGroupAccent accent) { return kWords.word(accent); }
// No word appears twice, so a word from rawValue() reads back as the same accent.
std::optional<KivGroupAccent> groupAccentFromRaw(std::string_view raw) { return kWords.value(raw); }

} // namespace lumora
