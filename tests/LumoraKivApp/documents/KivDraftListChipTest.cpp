// The reply sheet's list chip writes the person's list name in the list's own colour, on a light
// tint of it: in every list colour and both themes the words read, measured from the pixels.
#include "LumoraKivApp/lists/records/KivGroupAccent.hpp"
#include "LumoraKivApp/shell/KivTheme.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

const std::string kJordan = "+15550100111";

} // namespace

TEST(KivDraftListChip, ReadsInEveryListColourInBothThemes) {
    guiApp();
    for (const bool dark : {false, true})
        for (const lumora::KivGroupAccent accent : lumora::kAllGroupAccents) {
            SCOPED_TRACE(std::string(lumora::rawValue(accent)) + (dark ? " dark" : " light"));
            QmlPageHarness harness({QStringLiteral("--demo")});
            // The theme is one shared instance that outlives each harness, so it is set anew for
            // every combination before the page loads.
            KivTheme::instance().setDark(dark);
            KivAppState &state = harness.state();
            state.start();
            // This is a copy: the changes count only once setDispositions() hands it back, which
            // has to happen before the page is loaded.
            auto decisions = state.dispositions();
            ASSERT_FALSE(decisions.relationshipGroups.empty());
            auto &group = decisions.relationshipGroups.front();
            group.accent = accent;
            // The chip shows the person's primary group, so the recoloured group must also be made
            // this person's own.
            decisions.primaryGroupByHandle[kJordan] = group.id;
            state.setDispositions(decisions);
            ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/documents/KivDraftComposerView.qml"),
                                   {{QStringLiteral("handleID"), QString::fromStdString(kJordan)},
                                    {QStringLiteral("goal"), QStringLiteral("Send the revised deck")}},
                                   {980, 680}),
                      nullptr)
                << harness.warnings().join('\n').toStdString();
            harness.settle(100);
            QQuickItem *chip = harness.item(QStringLiteral("groupChip"));
            ASSERT_NE(chip, nullptr);
            // Checked before the contrast, because a hidden chip would have no pixels to fail and
            // the test would pass without measuring it.
            ASSERT_TRUE(chip->isVisible());
            const QStringList illegible = harness.contrastBreaches();
            EXPECT_TRUE(illegible.isEmpty()) << illegible.join('\n').toStdString();
        }
    // Back to light once all combinations have run, as later tests in the same process share the
    // theme.
    KivTheme::instance().setDark(false);
}
