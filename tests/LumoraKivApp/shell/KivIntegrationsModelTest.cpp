// The integrations pane's decisions: row states, calendar sections and caption, the re-check
// while no account has calendars, and the pairing row over a scripted channel.
#include "LumoraKivApp/shell/KivIntegrationsModel.hpp"
#include "LumoraKivApp/support/KivStartFolder.hpp"
#include "tests/LumoraKivApp/reminders/ScriptedCalendarBackend.hpp"
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"
#include "tests/support/QmlPageHarness.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/sources/WhatsAppSource.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace lumora;
using namespace lumora::test;
using Choice = KivCalendarStore::CalendarChoice;
using Status = KivAppState::WhatsAppIntegrationStatus;
using Pairing = KivPhoneChannelService::PairingState;

using ScriptedBackend = ScriptedCalendarBackend;

// Stands in for the re-check timer so tests decide when a tick happens and no real time passes.
// The interval is only recorded, for the test to compare.
class FakeTicker : public KivIntegrationsModel::Ticker {
  public:
    void start(int intervalMs, std::function<void()> tick) override {
        interval = intervalMs;
        m_tick = std::move(tick);
        active = true;
    }
    // The callback is kept after a stop; the active flag alone keeps fire() from running it.
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    // Does nothing while stopped. That also covers the time before the first start(), when m_tick
    // is still empty and calling it would throw std::bad_function_call.
    void fire() {
        if (active) m_tick();
    }
    int interval = 0;
    bool active = false;

  private:
    std::function<void()> m_tick;
};

// A phone channel whose answers are plain public fields. A test sets the fields, then calls
// onChange itself, because nothing in here announces a change.
class FakeChannel : public KivPhoneChannelService {
  public:
    void attach(::KivAppState &, KivAgentEngineService &) override {}
    bool isPaired() const override { return state == Pairing::paired; }
    PairingState pairingState() const override { return state; }
    std::string pairedNumber() const override { return number; }
    std::string pairingLine() const override { return line; }
    std::string pairingText() const override { return "pair 0427"; }
    bool busy() const override { return isBusy; }
    std::string pairingError() const override { return error; }
    // This and the next two calls only log what they were asked, with the argument unaltered, and
    // leave the state alone. A test that needs the next pairing step must set state by hand.
    void beginPairing(const std::string &n) override { calls.push_back("begin:" + n); }
    void completePairing(const std::string &c) override { calls.push_back("complete:" + c); }
    void unpair() override { calls.push_back("unpair"); }
    // The one request that really moves the state and drops the error, yet it does not call
    // onChange either.
    void startOver() override {
        state = Pairing::unpaired;
        error.clear();
        calls.push_back("startOver");
    }
    // Holds one callback, the last one set. The pairing tests call onChange without setting it, so
    // they rely on the model having registered itself first.
    void setOnPairingChange(const std::function<void()> &f) override { onChange = f; }
    Pairing state = Pairing::unpaired;
    std::string number = "+15550100111";
    std::string line = "+15550100999";
    bool isBusy = false;
    std::string error;
    std::vector<std::string> calls;
    std::function<void()> onChange;
};

// Everything one test needs around a model, on its own environment. The order of the members
// matters: they are destroyed last to first, so the model goes before the channel, store and state
// it was built on.
struct Pane {
    AppStateEnv env;
    std::unique_ptr<KivAppState> state;
    ScriptedBackend backend;
    // Initialised from backend, which therefore has to be declared above it.
    KivCalendarStore store{backend};
    FakeChannel channel;
    // Not owned here: the model holds the ticker, so this pointer is good only as long as the
    // model lives.
    FakeTicker *ticker = nullptr;
    std::unique_ptr<KivIntegrationsModel> model;
    std::vector<QUrl> opened;

