// Reminders made from work items and manual tasks: the Desk's due and scheduled lists around
// local midnight, and what each change records, hides and reports.
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using lumora::test::AppStateEnv;
using lumora::test::item;
using Reminder = KivAppState::Reminder;
namespace dates = brevane::dates;

// The order is kept, so comparing the result checks the sorting of a list as well as its contents.
std::vector<std::string> titles(const std::vector<Reminder> &reminders) {
    std::vector<std::string> out;
    for (const auto &r : reminders)
        out.push_back(r.title);
    return out;
}

// Handle and creation time are fixed because the tests that use this look at the id, the title and
// the due time. The last field, the completion time, stays empty, so the reminder counts as
// active.
Reminder reminder(const std::string &id, const std::string &title, brevane::Date dueAt) {
    return Reminder{id, "+15550001", title, dueAt, brevane::Date{0}, std::nullopt};
}

// The split is at local midnight and not at the current time: at 10:00, a reminder for 23:59 the
// same evening is already due. The second date has 23 hours in Berlin. Adding 24 hours to its
// start would give 01:00 on the 31st, and "tomorrow", due at 00:00, would wrongly land on the due
// list.
TEST(AppStateReminders, MidnightSplitsDueFromScheduledOnOrdinaryAndClockChangeDays) {
    // The zone has to be in place before the first localDate call, since the clock and the due
    // times are all built from local dates.
    lumora::test::ScopedTimeZone zone("Europe/Berlin");
    for (const int day : {5, 30}) { // 30 March 2025: the clocks go forward at 02:00
        SCOPED_TRACE(day);
        AppStateEnv env;
        env.now = dates::localDate(2025, 3, day, 10, 0);
        auto state = env.make();
        auto d = state->dispositions();
        // The input is deliberately out of order. The due list must come back by due time, with
        // "overdue" first although it was added last. The two that share 23:59 come back as they
        // were added.
        d.reminders = {
            reminder("0F8C7D2E-5B1A-4C3D-9E8F-000000000001", "tomorrow", dates::localDate(2025, 3, day + 1)),
            reminder("0F8C7D2E-5B1A-4C3D-9E8F-000000000002", "late", dates::localDate(2025, 3, day, 23, 59)),
            reminder("0F8C7D2E-5B1A-4C3D-9E8F-000000000003", "late twin",
                     dates::localDate(2025, 3, day, 23, 59)),
            reminder("0F8C7D2E-5B1A-4C3D-9E8F-000000000004", "overdue", dates::localDate(2025, 3, day - 1))};
        state->setDispositions(d);
        EXPECT_EQ(titles(state->dueReminders()), (std::vector<std::string>{"overdue", "late", "late twin"}));
        EXPECT_EQ(titles(state->scheduledReminders()), std::vector<std::string>{"tomorrow"});
        // At midnight the next day's reminder becomes due.
        env.now = dates::localDate(2025, 3, day + 1);
        // The reminder is due at exactly this instant, so the boundary belongs to the new day: a
        // due time equal to midnight is no longer scheduled.
        EXPECT_EQ(titles(state->scheduledReminders()), std::vector<std::string>{});
    }
}

