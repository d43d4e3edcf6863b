// The Agent page read as a user sees it, light and wide, dark and narrow: the link confirmation
// shows its whole target legibly inside its frame, the live question keeps its width, and the
// History menu is in the kit's colours, keeps each date and closes after a choice.
#include "tests/LumoraKivApp/agent/AgentPage.hpp"

#include "LumoraKivApp/shell/KivTheme.hpp"
#include "tests/support/TextLegibility.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

using lumora::test::AgentPage;
using lumora::test::answer;
using lumora::test::textReply;
using namespace std::chrono_literals;

namespace {

struct Look {
    bool dark;
    QSize size;
};
// Two looks cover both themes and both widths without running all four combinations.
constexpr Look kLooks[] = {{false, {1000, 720}}, {true, {520, 600}}};

// Sets the theme for one look and puts it back after.
struct Theme {
    // The theme is one object shared by the whole test program, so the destructor returns it to
    // light even when an ASSERT leaves the test early. Declare it before the page, so that the
    // page is gone by the time the colours change back.
    explicit Theme(bool dark) { KivTheme::instance().setDark(dark); }
    ~Theme() { KivTheme::instance().setDark(false); }
    Theme(const Theme &) = delete;
    Theme &operator=(const Theme &) = delete;
};

std::vector<QQuickItem *> itemsOf(QQuickWindow &window) {
    // Collects the content item and everything below it, open popups included. Hidden items are in
    // the list too, so callers that care check isVisible() themselves.
    std::vector<QQuickItem *> out;
    std::vector<QQuickItem *> stack{window.contentItem()};
    while (!stack.empty()) {
        QQuickItem *item = stack.back();
        stack.pop_back();
        out.push_back(item);
        for (QQuickItem *child : item->childItems())
            stack.push_back(child);
    }
    return out;
}

// The first item named `name` inside `under`.
QQuickItem *inside(QQuickItem *under, const QString &name) {
    // The search begins with `under` itself and never leaves its subtree, so an item of the same
    // name elsewhere on the page cannot be picked by mistake.
    std::vector<QQuickItem *> stack{under};
    while (!stack.empty()) {
        QQuickItem *item = stack.back();
        stack.pop_back();
        if (item->objectName() == name) return item;
        for (QQuickItem *child : item->childItems())
            stack.push_back(child);
    }
    return nullptr;
}

QRectF sceneRect(const QQuickItem *item) {
    // Scene coordinates make items with different parents comparable.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

bool inside(const QRectF &inner, const QRectF &outer) {
    // Half a pixel of slack absorbs fractional layout: with a frame ending at 100, a part ending
    // at 100.4 counts as inside and one ending at 101 does not.
    return outer.adjusted(-0.5, -0.5, 0.5, 0.5).contains(inner);
}

} // namespace

TEST(AgentPageLooks, LinkConfirmationShowsTheWholeTargetInsideItsFrame) {
    // Parentheses inside the target stay part of it; the tail makes it wrap.
    const std::string target = "https://en.wikipedia.org/wiki/Mercury_(planet)?from=" + std::string(150, 'q');
    for (const Look &look : kLooks) {
        SCOPED_TRACE(look.dark ? "dark, narrow" : "light, wide");
        Theme theme(look.dark);
        AgentPage page;
        // Added before the page is shown, so the turn is already there when the QML is built.
        page.env.engine.resultsModel()->append(
            answer("R1", "Links?", "See [Mercury](" + target + ") first."));
        page.show(look.size);
        QObject *summary = page.find(QStringLiteral("agentTurnSummary"));
        ASSERT_NE(summary, nullptr);
        EXPECT_TRUE(summary->property("text").toString().contains(
            QStringLiteral("href=\"") + QString::fromStdString(target) + QStringLiteral("\"")));

        // Raises the text's signal directly, because where the link lies inside the wrapped text
        // depends on font and width.
        QMetaObject::invokeMethod(summary, "linkActivated", Q_ARG(QString, QString::fromStdString(target)));
        // The popup's content has to be in the tree, visible and laid out before it can be
        // measured, which takes some passes of the event loop.
        ASSERT_TRUE(page.until([&] {
            QQuickItem *open = page.item(QStringLiteral("linkConfirmOpen"));
            return open && page.visible(QStringLiteral("linkConfirmOpen")) && open->width() > 0;
        }));
        // `opened` turns true only when the enter transition is over. Sizes and colours read
        // before that could belong to a half-scaled or half-faded frame.
        ASSERT_TRUE(page.until(
            [&] { return page.find(QStringLiteral("linkConfirm"))->property("opened").toBool(); }));
        QQuickItem *shown = page.item(QStringLiteral("linkConfirmTarget"));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->property("text").toString(), QString::fromStdString(target));
        // The text property holds the full string even when the display cuts it off, so the
        // equality above is not enough: nothing may be elided, and the long target must run over
        // more than one line.
        EXPECT_FALSE(shown->property("truncated").toBool());
        EXPECT_GT(shown->property("lineCount").toInt(), 1) << "wrapped";

        // The frame is the popup's own item; everything it shows lies inside it and the window.
        QQuickItem *frame = shown;
        // Climbs from the target text to the item Qt Quick Controls wraps around a popup's
        // content. That class is private to Qt, so it is recognised by its name.
        while (frame && !frame->inherits("QQuickPopupItem"))
            frame = frame->parentItem();
        ASSERT_NE(frame, nullptr);
        const QRectF box = sceneRect(frame);
        EXPECT_TRUE(inside(box, QRectF(QPointF(0, 0), QSizeF(look.size)))) << "in the window";
        // The scrolling view is measured rather than the text in it, since the view is what has to
        // fit the frame.
        for (const char *name :
             {"linkConfirmTitle", "linkConfirmTargetView", "linkConfirmCancel", "linkConfirmOpen"}) {
            const QQuickItem *part = page.item(QLatin1String(name));
            ASSERT_NE(part, nullptr) << name;
            EXPECT_TRUE(inside(sceneRect(part), box)) << name;
        }
        const QStringList illegible = lumora::test::contrastBreaches(*page.window, itemsOf(*page.window));
        EXPECT_TRUE(illegible.isEmpty()) << illegible.join('\n').toStdString();

        ASSERT_TRUE(page.click(QStringLiteral("linkConfirmCancel")));
        EXPECT_TRUE(page.until([&] { return !page.opened(QStringLiteral("linkConfirm")); }));
        // Opens the same link a second time, which also shows that cancelling leaves the dialog
        // usable.
        QMetaObject::invokeMethod(summary, "linkActivated", Q_ARG(QString, QString::fromStdString(target)));
        ASSERT_TRUE(page.until([&] { return page.opened(QStringLiteral("linkConfirm")); }));
        QTest::keyClick(page.window.get(), Qt::Key_Escape);
        EXPECT_TRUE(page.until([&] { return !page.opened(QStringLiteral("linkConfirm")); }));
        EXPECT_TRUE(page.links.empty()) << "Cancel and Escape open nothing";
        EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
    }
}

