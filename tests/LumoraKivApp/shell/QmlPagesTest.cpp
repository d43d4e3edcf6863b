// Every page, screen, sheet and kit view of the QML module, opened over the sample workspace in
// the harness: each loads without a QML warning and keeps the page rules. CTest runs this at
// scale 1 and 2, light and dark.
#include "LumoraKivApp/agent/KivAgentConversationModel.hpp"
#include "LumoraKivApp/desk/KivDeskViewModel.hpp"
#include "LumoraKivApp/documents/KivDraftComposerModel.hpp"
#include "LumoraKivApp/lists/KivPeopleListModel.hpp"
#include "LumoraKivApp/people/KivContactsModel.hpp"
#include "LumoraKivApp/people/KivListPageModel.hpp"
#include "LumoraKivApp/people/KivPersonPageModel.hpp"
#include "LumoraKivApp/reminders/KivReminderEditorModel.hpp"
#include "LumoraKivApp/shell/KivInstanceWait.hpp"
#include "LumoraKivApp/shell/KivOnboardingModel.hpp"
#include "tests/LumoraKivApp/shell/SettingsPageModels.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QDirIterator>

#include <functional>
#include <set>

namespace {

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

// Opens each QML page of the module in a harness of its own and checks what it shows, how it reads
// and what it warns about. One row here is one opening: pages() builds the table once, and the
// second test walks it, making a harness from the flags, running `before` on its state, loading
// the file with the properties, then running `after` on the loaded page. The first test compares
// the same table with the module's files. The rows hold live Qt objects, so guiApp() must have run
// before pages() is first called.
struct PagesPage {
    // Written relative to the module root, as in "shell/KivButton.qml". The load puts
    // "qrc:/LumoraKiv/" in front, and the coverage test compares this exact spelling with the
    // paths from moduleQmlFiles(), so case and folder must match.
    const char *file;  // under qrc:/LumoraKiv/
    // An empty string means there is nothing to look for: the row still has to load and pass the
    // rule, warning and contrast checks. The pointer itself must not be null, since the test reads
    // its first character.
    const char *shows; // an objectName the page must show once settled
    // A row that stops before this field gets "--demo". A row that writes {} here gets an empty
    // list instead, because an explicit initializer replaces the default; the first onboarding
    // rows use that to open without any flag.
    QStringList flags = {QStringLiteral("--demo")};
    // Handed to the load as the root object's properties. The values are fixed when the table is
    // built, before any harness exists, so whatever depends on a harness's state has to be set in
    // `after`.
    QVariantMap properties = {};
    // Runs before the QML is loaded, so the page's first bindings already see the prepared state.
    // An empty function is skipped.
    std::function<void(KivAppState &)> before = {};
    // Runs once the root is known to exist, for clicks, method calls and values that need the
    // loaded page. The test settles briefly afterwards; a step that opens a popup or starts a
    // longer fade settles for itself in here.
    std::function<void(QmlPageHarness &)> after = {};
};

// The waiting launch's model the window reads; it never runs here.
KivInstanceWait *instanceWait() {
    // Built on first use, which happens while the page table is being built. It is therefore
    // finished before the table is, and destroyed after it, so the pointer stored in the row stays
    // good for the table's whole life.
    static KivInstanceWait wait;
    return &wait;
}

// The onboarding view's model, to type a name and pick a world the way the fields would.
KivOnboardingModel &onboarding(QmlPageHarness &h) {
    // Read from the `model` property of the page's root object, so this helper fits only rows
    // whose root is the onboarding view. A property of another type would come back from value()
    // as null.
    auto *model = h.root()->property("model").value<KivOnboardingModel *>();
    EXPECT_NE(model, nullptr);
    return *model;
}
// A step shown is laid out on the next frame and fades in: a click waits for both.
constexpr int kStepFade = 300;
// Goes from the opening step through the name step and leaves the world step shown. Each click is
// followed by a full fade because the next button belongs to the step that is just appearing. Both
// rows that use it put the state in the Ready phase first; the rows in another phase stop earlier,
// at the access note or the ticker.
void toWorldStep(QmlPageHarness &h) {
    h.click(QStringLiteral("beginButton"));
    h.settle(kStepFade);
    onboarding(h).setName(QStringLiteral("Avery Quinn"));
    h.click(QStringLiteral("identityContinueButton"));
    h.settle(kStepFade);
}

// One People row as the tab's model hands it to QML.
QVariantMap peopleRow(bool group, bool personal = false) {
    // `group` picks a matching set of values: the row ID is the handle with a prefix, so "chat"
    // becomes "g-chat" and "+15550100111" becomes "p-+15550100111". The work fields are the same
    // for both kinds. The preview carries literal tags around "today", so the row is laid out with
    // message text that looks like markup.
    return {
        {QStringLiteral("rowID"), group ? QStringLiteral("g-chat") : QStringLiteral("p-+15550100111")},
        {QStringLiteral("handleID"), group ? QStringLiteral("chat") : QStringLiteral("+15550100111")},
        {QStringLiteral("name"), group ? QStringLiteral("Climbing crew") : QStringLiteral("Jordan Reyes")},
        {QStringLiteral("isGroup"), group},
        {QStringLiteral("personal"), personal},
        {QStringLiteral("groupLine"),
         group ? QStringLiteral("Group conversation") : QStringLiteral("Individual relationship")},
        {QStringLiteral("headline"), QStringLiteral("Send the revised deck")},
        {QStringLiteral("hasWork"), true},
        {QStringLiteral("preview"), QStringLiteral("Can you send it <b>today</b>?")},
        {QStringLiteral("status"), QStringLiteral("1 open loop")},
        {QStringLiteral("statusAccent"), true},
        {QStringLiteral("dateText"), QStringLiteral("yesterday")}};
}

// A fresh model for one page row, owned by the application so it lives as long as the table.
template <typename Model> QVariant appOwned() {
    // The application object must already exist, or the model would be created with no parent.
    // Each use in the table creates a separate model, once, when the table is built; it starts
    // without any app state, and rows that need one bind it in `after`.
    return QVariant::fromValue(new Model(QCoreApplication::instance()));
}

// An answer's people and next moves as the Agent page's model hands them to QML.
QVariantList agentContacts() {
    // Gives five people with IDs "0" to "4" and handles that differ in the last digit, so i = 1
    // yields "+15550100111" and the name "Jordan Avery 1". The whole list feeds the answer turn,
    // and its first entry feeds the single contact row. The "+2 more" text beside them is passed
    // separately and is not worked out from this count.
    QVariantList out;
    for (int i = 0; i < 5; ++i)
        out.push_back(
            QVariantMap{{QStringLiteral("id"), QString::number(i)},
                        {QStringLiteral("handleID"), QStringLiteral("+1555010011%1").arg(i)},
                        {QStringLiteral("name"), QStringLiteral("Jordan Avery %1").arg(i)},
                        {QStringLiteral("preview"), QStringLiteral("Can you send the deck before 3?")}});
    return out;
}
// The order matters to the single action row: it takes the last entry and then looks for
// "agentActionButton_A2". An action added after A2 would need that row's expected name changed
// with it.
QVariantList agentActions() {
    return {QVariantMap{{QStringLiteral("id"), QStringLiteral("A1")},
                        {QStringLiteral("symbol"), QStringLiteral("sparkles")},
                        {QStringLiteral("heading"), QStringLiteral("Draft with Jordan Avery")},
                        {QStringLiteral("title"), QStringLiteral("Send the revised deck")},
                        {QStringLiteral("button"), QStringLiteral("Review")}},
            QVariantMap{{QStringLiteral("id"), QStringLiteral("A2")},
                        {QStringLiteral("symbol"), QStringLiteral("bell.badge")},
                        {QStringLiteral("heading"), QStringLiteral("Reminder for Jordan Avery")},
                        {QStringLiteral("title"), QStringLiteral("Check in after the call")},
                        {QStringLiteral("button"), QStringLiteral("Set")}}};
}

// A Desk view model over no state, for the parts of the page that take one.
KivDeskViewModel *unboundDesk() {
    // One instance serves both rows that pass a `desk`, the follow-ups card and the future work
    // popover. Anything one page changed on it would still be there when the other opens.
    static auto *desk = new KivDeskViewModel;
    return desk;
}

// The Desk's later and due records, which the sample workspace does not hold: a due and a later
// reminder and task, a standing agent task, a group and a fixed list.
// The sample Desk with nothing listed (no work, no due reminder), for the state cards.
void emptyDesk(KivAppState &s) {
    // Starting comes first so that the clearing falls on the loaded sample; callers rely on this
    // and do not start the state themselves. They then set the flag that picks the card they want.
    s.start();
    // `auto` takes a copy, so the edit reaches the state only through setDispositions(). Changing
    // the copy, rather than passing a new object, keeps the other decisions of the sample as they
    // were.
    auto decisions = s.dispositions();
    decisions.reminders.clear();
    s.setDispositions(decisions);
    s.setAllWorkItems({});
}

// Adds to whatever the state holds and does not start it: the rows that need the sample workspace
// as well call start() first. The record IDs below are quoted by the rows, as property values and
// inside expected names such as "reminderSubtitle_R-DUE", so renaming one here means changing
// those rows too.
void deskRecords(KivAppState &s) {
    // Taken once, so all the offsets below are measured from the same moment and keep their
    // distances to each other.
    const brevane::Date now = brevane::Date::now();
    auto decisions = s.dispositions();
    // Placed 3600 seconds, one hour, before now, so it is already due whenever the test runs. A
    // fixed date would not keep that true for the later records.
    decisions.reminders.push_back(
        {"R-DUE", "+15550100111", "Call about the venue", now.adding(-3600), now.adding(-86400), {}});
    // The counterpart for the later side: 3 * 86400 is 259200 seconds, three days ahead, which
    // keeps it out of the due reminders however long the run takes.
    decisions.reminders.push_back(
        {"R-LATER", "+15550100222", "Confirm the dates", now.adding(3 * 86400), now, {}});
    // This task is given no due time at all, only a creation time two hours back. It stands for
    // work to do now without a date.
    brevane::KivManualTask due;
    due.id = "T-DUE";
    due.title = "Book the studio";
    due.createdAt = now.adding(-7200);
    // Starts as a copy of the first task, so title and creation time are the same in both. The ID
    // has to be replaced, as the two would otherwise share one; the person and a due time five
    // days ahead are what set it apart.
    brevane::KivManualTask later = due;
    later.id = "T-LATER";
    later.personName = "Priya Nair";
    later.dueAt = now.adding(5 * 86400);
    // This assignment replaces any manual tasks already held, while the reminders above and the
    // list below are appended to what is there.
    decisions.manualTasks = {due, later};
    decisions.savedSmartLists.push_back(
        {"L-FIXED", "Shortlist", "", std::vector<std::string>{"+15550100111"}, now});
    // One write puts the two reminders, two tasks and the list into the state together. Until this
    // call only the local copy has changed.
    s.setDispositions(decisions);
    // The standing task is added by its own call and is not part of the decisions written above.
    // Its next run is 2 * 86400 = 172800 seconds ahead, so it counts as later work, and the
    // scheduled work row finds it through the kind "agentTask" and the ID "A-WEEKLY".
    brevane::KivScheduledAgentTask task;
    task.id = "A-WEEKLY";
    task.title = "Weekly recap";
    task.instruction = "Summarise the week's open threads.";
    task.cadence = "weekly";
    task.createdAt = now;
    task.nextFireAt = now.adding(2 * 86400);
    (void)s.addScheduledTask(task);
}
// The table is a local static, filled on the first call and shared by both tests from then on.
// Building it creates models parented to the application, so a call ahead of guiApp() would be too
// early. A file may have many rows, one for each look or state worth opening; each row gets a new
// harness, but the models in its properties live on with the table.
const std::vector<PagesPage> &pages() {
    using Look = lumora::test::SettingsPageModels::Look;
    // Used only while the table is being filled. Each call asks for the property set of one look,
    // so the same pane can be opened fresh, while it is setting up, and connected.
    const auto settings = [](Look look) { return lumora::test::SettingsPageModels::properties(look); };
    static const std::vector<PagesPage> all{
        {"shell/KivMainWindow.qml", "mainView"},
        {"shell/KivRootView.qml", "mainView"},
        {"shell/KivRootView.qml",
         "demoDraftSheet",
         {QStringLiteral("--demo-draft")},
         {},
         {},
         [](QmlPageHarness &h) { h.settle(300); }},
        {"shell/KivRootView.qml", "onboardingView", {}},
        {"shell/KivMainView.qml", "deskView"},
        {"shell/KivMainView.qml",
         "documentErrorText",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.setDocumentError("The relay is not configured."); }},
        {"shell/KivMainView.qml",
         "whereThingsStand",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) {
             // The state is started before the detail is set, so the handle names a person the
             // sample workspace already holds when the main view loads. The rows below that open a
             // detail keep the same order.
             s.start();
             s.setDetail(KivAppState::PersonDetail{"+15550100111"});
         }},
        {"shell/KivProgressView.qml", "progressNote"},
        {"shell/KivSourcePlaces.qml",
         "sourcePath_messages",
         {QStringLiteral("--demo")},
         {{QStringLiteral("places"),
           QVariantList{QVariantMap{{QStringLiteral("key"), QStringLiteral("messages")},
                                    {QStringLiteral("name"), QStringLiteral("Messages")},
                                    {QStringLiteral("path"), QStringLiteral("~/Library/Messages/chat.db")},
                                    {QStringLiteral("files"), QStringLiteral("chat.db")}}}},
          {QStringLiteral("instructions"), QStringLiteral("Copy it here, then press Check again.")}}},
        {"shell/KivFailureView.qml",
         "tryAgainButton",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.setPhase(KivAppState::Failed{"Ostrel couldn't finish reading Messages."}); }},
        {"shell/KivAccessView.qml",
         "checkAgainButton",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) {
             // The phase is put in place directly and start() is not called, so the view opens on
             // a refused permission without anything having to be read or refused.
             s.setPhase(KivAppState::NeedsAccess{brevane::MessagesDatabaseAccess::permissionDenied()});
         }},
        {"shell/KivInstanceWaitWindow.qml",
         "instanceWaitQuit",
         {QStringLiteral("--demo")},
         {{QStringLiteral("wait"), QVariant::fromValue(instanceWait())}}},
        {"shell/KivSettingsWindow.qml",
         "integrationsPane",
         {QStringLiteral("--demo")},
         settings(Look::fresh)},
        {"shell/KivSettingsView.qml", "integrationsTab", {QStringLiteral("--demo")}, settings(Look::fresh)},
        {"shell/KivIntegrationsPane.qml",
         "calendarSpinner",
         {QStringLiteral("--demo")},
         settings(Look::settingUp)},
        {"shell/KivIntegrationsPane.qml",
         "calendarOptionsButton",
         {QStringLiteral("--demo")},
         settings(Look::connected),
         {},
         [](QmlPageHarness &h) { h.click(QStringLiteral("calendarOptionsButton")); }},
        {"shell/KivTextAgentRow.qml", "codeEntry", {QStringLiteral("--demo")}, settings(Look::settingUp)},
        {"shell/KivTextAgentRow.qml",
         "copyLineButton",
         {QStringLiteral("--demo")},
         settings(Look::connected)},
        {"shell/KivSetupSteps.qml",
         "setupFootnote",
         {QStringLiteral("--demo")},
         {{QStringLiteral("steps"), QStringList{QStringLiteral("Same step"), QStringLiteral("Same step")}},
          {QStringLiteral("footnote"), QStringLiteral("A footnote.")}}},
        {"shell/KivPageHeader.qml",
         "headerEyebrow",
         {QStringLiteral("--demo")},
         {{QStringLiteral("eyebrow"), QStringLiteral("MONDAY")},
          {QStringLiteral("title"), QStringLiteral("Today")}}},
        {"shell/KivContactMonogram.qml",
         "monogramLetters",
         {QStringLiteral("--demo")},
         {{QStringLiteral("name"), QStringLiteral("Jordan Reyes")}}},
        {"shell/KivCalendarTileIcon.qml", "tileDay"},
        {"shell/KivBreathingMark.qml", ""},
        {"shell/KivSurfacingMark.qml", ""},
        {"shell/KivButton.qml",
         "",
         {QStringLiteral("--demo")},
         {{QStringLiteral("text"), QStringLiteral("Try again")}}},
        {"shell/KivTextField.qml",
         "",
         {QStringLiteral("--demo")},
         {{QStringLiteral("placeholderText"), QStringLiteral("What do you want to remember?")}}},
        {"shell/KivTextArea.qml",
         "",
         {QStringLiteral("--demo")},
         {{QStringLiteral("placeholderText"), QStringLiteral("Your note")}}},
        {"shell/KivIconButton.qml",
         "",
         {QStringLiteral("--demo")},
         {{QStringLiteral("symbol"), QStringLiteral("arrow.clockwise")},
          {QStringLiteral("help"), QStringLiteral("Refresh from Messages")}}},
        // Drawn only in a window it watches; alone it draws nothing.
        {"shell/KivFocusRing.qml", ""},
        // A key bound to a window it is given; alone it draws nothing.
        {"shell/KivWindowShortcut.qml", ""},
        // The kit's popups and their parts; a popup opens in a window of its own.
        {"shell/KivPopup.qml", ""},
        {"shell/KivSheet.qml", ""},
        {"shell/KivMenu.qml", ""},
        {"shell/KivMenuItem.qml", "", {QStringLiteral("--demo")}, {{QStringLiteral("label"), QStringLiteral("Tom & Jerry")}}},
        {"shell/KivMenuSeparator.qml", ""},
        {"shell/KivListMenu.qml",
         "listMenuEntry_1",
         {QStringLiteral("--demo")},
         {{QStringLiteral("objectName"), QStringLiteral("listMenu")},
          {QStringLiteral("title"), QStringLiteral("Move to")},
          {QStringLiteral("entries"),
           QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("Clients")},
                                    {QStringLiteral("marked"), true}},
                        QVariantMap{{QStringLiteral("name"), QStringLiteral("Tom & Jerry")},
                                    {QStringLiteral("divider"), true}}}}},
         {},
         [](QmlPageHarness &h) { QMetaObject::invokeMethod(h.find(QStringLiteral("listMenu")), "open"); }},
        {"shell/KivDialog.qml",
         "dialogTitle",
         {QStringLiteral("--demo")},
         {{QStringLiteral("title"), QStringLiteral("Remove this reminder?")}}},
        {"shell/KivToolTip.qml",
         "",
         {QStringLiteral("--demo")},
         {{QStringLiteral("text"), QStringLiteral("Open an earlier conversation")}}},
        {"shell/KivComboBox.qml",
         "",
         {QStringLiteral("--demo")},
         {{QStringLiteral("model"), QStringList{QStringLiteral("No rhythm"), QStringLiteral("Monthly")}}}},
        {"shell/KivSidebarButton.qml",
         "countBadge",
         {QStringLiteral("--demo")},
         {{QStringLiteral("title"), QStringLiteral("Today")},
          {QStringLiteral("selected"), true},
          {QStringLiteral("count"), 3}}},
        {"shell/KivOnboardingView.qml", "beginButton", {}},
        {"shell/KivOnboardingView.qml",
         "accessNote",
         {},
         {},
         [](KivAppState &s) {
             // This row also runs without the demo flag, so the onboarding view opens on a state
             // that has no access to the messages yet.
             s.setPhase(KivAppState::NeedsAccess{brevane::MessagesDatabaseAccess::permissionDenied()});
         },
         [](QmlPageHarness &h) {
             // The state stays in the NeedsAccess phase throughout. Clicking the granted button
             // therefore covers the case where access is claimed but the phase still says
             // otherwise, and that is when the note is expected. The wait between the clicks is
             // for the step that holds the second button.
             h.click(QStringLiteral("beginButton"));
             h.settle(kStepFade);
             h.click(QStringLiteral("grantedButton"));
         }},
        {"shell/KivOnboardingView.qml",
         "tickerText",
         {},
         {},
         [](KivAppState &s) { s.setPhase(KivAppState::Failed{"x"}); },
         [](QmlPageHarness &h) { h.click(QStringLiteral("beginButton")); }},
        {"shell/KivOnboardingView.qml",
         "worldExplanation",
         {},
         {},
         [](KivAppState &s) {
             // Ready lets toWorldStep() get past the access step. The guess is given here, before
             // the load, with literal tags in its text, so the explanation is laid out with words
             // that look like markup.
             s.setPhase(KivAppState::Ready{});
             s.setWorldGuess("media", "Editors and sources <i>everywhere</i>");
         },
         toWorldStep},
        {"shell/KivOnboardingView.qml",
         "slice_Athletes",
         {},
         {},
         [](KivAppState &s) { s.setPhase(KivAppState::Ready{}); },
         [](QmlPageHarness &h) {
             // No guess is set in this row, so the world is picked through the model before the
             // continue button is clicked. The slices belong to the step after that, hence the
             // further settle.
             toWorldStep(h);
             onboarding(h).pickWorld(QStringLiteral("sports"));
             h.click(QStringLiteral("worldContinueButton"));
             h.settle(kStepFade);
             // The slice clicked is also the one the row looks for, so it has to be still there
             // and visible after it was chosen.
             h.click(QStringLiteral("slice_Athletes"));
         }},
        {"shell/KivDemoFilmView.qml", "filmTagline", {QStringLiteral("--demo-film")}},
        {"shell/KivDemoFilmView.qml",
         "filmCallToAction",
         {QStringLiteral("--demo-film")},
         {},
         [](KivAppState &s) { s.setDemoFilmScene(KivAppState::DemoFilmScene::callToAction); },
         [](QmlPageHarness &h) { h.settle(600); }},
        {"shell/KivFilmCaptionBar.qml",
         "filmStepDot1",
         {QStringLiteral("--demo-film")},
         {{QStringLiteral("tagline"), QStringLiteral("Connect the signals.")}, {QStringLiteral("step"), 1}}},
        {"shell/KivFilmCallToAction.qml", "filmHeadline", {QStringLiteral("--demo-film")}},
        // The Desk
        {"desk/KivDeskView.qml",
         "briefCard",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.start(); }},
        {"desk/KivDeskView.qml",
         "emptyCard",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) {
             // Must come before the two flags: it starts the state and empties the lists, and the
             // flags then describe a Desk that has nothing to list while the analysis is running,
             // with 3 and 7 as its progress pair.
             emptyDesk(s);
             s.setAnalyzingWork(true);
             s.setDiscoveryProgress(std::pair{3, 7});
         }},
        {"desk/KivDeskView.qml",
         "tryAgainButton",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) {
             // The same empty Desk as the row above, but with the failure flag in place of the
             // running one, which is what brings up the retry button instead of the plain card.
             emptyDesk(s);
             s.setWorkAnalysisFailed(true);
         }},
        {"desk/KivDeskView.qml",
         "",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.start(); },
         [](QmlPageHarness &h) {
             // The item IDs come from the started state, so the button's name is put together
             // here: an ID of "x" would give "chevronButton_x". With no visible item the click is
             // left out, because front() on an empty list is undefined. The row names no object to
             // find, so what it checks is that the expanded item brings no warning or rule breach.
             const auto items = h.state().visibleWorkItems();
             if (!items.empty())
                 h.click(QStringLiteral("chevronButton_") + QString::fromStdString(items.front().id));
         }},
        {"desk/KivWorkItemRow.qml",
         "rowTitle",
         {QStringLiteral("--demo")},
         {{QStringLiteral("itemID"), QStringLiteral("reply-fixture")},
          {QStringLiteral("dueBy"), QStringLiteral("2025-03-14")}},
         [](KivAppState &s) {
             // The ID has to equal the `itemID` property above, since that is how the row
             // component finds its record. Setting the list replaces all other work, so this is
             // the only item the state holds. The title is a long sentence, which gives the row a
             // line it has to fit.
             brevane::KivWorkQueue::Item item;
             item.id = "reply-fixture";
             item.handleID = "+15550100111";
             item.title = "Send the revised deck before the 3pm call with the whole team";
             item.reason = "They asked for it (message index 3).";
             item.ageHours = 7;
             s.setAllWorkItems({item});
         }},
        {"desk/KivDeskActionRow.qml",
         "",
         {QStringLiteral("--demo")},
         {{QStringLiteral("kind"), QStringLiteral("reminder")},
          {QStringLiteral("itemID"), QStringLiteral("R1")},
          {QStringLiteral("title"), QStringLiteral("Call back")},
          {QStringLiteral("dueBy"), QString()}}},
        {"desk/KivFollowUpsCard.qml",
         "",
         {QStringLiteral("--demo")},
         {{QStringLiteral("desk"), QVariant::fromValue(unboundDesk())}}},
        {"desk/KivDeskView.qml",
         "futureWorkPopover",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) {
             // The order matters: deskRecords() copies the current decisions and adds to them, so
             // starting first means the extra records join the sample's own.
             s.start();
             deskRecords(s);
         },
         [](QmlPageHarness &h) { h.click(QStringLiteral("futureWorkToggle")); }},
        {"desk/KivReminderRow.qml",
         "reminderSubtitle_R-DUE",
         {QStringLiteral("--demo")},
         {{QStringLiteral("reminderID"), QStringLiteral("R-DUE")}},
         deskRecords},
        {"desk/KivManualTaskRow.qml",
         "taskSubtitle_T-DUE",
         {QStringLiteral("--demo")},
         {{QStringLiteral("taskID"), QStringLiteral("T-DUE")}},
         deskRecords},
        {"desk/KivDoneCircle.qml", ""},
        {"desk/KivScheduledWorkRow.qml",
         "cadenceLine",
         {QStringLiteral("--demo")},
         {{QStringLiteral("kind"), QStringLiteral("agentTask")},
          {QStringLiteral("recordID"), QStringLiteral("A-WEEKLY")}},
         deskRecords},
        {"desk/KivFutureWorkPopover.qml",
         "futureWorkCountLine",
         {QStringLiteral("--demo")},
         {{QStringLiteral("desk"), QVariant::fromValue(unboundDesk())}}},
        {"desk/KivAddToListMenu.qml",
         "addToListEntry_0",
         {QStringLiteral("--demo")},
         {{QStringLiteral("handleID"), QStringLiteral("+15550100111")}},
         [](KivAppState &s) {
             // Both the sample's lists and the fixed list from deskRecords() are in the state
             // before the load, so the menu has at least one entry, and "addToListEntry_0" is the
             // first.
             s.start();
             deskRecords(s);
         },
         [](QmlPageHarness &h) {
             // The component is a popup and has no button of its own here, so it is opened through
             // its `open` method, looked up by object name.
             QMetaObject::invokeMethod(h.find(QStringLiteral("addToListMenu")), "open");
         }},
        {"desk/KivInlineMarkdownText.qml",
         "",
         {QStringLiteral("--demo")},
         {{QStringLiteral("html"), QStringLiteral("<b>x</b> &lt;b&gt;y&lt;/b&gt;")}}},
        // Lists page, over the started sample workspace.
        // The Agent page and its parts.
        {"shell/KivMainView.qml",
         "agentTranscript",
         {QStringLiteral("--demo"), QStringLiteral("--demo-agent")},
         {},
         [](KivAppState &s) { s.start(); }},
        {"agent/KivAgentPageView.qml",
         "agentTranscript",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.start(); }},
        {"agent/KivAgentConversation.qml", "agentInput"},
        {"agent/KivAgentTurn.qml",
         "agentMoreContacts",
         {QStringLiteral("--demo")},
         {{QStringLiteral("resultID"), QStringLiteral("R1")},
          {QStringLiteral("query"), QStringLiteral("Who is waiting on me, and what should I send first?")},
          {QStringLiteral("title"), QStringLiteral("Three people are waiting")},
          {QStringLiteral("summaryPieces"), QStringList{QStringLiteral("<b>Jordan</b> first, then the venue.")}},
          {QStringLiteral("contacts"), agentContacts()},
          {QStringLiteral("moreContacts"), QStringLiteral("+2 more")},
          {QStringLiteral("actions"), agentActions()},
          {QStringLiteral("canSave"), true},
          {QStringLiteral("saved"), false}}},
        {"agent/KivAgentLiveTurn.qml",
         "agentLiveText",
         {QStringLiteral("--demo")},
         {{QStringLiteral("query"), QStringLiteral("Who is waiting on me?")},
          {QStringLiteral("status"), QStringLiteral("Synthesizing\u2026")},
          {QStringLiteral("text"), QStringLiteral("Jordan asked about the deck.")}}},
        {"agent/KivAgentContactRow.qml",
         "agentContactPreview",
         {QStringLiteral("--demo")},
         {{QStringLiteral("contact"), agentContacts().front()}}},
        {"agent/KivAgentActionRow.qml",
         "agentActionButton_A2",
         {QStringLiteral("--demo")},
         {{QStringLiteral("action"), agentActions().back()}}},
        {"agent/KivAgentInputBar.qml",
         "agentSend",
         {QStringLiteral("--demo")},
         {{QStringLiteral("conversation"), appOwned<KivAgentConversationModel>()}}},
        {"agent/KivAgentUserBubble.qml",
         "agentUserBubble",
         {QStringLiteral("--demo")},
         {{QStringLiteral("text"), QStringLiteral("Who could help with the launch?")}}},
        {"desk/KivLinkConfirm.qml",
         "linkConfirmTarget",
         {QStringLiteral("--demo")},
         {},
         {},
         [](QmlPageHarness &h) {
             // The method is looked up by name and argument types at run time. The Q_ARG types
             // must match the QML function's parameters, QString for a typed string and QVariant
             // for an untyped one; a mismatch compiles and then simply fails to call.
             QMetaObject::invokeMethod(h.root(), "ask",
                                       Q_ARG(QString, QStringLiteral("https://example.com/a")));
             h.settle(300);
         }},
        {"shell/KivMainView.qml",
         "relationshipsWorkspace",
         {QStringLiteral("--demo"), QStringLiteral("--demo-relationships")},
         {},
         [](KivAppState &s) { s.start(); }},
        {"lists/KivRelationshipsWorkspaceView.qml",
         "unsortedSection",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.start(); }},
        {"lists/KivRelationshipsWorkspaceView.qml",
         "mergeRow_0",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) {
             // A merge proposal and the filling of the starter lists are put in place together, so
             // both are present on one page. The expected "mergeRow_0" is numbered by position and
             // does not use the proposal's own ID.
             s.start();
             s.setFillingStarterLists(true);
             s.setMergeProposals({{"merge:a:b", "a", "b", "Jordan Reyes"}});
         }},
        {"lists/KivRelationshipsWorkspaceView.qml",
         "groupingOnboarding",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.start(); },
         [](QmlPageHarness &h) { h.click(QStringLiteral("reviewSuggestionsButton")); }},
        {"lists/KivRelationshipsWorkspaceView.qml",
         "newGroupEditor",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.start(); },
         [](QmlPageHarness &h) { h.click(QStringLiteral("newListButton")); }},
        {"lists/KivRelationshipsWorkspaceView.qml",
         "smartListCreator",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.start(); },
         [](QmlPageHarness &h) { h.click(QStringLiteral("askAgentCard")); }},
        {"lists/KivNewGroupEditor.qml", "groupNameField"},
        {"lists/KivSmartListCreatorSheet.qml", "listDescriptionField"},
        {"lists/KivGroupingOnboardingView.qml",
         "suggestionRow_0",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.start(); }},
        {"lists/KivGroupingOnboardingView.qml", "mapReady"},
        {"lists/KivListCardFrame.qml",
         "cardCount",
         {QStringLiteral("--demo")},
         {{QStringLiteral("title"), QStringLiteral("Needs you")},
          {QStringLiteral("countText"), QStringLiteral("2 people")},
          {QStringLiteral("symbol"), QStringLiteral("heart")}}},
        {"lists/KivSystemListCard.qml",
         "cardTag",
         {QStringLiteral("--demo")},
         {{QStringLiteral("card"),
           QVariantMap{{QStringLiteral("title"), QStringLiteral("Gone quiet")},
                       {QStringLiteral("detail"), QStringLiteral("Inactive")},
                       {QStringLiteral("countText"), QStringLiteral("0 people")},
                       {QStringLiteral("symbol"), QStringLiteral("moon.stars")},
                       {QStringLiteral("tint"), QStringLiteral("warm")},
                       {QStringLiteral("accessibleName"), QStringLiteral("Gone quiet")}}}}},
        {"lists/KivSmartListCard.qml",
         "cardTag",
         {QStringLiteral("--demo")},
         {{QStringLiteral("card"),
           QVariantMap{{QStringLiteral("name"), QStringLiteral("Quiet clients")},
                       {QStringLiteral("query"), QStringLiteral("quiet clients")},
                       {QStringLiteral("tag"), QStringLiteral("Live")},
                       {QStringLiteral("countText"), QStringLiteral("1 person")},
                       {QStringLiteral("accessibleName"), QStringLiteral("Quiet")}}}}},
        {"lists/KivRelationshipGroupCard.qml",
         "overflowBadge",
         {QStringLiteral("--demo")},
         {{QStringLiteral("card"),
           QVariantMap{{QStringLiteral("id"), QStringLiteral("G")},
                       {QStringLiteral("name"), QStringLiteral("Core Team")},
                       {QStringLiteral("symbol"), QStringLiteral("star.fill")},
                       {QStringLiteral("accent"), QStringLiteral("plum")},
                       {QStringLiteral("memberLine"), QStringLiteral("Ann · Bob · Cy")},
                       {QStringLiteral("badges"),
                        QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("1")},
                                                 {QStringLiteral("handleID"), QStringLiteral("+1555")},
                                                 {QStringLiteral("name"), QStringLiteral("Ann")}}}},
                       {QStringLiteral("overflow"), QStringLiteral("+1")},
                       {QStringLiteral("countText"), QStringLiteral("4 people")},
                       {QStringLiteral("accessibleName"), QStringLiteral("Core Team, 4 people")}}}}},
        {"lists/KivMemberBadge.qml",
         "",
         {QStringLiteral("--demo")},
         {{QStringLiteral("name"), QStringLiteral("Jordan Reyes")},
          {QStringLiteral("handleID"), QStringLiteral("+15550100111")}}},
        // Reply drafting and reminder sheets.
        {"documents/KivDraftComposerView.qml",
         "draftEditor",
         {QStringLiteral("--demo")},
         {{QStringLiteral("handleID"), QStringLiteral("+15550100111")},
          {QStringLiteral("goal"), QStringLiteral("Send Jordan the revised deck before 3pm")}}},
        {"documents/KivDraftComposerSheet.qml",
         "draftComposerView",
         {QStringLiteral("--demo")},
         {},
         {},
         [](QmlPageHarness &h) {
             // The sheet is told whom to write to only by this call, so the composer view inside
             // it is looked for afterwards. The goal and the other text are passed as empty
             // strings, and all three arguments must be given for the method to be found.
             QMetaObject::invokeMethod(h.root(), "present", Q_ARG(QString, QStringLiteral("+15550100222")),
                                       Q_ARG(QString, QString()), Q_ARG(QString, QString()));
             h.settle(300);
         }},
        {"documents/KivDraftEditorPane.qml",
         "draftEditor",
         {QStringLiteral("--demo")},
         {{QStringLiteral("model"), appOwned<KivDraftComposerModel>()}}},
        {"documents/KivDraftEvidencePane.qml",
         "voiceCard",
         {QStringLiteral("--demo")},
         {{QStringLiteral("model"), appOwned<KivDraftComposerModel>()}}},
        // The Documents page over the demo's sample document, its editor and its rendered body.
        {"documents/KivDocumentsView.qml",
         "documentEditor",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &state) { state.setSelectedDocumentID(state.documentList().at(0).id); }},
        {"documents/KivDocumentEditor.qml",
         "titleField",
         {QStringLiteral("--demo")},
         {},
         {},
         [](QmlPageHarness &h) {
             // Set after the load and not through the row's properties, because the document's ID
             // comes from this harness's state, which does not exist yet when the table is built.
             // The extra settle gives the editor time to take up the new ID.
             h.root()->setProperty("documentID", QString::fromStdString(h.state().documentList().at(0).id));
             h.settle(100);
         }},
        {"documents/KivMarkdownBody.qml",
         "markdownBody",
         {QStringLiteral("--demo")},
         {{QStringLiteral("html"), QStringLiteral("<p>Body <b>bold</b></p>")}}},
        {"documents/KivEvidenceCard.qml",
         "cardTitle",
         {QStringLiteral("--demo")},
         {{QStringLiteral("title"), QStringLiteral("VOICE MATCH")},
          {QStringLiteral("symbol"), QStringLiteral("sparkles")}}},
        {"reminders/KivReminderEditor.qml",
         "reminderTitleField",
         {QStringLiteral("--demo")},
         {{QStringLiteral("handleID"), QStringLiteral("+15550100111")},
          {QStringLiteral("personName"), QStringLiteral("Jordan Reyes")}}},
        {"reminders/KivScheduledReminderEditor.qml",
         "alertDeleteButton",
         {QStringLiteral("--demo")},
         {{QStringLiteral("reminderID"), QStringLiteral("6F1B1A52-0000-4000-8000-0000000000A1")}},
         [](KivAppState &s) {
             // The sample has no reminder with this ID, so one is added to a copy of the decisions
             // and written back. Its ID must be the same as the `reminderID` property above, or
             // the editor would have no record to show. Both times come from the state's own
             // clock.
             auto decisions = s.dispositions();
             decisions.reminders.push_back({"6F1B1A52-0000-4000-8000-0000000000A1", "+15550100111",
                                            "Send the deck", s.now(), s.now(), std::nullopt});
             s.setDispositions(decisions);
         },
         [](QmlPageHarness &h) {
             // Only the first delete button is clicked. The row then expects the alert's own
             // delete button, so it stops at the question and never confirms it.
             h.click(QStringLiteral("deleteReminderButton"));
             h.settle(300);
         }},
        {"reminders/KivReminderSheet.qml",
         "reminderEditor",
         {QStringLiteral("--demo")},
         {},
         {},
         [](QmlPageHarness &h) {
             // The third parameter is passed as an empty QVariant and not as a string: the
             // argument types are part of the lookup, and all three have to be given for the call
             // to go through.
             QMetaObject::invokeMethod(h.root(), "presentAdd", Q_ARG(QString, QStringLiteral("+15550100111")),
                                       Q_ARG(QString, QStringLiteral("Jordan Reyes")),
                                       Q_ARG(QVariant, QVariant()));
             h.settle(300);
         }},
        {"reminders/KivReminderForm.qml",
         "reminderTitleField",
         {QStringLiteral("--demo")},
         {{QStringLiteral("model"), appOwned<KivReminderEditorModel>()}}},
        {"reminders/KivDateTimeField.qml",
         "dueTimeField",
         {QStringLiteral("--demo")},
         {{QStringLiteral("model"), appOwned<KivReminderEditorModel>()}}},
        // List sheets, over the started sample workspace.
        {"lists/KivListPulseSection.qml",
         "goneQuiet",
         {QStringLiteral("--demo")},
         {{QStringLiteral("listKey"), QStringLiteral("group:A0000000-0000-0000-0000-000000000001")},
          {QStringLiteral("memberHandleIDs"),
           QStringList{QStringLiteral("+15550100111"), QStringLiteral("+15550100666")}}},
         [](KivAppState &s) { s.start(); }},
        {"lists/KivPersonPicker.qml",
         "",
         {QStringLiteral("--demo")},
         {{QStringLiteral("people"), [] {
               // The picker takes a filter model that sits over a list model, so both are made
               // here. The lambda is called on the spot while the table is built, once, and the
               // list is parented to the application so that it outlives the row's use.
               auto *people = new KivPeopleListModel(QCoreApplication::instance());
               people->setPeople({{QStringLiteral("1"), QStringLiteral("+15550100111"),
                                   QStringLiteral("Jordan Reyes"), QString()}});
               return QVariant::fromValue(new KivPeopleFilterModel(people, people));
           }()}}},
        {"lists/KivListIconButton.qml",
         "",
         {QStringLiteral("--demo")},
         {{QStringLiteral("symbol"), QStringLiteral("trash")},
          {QStringLiteral("help"), QStringLiteral("Delete")}}},
        {"lists/KivRelationshipGroupDetailView.qml",
         "addContactRow",
         {QStringLiteral("--demo")},
         {{QStringLiteral("groupID"), QStringLiteral("A0000000-0000-0000-0000-000000000001")}},
         [](KivAppState &s) { s.start(); }},
        {"lists/KivRelationshipGroupDetailView.qml",
         "groupEmptyState",
         {QStringLiteral("--demo")},
         {{QStringLiteral("groupID"), QStringLiteral("A0000000-0000-0000-0000-000000000009")}},
         [](KivAppState &s) {
             // A group with no members is added under the ID ending in 9 that the row's `groupID`
             // asks for. It has to follow start(), so that the copy being extended already holds
             // the sample's groups.
             s.start();
             auto d = s.dispositions();
             d.relationshipGroups.push_back({"A0000000-0000-0000-0000-000000000009", "Empty", "star.fill",
                                             lumora::KivGroupAccent::ocean, std::nullopt, brevane::Date{0}});
             s.setDispositions(d);
         },
         [](QmlPageHarness &h) {
             // The delete button is clicked but nothing is confirmed, and the empty state must
             // still be visible afterwards. The click alone must therefore leave the group's page
             // in place, and whatever it brings up is covered by the rule and contrast checks.
             h.click(QStringLiteral("deleteGroupButton"));
             h.settle(50);
         }},
        {"lists/KivSmartListDetailView.qml",
         "smartListSubtitle",
         {QStringLiteral("--demo")},
         {{QStringLiteral("listID"), QStringLiteral("B0000000-0000-0000-0000-000000000002")}},
         [](KivAppState &s) { s.start(); }},
        {"lists/KivSmartListDetailView.qml",
         "smartListEmptyState",
         {QStringLiteral("--demo")},
         {{QStringLiteral("listID"), QStringLiteral("B0000000-0000-0000-0000-000000000009")}}},
        {"lists/KivTypeProposalsSheet.qml", "proposalsEmpty"},
        {"lists/KivTypeProposalsSheet.qml",
         "proposalsWorking",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.setProposingTypes(true); }},
        {"lists/KivRelationshipsWorkspaceView.qml",
         "proposalCard_1",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.start(); },
         [](QmlPageHarness &h) { h.click(QStringLiteral("draftTypesButton")); }},
        {"lists/KivRelationshipsWorkspaceView.qml",
         "groupMembers",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.start(); },
         [](QmlPageHarness &h) {
             // The selection is written straight to the page's model, found by object name, so the
             // row does not depend on where the group's card sits. find() serves for objects that
             // are not visual items as well.
             h.find(QStringLiteral("workspaceModel"))
                 ->setProperty("selectedGroupID", QStringLiteral("A0000000-0000-0000-0000-000000000001"));
         }},
        {"lists/KivRelationshipsWorkspaceView.qml",
         "smartListDetailSheet",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.start(); },
         [](QmlPageHarness &h) {
             // Smart lists have a selection property separate from the groups' one, and this row
             // expects a detail sheet where the group row expects the member list.
             h.find(QStringLiteral("workspaceModel"))
                 ->setProperty("selectedSmartListID", QStringLiteral("B0000000-0000-0000-0000-000000000001"));
         }},
        // People tab and the page widgets, over the started sample workspace.
        {"shell/KivMainView.qml",
         "peopleList",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) {
             // The tab is chosen before the load, so the main view opens on People directly,
             // without a click in the sidebar.
             s.start();
             s.setTab(KivAppState::Tab::contacts);
         }},
        {"people/KivContactsView.qml",
         "peopleSection_Needs you",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.start(); }},
        {"people/KivContactsView.qml",
         "peopleEmptyState",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) {
             // The search text is chosen to match nobody in the sample. The empty state is thus
             // reached by filtering a filled workspace and not by having no people.
             s.start();
             s.setRelationshipSearch("no such words anywhere");
         }},
        {"people/KivPersonRow.qml",
         "peopleRowHeadline",
         {QStringLiteral("--demo")},
         {{QStringLiteral("row"), peopleRow(false)},
          {QStringLiteral("model"), appOwned<KivContactsModel>()}}},
        {"people/KivGroupRow.qml",
         "peopleRowStatus",
         {QStringLiteral("--demo")},
         {{QStringLiteral("row"), peopleRow(true)}}},
        // Kept personal: the rows turn quieter but their texts still read.
        {"people/KivPersonRow.qml",
         "peopleRowHeadline",
         {QStringLiteral("--demo")},
         {{QStringLiteral("row"), peopleRow(false, true)},
          {QStringLiteral("model"), appOwned<KivContactsModel>()}}},
        {"people/KivGroupRow.qml",
         "peopleRowStatus",
         {QStringLiteral("--demo")},
         {{QStringLiteral("row"), peopleRow(true, true)}}},
        {"people/KivPeopleRowColumns.qml",
         "peopleRowName",
         {QStringLiteral("--demo")},
         {{QStringLiteral("row"), peopleRow(false)}}},
        {"people/KivPeopleOverviewCard.qml",
         "peopleMetric_touched",
         {QStringLiteral("--demo")},
         {{QStringLiteral("model"), appOwned<KivContactsModel>()}}},
        {"people/KivPeopleRowMenu.qml",
         "peopleAskOstrel",
         {QStringLiteral("--demo")},
         {{QStringLiteral("model"), appOwned<KivContactsModel>()}},
         {},
         [](QmlPageHarness &h) {
             // The menu is opened by hand because it stands alone here, without the row that would
             // normally raise it. The settle lets it finish opening before its entries are looked
             // for and their contrast is measured.
             QMetaObject::invokeMethod(h.find(QStringLiteral("peopleRowMenu")), "open");
             h.settle(300);
         }},
        {"people/KivBackBar.qml",
         "backBarButton",
         {QStringLiteral("--demo")},
         {{QStringLiteral("label"), QStringLiteral("People")}}},
        {"people/KivStatBlock.qml",
         "statValue",
         {QStringLiteral("--demo")},
         {{QStringLiteral("value"), QStringLiteral("12,480 messages in all")},
          {QStringLiteral("label"), QStringLiteral("Messages")}}},
        {"people/KivSectionLabel.qml",
         "",
         {QStringLiteral("--demo")},
         {{QStringLiteral("text"), QStringLiteral("Recent")}}},
        {"people/KivRhythmPicker.qml",
         "rhythmPicker",
         {QStringLiteral("--demo")},
         {{QStringLiteral("key"), QStringLiteral("person:+15550100111")}}},
        // Person and list pages and the detail host, over the started sample workspace.
        {"shell/KivMainView.qml",
         "listName",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) {
             // Tab and detail are both set before the load, so the main view goes straight to the
             // group's page. The group is one of the sample's, hence start() first.
             s.start();
             s.setTab(KivAppState::Tab::relationships);
             s.setDetail(KivAppState::GroupDetail{"A0000000-0000-0000-0000-000000000001"});
         }},
        {"people/KivDetailHost.qml",
         "listPage",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) {
             s.start();
             s.setDetail(KivAppState::SmartListDetail{"B0000000-0000-0000-0000-000000000001"});
         }},
        {"people/KivDetailHost.qml",
         "listMissing",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) {
             // The ID ends in FF and belongs to no group in the sample, so the host has to fall
             // back to its notice for a list that is not there, without a warning.
             s.start();
             s.setDetail(KivAppState::GroupDetail{"A0000000-0000-0000-0000-0000000000FF"});
         }},
        {"people/KivDetailHost.qml",
         "personMissing",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) {
             // The same fallback for a person: the handle matches nobody in the workspace.
             // Starting first matters, as it makes this an unknown person in a filled workspace
             // and not just an empty state.
             s.start();
             s.setDetail(KivAppState::PersonDetail{"nobody@example.com"});
         }},
        {"people/KivPersonPageView.qml",
         "personHistory",
         {QStringLiteral("--demo")},
         {{QStringLiteral("handleID"), QStringLiteral("+15550100111")}},
         [](KivAppState &s) {
             // Every work item of this person is marked as done, which leaves the page with
             // finished work for its history. The loop reads the state's items while adding IDs to
             // a copy of the decisions, so nothing it walks over changes until the single write at
             // the end. Items of other people are left alone.
             s.start();
             auto decisions = s.dispositions();
             for (const auto &item : s.allWorkItems())
                 if (item.handleID == "+15550100111") decisions.completedIDs.insert(item.id);
             s.setDispositions(decisions);
         }},
        {"people/KivPersonPageView.qml",
         "personMenu",
         {QStringLiteral("--demo")},
         {{QStringLiteral("handleID"), QStringLiteral("+15550100222")}},
         [](KivAppState &s) { s.start(); },
         [](QmlPageHarness &h) {
             // The menu is the object the row looks for, so the click needs its own longer settle
             // for the popup to finish opening.
             h.click(QStringLiteral("personMenuButton"));
             h.settle(300);
         }},
        {"people/KivPersonPageView.qml",
         "memoryEditor",
         {QStringLiteral("--demo")},
         {{QStringLiteral("handleID"), QStringLiteral("+15550100333")}},
         [](KivAppState &s) { s.start(); },
         [](QmlPageHarness &h) { h.click(QStringLiteral("memoryEditButton")); }},
        {"people/KivPersonPageHeader.qml",
         "personAskButton",
         {QStringLiteral("--demo")},
         {{QStringLiteral("model"), appOwned<KivPersonPageModel>()}}},
        {"people/KivPersonPageSections.qml",
         "",
         {QStringLiteral("--demo")},
         {{QStringLiteral("model"), appOwned<KivPersonPageModel>()}}},
        {"people/KivListPageView.qml",
         "listDeleteDialog",
         {QStringLiteral("--demo")},
         {{QStringLiteral("model"), appOwned<KivListPageModel>()}},
         [](KivAppState &s) { s.start(); },
         [](QmlPageHarness &h) {
             // The model was made together with the table, before any state existed, so it is
             // bound here to the state of this harness. Kind and ID belong together: "group" says
             // which sort of list the ID is to be looked up in.
             auto *model = h.root()->property("model").value<KivListPageModel *>();
             model->setAppState(&h.state());
             model->setKind(QStringLiteral("group"));
             model->setListID(QStringLiteral("A0000000-0000-0000-0000-000000000001"));
             // The page has to take up the newly bound group before its menu button can be
             // clicked. Each later click waits for the popup it opens, as the delete entry lies
             // inside the menu and the dialog only comes up from that entry.
             h.settle(50);
             h.click(QStringLiteral("listMenuButton"));
             h.settle(300);
             h.click(QStringLiteral("listDeleteItem"));
             h.settle(300);
         }},
        {"people/KivListPageView.qml",
         "listEmpty",
         {QStringLiteral("--demo")},
         {{QStringLiteral("model"), appOwned<KivListPageModel>()}},
         [](KivAppState &s) {
             // Adds a group without members to the started sample. The `after` step names the same
             // ID, ending in 9, so the two must be changed together.
             s.start();
             auto decisions = s.dispositions();
             decisions.relationshipGroups.push_back({"A0000000-0000-0000-0000-000000000009", "Empty",
                                                     "star.fill", lumora::KivGroupAccent::plum, std::nullopt,
                                                     brevane::Date{0}});
             s.setDispositions(decisions);
         },
         [](QmlPageHarness &h) {
             // Bound in the same way as in the row above. No click follows, so the short settle
             // that the test does after every row is enough for the page to show its empty state.
             auto *model = h.root()->property("model").value<KivListPageModel *>();
             model->setAppState(&h.state());
             model->setKind(QStringLiteral("group"));
             model->setListID(QStringLiteral("A0000000-0000-0000-0000-000000000009"));
         }},
        {"people/KivListPageHeader.qml",
         "listAskButton",
         {QStringLiteral("--demo")},
         {{QStringLiteral("model"), appOwned<KivListPageModel>()}}},
        {"people/KivListPageSections.qml",
         "listEveryone",
         {QStringLiteral("--demo")},
         {{QStringLiteral("model"), appOwned<KivListPageModel>()},
          {QStringLiteral("accent"), QColor(Qt::darkGreen)}}},
        {"people/KivActivityBars.qml",
         "activityBar_11",
         {QStringLiteral("--demo")},
         {{QStringLiteral("handleID"), QStringLiteral("+15550100111")}},
         [](KivAppState &s) { s.start(); }},
    };
    return all;
}

