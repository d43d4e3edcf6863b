// The document editor as it is drawn: a long title shows its second line whole, descenders
// included, and switching to the raw text warns of nothing, wide or narrow.
#include "tests/LumoraKivApp/documents/DocumentsTestEnv.hpp"
#include "tests/support/QmlPageHarness.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QRectF>

#include <string>

namespace {

using namespace lumora::test;

// Long enough to wrap past two lines even in the wide window, which the line count check below
// relies on.
const std::string kLongTitle = "Quarterly sponsorship proposal for the regional gaming league, "
                               "with pricing, deliverables, typography and a timeline for July";

TEST(KivDocumentEditorLooks, ALongTitleShowsTwoWholeLinesAndRawModeWarnsNothing) {
    // The wide size measures the title and then opens the raw text; the narrow one only opens the
    // raw text.
    for (const QSize size : {QSize{1100, 720}, QSize{640, 520}}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        guiApp();
        QmlPageHarness harness(QStringList{});
        // The 3000 letters without a space give the raw editor a stretch it cannot wrap between
        // words.
        const auto document = addDocument(harness.state(), kLongTitle, std::string(3000, 'y') + "\n\nend");
        // Selected before the page loads, so the view comes up with this document already open.
        harness.state().setSelectedDocumentID(document.id);
        ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/documents/KivDocumentsView.qml"), {}, size),
                  nullptr)
            << harness.warnings().join('\n').toStdString();
        harness.settle(50);

        // The bottom of the title's second line, from the laid-out characters themselves.
        QQuickItem *title = harness.item(QStringLiteral("titleField"));
        ASSERT_NE(title, nullptr);
        if (size.width() < 1000) {
            ASSERT_TRUE(harness.click(QStringLiteral("editButton")));
            harness.settle(50);
            EXPECT_TRUE(harness.isVisible(QStringLiteral("bodyField")));
            EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
            continue;
        }
        // With two lines or fewer, the height check below would pass without showing that a longer
        // title keeps its second line whole.
        ASSERT_GT(title->property("lineCount").toInt(), 2) << "the title wraps past two lines here";
        const int length = title->property("length").toInt();
        qreal firstTop = -1;
        qreal secondBottom = -1;
        // The first character sets the top of line one; the first one lying more than a pixel
        // lower is on line two, and its bottom is kept. With tops of 0 and then 30 and a line
        // height of 30, secondBottom becomes 60.
        for (int at = 0; at < length; ++at) {
            QRectF rect;
            QMetaObject::invokeMethod(title, "positionToRectangle", Q_RETURN_ARG(QRectF, rect),
                                      Q_ARG(int, at));
            if (firstTop < 0) firstTop = rect.top();
            if (rect.top() > firstTop + 1 && secondBottom < 0) secondBottom = rect.bottom();
        }
        // Still -1 if no character was found on a second line.
        ASSERT_GT(secondBottom, 0);
        // Half a pixel of slack absorbs fractional layout heights.
        EXPECT_GE(title->height() + 0.5, secondBottom) << "the second line's descenders are cut";

        ASSERT_TRUE(harness.click(QStringLiteral("editButton")));
        harness.settle(50);
        EXPECT_TRUE(harness.isVisible(QStringLiteral("bodyField")));
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    }
}

} // namespace
