/*
 * Runs the agent's write tools on a sample workspace and compares reply, stored data and files
 * with exact expected values. A test gives the engine the workspace's clock, builds a call with
 * toolUse and passes it to execute together with the user's own words. Those words help decide
 * whether a write goes through, so the query matters as much as the JSON input. Writes land in the
 * workspace state, where later calls of the same test see them; tests that need independent cases
 * build a new workspace inside the loop.
 */
#include "LumoraKivApp/agent/KivAgentTimestamp.hpp"
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "tests/support/AgentWorkspace.hpp"

#include <gtest/gtest.h>

namespace {

using Engine = KivRelationshipAgentEngine;
using lumora::test::AgentWorkspace;
using lumora::test::toolUse;

// Must equal the handle the sample workspace gives Ann Lee: it serves both as the expected result
// of a name lookup and as evidence passed into a call.
const std::string kAnnTasks = "+15551230001";

TEST(AgentTimestamp, ReadsOnlyInternetDateTimes) {
    struct Case {
        std::string text;
        bool allowFraction;
        // Empty means the text must be refused.
        std::optional<double> unixSeconds;
    };
    const double nineEastern = 1786021200; // 2026-08-06T13:00:00Z
    // The flag permits a fraction but does not demand one: 13:00:00Z is read with it set, while
    // .250 is refused without it. A point with no digits after it, a missing zone, a space in
    // place of the T and a leading space are each refused, not repaired.
    const std::vector<Case> cases{
        {"2026-08-06T09:00:00-04:00", false, nineEastern},
        {"2026-08-06T13:00:00Z", true, nineEastern},
        {"2026-08-06T09:00:00.250-04:00", true, nineEastern + 0.25},
        {"2026-08-06T09:00:00.250-04:00", false, std::nullopt},
        {"2026-08-06T09:00:00.-04:00", true, std::nullopt},
        {"2026-08-06T09:00:00", true, std::nullopt},
        {"2026-08-06 09:00:00Z", true, std::nullopt},
        {" 2026-08-06T13:00:00Z", true, std::nullopt},
        {"next Tuesday", true, std::nullopt},
        {"", true, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto date = KivAgentTimestamp::read(c.text, c.allowFraction);
        // Stops the test on a mismatch, so that the expected value read below is known to be set
        // whenever a date came back.
        ASSERT_EQ(date.has_value(), c.unixSeconds.has_value()) << c.text;
        if (date) {
            // The quarter second has to survive: a double near 1.8 billion still resolves far less
            // than a microsecond, so a dropped fraction would fail here.
            EXPECT_DOUBLE_EQ(date->unixSeconds(), *c.unixSeconds) << c.text;
        }
    }
}

TEST(TaskTools, GatesReadTheUsersWords) {
    struct Case {
        std::string tool;
        std::string query;
        std::string status;
    };
    // The same sentence can pass for one tool and be held for another: "remind me to call Ann"
    // creates a reminder but does not add a task. "add milk" is held because asking to add is not
    // enough without the list, and the "addressing" case is expected to write although "add" is
    // not a word of its own there.
    const std::vector<Case> cases{
        {"add_task", "put milk on my list", "Added task to the list"},
        {"add_task", "Remember to call the bank", "Added task to the list"},
        {"add_task", "I keep addressing the list", "Added task to the list"},
        {"add_task", "add milk", "Held a task change for confirmation"},
        {"add_task", "remind me to call Ann", "Held a task change for confirmation"},
        {"create_reminder", "remind me to call Ann", "Created reminder for Ann Lee"},
        {"create_reminder", "Set a reminder for Ann", "Created reminder for Ann Lee"},
        {"create_reminder", "put Ann on my list", "Held a reminder change for confirmation"},
    };
    for (const auto &c : cases) {
        // Needs to be new for each case. Several cases add the same "Milk" task, and in a shared
        // workspace the second would be answered as a duplicate.
        AgentWorkspace workspace;
        const Engine engine([&] { return workspace.now(); });
        // An hour ahead, so that timing cannot be what holds a reminder and the query alone
        // decides.
        const std::string due = brevane::dates::iso8601(workspace.now().adding(3600));
        // One input serves both tools: add_task takes its text from "task", create_reminder from
        // "title".
        const std::string input =
            R"({"task":"Milk","person":"Ann Lee","title":"Call","dueAt":")" + due + R"("})";
        const auto execution = engine.execute(toolUse(c.tool, input), workspace.state(), c.query, {}, true);
        EXPECT_EQ(execution.status, c.status) << c.query;
        const auto &d = workspace.state().dispositions();
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for the prefix "Held".
        const bool wrote = c.status.rfind("Held", 0) != 0;
        // Counts both lists together, so a held change has to leave tasks and reminders alike
        // empty.
        EXPECT_EQ(d.manualTasks.size() + d.reminders.size(), wrote ? 1u : 0u) << c.query;
    }
}

TEST(TaskTools, AddTaskReadsTextTimeAndPerson) {
    struct Case {
        std::string input;
        std::string status;
        std::string content;
        std::set<std::string> handles;
    };
    AgentWorkspace probe;
    // Read from the same text as the dated case below, so the expected wording comes from the same
    // instant, fraction included.
    const brevane::Date due = KivAgentTimestamp::read("2026-08-06T09:00:00.250-04:00", true).value();
    // An empty due time, plain words and a time without a zone share this answer. Leaving the key
    // out is different: the task is then added without a time.
    const std::string unclear =
        "The optional due time was not a valid ISO 8601 timestamp. Ask only for the timing "
        "correction; no task was added.";
    // "task" wins over "title" when both are given, and the text is trimmed before use. A known
    // person is shown under the contact's own spelling, so "ann lee" becomes Ann Lee with a
    // handle; an unknown one such as Zed stays as a plain name without a handle and does not stop
    // the task.
    const std::vector<Case> cases{
        {R"({"title":" Send deck \n"})", "Added task to the list", "Added to your list: “Send deck”.", {}},
        {R"({"task":"Send deck","title":"ignored","person":"ann lee","dueAt":"2026-08-06T09:00:00.250-04:00"})",
         "Added task to the list",
         "Added to your list: “Send deck” · Ann Lee due " + KivAgentTimestamp::wording(due) + ".",
         {kAnnTasks}},
        {R"({"task":"Send deck","person":"Zed"})",
         "Added task to the list",
         "Added to your list: “Send deck” · Zed.",
         {}},
        {R"({"task":"  "})", "Skipped an empty task", "add_task needs task text. Nothing was added.", {}},
        {R"({"task":"Send deck","dueAt":""})", "Held a task with unclear timing", unclear, {}},
        {R"({"task":"Send deck","dueAt":"next Tuesday"})", "Held a task with unclear timing", unclear, {}},
        {R"({"task":"Send deck","dueAt":"2026-08-06T09:00:00"})",
         "Held a task with unclear timing",
         unclear,
         {}},
    };
    for (const auto &c : cases) {
        AgentWorkspace workspace;
        const Engine engine([&] { return workspace.now(); });
        const auto execution =
            engine.execute(toolUse("add_task", c.input), workspace.state(), "add to my list", {}, true);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(execution.status, c.status);
        EXPECT_EQ(execution.content, c.content);
        EXPECT_EQ(execution.handles, c.handles);
    }
}

TEST(TaskTools, NewTaskIsSavedAnnouncedAndLogged) {
    AgentWorkspace workspace;
    int refreshed = 0;
    workspace.state().onWorkQueueRefreshed = [&refreshed] { ++refreshed; };
    // The engine takes its time from this function, which is why createdAt can be compared exactly
    // below. It captures the workspace by reference, so the workspace has to outlive the engine.
    const Engine engine([&] { return workspace.now(); });
    engine.execute(toolUse("add_task", R"({"task":"Send deck","person":"Zed"})"), workspace.state(),
                   "add to my list", {}, true);
    const auto &tasks = workspace.state().dispositions().manualTasks;
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].title, "Send deck");
    EXPECT_EQ(tasks[0].personName, "Zed");
    // Zed is no contact, so the name is stored but there is no handle to link.
    EXPECT_FALSE(tasks[0].handleID);
    EXPECT_EQ(tasks[0].createdAt, workspace.now());
    EXPECT_EQ(refreshed, 1);
    // The event names the kind of action, while the log line below carries the title. Comparing
    // whole vectors also proves that each was written once.
    EXPECT_EQ(workspace.env.events(), std::vector<std::string>{"kiv_action_created:task"});
    EXPECT_EQ(workspace.logLines(), std::vector<std::string>{"task_added: Send deck"});
    // Looks in the file itself, since a task held only in memory would have passed the checks
    // above.
    EXPECT_NE(lumora::test::readText(workspace.env.decisionsFile()).find("Send deck"), std::string::npos);
}

