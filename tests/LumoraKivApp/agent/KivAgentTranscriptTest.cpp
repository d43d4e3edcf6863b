// The Agent transcript however a conversation starts or comes back: the first question typed or
// picked from the suggestions, a conversation reopened from History after New and another after
// it. Each time the turn is inside the transcript's viewport and its pixels are drawn there (the
// fault: a transcript just shown scrolled before it had a height, leaving the page blank).
#include "tests/LumoraKivApp/agent/AgentPage.hpp"

#include "LumoraKivApp/shell/KivTheme.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QWheelEvent>

#include <functional>
#include <optional>
#include <string>

using lumora::test::AgentPage;
using lumora::test::answer;
using lumora::test::FakeReply;
using lumora::test::sseTextReply;
using lumora::test::textReply;

namespace {

// The part of `name` the transcript shows, in scene coordinates (empty when scrolled away).
QRectF shownPart(AgentPage &page, const QString &name) {
    QQuickItem *transcript = page.item(QStringLiteral("agentTranscript"));
    QQuickItem *target = page.item(name);
    if (!transcript || !target || !page.visible(name)) return {};
    const QRectF view = transcript->mapRectToScene(QRectF(0, 0, transcript->width(), transcript->height()));
    return target->mapRectToScene(QRectF(0, 0, target->width(), target->height())).intersected(view);
}

// The turn's bottom is in view and something other than the page is drawn where it shows: its
// question bubble and card, not an empty page.
bool drawnInView(AgentPage &page, const QString &name) {
    const QRectF shown = shownPart(page, name);
    QQuickItem *target = page.item(name);
    if (shown.height() < 20 || !target) return false;
    const QRectF whole = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    if (shown.bottom() < whole.bottom() - 1) return false; // its end is cut off below
    const QImage image = page.window->grabWindow();
    const qreal scale = qreal(image.width()) / page.window->width();
    const QRect device(QPoint(int(shown.left() * scale), int(shown.top() * scale)),
                       QPoint(int(shown.right() * scale) - 1, int(shown.bottom() * scale) - 1));
    const QRgb paper = KivTheme::instance().paper().rgb() | 0xFF000000U;
    int drawn = 0;
    for (int y = device.top(); y <= device.bottom(); y += 2)
        for (int x = device.left(); x <= device.right(); x += 2)
            drawn += (image.pixel(x, y) | 0xFF000000U) != paper ? 1 : 0;
    return drawn > 200;
}

// The transcript has laid out the turn (it lies within the content) and is not scrolling.
bool settled(AgentPage &page, const QString &name) {
    QQuickItem *transcript = page.item(QStringLiteral("agentTranscript"));
    QQuickItem *target = page.item(name);
    QObject *scroll = page.find(QStringLiteral("agentTranscriptScroll"));
    if (!transcript || !target || !scroll || scroll->property("running").toBool()) return false;
    const qreal bottom = target
                             ->mapToItem(transcript->property("contentItem").value<QQuickItem *>(),
                                         QPointF(0, target->height()))
                             .y();
    return bottom > 0 && bottom <= transcript->property("contentHeight").toReal();
}

QString turnName(const std::string &id) { return QStringLiteral("agentTurn_") + QString::fromStdString(id); }

// Asks `count` questions with long answers as one conversation and archives it with New; its id.
// `next`: the reply to the question after these (the relay keeps answering with its last reply).
std::string archivedConversation(AgentPage &page, const std::string &prefix, int count,
                                 std::optional<FakeReply> next = std::nullopt) {
    const std::string longText(700, 'x');
    for (int i = 0; i < count; ++i)
        page.env.relay().script("/v1/chat", textReply("Answer " + std::to_string(i) + "\n\n" + longText));
    if (next) page.env.relay().script("/v1/chat", *next);
    for (int i = 0; i < count; ++i) {
        page.type(QString::fromStdString(prefix + " question " + std::to_string(i)));
        if (!page.env.finished()) return {};
    }
    page.env.engine.newChat();
    for (const auto &entry : page.env.engine.archivedConversations())
        if (entry.title == prefix + " question 0") return entry.id;
    return {};
}

} // namespace

