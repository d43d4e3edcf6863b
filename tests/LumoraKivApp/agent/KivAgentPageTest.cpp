// The Agent page clicked through in a window: the empty state and its suggestions, asking and
// the live turn, stop, the header's New and History, focus, errors, the answer card's controls
// and sheets, links in agent text, and where the transcript scrolls.
#include "tests/LumoraKivApp/agent/AgentPage.hpp"
#include "tests/support/HostileMarkdown.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using ActionKind = KivAppState::AgentAction::Kind;
using lumora::test::AgentPage;
using lumora::test::answer;
using lumora::test::FakeReply;
using lumora::test::sseTextReply;
using lumora::test::textReply;
using lumora::test::toolUseReply;
using namespace std::chrono_literals;

namespace {

// The object name of the question field, for the tests that reach the field itself rather than
// through page.type().
const QString kInput = QStringLiteral("agentInput");

// A turn whose card bottom lies inside the transcript's viewport.
bool inView(AgentPage &page, const QString &name) {
    // A missing transcript or card counts as not in view, so a false result alone does not tell a
    // card that is scrolled away from one that was never made.
    QQuickItem *transcript = page.item(QStringLiteral("agentTranscript"));
    QQuickItem *target = page.item(name);
    if (!transcript || !target) return false;
    // The point is mapped into the transcript item itself, so the current scroll offset is already
    // taken into account.
    const QPointF bottom = target->mapToItem(transcript, QPointF(0, target->height()));
    // Only the bottom edge decides, so a card taller than the viewport still counts once its end
    // is reached. The extra 1 absorbs fractional layout: in a transcript 500 high a bottom at
    // 500.6 passes and one at 502 fails, while a bottom at or above 0 has scrolled off the top.
    return bottom.y() > 0 && bottom.y() <= transcript->height() + 1;
}

} // namespace