TEST(TaskTools, DuplicatesAreOpenTasksOfTheSameTextPersonAndTime) {
    AgentWorkspace workspace;
    const Engine engine([&] { return workspace.now(); });
    const std::string longText(300, 'a');
    struct Step {
        std::string input;
        std::string status;
    };
    // The steps share one workspace and depend on their order, each being compared with the tasks
    // added before it. Case does not make a text different, but a person or a due time does. Half
    // a second is no new time, so 09:00:00.500 repeats 09:00:00, while 10:00:00 does not.
    const std::vector<Step> steps{
        {R"({"task":"Send deck"})", "Added task to the list"},
        {R"({"task":"SEND DECK"})", "Task is already on the list"},
        {R"({"task":"Send deck","person":"Zed"})", "Added task to the list"},
        {R"({"task":"Send deck","dueAt":"2026-08-06T09:00:00Z"})", "Added task to the list"},
        {R"({"task":"Send deck","dueAt":"2026-08-06T09:00:00.500Z"})", "Task is already on the list"},
        {R"({"task":"Send deck","dueAt":"2026-08-06T10:00:00Z"})", "Added task to the list"},
        // Stored cut to 240 characters, compared whole: asking again adds a second one.
        {R"({"task":")" + longText + R"("})", "Added task to the list"},
        {R"({"task":")" + longText + R"("})", "Added task to the list"},
    };
    for (const auto &step : steps)
        EXPECT_EQ(
            engine.execute(toolUse("add_task", step.input), workspace.state(), "add to my list", {}, true)
                .status,
            step.status)
            << step.input;
    const auto &tasks = workspace.state().dispositions().manualTasks;
    EXPECT_EQ(tasks.back().title, std::string(240, 'a'));
    // Asked in lower case, but the answer quotes the title as it was first stored.
    const auto again = engine.execute(toolUse("add_task", R"({"task":"send deck"})"), workspace.state(),
                                      "add to my list", {}, true);
    EXPECT_EQ(again.content, "Already on your list: “Send deck”.");

    // A completed task is no duplicate.
    workspace.changeDecisions([&](auto &d) {
        for (auto &task : d.manualTasks)
            task.completedAt = workspace.now();
    });
    // The same words were a duplicate in the second step; with every task completed they add a new
    // one.
    EXPECT_EQ(engine
                  .execute(toolUse("add_task", R"({"task":"Send deck"})"), workspace.state(),
                           "add to my list", {}, true)
                  .status,
              "Added task to the list");
}

