// The neighbours the application runs with reach the user's real folders outside demo mode and
// nothing on disk in demo mode.
#include "LumoraKivApp/shell/KivAppNeighbours.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include "Brevane/intelligence/KivAgentMemory.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using lumora::test::AppStateEnv;

namespace {

// The state's clock reads env.now through a reference, so env must outlive the returned state.
// Both tests declare env, then neighbours, then the state, which is therefore destroyed first.
std::unique_ptr<KivAppState> makeState(AppStateEnv &env, lumora::KivAppNeighbours &neighbours,
                                       const std::vector<std::string> &flags) {
    // The program's name takes the first place, as in argv, and the flags follow it.
    std::vector<std::string> arguments{"lumora-kiv"};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    return std::make_unique<KivAppState>(
        env.paths, lumora::KivLaunchFlags::parse(arguments), [&env] { return env.now; }, env.pass.services,
        neighbours.neighbours());
}

} // namespace

TEST(KivAppNeighbours, MemoryAndDocumentsLiveInTheSupportFolder) {
    AppStateEnv env;
    // The note is written through a separate memory object before the neighbours exist, so the
    // state can only find it by reading the same default folder.
    brevane::KivAgentMemory(brevane::KivAgentMemory::defaultDirectory(env.paths))
        .remember("+15550100111", "Prefers mornings", env.now);
    lumora::KivAppNeighbours neighbours(env.pass.services, env.pass.defaults);
    auto state = makeState(env, neighbours, {});

    EXPECT_NE(state->agentMemory().note("+15550100111").find("Prefers mornings"), std::string::npos);
    const auto document =
        state->documents().create("Plan", "Body", std::nullopt, std::nullopt, std::nullopt, env.now);
    // The file is named after the document's id, not its title "Plan".
    EXPECT_TRUE(fs::exists(env.support() / "agent-workspace" / (document.id + ".md")));
    ASSERT_EQ(state->documents().list().size(), 1u);
}

TEST(KivAppNeighbours, DemoModeKeepsMemoryAndDocumentsOffDisk) {
    AppStateEnv env;
    lumora::KivAppNeighbours neighbours(env.pass.services, env.pass.defaults);
    auto state = makeState(env, neighbours, {"--demo"});

    EXPECT_EQ(state->agentMemory().note("+15550100111"), "");
    // The memory-only store starts with the demo's sample document.
    EXPECT_EQ(state->documents().list().size(), 1u);
    // Creating a document first gives the folder checks below their meaning: the store grows from
    // 1 to 2 while neither folder appears.
    state->documents().create("Plan", "Body", std::nullopt, std::nullopt, std::nullopt, env.now);
    EXPECT_EQ(state->documents().list().size(), 2u);
    EXPECT_FALSE(fs::exists(env.support() / "agent-workspace"));
    EXPECT_FALSE(fs::exists(env.support() / "agent-memory"));
}
