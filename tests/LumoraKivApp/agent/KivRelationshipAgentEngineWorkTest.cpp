/*
 * Checks the tools that list open work and those that prepare an action for the user to review.
 * Listing tests fill the workspace with items, tasks and reminders, call execute and compare
 * lines, counts and contact handles. The two halves are linked by evidence: listing returns the
 * handles it has read about, and preparing an action requires its contact to be among the handles
 * passed in. None of these calls carries user words, since they neither add nor change stored
 * work.
 */
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "tests/support/AgentWorkspace.hpp"

#include <gtest/gtest.h>

namespace {

using Engine = KivRelationshipAgentEngine;
using lumora::test::AgentWorkspace;
using lumora::test::toolUse;

const std::string kAnn = "+15551230001";
const std::string kBob = "bob@example.com";

// Ann's reply item with a two-message context, an undated task, a dated task for Ann and a
// reminder about Bob.
struct OpenWorkFixture {
    // Has to stay declared before due, which is computed from this workspace's clock during
    // construction.
    AgentWorkspace workspace;
    brevane::Date due;

    OpenWorkFixture() : due(workspace.now().adding(2 * brevane::kSecondsPerDay)) {
        auto items = workspace.sample().items;
        // The first message comes from Ann and the second from the user. Its 600 characters exceed
        // the 500 that the listing shows, and the line break in the first must come out as a
        // space.
        items[0].context = {lumora::test::at(workspace.now(), false, "Any news?\nThe board meets Monday."),
                            lumora::test::at(workspace.now(), true, std::string(600, 'x'))};
        workspace.state().setAllWorkItems(items);
        workspace.changeDecisions([this](auto &d) {
            // The three empty values are handle, person name and due time, which makes this the
            // task about no one.
            d.manualTasks.push_back({"6F1B1A52-0000-4000-8000-0000000000A1", "Send deck", std::nullopt,
                                     std::nullopt, std::nullopt, workspace.now(), std::nullopt});
            d.manualTasks.push_back({"6F1B1A52-0000-4000-8000-0000000000A2", "Call Ann", kAnn, "Ann Lee", due,
                                     workspace.now(), std::nullopt});
            d.reminders.push_back(
                {"6F1B1A52-0000-4000-8000-0000000000A3", kBob, "Lunch", due, workspace.now(), std::nullopt});
        });
    }
};

TEST(OpenWork, ListsWorkThenTasksThenReminders) {
    OpenWorkFixture f;
    const Engine engine([&] { return f.workspace.now(); });
    const std::string day = brevane::dates::dayString(f.due);
    // Both messages share one line, separated by a bar, with the user's own marked USER.
    const std::string work =
        "“Ann Lee” · reply: “Answer about the contract” · why: “reason” · context: “Ann Lee”: “Any news? "
        "The board meets Monday.” | USER: “" +
        std::string(500, 'x') + "”";
    // The dated task comes first although the fixture adds the undated one before it.
    const std::string tasks = "“Ann Lee” · task due " + day + ": “Call Ann”\ntask: “Send deck”";
    // The reminder stores just Bob's handle, so his name has to be looked up.
    const std::string reminder = "“Bob Stone” · reminder due " + day + ": “Lunch”";
    struct Case {
        std::string input;
        std::string status;
        std::string content;
        std::set<std::string> handles;
    };
    // One item, two tasks and one reminder make the 4. The kind is matched without regard to case,
    // and an unknown kind gives an empty list, not an error. A limit of -3 is raised to 1, which
    // leaves the dated task and drops the undated one.
    const std::vector<Case> cases{
        {"{}", "Reviewed 4 open commitments", work + "\n" + tasks + "\n" + reminder, {kAnn, kBob}},
        {R"({"kind":"REMINDER"})", "Reviewed 1 open commitments", reminder, {kBob}},
        {R"({"kind":"task","limit":-3})",
         "Reviewed 1 open commitments",
         "“Ann Lee” · task due " + day + ": “Call Ann”",
         {kAnn}},
        {R"({"kind":"requests"})", "Reviewed 0 open commitments", "No open work matches.", {}},
        // An undated task about no one is left out once a person is named.
        {R"({"person":"Bob Stone"})", "Reviewed 1 open commitments", reminder, {kBob}},
        {R"({"person":"Zed"})",
         "Couldn’t resolve Zed for open work",
         "No matching contact was found. Use relationship_map or find_contacts to get the exact name.",
         {}},
    };
    for (const auto &c : cases) {
        const auto execution =
            engine.execute(toolUse("open_work", c.input), f.workspace.state(), "", {}, true);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(execution.status, c.status);
        EXPECT_EQ(execution.content, c.content);
        EXPECT_EQ(execution.handles, c.handles);
        // Everyone listed also counts as evidence, which is what later allows an action to be
        // prepared for them.
        EXPECT_EQ(execution.evidenceHandles, c.handles);
    }
}

TEST(OpenWork, LimitCutsLinesButNotHandles) {
    AgentWorkspace workspace;
    std::vector<brevane::KivWorkQueue::Item> items;
    // Starting at 1000 keeps the numbers equally long, and each handle is distinct, so the set of
    // handles can be as large as the list.
    for (int i = 0; i < 45; ++i)
        items.push_back(lumora::test::item("item-" + std::to_string(i), "+1555000" + std::to_string(1000 + i),
                                           "Reply", workspace.now()));
    workspace.state().setAllWorkItems(items);
    const Engine engine([&] { return workspace.now(); });
    struct Case {
        std::string input;
        std::string status;
    };
    // Without a limit 40 of the 45 lines are shown; 500 shows them all, and 0 is raised to 1.
    const std::vector<Case> cases{{R"({"entity":"work"})", "Reviewed 40 open commitments"},
                                  {R"({"limit":500})", "Reviewed 45 open commitments"},
                                  {R"({"limit":0})", "Reviewed 1 open commitments"}};
    for (const auto &c : cases) {
        const auto execution =
            engine.execute(toolUse("list_workspace", c.input), workspace.state(), "", {}, true);
        EXPECT_EQ(execution.status, c.status) << c.input;
        // The handles cover all 45 items even when one line is shown.
        EXPECT_EQ(execution.handles.size(), items.size()) << c.input;
    }
}

TEST(PrepareAction, ChecksInOrder) {
    AgentWorkspace workspace;
    const Engine engine([&] { return workspace.now(); });
    // Ann alone has evidence, so Bob's otherwise complete draft is refused.
    const std::set<std::string> grounded{kAnn};
    struct Case {
        std::string tool;
        std::string input;
        // False stands for a run that already has its three actions.
        bool allowAction;
        std::string status;
        std::string content;
        std::set<std::string> handles;
        std::string title; // of the one prepared action, if any
    };
    const std::string notPrepared = " Do not claim that an action was prepared.";
    // The fourth case lacks a goal as well but reports the limit, which proves that the limit is
    // checked first. A goal of blanks counts as missing, and a title of 250 characters is cut to
    // 180.
    const std::vector<Case> cases{
        {"prepare_draft",
         R"({"person":"Zed","goal":"Say hi"})",
         true,
         "Couldn’t prepare an action for an unknown contact",
         "No matching contact was found. Use relationship_map or find_contacts to get the exact name." +
             notPrepared,
         {},
         ""},
        {"prepare_reminder",
         R"({"person":"e","title":"Call"})",
         true,
         "Couldn’t prepare an action for an unknown contact",
         "The contact name is ambiguous. Use one exact name: Ann Lee, Bob Stone, Renée Held, Dan "
         "Unavailable." +
             notPrepared,
         {},
         ""},
        {"prepare_draft",
         R"({"person":"Bob Stone","goal":"Confirm lunch"})",
         true,
         "Required evidence before preparing an action for Bob Stone",
         "No conversation or open-work evidence has been read for this contact in this run. Use query_corpus "
         "or "
         "list_workspace before trying again.",
         {kBob},
         ""},
        {"prepare_draft",
         R"({"person":"Ann Lee"})",
         false,
         "Stopped at the three-action review limit",
         "Three reviewable actions are already prepared. Do not prepare or claim additional actions.",
         {kAnn},
         ""},
        {"prepare_draft",
         R"({"person":"Ann Lee","goal":"   "})",
         true,
         "Skipped an action without a concrete next move",
         "The proposed action was missing a specific goal." + notPrepared,
         {kAnn},
         ""},
        {"prepare_reminder",
         R"({"person":"Ann Lee","title":")" + std::string(250, 't') + R"("})",
         true,
         "Prepared a reviewed reminder for Ann Lee",
         "A reminder proposal is ready for the user to review. It has not been created, opened, or sent.",
         {kAnn},
         std::string(180, 't')},
    };
    for (const auto &c : cases) {
        // No user words: a proposal changes nothing, so it is never held for them.
        const auto execution =
            engine.execute(toolUse(c.tool, c.input), workspace.state(), "", grounded, c.allowAction);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(execution.status, c.status);
        EXPECT_EQ(execution.content, c.content);
        EXPECT_EQ(execution.handles, c.handles);
        // Preparing an action is not reading about someone, so it must not supply evidence for a
        // later one.
        EXPECT_TRUE(execution.evidenceHandles.empty());
        ASSERT_EQ(execution.actions.size(), c.title.empty() ? 0u : 1u);
        if (!c.title.empty()) {
            EXPECT_EQ(execution.actions[0].title, c.title);
            // Fixed to reminder because the one case with a title is a reminder; a successful
            // draft case would need its own expected kind.
            EXPECT_EQ(execution.actions[0].kind, Engine::AgentAction::Kind::reminder);
            EXPECT_EQ(execution.actions[0].handleID, kAnn);
            EXPECT_EQ(execution.actions[0].personName, "Ann Lee");
        }
    }
}

} // namespace