// One reminder is followed from scheduling to completion. Scheduling hides the work item and
// places a hold on its title, completing lifts the hold, and a later edit must not reopen the
// reminder.
TEST(AppStateReminders, SchedulingClosesTheItemAndHoldsItsTitleUntilCompleted) {
    AppStateEnv env;
    auto state = env.make();
    const auto a = item("reply-1", "+15550001", "  Send Anna the signed contract \n", env.now);
    // The twin has another id and an extra "today". It must disappear together with the first
    // item, so hiding can depend neither on the id nor on the exact wording.
    const auto twin = item("reply-2", "+15550001", "Send Anna the signed contract today", env.now);
    state->setAllWorkItems({a, twin});

    // A title that is empty after trimming makes no reminder and reports nothing. Checking that
    // before the real call keeps the event list below free of leftovers.
    state->scheduleAsReminder(item("reply-3", "+15550001", " \n ", env.now), env.now);
    EXPECT_TRUE(state->dispositions().reminders.empty());
    EXPECT_TRUE(lumora::test::orderedEvents(env).empty());

    state->scheduleAsReminder(a, env.now.adding(86'400 * 3));
    EXPECT_TRUE(state->visibleWorkItems().empty());
    ASSERT_EQ(state->dispositions().reminders.size(), 1u);
    // This is a copy taken while the reminder is still open. It is passed in again after
    // completion, so the update has to find the stored entry by its id. Writing the stale copy
    // back would wipe the completion time.
    const Reminder made = state->dispositions().reminders[0];
    EXPECT_EQ(made.title, "Send Anna the signed contract");
    EXPECT_EQ(made.handleID, "+15550001");
    EXPECT_EQ(made.createdAt, env.now);
    EXPECT_EQ(lumora::test::orderedEvents(env),
              (std::vector<std::string>{"kiv_action_created:reminder", "kiv_work_action:scheduled"}));
    ASSERT_EQ(state->reminderHolds().size(), 1u);
    // The hold is keyed by the trimmed title of the reminder, passed through the ledger's
    // titleKey, and not by the id of the work item.
    EXPECT_EQ(state->reminderHolds()[0].titleKey, brevane::KivWorkLedger::titleKey(made.title));

    state->completeReminder(made);
    EXPECT_TRUE(state->reminderHolds().empty());
    // Updating a completed reminder leaves it completed.
    state->updateReminder(made, " Call Anna ", env.now);
    EXPECT_EQ(state->dispositions().reminders[0].title, "Call Anna");
    EXPECT_TRUE(state->dispositions().reminders[0].completedAt);
    EXPECT_TRUE(state->activeReminders().empty());
}

// The three calls treat an unknown id differently. Updating and completing do nothing at all: no
// file, no event. Deleting goes on to save and report, which creates the decisions file here.
TEST(AppStateReminders, DeletingAMissingReminderStillSavesAndReports) {
    AppStateEnv env;
    auto state = env.make();
    // The file has to be absent at the start, since its appearance is how the test tells a save
    // from a call that did nothing.
    ASSERT_FALSE(std::filesystem::exists(env.decisionsFile()));
    state->updateReminder(reminder("0F8C7D2E-5B1A-4C3D-9E8F-000000000001", "x", env.now), "new", env.now);
    state->completeReminder(reminder("0F8C7D2E-5B1A-4C3D-9E8F-000000000001", "x", env.now));
    EXPECT_FALSE(std::filesystem::exists(env.decisionsFile()));
    state->deleteReminder(reminder("0F8C7D2E-5B1A-4C3D-9E8F-000000000001", "x", env.now));
    EXPECT_TRUE(std::filesystem::exists(env.decisionsFile()));
    EXPECT_EQ(lumora::test::orderedEvents(env), std::vector<std::string>{"kiv_work_action:reminder_deleted"});
}

// Completing and deleting differ for a task that isn't there: completing does nothing, deleting
// still reports and runs the callback. The counter therefore goes 0, 1, 3 over four calls.
TEST(AppStateReminders, ManualTaskChangesRunTheDeskBriefCallback) {
    AppStateEnv env;
    auto state = env.make();
    int refreshed = 0;
    state->onWorkQueueRefreshed = [&refreshed] { ++refreshed; };
    const brevane::KivManualTask task{"0F8C7D2E-5B1A-4C3D-9E8F-000000000001",
                                      "Buy stamps",
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt,
                                      env.now,
                                      std::nullopt};
    auto d = state->dispositions();
    d.manualTasks = {task};
    state->setDispositions(d);

    // The copy is identical except for its id, so a match by title or creation time would wrongly
    // complete the stored task.
    auto unknown = task;
    unknown.id = "0F8C7D2E-5B1A-4C3D-9E8F-000000000002";
    state->completeManualTask(unknown);
    // Zero also shows that setDispositions above didn't run the callback.
    EXPECT_EQ(refreshed, 0);
    state->completeManualTask(task);
    EXPECT_EQ(refreshed, 1);
    // Completion is stamped with the state's clock, which the test holds still, so the exact time
    // can be compared.
    EXPECT_EQ(state->dispositions().manualTasks[0].completedAt, std::optional(env.now));
    state->deleteManualTask(unknown); // reported and refreshed even when nothing matched
    state->deleteManualTask(task);
    EXPECT_EQ(refreshed, 3);
    EXPECT_TRUE(state->dispositions().manualTasks.empty());
    // Four calls, three events: the completion that matched nothing is missing, the deletion that
    // matched nothing is there.
    EXPECT_EQ(lumora::test::orderedEvents(env),
              (std::vector<std::string>{"kiv_work_action:task_done", "kiv_work_action:task_deleted",
                                        "kiv_work_action:task_deleted"}));
}

} // namespace