TEST(TaskTools, CreateReminderNeedsAContactTextAndAFutureTime) {
    struct Case {
        std::string person;
        std::string title;
        std::optional<double> dueIn; // seconds from now; none for "next Tuesday"
        std::string status;
        std::set<std::string> handles;
    };
    // A time 30 seconds past is still accepted and one 120 seconds past is not, so a call that
    // arrives slightly late keeps its reminder. The person is resolved first: unclear timing or
    // blank text still returns Ann's handle, while "e", which fits several names, and an empty
    // name return none.
    const std::vector<Case> cases{
        {"Ann Lee", "Call about the contract", -30, "Created reminder for Ann Lee", {kAnnTasks}},
        {"Ann Lee", "Call", -120, "Held a reminder with unclear timing", {kAnnTasks}},
        {"Ann Lee", "  ", 3600, "Held a reminder with unclear timing", {kAnnTasks}},
        {"Ann Lee", "Call", std::nullopt, "Held a reminder with unclear timing", {kAnnTasks}},
        {"e", "Call", 3600, "Couldn’t create a reminder for an unknown contact", {}},
        {"", "Call", 3600, "Couldn’t create a reminder for an unknown contact", {}},
    };
    for (const auto &c : cases) {
        AgentWorkspace workspace;
        const Engine engine([&] { return workspace.now(); });
        const std::string due =
            c.dueIn ? brevane::dates::iso8601(workspace.now().adding(*c.dueIn)) : "next Tuesday";
        const std::string input =
            R"({"person":")" + c.person + R"(","title":")" + c.title + R"(","dueAt":")" + due + R"("})";
        const auto execution =
            engine.execute(toolUse("create_reminder", input), workspace.state(), "remind me", {}, true);
        SCOPED_TRACE(input);
        EXPECT_EQ(execution.status, c.status);
        EXPECT_EQ(execution.handles, c.handles);
        const auto &reminders = workspace.state().dispositions().reminders;
        // Checks for success by its own prefix, because failures here begin either with "Held" or
        // with "Couldn’t".
        const bool created = c.status.rfind("Created", 0) == 0;
        ASSERT_EQ(reminders.size(), created ? 1u : 0u);
        if (created) {
            EXPECT_EQ(reminders[0].handleID, kAnnTasks);
            EXPECT_EQ(reminders[0].title, c.title);
            // The wording is built from the stored due time, which ties the reply to what was
            // really saved.
            EXPECT_EQ(execution.content, "Created a local reminder for Ann Lee: “" + c.title + "” due " +
                                             KivAgentTimestamp::wording(reminders[0].dueAt) + ".");
            EXPECT_EQ(workspace.env.events(), std::vector<std::string>{"kiv_action_created:reminder"});
        }
    }
}

