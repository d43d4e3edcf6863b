// The reply sheet on the real QML over the shared test workspace (a non-demo state whose relay
// is a scripted fake), driven by keys and clicks; and the texts of its evidence pane.
#include "LumoraKivApp/documents/KivDraftComposerModel.hpp"

#include "tests/LumoraKivApp/intelligence/PassTestEnv.hpp"
#include "tests/support/AgentWorkspace.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace lumora::test;
using namespace std::chrono_literals;

constexpr const char *kAnn = "+15551230001";

// The hand-made agent workspace in a non-demo state whose reply composer is the core's (the
// stand-in composer reads no thread), with its relay a scripted fake.
class Workspace {
  public:
    // `services`: another relay client than the env's (one that points nowhere, say).
    explicit Workspace(lumora::KivPassServices *services = nullptr) {
        lumora::KivNeighbours neighbours = env.standIns.neighbours();
        m_core.install(neighbours);
        m_state = std::make_unique<KivAppState>(
            env.paths, lumora::KivLaunchFlags::parse({"lumora-kiv"}), [this] { return env.now; },
            services ? *services : env.pass.services, std::move(neighbours));
        const AgentSample sample = handMadeAgentSample(env.now);
        m_state->setDispositions(sample.decisions);
        m_state->setNames(sample.names);
        m_state->setThreads(sample.threads);
        m_state->setAllWorkItems(sample.items);
    }
    KivAppState &state() { return *m_state; }
    brevane::Date now() const { return env.now; }

    AppStateEnv env;

  private:
    lumora::KivCoreNeighbours m_core;
    std::unique_ptr<KivAppState> m_state;
};

std::string str(const QVariant &value) { return value.toString().toStdString(); }

// The sheet for Ann over the hand-made workspace, with links recorded instead of opened.
struct Sheet {
    explicit Sheet(FakeReply reply = textReply("Draft: Sounds good")) {
        guiApp();
        ws.env.relay.script("/v1/chat", std::move(reply));
        ws.state().openLink = [this](const std::string &link) {
            links.push_back(link);
            revisionsAtOpen = ws.state().dispositions().draftRevisions.size();
            return linksOpen;
        };
    }
    QObject *load() {
        QObject *root = h.load(QStringLiteral("qrc:/LumoraKiv/documents/KivDraftComposerView.qml"),
                               {{QStringLiteral("appState"), QVariant::fromValue(&ws.state())},
                                {QStringLiteral("handleID"), QString::fromLatin1(kAnn)},
                                {QStringLiteral("personName"), QStringLiteral("Ann Lee")},
                                {QStringLiteral("goal"), QStringLiteral("Confirm the contract date")}},
                               {980, 680});
        if (root) closed = std::make_unique<QSignalSpy>(root, SIGNAL(closeRequested()));
        return root;
    }
    KivDraftComposerModel &model() { return *h.root()->findChild<KivDraftComposerModel *>(); }
    KivDraftEngine &engine() { return *model().engine(); }
    bool idle() {
        return processUntil([this] { return !engine().thinking(); });
    }
    QVariant property(const char *objectName, const char *name) {
        QObject *item = h.find(QLatin1String(objectName));
        return item ? item->property(name) : QVariant();
    }
    // Clicks into the draft and types at the end of it.
    void typeIntoDraft(const QString &text) {
        ASSERT_TRUE(h.click(QStringLiteral("draftEditor")));
        QTest::keyClick(h.window(), Qt::Key_End, Qt::ControlModifier);
        for (const QChar c : text)
            QTest::keyClick(h.window(), c.toLatin1());
        h.settle();
    }

    Workspace ws;
    QmlPageHarness h;
    std::vector<std::string> links;
    bool linksOpen = true; // false: the desktop has nothing for the link
    std::optional<std::size_t> revisionsAtOpen;
    std::unique_ptr<QSignalSpy> closed;
};