    // The flags go to the app state and phoneFlag goes to the model, where it decides whether the
    // phone row is shown.
    explicit Pane(const std::vector<std::string> &flags = {}, bool phoneFlag = false) {
        state = env.make(flags);
        auto owned = std::make_unique<FakeTicker>();
        // Taken before the move below, after which owned is empty.
        ticker = owned.get();
        model = std::make_unique<KivIntegrationsModel>(*state, store, channel, phoneFlag, std::move(owned));
        // Collects links instead of opening a browser. The lambda holds this, so a Pane must stay
        // where it was built.
        model->openUrl = [this](const QUrl &url) { opened.push_back(url); };
    }
};

// The title is made from the id, so id "a" gets the title "a title".
Choice choice(const std::string &id, const std::string &source, bool on = true) {
    return {id, id + " title", source, on};
}

// Flattens sections to one string each, so a single comparison checks the order of the sections
// and the order inside them. Each id gets a leading space: Google holding z and m becomes "Google:
// z m".
std::vector<std::string> order(const std::vector<KivIntegrationsModel::Section> &sections) {
    std::vector<std::string> out;
    for (const auto &s : sections) {
        std::string ids;
        for (const auto &c : s.choices)
            ids += " " + c.id;
        out.push_back(s.source + ":" + ids);
    }
    return out;
}

} // namespace

// Upper case letters have lower code points than lower case ones, so "This Mac" and "Work" come
// before "iCloud"; a sort that ignored case would put iCloud ahead of both. Inside a section z
// stays before m, as the store listed them, even with another source's calendar in between.
TEST(IntegrationsModel, GroupedSourcesOrderByCodePointsAndKeepStoreOrder) {
    struct Case {
        const char *name;
        std::vector<Choice> choices;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"three accounts",
         {choice("a", "iCloud"), choice("b", "Google"), choice("c", "This Mac")},
         {"Google: b", "This Mac: c", "iCloud: a"}},
        {"upper case first", {choice("a", "iCloud"), choice("b", "Work")}, {"Work: b", "iCloud: a"}},
        {"store order inside",
         {choice("z", "Google"), choice("x", "iCloud"), choice("m", "Google")},
         {"Google: z m", "iCloud: x"}},
        {"none", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(order(KivIntegrationsModel::groupedSources(c.choices)), c.expected);
    }
}

// The wording turns on whether the two counts are equal, not on how large they are. So 0 of 0
// reads "all 0" and a single switched-on calendar reads "all 1", while 0 of 4 keeps the "of" form.
TEST(IntegrationsModel, ConnectedCaptionCountsTheSwitchedOnCalendars) {
    const std::string tail = " calendars power the agent’s events and free-time tools and the real times "
                             "offered in drafts. Choose which under Options.";
    struct Case {
        int on;
        int total;
        const char *phrase;
    };
    const Case cases[] = {
        {3, 3, "all 3"}, {2, 5, "2 of 5"}, {0, 4, "0 of 4"}, {1, 1, "all 1"}, {0, 0, "all 0"}};
    for (const auto &c : cases) {
        std::vector<Choice> choices;
        // Switches on the first c.on calendars: for 2 of 5, those numbered 0 and 1.
        for (int i = 0; i < c.total; ++i)
            choices.push_back(choice(std::to_string(i), "Google", i < c.on));
        EXPECT_EQ(KivIntegrationsModel::connectedCaption(choices),
                  std::string("Connected — ") + c.phrase + tail);
    }
}

