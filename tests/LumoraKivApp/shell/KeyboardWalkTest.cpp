// Keyboard walks over the real windows, judged from their pixels as a keyboard user sees them:
// Tab after Tab, the control that takes the focus is drawn (no stop on a hidden or faded one),
// wholly in sight, and a ring appears on all four sides of it reading at least 3:1 against the
// page under it, in both themes; Escape gives the focus back to the control that opened a
// menu or a sheet; Tab leaves the reply editor; the Settings window closes on Escape and Ctrl+W.
#include "LumoraKivApp/shell/KivTheme.hpp"
#include "tests/LumoraKivApp/shell/SettingsPageModels.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

QString describe(const QQuickItem *item) {
    if (!item) return QStringLiteral("nothing");
    QString name = item->objectName();
    if (name.isEmpty()) name = QString::fromLatin1(item->metaObject()->className());
    for (QObject *child : item->children())
        if (child->inherits("QQuickAccessibleAttached"))
            return name + QStringLiteral(" \"") + child->property("name").toString() + QLatin1Char('"');
    return name;
}

double shownOpacity(const QQuickItem *item) {
    double opacity = 1;
    for (const QQuickItem *p = item; p; p = p->parentItem())
        opacity *= p->isVisible() ? p->opacity() : 0;
    return opacity;
}

// The control's drawn box in the scene: its insets left out.
QRectF drawnBox(const QQuickItem *item) {
    const auto inset = [&](const char *name) { return item->property(name).toReal(); };
    return item->mapRectToScene(QRectF(inset("leftInset"), inset("topInset"),
                                       item->width() - inset("leftInset") - inset("rightInset"),
                                       item->height() - inset("topInset") - inset("bottomInset")));
}

// The part of the box the window shows: inside the window and every view that clips it.
QRectF visiblePart(const QQuickItem *item, const QQuickWindow &window) {
    QRectF box = drawnBox(item).intersected(QRectF(0, 0, window.width(), window.height()));
    for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem())
        if (p->clip()) box = box.intersected(p->mapRectToScene(QRectF(0, 0, p->width(), p->height())));
    return box;
}

// The sides of `box` that show no ring (a ring cut by its view or the window leaves some out):
// scanning out from the middle of a side, up to 8 px, for a pixel the ring changed to one at
// least 3:1 against the page under it (`bare`, the same frame grabbed without the ring).
QStringList unringedSides(const QImage &bare, const QImage &after, const QRectF &box, qreal scale) {
    const QPointF centre = box.center();
    const struct {
        const char *name;
        QPointF from;
        QPointF step;
    } sides[] = {{"left", {box.left(), centre.y()}, {-1, 0}},
                 {"right", {box.right(), centre.y()}, {1, 0}},
                 {"top", {centre.x(), box.top()}, {0, -1}},
                 {"bottom", {centre.x(), box.bottom()}, {0, 1}}};
    QStringList unringed;
    for (const auto &side : sides) {
        bool ringed = false;
        for (qreal d = 0.5; d <= 8 && !ringed; d += 0.5) {
            const QPoint at = ((side.from + side.step * d) * scale).toPoint();
            if (!after.rect().contains(at) || !bare.rect().contains(at)) break;
            ringed = KivTheme::contrast(QColor(after.pixel(at)), QColor(bare.pixel(at))) >= 3.0;
        }
        if (!ringed) unringed << QLatin1String(side.name);
    }
    return unringed;
}