TEST(KivDraftComposerView, DraftsOnAppearAndDisablesTheButtonsMeanwhile) {
    // Every stream is held before its first event until the test lets them go.
    FakeReply reply = textReply("Draft: Sounds good");
    reply.holdAfter = 0;
    Sheet sheet(std::move(reply));
    ASSERT_NE(sheet.load(), nullptr) << sheet.h.warnings().join('\n').toStdString();
    EXPECT_TRUE(sheet.engine().thinking());
    for (const char *button : {"generateButton", "copyButton", "openInMessagesButton"})
        EXPECT_FALSE(sheet.property(button, "enabled").toBool()) << button;
    EXPECT_FALSE(sheet.property("draftPlaceholder", "visible").toBool());
    EXPECT_TRUE(sheet.property("stopButton", "visible").toBool());
    // The first request must reach the relay before it is superseded, or there is nothing to count.
    ASSERT_TRUE(processUntil([&] { return sheet.ws.env.relay.requestCount() >= 1; }));
    // Return in the goal field is Generate's: while it is disabled neither a press nor a held
    // Return starts the draft again.
    ASSERT_TRUE(sheet.h.click(QStringLiteral("goalField")));
    QTest::keyClick(sheet.h.window(), Qt::Key_Return);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QCoreApplication::sendEvent(sheet.h.window(), &held);
    }
    sheet.ws.env.relay.release();
    ASSERT_TRUE(sheet.idle());
    sheet.h.settle();
    EXPECT_EQ(requestsTo(sheet.ws.env.relay, "/v1/chat").size(), 1u);
    EXPECT_EQ(str(sheet.property("draftEditor", "text")), "Sounds good");
    EXPECT_EQ(str(sheet.property("draftCaption", "text")), "Suggested");
    EXPECT_EQ(str(sheet.property("generateButton", "text")), "Regenerate");
    for (const char *button : {"generateButton", "copyButton", "openInMessagesButton"})
        EXPECT_TRUE(sheet.property(button, "enabled").toBool()) << button;
    EXPECT_EQ(str(sheet.property("draftStatus", "text")), KivDraftEngine::kMatchedStatus);
    EXPECT_EQ(str(sheet.property("draftNotice", "text")), KivDraftComposerModel::kReviewNotice);
    EXPECT_TRUE(sheet.h.warnings().isEmpty()) << sheet.h.warnings().join('\n').toStdString();
    EXPECT_TRUE(sheet.h.ruleBreaches().isEmpty()) << sheet.h.ruleBreaches().join('\n').toStdString();

    // Generate answers Return in the goal field once it is enabled again.
    QTest::keyClick(sheet.h.window(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return sheet.ws.env.relay.requestCount() >= 2; }));
    ASSERT_TRUE(sheet.idle());
}

TEST(KivDraftComposerView, TypingMarksTheDraftAsTheUsersAndCopyHoldsUntilGenerate) {
    Sheet sheet;
    ASSERT_NE(sheet.load(), nullptr) << sheet.h.warnings().join('\n').toStdString();
    ASSERT_TRUE(sheet.idle());
    sheet.typeIntoDraft(QStringLiteral("!"));
    EXPECT_EQ(str(sheet.property("draftCaption", "text")), "Edited by you");
    EXPECT_EQ(str(sheet.property("draftNotice", "text")),
              "This edit will improve future drafts on this computer.");

    ASSERT_TRUE(sheet.h.click(QStringLiteral("copyButton")));
    sheet.h.settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sheet.engine().draft());
    EXPECT_EQ(str(sheet.property("copyButton", "text")), "Copied");
    sheet.typeIntoDraft(QStringLiteral("?"));
    EXPECT_EQ(str(sheet.property("copyButton", "text")), "Copied");
    ASSERT_TRUE(sheet.h.click(QStringLiteral("generateButton")));
    sheet.h.settle();
    EXPECT_EQ(str(sheet.property("copyButton", "text")), "Copy");
    EXPECT_TRUE(sheet.links.empty());
}