TEST(WriteGates, RunsWithoutUserWordsChangeNothing) {
    AgentWorkspace workspace;
    const Engine engine([&] { return workspace.now(); });
    // Files to compare: the decisions and one standing task, written from the user's words.
    workspace.state().saveDispositions();
    // Goes through because "check daily" counts as the user asking for it. It has to run before
    // the two files are read, or there would be no standing task to compare.
    engine.execute(toolUse("schedule_task", R"({"title":"T","instruction":"I","cadence":"daily"})"),
                   workspace.state(), "check daily", {}, true);
    const auto decisions = lumora::test::readText(workspace.env.decisionsFile());
    const auto tasksFile = workspace.env.support() / KivAppState::kScheduledTasksFileName;
    const auto tasks = lumora::test::readText(tasksFile);
    const std::string due = brevane::dates::iso8601(workspace.now().adding(3600));

    // Each input is complete and valid for its tool, so the missing user words are the one reason
    // left to hold it.
    const std::vector<std::pair<std::string, std::string>> held{
        {"add_task", R"({"task":"Send deck"})"},
        {"create_reminder", R"({"person":"Ann Lee","title":"Call","dueAt":")" + due + R"("})"},
        {"remember", R"({"note":"Likes tea"})"},
        {"manage_list", R"({"operation":"add","person":"Renée Held","name":"Friends"})"},
        {"manage_scheduled_task", R"({"title":"T2","instruction":"I","cadence":"daily"})"},
        {"set_morning_brief", R"({"enabled":true})"},
    };
    for (const auto &[tool, input] : held) {
        // A query of blanks and line breaks counts as no words at all. The answer then differs
        // from the "Held a task change" given when there are words but they do not ask for the
        // change.
        const auto execution = engine.execute(toolUse(tool, input), workspace.state(), " \n", {}, true);
        EXPECT_EQ(execution.status, "Held this change for confirmation") << tool;
        EXPECT_EQ(execution.content,
                  "This run did not start from the user's own words, so nothing was changed. Tell "
                  "the user what you would do.");
    }
    workspace.state().saveDispositions(); // whatever is in memory would land here
    EXPECT_EQ(lumora::test::readText(workspace.env.decisionsFile()), decisions);
    EXPECT_EQ(lumora::test::readText(tasksFile), tasks);

    // Drafts and documents are not held for missing words. The draft does need evidence about its
    // contact, which is why Ann's handle is passed in.
    const auto draft = engine.execute(toolUse("prepare_draft", R"({"person":"Ann Lee","goal":"Reply"})"),
                                      workspace.state(), "", {kAnnTasks}, true);
    EXPECT_EQ(draft.status, "Prepared a reviewed draft for Ann Lee");
    const auto saved = engine.execute(toolUse("save_document", R"({"title":"Memo","body":"Text"})"),
                                      workspace.state(), "", {}, true);
    EXPECT_EQ(saved.status, "Saved “Memo” to Documents");
}

// What the loop hands back for the write tools' own answers: held changes are blocked, a change
// already made keeps its receipt.
TEST(WriteGates, Outcomes) {
    AgentWorkspace workspace;
    const Engine engine([&] { return workspace.now(); });
    // Puts the task on the list first, so the second case below meets a duplicate and still has to
    // earn a receipt.
    engine.execute(toolUse("add_task", R"({"task":"Send deck"})"), workspace.state(), "add to my list", {},
                   true);
    struct Case {
        std::string tool;
        std::string input;
        std::string query;
        brevane::AgentToolStatus status;
        bool receipt;
    };
    using S = brevane::AgentToolStatus;
    // Bad input is told apart from a held change: hour 25:00 comes with user words and fails,
    // while the first case has none and is blocked. Reading events succeeds without a receipt
    // because nothing was changed.
    const std::vector<Case> cases{
        {"add_task", R"({"task":"Other"})", "", S::blocked, false},
        {"add_task", R"({"task":"Send deck"})", "add to my list", S::success, true},
        {"manage_list", R"({"name":"clients","definition":"clients"})", "save a list", S::success, true},
        {"save_document", R"({"title":"Memo","body":"Text"})", "", S::success, true},
        {"set_morning_brief", R"({"enabled":true,"hour":"25:00"})", "brief at 25", S::failed, false},
        {"events", "{}", "", S::success, false},
    };
    const brevane::AgentToolExecutionContext context{"run-1", "session-1", "words",
                                                     brevane::AgentAuthority::readOnly(), "key-1"};
    for (const auto &c : cases) {
        // Kept in a variable because runtimeOutcome needs the very call that produced the
        // execution.
        const auto use = toolUse(c.tool, c.input);
        const auto outcome =
            Engine::runtimeOutcome(use, engine.execute(use, workspace.state(), c.query, {}, true), context);
        EXPECT_EQ(outcome.status, c.status) << c.tool << " " << c.input;
        EXPECT_EQ(outcome.receipt.has_value(), c.receipt) << c.tool << " " << c.input;
    }
}

} // namespace
