/*
 * Runs the agent's list tools directly through Engine::execute(), with no model or relay, and
 * checks both what they answer and what they store. A test builds a tool call from a name and JSON
 * input, passes it with the workspace state and the user's message, then compares the short
 * status, the longer content for the model and, where a change is at stake, the saved decisions.
 * Relationship types and saved lists share one set of names here, though they follow different
 * membership rules. Tables that change data build a new workspace for each case, so no case sees
 * another's edits.
 */
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "tests/support/AgentWorkspace.hpp"

#include <gtest/gtest.h>

namespace {

using Engine = KivRelationshipAgentEngine;
using lumora::test::AgentWorkspace;
using lumora::test::toolUse;

// Lists store handle IDs rather than names, so stored membership is compared with these.
const std::string kAnnLists = "+15551230001";
const std::string kReneeLists = "+15551230003";

// The request needs both a verb and the word list, in either letter case: "save them" has no list
// and fails. Matching is by substring, so "address" supplies "add" and "wishlist" supplies "list",
// which makes a plain question count as a request.
TEST(ListTools, ExplicitRequest) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"Make a list of everyone I worked with at the studio", true},
        {"Who did I work with at the studio?", false},
        {"what is the address of my wishlist", true}, // substrings count: address, wishlist
        {"SAVE THEM AS A LIST", true},
        {"save them", false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(Engine::explicitlyRequestsSmartList(text), expected) << text;
}

TEST(ListTools, ReadsListsByName) {
    AgentWorkspace workspace;
    // This engine gets only a clock; the state it works on is handed to each execute() call.
    const Engine engine([&] { return workspace.now(); });
    struct Case {
        std::string input;
        std::string status;
        std::string content;
    };
    // Types come before saved lists, and the unknown-name answer keeps that order. A name is
    // matched after trimming and without regard to case: the JSON escape in " clients\n" becomes a
    // real line break, and the lookup still finds “Clients”.
    const std::vector<Case> cases{
        {R"({"entity":"lists"})", "Read the lists",
         "“Talent & Clients” — relationship type, 2: Ann Lee, Bob Stone\n"
         "“Friends” — relationship type, 1: Dan Unavailable\n"
         "“Needs reply” — live list defined by its query; it takes no manual members.\n"
         "“Clients” — saved list, 2: Ann Lee, Bob Stone"},
        {R"({"entity":"lists","name":" clients\n"})", "Read clients",
         "“Clients” — saved list, 2: Ann Lee, Bob Stone"},
        {R"({"entity":"lists","name":"golf"})", "No list named golf",
         "No list matches \"golf\". These exist, use one verbatim: Talent & Clients, Friends, Needs reply, "
         "Clients."},
    };
    for (const auto &c : cases) {
        // The empty third argument is the user's message: reading lists, unlike creating one,
        // needs no request in it.
        const auto execution =
            engine.execute(toolUse("list_workspace", c.input), workspace.state(), "", {}, true);
        EXPECT_EQ(execution.status, c.status) << c.input;
        EXPECT_EQ(execution.content, c.content) << c.input;
        EXPECT_TRUE(execution.handles.empty());
    }

    // Both collections have to be cleared, because the listing draws on both and either one alone
    // would still give it entries.
    workspace.changeDecisions([](auto &d) {
        d.relationshipGroups.clear();
        d.savedSmartLists.clear();
    });
    const auto none =
        engine.execute(toolUse("list_workspace", R"({"entity":"lists"})"), workspace.state(), "", {}, true);
    EXPECT_EQ(none.status, "No lists yet");
    EXPECT_EQ(none.content, "There are no relationship types or saved lists yet.");
}

// Types "Clients" (Ann, Bob) and "Investors" (Dan); the saved list "Clients" is renamed
// "Deal flow" except where a case needs the same name on a type and a list.
void curatedLists(AgentWorkspace &workspace, bool keepSavedName = false) {
    // The indexes rely on the sample's order: types are Talent & Clients, then Friends; saved
    // lists are Needs reply, then Clients. If that order changes, this renames the wrong lists and
    // the table's expectations no longer fit.
    workspace.changeDecisions([keepSavedName](auto &d) {
        d.relationshipGroups[0].name = "Clients";
        d.relationshipGroups[1].name = "Investors";
        if (!keepSavedName) d.savedSmartLists[1].name = "Deal flow";
    });
}