TEST(AgentTranscript, AFirstQuestionShowsItsLiveTurnThenItsAnswer) {
    const auto typed = [](AgentPage &page) { page.type(QStringLiteral("Who waits on me?")); };
    const auto suggestion = [](AgentPage &page) {
        ASSERT_TRUE(page.click(QStringLiteral("agentSuggestion_0")));
    };
    struct Case {
        const char *name;
        std::function<void(AgentPage &)> ask;
        bool afterAnother; // a long conversation before it, scrolled to its end, then New
    };
    const Case cases[] = {
        {"typed", typed, false},
        {"a suggestion", suggestion, false},
        {"typed after New", typed, true},
        {"a suggestion after New", suggestion, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AgentPage page;
        page.show({900, 600});
        // Held after its first two pieces, so the live turn can be looked at while it streams.
        FakeReply reply = FakeReply::sse(sseTextReply({"Ann Lee ", "is waiting ", "on the deck."}));
        reply.holdAfter = 4;
        if (c.afterAnother) {
            ASSERT_FALSE(archivedConversation(page, "Earlier", 6, reply).empty());
        } else {
            page.env.relay().script("/v1/chat", reply);
        }
        ASSERT_TRUE(page.until([&] { return page.visible(QStringLiteral("agentEmptyState")); }));

        c.ask(page);
        ASSERT_TRUE(page.until([&] { return page.env.engine.streamText().size() > 0; }))
            << "asked: " << page.env.engine.pendingQuery();
        EXPECT_TRUE(page.until([&] {
            return settled(page, QStringLiteral("agentLiveTurn")) &&
                   drawnInView(page, QStringLiteral("agentLiveTurn"));
        })) << "contentY "
            << page.find(QStringLiteral("agentTranscript"))->property("contentY").toDouble();

        page.env.relay().release();
        ASSERT_TRUE(page.env.finished());
        ASSERT_TRUE(page.until([&] { return !page.env.engine.results().empty(); }));
        const QString turn = turnName(page.env.engine.results().back().id);
        EXPECT_TRUE(page.until([&] { return settled(page, turn) && drawnInView(page, turn); }));
        EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
    }
}

// An answer that arrives in the same pass that ends the empty state (an engine that answers at
// once): the transcript has no height yet when the answer asks to be shown.
TEST(AgentTranscript, AnAnswerArrivingAtOnceIsShown) {
    AgentPage page;
    page.show({900, 600});
    ASSERT_TRUE(page.visible(QStringLiteral("agentEmptyState")));
    page.env.engine.resultsModel()->append(
        answer("R1", "Who waits on me?", "Ann Lee is waiting on the deck."));
    page.settle(); // the page takes the change in the event loop's next pass
    EXPECT_TRUE(page.until([&] {
        return settled(page, turnName("R1")) && drawnInView(page, turnName("R1"));
    })) << "contentY "
        << page.find(QStringLiteral("agentTranscript"))->property("contentY").toDouble();
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
}

TEST(AgentTranscript, AConversationFromHistoryShowsItsLastTurn) {
    AgentPage page;
    page.show({900, 600});
    const std::string longer = archivedConversation(page, "Long", 6);
    const std::string shorter = archivedConversation(page, "Short", 1);
    const std::string alike = archivedConversation(page, "Alike", 1);
    ASSERT_TRUE(page.until([&] { return page.visible(QStringLiteral("agentEmptyState")); }));

    // After New, then History after History: a shorter one, one as long, the long one again.
    for (const auto &[id, title] : {std::pair{longer, "Long"}, std::pair{shorter, "Short"},
                                    std::pair{alike, "Alike"}, std::pair{longer, "Long"}}) {
        SCOPED_TRACE(title);
        ASSERT_FALSE(id.empty());
        page.env.engine.openArchivedConversation(id);
        page.settle(); // the page takes the change in the event loop's next pass
        ASSERT_FALSE(page.env.engine.results().empty());
        const QString last = turnName(page.env.engine.results().back().id);
        EXPECT_TRUE(page.until([&] { return settled(page, last) && drawnInView(page, last); }))
            << "contentY " << page.find(QStringLiteral("agentTranscript"))->property("contentY").toDouble();
    }
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
}

// A follow-up question under an answer in view: its live turn (the question and "Working…") comes
// into view as soon as it is asked, before any text arrives, and it is the turn shown when the
// page comes back while the answer is still held, even after the user scrolled up and left.
TEST(AgentTranscript, AFollowUpQuestionShowsItsLiveTurn) {
    const QString live = QStringLiteral("agentLiveTurn");
    for (const bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "back on the page mid-answer" : "asked");
        AgentPage page;
        page.show({900, 600});
        const std::string longText(700, 'x');
        page.env.relay().script("/v1/chat", textReply("Answer 0\n\n" + longText));
        page.env.relay().script("/v1/chat", textReply("Answer 1\n\n" + longText));
        FakeReply held = FakeReply::sse(sseTextReply({"Ann Lee ", "is waiting."}));
        held.holdAfter = 0;
        page.env.relay().script("/v1/chat", held);
        for (const char *question : {"Who waits on me?", "And on Ann?"}) {
            page.type(QString::fromLatin1(question));
            ASSERT_TRUE(page.env.finished());
        }
        ASSERT_TRUE(page.until([&] { return page.env.engine.results().size() == 2; }));
        const QString last = turnName(page.env.engine.results().back().id);
        ASSERT_TRUE(page.until([&] { return settled(page, last) && drawnInView(page, last); }));

        page.type(QStringLiteral("Who should I call first?"));
        ASSERT_TRUE(page.until([&] { return page.env.chats().size() == 3; }));
        ASSERT_TRUE(page.env.engine.thinking());
        if (leaves) {
            // The user scrolls up with the wheel, so the live turn is out of sight, and leaves.
            ASSERT_TRUE(page.until([&] { return settled(page, live) && drawnInView(page, live); }));
            QQuickItem *transcript = page.item(QStringLiteral("agentTranscript"));
            const QPointF centre =
                transcript->mapToScene(QPointF(transcript->width() / 2, transcript->height() / 2));
            QWheelEvent wheel(centre, page.window->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 1200),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(page.window.get(), &wheel);
            ASSERT_TRUE(page.until(
                [&] { return !transcript->property("moving").toBool() && shownPart(page, live).isEmpty(); }));
            auto *pageItem = qobject_cast<QQuickItem *>(page.root.get());
            pageItem->setVisible(false);
            page.settle();
            pageItem->setVisible(true);
        }
        EXPECT_TRUE(page.until([&] { return settled(page, live) && drawnInView(page, live); }))
            << "contentY " << page.find(QStringLiteral("agentTranscript"))->property("contentY").toDouble();
        EXPECT_TRUE(page.env.engine.streamText().empty()) << "in view before any text arrived";

        page.env.relay().release();
        ASSERT_TRUE(page.env.finished());
        EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
    }
}