// Open in Messages files a revision only for a real edit, before Messages opens, then closes.
TEST(KivDraftComposerView, OpenInMessagesRecordsAnEditThenOpensThenCloses) {
    for (const bool edit : {true, false}) {
        SCOPED_TRACE(edit ? "edited" : "unedited");
        Sheet sheet;
        ASSERT_NE(sheet.load(), nullptr) << sheet.h.warnings().join('\n').toStdString();
        ASSERT_TRUE(sheet.idle());
        if (edit) sheet.typeIntoDraft(QStringLiteral(" Friday works."));
        const std::string sent = sheet.engine().draft().toStdString();
        ASSERT_TRUE(sheet.h.click(QStringLiteral("openInMessagesButton")));
        sheet.h.settle();

        const auto &revisions = sheet.ws.state().dispositions().draftRevisions;
        ASSERT_EQ(revisions.size(), edit ? 1u : 0u);
        if (edit) {
            EXPECT_EQ(revisions[0].handleID, kAnn);
            EXPECT_EQ(revisions[0].goal, "Confirm the contract date");
            EXPECT_EQ(revisions[0].proposedText, "Sounds good");
            EXPECT_EQ(revisions[0].editedText, sent);
        }
        ASSERT_EQ(sheet.links.size(), 1u);
        EXPECT_EQ(sheet.links[0].rfind(std::string("sms:") + kAnn, 0), 0u) << sheet.links[0];
        EXPECT_EQ(sheet.revisionsAtOpen, revisions.size());
        EXPECT_EQ(sheet.closed->count(), 1);
    }
}

// Nothing on the desktop takes the sms: link: the edit is filed all the same, the sheet stays
// with the text and says so beside Copy; a sheet opened again later claims no applied edit
// while its draft is the local one.
TEST(KivDraftComposerView, AMessageNothingOpensKeepsTheSheetAndTheEdit) {
    Sheet sheet;
    sheet.linksOpen = false;
    ASSERT_NE(sheet.load(), nullptr) << sheet.h.warnings().join('\n').toStdString();
    ASSERT_TRUE(sheet.idle());
    sheet.typeIntoDraft(QStringLiteral(" Friday works."));
    const QString edited = sheet.engine().draft();
    ASSERT_TRUE(sheet.h.click(QStringLiteral("openInMessagesButton")));
    sheet.h.settle();

    ASSERT_EQ(sheet.links.size(), 1u);
    EXPECT_EQ(sheet.closed->count(), 0);
    EXPECT_EQ(sheet.engine().draft(), edited);
    EXPECT_EQ(sheet.ws.state().dispositions().draftRevisions.size(), 1u);
    EXPECT_EQ(str(sheet.property("draftNotice", "text")), KivDraftComposerModel::kNotOpenedNotice);
    EXPECT_TRUE(sheet.property("copyButton", "enabled").toBool());
    ASSERT_TRUE(sheet.h.click(QStringLiteral("copyButton")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), edited);
    // Trying again files the same edit once; a further edit is filed.
    ASSERT_TRUE(sheet.h.click(QStringLiteral("openInMessagesButton")));
    sheet.h.settle();
    EXPECT_EQ(sheet.links.size(), 2u);
    EXPECT_EQ(sheet.ws.state().dispositions().draftRevisions.size(), 1u);
    sheet.typeIntoDraft(QStringLiteral(" Or Monday."));
    ASSERT_TRUE(sheet.h.click(QStringLiteral("openInMessagesButton")));
    sheet.h.settle();
    EXPECT_EQ(sheet.ws.state().dispositions().draftRevisions.size(), 2u);

    // Reopened without a relay the draft is local: the stored edit was not applied to it.
    KivDraftComposerModel reopened;
    reopened.setHandleID(QString::fromLatin1(kAnn));
    reopened.setGoal(QStringLiteral("Confirm the contract date"));
    reopened.setAppState(&sheet.ws.state());
    reopened.engine()->setAI(nullptr);
    reopened.appear();
    ASSERT_TRUE(reopened.engine()->proposalFinished());
    EXPECT_EQ(reopened.appliedLine(), QString());
}

TEST(KivDraftComposerView, EvidenceShowsMessageTextAsTyped) {
    Sheet sheet;
    auto threads = sheet.ws.state().threads();
    threads[0].messages.push_back(brevane::RawMessage{sheet.ws.now().adding(-60), false, "<b>x</b>", true});
    sheet.ws.state().setThreads(threads);
    ASSERT_NE(sheet.load(), nullptr) << sheet.h.warnings().join('\n').toStdString();
    ASSERT_TRUE(sheet.idle());
    bool shown = false;
    for (QQuickItem *item : sheet.h.allItems())
        if (item->objectName() == QStringLiteral("recentMessageText") &&
            item->property("text").toString() == QStringLiteral("<b>x</b>"))
            shown = true;
    EXPECT_TRUE(shown);
    EXPECT_TRUE(sheet.h.ruleBreaches().isEmpty()) << sheet.h.ruleBreaches().join('\n').toStdString();
}

