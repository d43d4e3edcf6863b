// The People overview's four counts keep their labels whole at every width the tab takes: four
// across on a wide card, two by two on a narrow one.
#include "LumoraKivApp/people/KivContactsModel.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>

namespace {

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

// Loads the real card from the QML resources at each width and then reads the laid-out items, so
// the widths between 440 and 620, where the columns change, are not pinned down here.
TEST(KivPeopleOverviewCard, LabelsStayWholeFromNarrowToWide) {
    guiApp();
    const struct {
        int width;
        int columns;
    } cases[] = {{360, 2}, {440, 2}, {620, 4}, {900, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        QmlPageHarness harness;
        KivContactsModel model;
        ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/people/KivPeopleOverviewCard.qml"),
                               {{QStringLiteral("model"), QVariant::fromValue(&model)}}, {c.width, 200}),
                  nullptr);
        harness.settle(20);
        int labels = 0;
        for (QQuickItem *item : harness.allItems()) {
            if (item->objectName() != QLatin1String("peopleMetricLabel")) continue;
            ++labels;
            // Both checks are needed: a label that wraps onto a second line is not truncated, and
            // a label cut short still has one line.
            EXPECT_FALSE(item->property("truncated").toBool())
                << item->property("text").toString().toStdString();
            EXPECT_EQ(item->property("lineCount").toInt(), 1)
                << item->property("text").toString().toStdString();
        }
        // Without this count the loop above would pass even if no item carried the label's object
        // name.
        EXPECT_EQ(labels, 4);
        const QQuickItem *first = harness.item(QStringLiteral("peopleMetric_relationships"));
        const QQuickItem *third = harness.item(QStringLiteral("peopleMetric_needYou"));
        ASSERT_TRUE(first && third);
        // The third metric sits below the first only in two columns; with four across they share a
        // row and the comparison is false.
        EXPECT_EQ(third->y() > first->y(), c.columns == 2) << "two by two only when narrow";
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    }
}

} // namespace
