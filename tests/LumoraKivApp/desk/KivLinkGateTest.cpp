// Links in model-written text: which targets respond, and that one opens only after the user saw
// it in the confirmation and chose Open, on its own and from the Desk's brief.
#include "LumoraKivApp/desk/KivLinkGate.hpp"
#include "tests/LumoraKivApp/desk/DeskPage.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>

#include <string>
#include <vector>

using lumora::test::Desk;
using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

TEST(KivLinkGate, OnlyWebAndMailTargetsRespond) {
    const std::pair<const char *, bool> cases[] = {
        {"https://example.com/a?b=c", true},
        {"HTTP://example.com", true},
        {"mailto:ann@example.com", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"sms:+15551230001", false},
        {"https://", false},
        {" https://example.com", false},
        {"", false},
    };
    for (const auto &[link, responds] : cases)
        EXPECT_EQ(KivLinkGate::responds(QString::fromUtf8(link)), responds) << link;
}

TEST(KivLinkGate, ALinkOpensOnlyOnceConfirmed) {
    guiApp();
    QmlPageHarness harness;
    std::vector<std::string> opened;
    // Recording the link instead of opening it lets the test count exactly what gets past the
    // gate.
    harness.state().openLink = [&](const std::string &link) {
        opened.push_back(link);
        return true;
    };
    KivLinkGate gate;
    gate.setAppState(&harness.state());

    // A refused target must not even become pending, or a later confirm() could open it.
    gate.ask(QStringLiteral("javascript:alert(1)"));
    EXPECT_TRUE(gate.pendingLink().isEmpty());
    gate.ask(QStringLiteral("https://example.com/a"));
    EXPECT_EQ(gate.pendingLink(), QStringLiteral("https://example.com/a"));
    EXPECT_TRUE(opened.empty());
    gate.cancel();
    // With nothing pending after cancel(), confirm() has to do nothing.
    gate.confirm();
    EXPECT_TRUE(opened.empty()) << "a cancelled link is gone";

    gate.ask(QStringLiteral("mailto:ann@example.com"));
    gate.confirm();
    // The first confirm() uses up the pending link, so a repeated one adds no second entry to the
    // list.
    gate.confirm();
    EXPECT_EQ(opened, std::vector<std::string>{"mailto:ann@example.com"});
    EXPECT_TRUE(gate.pendingLink().isEmpty());
}

TEST(KivLinkGate, TheDeskBriefAsksBeforeALinkOpens) {
    Desk desk;
    QObject *body = desk.harness.find(QStringLiteral("briefBody"));
    ASSERT_NE(body, nullptr);

    // Invoking the signal by name emits it as a click on a link in the text would, with no need to
    // find where the link is drawn.
    QMetaObject::invokeMethod(body, "linkActivated", Q_ARG(QString, QStringLiteral("javascript:alert(1)")));
    // Checked at once, a dialog that was still about to open would pass for one that stays shut.
    desk.harness.settle(50);
    EXPECT_FALSE(desk.opened(QStringLiteral("linkConfirm")));

    QMetaObject::invokeMethod(body, "linkActivated",
                              Q_ARG(QString, QStringLiteral("https://example.com/deck")));
    desk.harness.settle(300);
    ASSERT_TRUE(desk.opened(QStringLiteral("linkConfirm")));
    EXPECT_EQ(desk.text(QStringLiteral("linkConfirmTarget")), QStringLiteral("https://example.com/deck"));
    // Showing the target in the confirmation must not open it; only the click on Open below does.
    EXPECT_TRUE(desk.links.empty());

    ASSERT_TRUE(desk.harness.click(QStringLiteral("linkConfirmOpen")));
    desk.harness.settle(300);
    EXPECT_EQ(desk.links, std::vector<std::string>{"https://example.com/deck"});
    EXPECT_FALSE(desk.opened(QStringLiteral("linkConfirm")));
    EXPECT_TRUE(desk.harness.warnings().isEmpty()) << desk.harness.warnings().join('\n').toStdString();
}
