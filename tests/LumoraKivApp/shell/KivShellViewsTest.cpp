// The window's frame driven like a user would: which screen shows for which state, the texts of
// the progress, failure and access screens, and the sidebar's clicks, count and status line.
#include "LumoraKivApp/shell/KivShellModel.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include "Brevane/intelligence/KivDocumentStore.hpp"

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>

#include <filesystem>
#include <fstream>

namespace {

using brevane::MessagesDatabaseAccess;
using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

// A missing object gives "<missing>" instead of an empty string, so a renamed objectName reads
// differently in a failure from an item whose text is blank.
std::string text(QmlPageHarness &h, const char *objectName) {
    QObject *o = h.find(QLatin1String(objectName));
    return o ? o->property("text").toString().toStdString() : "<missing>";
}

TEST(KivShellModel, ScreenForState) {
    const KivAppState::Phase ready = KivAppState::Ready{};
    const KivAppState::Phase failed = KivAppState::Failed{"x"};
    const KivAppState::Phase needs = KivAppState::NeedsAccess{MessagesDatabaseAccess::permissionDenied()};
    const KivAppState::Phase indexing = KivAppState::Indexing{"Reading"};
    const KivAppState::Phase checking = KivAppState::CheckingAccess{};
    // The phase is a reference to one of the locals above, so several rows can share a value and
    // those locals have to outlive the table.
    struct Case {
        const char *name;
        const KivAppState::Phase &phase;
        bool demo;
        bool film;
        bool onboarded;
        const char *expected;
    };
    // The rows fix which condition wins. Film counts only once the phase is ready: with checking,
    // the same flags give "progress". Outside the demo, a user who is not onboarded gets
    // "onboarding" whether the phase is failed or needs access; the phase picks the screen only
    // after that.
    const Case cases[] = {
        {"film once ready", ready, true, true, false, "film"},
        {"film before ready shows progress", checking, true, true, false, "progress"},
        {"not onboarded, failed", failed, false, false, false, "onboarding"},
        {"not onboarded, needs access", needs, false, false, false, "onboarding"},
        {"demo never onboards", ready, true, false, false, "main"},
        {"checking access", checking, false, false, true, "progress"},
        {"indexing", indexing, false, false, true, "progress"},
        {"needs access", needs, false, false, true, "access"},
        {"failed", failed, false, false, true, "failure"},
        {"ready", ready, false, false, true, "main"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KivShellModel::contentFor(c.phase, c.demo, c.film, c.onboarded), QLatin1String(c.expected));
    }
}

TEST(KivShellModel, AccessTexts) {
    struct Case {
        MessagesDatabaseAccess access;
        const char *expected;
    };
    // The system error number is printed with its sign, hence both 35 and -5.
    const Case cases[] = {
        {MessagesDatabaseAccess::permissionDenied(),
         "Add Ostrel Dev in Privacy & Security \u2192 Full Disk Access, then relaunch it."},
        {MessagesDatabaseAccess::databaseMissing(),
         "No local Messages database was found. Open Messages and let it finish syncing."},
        {MessagesDatabaseAccess::notADatabase(),
         "The Messages database can\u2019t be read: it is empty, damaged or not a "
         "database. Open Messages and let it finish syncing."},
        {MessagesDatabaseAccess::unavailable(35), "Messages is temporarily unavailable (system error 35)."},
        {MessagesDatabaseAccess::unavailable(-5), "Messages is temporarily unavailable (system error -5)."},
        {MessagesDatabaseAccess::granted(), "Messages access is ready."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        // Some expected texts hold characters outside Latin-1, such as the arrow and the curly
        // apostrophe. They are decoded as UTF-8, since QLatin1String would turn each into several
        // wrong characters.
        EXPECT_EQ(KivShellModel::accessText(c.access), QString::fromUtf8(c.expected));
    }
}

TEST(KivShellModel, RelativeUpdateTimes) {
    // The present is passed in as an argument, so the result does not depend on when the test
    // runs.
    const brevane::Date now{1'000'000};
    struct Case {
        double ago;
        const char *expected;
    };
    // Ages in seconds, at least one for each unit. 90,000 seconds is 25 hours and already reads
    // "yesterday" instead of a count of hours, while three full days are counted again.
    const Case cases[] = {{10, "now"},           {60, "1 minute ago"},  {300, "5 minutes ago"},
                          {7200, "2 hours ago"}, {90'000, "yesterday"}, {3 * 86'400, "3 days ago"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(KivShellModel::relativeText(now.adding(-c.ago), now), QLatin1String(c.expected));
    }
}

TEST(KivShellScreens, ProgressTexts) {
    // The application object has to exist before the harness, because Qt Quick cannot create
    // windows without one.
    guiApp();
    QmlPageHarness h;
    ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivProgressView.qml")), nullptr)
        << h.warnings().join('\n').toStdString();
    EXPECT_EQ(text(h, "progressTitle"), "Warming up your desk.");
    EXPECT_EQ(text(h, "progressDetail"), "Checking access to your local Messages archive\u2026");
    EXPECT_EQ(text(h, "progressNote"), "This setup happens privately on your computer.");
}

TEST(KivShellScreens, FailureRetryInDemoMakesNoProbe) {
    guiApp();
    QmlPageHarness h;
    // The phase is set before the page loads, so the view has its message from the first
    // evaluation of its bindings.
    h.state().setPhase(KivAppState::Failed{"Ostrel couldn't finish reading Messages."});
    ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivFailureView.qml")), nullptr)
        << h.warnings().join('\n').toStdString();
    EXPECT_EQ(text(h, "failureHeadline"), "The work queue couldn\u2019t be built");
    EXPECT_EQ(text(h, "failureMessage"), "Ostrel couldn't finish reading Messages.");
    ASSERT_TRUE(h.click(QStringLiteral("tryAgainButton")));
    // The whole phase is compared, message included, so a retry that moved on to checking or
    // indexing would show here.
    EXPECT_EQ(h.state().phaseValue(),
              KivAppState::Phase{KivAppState::Failed{"Ostrel couldn't finish reading Messages."}});
}

TEST(KivShellScreens, AccessScreenExplainsAndSamplesTheWorkspace) {
    guiApp();
    QmlPageHarness h;
    h.state().setPhase(KivAppState::NeedsAccess{MessagesDatabaseAccess::unavailable(35)});
    ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivAccessView.qml")), nullptr)
        << h.warnings().join('\n').toStdString();
    EXPECT_EQ(text(h, "accessDetail"), "Messages is temporarily unavailable (system error 35).");
    // The name is asked of the model instead of being written out, so the card and the sample
    // contacts are held to the same source.
    EXPECT_EQ(h.find(QStringLiteral("firstSampleCard"))->property("title").toString(),
              QStringLiteral("Send ") + KivShellModel::sampleFirstName(0) +
                  QStringLiteral(" the revised deck"));
    // The second card takes the sample name at index 2, not 1.
    EXPECT_EQ(h.find(QStringLiteral("secondSampleCard"))->property("title").toString(),
              QStringLiteral("Follow through with ") + KivShellModel::sampleFirstName(2));
    // Demo mode: "Check again" leaves the phase as it was.
    ASSERT_TRUE(h.click(QStringLiteral("checkAgainButton")));
    EXPECT_EQ(h.state().phaseValue(),
              KivAppState::Phase{KivAppState::NeedsAccess{MessagesDatabaseAccess::unavailable(35)}});
}

// A person page open from the Today page, in the main view over a state outside demo mode.
class MainView : public testing::Test {
  protected:
    void SetUp() override {
        guiApp();
        // The empty argument list is what keeps this state out of demo mode; a harness made
        // without arguments runs the demo.
        harness = std::make_unique<QmlPageHarness>(QStringList{});
    }
    // Returns void because the ASSERT macros leave the function with a plain return. It is apart
    // from SetUp so that each test decides when the page appears.
    void load() {
        ASSERT_NE(harness->load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainView.qml")), nullptr)
            << harness->warnings().join('\n').toStdString();
    }
    // Held by pointer because the members of a fixture are constructed before SetUp runs, and the
    // harness needs the application that guiApp makes there.
    std::unique_ptr<QmlPageHarness> harness;
};

// Fills in only the id, handle and title; the other fields keep their defaults. Distinct handles
// keep the items apart as work for different people.
brevane::KivWorkQueue::Item workItem(const std::string &id, const std::string &handle) {
    brevane::KivWorkQueue::Item item;
    item.id = id;
    item.handleID = handle;
    item.title = "Reply to " + handle;
    return item;
}

TEST_F(MainView, TodayBadgeCountsOpenWorkAndDueReminders) {
    auto &state = harness->state();
    load();
    // With no work and no reminders the badge is hidden instead of showing a zero.
    EXPECT_FALSE(harness->item(QStringLiteral("countBadge"))->isVisible());
    state.setAllWorkItems(
        {workItem("a", "+1555000001"), workItem("b", "+1555000002"), workItem("c", "+1555000003")});
    // Works on a copy of the present decisions and hands the whole back, so anything already in
    // them is kept.
    auto decisions = state.dispositions();
    // An hour ago, so both reminders are already due when the badge counts them.
    const auto past = brevane::Date::now().adding(-3600);
    decisions.reminders.push_back({"R1", "+1555000001", "Call back", past, past, std::nullopt});
    decisions.reminders.push_back({"R2", "+1555000002", "Send notes", past, past, std::nullopt});
    state.setDispositions(decisions);
    // Lets the event loop run so that the bindings catch up with the new state before the items
    // are read.
    harness->settle();
    // Checked first so that a wrong badge cannot come from work items that were filtered out: with
    // three visible, the rest of the total is reminders.
    ASSERT_EQ(state.visibleWorkItems().size(), 3U);
    EXPECT_TRUE(harness->item(QStringLiteral("countBadge"))->isVisible());
    // 3 work items and 2 due reminders make 5. The reminders belong to the same handles as items a
    // and b, so the badge adds up entries and not people.
    EXPECT_EQ(text(*harness, "countBadgeText"), "5");
    // The badge stays while another page is selected.
    ASSERT_TRUE(harness->click(QStringLiteral("tabButton_documents")));
    EXPECT_TRUE(harness->item(QStringLiteral("countBadge"))->isVisible());
}

TEST_F(MainView, OnlyAnotherTabClosesAnOpenDetail) {
    auto &state = harness->state();
    load();
    struct Case {
        const char *button;
        const char *tab;
        bool detailStays;
    };
    // The first row clicks the tab that is already selected, which must leave the open person page
    // alone. The second moves to another tab, which closes it.
    const Case cases[] = {{"tabButton_desk", "desk", true}, {"tabButton_contacts", "contacts", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        state.setTab(KivAppState::Tab::desk);
        // Each round opens the detail again, since an earlier click may have closed it. It is set
        // after the tab so that the tab change cannot affect it.
        state.setDetail(KivAppState::PersonDetail{"+15550100111"});
        ASSERT_TRUE(harness->click(QLatin1String(c.button)));
        EXPECT_EQ(state.tabName(), QLatin1String(c.tab));
        EXPECT_EQ(state.detail().has_value(), c.detailStays);
    }
}

TEST_F(MainView, StatusLineAndRefreshButton) {
    auto &state = harness->state();
    load();
    EXPECT_FALSE(harness->item(QStringLiteral("statusLine"))->isVisible()); // no analysis yet
    state.setRefreshing(true);
    harness->settle();
    EXPECT_EQ(text(*harness, "statusText"), "Refreshing\u2026");
    // The button is off while a refresh runs, so a second one cannot be started from it.
    EXPECT_FALSE(harness->item(QStringLiteral("refreshButton"))->isEnabled());
    state.setRefreshing(false);
    // 300 seconds is five minutes, and the short wait that follows is far too little to reach the
    // next one.
    state.setLastUpdated(brevane::Date::now().adding(-300));
    harness->settle();
    EXPECT_EQ(text(*harness, "statusText"), "Updated 5 minutes ago");
    EXPECT_TRUE(harness->item(QStringLiteral("refreshButton"))->isEnabled());
    EXPECT_FALSE(harness->item(QStringLiteral("sampleNote"))->isVisible()); // only the sample says so
}

TEST_F(MainView, DocumentErrorAlertClearsWhenDismissed) {
    auto &state = harness->state();
    load();
    state.setTab(KivAppState::Tab::relationships);
    state.setDocumentError("The relay is not configured.");
    harness->settle(100);
    QObject *alert = harness->find(QStringLiteral("documentErrorAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->property("visible").toBool());
    EXPECT_EQ(alert->property("title").toString(), QStringLiteral("Couldn't draft that"));
    EXPECT_EQ(text(*harness, "documentErrorText"), "The relay is not configured.");
    // This error has no draft behind it, so there is nothing to save again and the button stays
    // hidden. The next test covers the other case.
    EXPECT_FALSE(harness->isVisible(QStringLiteral("saveDocumentAgainButton")));
    // Accepting the dialog has to clear the error in the state as well as close the alert. If the
    // error stayed set, the state would still report a message the user has dismissed.
    QMetaObject::invokeMethod(alert, "accept");
    harness->settle(100);
    EXPECT_FALSE(state.documentError().has_value());
    EXPECT_FALSE(alert->property("visible").toBool());
}

// A draft the store refused: the alert says why and offers to save it again.
TEST_F(MainView, AKeptDraftIsSavedAgainFromTheAlert) {
    auto &state = harness->state();
    load();
    // The draft has a title and a body and leaves its optional fields empty. The failure travels
    // as an exception_ptr, and the alert shows its own wording for a write error: the word
    // "refused" does not appear in it.
    state.keepUnsavedDocument(
        {"Intro: Sam", "Hi Sam", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        std::make_exception_ptr(brevane::KivDocumentWriteError("refused")));
    harness->settle(100);
    EXPECT_EQ(text(*harness, "documentErrorText"),
              "Ostrel couldn't save the document. Check that its documents "
              "folder is writable. The draft is kept until you save it again.");
    ASSERT_TRUE(harness->click(QStringLiteral("saveDocumentAgainButton")));
    harness->settle(100);
    // A save that succeeds settles everything at once: no draft is left waiting, the error is gone
    // and the alert closes.
    EXPECT_EQ(state.unsavedDocumentCount(), 0);
    EXPECT_FALSE(state.documentError().has_value());
    EXPECT_FALSE(harness->find(QStringLiteral("documentErrorAlert"))->property("visible").toBool());
    // The saved document becomes the selected one and the Documents tab opens, so the user lands
    // on what was just saved.
    ASSERT_TRUE(state.selectedDocumentID());
    EXPECT_EQ(state.tab(), KivAppState::Tab::documents);
}

TEST_F(MainView, SidebarStaysInItsWidths) {
    load();
    // One narrow and one wide window. The sidebar has to end up between 184 and 212 in both, so it
    // neither shrinks with the first nor grows along with the second.
    for (const QSize size : {QSize(980, 680), QSize(1800, 900)}) {
        harness->window()->resize(size);
        // The root item gets the new width by hand too, so the layout does not depend on the item
        // following its window.
        harness->root()->setProperty("width", size.width());
        harness->settle();
        const double width = harness->item(QStringLiteral("sidebar"))->width();
        EXPECT_GE(width, 184);
        EXPECT_LE(width, 212);
    }
}

TEST(KivShellDemo, SampleWorkspaceStatusLine) {
    guiApp();
    QmlPageHarness h;
    ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainView.qml")), nullptr)
        << h.warnings().join('\n').toStdString();
    h.state().setRefreshing(true);
    h.settle();
    EXPECT_EQ(text(h, "statusText"), "Sample workspace");
    // It says how to leave it, wrapped within the sidebar.
    EXPECT_EQ(text(h, "sampleNote"),
              "Made-up people and messages. To open your own, quit and run scripts/run --own.");
    const QQuickItem *note = h.item(QStringLiteral("sampleNote"));
    ASSERT_TRUE(note->isVisible());
    // The right edge of the note is taken into the sidebar's coordinates, so the check covers the
    // note's offset as well as its width.
    EXPECT_LE(note->mapToItem(h.item(QStringLiteral("sidebar")), QPointF(note->width(), 0)).x(),
              h.item(QStringLiteral("sidebar"))->width());
    EXPECT_GT(note->height(), 2 * 11); // on more than one line
}

TEST(KivShellRoot, DemoDraftSheetOpensAfterTheFirstFrame) {
    guiApp();
    QmlPageHarness h({QStringLiteral("--demo-draft")});
    // Empty until a frame has been shown, which keeps "no frame seen" apart from "seen, and the
    // sheet was closed".
    std::optional<bool> openAtFirstFrame;
    QObject *sheet = nullptr;
    // The connection is made before the window is shown; made after the load, it could miss the
    // first frame.
    h.beforeShow = [&](QQuickWindow &window) {
        sheet = h.root()->findChild<QObject *>(QStringLiteral("demoDraftSheet"));
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
            // The condition asks whether a value is stored, not whether it is true. A first frame
            // that stored false is therefore not overwritten by later frames in which the sheet is
            // open.
            if (!openAtFirstFrame && sheet) openAtFirstFrame = sheet->property("opened").toBool();
        });
    };
    ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivRootView.qml")), nullptr)
        << h.warnings().join('\n').toStdString();
    ASSERT_NE(sheet, nullptr);
    h.settle(300);
    // Has to hold before the value is read below: if no frame was swapped, the optional is still
    // empty.
    ASSERT_TRUE(openAtFirstFrame.has_value());
    EXPECT_FALSE(*openAtFirstFrame);
    EXPECT_TRUE(sheet->property("opened").toBool());
    EXPECT_EQ(sheet->property("handleID").toString(), QStringLiteral("+15550100111"));
    EXPECT_EQ(sheet->property("goal").toString(), QStringLiteral("Send ") +
                                                      KivShellModel::sampleFirstName(0) +
                                                      QStringLiteral(" the revised deck before 3pm"));
}

} // namespace

namespace {

TEST(KivShellRoot, BecomingActiveAsksForOneCatchUp) {
    guiApp();
    QmlPageHarness h(QStringList{});
    ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivRootView.qml")), nullptr)
        << h.warnings().join('\n').toStdString();
    // A Messages database newer than any analysis, and a ready state: a catch-up is due.
    std::filesystem::create_directories(std::filesystem::path(h.state().chatDBPath()).parent_path());
    std::ofstream(h.state().chatDBPath()) << "";
    h.state().setPhase(KivAppState::Ready{});
    int runs = 0;
    // The signal fires when a refresh starts and again when it ends. Counting only the changes to
    // true makes one refresh count once.
    QObject::connect(&h.state(), &KivAppState::isRefreshingChanged, &h.state(), [&] {
        if (h.state().isRefreshing()) ++runs;
    });
    // A second window takes the activation away first. Without it the main window might already be
    // active, and asking for activation would then change nothing and trigger nothing.
    QQuickWindow other;
    other.show();
    other.requestActivate();
    h.settle(50);
    ASSERT_FALSE(h.window()->isActive());
    h.window()->requestActivate();
    h.settle(50);
    ASSERT_TRUE(h.window()->isActive());
    // Exactly one: none would mean that activation was ignored, two that a single activation
    // started the work twice.
    EXPECT_EQ(runs, 1);
}

} // namespace
