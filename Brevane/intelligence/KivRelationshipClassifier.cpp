// Relationship categories: stored words, labels and the look of a ready-made group.
#include "Brevane/intelligence/KivRelationshipClassifier.hpp"

#include "Brevane/foundation/EnumWords.hpp"

namespace brevane::KivRelationshipClassifier {

namespace {

using Entry = std::pair<Category, std::string_view>;

constexpr EnumWords kRawValues{std::array<Entry, 5>{{
    {Category::talent, "talent"},
    {Category::sports, "sports"},
    {Category::brands, "brands"},
    {Category::media, "media"},
    {Category::business, "business"},
}}};

constexpr EnumWords kDisplayNames{std::array<Entry, 5>{{
    {Category::talent, "Talent & Clients"},
    {Category::sports, "Sports & Performance"},
    {Category::brands, "Brands & Partners"},
    {Category::media, "Media & Publicity"},
    {Category::business, "Business & Legal"},
}}};

constexpr EnumWords kSymbols{std::array<Entry, 5>{{
    {Category::talent, "star.fill"},
    {Category::sports, "figure.run"},
    {Category::brands, "sparkles"},
    {Category::media, "mic.fill"},
    {Category::business, "briefcase.fill"},
}}};

constexpr EnumWords kAccentWords{std::array<Entry, 5>{{
    {Category::talent, "plum"},
    {Category::sports, "forest"},
    {Category::brands, "coral"},
    {Category::media, "ocean"},
    {Category::business, "amber"},
}}};

} // namespace

std::string_view rawValue(Category category) { return kRawValues.word(category); }
std::optional<Category> categoryFromRaw(std::string_view raw) { return kRawValues.value(raw); }
std::string_view displayName(Category category) { return kDisplayNames.word(category); }
std::string_view suggestedSymbol(Category category) { return kSymbols.word(category); }
std::string_view suggestedAccentWord(Category category) { return kAccentWords.word(category); }

} // namespace brevane::KivRelationshipClassifier
