// The design kit: theme values per appearance, the mark's drawing and motions, monogram
// letters, the calendar tile's texts, symbols and the brand image.
#include "LumoraKivApp/shell/KivAppearance.hpp"
#include "LumoraKivApp/shell/KivBrandIcons.hpp"
#include "LumoraKivApp/shell/KivCalendarTile.hpp"
#include "LumoraKivApp/shell/KivMark.hpp"
#include "LumoraKivApp/shell/KivMonogram.hpp"
#include "LumoraKivApp/shell/KivSymbol.hpp"
#include "LumoraKivApp/shell/KivTheme.hpp"
#include "LumoraKivApp/shell/KivWorlds.hpp"
#include "tests/LumoraKivApp/shell/SettingsPageModels.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <set>

namespace {

using lumora::test::guiApp;

TEST(KivTheme, PaperFollowsTheAppearance) {
    EXPECT_EQ(KivTheme::color(KivTheme::Role::paper, false), QColor(0xF7, 0xF6, 0xF2));
    EXPECT_EQ(KivTheme::color(KivTheme::Role::paper, true), QColor(0x14, 0x15, 0x18));
}

TEST(KivTheme, SwitchingAppearanceNotifiesOnlyOnChange) {
    guiApp();
    // The theme is one object shared by the whole process, so a test sets the appearance it needs
    // instead of relying on what an earlier one left.
    KivTheme &theme = KivTheme::instance();
    // Done before connecting, so a switch to light here is not counted.
    theme.setDark(false);
    int changes = 0;
    auto connection = QObject::connect(&theme, &KivTheme::changed, [&] { ++changes; });
    theme.setDark(true);
    theme.setDark(true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(theme.paper(), QColor(0x14, 0x15, 0x18));
    // Puts the light appearance back for whatever runs next in this process.
    theme.setDark(false);
    // The slot writes to the local `changes` and the theme outlives this test, so a connection
    // left behind would write to a dead variable.
    QObject::disconnect(connection);
}

TEST(KivTheme, GroupAccents) {
    guiApp();
    KivTheme &theme = KivTheme::instance();
    // Set before the table is built, because the table reads accent() and warm() from the theme as
    // it stands at that moment.
    theme.setDark(false);
    struct Case {
        const char *word;
        QColor expected;
    };
    // A word that names no accent falls back to the theme's own: "purple" gets the same colour as
    // "forest".
    const Case cases[] = {
        {"forest", theme.accent()},
        {"amber", theme.warm()},
        {"plum", QColor::fromRgbF(0.47F, 0.32F, 0.57F)},
        {"purple", theme.accent()}, // not an accent word
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(theme.groupAccent(QString::fromLatin1(c.word)), c.expected);
    }
}

TEST(KivAppearance, PaletteLightness) {
    // A palette made from one colour uses it for the button and the window and derives the rest,
    // so a single grey is enough to make it dark or light.
    EXPECT_TRUE(KivAppearance::paletteIsDark(QPalette(QColor(0x20, 0x20, 0x20))));
    EXPECT_FALSE(KivAppearance::paletteIsDark(QPalette(QColor(0xEE, 0xEE, 0xEE))));
}

TEST(KivMark, HalvesAreClippedToTheirBands) {
    const QColor ink(Qt::black);
    const QColor accent(Qt::blue);
    QImage image(100, 100, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and the cases below expect untouched ones to be fully
    // transparent.
    image.fill(Qt::transparent);
    {
        // The painter has a block of its own so that it has finished before the pixels are read.
        QPainter painter(&image);
        // On an edge of 100, waterline 0.5 falls at y = 50 and displacement 0.08 moves the accent
        // disc 8 pixels right of the ink disc, from x = 26 to 34. The last two values shift the
        // discs vertically, here not at all.
        KivMark::draw(painter, 100, {0.5, 0.08, 0, 0}, ink, accent);
    }
    struct Case {
        int x;
        int y;
        QColor expected;
    };
    // Ink disc: square at (26, 26), edge 48, kept above y = 50; accent: square at (34, 26).
    const Case cases[] = {
        {30, 45, ink},                     // inside the ink disc only
        {40, 60, accent},                  // inside both discs, below the waterline
        {30, 55, QColor(Qt::transparent)}, // ink disc there is cut off; outside the accent disc
        {78, 45, QColor(Qt::transparent)}, // accent disc there is above its band
        {78, 55, accent},
        {50, 20, QColor(Qt::transparent)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // The packed value includes alpha, which tells black ink from a transparent pixel. Exact
        // equality works because the sampled points lie some pixels away from the discs' edges and
        // the waterline, where smoothing could blend colours.
        EXPECT_EQ(image.pixelColor(c.x, c.y).rgba(), c.expected.rgba());
    }
}

TEST(KivMark, MotionsFollowTheClock) {
    struct Case {
        const char *name;
        KivMark::Shape shape;
        KivMark::Shape expected;
    };
    // Half a breath is 2.3 s, so a cycle lasts 4.6 s, and 4600 s is a thousand whole cycles that
    // must land on phase 0 again. Surfacing reaches its half at 1.2 s, moving the discs from -0.40
    // to 0.25.
    const Case cases[] = {
        {"breathing, phase 0", KivMark::breathing(0), {0.38, 0.08, 0, 0}},
        {"breathing, phase 1/2", KivMark::breathing(2.3), {0.56, 0.08, 0, 0}},
        {"breathing, next cycle", KivMark::breathing(4.6 * 1000), {0.38, 0.08, 0, 0}},
        {"surfacing, phase 0", KivMark::surfacing(0), {0.44, 0.08, -0.40, -0.40}},
        {"surfacing, phase 1/2", KivMark::surfacing(1.2), {0.44, 0.08, 0.25, 0.25}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.shape.waterline, c.expected.waterline, 1e-6);
        EXPECT_NEAR(c.shape.displacement, c.expected.displacement, 1e-6);
        EXPECT_NEAR(c.shape.dyUpper, c.expected.dyUpper, 1e-6);
        // The lower disc trails by 0.05 s, so it is only near its partner.
        EXPECT_NEAR(c.shape.dyLower, c.expected.dyLower, 0.01);
    }
}

TEST(KivMonogram, Initials) {
    struct Case {
        const char *name;
        const char *expected;
    };
    // At most two words count ("jo ann bell" gives JA), and leading punctuation or digits yield no
    // letter. Neither a hyphen nor a tab starts a new word. Upper-casing ß makes two letters,
    // hence SS. Its literal is split because the "e" after \x9F would be read as another hex
    // digit.
    const Case cases[] = {
        {"alex kim", "AK"},
        {"jo ann bell", "JA"},
        {"  sam  ", "S"},
        {"(sam) ray", "SR"},
        {"42 main", "M"},
        {"+1 (415) 555-0100", ""},
        {"jean-luc", "J"},
        {"\xC3\x9F"
         "en",
         "SS"}, // ß
        {"tab\tseparated", "T"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KivMonogram::initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected));
    }
}

TEST(KivCalendarTile, WeekdayAndDay) {
    // A fixed locale keeps the expected "SUN" independent of the machine's language.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(KivCalendarTile::weekday(QDate(2026, 12, 13), english), QStringLiteral("SUN"));
    // A one-digit day has no leading zero.
    EXPECT_EQ(KivCalendarTile::day(QDate(2026, 12, 7)), QStringLiteral("7"));
    EXPECT_EQ(KivCalendarTile::day(QDate(2026, 12, 31)), QStringLiteral("31"));
}

TEST(KivSymbol, NamesMapToGlyphs) {
    EXPECT_EQ(KivSymbol::codepoint(QStringLiteral("person.2")), char32_t{0xF00E});
    EXPECT_EQ(KivSymbol::codepoint(QStringLiteral("gearshape")), char32_t{0xF493});
    // An unknown name gives no value rather than a substitute glyph, which is what the test below
    // relies on to catch misspelt names.
    EXPECT_EQ(KivSymbol::codepoint(QStringLiteral("no.such.symbol")), std::nullopt);
}

// Every symbol name a page writes (`name:` or `symbol:` lines, both sides of a choice) and every
// world's list symbol has a glyph: an unknown name draws nothing.
TEST(KivSymbol, EveryNameThePagesUseHasAGlyph) {
    guiApp();
    std::set<QString> names;
    // Takes the rest of the line after the key, so both results of a conditional expression are
    // seen.
    const QRegularExpression line(QStringLiteral(R"(\b(?:name|symbol):[^\n]*)"));
    // The raw string needs the `re` delimiter because the pattern itself contains a closing
    // parenthesis followed by a quote.
    const QRegularExpression quoted(QStringLiteral(R"re("([a-z0-9]+(?:\.[a-z0-9]+)*)")re"));
    // A state compared with a text ("failed" in `x === "failed" ? …`) is no symbol.
    const QRegularExpression comparison(QStringLiteral(R"re([=!]==?\s*"[^"]*")re"));
    QDirIterator files(QStringLiteral(":/LumoraKiv"), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Comparisons are cut out before quoted names are collected: `name: x === "failed" ?
        // "circle" : "person.2"` adds circle and person.2 but not failed.
        for (auto lines = line.globalMatch(text); lines.hasNext();)
            for (auto q = quoted.globalMatch(lines.next().captured(0).remove(comparison)); q.hasNext();)
                names.insert(q.next().captured(1));
    }
    // These symbols come from C++ data, so the scan of the pages cannot be relied on to find them.
    for (const auto &world : lumora::KivWorlds::all())
        for (const auto &slice : world.slices)
            names.insert(QString::fromStdString(slice.symbol));
    // Guards against an empty set, with which the loop below would pass without checking a single
    // name.
    EXPECT_TRUE(names.count(QStringLiteral("circle")));
    for (const auto &name : names)
        EXPECT_TRUE(KivSymbol::codepoint(name).has_value()) << name.toStdString();
}

TEST(KivBrandIcons, WhatsAppIsDrawnOnceAt256) {
    guiApp();
    const QImage &image = KivBrandIcons::whatsapp();
    if (KivSymbol::fontFamily().isEmpty()) {
        EXPECT_TRUE(image.isNull()); // no icon font: no logo, callers fall back
        return;
    }
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(256, 256));
    // Comparing addresses shows that a second call returns the same stored image instead of
    // drawing another.
    EXPECT_EQ(&KivBrandIcons::whatsapp(), &image);
    // Two points are summed so that one of them may fall in a gap of the drawing.
    EXPECT_GT(qAlpha(image.pixel(128, 128)) + qAlpha(image.pixel(100, 128)), 0);
}

// Settings draws the logo itself in the WhatsApp row; the symbol stands in only without it.
TEST(KivBrandIcons, SettingsShowsTheWhatsAppLogo) {
    guiApp();
    lumora::test::QmlPageHarness harness;
    ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/shell/KivIntegrationsPane.qml"),
                           lumora::test::SettingsPageModels::properties(
                               lumora::test::SettingsPageModels::Look::fresh)),
              nullptr);
    const bool logo = !KivBrandIcons::whatsapp().isNull();
    EXPECT_EQ(harness.isVisible(QStringLiteral("whatsappLogo")), logo);
    EXPECT_EQ(harness.isVisible(QStringLiteral("whatsappFallbackSymbol")), !logo);
    if (!logo) return;
    QQuickItem *item = harness.item(QStringLiteral("whatsappLogo"));
    const QImage shot = harness.window()->grabWindow();
    // The grabbed image is in device pixels and item geometry in logical ones. If an 800-wide
    // window gives a 1600-wide image, the scale is 2 and a box starting at 10 is searched from 20.
    const qreal scale = qreal(shot.width()) / harness.window()->width();
    int green = 0;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (int y = int(box.top() * scale); y < int(box.bottom() * scale); ++y)
        for (int x = int(box.left() * scale); x < int(box.right() * scale); ++x)
            if (shot.pixelColor(x, y) == QColor(0x25, 0xD3, 0x66)) ++green;
    // Only exact matches are counted, so blended edge pixels do not help reach the threshold.
    EXPECT_GT(green, 20) << "the brand green is on screen";
}

} // namespace