TEST(AgentPageLooks, TheLiveQuestionKeepsItsOwnWidth) {
    const QString question = QStringLiteral("Who is waiting on me, and what should I send first?");
    for (const Look &look : kLooks) {
        SCOPED_TRACE(look.dark ? "dark, narrow" : "light, wide");
        Theme theme(look.dark);
        AgentPage page;
        // The answer is held back for 800 ms so that the live turn is still on screen while it is
        // measured.
        page.env.relay().script("/v1/chat", textReply("Later.", 800ms));
        page.show(look.size);
        page.type(question);
        ASSERT_TRUE(page.env.engine.thinking());
        ASSERT_TRUE(page.until([&] { return page.visible(QStringLiteral("agentLiveTurn")); }));
        QQuickItem *live = page.item(QStringLiteral("agentLiveTurn"));
        // Looked up inside the live turn, so the bubble of a finished turn could not be measured
        // instead.
        QQuickItem *bubble = inside(live, QStringLiteral("agentUserBubble"));
        ASSERT_NE(bubble, nullptr);
        EXPECT_EQ(bubble->property("text").toString(), question);
        // One line when it fits, else as wide as the turn allows; never a sliver.
        QQuickItem *fill = inside(live, QStringLiteral("agentUserBubbleFill"));
        ASSERT_NE(fill, nullptr);
        // The widest the fill is expected to get. For a turn 460 wide this is 400, so a question
        // on several lines passes with a fill of at least 399 and text about 24 narrower.
        const qreal room = live->width() - 60;
        const auto laidOut = [&] {
            return std::abs(fill->width() - bubble->width() - 24) <= 1.0 &&
                   (bubble->property("lineCount").toInt() == 1 || fill->width() >= room - 1);
        };
        // Polled, because text and fill depend on each other's width and may need several layout
        // passes to agree.
        EXPECT_TRUE(page.until(laidOut)) << bubble->width() << " on a fill " << fill->width() << " wide";
        // A separate floor, since the text and its fill could match each other and both be far too
        // narrow.
        EXPECT_GT(bubble->width(), 200);
        const QStringList illegible = lumora::test::contrastBreaches(*page.window, itemsOf(*page.window));
        EXPECT_TRUE(illegible.isEmpty()) << illegible.join('\n').toStdString();
        // Lets the delayed answer arrive before the page is torn down.
        ASSERT_TRUE(page.env.finished());
    }
}