// Types are exclusive, saved lists are not. Ann starts on the type Clients, so adding her to
// Investors moves her, while adding Renée to the saved list Deal flow leaves types alone. A live
// list refuses both adding and removing.
TEST(ListTools, ChangesMembership) {
    struct Case {
        std::string tool;
        std::string input;
        std::string status;
        std::string content;
        // Must be set in each case: it is compared with a plain string, and an unset optional
        // equals no string, not even "".
        std::optional<std::string> annGroupAfter; // Ann's type afterwards ("" for none)
        // With the name kept, "Clients" is both a type and a saved list, and Ann is on both.
        // Adding an existing member to a saved list answers “Couldn’t add”, as the Deal flow case
        // shows, so the expected “already on” proves that the type wins.
        bool keepSavedName = false;
    };
    const std::string exclusive = ". Curated lists are exclusive — a person lives on one at a time.";
    // manage_list with an operation and the single-purpose tools are mixed on purpose of coverage:
    // they share wording and rules. Ann's type is checked even where the call names someone else,
    // which shows that a refused or unrelated change leaves her where she was.
    const std::vector<Case> cases{
        {"manage_list", R"({"operation":"add","person":"Ann Lee","name":"Investors"})",
         "Added Ann Lee to Investors", "“Ann Lee” is now on Investors (moved from Clients)" + exclusive,
         "Investors"},
        {"add_to_list", R"({"person":"ann lee","name":"CLIENTS"})", "“Ann Lee” is already on Clients",
         "“Ann Lee” is already on Clients. Nothing changed.", "Clients", true},
        {"remove_from_list", R"({"person":"Dan Unavailable","name":"Clients"})",
         "“Dan Unavailable” isn’t on Clients",
         "“Dan Unavailable” is not on Clients — they're on Investors. Nothing changed.", "Clients"},
        {"manage_list", R"({"operation":"remove","person":"Ann Lee","name":"Clients"})",
         "Removed Ann Lee from Clients", "“Ann Lee” was removed from Clients.", ""},
        {"manage_list", R"({"operation":"add","person":"Renée Held","name":"Needs reply"})",
         "“Needs reply” manages its own membership",
         "“Needs reply” is a live list defined by its query; it takes no manual members. Offer to create a "
         "curated "
         "list instead if the user wants hand-picked membership.",
         "Clients"},
        {"remove_from_list", R"({"person":"Ann Lee","name":"needs reply"})",
         "“Needs reply” manages its own membership",
         "“Needs reply” is a live list defined by its query; it takes no manual members. Offer to create a "
         "curated "
         "list instead if the user wants hand-picked membership.",
         "Clients"},
        {"add_to_list", R"({"person":"Ann Lee","name":"Deal flow"})", "No change to Deal flow",
         "Couldn’t add to Deal flow.", "Clients"},
        {"add_to_list", R"({"person":"Renée Held","name":"Deal flow"})", "Added Renée Held to Deal flow",
         "“Renée Held” is now on Deal flow.", "Clients"},
        {"remove_from_list", R"({"person":"Renée Held","name":"Deal flow"})", "No change to Deal flow",
         "“Renée Held” wasn’t on Deal flow. Nothing changed.", "Clients"},
        {"add_to_list", R"({"person":"Renée Held","name":"Golf"})", "No list named Golf",
         "There is no list named \"Golf\". Existing lists: Clients, Investors, Needs reply, Deal flow. Ask "
         "the user "
         "whether they meant one of those or want a new list created.",
         "Clients"},
        // The person is checked before the list name.
        {"add_to_list", R"({"person":"Zed","name":""})", "Couldn’t find that person",
         "No matching contact was found. Use relationship_map or find_contacts to get the exact name. No "
         "list was "
         "changed.",
         "Clients"},
        {"add_to_list", R"({"person":"Ann Lee","name":"  "})", "Held a list change",
         "A list name is required. Nothing was changed.", "Clients"},
    };
    for (const auto &c : cases) {
        AgentWorkspace workspace;
        curatedLists(workspace, c.keepSavedName);
        const Engine engine([&] { return workspace.now(); });
        // The message "add it" doesn't mention a list, so these changes are not held back by the
        // explicit-request rule that guards creation.
        const auto execution =
            engine.execute(toolUse(c.tool, c.input), workspace.state(), "add it", {}, true);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(execution.status, c.status);
        EXPECT_EQ(execution.content, c.content);
        // The flag stays false even when a saved list gains a member; it concerns creation only.
        EXPECT_FALSE(execution.createdSmartList);
        const auto group = workspace.state().group(kAnnLists);
        EXPECT_EQ(group ? group->name : "", c.annGroupAfter);
    }
    AgentWorkspace workspace;
    curatedLists(workspace);
    const Engine engine([&] { return workspace.now(); });
    engine.execute(toolUse("add_to_list", R"({"person":"Renée Held","name":"Deal flow"})"), workspace.state(),
                   "add her", {}, true);
    // The table looks only at Ann's type, so Renée's addition is confirmed here in the stored
    // members. A new member goes to the end, hence back().
    EXPECT_EQ(workspace.state().dispositions().savedSmartLists[1].memberHandleIDs->back(), kReneeLists);
}

TEST(ListTools, UnknownListWithNoListsAtAll) {
    AgentWorkspace workspace;
    workspace.changeDecisions([](auto &d) {
        d.relationshipGroups.clear();
        d.savedSmartLists.clear();
    });
    const Engine engine([&] { return workspace.now(); });
    // Ann Lee still resolves because only the lists were cleared, so the call gets past the person
    // check and fails on the list name.
    const auto execution = engine.execute(toolUse("add_to_list", R"({"person":"Ann Lee","name":"Golf"})"),
                                          workspace.state(), "add her", {}, true);
    // The names are joined from nothing, which leaves the bare full stop after "Existing lists: ".
    // Reading lists in the same state has a sentence of its own instead.
    EXPECT_EQ(execution.content,
              "There is no list named \"Golf\". Existing lists: . Ask the user whether they meant "
              "one of those or want a new list created.");
}