// Tabs through the window from where its focus is until it comes back round to the first stop
// (or `limit` stops), checking every stop; `at` runs on each after the checks. The stops' names.
QStringList walk(QmlPageHarness &h, int limit, const std::function<void(QQuickItem *)> &at = {}) {
    QQuickWindow &window = *h.window();
    QStringList stops;
    const QQuickItem *first = nullptr;
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(&window, Qt::Key_Tab);
        QQuickItem *item = window.activeFocusItem();
        if (!item) {
            ADD_FAILURE() << "Tab left the focus nowhere after "
                          << stops.join(QStringLiteral(", ")).toStdString();
            break;
        }
        if (item == first) break;
        if (!first) first = item;
        const std::string name = describe(item).toStdString();
        stops << describe(item);
        SCOPED_TRACE(name);
        // A control drawn only while it is in use eases in: the stop is judged once it is there.
        (void)h.until([&] { return shownOpacity(item) >= 1.0 && h.popupsAtRest(); }, 2000);
        EXPECT_GE(shownOpacity(item), 1.0) << "a stop on a control that is not drawn";
        const QRectF box = drawnBox(item);
        const QRectF seen = visiblePart(item, window);
        // A stop inside a scrolled view is scrolled wholly into sight, with room for its ring.
        EXPECT_GE(seen.width() * seen.height(), 0.99 * box.width() * box.height())
            << "a stop partly out of sight";
        const QImage after = window.grabWindow();
        const qreal scale = qreal(after.width()) / window.width();
        QQuickItem *ring = h.item(QStringLiteral("focusRing"));
        QImage bare;
        if (ring) {
            ring->setVisible(false);
            bare = window.grabWindow();
            ring->setVisible(true);
        }
        const QStringList unringed = unringedSides(bare, after, box, scale);
        EXPECT_TRUE(unringed.isEmpty())
            << "no ring drawn on the " << unringed.join(QStringLiteral(", ")).toStdString()
            << " of the stop at " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height()
            << "; ring "
            << (ring ? QStringLiteral("%1 at %2,%3 %4x%5")
                           .arg(shownOpacity(ring))
                           .arg(ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height())).x())
                           .arg(ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height())).y())
                           .arg(ring->width())
                           .arg(ring->height())
                           .toStdString()
                     : std::string("missing"));
        if (at) at(item);
    }
    return stops;
}

// Space on the stop opens its menu or sheet; Escape closes it and the focus is back on the stop.
void opensAndReturns(QmlPageHarness &h, QQuickItem *opener) {
    SCOPED_TRACE("Escape from what " + describe(opener).toStdString() + " opened");
    const auto opened = [&] {
        for (QObject *popup : h.popups())
            if (popup->property("opened").toBool()) return true;
        return false;
    };
    QTest::keyClick(h.window(), Qt::Key_Space);
    ASSERT_TRUE(h.until(opened));
    QTest::keyClick(h.window(), Qt::Key_Escape);
    ASSERT_TRUE(h.until([&] { return !opened() && h.popupsAtRest(); }));
    EXPECT_EQ(h.window()->activeFocusItem(), opener) << describe(h.window()->activeFocusItem()).toStdString();
}

struct WalkPage {
    const char *name;
    const char *tab;    // the sidebar's button
    const char *shows;  // an item of the page, there once it is shown
    const char *opener; // the objectName prefix of a stop whose menu or sheet Escape closes
};

const WalkPage kWalkPages[] = {
    {"Today", "tabButton_desk", "deskView", "rowMenuButton_"},
    {"People", "tabButton_contacts", "peopleList", "peopleRowMenuButton_"},
    {"Lists", "tabButton_relationships", "relationshipsWorkspace", "newListButton"},
    {"Documents", "tabButton_documents", "documentEditor", "moreButton"},
    {"Ask", "tabButton_agent", "agentTranscript", ""},
};

TEST(KeyboardWalk, EveryStopIsDrawnAndRingedAndEscapeGivesTheFocusBack) {
    guiApp();
    for (const bool dark : {false, true}) {
        for (const WalkPage &page : kWalkPages) {
            SCOPED_TRACE(testing::Message() << page.name << (dark ? " dark" : " light"));
            QmlPageHarness harness({QStringLiteral("--demo"), QStringLiteral("--demo-agent")});
            KivTheme::instance().setDark(dark);
            harness.state().start();
            harness.state().setSelectedDocumentID(harness.state().documentList().at(0).id);
            ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml")), nullptr)
                << harness.warnings().join('\n').toStdString();
            harness.settle(50);
            ASSERT_TRUE(harness.click(QLatin1String(page.tab)));
            ASSERT_TRUE(harness.until([&] { return harness.isVisible(QLatin1String(page.shows)); }));
            bool returned = !*page.opener;
            const QStringList stops = walk(harness, 160, [&](QQuickItem *item) {
                if (returned || !item->objectName().startsWith(QLatin1String(page.opener))) return;
                returned = true;
                opensAndReturns(harness, item);
            });
            EXPECT_GT(stops.size(), 6) << stops.join(QStringLiteral(", ")).toStdString();
            EXPECT_TRUE(returned) << "no stop " << page.opener << " in "
                                  << stops.join(QStringLiteral(", ")).toStdString();
            EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
        }
    }
    KivTheme::instance().setDark(qEnvironmentVariable("LUMORA_TEST_DARK") == QLatin1String("1"));
}