// Lists the QML files compiled into the program's resources, at any depth, in the spelling the
// table uses. The 12 characters of ":/LumoraKiv/" are cut off, so
// ":/LumoraKiv/shell/KivButton.qml" becomes "shell/KivButton.qml".
QStringList moduleQmlFiles() {
    QStringList files;
    QDirIterator it(QStringLiteral(":/LumoraKiv"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(QStringLiteral(":/LumoraKiv/").size());
    return files;
}

// Ties the table to the module: a QML file added without a row fails here. The opposite case, a
// row whose file is gone, shows up in the other test as a failed load.
TEST(QmlPages, EveryModuleFileIsOpenedHere) {
    guiApp();
    // A set, because many files have several rows and one is enough here. The expectation below
    // does not stop the loop, so a single run names every file that still needs a row.
    std::set<QString> listed;
    for (const auto &page : pages())
        listed.insert(QString::fromLatin1(page.file));
    for (const auto &file : moduleQmlFiles())
        EXPECT_TRUE(listed.count(file)) << file.toStdString() << " is not in the page table";
}

TEST(QmlPages, EveryPageLoadsCleanAndKeepsTheRules) {
    // Has to come before pages(), which may run for the first time in this test and creates
    // objects owned by the application.
    guiApp();
    for (const auto &page : pages()) {
        // Labels any failure below with the row it came from, for example "shell/KivRootView.qml
        // --demo-draft -> demoDraftSheet". Without it, rows that open the same file could not be
        // told apart.
        SCOPED_TRACE(testing::Message()
                     << page.file << " " << page.flags.join(' ').toStdString() << " -> " << page.shows);
        // A new harness for each row gives it a new state, so what one row's functions set does
        // not reach the next.
        QmlPageHarness harness(page.flags);
        // Must stay ahead of the load: a page may choose its view or start its work from the state
        // it first sees. The check is needed because calling an empty std::function throws.
        if (page.before) page.before(harness.state());
        QObject *root =
            harness.load(QStringLiteral("qrc:/LumoraKiv/") + QLatin1String(page.file), page.properties);
        // A fatal check: without a root there is nothing to click or search, so the test ends here
        // and the rows after this one do not run. The warnings are printed with it because they
        // usually hold the reason the QML did not load.
        ASSERT_NE(root, nullptr) << harness.warnings().join('\n').toStdString();
        if (page.after) page.after(harness);
        // Gives bindings, layout and anything `after` has just started a moment to finish, so the
        // checks below look at the settled page.
        harness.settle(50);
        // Tests the first character, so an empty name skips the search and the row goes on to the
        // general checks.
        if (*page.shows) {
            QObject *shown = harness.find(QLatin1String(page.shows));
            EXPECT_NE(shown, nullptr);
            // Popups and plain objects are not visual items and only need to exist. The cast also
            // gives null for an object that was not found, so that case is reported once, by the
            // line above. For an item, isVisible() takes its parents into account, so a shown
            // child of a hidden parent fails.
            if (auto *item = qobject_cast<QQuickItem *>(shown)) {
                EXPECT_TRUE(item->isVisible());
            }
        }
        // These checks do not stop the loop, so one run reports rule breaches, warnings and
        // contrast for every row that loads. The warnings are read this late so that those raised
        // by the clicks and settling count as well as those from loading.
        EXPECT_TRUE(harness.ruleBreaches().isEmpty()) << harness.ruleBreaches().join('\n').toStdString();
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
        // Kept in a variable so that the check and its message use the same list from one
        // measurement. Contrast depends on the colours in use, so a row can pass in the light run
        // and fail in the dark one.
        const QStringList illegible = harness.contrastBreaches();
        EXPECT_TRUE(illegible.isEmpty()) << illegible.join('\n').toStdString();
    }
}

} // namespace