// A failed read is a flag beside the status, not a status of its own. With the source on, it
// changes the row and the body, but the button still says Disconnect.
TEST(IntegrationsModel, WhatsAppRowByStatus) {
    struct Case {
        Status status;
        bool failed;
        const char *row;
        const char *action;
        const char *bodyStart;
    };
    const Case cases[] = {
        {Status::notInstalled, false, "notInstalled", "Check again", "Ostrel already has the disk access"},
        {Status::off, false, "off", "Connect", "Reads the WhatsApp app’s history"},
        {Status::on, false, "on", "Disconnect", "Connected. WhatsApp conversations"},
        {Status::on, true, "failed", "Disconnect", "The last WhatsApp read failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        // A new pane for each case, so neither the status nor the failed flag carries over from
        // the one before.
        Pane pane;
        // The expected texts are the ones for a Mac; the next test covers the other host.
        pane.state->host = lumora::KivHost{true};
        AppStateAccess::setWhatsAppStatus(*pane.state, c.status);
        pane.state->setWhatsAppLastSyncFailed(c.failed);
        EXPECT_EQ(pane.model->whatsappRow().toStdString(), c.row);
        EXPECT_EQ(pane.model->whatsappAction().toStdString(), c.action);
        EXPECT_TRUE(pane.model->whatsappBody().startsWith(QString::fromUtf8(c.bodyStart)));
    }
    Pane pane;
    pane.state->host = lumora::KivHost{true};
    // value(0) gives an empty string for an empty list, so missing steps fail the comparison
    // instead of crashing the test.
    EXPECT_EQ(pane.model->whatsappSteps().value(0),
              QStringLiteral("Install the WhatsApp desktop app from whatsapp.com/download."));
    EXPECT_TRUE(pane.model->offersWhatsAppDownload());
    pane.model->getWhatsApp();
    EXPECT_EQ(pane.opened, std::vector<QUrl>{QUrl(QStringLiteral("https://www.whatsapp.com/download"))});
}

// Off a Mac no text sends the user to System Settings or speaks of this Mac, the WhatsApp steps
// name the folder the copies go to and the button beside them, and no second button repeats
// the denied calendar row's way out.
TEST(IntegrationsModel, OffAMacTheTextsSayWhatIsTrueHere) {
    Pane pane;
    pane.state->host = lumora::KivHost{false};
    AppStateAccess::setWhatsAppStatus(*pane.state, Status::notInstalled);
    // The texts are gathered under two WhatsApp statuses because the WhatsApp body changes with
    // the status.
    QStringList texts = pane.model->whatsappSteps() + pane.model->calendarDeniedSteps() +
                        pane.model->calendarNoAccountsSteps();
    texts << pane.model->whatsappBody() << pane.model->calendarOffBody() << pane.model->pairingNote();
    AppStateAccess::setWhatsAppStatus(*pane.state, Status::off);
    texts << pane.model->whatsappBody();
    // The phone body is empty until a thread handle is set, so without this the loop below would
    // look through an empty string.
    pane.state->setSelfThreadHandleID("+15550100111");
    texts << pane.model->phoneBody();
    for (const QString &text : texts)
        for (const char *macOnly : {"System Settings", "macOS", "this Mac", "Ostrel Dev"})
            EXPECT_FALSE(text.contains(QLatin1String(macOnly))) << text.toStdString();
    // Back to the first status, so that the steps and the button label they quote belong to the
    // same row.
    AppStateAccess::setWhatsAppStatus(*pane.state, Status::notInstalled);
    const QStringList steps = pane.model->whatsappSteps();
    EXPECT_TRUE(steps.join(' ').contains(QStringLiteral("~/Library/Group Containers/")));
    EXPECT_TRUE(steps.last().contains(QStringLiteral("press ") + pane.model->whatsappAction()));
    EXPECT_FALSE(pane.model->offersWhatsAppDownload());
    EXPECT_TRUE(pane.model->calendarDeniedStepAction().isEmpty());
    EXPECT_TRUE(pane.model->calendarDeniedSteps().join(' ').contains(pane.model->calendarDeniedAction()));
}

// The demo row reads "off" although no chat storage file was written. Pressing its button must
// neither change the status nor start a corpus switch.
TEST(IntegrationsModel, DemoConnectDoesNothing) {
    Pane pane({"--demo"});
    pane.model->appeared();
    EXPECT_EQ(pane.model->whatsappRow(), QStringLiteral("off"));
    pane.model->whatsappActivated();
    EXPECT_EQ(pane.state->whatsappStatus(), Status::off);
    EXPECT_FALSE(pane.state->isSwitchingCorpus());
}

TEST(IntegrationsModel, AppearingRereadsTheWhatsAppStatus) {
    Pane pane;
    // Written after the pane was built, so the status it holds is still the old one until
    // appeared() reads again. The content is not a database, so the row must reach "off" without a
    // readable one.
    AppStateEnv::write(brevane::WhatsAppSource::defaultContainerURL(pane.env.paths) / "ChatStorage.sqlite",
                       "x");
    EXPECT_EQ(pane.state->whatsappStatus(), Status::notInstalled);
    pane.model->appeared();
    // The read finishes through the event loop, so the row may only be checked once the reading
    // flag has dropped.
    ASSERT_TRUE(processUntil([&] { return !pane.state->isReadingWhatsAppStatus(); }));
    EXPECT_EQ(pane.model->whatsappRow(), QStringLiteral("off"));
}

// Bursts of quick clicks on Connect and Disconnect, 40 in all: however the switch's corpus writes
// interleave, once a burst settles the row and the corpus's WhatsApp switch (which the analysis
// the switch starts reads) both say what the last click asked.
TEST(IntegrationsModel, QuickWhatsAppTogglesSettleOnTheLastClick) {
    Pane pane;
    AppStateEnv::write(brevane::WhatsAppSource::defaultContainerURL(pane.env.paths) / "ChatStorage.sqlite",
                       "x");
    const fs::path archive = brevane::MessageCorpus::defaultArchiveURL(pane.env.paths);
    // The folder must be there before the corpus below is opened in it.
    brevane::files::ensureDirectory(archive.parent_path());
    // Starts the corpus with the source off, to match on = false below. The corpus is a temporary
    // and is gone again before the model appears.
    brevane::MessageCorpus(archive.string()).setSource(brevane::SourceID::whatsapp, false);
    pane.model->appeared();
    ASSERT_TRUE(processUntil([&] { return !pane.state->isReadingWhatsAppStatus(); }));
    ASSERT_EQ(pane.model->whatsappRow(), QStringLiteral("off"));

    // Odd bursts flip the outcome and even ones keep it, so the mix settles both ways: after 2
    // clicks it is off, after 1 more on, after 3 more off.
    const int bursts[] = {2, 1, 3, 5, 2, 4, 1, 6, 3, 2, 4, 7}; // 40 clicks
    // Carried from burst to burst, never reset, because each burst starts from where the last one
    // settled.
    bool on = false;
    for (const int clicks : bursts) {
        SCOPED_TRACE(clicks);
        // The loop runs no events between clicks, so a click can arrive while an earlier switch is
        // under way. It still has to count as a toggle of what was last asked, not of what has
        // been finished.
        for (int i = 0; i < clicks; ++i) {
            pane.model->whatsappActivated();
            on = !on;
        }
        // Both flags have to be down: the row depends on the status as well as on the corpus
        // switch.
        ASSERT_TRUE(processUntil(
            [&] { return !pane.state->isSwitchingCorpus() && !pane.state->isReadingWhatsAppStatus(); }));
        EXPECT_EQ(pane.model->whatsappRow(), on ? QStringLiteral("on") : QStringLiteral("off"));
        // A second corpus object opened on the same archive, so the check sees what was stored and
        // not what the app state believes.
        brevane::MessageCorpus corpus(archive.string(), brevane::CorpusStore::OpenMode::existing);
        EXPECT_EQ(corpus.enabledSources().contains(brevane::SourceID::whatsapp), on);
    }
}

TEST(IntegrationsModel, NoAccountsRechecksEveryFourSecondsUntilConnected) {
    Pane pane;
    // A picked folder with an empty calendar list is what makes the row "noAccounts" instead of
    // "denied" or "connected".
    pane.backend.picked = pane.env.support();
    pane.store.bootstrap(true, std::nullopt);
    ASSERT_TRUE(processUntil([&] { return !pane.store.isReading(); }));
    ASSERT_EQ(pane.model->calendarRow(), QStringLiteral("noAccounts"));
    EXPECT_FALSE(pane.model->isRechecking()); // not on screen yet
    // Re-checking needs two things at once: the "noAccounts" row and the pane on screen. The row
    // was already there, so appearing is what starts the ticker.
    pane.model->appeared();
    EXPECT_TRUE(pane.model->isRechecking());
    EXPECT_EQ(pane.ticker->interval, 4000);
    // Each tick makes the store read again. The list is still empty, so the row stays as it was.
    pane.ticker->fire();
    ASSERT_TRUE(processUntil([&] { return !pane.store.isReading(); }));
    EXPECT_EQ(pane.model->calendarRow(), QStringLiteral("noAccounts"));
    // The next tick finds this calendar, which moves the row to "connected" and stops the ticker.
    pane.backend.list = {{"work", "Work", "Google", true, 0}};
    pane.ticker->fire();
    ASSERT_TRUE(processUntil([&] { return !pane.store.isReading(); }));
    EXPECT_EQ(pane.model->calendarRow(), QStringLiteral("connected"));
    EXPECT_FALSE(pane.model->isRechecking());
    // Brings "noAccounts" back while the pane is still on screen; the re-check must resume without
    // another appeared().
    pane.store.disconnectCalendar();
    pane.backend.list.clear();
    pane.store.bootstrap(true, std::nullopt);
    ASSERT_TRUE(processUntil([&] { return !pane.store.isReading(); }));
    EXPECT_TRUE(pane.model->isRechecking());
    // Leaving the screen stops the ticker although the row has not changed.
    pane.model->disappeared();
    EXPECT_FALSE(pane.model->isRechecking());
}

TEST(IntegrationsModel, CalendarConnectDisconnectAndOptions) {
    Pane pane;
    pane.state->attachCalendar(pane.store);
    int asked = 0;
    std::optional<QUrl> answer = QUrl::fromLocalFile(QString::fromStdString(pane.env.support().string()));
    // Replaces the real dialog. It captures answer by reference, so resetting answer later turns
    // the same function into a cancelled dialog.
    pane.model->pickFolder = [&] {
        ++asked;
        return answer;
    };
    EXPECT_EQ(pane.model->calendarRow(), QStringLiteral("off"));
    // One calendar without a source and one from Google, which gives two sections with Google
    // first.
    pane.backend.list = {{"home", "Home", std::nullopt, true, 0}, {"work", "Work", "Google", true, 0}};
    pane.model->connectCalendar();
    // Waiting for asked as well matters: the reading flag alone is also down before the connect
    // has got going.
    ASSERT_TRUE(processUntil([&] { return asked == 1 && !pane.store.isReading(); }));
    ASSERT_EQ(pane.model->calendarRow(), QStringLiteral("connected"));
    // Decoded from the file on disk, so this proves the choice was saved and not just held in
    // memory.
    EXPECT_TRUE(KivDispositionStore::decode(readText(pane.env.decisionsFile())).calendarEnabled);

    const auto sections = pane.model->calendarSections();
    // Stops the test here if the count is wrong, since sections[0] is read next.
    ASSERT_EQ(sections.size(), 2);
    const auto first = sections[0].toMap();
    EXPECT_EQ(first.value("source").toString(), QStringLiteral("Google"));
    const auto entry = first.value("choices").toList().value(0).toMap();
    // Acts like a click on the switch by passing the opposite of the shown value. The entry is
    // "work", which was on, so only "home" stays selected.
    pane.model->setCalendar(entry.value("id").toString(), !entry.value("isOn").toBool());
    EXPECT_EQ(pane.store.selectedIDs(), std::set<std::string>{"home"});

    pane.model->disconnectCalendar();
    EXPECT_EQ(pane.model->calendarRow(), QStringLiteral("off"));
    EXPECT_TRUE(pane.store.choices().empty());
    EXPECT_FALSE(KivDispositionStore::decode(readText(pane.env.decisionsFile())).calendarEnabled);

    // A cancelled folder dialog is a refusal.
    answer.reset();
    pane.model->connectCalendar();
    // The second connect has to ask again: disconnecting does not leave the earlier folder in use.
    ASSERT_TRUE(processUntil([&] { return asked == 2; }));
    EXPECT_EQ(pane.model->calendarRow(), QStringLiteral("denied"));
}

// The calendar's folder dialog opens where the document dialogs open, not in the working folder.
TEST(IntegrationsModel, TheCalendarFolderDialogOpensInTheStartFolder) {
    // The dialog is a widget, and widgets need the application object to exist first.
    guiApp();
    Pane pane;
    std::optional<QUrl> shown;
    // Queued before the dialog opens because pickFolder() blocks until the dialog closes. The
    // timer fires inside the dialog's own event loop, notes the folder and rejects; otherwise the
    // test would wait for a user.
    QTimer::singleShot(0, [&shown] {
        for (auto *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible()) {
                shown = dialog->directoryUrl();
                dialog->reject();
            }
    });
    // This is the model's own pickFolder, not a replacement. A rejected dialog comes back as no
    // folder.
    EXPECT_EQ(pane.model->pickFolder(), std::nullopt);
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, lumora::startFolder());
    // Makes sure the two folders differ here, so the match above cannot be a coincidence.
    EXPECT_NE(*shown, QUrl::fromLocalFile(QDir::currentPath()));
}

