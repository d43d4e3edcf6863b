// The Today page driven by clicks on the real QML: the sample Desk's rows and their actions,
// the brief card over a fake engine, the state cards, show more and the follow-ups card.
#include "LumoraKivApp/desk/KivWorkItemRowText.hpp"
#include "LumoraKivApp/state/KivSampleNames.hpp"
#include "tests/LumoraKivApp/desk/DeskPage.hpp"
#include "tests/support/HostileMarkdown.hpp"

#include <gtest/gtest.h>

#include <QDate>
#include <QQuickItem>
#include <QTest>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using lumora::test::Desk;
using lumora::test::fixtureItem;
using lumora::test::hostileMarkdown;
using Item = brevane::KivWorkQueue::Item;

// The default Desk holds the sample workspace, so this covers the page as the demo shows it. The
// expected count comes from the model's rows and not from `items`, because reminders and tasks are
// listed there too.
TEST(KivDeskView, SampleDeskShowsItsRowsAndTheDemoBrief) {
    Desk desk;
    const auto items = desk.harness.state().visibleWorkItems();
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(desk.text("headerSubtitle"),
              QString::number(desk.model().actions()->rowCount()) +
                  QStringLiteral(" open threads, ordered by what needs you next."));
    EXPECT_EQ(desk.text("briefHeadline"), QStringLiteral("Jordan first \u2014 the deck has a 3pm deadline."));
    EXPECT_EQ(desk.text("briefFootnote"), QStringLiteral("Sample workspace"));
    for (const auto &item : items)
        EXPECT_TRUE(desk.rowListed(item.id)) << item.id;
    // The page has to connect to the engine at least once by being shown; the exact number is left
    // open.
    EXPECT_GE(desk.engine.attachCount, 1);
    EXPECT_TRUE(desk.harness.ruleBreaches().isEmpty())
        << desk.harness.ruleBreaches().join('\n').toStdString();
    EXPECT_TRUE(desk.harness.warnings().isEmpty()) << desk.harness.warnings().join('\n').toStdString();
}

// The two ways of closing an item are stored apart: the circle puts its id among the completed
// ones, "Not a task" among the rejected. Either way the row has to go.
TEST(KivDeskView, DoneCircleAndNotATaskCloseTheItemAndDropTheRow) {
    Desk desk;
    auto items = desk.harness.state().visibleWorkItems();
    ASSERT_GE(items.size(), 2u);
    // The ids are copied before the first click, as each click changes the list of visible items.
    const std::string done = items[0].id;
    const std::string dismissed = items[1].id;

    ASSERT_TRUE(desk.click("doneButton", done));
    desk.harness.settle(50);
    EXPECT_TRUE(desk.harness.state().dispositions().completedIDs.contains(done));
    EXPECT_FALSE(desk.rowListed(done));

    desk.pickFromRowMenu("notATaskItem", dismissed);
    EXPECT_TRUE(desk.harness.state().dispositions().rejectedIDs.contains(dismissed));
    EXPECT_FALSE(desk.rowListed(dismissed));
}

// Muting applies to the handle and not to the item it was chosen from. So the second item of that
// person goes too, while the item of the other handle stays.
TEST(KivDeskView, MutingDropsEveryRowOfThatPerson) {
    Desk desk;
    const std::string handle = "+15550100999";
    desk.harness.state().setAllWorkItems({fixtureItem("reply-a", handle, "Answer the venue"),
                                          fixtureItem("promise-a", handle, "Send the floor plan"),
                                          fixtureItem("reply-b", "+15550100998", "Confirm the date")});
    desk.harness.settle(50);
    desk.pickFromRowMenu("muteItem", "reply-a");
    EXPECT_TRUE(desk.harness.state().dispositions().mutedHandles.contains(handle));
    EXPECT_FALSE(desk.rowListed("reply-a"));
    EXPECT_FALSE(desk.rowListed("promise-a"));
    EXPECT_TRUE(desk.rowListed("reply-b"));
}

