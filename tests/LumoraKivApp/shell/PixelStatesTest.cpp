// States a reader meets in the main window, judged from its drawn pixels: a button under the
// mouse and selected text read in both themes; a list name of 130 characters elides instead of
// pushing the person page's actions off a window of the smallest size; and a right-to-left
// locale lays the window out from the right.
#include "LumoraKivApp/shell/KivTheme.hpp"
#include "LumoraKivApp/support/KivDates.hpp"
#include "LumoraKivApp/support/KivUserLocale.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"
#include "tests/support/TextLegibility.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

const char *kPerson = "+15550100111";

QRect deviceRect(const QQuickItem *item, const QRectF &box, const QQuickWindow &window, const QImage &image) {
    const qreal scale = qreal(image.width()) / window.width();
    const QRectF scene = item->mapRectToScene(box);
    return QRect(
        QPoint(int(std::ceil(scene.left() * scale)), int(std::ceil(scene.top() * scale))),
        QPoint(int(std::floor(scene.right() * scale)) - 1, int(std::floor(scene.bottom() * scale)) - 1));
}

// The main window over the started sample workspace, in `dark`, showing `tab` or a person.
struct MainWindow {
    explicit MainWindow(bool dark, KivAppState::Tab tab, QSize size = {1180, 760}, bool person = false)
        : harness({QStringLiteral("--demo"), QStringLiteral("--demo-agent")}) {
        KivTheme::instance().setDark(dark);
        harness.state().start();
        harness.state().setTab(tab);
        if (person) harness.state().setDetail(KivAppState::PersonDetail{kPerson});
        loaded = harness.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml"), {}, size) != nullptr;
        // The window starts the sample workspace on its first page: the page is chosen after.
        harness.state().setTab(tab);
        if (person) harness.state().setDetail(KivAppState::PersonDetail{kPerson});
        harness.settle(50);
    }
    ~MainWindow() {
        KivTheme::instance().setDark(qEnvironmentVariable("LUMORA_TEST_DARK") == QLatin1String("1"));
    }
    MainWindow(const MainWindow &) = delete;
    MainWindow &operator=(const MainWindow &) = delete;

    QmlPageHarness harness;
    bool loaded = false;
};

TEST(PixelStates, AHoveredButtonReadsInBothThemes) {
    guiApp();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        MainWindow main(dark, KivAppState::Tab::desk);
        ASSERT_TRUE(main.loaded) << main.harness.warnings().join('\n').toStdString();
        QQuickItem *button = main.harness.item(QStringLiteral("refreshButton"));
        ASSERT_NE(button, nullptr);
        QTest::mouseMove(main.harness.window(), QPoint(2, 2));
        QTest::mouseMove(main.harness.window(),
                         button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        ASSERT_TRUE(main.harness.until([&] { return button->property("hovered").toBool(); }));
        const QImage image = main.harness.window()->grabWindow();
        const auto reading =
            lumora::test::readInk(image, deviceRect(button, QRectF(0, 0, button->width(), button->height()),
                                                    *main.harness.window(), image));
        // A symbol: 3:1 against its fill.
        EXPECT_GE(reading.ratio, 3.0)
            << reading.ink.name().toStdString() << " on " << reading.background.name().toStdString();
        EXPECT_NE(reading.background, KivTheme::instance().paper()) << "the hover is drawn";
    }
}

// Selected text in the Ask field: the kit's accent under its ink, never the style's white on blue.
TEST(PixelStates, SelectedTextReadsInBothThemes) {
    guiApp();
    const struct {
        const char *field;
        KivAppState::Tab tab;
        bool person;
        const char *opens; // a button that shows the field first
    } fields[] = {{"agentInput", KivAppState::Tab::agent, false, ""}};
    for (const bool dark : {false, true}) {
        for (const auto &f : fields) {
            SCOPED_TRACE(testing::Message() << f.field << (dark ? " dark" : " light"));
            MainWindow main(dark, f.tab, {1180, 760}, f.person);
            ASSERT_TRUE(main.loaded) << main.harness.warnings().join('\n').toStdString();
            if (*f.opens) {
                ASSERT_TRUE(main.harness.click(QLatin1String(f.opens)));
            }
            QQuickItem *field = main.harness.item(QLatin1String(f.field));
            ASSERT_NE(field, nullptr);
            ASSERT_TRUE(main.harness.until([&] { return field->isVisible(); }));
            field->setProperty("text", QStringLiteral("Who is waiting on me this week"));
            field->forceActiveFocus();
            QMetaObject::invokeMethod(field, "selectAll");
            main.harness.settle();
            const QImage image = main.harness.window()->grabWindow();
            const QRectF glyphs(
                field->property("leftPadding").toReal(), field->property("topPadding").toReal(),
                field->property("contentWidth").toReal(), field->property("contentHeight").toReal());
            const auto reading =
                lumora::test::readInk(image, deviceRect(field, glyphs, *main.harness.window(), image));
            EXPECT_GE(reading.ratio, 4.5)
                << reading.ink.name().toStdString() << " on " << reading.background.name().toStdString();
            EXPECT_EQ(reading.background, KivTheme::instance().accent()) << "the selection is the kit's";
        }
    }
}

