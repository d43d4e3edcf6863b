// Every page, screen, sheet and kit view of the QML module, opened over the sample workspace in
// the harness: each loads without a QML warning and keeps the page rules. CTest runs this at
// scale 1 and 2, light and dark.
#include "tests/LumoraKivApp/shell/SettingsPageModels.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QDirIterator>

#include <functional>
#include <set>

namespace {

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

struct Page {
    const char *file;  // under qrc:/LumoraKiv/
    const char *shows; // an objectName the page must show once settled
    QStringList flags = {QStringLiteral("--demo")};
    QVariantMap properties = {};
    std::function<void(KivAppState &)> before = {};
    std::function<void(QmlPageHarness &)> after = {};
};

const std::vector<Page> &pages() {
    using Look = lumora::test::SettingsPageModels::Look;
    const auto settings = [](Look look) { return lumora::test::SettingsPageModels::properties(look); };
    static const std::vector<Page> all{
        {"shell/KivMainWindow.qml", "mainView"},
        {"shell/KivRootView.qml", "mainView"},
        {"shell/KivRootView.qml",
         "demoDraftSheet",
         {QStringLiteral("--demo-draft")},
         {},
         {},
         [](QmlPageHarness &h) { h.settle(300); }},
        {"shell/KivRootView.qml", "onboardingView", {}},
        {"shell/KivMainView.qml", "pageHeader"},
        {"shell/KivMainView.qml",
         "documentErrorText",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.setDocumentError("The relay is not configured."); }},
        {"shell/KivMainView.qml",
         "pageHeader",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.setDetail(KivAppState::PersonDetail{"+15550100111"}); }},
        {"shell/KivProgressView.qml", "progressNote"},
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
             s.setPhase(KivAppState::NeedsAccess{brevane::MessagesDatabaseAccess::permissionDenied()});
         }},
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
             s.setPhase(KivAppState::NeedsAccess{brevane::MessagesDatabaseAccess::permissionDenied()});
         },
         [](QmlPageHarness &h) {
             h.click(QStringLiteral("beginButton"));
             h.settle();
             h.click(QStringLiteral("grantedButton"));
         }},
        {"shell/KivOnboardingView.qml",
         "tickerText",
         {},
         {},
         [](KivAppState &s) { s.setPhase(KivAppState::Failed{"x"}); },
         [](QmlPageHarness &h) { h.click(QStringLiteral("beginButton")); }},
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
        // Lists page, over the started sample workspace.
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
        // List sheets, over the started sample workspace.
        {"lists/KivListPulseSection.qml",
         "goneQuiet",
         {QStringLiteral("--demo")},
         {{QStringLiteral("listKey"), QStringLiteral("group:A0000000-0000-0000-0000-000000000001")},
          {QStringLiteral("memberHandleIDs"),
           QStringList{QStringLiteral("+15550100111"), QStringLiteral("+15550100666")}}},
         [](KivAppState &s) { s.start(); }},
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
             s.start();
             auto d = s.dispositions();
             d.relationshipGroups.push_back({"A0000000-0000-0000-0000-000000000009", "Empty", "star.fill",
                                             lumora::KivGroupAccent::ocean, std::nullopt, brevane::Date{0}});
             s.setDispositions(d);
         },
         [](QmlPageHarness &h) {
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
             h.find(QStringLiteral("workspaceModel"))
                 ->setProperty("selectedGroupID", QStringLiteral("A0000000-0000-0000-0000-000000000001"));
         }},
        {"lists/KivRelationshipsWorkspaceView.qml",
         "smartListDetailSheet",
         {QStringLiteral("--demo")},
         {},
         [](KivAppState &s) { s.start(); },
         [](QmlPageHarness &h) {
             h.find(QStringLiteral("workspaceModel"))
                 ->setProperty("selectedSmartListID", QStringLiteral("B0000000-0000-0000-0000-000000000001"));
         }},
    };
    return all;
}

QStringList moduleQmlFiles() {
    QStringList files;
    QDirIterator it(QStringLiteral(":/LumoraKiv"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(QStringLiteral(":/LumoraKiv/").size());
    return files;
}

TEST(QmlPages, EveryModuleFileIsOpenedHere) {
    guiApp();
    std::set<QString> listed;
    for (const auto &page : pages())
        listed.insert(QString::fromLatin1(page.file));
    for (const auto &file : moduleQmlFiles())
        EXPECT_TRUE(listed.count(file)) << file.toStdString() << " is not in the page table";
}

TEST(QmlPages, EveryPageLoadsCleanAndKeepsTheRules) {
    guiApp();
    for (const auto &page : pages()) {
        SCOPED_TRACE(testing::Message()
                     << page.file << " " << page.flags.join(' ').toStdString() << " -> " << page.shows);
        QmlPageHarness harness(page.flags);
        if (page.before) page.before(harness.state());
        QObject *root =
            harness.load(QStringLiteral("qrc:/LumoraKiv/") + QLatin1String(page.file), page.properties);
        ASSERT_NE(root, nullptr) << harness.warnings().join('\n').toStdString();
        if (page.after) page.after(harness);
        harness.settle(50);
        if (*page.shows) {
            QObject *shown = harness.find(QLatin1String(page.shows));
            EXPECT_NE(shown, nullptr);
            if (auto *item = qobject_cast<QQuickItem *>(shown)) {
                EXPECT_TRUE(item->isVisible());
            }
        }
        EXPECT_TRUE(harness.ruleBreaches().isEmpty()) << harness.ruleBreaches().join('\n').toStdString();
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    }
}

} // namespace