// The two snoozes are checked differently. Tomorrow morning is a fixed point of the day, so it can
// be compared exactly. A week on is 7 * 86'400 = 604'800 seconds from the click, whose moment is
// not known.
TEST(KivDeskView, SnoozesMoveTheItemToTomorrowMorningOrAWeekOn) {
    Desk desk;
    desk.harness.state().setAllWorkItems(
        {fixtureItem("reply-a", "+15550100999", "A"), fixtureItem("reply-b", "+15550100998", "B")});
    desk.harness.settle(50);
    const brevane::Date before = brevane::Date::now();
    desk.pickFromRowMenu("snoozeTomorrowItem", "reply-a");
    desk.pickFromRowMenu("snoozeWeekItem", "reply-b");
    const brevane::Date after = brevane::Date::now();
    const auto &snoozed = desk.harness.state().dispositions().snoozedUntil;
    ASSERT_TRUE(snoozed.contains("reply-a") && snoozed.contains("reply-b"));
    EXPECT_EQ(snoozed.at("reply-a"), lumora::KivWorkItemRowText::tomorrowMorning(after, brevane::Calendar()));
    // The click fell between `before` and `after`, so the snooze must be at least a week past the
    // first and at most a week past the second.
    EXPECT_GE(snoozed.at("reply-b").seconds - before.seconds, 604'800);
    EXPECT_LE(snoozed.at("reply-b").seconds - after.seconds, 604'800);
    EXPECT_FALSE(desk.rowListed("reply-a"));
    EXPECT_FALSE(desk.rowListed("reply-b"));
}

TEST(KivDeskView, MessagesAndAskOstrelHandTheItemOn) {
    Desk desk;
    Item item = fixtureItem("reply-a", "+15550100111", "Send the deck");
    desk.harness.state().setAllWorkItems({item});
    desk.harness.settle(50);
    desk.openPanel("reply-a");

    ASSERT_TRUE(desk.click("messagesButton", "reply-a"));
    ASSERT_EQ(desk.links.size(), 1u);
    // The digits are looked for without the plus sign, so the check does not depend on how the
    // link writes it.
    EXPECT_NE(desk.links[0].find("15550100111"), std::string::npos) << desk.links[0];

    ASSERT_TRUE(desk.click("askButton", "reply-a"));
    EXPECT_EQ(desk.harness.state().tabName(), QStringLiteral("agent"));
    // Resolved through the state in the same way as for the page, so the expected sentence does
    // not fix which name this handle has in the sample.
    const std::string name = desk.harness.state().displayName(item.handleID, item.displayName);
    // The whole request is compared, as its wording is what the engine works from. It has to carry
    // the person, the item's title and the reason; the comparison with a one-element list also
    // shows that one click asks once.
    EXPECT_EQ(desk.engine.queries,
              (std::vector<std::string>{"Work on this open to-do for \u201C" + name +
                                        "\u201D: \u201CSend the deck\u201D (why: \u201CThey asked for it "
                                        "(message index 3).\u201D) Do the work "
                                        "now \u2014 draft the reply, produce the document, or answer, "
                                        "whichever the item actually needs. If "
                                        "something essential is genuinely missing, ask me one question."}));
    EXPECT_EQ(desk.engine.marked, std::vector<bool>{true});
}

// One menu serves the button on the row, a right click and the button in the open panel. Comparing
// its entries once is therefore enough for all three.
TEST(KivDeskView, TheHoverPanelAndContextTriggersOpenTheSameFourEntries) {
    Desk desk;
    desk.harness.state().setAllWorkItems({fixtureItem("reply-a", "+15550100999", "A")});
    desk.harness.settle(50);
    // Looked up through the object tree below its row, so it is this row's own menu that the three
    // triggers have to open.
    auto *menu = desk.harness.item(QStringLiteral("workItemRow_reply-a"))
                     ->findChild<QObject *>(QStringLiteral("rowMenu_reply-a"));
    ASSERT_NE(menu, nullptr);
    // Closes the menu and waits before each trigger. Without that, a menu left open by the
    // previous trigger would make a dead one look as if it worked.
    const auto openBy = [&](const std::function<void()> &trigger) {
        QMetaObject::invokeMethod(menu, "close");
        desk.harness.settle(300);
        trigger();
        desk.harness.settle(300);
        return menu->property("visible").toBool();
    };
    EXPECT_TRUE(openBy([&] { desk.click("rowMenuButton", "reply-a"); }));
    EXPECT_TRUE(openBy([&] {
        QQuickItem *row = desk.harness.item(QStringLiteral("workItemRow_reply-a"));
        // The click is sent to the window, so the centre of the row has to be turned from the
        // row's coordinates into those of the scene.
        const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
        QTest::mouseClick(desk.harness.window(), Qt::RightButton, Qt::NoModifier, centre.toPoint());
    }));
    EXPECT_TRUE(openBy([&] {
        // The panel has to be open before its own menu button can be clicked, and a click on the
        // title opens it.
        desk.click("titleButton", "reply-a");
        desk.click("panelMenuButton", "reply-a");
    }));
    QStringList entries;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
        // The menu holds five items for four choices. The separator has no text property, so it
        // reads as an empty string, which is the third entry in the expected list.
        QQuickItem *entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
        entries << (entry ? entry->property("text").toString() : QString());
    }
    EXPECT_EQ(entries, (QStringList{"Snooze until tomorrow", "Snooze one week", "", "Not a task",
                                    "Mute this conversation"}));
}

// Drafting and group are set one after the other on the same row. While a draft is in the works
// the panel says so in place of Ask. For a group, Reply and Messages go away, as they need a
// single person, and Ask comes back since the drafting has ended.
TEST(KivDeskView, GroupChatsAndDraftsChangeTheRow) {
    Desk desk;
    desk.harness.state().setAllWorkItems({fixtureItem("reply-a", "+15550100111", "A")});
    desk.harness.state().setDraftingItemIDs({"reply-a"});
    desk.harness.settle(20);
    EXPECT_TRUE(desk.visible(QStringLiteral("draftingIndicator_reply-a")));
    EXPECT_FALSE(desk.visible(QStringLiteral("draftMenuButton_reply-a")));

    desk.openPanel("reply-a");
    EXPECT_TRUE(desk.visible(QStringLiteral("replyButton_reply-a")));
    EXPECT_TRUE(desk.visible(QStringLiteral("messagesButton_reply-a")));
    EXPECT_EQ(desk.text(QStringLiteral("workingText_reply-a")), QStringLiteral("Working\u2026"));
    EXPECT_TRUE(desk.visible(QStringLiteral("workingText_reply-a")));
    EXPECT_FALSE(desk.visible(QStringLiteral("askButton_reply-a")));

    // Both sets are replaced as a whole, so an empty one ends the drafting for each item.
    desk.harness.state().setDraftingItemIDs({});
    desk.harness.state().setGroupHandleIDs({"+15550100111"});
    desk.harness.settle(20);
    EXPECT_FALSE(desk.visible(QStringLiteral("replyButton_reply-a")));
    EXPECT_FALSE(desk.visible(QStringLiteral("messagesButton_reply-a")));
    EXPECT_TRUE(desk.visible(QStringLiteral("askButton_reply-a")));
}

// Reply opens the reply draft for the item's conversation, its goal the item's title.
TEST(KivDeskView, ReplyOpensTheDraftSheetForTheConversation) {
    Desk desk;
    // The handle of a sample contact, so that Reply opens on a conversation of the sample and not
    // on a number made up for this test.
    const std::string known = std::string(lumora::KivSampleNames::contact(1).handle);
    desk.harness.state().setAllWorkItems({fixtureItem("reply-k", known, "Send the deck")});
    desk.harness.settle(50);

    desk.openPanel("reply-k");
    ASSERT_TRUE(desk.click("replyButton", "reply-k"));
    desk.harness.settle(300);
    auto *draft = desk.harness.item(QStringLiteral("workItemRow_reply-k"))
                      ->findChild<QObject *>(QStringLiteral("draftSheet_reply-k"));
    ASSERT_NE(draft, nullptr);
    EXPECT_TRUE(draft->property("opened").toBool());
    EXPECT_EQ(draft->property("handleID").toString().toStdString(), known);
    EXPECT_EQ(draft->property("goal").toString(), QStringLiteral("Send the deck"));
    // An opened sheet is not enough; the composer inside it must have been created as well.
    EXPECT_NE(desk.harness.find(QStringLiteral("draftComposerView")), nullptr);
}

// Nine items are one past the limit of eight. reply-7 is the eighth and is listed from the start,
// reply-8 is the ninth and appears with the click.
TEST(KivDeskView, ShowMoreRevealsTheRowsPastTheEighth) {
    Desk desk(QStringList{});
    // Each item gets its own handle, from ...0900 to ...0908, and so its own person.
    std::vector<Item> items;
    for (int i = 0; i < 9; ++i)
        items.push_back(fixtureItem("reply-" + std::to_string(i), "+1555010090" + std::to_string(i), "T"));
    desk.harness.state().setAllWorkItems(items);
    desk.harness.settle(50);
    EXPECT_EQ(desk.model().showMoreText(), QStringLiteral("Show 1 more"));
    EXPECT_TRUE(desk.rowListed("reply-7"));
    EXPECT_FALSE(desk.rowListed("reply-8"));
    ASSERT_TRUE(desk.harness.click(QStringLiteral("showMoreButton")));
    EXPECT_TRUE(desk.rowListed("reply-8"));
    EXPECT_EQ(desk.model().showMoreText(), QStringLiteral("Show fewer"));
}

// The card needs both a brief and something to do, and the two arrive here one after the other.
// Published on its own, the brief stays hidden; as soon as an item is listed the same brief
// appears without being published again.
TEST(KivDeskView, BriefCardOutsideTheDemoFollowsTheEngineAndTheWork) {
    Desk desk(QStringList{});
    EXPECT_FALSE(desk.visible(QStringLiteral("briefCard")));
    lumora::KivDeskBrief brief;
    brief.headline = "Start with the venue.";
    // Mixes the one piece of formatting that should take effect with two that should not. The
    // expected text has lost the asterisks but still shows the # sign and the b tags as written.
    brief.body = "**Venue** first. # not a heading <b>raw</b>";
    brief.generatedAt = brevane::Date::now().adding(-300);
    desk.engine.publish(brief);
    desk.harness.settle(20);
    EXPECT_FALSE(desk.visible(QStringLiteral("briefCard"))) << "no actions, no brief";

    desk.harness.state().setAllWorkItems({fixtureItem("reply-a", "+15550100999", "A")});
    desk.harness.settle(20);
    ASSERT_TRUE(desk.visible(QStringLiteral("briefCard")));
    EXPECT_EQ(desk.text("briefHeadline"), QStringLiteral("Start with the venue."));
    EXPECT_EQ(desk.text("briefFootnote"), QStringLiteral("Updated 5 minutes ago"));
    QString shown;
    QMetaObject::invokeMethod(desk.harness.find(QStringLiteral("briefBody")), "getText",
                              Q_RETURN_ARG(QString, shown), Q_ARG(int, 0), Q_ARG(int, 1000));
    EXPECT_EQ(shown, QStringLiteral("Venue first. # not a heading <b>raw</b>"));

    desk.harness.state().setAnalyzingWork(true);
    desk.harness.settle(20);
    EXPECT_EQ(desk.text("briefFootnote"), QStringLiteral("Previous brief \u00B7 refreshing now"));
}

// The brief as drawn: the plain text of its rich-text body.
QString briefShown(Desk &desk) {
    QObject *body = desk.harness.find(QStringLiteral("briefBody"));
    QString shown;
    // getText returns the characters without their formatting, so what is compared is what a
    // reader sees. The range runs over the body's own length, because the texts passed through
    // here differ in size.
    QMetaObject::invokeMethod(body, "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0),
                              Q_ARG(int, body->property("length").toInt()));
    return shown;
}

TEST(KivDeskView, TheBriefKeepsRunsOfSpacesAndRendersMarkdownThatOverranTheRenderer) {
    Desk desk(QStringList{});
    desk.harness.state().setAllWorkItems({fixtureItem("reply-a", "+15550100999", "A")});
    lumora::KivDeskBrief brief;
    brief.headline = "Start with the venue.";
    brief.generatedAt = brevane::Date::now();
    // Rich text usually draws several spaces as one. The expected text keeps the two and three
    // spaces of the source, also next to the bold amount.
    brief.body = "Budget:  **$40**   a head,  then  the deposit";
    desk.engine.publish(brief);
    desk.harness.settle(20);
    EXPECT_EQ(briefShown(desk), QStringLiteral("Budget:  $40   a head,  then  the deposit"));

    // The same page shows one text after the other, so each has to replace the last and leave the
    // body able to show the next. The trace names the text at which a check failed.
    for (const auto &c : hostileMarkdown()) {
        SCOPED_TRACE(c.name);
        brief.body = c.text;
        desk.engine.publish(brief);
        desk.harness.settle(20);
        EXPECT_TRUE(briefShown(desk).contains(QString::fromStdString(c.shown)));
    }
}

// Takes one empty desk through a running scan, a failed one and a new try. The page stays the same
// throughout, so the cards also have to follow each change of the state.
TEST(KivDeskView, AnEmptyListShowsTheCardOfTheScan) {
    Desk desk;
    auto &state = desk.harness.state();
    auto decisions = state.dispositions();
    decisions.reminders.clear(); // the sample's due reminder would be listed
    state.setDispositions(decisions);
    state.setAllWorkItems({});
    state.setAnalyzingWork(true);
    // Before the number of groups is known the progress is 0 of 0. The bar then runs from 0 to 1,
    // because a range ending at 0 would have no length to show progress in.
    state.setDiscoveryProgress(std::pair{0, 0});
    desk.harness.settle(20);
    EXPECT_EQ(desk.text("emptyCardTitle"), QStringLiteral("Finding what actually needs you"));
    auto *bar = desk.harness.item(QStringLiteral("analysisBar"));
    EXPECT_EQ(bar->property("value").toDouble(), 0.0);
    EXPECT_EQ(bar->property("to").toDouble(), 1.0);
    state.setDiscoveryProgress(std::pair{3, 7});
    desk.harness.settle(20);
    EXPECT_EQ(desk.text("emptyCardDetail"),
              QStringLiteral("Analyzed 3 of 7 groups of conversations \u2014 busiest threads first."));
    EXPECT_EQ(desk.text("headerSubtitle"),
              QStringLiteral("Reading your conversations \u00B7 3 of 7 complete"));

    state.setAnalyzingWork(false);
    // With both flags set the failure is what the card tells, and the note about a partial scan
    // does not appear beside it.
    state.setWorkAnalysisFailed(true);
    state.setWorkAnalysisIsPartial(true);
    desk.harness.settle(20);
    EXPECT_EQ(desk.text("emptyCardTitle"), QStringLiteral("Work intelligence couldn\u2019t finish"));
    EXPECT_FALSE(desk.visible(QStringLiteral("partialNote")));

    // A new try in the demo fills the desk with the sample items again, so the empty card has to
    // give way to rows.
    ASSERT_TRUE(desk.harness.click(QStringLiteral("tryAgainButton")));
    desk.harness.settle(50);
    EXPECT_GT(state.visibleWorkItems().size(), 0u) << "the sample workspace is back";
    EXPECT_FALSE(desk.visible(QStringLiteral("emptyCard")));
}

// Without a relay the scan fails every time: Today says why and where it is set, offers no Try
// again that cannot help, and never calls the empty list clear; with work listed the same
// sentence stands above it.
TEST(KivDeskView, NoRelaySaysSoInsteadOfClear) {
    Desk desk(QStringList{});
    auto &state = desk.harness.state();
    const QString relay = QString::fromStdString(
        lumora::KivRelaySetup::sentence(lumora::KivRelaySetup::Problem::notConfigured));
    // Makes sure that the state itself reports the missing set-up. Otherwise the texts checked
    // below could fail for a reason that has nothing to do with the page.
    ASSERT_EQ(state.relayProblemText(), relay);
    state.setAllWorkItems({});
    state.setWorkAnalysisFailed(true);
    desk.harness.settle(20);
    EXPECT_EQ(desk.text("headerSubtitle"),
              QStringLiteral("Ostrel couldn\u2019t check your conversations for open work."));
    EXPECT_EQ(desk.text("emptyCardDetail"), relay);
    EXPECT_FALSE(desk.visible(QStringLiteral("tryAgainButton")));
    // The sentence stands in one place at a time: in the card while the list is empty, in the note
    // above the rows once there is work.
    EXPECT_FALSE(desk.visible(QStringLiteral("relayNote")));

    state.setAllWorkItems({fixtureItem("A", "+15550100111", "Send the deck")});
    desk.harness.settle(20);
    EXPECT_FALSE(desk.visible(QStringLiteral("emptyCard")));
    ASSERT_TRUE(desk.visible(QStringLiteral("relayNote")));
    EXPECT_EQ(desk.text("relayNoteText"), relay);
}

// A relay found out of reach may be running by now, so Today keeps its Try again beside the
// sentence; one that refuses the secret fails again until the set-up changes.
TEST(KivDeskView, TryAgainStaysOnlyWhereTheRelayMayAnswerNow) {
    using Problem = lumora::KivRelaySetup::Problem;
    // `found` is the fault put into the state, and `problem` is the one the page must tell. They
    // differ in the last row, where the address in the settings is itself refused and so outweighs
    // what the scan reported.
    const struct {
        const char *url;
        Problem found; // by the scan
        Problem problem;
        bool tryAgain;
    } cases[] = {
        {"http://127.0.0.1:9", Problem::unreachable, Problem::unreachable, true},
        {"http://127.0.0.1:9", Problem::refused, Problem::refused, false},
        // Refused before any network use: trying again sends nothing.
        {"http://192.168.1.20:9", Problem::unreachable, Problem::badAddress, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.problem));
        // The address and the secret are passed in when the desk is built, so the state has its
        // settings from the start and does not report a relay that was never set up.
        Desk desk(QStringList{},
                  {{lumora::kRelayBaseURLKey, c.url}, {lumora::kRelaySecretKey, "app-secret"}});
        auto &state = desk.harness.state();
        state.setRelayFault(c.found);
        state.setAllWorkItems({});
        state.setWorkAnalysisFailed(true);
        desk.harness.settle(20);
        const std::string address = std::string(c.url).substr(std::string("http://").size());
        EXPECT_EQ(desk.text("emptyCardDetail"), QString::fromStdString(lumora::KivRelaySetup::sentence(
                                                    c.problem, "\u2068" + address + "\u2069")));
        EXPECT_EQ(desk.visible(QStringLiteral("tryAgainButton")), c.tryAgain);
    }
}