// Starting needs only a field that is not empty, so three spaces pass. Verifying needs exactly six
// characters of input: "12 456" passes with its space, while five or seven digits do not. A busy
// channel disables both.
TEST(IntegrationsModel, PairingButtonsFollowTheFields) {
    struct Case {
        const char *field;
        bool busy;
        bool start;
        bool verify;
    };
    const Case cases[] = {
        {"", false, false, false},     {"   ", false, true, false},     {"12 456", false, true, true},
        {"12345", false, true, false}, {"1234567", false, true, false}, {"123456", true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        const auto field = QString::fromUtf8(c.field);
        EXPECT_EQ(KivIntegrationsModel::canStartPairing(field, c.busy), c.start);
        EXPECT_EQ(KivIntegrationsModel::canVerify(field, c.busy), c.verify);
    }
}

TEST(IntegrationsModel, PairingRowFollowsTheChannel) {
    Pane pane;
    // Attached after the pane is built, so signals sent during construction are not counted.
    QSignalSpy changed(pane.model.get(), &KivIntegrationsModel::changed);
    EXPECT_EQ(pane.model->pairingRow(), QStringLiteral("unpaired"));
    EXPECT_TRUE(pane.model->pairingNote().startsWith(QStringLiteral("Verifying your number")));

    pane.channel.state = Pairing::codeSent;
    pane.channel.error = "That code didn't match. Check the newest text and try again.";
    pane.channel.onChange();
    EXPECT_EQ(changed.count(), 1);
    // Put together from three channel values: the text to send, the agent's line and the user's
    // own number.
    EXPECT_EQ(pane.model->pairingNote(),
              QStringLiteral("Text “pair 0427” to +15550100999 from +15550100111. The code comes right "
                             "back; enter it here to finish."));
    EXPECT_FALSE(pane.model->pairingError().isEmpty());
    // The fake announces nothing here, so the row and error below are right only if the model asks
    // the channel each time and keeps no copy.
    pane.model->startOver();
    EXPECT_EQ(pane.model->pairingRow(), QStringLiteral("unpaired"));
    EXPECT_TRUE(pane.model->pairingError().isEmpty());

    // The spaces around the number must reach the channel untouched, which gives "begin: 555 " in
    // the log.
    pane.model->startPairing(QStringLiteral(" 555 "));
    pane.model->verify(QStringLiteral("123456"));
    pane.model->unpair();
    EXPECT_EQ(pane.channel.calls,
              (std::vector<std::string>{"startOver", "begin: 555 ", "complete:123456", "unpair"}));

    pane.channel.state = Pairing::paired;
    EXPECT_EQ(pane.model->agentLine(), QStringLiteral("Your agent: +15550100999"));
    EXPECT_TRUE(pane.model->pairingNote().startsWith(QStringLiteral("Paired to +15550100111.")));
    pane.model->copyLine();
    const auto *mime = QGuiApplication::clipboard()->mimeData();
    // Stops before the pointer is used if the clipboard offers no data.
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), QStringLiteral("+15550100999"));
}