TEST(AgentPageLooks, HistoryIsThemedKeepsEachDateAndClosesAfterAChoice) {
    const std::string longQuestion = "What did I promise the venue about the autumn launch dinner";
    for (const Look &look : kLooks) {
        SCOPED_TRACE(look.dark ? "dark, narrow" : "light, wide");
        Theme theme(look.dark);
        AgentPage page;
        page.env.relay().script("/v1/chat", textReply("First answer."));
        page.env.relay().script("/v1/chat", textReply("Second answer."));
        page.show(look.size);
        // New chat after each answer files that question as its own conversation, so the menu ends
        // up with one long title and one short one. The button is waited for, as it may appear
        // only after the answer has been drawn.
        for (const std::string &question : {longQuestion, std::string("Short one")}) {
            page.type(QString::fromStdString(question));
            ASSERT_TRUE(page.env.finished());
            ASSERT_TRUE(page.until([&] { return page.visible(QStringLiteral("agentNewChatButton")); }));
            ASSERT_TRUE(page.click(QStringLiteral("agentNewChatButton")));
        }
        ASSERT_TRUE(page.until([&] { return page.visible(QStringLiteral("agentHistoryButton")); }));
        ASSERT_TRUE(page.click(QStringLiteral("agentHistoryButton")));
        ASSERT_TRUE(page.until([&] { return page.opened(QStringLiteral("agentHistoryMenu")); }));
        // Waits past `visible` to the end of the opening transition, so that positions and colours
        // are final when they are read.
        ASSERT_TRUE(page.until(
            [&] { return page.find(QStringLiteral("agentHistoryMenu"))->property("opened").toBool(); }));

        std::vector<QQuickItem *> days;
        for (QQuickItem *item : itemsOf(*page.window))
            if (item->objectName() == QLatin1String("agentHistoryDay") && item->isVisible())
                days.push_back(item);
        // One date for each archived conversation; the long title must not push its date out of
        // view.
        ASSERT_EQ(days.size(), 2U);
        for (QQuickItem *day : days) {
            EXPECT_FALSE(day->property("text").toString().isEmpty());
            EXPECT_FALSE(day->property("truncated").toBool());
            // The entry is two levels above the date in the QML, so a change to that nesting has
            // to be followed here.
            QQuickItem *menuItem = day->parentItem()->parentItem();
            EXPECT_TRUE(inside(sceneRect(day), sceneRect(menuItem))) << "the date is inside its entry";
        }
        const QStringList illegible = lumora::test::contrastBreaches(*page.window, itemsOf(*page.window));
        EXPECT_TRUE(illegible.isEmpty()) << illegible.join('\n').toStdString();

        const auto archived = page.env.engine.archivedConversations();
        // Ids are made by the engine, so the conversation is found by its title, which is the
        // whole first question even where the menu may shorten it.
        const auto first = std::find_if(archived.begin(), archived.end(),
                                        [&](const auto &entry) { return entry.title == longQuestion; });
        ASSERT_NE(first, archived.end());
        ASSERT_TRUE(page.click(QStringLiteral("agentHistoryItem_") + QString::fromStdString(first->id)));
        EXPECT_TRUE(page.until([&] { return !page.opened(QStringLiteral("agentHistoryMenu")); }));
        // The chosen conversation held a single question, so exactly one result comes back.
        ASSERT_TRUE(page.until([&] { return page.env.engine.results().size() == 1; }));
        EXPECT_EQ(page.env.engine.results().front().query, longQuestion);
        // Past the exit transition (visible turns false at its end): no frame is left on screen.
        for (QQuickItem *item : itemsOf(*page.window)) {
            if (item->inherits("QQuickPopupItem")) {
                EXPECT_FALSE(item->isVisible()) << "an empty frame stays open";
            }
        }
        EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
    }
}

