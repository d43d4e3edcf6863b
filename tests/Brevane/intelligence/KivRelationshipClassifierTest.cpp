#include <gtest/gtest.h>

#include <string>

#include "Brevane/intelligence/KivRelationshipClassifier.hpp"

using namespace brevane::KivRelationshipClassifier;

TEST(KivRelationshipClassifierCategory, WordsLabelsAndGroupLook) {
    struct Row {
        Category category;
        const char *raw, *displayName, *symbol, *accent;
    };
    const Row table[] = {
        {Category::talent, "talent", "Talent & Clients", "star.fill", "plum"},
        {Category::sports, "sports", "Sports & Performance", "figure.run", "forest"},
        {Category::brands, "brands", "Brands & Partners", "sparkles", "coral"},
        {Category::media, "media", "Media & Publicity", "mic.fill", "ocean"},
        {Category::business, "business", "Business & Legal", "briefcase.fill", "amber"},
    };
    ASSERT_EQ(kAllCategories.size(), std::size(table));
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const Row &row = table[i];
        EXPECT_EQ(kAllCategories[i], row.category) << "all cases in table order";
        EXPECT_EQ(rawValue(row.category), row.raw);
        EXPECT_EQ(categoryFromRaw(row.raw), row.category);
        EXPECT_EQ(displayName(row.category), row.displayName);
        EXPECT_EQ(suggestedSymbol(row.category), row.symbol);
        EXPECT_EQ(suggestedAccentWord(row.category), row.accent);
    }
    for (const char *word : {"Talent", "SPORTS", " media", "media ", "", "Talent & Clients", "other"})
        EXPECT_EQ(categoryFromRaw(word), std::nullopt) << '"' << word << '"';
}