TEST(KeyboardWalk, SettingsIsWalkedAndClosesByKeyboard) {
    guiApp();
    using Look = lumora::test::SettingsPageModels::Look;
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } closers[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    for (const auto &closer : closers) {
        SCOPED_TRACE(closer.name);
        QmlPageHarness harness;
        ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/shell/KivSettingsWindow.qml"),
                               lumora::test::SettingsPageModels::properties(Look::connected), {500, 640}),
                  nullptr)
            << harness.warnings().join('\n').toStdString();
        harness.settle(50);
        const QStringList stops = walk(harness, 60);
        EXPECT_GT(stops.size(), 2) << stops.join(QStringLiteral(", ")).toStdString();
        ASSERT_TRUE(harness.window()->isVisible());
        QTest::keyClick(harness.window(), closer.key, closer.modifiers);
        EXPECT_TRUE(harness.until([&] { return !harness.window()->isVisible(); }));
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    }
}

// A stop scrolled back into sight stays clear of the controls fixed over the page: once Tab has
// scrolled Lists down, Shift+Tab back to "New list" leaves it and its ring below Refresh.
TEST(KeyboardWalk, AStopScrolledIntoSightStaysClearOfTheFixedRefreshButton) {
    guiApp();
    QmlPageHarness harness({QStringLiteral("--demo")});
    harness.state().start();
    ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml"), {}, {980, 680}), nullptr)
        << harness.warnings().join('\n').toStdString();
    ASSERT_TRUE(harness.click(QStringLiteral("tabButton_relationships")));
    ASSERT_TRUE(harness.until([&] { return harness.isVisible(QStringLiteral("relationshipsWorkspace")); }));
    QQuickItem *page = harness.item(QStringLiteral("workspaceScroll"));
    const auto scrolled = [&] {
        return page->property("contentY").toReal() - page->property("originY").toReal();
    };
    for (int i = 0; i < 60 && scrolled() < 200; ++i)
        QTest::keyClick(harness.window(), Qt::Key_Tab);
    ASSERT_GE(scrolled(), 200) << "Tab never scrolled the page";
    QQuickItem *newList = harness.item(QStringLiteral("newListButton"));
    for (int i = 0; i < 60 && !newList->hasActiveFocus(); ++i)
        QTest::keyClick(harness.window(), Qt::Key_Backtab);
    ASSERT_TRUE(newList->hasActiveFocus());
    QQuickItem *refresh = harness.item(QStringLiteral("refreshButton"));
    const QRectF ringed = drawnBox(newList).adjusted(-6, -6, 6, 6);
    EXPECT_FALSE(ringed.intersects(drawnBox(refresh)))
        << "New list at " << ringed.y() << ", Refresh down to " << drawnBox(refresh).bottom();
}

// Tab in the reply editor moves on to the next control; the draft keeps no tab character.
TEST(KeyboardWalk, TabLeavesTheReplyEditor) {
    guiApp();
    QmlPageHarness harness;
    harness.state().start();
    ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/documents/KivDraftComposerView.qml"),
                           {{QStringLiteral("handleID"), QStringLiteral("+15550100111")},
                            {QStringLiteral("goal"), QStringLiteral("Send Jordan the revised deck")}}),
              nullptr)
        << harness.warnings().join('\n').toStdString();
    QQuickItem *editor = harness.item(QStringLiteral("draftEditor"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(harness.until([&] { return editor->isEnabled(); }));
    editor->forceActiveFocus(Qt::TabFocusReason);
    for (const char c : {'H', 'i'})
        QTest::keyClick(harness.window(), c);
    QTest::keyClick(harness.window(), Qt::Key_Tab);
    EXPECT_FALSE(editor->property("text").toString().contains(QLatin1Char('\t')));
    EXPECT_NE(harness.window()->activeFocusItem(), editor);
    QTest::keyClick(harness.window(), Qt::Key_Backtab);
    EXPECT_EQ(harness.window()->activeFocusItem(), editor);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

} // namespace