// A list of 130 characters on the person page of a window at its smallest: the name elides, its
// ink stops before the actions and the four actions stay inside the window.
TEST(PixelStates, ALongListNameElidesBesideThePersonsActions) {
    guiApp();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QmlPageHarness harness;
        KivTheme::instance().setDark(dark);
        harness.state().start();
        harness.state().setDetail(KivAppState::PersonDetail{kPerson});
        ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml"), {}, {980, 680}),
                  nullptr)
            << harness.warnings().join('\n').toStdString();
        // Renamed once the window has started the sample workspace, which brings its own lists.
        auto decisions = harness.state().dispositions();
        for (auto &group : decisions.relationshipGroups)
            group.name = std::string(130, 'W');
        harness.state().setDispositions(decisions);
        harness.settle(50);
        QQuickItem *group = harness.item(QStringLiteral("personGroup"));
        ASSERT_TRUE(group && group->isVisible()) << "the person is in a list";
        EXPECT_EQ(group->property("text").toString().size(), 130);
        EXPECT_TRUE(group->property("truncated").toBool());
        QQuickWindow &window = *harness.window();
        qreal actionsLeft = window.width();
        for (const char *name :
             {"personAskButton", "personReplyButton", "personMessagesButton", "personMenuButton"}) {
            SCOPED_TRACE(name);
            const QQuickItem *button = harness.item(QLatin1String(name));
            ASSERT_NE(button, nullptr);
            const QRectF box = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            EXPECT_GE(box.left(), 0);
            EXPECT_LE(box.right(), window.width());
            actionsLeft = std::min(actionsLeft, box.left());
        }
        // The name's ink, read as what changes when it fades out, stops before the first action.
        const QImage shown = window.grabWindow();
        group->setOpacity(0);
        harness.settle();
        const QImage faded = window.grabWindow();
        const qreal scale = qreal(shown.width()) / window.width();
        int inkRight = -1;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) != faded.pixel(x, y)) inkRight = std::max(inkRight, x);
        EXPECT_GE(inkRight, 0) << "the name is drawn";
        EXPECT_LT(inkRight, actionsLeft * scale);
        group->setOpacity(1);
        const QStringList illegible = harness.contrastBreaches();
        EXPECT_TRUE(illegible.isEmpty()) << illegible.join('\n').toStdString();
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    }
    KivTheme::instance().setDark(qEnvironmentVariable("LUMORA_TEST_DARK") == QLatin1String("1"));
}

// The user's locale sets the layout direction once for the application: right to left for the
// right-to-left scripts.
TEST(PixelStates, TheLayoutDirectionFollowsTheLocalesScript) {
    guiApp();
    const std::string before = lumora::KivDates::localeID();
    const struct {
        const char *locale;
        Qt::LayoutDirection direction;
    } cases[] = {{"ar_EG", Qt::RightToLeft}, {"he_IL", Qt::RightToLeft}, {"fa_IR", Qt::RightToLeft},
                 {"ur_PK", Qt::RightToLeft}, {"de_DE", Qt::LeftToRight}, {"en_US", Qt::LeftToRight}};
    for (const auto &c : cases) {
        lumora::KivUserLocale::apply(c.locale);
        EXPECT_EQ(QGuiApplication::layoutDirection(), c.direction) << c.locale;
    }
    lumora::KivUserLocale::apply(before);
}

// An Arabic locale: the sidebar stands at the window's right, the page to its left, the refresh
// button in the page's top left corner; texts keep to the right and the window keeps the rules.
TEST(PixelStates, AnArabicLocaleLaysTheWindowOutFromTheRight) {
    guiApp();
    const std::string before = lumora::KivDates::localeID();
    lumora::KivUserLocale::apply(lumora::KivUserLocale::fromEnvironment(
        [](const char *key) { return std::string_view(key) == "LANG" ? "ar_EG.UTF-8" : nullptr; }));
    {
        MainWindow main(false, KivAppState::Tab::desk);
        ASSERT_TRUE(main.loaded) << main.harness.warnings().join('\n').toStdString();
        const qreal width = main.harness.window()->width();
        const auto box = [&](const char *name) {
            const QQuickItem *item = main.harness.item(QLatin1String(name));
            return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
        };
        EXPECT_GT(box("sidebar").left(), width / 2);
        EXPECT_LT(box("contentColumn").left(), box("sidebar").left());
        EXPECT_LT(box("refreshButton").right(), width / 2);
        // The sidebar's page buttons reach the window's right edge.
        EXPECT_GT(box("tabButton_desk").right(), width - 30);
    }
    // On every page a text with room to spare keeps to the leading edge, the right, and the window
    // keeps the page rules.
    for (const auto tab : {KivAppState::Tab::desk, KivAppState::Tab::contacts, KivAppState::Tab::agent,
                           KivAppState::Tab::relationships, KivAppState::Tab::documents}) {
        MainWindow main(false, tab);
        ASSERT_TRUE(main.loaded) << main.harness.warnings().join('\n').toStdString();
        QStringList leftKept;
        for (const QQuickItem *item : main.harness.allItems()) {
            const bool text = item->inherits("QQuickText") || item->inherits("QQuickTextEdit");
            if (!text || !item->isVisible() || item->property("text").toString().isEmpty()) continue;
            if (item->width() <= item->property("contentWidth").toReal() + 1) continue;
            // Left as laid out: neither kept to the leading edge nor set at the trailing one.
            if (item->property("horizontalAlignment").toInt() == Qt::AlignLeft &&
                item->property("effectiveHorizontalAlignment").toInt() == Qt::AlignLeft)
                leftKept << item->property("text").toString().left(40);
        }
        EXPECT_TRUE(leftKept.isEmpty()) << leftKept.join('\n').toStdString();
        const QStringList illegible = main.harness.contrastBreaches();
        EXPECT_TRUE(illegible.isEmpty()) << illegible.join('\n').toStdString();
        EXPECT_TRUE(main.harness.warnings().isEmpty()) << main.harness.warnings().join('\n').toStdString();
    }
    lumora::KivUserLocale::apply(before);
}

} // namespace
