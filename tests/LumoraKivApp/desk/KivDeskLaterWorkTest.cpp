// The Desk's reminders and tasks by clicks: the due rows of the needs-you list, the later-work
// popover with its rows, hand-offs and confirmations. The sample holds no task, so the tests
// load fixture decisions.
#include "LumoraKivApp/shell/KivTheme.hpp"
#include "tests/LumoraKivApp/desk/DeskPage.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QTest>

namespace {

using lumora::test::Desk;
using Reminder = KivAppState::Reminder;

// Taken once, so all fixture times share one origin. The tests keep their due times an hour or
// more away from it, so the time a run takes does not turn a scheduled entry into a due one.
const brevane::Date kLaterNow = brevane::Date::now();

// `fromNow` is in seconds and may be negative: 2 * 86'400 puts the reminder in the later-work
// popover, -3600 makes it a due row on the page.
Reminder reminder(const std::string &id, const std::string &handle, double fromNow) {
    return {id, handle, "Reminder " + id, kLaterNow.adding(fromNow), kLaterNow.adding(-86'400), std::nullopt};
}

// Without `fromNow` the task keeps no due date, and the desk treats such a task as due now instead
// of scheduled. Without a handle it belongs to no conversation.
brevane::KivManualTask task(const std::string &id, std::optional<double> fromNow,
                            std::optional<std::string> handle = std::nullopt) {
    brevane::KivManualTask t;
    t.id = id;
    t.title = "Task " + id;
    t.handleID = std::move(handle);
    if (fromNow) t.dueAt = kLaterNow.adding(*fromNow);
    t.createdAt = kLaterNow.adding(-3600);
    return t;
}

brevane::KivScheduledAgentTask agentTask(const std::string &id, double fromNow) {
    brevane::KivScheduledAgentTask t;
    t.id = id;
    t.title = "Agent " + id;
    t.instruction = "Look over the week.";
    t.cadence = "weekly";
    t.createdAt = kLaterNow;
    t.nextFireAt = kLaterNow.adding(fromNow);
    return t;
}

// A Desk outside the demo (decisions are kept as given) holding these records.
struct LaterDesk : Desk {
    // Reminders and manual tasks are part of the decisions and are set in one go. Agent tasks are
    // kept apart from them in the state and have to be added one by one. The final settle gives
    // the page time to build its rows before a test looks for them.
    LaterDesk(std::vector<Reminder> reminders, std::vector<brevane::KivManualTask> tasks,
              std::vector<brevane::KivScheduledAgentTask> agentTasks = {})
        : Desk(QStringList{}) {
        auto decisions = harness.state().dispositions();
        decisions.reminders = std::move(reminders);
        decisions.manualTasks = std::move(tasks);
        harness.state().setDispositions(decisions);
        for (const auto &t : agentTasks)
            EXPECT_TRUE(harness.state().addScheduledTask(t));
        harness.settle(20);
    }
    bool popoverOpen() {
        return harness.find(QStringLiteral("futureWorkPopup"))->property("visible").toBool();
    }
    // The toggle is clicked, so the popover has to be closed on entry. An ASSERT_ macro returns
    // from the function it stands in, which is why this helper returns void; the test that called
    // it still runs on.
    void openPopover() {
        ASSERT_TRUE(harness.click(QStringLiteral("futureWorkToggle")));
        harness.settle(300);
        ASSERT_TRUE(popoverOpen());
    }
    // Opens the menu of the row with this id and then clicks one of its entries. The first wait
    // lets the menu open before the entry is clicked, the second lets whatever follows finish,
    // such as the popover closing or an alert opening.
    void pick(const std::string &entry, const std::string &id) {
        ASSERT_TRUE(click("scheduledMenuButton", id));
        harness.settle(300);
        ASSERT_TRUE(click(entry, id));
        harness.settle(300);
    }
    // The separators share one object name, so looking up a single item is not enough; this goes
    // through all items and counts those that are visible.
    int separators() {
        int shown = 0;
        for (QQuickItem *item : harness.allItems())
            if (item->objectName() == QLatin1String("futureWorkSeparator") && item->isVisible()) ++shown;
        return shown;
    }
};

// An entry is 66 high, so six give 6 * 66 = 396. Seven would need 462, but the list stops at 420
// and scrolls. Separators stand between entries, one fewer than there are entries.
TEST(KivDeskLaterWork, PopoverSizesItsListAndSeparatesTheEntries) {
    struct Case {
        int entries;
        int height;
        int separators;
    } cases[] = {{1, 66, 0}, {6, 396, 5}, {7, 420, 6}};
    for (const Case &c : cases) {
        std::vector<Reminder> reminders;
        // Two days ahead keeps the reminders scheduled, and the extra minute per index gives each
        // its own time.
        for (int i = 0; i < c.entries; ++i)
            reminders.push_back(reminder("R" + std::to_string(i), "+15550100999", 2 * 86'400 + i * 60));
        LaterDesk desk(reminders, {});
        desk.openPopover();
        EXPECT_EQ(desk.text("futureWorkCountLine"),
                  QString::number(c.entries) +
                      QStringLiteral(" scheduled \u00B7 quiet until they\u2019re due"));
        EXPECT_EQ(desk.harness.item(QStringLiteral("futureWorkList"))->height(), c.height) << c.entries;
        // A list of seven scrolls, so its last separator may lie outside the view and not be made.
        if (c.entries < 7) {
            EXPECT_EQ(desk.separators(), c.separators) << c.entries;
        }
    }
}

TEST(KivDeskLaterWork, DoneOnTheOnlyEntryClosesThePopoverAndOneOfTwoKeepsItOpen) {
    LaterDesk desk({reminder("R1", "+15550100999", 2 * 86'400)}, {task("T1", 3 * 86'400)});
    desk.openPopover();
    desk.pick("scheduledDone", "T1");
    // Done stamps the task with a completion time and leaves the record in the decisions, so
    // front() is still T1.
    EXPECT_TRUE(desk.harness.state().dispositions().manualTasks.front().completedAt.has_value());
    // R1 is still scheduled, so the popover has something to show and stays open. Once R1 is done
    // as well the list is empty and the popover closes by itself.
    EXPECT_TRUE(desk.popoverOpen());
    EXPECT_EQ(desk.text("futureWorkCountLine").left(2), QStringLiteral("1 "));
    desk.pick("scheduledDone", "R1");
    EXPECT_FALSE(desk.popoverOpen());
}

// A manual task goes at the first click, but a reminder is removed only after an alert is
// confirmed. The second task, T2, is there so that the popover still has a task besides the
// reminder after T1 is gone.
TEST(KivDeskLaterWork, RemoveTaskAsksNothingButRemoveReminderAsksFirst) {
    LaterDesk desk({reminder("R1", "+15550100999", 2 * 86'400)},
                   {task("T1", 3 * 86'400), task("T2", 4 * 86'400)});
    desk.openPopover();
    desk.pick("scheduledRemove", "T1");
    EXPECT_EQ(desk.harness.state().dispositions().manualTasks.size(), 1u);
    EXPECT_TRUE(desk.popoverOpen());

    // The popover gives way to the alert, and it does not come back after Cancel. That is why the
    // test opens it again before the second try.
    desk.pick("scheduledRemove", "R1");
    EXPECT_FALSE(desk.popoverOpen());
    ASSERT_TRUE(desk.opened(QStringLiteral("reminderRemovalAlert")));
    EXPECT_EQ(desk.text("reminderRemovalText"),
              QStringLiteral("\u201CReminder R1\u201D will no longer return to Today."));
    ASSERT_TRUE(desk.harness.click(QStringLiteral("reminderRemovalCancel")));
    desk.harness.settle(300);
    EXPECT_EQ(desk.harness.state().dispositions().reminders.size(), 1u);

    desk.openPopover();
    desk.pick("scheduledRemove", "R1");
    ASSERT_TRUE(desk.harness.click(QStringLiteral("reminderRemovalConfirm")));
    desk.harness.settle(300);
    EXPECT_TRUE(desk.harness.state().dispositions().reminders.empty());
}

// An agent task uses its own alert, apart from the reminder's. Keep leaves the state's list at one
// task, and only the confirm button empties it. Here too the popover closes before the question
// and must be opened again.
TEST(KivDeskLaterWork, CancellingAFutureTaskAsksAndKeepTaskKeepsIt) {
    LaterDesk desk({}, {}, {agentTask("A1", 2 * 86'400)});
    desk.openPopover();
    desk.pick("scheduledRemove", "A1");
    EXPECT_FALSE(desk.popoverOpen());
    EXPECT_EQ(desk.text("taskCancellationText"),
              QStringLiteral("Ostrel will stop running \u201CAgent A1\u201D in the future."));
    ASSERT_TRUE(desk.harness.click(QStringLiteral("taskCancellationKeep")));
    desk.harness.settle(300);
    EXPECT_EQ(desk.harness.state().scheduledAgentTasks().size(), 1u);

    desk.openPopover();
    desk.pick("scheduledRemove", "A1");
    ASSERT_TRUE(desk.harness.click(QStringLiteral("taskCancellationConfirm")));
    desk.harness.settle(300);
    EXPECT_TRUE(desk.harness.state().scheduledAgentTasks().empty());
}

// The model remembers which reminder is being edited. Cancel has to clear that id along with
// closing the editor, or the model would still point at R1 while no editor is open.
TEST(KivDeskLaterWork, EditClosesThePopoverThenOpensTheEditorOnThatReminder) {
    LaterDesk desk({reminder("R1", "+15550100999", 2 * 86'400)}, {});
    desk.openPopover();
    ASSERT_TRUE(desk.click("editReminderButton", "R1"));
    desk.harness.settle(300);
    EXPECT_FALSE(desk.popoverOpen());
    EXPECT_TRUE(desk.opened(QStringLiteral("reminderPopup")));
    EXPECT_EQ(desk.text("reminderTitleField"), QStringLiteral("Reminder R1"));
    ASSERT_TRUE(desk.harness.click(QStringLiteral("reminderCancelButton")));
    desk.harness.settle(300);
    EXPECT_FALSE(desk.opened(QStringLiteral("reminderPopup")));
    EXPECT_TRUE(desk.model().editingReminderID().isEmpty());
}

TEST(KivDeskLaterWork, EscapeAndTheCloseButtonClose) {
    LaterDesk desk({reminder("R1", "+15550100999", 2 * 86'400)}, {});
    desk.openPopover();
    // The key goes to the window, as a real key press would, and not directly to the popup.
    QTest::keyClick(desk.harness.window(), Qt::Key_Escape);
    desk.harness.settle(300);
    EXPECT_FALSE(desk.popoverOpen());
    desk.openPopover();
    ASSERT_TRUE(desk.harness.click(QStringLiteral("futureWorkClose")));
    desk.harness.settle(300);
    EXPECT_FALSE(desk.popoverOpen());
}

TEST(KivDeskLaterWork, ScheduledRowsOfferOnlyWhatApplies) {
    LaterDesk desk({reminder("R1", "+15550100888", 2 * 86'400)},
                   {task("T1", std::nullopt, std::nullopt), task("T2", 3 * 86'400, "+15550100888")});
    // An undated task is due now; the popover holds T2 and R1.
    desk.harness.state().setGroupHandleIDs({"+15550100888"});
    desk.openPopover();
    ASSERT_TRUE(desk.click("scheduledMenuButton", "T2"));
    desk.harness.settle(300);
    // An entry that does not apply may still exist in the menu, folded to no height. So it counts
    // as shown only if it is found, visible and taller than zero.
    const auto shown = [&](const char *entry, const char *id) {
        QObject *item = desk.harness.find(QString::fromLatin1(entry) + QLatin1Char('_') + QLatin1String(id));
        return item && item->property("visible").toBool() && item->property("height").toDouble() > 0;
    };
    EXPECT_TRUE(shown("scheduledDone", "T2"));
    EXPECT_FALSE(shown("scheduledMessages", "T2")) << "a group handle";
    // T2 is a task; in these tests editing is reached from a reminder.
    EXPECT_FALSE(shown("scheduledEdit", "T2"));
    EXPECT_TRUE(shown("scheduledRemove", "T2"));
}

// All three records are due: R1 an hour ago, T2 two hours ago and T1 because it has no date. They
// appear as rows on the page itself, so the popover is never opened here.
TEST(KivDeskLaterWork, DueRowsCompleteOpenAndRemove) {
    LaterDesk desk({reminder("R1", "+15550100888", -3600)},
                   {task("T1", std::nullopt), task("T2", -7200, "+15550100777")});
    desk.harness.state().setGroupHandleIDs({"+15550100888"});
    desk.harness.settle(20);
    EXPECT_EQ(desk.text("taskSubtitle_T1"), QStringLiteral("Your list"));
    auto *subtitle = desk.harness.item(QStringLiteral("reminderSubtitle_R1"));
    EXPECT_EQ(subtitle->property("color").value<QColor>(), KivTheme::instance().warm());
    EXPECT_FALSE(desk.harness.item(QStringLiteral("taskMessages_T1"))->isVisible()) << "no handle";
    auto *open = desk.harness.item(QStringLiteral("reminderMessages_R1"));
    EXPECT_TRUE(open->isVisible()) << "even for a group";
    // The Accessible settings of a QML item live in an attached object that is a child of the
    // item. Its class is private to Qt, so it is recognised by class name and read through its
    // property. An item without one counts as not ignored.
    const auto ignoredByAccessibility = [](QObject *item) {
        for (QObject *child : item->children())
            if (child->inherits("QQuickAccessibleAttached")) return child->property("ignored").toBool();
        return false;
    };
    // Before the pointer arrives the button is transparent rather than invisible, so isVisible()
    // is true while the opacity is 0. For that reason it must also be hidden from assistive
    // technology until it is drawn.
    EXPECT_EQ(open->opacity(), 0.0) << "until hovered";
    EXPECT_TRUE(ignoredByAccessibility(open));
    desk.hover(QStringLiteral("reminderRow_R1"));
    EXPECT_EQ(open->opacity(), 1.0);
    EXPECT_FALSE(ignoredByAccessibility(open));

    desk.hover(QStringLiteral("reminderRow_R1"));
    ASSERT_TRUE(desk.click("reminderMessages", "R1"));
    // The button is shown for a group too, but the click hands over no link. T2 belongs to a
    // single person, so its click adds the one link expected below.
    EXPECT_TRUE(desk.links.empty()) << "a group handle opens nothing";
    desk.hover(QStringLiteral("taskRow_T2"));
    ASSERT_TRUE(desk.click("taskMessages", "T2"));
    EXPECT_EQ(desk.links.size(), 1u);

    ASSERT_TRUE(desk.click("reminderDone", "R1"));
    EXPECT_TRUE(desk.harness.state().dispositions().reminders.front().completedAt.has_value());
    // The record stays in the decisions with its completion time, while the row leaves the page.
    EXPECT_FALSE(desk.harness.find(QStringLiteral("reminderRow_R1")));

    desk.hover(QStringLiteral("taskRow_T1"));
    ASSERT_TRUE(desk.click("taskMenuButton", "T1"));
    desk.harness.settle(300);
    ASSERT_TRUE(desk.click("taskRemove", "T1"));
    desk.harness.settle(50);
    // T1 is gone without a question and T2 is left, just as when a task is removed from the
    // popover.
    EXPECT_EQ(desk.harness.state().dispositions().manualTasks.size(), 1u);
}

} // namespace