// Without a thread handle the row offers a check and has no body; with one it offers a test
// message. Once a test result is set, it takes the place of the "Thread found" text.
TEST(IntegrationsModel, PhoneRowByThread) {
    Pane pane({}, true);
    EXPECT_TRUE(pane.model->showsPhoneRow());
    EXPECT_EQ(pane.model->phoneAction(), QStringLiteral("Check again"));
    EXPECT_TRUE(pane.model->phoneBody().isEmpty());
    pane.state->setSelfThreadHandleID("+15550100111");
    EXPECT_EQ(pane.model->phoneAction(), QStringLiteral("Send test"));
    EXPECT_TRUE(pane.model->phoneBody().startsWith(QStringLiteral("Thread found. ")));
    pane.state->setSelfThreadTestResult("Sent. Check your phone.");
    EXPECT_EQ(pane.model->phoneBody(), QStringLiteral("Sent. Check your phone."));
    EXPECT_FALSE(Pane().model->showsPhoneRow());
}

TEST(IntegrationsModel, PairingRowFieldsOnScreen) {
    Pane pane;
    // Declared after the pane, so the page is torn down before the model it is bound to.
    QmlPageHarness harness;
    ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/shell/KivTextAgentRow.qml"),
                           {{QStringLiteral("integrations"), QVariant::fromValue(pane.model.get())}},
                           {500, 400}),
              nullptr)
        << harness.warnings().join('\n').toStdString();
    EXPECT_FALSE(harness.item(QStringLiteral("pairingSpinner"))->isVisible()); // no trailing control
    EXPECT_FALSE(harness.item(QStringLiteral("startOverButton"))->isVisible());
    EXPECT_FALSE(harness.item(QStringLiteral("unpairButton"))->isVisible());
    harness.find(QStringLiteral("phoneField"))->setProperty("text", QStringLiteral("555 0100"));
    ASSERT_TRUE(harness.click(QStringLiteral("startPairingButton")));

    // The fake only logged the start request, so the test moves the channel on by hand; settle()
    // then lets the page catch up before its fields are looked up.
    pane.channel.state = Pairing::codeSent;
    pane.channel.onChange();
    harness.settle();
    QObject *code = harness.find(QStringLiteral("codeField"));
    // Six characters including the space, enough to enable the verify button.
    code->setProperty("text", QStringLiteral("12 456"));
    ASSERT_TRUE(harness.click(QStringLiteral("verifyButton")));
    EXPECT_EQ(code->property("text").toString(), QString()); // emptied whatever the answer

    ASSERT_TRUE(harness.item(QStringLiteral("startOverButton"))->isVisible());
    // Emits the button's signal directly, without a simulated mouse click.
    QMetaObject::invokeMethod(harness.find(QStringLiteral("startOverButton")), "clicked");
    // Needed because the fake's startOver() changes the state silently; this call is what tells
    // the page.
    pane.channel.onChange();
    harness.settle();
    EXPECT_TRUE(harness.item(QStringLiteral("phoneEntry"))->isVisible());
    // The typed number survives starting over, so the user need not enter it again.
    EXPECT_EQ(harness.find(QStringLiteral("phoneField"))->property("text").toString(),
              QStringLiteral("555 0100"));
    EXPECT_EQ(pane.channel.calls,
              (std::vector<std::string>{"begin:555 0100", "complete:12 456", "startOver"}));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}