// Follows three dated items from the brief to reminders. One is scheduled by its own button and
// two by the button for all, and each of the two clicks shows a confirmation that a timer takes
// away.
TEST(KivDeskView, FollowUpsBecomeRemindersWithAPassingConfirmation) {
    Desk desk(QStringList{});
    std::vector<std::function<void()>> timers;
    // Keeps the callbacks instead of waiting four seconds. The test can look at the confirmation
    // for as long as it needs and then decide itself when a timer fires.
    desk.model().setTimer([&](int ms, std::function<void()> fire) {
        EXPECT_EQ(ms, 4000);
        timers.push_back(std::move(fire));
    });
    const brevane::Calendar calendar;
    const auto day = [&](int ahead) {
        // Counts in calendar days and not in steps of 86'400 seconds, so the day is right across a
        // clock change too. The result has the yyyy-MM-dd form in which a brief gives its days.
        const auto parts = calendar.components(calendar.addingDays(brevane::Date::now(), ahead));
        return QDate(parts.year, parts.month, parts.day).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    };
    Item noName = fixtureItem("reply-c", "+15550100997", "Third");
    desk.harness.state().setAllWorkItems({fixtureItem("reply-a", "+15550100999", "First"),
                                          fixtureItem("reply-b", "+15550100998", "Second"), noName});
    lumora::KivDeskBrief brief;
    brief.headline = "Later.";
    // The brief's order differs from both the order of the items and that of the days. The
    // subtitle checked below carries the ending 0998, which is reply-b: the brief's first item
    // comes first although reply-a is due a day earlier.
    brief.orderedItemIDs = {"reply-b", "reply-a", "reply-c"};
    brief.deferredByItemID = {{"reply-a", day(1)}, {"reply-b", day(2)}, {"reply-c", day(3)}};
    brief.generatedAt = brevane::Date::now();
    desk.engine.publish(brief);
    desk.harness.settle(20);

    EXPECT_EQ(desk.text("followUpsDetail"), QStringLiteral("3 follow-ups with dates"));
    EXPECT_TRUE(desk.visible(QStringLiteral("scheduleAllButton")));
    EXPECT_TRUE(desk.text("followUpSubtitle")
                    .startsWith(QStringLiteral("\u2068\u2022\u2022\u2022 0998\u2069 \u00B7 ")))
        << desk.text("followUpSubtitle").toStdString();

    ASSERT_TRUE(desk.click("scheduleButton", "reply-a"));
    EXPECT_EQ(desk.text("scheduleConfirmation"), QStringLiteral("Scheduled for tomorrow."));
    // A scheduled item leaves the follow-ups at once, so the count falls from three to two and the
    // button for all cannot schedule it again.
    EXPECT_EQ(desk.text("followUpsDetail"), QStringLiteral("2 follow-ups with dates"));

    ASSERT_TRUE(desk.harness.click(QStringLiteral("scheduleAllButton")));
    EXPECT_EQ(desk.text("scheduleConfirmation"), QStringLiteral("All follow-ups scheduled."));
    std::vector<std::string> titles;
    for (const auto &reminder : desk.harness.state().dispositions().reminders)
        titles.push_back(reminder.title);
    // The reminders stand in the order in which they were made: First from its own button, then
    // Second and Third from the button for all. Each appears once.
    EXPECT_EQ(titles, (std::vector<std::string>{"First", "Second", "Third"}));
    // Nothing is left to schedule, but the card stays for as long as it has the confirmation to
    // show.
    EXPECT_TRUE(desk.visible(QStringLiteral("followUpsCard"))) << "the confirmation alone";
    EXPECT_FALSE(desk.visible(QStringLiteral("scheduleAllButton")));

    // Two clicks have started two timers; scheduling all takes one for the whole group, not one
    // for each item. Firing the older one is already enough to remove the newer line and, with it,
    // the card.
    ASSERT_EQ(timers.size(), 2u);
    timers[0]();
    desk.harness.settle(20);
    EXPECT_FALSE(desk.visible(QStringLiteral("followUpsCard"))) << "every timer clears the line";
}

} // namespace