// The sheet closed mid-draft: its engine stops, and the text the relay sends after the close
// never reaches it. The stream is held open after its first event until the sheet is closed.
TEST(KivDraftComposerView, ClosingStopsTheDraft) {
    FakeReply reply = FakeReply::sse(sseTextReply({"Late ", "text"}));
    reply.holdAfter = 1;
    Sheet sheet(std::move(reply));
    ASSERT_NE(sheet.load(), nullptr) << sheet.h.warnings().join('\n').toStdString();
    ASSERT_TRUE(sheet.ws.env.relay.waitForEventsSent(1, 20s));
    EXPECT_TRUE(sheet.engine().thinking());
    ASSERT_TRUE(sheet.h.click(QStringLiteral("draftCloseButton")));
    EXPECT_EQ(sheet.closed->count(), 1);
    EXPECT_FALSE(sheet.engine().thinking());
    sheet.ws.env.relay.release();
    ASSERT_TRUE(sheet.ws.env.relay.waitForStreamsEnded(1, 20s));
    sheet.h.settle();
    EXPECT_TRUE(sheet.engine().draft().isEmpty());
    EXPECT_FALSE(sheet.engine().thinking());
}

TEST(KivDraftComposerModel, VoiceSentence) {
    struct Case {
        std::optional<std::int64_t> length;
        std::optional<double> emoji;
        const char *expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt,
         "Your messages with Ann are brief and direct. Emoji appear in 0% of them."},
        {29, 0.004, "Your messages with Ann are brief and direct. Emoji appear in 0% of them."},
        {30, 0.125, "Your messages with Ann are conversational and compact. Emoji appear in 13% of them."},
        {84, 0.5, "Your messages with Ann are conversational and compact. Emoji appear in 50% of them."},
        {85, 1.0, "Your messages with Ann are detailed and explanatory. Emoji appear in 100% of them."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KivDraftComposerModel::voiceSentence("Ann", c.length, c.emoji), c.expected)
            << c.length.value_or(-1);
}

TEST(KivDraftComposerModel, FirstNameAndCollapsedText) {
    EXPECT_EQ(KivDraftComposerModel::firstWord("Ann Lee"), "Ann");
    EXPECT_EQ(KivDraftComposerModel::firstWord("  Ann  Lee"), "Ann");
    EXPECT_EQ(KivDraftComposerModel::firstWord("Cher"), "Cher");
    EXPECT_EQ(KivDraftComposerModel::firstWord("   "), "   ");
    EXPECT_EQ(KivDraftComposerModel::collapsed(" a\n\nb \t c  "), QStringLiteral("a b c"));
    EXPECT_EQ(KivDraftComposerModel::collapsed(""), QString());
}

