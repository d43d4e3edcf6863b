// The standing agent tasks the state keeps: the limit, cancelling, firings, and the file.
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using lumora::test::AppStateEnv;
using Task = brevane::KivScheduledAgentTask;
namespace dates = brevane::dates;

// The id is a fixed start plus n padded to 12 digits, so task(3, ...) ends in 000000000003. The
// same n gives the same id, which lets a test rebuild a task just to reach its id. The date given
// as next fills both date fields.
Task task(int n, const std::string &cadence, brevane::Date next) {
    char id[40];
    std::snprintf(id, sizeof id, "0F8C7D2E-5B1A-4C3D-9E8F-%012d", n);
    return Task{id, "Task " + std::to_string(n), "Check", cadence, std::nullopt, next, next, std::nullopt};
}

std::filesystem::path tasksFile(const AppStateEnv &env) {
    return env.support() / "scheduled-agent-tasks.json";
}

// The limit counts the tasks held now, not those ever added: with 20 held the next is refused, and
// cancelling one makes room for it.
TEST(AppStateTasks, AtTheLimitAddingFailsAndLeavesTheFileAlone) {
    AppStateEnv env;
    auto state = env.make();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(state->addScheduledTask(task(i, "daily", env.now)));
    // With the file gone, a write by the refused add or by the cancel of an unknown id would show
    // as a new file.
    std::filesystem::remove(tasksFile(env));
    EXPECT_FALSE(state->addScheduledTask(task(20, "daily", env.now)));
    EXPECT_FALSE(std::filesystem::exists(tasksFile(env)));
    EXPECT_FALSE(state->cancelScheduledTask("nope"));
    EXPECT_FALSE(std::filesystem::exists(tasksFile(env)));
    EXPECT_TRUE(state->cancelScheduledTask(task(3, "daily", env.now).id));
    EXPECT_TRUE(state->addScheduledTask(task(20, "daily", env.now)));
    EXPECT_EQ(state->scheduledAgentTasks().size(), 20u);
    struct stat info {};
    ASSERT_EQ(::stat(tasksFile(env).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Read back at start-up, dates to the second.
    auto again = env.make();
    EXPECT_EQ(again->scheduledAgentTasks(), state->scheduledAgentTasks());
}

// The next firing is counted from the task's own due time, but must land after the moment it
// fired.
TEST(AppStateTasks, AFiringMovesTheTaskPastItOrRemovesIt) {
    lumora::test::ScopedTimeZone zone("Europe/Berlin");
    AppStateEnv env;
    auto state = env.make();
    const auto firing = dates::localDate(2025, 3, 8, 10, 0);
    state->addScheduledTask(task(1, "once", dates::localDate(2025, 3, 8, 9)));
    // Due 5 March 9:00 and fired 8 March 10:00, it goes to 9 March 9:00: the missed days are
    // skipped and the hour stays.
    state->addScheduledTask(task(2, "daily", dates::localDate(2025, 3, 5, 9)));    // three days overdue
    // Due 31 January and fired 10 February, it goes to 28 February, the last day that month has.
    state->addScheduledTask(task(3, "monthly", dates::localDate(2025, 1, 31, 9))); // fired late in February
    // A due time equal to the firing counts as used up, so it moves a full week to 15 March 10:00.
    state->addScheduledTask(task(4, "weekly", firing));                            // exactly on time
    state->markScheduledTaskFired(task(1, "", firing).id, firing);
    state->markScheduledTaskFired(task(2, "", firing).id, firing);
    state->markScheduledTaskFired(task(3, "", firing).id, dates::localDate(2025, 2, 10));
    state->markScheduledTaskFired(task(4, "", firing).id, firing);
    state->markScheduledTaskFired("unknown", firing);
    const auto &tasks = state->scheduledAgentTasks();
    // The "once" task is gone and the unknown id changed nothing, so index 0 is now task 2.
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].nextFireAt, dates::localDate(2025, 3, 9, 9));
    EXPECT_EQ(tasks[0].lastFiredAt, std::optional(firing));
    EXPECT_EQ(tasks[1].nextFireAt, dates::localDate(2025, 2, 28, 9));
    EXPECT_EQ(tasks[2].nextFireAt, dates::localDate(2025, 3, 15, 10));
    env.now = firing;
    EXPECT_EQ(env.make()->scheduledAgentTasks(), tasks);
}

// Moved aside at launch and told with where it is kept; the first write leaves the kept copy alone.
TEST(AppStateTasks, AnUndecodableFileIsSetAsideAtLaunchAndTold) {
    AppStateEnv env;
    // Well-formed JSON, but the id is a number and the other fields are absent.
    AppStateEnv::write(tasksFile(env), "[{\"id\":1}]");
    auto state = env.make();
    EXPECT_TRUE(state->scheduledAgentTasks().empty());
    const auto kept = env.filesStartingWith("scheduled-agent-tasks.json.unreadable-");
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(state->setAsideFiles().size(), 1u);
    EXPECT_NE(state->setAsideFiles().front().sentence.find((env.support() / kept.front()).string()),
              std::string::npos);
    state->addScheduledTask(task(1, "daily", env.now));
    EXPECT_EQ(env.filesStartingWith("scheduled-agent-tasks.json.unreadable-"), kept);
    EXPECT_EQ(lumora::test::readText(env.support() / kept.front()), "[{\"id\":1}]");
}

TEST(AppStateTasks, DemoModeWritesNoFile) {
    AppStateEnv env;
    // The file is a valid one, so the empty list below shows that demo mode does not load it, not
    // that decoding failed.
    AppStateEnv::write(tasksFile(env), brevane::KivScheduledAgentTasks::encode({task(1, "daily", env.now)}));
    auto state = env.make({"--demo"});
    EXPECT_TRUE(state->scheduledAgentTasks().empty());
    std::filesystem::remove(tasksFile(env));
    EXPECT_TRUE(state->addScheduledTask(task(2, "daily", env.now)));
    state->markScheduledTaskFired(task(2, "", env.now).id, env.now);
    EXPECT_EQ(state->scheduledAgentTasks().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(tasksFile(env)));
}

} // namespace
