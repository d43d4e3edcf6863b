#pragma once
// The keyword classifier: which relationship category a contact belongs to, from cue words in
// the recent messages of both sides, without any model call. Immutable tables (built once, on
// first use from any thread) and pure functions; safe from any thread.
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"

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

// At most one suggestion per thread, in thread order, then sorted (stably) by score, highest
// first, and equal scores by name (the handle when there is none) in code-point order. Spam-like
// handles, threads with fewer than 3 of the user's messages, weak evidence (one cue word) and
// ties between categories give none. Cue words count from the last 240 messages within 365 days
// of now.
std::vector<Suggestion> suggestions(const std::vector<ContactThread> &threads, Date now);

// "relationship-" and the FNV-1a 64 digest of "<handle>|<raw value>": the same on every run, so
// a dismissed suggestion stays dismissed.
std::string stableID(std::string_view handle, Category category);

} // namespace brevane::KivRelationshipClassifier
