// The page tests' pixel contrast reading, on planted labels: the kit's on-accent ink reads on the
// accent in both themes, white on the dark accent does not, and large titles get the lower floor.
#include "LumoraKivApp/shell/KivTheme.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QUrl>

namespace {

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

struct Planted {
    const char *ink;  // a QML colour expression
    const char *fill; // the surface under the label
    int pixelSize;
    bool dark;
    bool breach;
};

// A label on a filled bubble on the page, as the Desk and the draft sheet draw them.
QString plantedPage(const Planted &p) {
    return QStringLiteral(
               "import QtQuick\nimport LumoraKiv\n"
               "Rectangle { color: KivTheme.paper\n"
               "  Rectangle { x: 20; y: 20; width: 360; height: 60; radius: 10; color: %1\n"
               "    Text { objectName: \"planted\"; anchors.centerIn: parent; text: \"Open in Messages\"\n"
               "      textFormat: Text.PlainText; font.pixelSize: %2; color: %3 } } }\n")
        .arg(QLatin1String(p.fill))
        .arg(p.pixelSize)
        .arg(QLatin1String(p.ink));
}

TEST(TextContrast, PlantedLabelsAreReadFromTheirPixels) {
    guiApp();
    const Planted cases[] = {
        {"KivTheme.onAccent", "KivTheme.accent", 13, false, false},
        {"KivTheme.onAccent", "KivTheme.accent", 13, true, false},
        {"\"white\"", "KivTheme.accent", 13, false, false},
        {"\"white\"", "KivTheme.accent", 13, true, true}, // 2.26:1
        {"KivTheme.ink", "KivTheme.paper", 11, false, false},
        {"KivTheme.mutedInk", "KivTheme.elevated", 11, true, false},
        {"\"#7e8188\"", "KivTheme.paper", 13, false, true},       // 3.6:1, body text
        {"\"#7e8188\"", "KivTheme.paper", 28, false, false},      // the same grey as a large title
        {"KivTheme.surface", "KivTheme.surface", 13, true, true}, // drawn, but not there to read
    };
    for (const Planted &p : cases) {
        SCOPED_TRACE(testing::Message()
                     << p.ink << " on " << p.fill << " at " << p.pixelSize << (p.dark ? " dark" : " light"));
        QmlPageHarness harness;
        KivTheme::instance().setDark(p.dark);
        const lumora::test::TempDir dir;
        QFile file(QString::fromStdString((dir / "Planted.qml").string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(plantedPage(p).toUtf8());
        file.close();
        ASSERT_NE(harness.load(QUrl::fromLocalFile(file.fileName()).toString(), {}, {400, 100}), nullptr)
            << harness.warnings().join('\n').toStdString();
        const QStringList breaches = harness.contrastBreaches();
        EXPECT_EQ(breaches.size(), p.breach ? 1 : 0) << breaches.join('\n').toStdString();
        if (p.breach && !breaches.isEmpty()) {
            EXPECT_TRUE(breaches.front().startsWith(QStringLiteral("planted")));
        }
    }
    KivTheme::instance().setDark(false);
}

TEST(TextContrast, TheKitInkOnAnAccentReadsInBothThemes) {
    for (bool dark : {false, true}) {
        const QColor accent = KivTheme::color(KivTheme::Role::accent, dark);
        EXPECT_GE(KivTheme::contrast(KivTheme::inkOn(accent), accent), 4.5) << dark;
        EXPECT_EQ(KivTheme::inkOn(accent),
                  KivTheme::color(KivTheme::Role::paper, dark)); // the page colour of that theme
    }
    EXPECT_NEAR(KivTheme::contrast(Qt::white, QColor(0x9EACD2)), 2.26, 0.01);
    EXPECT_NEAR(KivTheme::contrast(Qt::black, Qt::white), 21.0, 1e-9);
}

} // namespace