// The cards list the first three open items and the last five messages, oldest first, and
// count the learned edits.
TEST(KivDraftComposerModel, CardsShowTheirShareOfTheContext) {
    guiApp();
    Workspace ws;
    auto threads = ws.state().threads();
    threads[0].messages.clear();
    for (int i = 0; i < 12; ++i)
        threads[0].messages.push_back(brevane::RawMessage{ws.now().adding(-3600.0 * (12 - i)), i % 2 == 0,
                                                          "message " + std::to_string(i), true});
    ws.state().setThreads(threads);
    std::vector<brevane::KivWorkQueue::Item> items;
    for (int i = 0; i < 5; ++i)
        items.emplace_back("item-" + std::to_string(i), brevane::KivWorkQueue::Kind::request, kAnn,
                           std::nullopt, "Task " + std::to_string(i), "reason", threads[0].messages.back(), 1,
                           1);
    ws.state().setAllWorkItems(items);
    ws.state().recordDraftRevision(kAnn, "goal", "Proposed", "Edited");
    ws.env.relay.script("/v1/chat", textReply("Draft: Sounds good"));

    KivDraftComposerModel model;
    model.setHandleID(QString::fromLatin1(kAnn));
    model.setPersonName(QStringLiteral("Ann Lee"));
    model.setAppState(&ws.state());
    EXPECT_EQ(str(model.appliedLine()), ""); // no draft yet, so nothing was applied
    model.appear();
    ASSERT_TRUE(processUntil([&] { return model.engine()->proposalFinished(); }));

    ASSERT_EQ(model.openWork().size(), 3);
    EXPECT_EQ(str(model.openWork()[0].toMap()["title"]), "Task 0");
    EXPECT_EQ(str(model.openWork()[2].toMap()["title"]), "Task 2");
    EXPECT_EQ(str(model.openWork()[0].toMap()["quote"]), "\u201Cmessage 11\u201D");
    ASSERT_EQ(model.recentMessages().size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(str(model.recentMessages()[i].toMap()["text"]), "message " + std::to_string(7 + i));
    EXPECT_EQ(str(model.recentMessages()[4].toMap()["speaker"]), "Ann");
    EXPECT_EQ(str(model.recentMessages()[4].toMap()["when"]), "1 hour ago");
    EXPECT_EQ(str(model.appliedLine()), "Applied 1 prior edit you made in Ostrel.");
    EXPECT_EQ(str(model.comparedLine()), "Compared 6 recent messages you sent to Ann.");
    EXPECT_EQ(str(model.groupName()), "Talent & Clients");
}

// Someone without a card goes by the one name every page gives them, in the title and the side
// panel alike; one sent message is one.
TEST(KivDraftComposerModel, ANamelessPersonGoesByTheNameEveryPageGives) {
    guiApp();
    Workspace ws;
    const std::string handle = "+15550100102";
    auto threads = ws.state().threads();
    threads.push_back({handle,
                       std::nullopt,
                       std::nullopt,
                       {{ws.now().adding(-7200), false, "Are we still on?", true},
                        {ws.now().adding(-3600), true, "Yes, see you at six.", true}}});
    ws.state().setThreads(threads);
    const std::string name = ws.state().namelessNames().nameOf(handle);
    ASSERT_EQ(name, "\u2022\u2022\u2022 0102");

    KivDraftComposerModel model;
    model.setHandleID(QString::fromStdString(handle));
    model.setAppState(&ws.state());
    EXPECT_EQ(model.title().toStdString(), "Draft with " + name);
    EXPECT_EQ(model.firstName().toStdString(), name);
    EXPECT_EQ(str(model.comparedLine()), "Compared 1 recent message you sent to " + name + ".");
    EXPECT_EQ(str(model.voiceDescription()).rfind("Your messages with " + name + " are ", 0), 0U);
    ASSERT_EQ(model.recentMessages().size(), 2);
    EXPECT_EQ(str(model.recentMessages()[0].toMap()["speaker"]), name);
    model.close();
}

// With the relay stopped the sheet's notice names the relay's address as Today and Ask do, then
// says what the sheet did instead.
TEST(KivDraftComposerModel, AStoppedRelayIsNamedInTheNotice) {
    guiApp();
    const std::string address = "127.0.0.1:" + std::to_string(FakeRelay().port()); // gone again
    PassEnv stopped("http://" + address);
    Workspace ws(&stopped.services);
    KivDraftComposerModel model;
    model.setHandleID(QString::fromLatin1(kAnn));
    model.setPersonName(QStringLiteral("Ann Lee"));
    model.setAppState(&ws.state());
    model.appear();
    ASSERT_TRUE(processUntil([&] { return model.engine()->proposalFinished(); }));

    EXPECT_EQ(ws.state().relayProblem(), lumora::KivRelaySetup::Problem::unreachable);
    const std::string notice = model.engine()->errorText().toStdString();
    const std::string after =
        model.engine()->hasDraft() ? KivDraftEngine::kLocalAfterReason : KivDraftEngine::kNoDraftAfterReason;
    EXPECT_EQ(notice, ws.state().relayProblemText().toStdString() + " " + after);
    EXPECT_NE(notice.find("\u2068" + address + "\u2069"), std::string::npos) << notice;
}

} // namespace
