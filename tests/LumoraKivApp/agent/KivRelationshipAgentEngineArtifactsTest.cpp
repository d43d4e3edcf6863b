/*
 * Checks what the engine gathers and writes around an answer: merging tool results into one run
 * record, deciding whether an answer names a person, and the exact wording of the timing and
 * contact lines. The merge, name and timing tests run on plain values and need no workspace. The
 * contact line counts ages from the clock lambda given to the engine, so those tests take the
 * clock from the workspace and pin locale and time zone first.
 */
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "tests/support/AgentWorkspace.hpp"

#include <gtest/gtest.h>

namespace {

using Engine = KivRelationshipAgentEngine;
using Action = KivAppState::AgentAction;
using lumora::test::AgentWorkspace;

TEST(RunArtifacts, AbsorbKeepsOneActionPerKindHandleAndTitle) {
    Engine::RunArtifacts artifacts;
    Engine::ToolExecution first;
    first.status = brevane::text::Line::compose("Prepared a reviewed draft for Ann");
    first.handles = {"h1"};
    first.evidenceHandles = {"h1"};
    first.actions = {{"id-1", Action::Kind::draft, "h1", "Ann", "Follow up"}};
    Engine::ToolExecution second = first;
    // The person is not part of the key: id-2 matches id-1 in kind, handle and title, so it is
    // dropped although it says Someone. id-3 differs only in kind and is kept.
    second.actions = {{"id-2", Action::Kind::draft, "h1", "Someone", "Follow up"},
                      {"id-3", Action::Kind::reminder, "h1", "Ann", "Follow up"}};
    second.createdSmartList = true;
    artifacts.absorb(first);
    artifacts.absorb(second);
    // Sources are a plain list, so the status both executions share appears twice, while the
    // handle sets fold it into one.
    EXPECT_EQ(artifacts.sources, (std::vector<std::string>{first.status.text(), first.status.text()}));
    EXPECT_EQ(artifacts.handles, (std::set<std::string>{"h1"}));
    EXPECT_EQ(artifacts.groundedHandles, (std::set<std::string>{"h1"}));
    ASSERT_EQ(artifacts.actions.size(), 2u);
    EXPECT_EQ(artifacts.actions[0].id, "id-1");
    EXPECT_EQ(artifacts.actions[1].id, "id-3");
    EXPECT_TRUE(artifacts.createdSmartList);
}

TEST(Grounding, AnswerNamesContact) {
    struct Case {
        std::string answer;
        std::string name;
        bool named;
    };
    // Case is ignored and only whole words count, so Leeway does not name Lee. A two-letter first
    // name such as Al is too short alone and needs the full name. Renee without its accent does
    // not match Renée, but Held alone is enough, even as a verb. An empty name matches nothing.
    const std::vector<Case> cases{
        {"Write to ANN today.", "Ann Lee", true},    {"Write to Al today.", "Al Bo", false},
        {"Write to al bo today.", "Al Bo", true},    {"Renee Held asked twice.", "Renée Held", true},
        {"Renee asked twice.", "Renée Held", false}, {"Renée asked twice.", "Renée Held", true},
        {"Held up by traffic.", "Renée Held", true}, {"Nobody here.", "", false},
        {"Leeway matters.", "Ann Lee", false},
    };
    for (const auto &c : cases) {
        KivAppState::Relationship r;
        r.name = c.name;
        EXPECT_EQ(Engine::answerNames(c.answer, r), c.named) << c.answer << " / " << c.name;
    }
}

TEST(Grounding, UniqueKeepsFirstOccurrences) {
    EXPECT_EQ(Engine::unique({"b", "a", "b", "B", "a"}), (std::vector<std::string>{"b", "a", "B"}));
}

brevane::AgentTraceEvent event(std::string kind, std::int64_t ms, std::optional<std::int64_t> bytes = {}) {
    return {0, std::move(kind), "", ms, bytes};
}

TEST(TimingBreakdown, Lines) {
    const std::vector<brevane::AgentTraceEvent> trace{
        event("model_request", 0, 10240), event("tools_started", 2300), event("model_request", 4100, 30720),
        event("finished", 9000)};
    // Model time runs from each request to the next event: 2300 + 4900 = 7200 ms, shown as 7s. The
    // 1800 ms between the rounds is local and is cut to 1s. Brackets hold tenths of a second per
    // round. The cache share is 4000 / (12000 + 4000) = 25%.
    EXPECT_EQ(Engine::timingBreakdown(trace, {12000, 800, 4000, 1000}),
              "total 9s · model 7s · local 1s · rounds 2 [23+49] · ctx 10KB→30KB · "
              "tok 12000in/800out/4000read/1000written · cache 25%");
    EXPECT_EQ(Engine::timingBreakdown({}, {}), "no trace");
    EXPECT_EQ(Engine::timingBreakdown({event("model_request", 0), event("finished", 0)}, {}), "no trace");
    // With no input and no cache reads the share would divide by zero, hence n/a. Requests without
    // a byte count show as 0KB.
    EXPECT_EQ(Engine::timingBreakdown({event("model_request", 0), event("finished", 1500)}, {0, 5, 0, 0}),
              "total 1s · model 1s · local 0s · rounds 1 [15] · ctx 0KB→0KB · tok 0in/5out/0read/0written · "
              "cache n/a");
}

TEST(ContactLine, OneLineWithTypeCountsAndLatest) {
    lumora::test::ScopedLocale locale("en_US");
    lumora::test::ScopedTimeZone zone("UTC");
    AgentWorkspace workspace;
    const Engine engine([&] { return workspace.now(); });
    std::map<std::string, std::string> lines;
    for (const auto &r : workspace.state().allRelationships())
        lines[r.name] = engine.contactLine(r, workspace.state());
    EXPECT_EQ(lines["Ann Lee"],
              "“Ann Lee” · Talent & Clients · 3 messages · last active 2 days ago · 1 open · "
              "latest: “Any news on the contract? The board meets Monday.”");
    EXPECT_EQ(lines["Renée Held"],
              "“Renée Held” · Unsorted · 1 messages · last active 2 weeks ago · 0 open · "
              "latest: “Thanks for the intro to Acme”");
}

TEST(ContactLine, RelativeDateNamesYesterday) {
    lumora::test::ScopedLocale locale("en_US");
    lumora::test::ScopedTimeZone zone("UTC");
    AgentWorkspace workspace;
    KivAppState::Relationship r;
    r.name = "X";
    r.lastMessageAt = workspace.now().adding(-brevane::kSecondsPerDay);
    r.lastMessagePreview = std::string(2100, 'a');
    const std::string line = Engine([&] { return workspace.now(); }).contactLine(r, workspace.state()).text();
    EXPECT_NE(line.find("last active yesterday · "), std::string::npos) << line;
    // The closing quote right after 2000 letters proves that the 2100-letter preview was cut
    // there, with no ellipsis.
    EXPECT_NE(line.find("“" + std::string(2000, 'a') + "”"), std::string::npos);
}

} // namespace