TEST(AgentPage, EmptyStateOffersThreeSuggestionsAndNoHeaderControls) {
    AgentPage page;
    page.show();
    EXPECT_TRUE(page.visible(QStringLiteral("agentEmptyMark")));
    EXPECT_EQ(page.text(QStringLiteral("agentEmptyTitle")), QStringLiteral("What should move next?"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(page.visible(QStringLiteral("agentSuggestion_%1").arg(i))) << i;
    // The names count from 0, so index 3 would be a fourth suggestion. It must not exist at all,
    // which is stricter than being hidden.
    EXPECT_EQ(page.item(QStringLiteral("agentSuggestion_3")), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(page.text(QStringLiteral("agentSuggestion_%1").arg(i)),
                  QStringLiteral("Build a list of everyone I owe a reply"));
    EXPECT_FALSE(page.visible(QStringLiteral("agentHistoryButton")));
    EXPECT_FALSE(page.visible(QStringLiteral("agentNewChatButton")));
    EXPECT_FALSE(page.visible(QStringLiteral("agentEmptyError")));
    EXPECT_TRUE(page.fieldFocused());
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
}

// Follows one question through two requests: the first scripted reply asks for a tool, the second
// carries the answer. The checks between them rely on the delays in those replies to catch the
// page in each state before the run ends.
TEST(AgentPage, ShowingThePageAttachesTheEngineAndAQuestionRunsToAnAnswer) {
    AgentPage page(false);
    FakeReply toolUse = toolUseReply("list_workspace", {{"entity", "documents"}});
    // Holds back the first reply so that the checks of the live turn, the status line and the Stop
    // button run while the engine is still thinking. Without a delay the status could have moved
    // on before it is read.
    toolUse.headDelay = 400ms;
    page.env.relay().script("/v1/chat", toolUse);
    page.env.relay().script("/v1/chat", FakeReply::sse(sseTextReply({"Ann Lee ", "is waiting."}), 150ms));
    page.show();
    EXPECT_FALSE(page.visible(QStringLiteral("agentNewChatButton")));

    // type() also sends what it typed; tests that want the text left in the field pass false as
    // the second argument.
    page.type(QStringLiteral("Who waits on me?"));
    ASSERT_TRUE(page.env.engine.thinking()) << "attached when the page came on screen";
    EXPECT_EQ(page.field(), QString());
    EXPECT_TRUE(page.fieldFocused());
    EXPECT_TRUE(page.visible(QStringLiteral("agentLiveTurn")));
    EXPECT_FALSE(page.visible(QStringLiteral("agentEmptyState")));
    EXPECT_EQ(page.text(QStringLiteral("agentLiveStatus")),
              QStringLiteral("Understanding your question\u2026"));
    EXPECT_FALSE(page.visible(QStringLiteral("agentNewChatButton"))) << "no finished turn yet";
    EXPECT_TRUE(page.visible(QStringLiteral("agentStop")));
    EXPECT_FALSE(page.visible(QStringLiteral("agentSend")));

    // Waits for the first piece of text and not for the end of the run, because the live text has
    // to be seen while the turn is still live. The short settle after it gives the window time to
    // show the new text.
    ASSERT_TRUE(page.until([&] { return page.env.engine.streamText().size() > 0; }));
    page.settle(20);
    EXPECT_TRUE(page.visible(QStringLiteral("agentLiveText")));

    ASSERT_TRUE(page.env.finished());
    page.settle(50);
    // The engine gives the finished turn its id, so the name of the card can be built only now.
    const std::string id = page.env.engine.results().at(0).id;
    EXPECT_TRUE(page.visible(QStringLiteral("agentTurn_") + QString::fromStdString(id)));
    EXPECT_FALSE(page.visible(QStringLiteral("agentLiveTurn")));
    EXPECT_TRUE(page.visible(QStringLiteral("agentNewChatButton")));
    EXPECT_TRUE(page.visible(QStringLiteral("agentSend")));
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
}

// The reply is delayed by 1500ms so that the suggestion, the second question and the click on Stop
// all happen within one run. If the reply came sooner, the second question could start a run of
// its own and the checks on the pending query would mean nothing.
TEST(AgentPage, ASuggestionIsAskedOverWhatWasTypedAndReturnWhileThinkingStartsNothing) {
    AgentPage page;
    page.env.relay().script("/v1/chat", textReply("Later.", 1500ms));
    page.show();
    const QString suggestion = page.text(QStringLiteral("agentSuggestion_0"));
    // Typed but not sent, so there is a draft in the field for the suggestion to override. The
    // draft is neither asked nor kept: the pending query is the suggestion's text and the field is
    // empty.
    page.type(QStringLiteral("half a thought"), false);

    ASSERT_TRUE(page.click(QStringLiteral("agentSuggestion_0")));
    EXPECT_EQ(page.env.engine.pendingQuery(), suggestion.toStdString());
    EXPECT_EQ(page.field(), QString());
    EXPECT_TRUE(page.fieldFocused());

    // Return during a run neither replaces the pending question nor leaves the new text behind in
    // the field.
    page.type(QStringLiteral("Another question"));
    EXPECT_EQ(page.field(), QString());
    EXPECT_EQ(page.env.engine.pendingQuery(), suggestion.toStdString());

    ASSERT_TRUE(page.click(QStringLiteral("agentStop")));
    EXPECT_FALSE(page.env.engine.thinking());
    EXPECT_TRUE(page.visible(QStringLiteral("agentSend")));
    page.settle(50);
    // Stop may come before or after the request reaches the relay, so zero and one are both right.
    // Two would mean that the question typed during the run was sent as well.
    EXPECT_LE(page.env.chats().size(), 1U);
}

TEST(AgentPage, AQuestionOfOnlyWhiteSpaceKeepsItsTextAndSendsNothing) {
    AgentPage page;
    page.show();
    // Set as a property because the newline and the tab have to land in the text; as key presses
    // they could send the question or move the focus.
    page.find(kInput)->setProperty("text", QStringLiteral("  \n \t "));
    page.settle(20);
    // Read back rather than compared with the literal, since the field may hold the white space in
    // a changed form. It must not be empty, or the later comparison would pass without showing
    // that the text was kept.
    const QString typed = page.field();
    ASSERT_FALSE(typed.isEmpty());
    EXPECT_FALSE(page.item(QStringLiteral("agentSend"))->isEnabled());
    // The disabled button covers only the mouse, so Return is tried separately with the field
    // focused.
    page.click(kInput);
    QTest::keyClick(page.window.get(), Qt::Key_Return);
    page.settle(20);
    EXPECT_FALSE(page.env.engine.thinking());
    EXPECT_EQ(page.field(), typed);
    EXPECT_TRUE(page.visible(QStringLiteral("agentEmptyState")));

    // One visible character enables the button again, which shows that it was the white space that
    // kept it disabled.
    page.type(QStringLiteral("x"), false);
    EXPECT_TRUE(page.item(QStringLiteral("agentSend"))->isEnabled());
}

TEST(AgentPage, NewChatArchivesAndHistoryReopensTheChosenConversation) {
    AgentPage page;
    page.env.relay().script("/v1/chat", textReply("First answer."));
    page.env.relay().script("/v1/chat", textReply("Second answer."));
    page.show();
    // Each round asks, waits and then presses New, which archives the conversation and so puts the
    // two questions into separate ones. The wait has to come first because the New button is
    // hidden until a turn has finished.
    for (const char *question : {"First question", "Second question"}) {
        page.type(QString::fromUtf8(question));
        ASSERT_TRUE(page.env.finished());
        page.settle(30);
        ASSERT_TRUE(page.click(QStringLiteral("agentNewChatButton")));
    }
    EXPECT_TRUE(page.visible(QStringLiteral("agentEmptyState")));
    EXPECT_FALSE(page.visible(QStringLiteral("agentNewChatButton")));
    const auto archived = page.env.engine.archivedConversations();
    ASSERT_EQ(archived.size(), 2U);
    // Looked up by title, which is the question asked, so the test does not depend on the order in
    // which the archive lists its entries.
    const auto first = std::find_if(archived.begin(), archived.end(),
                                    [](const auto &entry) { return entry.title == "First question"; });
    ASSERT_NE(first, archived.end());

    ASSERT_TRUE(page.click(QStringLiteral("agentHistoryButton")));
    page.settle(200);
    const QString itemName = QStringLiteral("agentHistoryItem_") + QString::fromStdString(first->id);
    // Only the title and the separator are compared; what the row shows after them is left open.
    EXPECT_TRUE(page.text(itemName).startsWith(QStringLiteral("First question \u00B7 ")));
    ASSERT_TRUE(page.click(itemName));
    page.settle(50);
    // Reopening shows just the chosen conversation. Its single turn must be the first question,
    // with nothing carried over from the second.
    ASSERT_EQ(page.env.engine.results().size(), 1U);
    EXPECT_EQ(page.env.engine.results().front().query, "First question");
    EXPECT_TRUE(page.visible(QStringLiteral("agentTurn_") +
                             QString::fromStdString(page.env.engine.results().front().id)));
}

TEST(AgentPage, AnErrorShowsInTheEmptyStateAndAtTheEndOfTheTranscript) {
    AgentPage page;
    page.env.relay().script("/v1/chat", FakeReply::withStatus(500));
    page.show();
    page.type(QStringLiteral("Who waits on me?"));
    // A failed run also counts as finished, so the wait ends here and the failure shows only in
    // errorText().
    ASSERT_TRUE(page.env.finished());
    page.settle(30);
    // An absent error becomes an empty string, so the assertion below reports it instead of the
    // test reading an empty optional.
    const QString error = QString::fromStdString(page.env.engine.errorText().value_or(""));
    ASSERT_FALSE(error.isEmpty());
    EXPECT_TRUE(page.visible(QStringLiteral("agentTranscriptError")));

    // Emptying the model directly takes the turns away but leaves the engine's error standing. The
    // same error must then move from the end of the transcript to the empty state, and show in one
    // place only.
    page.env.engine.resultsModel()->replace({});
    page.settle(30);
    EXPECT_TRUE(page.visible(QStringLiteral("agentEmptyState")));
    EXPECT_TRUE(page.visible(QStringLiteral("agentEmptyError")));
    EXPECT_FALSE(page.visible(QStringLiteral("agentTranscriptError")));
}

// Builds an answer by hand and puts it into the model, so no relay reply is needed. It then checks
// the row limit and what the Messages and Draft buttons of a row do.
TEST(AgentPage, AnswerCardListsFiveContactsWithTheirControls) {
    AgentPage page;
    const auto all = page.state().allRelationships();
    // The handle must belong to one of the page's relationships, because the iterator is
    // dereferenced directly. The lambda returns a copy that the result can own.
    const auto person = [&](const std::string &handle) {
        return *std::find_if(all.begin(), all.end(), [&](const auto &r) { return r.handleID == handle; });
    };
    auto result = answer("R1", "Who should I call?");
    result.title = "Clients to call";
    result.contacts = {person("+15551230001"), person("bob@example.com")};
    // Two real contacts and five made-up ones give seven. The card shows five rows with a divider
    // between neighbours, which makes 5 - 1 = 4 dividers, and 7 - 5 = 2 are left for the "+2 more"
    // label.
    for (int i = 0; i < 5; ++i) {
        KivAppState::Relationship extra;
        extra.id = "extra-" + std::to_string(i);
        extra.handleID = "+1555999000" + std::to_string(i);
        extra.name = "Extra " + std::to_string(i);
        result.contacts.push_back(extra);
    }
    page.env.engine.resultsModel()->append(result);
    page.show({1000, 900});

    int rows = 0;
    int dividers = 0;
    // Walks the whole item tree below the contact list with an explicit stack, since the rows need
    // not be direct children. Rows are counted by name prefix because each name ends in a handle;
    // dividers share one name and count only when visible, so a hidden one after the last row does
    // no harm.
    std::vector<QQuickItem *> stack{page.item(QStringLiteral("agentContacts"))};
    while (!stack.empty()) {
        QQuickItem *item = stack.back();
        stack.pop_back();
        if (item->objectName().startsWith(QStringLiteral("agentContactRow_"))) ++rows;
        if (item->objectName() == QStringLiteral("agentContactDivider") && item->isVisible()) ++dividers;
        for (QQuickItem *child : item->childItems())
            stack.push_back(child);
    }
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(dividers, 4);
    EXPECT_EQ(page.text(QStringLiteral("agentMoreContacts")), QStringLiteral("+2 more"));

    // Taken before the click to show that opening Messages adds no event to the workspace; the
    // only effect is one opened link.
    const auto eventsBefore = page.env.workspace.env.events();
    ASSERT_TRUE(page.click(QStringLiteral("agentContactMessages_bob@example.com")));
    EXPECT_EQ(page.links.size(), 1U) << "Messages opens with nothing typed";
    EXPECT_EQ(page.env.workspace.env.events(), eventsBefore);

    ASSERT_TRUE(page.click(QStringLiteral("agentContactDraft_+15551230001")));
    page.settle(200);
    EXPECT_TRUE(page.opened(QStringLiteral("draftComposerPopup")));
    EXPECT_EQ(page.model().draftTarget()->text, "Answer about the contract");
    // The sheet is closed by method name through the meta-object, so a renamed method would not
    // break the build. It would show up in the check below, as the target would still be set.
    QMetaObject::invokeMethod(page.find(QStringLiteral("draftComposerPopup")), "close");
    page.settle(300);
    EXPECT_FALSE(page.model().draftTarget().has_value()) << "closing the sheet clears its target";

    ASSERT_TRUE(page.click(QStringLiteral("agentContactDraft_bob@example.com")));
    page.settle(200);
    // This text is composed from the contact's name, Bob Stone, and the title of the answer,
    // "Clients to call". A change to either value above has to be made here too.
    EXPECT_EQ(page.model().draftTarget()->text, "Reach out to Bob Stone based on Clients to call");
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
}

TEST(AgentPage, NextMovesOpenTheirSheetsAndAnAnswerCanBeKeptAsAList) {
    AgentPage page;
    // Both answers can be saved, so what sets them apart is the query. "CLIENTS" matches the saved
    // list's "clients" although the case differs, so R1 shows as saved without a click, while R2
    // has to be saved first.
    auto result = answer("R1", "CLIENTS");
    result.canSave = true;
    result.actions = {{"A1", ActionKind::draft, "+15551230001", "Ann Lee", "Send the contract"},
                      {"A2", ActionKind::reminder, "bob@example.com", "Bob Stone", "Lunch on Tuesday"},
                      {"A3", ActionKind::draft, "+19990000000", "Nobody", "Nothing"}};
    auto fresh = answer("R2", "Who climbs with me?");
    fresh.canSave = true;
    page.env.engine.resultsModel()->append(result);
    page.env.engine.resultsModel()->append(fresh);
    page.show({1000, 1000});

    EXPECT_TRUE(page.visible(QStringLiteral("agentSaved_R1"))) << "a saved list asks for \"clients\"";
    EXPECT_FALSE(page.visible(QStringLiteral("agentSaveList_R1")));
    ASSERT_TRUE(page.click(QStringLiteral("agentSaveList_R2")));
    page.settle(30);
    EXPECT_TRUE(page.visible(QStringLiteral("agentSaved_R2")));

    ASSERT_TRUE(page.click(QStringLiteral("agentActionButton_A1")));
    page.settle(200);
    EXPECT_TRUE(page.opened(QStringLiteral("draftComposerPopup")));
    EXPECT_EQ(page.model().draftTarget()->text, "Send the contract");
    // The draft sheet is closed and given time to go before the next button is clicked, so that it
    // does not cover the page.
    QMetaObject::invokeMethod(page.find(QStringLiteral("draftComposerPopup")), "close");
    page.settle(300);

    ASSERT_TRUE(page.click(QStringLiteral("agentActionButton_A2")));
    page.settle(200);
    EXPECT_TRUE(page.opened(QStringLiteral("reminderPopup")));
    EXPECT_EQ(page.model().reminderTarget()->text, "Lunch on Tuesday");
    QMetaObject::invokeMethod(page.find(QStringLiteral("reminderPopup")), "close");
    page.settle(300);
    EXPECT_FALSE(page.model().reminderTarget().has_value());

    // The button takes the click but opens neither sheet, although its kind is draft just like
    // that of A1.
    ASSERT_TRUE(page.click(QStringLiteral("agentActionButton_A3")));
    page.settle(200);
    EXPECT_FALSE(page.opened(QStringLiteral("draftComposerPopup")));
    EXPECT_FALSE(page.opened(QStringLiteral("reminderPopup")));
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
}

// A run that read someone else's text may only prepare a fact about the user: the row shows it
// whole, and the user's click remembers it, once.
TEST(AgentPage, ConfirmingAPreparedChangeAppliesItOnce) {
    AgentPage page;
    // Gives the engine the workspace's memory, the same object the test reads below to see whether
    // the fact was stored.
    page.env.engine.attachMemory(page.env.workspace.memory);
    // This reply has to come before the one that calls remember: reading the workspace is what
    // turns the later change into one that waits for the user. The replies are used in the order
    // they are scripted.
    page.env.relay().script("/v1/chat", toolUseReply("list_workspace", nlohmann::json::object()));
    page.env.relay().script("/v1/chat", toolUseReply("remember", {{"note", "I take calls after 10"}}));
    page.env.relay().script("/v1/chat", textReply("It waits for your confirmation."));
    page.show({1000, 1000});
    page.env.engine.begin("Remember that I take calls after 10", KivRelationshipAgentEngine::Surface::panel);
    ASSERT_TRUE(page.env.finished());
    page.settle(100);

    const auto &answer = page.env.engine.results().back();
    ASSERT_EQ(answer.actions.size(), 1U);
    const QString id = QString::fromStdString(answer.actions[0].id);
    EXPECT_EQ(page.text(QStringLiteral("agentActionHeading")), QStringLiteral("Remember about you"));
    EXPECT_EQ(page.text(QStringLiteral("agentActionTitle")), QStringLiteral("I take calls after 10"));
    EXPECT_EQ(page.find(QStringLiteral("agentActionButton_") + id)->property("text").toString(),
              QStringLiteral("Confirm"));
    // Read before the click, to prove that the run itself stored nothing and only prepared the
    // change.
    EXPECT_TRUE(page.env.workspace.memory.note(std::nullopt).empty());

    ASSERT_TRUE(page.click(QStringLiteral("agentActionButton_") + id));
    page.settle(100);
    const std::string note = page.env.workspace.memory.note(std::nullopt);
    EXPECT_NE(note.find("I take calls after 10"), std::string::npos);
    EXPECT_FALSE(page.visible(QStringLiteral("agentActionButton_") + id));
    EXPECT_TRUE(page.visible(QStringLiteral("agentActionDone_") + id));
    // The button is gone by now, so the second attempt goes straight to the engine. It must be
    // refused there as well, and the note must stay exactly as it was after the first time.
    EXPECT_FALSE(page.env.engine.applyPreparedAction(answer.id, answer.actions[0].id));
    EXPECT_EQ(page.env.workspace.memory.note(std::nullopt), note);
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
}

// Covers two separate barriers: the renderer, which turns only the https address into a link, and
// the page's handler, which must ignore other schemes even if such a link were activated.
TEST(AgentPage, LinksInAgentTextAskFirstAndOtherSchemesStayInert) {
    AgentPage page;
    page.env.engine.resultsModel()->append(
        answer("R1", "Links?", "See [the deck](https://example.com/deck) or [this](javascript:alert(1))."));
    page.show();
    const QString summary = page.item(QStringLiteral("agentTurnSummary"))->property("text").toString();
    EXPECT_TRUE(summary.contains(QStringLiteral("href=\"https://example.com/deck\"")));
    EXPECT_FALSE(summary.contains(QStringLiteral("javascript")));

    QObject *text = page.find(QStringLiteral("agentTurnSummary"));
    // The signal is raised by hand because the rendered text holds no such link to click. This
    // tests the handler without help from the renderer.
    QMetaObject::invokeMethod(text, "linkActivated", Q_ARG(QString, QStringLiteral("javascript:alert(1)")));
    page.settle(50);
    EXPECT_FALSE(page.opened(QStringLiteral("linkConfirm")));
    QMetaObject::invokeMethod(text, "linkActivated",
                              Q_ARG(QString, QStringLiteral("https://example.com/deck")));
    page.settle(300);
    ASSERT_TRUE(page.opened(QStringLiteral("linkConfirm")));
    EXPECT_EQ(page.text(QStringLiteral("linkConfirmTarget")), QStringLiteral("https://example.com/deck"));
    // Showing the confirmation opens nothing yet; the address is passed on only after the click on
    // Open, and then exactly once.
    EXPECT_TRUE(page.links.empty());
    ASSERT_TRUE(page.click(QStringLiteral("linkConfirmOpen")));
    EXPECT_EQ(page.links, std::vector<std::string>{"https://example.com/deck"});
}

// An answer whose Markdown used to overrun the renderer (a stack overflow at about 50,000
// markers) shows its rendered text.
TEST(AgentPage, HostileMarkdownInAnAnswerRenders) {
    for (const auto &c : lumora::test::hostileMarkdown()) {
        SCOPED_TRACE(c.name);
        // Each case gets a page of its own, so one answer's text or layout cannot affect the next.
        AgentPage page;
        page.env.engine.resultsModel()->append(answer("R1", "Render this", c.text));
        page.show();
        QObject *summary = page.find(QStringLiteral("agentTurnSummary"));
        ASSERT_NE(summary, nullptr);
        QString shown;
        // getText() returns the plain characters as displayed, without markup, while the text
        // property of a rich text item returns HTML. The range from 0 to length covers the whole
        // item.
        QMetaObject::invokeMethod(summary, "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0),
                                  Q_ARG(int, summary->property("length").toInt()));
        EXPECT_TRUE(shown.contains(QString::fromStdString(c.shown)));
    }
}

// A long answer streams into text items that are kept once their lines are complete; one under
// the other they read exactly as the text so far.
TEST(AgentPage, ALongStreamedAnswerReadsAsTheTextSoFar) {
    AgentPage page;
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i)
        lines.push_back("Line " + std::to_string(i) + " of the plan, with enough words to fill a row.\n");
    FakeReply reply = FakeReply::sse(sseTextReply(lines));
    // The reply stops part-way until release() is called, so the live turn stays on screen while
    // its items are read. Waiting for 80 lines, fewer than the 90 let through, leaves some slack
    // for text still on its way.
    reply.holdAfter = 90;
    page.env.relay().script("/v1/chat", reply);
    page.show();
    page.type(QStringLiteral("Plan my week"));
    const auto streamedLines = [&] {
        const std::string &text = page.env.engine.streamText();
        return std::count(text.begin(), text.end(), '\n');
    };
    ASSERT_TRUE(page.until([&] { return streamedLines() >= 80; }));
    page.settle(60);

    std::vector<QQuickItem *> texts; // the live turn's text items on screen, top to bottom
    std::vector<QQuickItem *> stack{page.item(QStringLiteral("agentLiveTurn"))};
    while (!stack.empty()) {
        QQuickItem *at = stack.back();
        stack.pop_back();
        // Leaving out a hidden item here skips everything below it too.
        if (!at->isVisible()) continue;
        // Text items are recognised by having an html property, not by name.
        if (at->metaObject()->indexOfProperty("html") >= 0) texts.push_back(at);
        for (QQuickItem *child : at->childItems())
            stack.push_back(child);
    }
    // The stack visits the last child first, so the items are not found in reading order. Sorting
    // by their position in the scene restores it.
    std::sort(texts.begin(), texts.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
    EXPECT_GE(texts.size(), 3U) << "blocks kept apart from the open part";
    QStringList shown;
    for (QQuickItem *text : texts) {
        QString piece;
        QMetaObject::invokeMethod(text, "getText", Q_RETURN_ARG(QString, piece), Q_ARG(int, 0),
                                  Q_ARG(int, text->property("length").toInt()));
        shown << piece;
    }
    const QString streamed = QString::fromStdString(page.env.engine.streamText());
    // A line break inside an item reads as a line separator.
    const QString read = shown.join(QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    // Trimmed on both sides because the streamed text ends with a newline that the items do not
    // show.
    EXPECT_EQ(read.trimmed().toStdString(), streamed.trimmed().toStdString());
    // Lets the held reply run to its end, so that the test does not finish with a request still
    // open.
    page.env.relay().release();
    ASSERT_TRUE(page.env.finished());
}

// A 10,000-line answer scrolls inside its card, which makes the text of the pieces in sight only:
// a screen's worth at its start and at its end alike.
TEST(AgentPage, ALongAnswerMakesOnlyThePiecesInSight) {
    AgentPage page;
    std::string text;
    for (int i = 0; i < 10'000; ++i)
        text += "Line " + std::to_string(i) + " of the answer, with **a few** words.\n";
    page.env.engine.resultsModel()->append(answer("R1", "Everything?", text));
    page.show();
    page.settle(100);
    auto *view = page.item(QStringLiteral("agentTurnSummaryView"));
    ASSERT_NE(view, nullptr);
    // The card's view is no taller than the transcript and scrolls by itself; otherwise it would
    // have to lay out all 10,000 lines at full height.
    EXPECT_LE(view->height(), page.item(QStringLiteral("agentTranscript"))->height());
    EXPECT_TRUE(view->property("interactive").toBool());
    // Collects the text of each visible piece below the view. It is called again after scrolling
    // because the set of pieces changes with the position.
    const auto made = [&] {
        QStringList texts;
        std::vector<QQuickItem *> stack{view};
        while (!stack.empty()) {
            QQuickItem *at = stack.back();
            stack.pop_back();
            if (at->objectName() == QStringLiteral("agentTurnSummary") && at->isVisible()) {
                QString shown;
                QMetaObject::invokeMethod(at, "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0),
                                          Q_ARG(int, at->property("length").toInt()));
                texts << shown;
            }
            for (QQuickItem *child : at->childItems())
                stack.push_back(child);
        }
        return texts;
    };
    for (const char *end : {"Line 0 ", "Line 9999 "}) {
        SCOPED_TRACE(end);
        // Index 5 is the first digit after "Line ": '0' in the first round and '9' in the second.
        // So the start is checked as opened, and only the second round scrolls to the end.
        if (end[5] != '0') {
            QMetaObject::invokeMethod(view, "positionViewAtEnd");
            page.settle(50);
        }
        const QStringList texts = made();
        EXPECT_GE(texts.size(), 1);
        EXPECT_LE(texts.size(), 4) << "pieces made";
        EXPECT_TRUE(texts.join(QString()).contains(QLatin1String(end)));
    }
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
}

TEST(AgentPage, ANewAnswerAndStreamedTextScrollIntoView) {
    AgentPage page;
    // Makes each answer tall enough that eight of them cannot fit into a window 600 high, so that
    // there is something to scroll.
    const std::string longText(900, 'x');
    for (int i = 0; i < 8; ++i)
        page.env.engine.resultsModel()->append(answer("R" + std::to_string(i),
                                                      "Question " + std::to_string(i),
                                                      "Answer " + std::to_string(i) + "\n\n" + longText));
    page.show({900, 600});
    page.settle(400);
    EXPECT_TRUE(inView(page, QStringLiteral("agentTurn_R7"))) << "opened at the last turn";

    // Scrolls back to the top by hand. The assertion after it makes sure the last turn really is
    // out of view, or the check on the new answer would pass without any scrolling.
    page.find(QStringLiteral("agentTranscript"))->setProperty("contentY", 0);
    page.settle(30);
    ASSERT_FALSE(inView(page, QStringLiteral("agentTurn_R7")));
    page.env.engine.resultsModel()->append(answer("R8", "Question 8"));
    page.settle(500);
    EXPECT_TRUE(inView(page, QStringLiteral("agentTurn_R8")));

    page.env.relay().script("/v1/chat", FakeReply::sse(sseTextReply({"One ", "two ", "three."}), 200ms));
    page.type(QStringLiteral("Stream please"));
    page.find(QStringLiteral("agentTranscript"))->setProperty("contentY", 0);
    // "One " is 4 characters long, so more than 4 means that a second piece has arrived. The
    // transcript was moved to the top right after the question was sent, so it must have been the
    // streamed text that brought the live turn back into view.
    ASSERT_TRUE(page.until([&] { return page.env.engine.streamText().size() > 4; }));
    page.settle(60);
    EXPECT_TRUE(inView(page, QStringLiteral("agentLiveTurn")));
    ASSERT_TRUE(page.env.finished());
}

// A link clicked for real: the confirmation takes the keys while open, so what is typed meanwhile
// stays out of the question field, and Escape cancels it without opening anything.
TEST(AgentPage, TheLinkConfirmationTakesTheKeysUntilEscape) {
    AgentPage page;
    page.env.engine.resultsModel()->append(
        answer("R1", "Links?", "See [the deck](https://example.com/deck) now."));
    page.show();
    page.settle(100);
    auto *summary = page.item(QStringLiteral("agentTurnSummary"));
    ASSERT_NE(summary, nullptr);
    // Where the link is drawn depends on font and layout, so it is searched for in steps of 3
    // pixels. Negative x means not found yet; the search starts at 2, so the first hit makes x
    // positive and ends both loops.
    QPointF onLink(-1, -1);
    for (qreal y = 2; y < summary->height() && onLink.x() < 0; y += 3)
        for (qreal x = 2; x < summary->width() && onLink.x() < 0; x += 3) {
            QString link;
            QMetaObject::invokeMethod(summary, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x),
                                      Q_ARG(qreal, y));
            if (!link.isEmpty()) onLink = QPointF(x, y);
        }
    ASSERT_GE(onLink.x(), 0) << "the link is drawn";
    // Puts the focus in the question field first. The key pressed later would land there if the
    // confirmation did not take the focus.
    page.click(QStringLiteral("agentInput"));
    // Scene coordinates are the window's own, so the point found inside the text item is mapped to
    // the scene before the click.
    QTest::mouseClick(page.window.get(), Qt::LeftButton, Qt::NoModifier,
                      summary->mapToScene(onLink).toPoint());
    ASSERT_TRUE(page.until([&] { return page.opened(QStringLiteral("linkConfirm")); }));
    page.settle(50);

    QTest::keyClick(page.window.get(), Qt::Key_Q);
    page.settle(20);
    EXPECT_EQ(page.field(), QString()) << "the keys went to the open confirmation";
    QTest::keyClick(page.window.get(), Qt::Key_Escape);
    EXPECT_TRUE(page.until([&] { return !page.opened(QStringLiteral("linkConfirm")); }));
    EXPECT_TRUE(page.links.empty());
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
}
