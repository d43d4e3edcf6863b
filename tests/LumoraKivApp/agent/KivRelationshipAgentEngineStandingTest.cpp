/*
 * Runs the agent engine's standing-task and morning-brief tools against a test workspace and
 * checks what comes back and what is stored. Each call names a tool and passes its input as JSON
 * text; the reply's status and content are compared word for word, then the workspace's tasks,
 * morning-brief setting, log or events are read to confirm the effect. State lives in the
 * workspace, not in the call, so calls sharing a workspace build on each other and their order
 * matters. Table-driven cases that must not affect each other get a fresh workspace and engine.
 */
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "tests/support/AgentWorkspace.hpp"

#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>

namespace {

using Engine = KivRelationshipAgentEngine;
using lumora::test::AgentWorkspace;
using lumora::test::toolUse;

// Sends one tool call through the engine's general entry point, so the tool name is resolved there
// as well. The arguments after the state are the same for every call, which leaves the tool, its
// input and the workspace as the only things a test varies.
Engine::ToolExecution run(const Engine &engine, AgentWorkspace &workspace, const std::string &tool,
                          const std::string &input) {
    return engine.execute(toolUse(tool, input), workspace.state(), "please do it", {}, true);
}

// Follows one task from an empty list, through scheduling, to its line in the listing.
TEST(StandingTasks, ScheduleListAndAnnounce) {
    AgentWorkspace workspace;
    const Engine engine([&] { return workspace.now(); });
    EXPECT_EQ(run(engine, workspace, "list_scheduled_tasks", "{}").content,
              "No standing tasks are scheduled.");

    // The title has spaces around it on purpose: the status, log and listing below all expect the
    // trimmed "T". The cadence is weekly with everyDays 3, which the listing must show as "weekly
    // (every 3d)".
    const auto scheduled = run(engine, workspace, "schedule_task",
                               R"({"title":" T ","instruction":"I","cadence":"weekly","everyDays":3,)"
                               R"("startAt":"2026-08-06T09:00:00Z"})");
    // Stops the test here if nothing was stored, because the next line indexes the first task.
    ASSERT_EQ(workspace.state().scheduledAgentTasks().size(), 1u);
    const auto &task = workspace.state().scheduledAgentTasks()[0];
    const std::string day = brevane::dates::dayString(task.nextFireAt);
    // The first run is startAt itself, not startAt plus one interval.
    EXPECT_EQ(task.nextFireAt, brevane::dates::parseIso8601("2026-08-06T09:00:00Z"));
    EXPECT_EQ(scheduled.status, "Scheduled “T”");
    EXPECT_EQ(scheduled.content, "Scheduled (id " + task.id + ") — weekly, first run " + day +
                                     ". Results reach the user by text when warranted; silence otherwise.");
    // The whole event and log lists are compared, so the earlier empty listing must have added
    // nothing to either.
    EXPECT_EQ(workspace.env.events(), std::vector<std::string>{"kiv_action_created:reminder"});
    EXPECT_EQ(workspace.logLines(), std::vector<std::string>{"task_scheduled: weekly: T"});

    const auto listed = run(engine, workspace, "list_workspace", R"({"entity":"scheduled_tasks"})");
    EXPECT_EQ(listed.status, "Checked standing tasks");
    // The listing shows the id in upper case, while the scheduling reply gives it as stored.
    EXPECT_EQ(listed.content, "id=" + brevane::text::upper(task.id) + " · T · weekly (every 3d) · next " +
                                  day + " · instruction: I");
}

TEST(StandingTasks, ScheduleRefusals) {
    struct Case {
        std::string input;
        std::string status;
    };
    const std::string incomplete = "Skipped an incomplete standing task";
    const std::string noTime = "Skipped a standing task with no valid time";
    // Cadence must match exactly, so "Weekly" and " weekly" count as incomplete, as does an
    // instruction of blanks. A missing or unreadable startAt is refused only for "once"; "daily"
    // with "soon" is still scheduled. A "once" task dated 2020 is accepted too.
    const std::vector<Case> cases{
        {R"({"title":"T","instruction":"I","cadence":"Weekly"})", incomplete},
        {R"({"title":"T","instruction":"I","cadence":" weekly"})", incomplete},
        {R"({"title":"T","instruction":"  ","cadence":"daily"})", incomplete},
        {R"({"title":"T","instruction":"I"})", incomplete},
        {R"({"title":"T","instruction":"I","cadence":"once","startAt":"soon"})", noTime},
        {R"({"title":"T","instruction":"I","cadence":"once"})", noTime},
        // startAt is read as given: no trimming, no fraction.
        {R"({"title":"T","instruction":"I","cadence":"once","startAt":" 2026-08-06T09:00:00Z"})", noTime},
        {R"({"title":"T","instruction":"I","cadence":"once","startAt":"2026-08-06T09:00:00.250Z"})", noTime},
        {R"({"title":"T","instruction":"I","cadence":"daily","startAt":"soon"})", "Scheduled “T”"},
        {R"({"title":"T","instruction":"I","cadence":"once","startAt":"2020-01-01T09:00:00Z"})",
         "Scheduled “T”"},
    };
    for (const auto &c : cases) {
        AgentWorkspace workspace;
        const Engine engine([&] { return workspace.now(); });
        EXPECT_EQ(run(engine, workspace, "manage_scheduled_task", c.input).status, c.status) << c.input;
        // The expected status also decides the count: one task after a success, none after a
        // refusal.
        EXPECT_EQ(workspace.state().scheduledAgentTasks().size(), c.status == "Scheduled “T”" ? 1u : 0u)
            << c.input;
    }
}

TEST(StandingTasks, SlotsAndCancellation) {
    AgentWorkspace workspace;
    const Engine engine([&] { return workspace.now(); });
    const std::string daily = R"({"title":"T","instruction":"I","cadence":"daily"})";
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(run(engine, workspace, "schedule_task", daily).status, "Scheduled “T”");
    // The 21st request is refused and must leave the stored tasks as they were.
    const auto full = run(engine, workspace, "schedule_task", daily);
    EXPECT_EQ(full.status, "Standing-task slots are full");
    EXPECT_EQ(full.content, "The limit is 20 standing tasks. Ask the user which to cancel first.");

    // A copy of the id, because the last case below still needs it after its task has been
    // cancelled.
    const std::string id = workspace.state().scheduledAgentTasks()[0].id;
    const std::string lower = brevane::text::lower(id);
    struct Case {
        std::string tool;
        std::string input;
        std::string status;
        std::string content;
    };
    const std::string invalid =
        "manage_scheduled_task with operation=cancel needs a task id from list_workspace "
        "entity=scheduled_tasks.";
    // Order matters: the first two cases must cancel nothing, the third cancels by the lower-case
    // id, and the fourth then finds no such task. The trailing space in the first id makes it
    // invalid, as ids are not trimmed.
    const std::vector<Case> cases{
        {"cancel_scheduled_task", R"({"taskID":")" + id + R"( "})", "Skipped an invalid cancellation",
         invalid},
        {"manage_scheduled_task", R"({"operation":"cancel"})", "Skipped an invalid cancellation", invalid},
        {"cancel_scheduled_task", R"({"taskID":")" + lower + R"("})", "Cancelled the standing task",
         "Cancelled " + lower + "."},
        {"manage_scheduled_task", R"({"operation":"cancel","taskID":")" + id + R"("})",
         "No such standing task",
         "No standing task has id " + id + ". Use list_workspace with entity=scheduled_tasks."},
    };
    for (const auto &c : cases) {
        const auto execution = run(engine, workspace, c.tool, c.input);
        EXPECT_EQ(execution.status, c.status) << c.input;
        EXPECT_EQ(execution.content, c.content) << c.input;
    }
    // Only one of the four cases removes a task, so 20 becomes 19, and the freed slot can be used
    // again.
    EXPECT_EQ(workspace.state().scheduledAgentTasks().size(), 19u);
    EXPECT_EQ(run(engine, workspace, "schedule_task", daily).status, "Scheduled “T”");
    // Entries 0 to 19 are the first twenty schedulings. Index 20 is the cancellation only if the
    // refused request and the invalid cancellations logged nothing.
    EXPECT_EQ(workspace.logLines().at(20), "task_cancelled: " + lower);
}

TEST(MorningBrief, ReadsHourAndSwitch) {
    struct Case {
        std::string input;
        std::string status;
        std::string content;
        std::optional<std::int64_t> storedMinutes; // none: nothing stored
    };
    const std::string confirm = " Confirm this to the user in one short line.";
    const auto heldTime = [](const std::string &hour) {
        return "The time \"" + hour +
               "\" is not a valid 24-hour HH:MM. Ask the user to confirm the time. Nothing was changed.";
    };
    // Stored minutes are hour times 60 plus minutes: "7:5" gives 7 * 60 + 5 = 425, and no hour
    // gives 08:00, or 480. A doubled colon is tolerated, but ":30", a third part, a suffix or hour
    // 24 is held and stores nothing. Turning the brief off with nothing stored still saves 480.
    const std::vector<Case> cases{
        {R"({"enabled":true})", "Scheduled the morning brief",
         "Morning brief is on — weekdays at 08:00, delivered by text." + confirm, 480},
        {R"({"enabled":true,"hour":"7:5"})", "Scheduled the morning brief",
         "Morning brief is on — weekdays at 07:05, delivered by text." + confirm, 425},
        {R"({"enabled":true,"hour":"7::30","includeWeekends":true})", "Scheduled the morning brief",
         "Morning brief is on — every day at 07:30, delivered by text." + confirm, 450},
        {R"({"enabled":false})", "Turned the morning brief off", "Morning brief is off." + confirm, 480},
        {R"({"enabled":true,"hour":"24:00"})", "Held a morning-brief change", heldTime("24:00"),
         std::nullopt},
        {R"({"enabled":true,"hour":"07:30:00"})", "Held a morning-brief change", heldTime("07:30:00"),
         std::nullopt},
        {R"({"enabled":true,"hour":"7:30 am"})", "Held a morning-brief change", heldTime("7:30 am"),
         std::nullopt},
        {R"({"enabled":true,"hour":":30"})", "Held a morning-brief change", heldTime(":30"), std::nullopt},
        {R"({"hour":"07:00"})", "Held a morning-brief change",
         "set_morning_brief requires enabled true or false. Nothing was changed.", std::nullopt},
    };
    for (const auto &c : cases) {
        AgentWorkspace workspace;
        const Engine engine([&] { return workspace.now(); });
        const auto execution = run(engine, workspace, "set_morning_brief", c.input);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(execution.status, c.status);
        EXPECT_EQ(execution.content, c.content);
        const auto &brief = workspace.state().dispositions().morningBrief;
        // Must stop the test on a mismatch, since the check below reads storedMinutes whenever a
        // brief exists.
        ASSERT_EQ(brief.has_value(), c.storedMinutes.has_value());
        if (brief) {
            EXPECT_EQ(brief->minutesFromMidnight, *c.storedMinutes);
        }
    }
    // Turning the brief off keeps the chosen hour: 6:15 stays stored as 6 * 60 + 15 = 375.
    AgentWorkspace workspace;
    const Engine engine([&] { return workspace.now(); });
    run(engine, workspace, "set_morning_brief", R"({"enabled":true,"hour":"6:15"})");
    run(engine, workspace, "set_morning_brief", R"({"enabled":false})");
    EXPECT_EQ(workspace.state().dispositions().morningBrief->minutesFromMidnight, 375);
    EXPECT_EQ(workspace.logLines(),
              (std::vector<std::string>{"morning_brief: weekdays 06:15", "morning_brief: off"}));
}

} // namespace
