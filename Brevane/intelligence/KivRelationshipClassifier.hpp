#pragma once
// Relationship categories of the keyword classifier and the suggestion record it returns.
// Immutable tables and plain values; safe from any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevane::KivRelationshipClassifier {

enum class Category { talent, sports, brands, media, business };

inline constexpr std::array<Category, 5> kAllCategories{Category::talent, Category::sports, Category::brands,
                                                        Category::media, Category::business};

std::string_view rawValue(Category category);
// Exact, case-sensitive match of the five words; nullopt for anything else.
std::optional<Category> categoryFromRaw(std::string_view raw);
std::string_view displayName(Category category); // "Talent & Clients"
// What a ready-made group of the category looks like: a symbol name and an accent word
// ("plum"); the application turns the word into its accent type.
std::string_view suggestedSymbol(Category category);
std::string_view suggestedAccentWord(Category category);

// One contact the classifier would file into a category.
struct Suggestion {
    std::string id; // stable for the same contact and category across runs
    std::string handleID;
    std::optional<std::string> displayName;
    Category category = Category::talent;
    std::vector<std::string> evidenceTerms; // at most three cue words, in cue-list order
    std::int64_t score = 0;                 // number of distinct cue words found

    bool operator==(const Suggestion &) const = default;
};

} // namespace brevane::KivRelationshipClassifier
