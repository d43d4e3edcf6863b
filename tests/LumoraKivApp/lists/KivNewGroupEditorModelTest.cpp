// The new group editor's choices and its Create.
#include "tests/LumoraKivApp/lists/ListsPageState.hpp"

#include "LumoraKivApp/lists/KivNewGroupEditorModel.hpp"

#include <gtest/gtest.h>

using lumora::test::ListsPageState;

TEST(NewGroupEditor, StartsWithTheFirstSymbolAndSlate) {
    KivNewGroupEditorModel model;
    EXPECT_EQ(model.symbol(), QStringLiteral("person.2.fill"));
    EXPECT_EQ(model.accent(), QStringLiteral("slate"));
    EXPECT_EQ(model.symbols().size(), 8);
    // The order counts in this comparison. Slate comes last in the list and is still the default,
    // so the starting accent is not simply the first one.
    EXPECT_EQ(model.accents(), (QStringList{"forest", "ocean", "amber", "plum", "coral", "slate"}));
    EXPECT_FALSE(model.canCreate());
}

TEST(NewGroupEditor, BlankNamesCreateNothing) {
    ListsPageState env;
    KivNewGroupEditorModel model;
    model.setProperty("appState", QVariant::fromValue(&env.state()));
    // The last name mixes a newline, a tab and U+2028, the Unicode line separator, so blank means
    // more than ASCII spaces.
    for (const QString &name : {QString(), QStringLiteral("   "), QStringLiteral(" \n\t \u2028")}) {
        model.setName(name);
        EXPECT_FALSE(model.canCreate());
        // Called although canCreate() is false: create() has to refuse a blank name by itself and
        // report it.
        EXPECT_FALSE(model.create());
    }
    EXPECT_TRUE(env.state().dispositions().relationshipGroups.empty());
}

TEST(NewGroupEditor, CreatesTheTrimmedNameWithTheChoices) {
    ListsPageState env;
    KivNewGroupEditorModel model;
    model.setProperty("appState", QVariant::fromValue(&env.state()));
    model.setAccent(QStringLiteral("coral"));
    model.setSymbol(QStringLiteral("heart.fill"));
    model.setSymbol(QStringLiteral("not.offered")); // ignored
    model.setName(QStringLiteral("  Core Team  "));
    ASSERT_TRUE(model.create());
    ASSERT_TRUE(model.create()); // the same name again: two groups
    // Read after both calls, so the size of 2 shows that nothing merges or rejects equal names.
    const auto &groups = env.state().dispositions().relationshipGroups;
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_EQ(groups[0].name, "Core Team");
    EXPECT_EQ(groups[0].symbol, "heart.fill");
    EXPECT_EQ(groups[0].accent, lumora::KivGroupAccent::coral);
    // A group made in the editor carries no category.
    EXPECT_FALSE(groups[0].category.has_value());
}