TEST(AgentPageLooks, PreparedChangesShowWhatTheyChangeWholeAndHowTheClickWent) {
    using Kind = KivAppState::AgentAction::Kind;
    const std::string fact =
        "Prefers calls after ten, never on Sundays, and wants every draft read aloud before it "
        "goes out; asks that meetings with the venue stay under thirty minutes and that "
        "invoices go to the accounts address rather than the personal one";
    for (const Look &look : kLooks) {
        SCOPED_TRACE(look.dark ? "dark, narrow" : "light, wide");
        Theme theme(look.dark);
        AgentPage page;
        auto result = answer("R1", "Remember this");
        // Four outcomes side by side: A1 is untouched, A2 was applied, A3 was not applied and
        // carries its reason, and A4 was applied but not stored.
        result.actions = {{"A1", Kind::memory, "", "", fact, "{}"},
                          {"A2", Kind::standingTask, "", "",
                           "“Forward” · daily · first run 2026-03-10 · Send it", "{}", true,
                           "Scheduled “Forward”"},
                          {"A3", Kind::morningBrief, "", "", "On, weekdays at 07:30, by text", "{}", false,
                           "Standing-task slots are full"},
                          // Applied, but its store refused the file: neither done nor offered again.
                          {"A4", Kind::memory, "", "", "Likes ferries", "{}", true, "Not saved yet", true}};
        page.env.engine.resultsModel()->append(result);
        page.show(look.size);

        // Action titles share one objectName, so the long one is picked out by its text.
        QQuickItem *title = nullptr;
        for (QQuickItem *item : itemsOf(*page.window))
            if (item->objectName() == QLatin1String("agentActionTitle") &&
                item->property("text").toString() == QString::fromStdString(fact))
                title = item;
        ASSERT_NE(title, nullptr);
        EXPECT_FALSE(title->property("truncated").toBool()) << "what is remembered is shown whole";
        // An applied change shows its done mark in place of the button, so it cannot be applied
        // twice. A3 keeps its button because a change that failed may be tried again.
        EXPECT_FALSE(page.visible(QStringLiteral("agentActionButton_A2")));
        ASSERT_TRUE(page.visible(QStringLiteral("agentActionDone_A2")));
        EXPECT_TRUE(page.visible(QStringLiteral("agentActionButton_A3")));
        // visible() is also false for an item that does not exist, so these two checks hold
        // whether the page hides the controls or never creates them.
        EXPECT_FALSE(page.visible(QStringLiteral("agentActionButton_A4")));
        EXPECT_FALSE(page.visible(QStringLiteral("agentActionDone_A4")));
        // Gathered from every visible problem line, because these items share a name and item()
        // would return only one of them.
        QStringList problems;
        for (QQuickItem *item : itemsOf(*page.window))
            if (item->objectName() == QLatin1String("agentActionProblem") && item->isVisible())
                problems << item->property("text").toString();
        EXPECT_TRUE(problems.contains(QStringLiteral("Not saved yet"))) << problems.join('|').toStdString();
        QQuickItem *card = page.item(QStringLiteral("agentNextMoves"));
        ASSERT_NE(card, nullptr);
        // Matters most in the narrow look, where a long title or outcome could push the controls
        // past the card's edge.
        for (const char *name : {"agentActionDone_A2", "agentActionButton_A1", "agentActionButton_A3"})
            EXPECT_TRUE(inside(sceneRect(page.item(QLatin1String(name))), sceneRect(card))) << name;
        const QStringList illegible = lumora::test::contrastBreaches(*page.window, itemsOf(*page.window));
        EXPECT_TRUE(illegible.isEmpty()) << illegible.join('\n').toStdString();
        EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
    }
}