// A list is added only if the message asks for one, name and definition are both non-blank, each
// person given resolves to a single contact, and no equal list exists. Failing one of these leaves
// the saved lists at their former number.
TEST(ListTools, CreatesASavedListOnlyWhenAsked) {
    const std::string asked = "Make a list of everyone I worked with at the studio";
    struct Case {
        std::string query;
        std::string input;
        std::string status;
        std::string content;
        bool created;
        // Unset and empty differ: unset means no list was added, an empty vector means one was
        // added with no members. The duplicate case has created true but this unset, because the
        // existing list is reported as the result.
        std::optional<std::vector<std::string>> newMembers; // the list added, if one is
    };
    // "Ann Lee" and "ann lee" resolve to the same handle, so the count is 1. "e" occurs in four
    // sample names and is therefore ambiguous; that and the unknown "Zed" stop the whole creation,
    // although Ann Lee resolved. In the duplicate case Renée is not added: the list still has 2
    // contacts.
    const std::vector<Case> cases{
        {"Who did I work with at the studio?", R"({"name":"Studio","definition":"studio people"})",
         "Held a smart-list change for confirmation",
         "The user's current message did not explicitly ask to create, make, or save a list. Do not claim it "
         "was "
         "created.",
         false, std::nullopt},
        {asked, R"({"name":"Studio","definition":"  "})", "Skipped an incomplete smart list",
         "A smart list needs both a useful name and a membership definition.", false, std::nullopt},
        {asked, R"({"name":"Studio","definition":"studio people","people":["Ann Lee","ann lee"]})",
         "Created smart list “Studio” with 1 contacts",
         "Created “Studio” in Relationships → Smart lists with 1 evidence-selected contacts. This is a "
         "local, durable "
         "list and can be deleted there.",
         true, std::vector<std::string>{kAnnLists}},
        {asked, R"({"name":"Empty","definition":"nobody yet"})", "Created smart list “Empty” with 0 contacts",
         "Created “Empty” in Relationships → Smart lists with 0 evidence-selected contacts. This is a local, "
         "durable "
         "list and can be deleted there.",
         true, std::vector<std::string>{}},
        {asked, R"({"name":"Studio","definition":"studio","people":["Ann Lee","e","Zed"]})",
         "Held a smart list with unresolved contacts",
         "“e” is ambiguous: Ann Lee, Bob Stone, Renée Held, Dan Unavailable\n“Zed” was not found\nResolve "
         "exact "
         "names "
         "before trying again. No list was created.",
         false, std::nullopt},
        // The same name and definition in other letter case: the list the user has, reported as such.
        {asked, R"({"name":"CLIENTS","definition":"Clients","people":["Renée Held"]})",
         "“Clients” is already saved with 2 contacts",
         "“Clients” already exists in Relationships → Smart lists with 2 contacts. Nothing was changed.",
         true, std::nullopt},
    };
    for (const auto &c : cases) {
        AgentWorkspace workspace;
        const Engine engine([&] { return workspace.now(); });
        // A copy, not a reference, because the call below changes the state and the old size is
        // needed afterwards.
        const auto before = workspace.state().dispositions().savedSmartLists;
        // None of these inputs carries an operation, so the table also pins that manage_list
        // without one creates a list.
        const auto execution =
            engine.execute(toolUse("manage_list", c.input), workspace.state(), c.query, {}, true);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(execution.status, c.status);
        EXPECT_EQ(execution.content, c.content);
        EXPECT_EQ(execution.createdSmartList, c.created);
        const auto &after = workspace.state().dispositions().savedSmartLists;
        // Has to stop the test on failure: if no list was added, back() below would look at one of
        // the sample's lists instead.
        ASSERT_EQ(after.size(), before.size() + (c.newMembers ? 1 : 0));
        if (c.newMembers) {
            EXPECT_EQ(after.back().memberHandleIDs, c.newMembers);
        }
    }
}

TEST(ListTools, CutsLongNamesAndDefinitions) {
    AgentWorkspace workspace;
    const Engine engine([&] { return workspace.now(); });
    // Both values exceed their limits: 100 letters are cut to 80 and 500 to 300, keeping the
    // beginning. Plain ASCII letters are used, so bytes and characters count the same here.
    const std::string input =
        R"({"name":")" + std::string(100, 'n') + R"(","definition":")" + std::string(500, 'd') + R"("})";
    // The message must contain a request such as "save a list"; otherwise the creation is held and
    // back() returns a sample list.
    engine.execute(toolUse("create_smart_list", input), workspace.state(), "save a list", {}, true);
    const auto &list = workspace.state().dispositions().savedSmartLists.back();
    EXPECT_EQ(list.name, std::string(80, 'n'));
    // The definition given to the tool is stored in the list's query field.
    EXPECT_EQ(list.query, std::string(300, 'd'));
}

} // namespace
