/*
 * Drives the document and memory tools through the engine's execute and compares the returned
 * status and content with exact texts. Each test then looks behind the reply, at the document
 * store, the state's published list, the memory notes or the event log, so a reply that claims a
 * change without making one fails. Table tests build a workspace per case when cases must not see
 * each other's documents or events, and share one when refused calls have to leave it as it was.
 * Documents needed beforehand go straight into the store, past the tools under test.
 */
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "tests/support/AgentWorkspace.hpp"

#include <gtest/gtest.h>

namespace {

using Engine = KivRelationshipAgentEngine;
using lumora::test::AgentWorkspace;
using lumora::test::toolUse;

// Ann Lee's handle: a document saved for her must report it in handles, and her memory note is
// looked up under it.
const std::string kAnnDocuments = "+15551230001";

// The cast is to a reference, so a state whose documents are not backed by this adapter throws
// std::bad_cast rather than yielding a null pointer. Tests need the store itself because it takes
// the timestamp and the user-edit flag directly.
brevane::KivDocumentStore &store(AgentWorkspace &workspace) {
    return dynamic_cast<lumora::KivDocumentStoreAdapter &>(workspace.state().documents()).store();
}

// Serves the memory tests too. The request text and the last two arguments are the same for all
// calls, so results differ only through the tool, its JSON and the workspace.
Engine::ToolExecution runDocumentTool(const Engine &engine, AgentWorkspace &workspace,
                                      const std::string &tool, const std::string &input) {
    return engine.execute(toolUse(tool, input), workspace.state(), "write it up", {}, true);
}

TEST(DocumentTools, SaveDocument) {
    struct Case {
        std::string input;
        std::string status;
        std::optional<std::string> personName; // of the saved document
        std::set<std::string> handles;
    };
    // Title and body are trimmed, so " T " is stored as "T" and "Body\n" as "Body", and "ann lee"
    // finds Ann Lee whatever the case. A person who is unknown ("Zed") or matches several contacts
    // ("e") does not block the save; the document just has no person. A body of blanks counts as
    // missing.
    const std::vector<Case> cases{
        {R"({"title":" T ","body":"Body\n","person":"ann lee"})",
         "Saved “T” to Documents",
         "Ann Lee",
         {kAnnDocuments}},
        {R"({"title":"T","body":"Body","person":"Zed"})", "Saved “T” to Documents", std::nullopt, {}},
        {R"({"title":"T","body":"Body","person":"e"})", "Saved “T” to Documents", std::nullopt, {}},
        {R"({"title":"T","body":"  "})", "Skipped an empty document", std::nullopt, {}},
    };
    for (const auto &c : cases) {
        AgentWorkspace workspace;
        const Engine engine([&] { return workspace.now(); });
        const auto execution = runDocumentTool(engine, workspace, "save_document", c.input);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(execution.status, c.status);
        EXPECT_EQ(execution.handles, c.handles);
        const auto &published = workspace.state().documentList();
        // rfind with position 0 is a starts-with test. It separates saves from refusals, which
        // must publish nothing and leave no document to inspect below.
        if (c.status.rfind("Saved", 0) != 0) {
            EXPECT_EQ(execution.content,
                      "A document needs a title and its complete body. Nothing was saved.");
            EXPECT_TRUE(published.empty());
            continue;
        }
        // Has to be an ASSERT: the lines below index published[0], which is undefined on an empty
        // list.
        ASSERT_EQ(published.size(), 1u);
        EXPECT_EQ(published[0].body, "Body");
        EXPECT_EQ(published[0].personName, c.personName);
        EXPECT_EQ(execution.content, "Saved with id " + published[0].id +
                                         ". The user can open, edit, and share it in Documents.");
        EXPECT_EQ(workspace.env.events(), std::vector<std::string>{"kiv_action_created:document"});
    }
}

// All cases run on one document in one workspace, and only the last is accepted. The state checked
// after the loop therefore also shows that the refused edits before it changed nothing.
TEST(DocumentTools, UpdateDocument) {
    AgentWorkspace workspace;
    const Engine engine([&] { return workspace.now(); });
    const auto original = store(workspace).create("Memo", "Old body", std::nullopt, std::nullopt,
                                                  std::nullopt, workspace.now());
    // The body now differs from the created one, so the final check can tell "kept the current
    // body" from "went back to the first body" after a title-only edit.
    store(workspace).update(original.id, std::nullopt, "User body", false, workspace.now());
    // A file beside the workspace that a crafted id could try to reach.
    const auto outside = workspace.env.support() / "agent-memory" / "me.md";
    // The id "../agent-memory/me" in the cases below spells this path without its extension; the
    // text is read again after the loop to show it was not overwritten.
    lumora::test::AppStateEnv::write(outside, "the user's note");

    struct Case {
        std::string tool;
        std::string input;
        std::string status;
        std::string content;
    };
    // An absent documentID is reported like an empty one, with nothing between the quotes.
    const auto notFound = [](const std::string &id) {
        return "No document has id “" + id +
               "”. Call list_workspace with entity=documents for current ids. Nothing was changed.";
    };
    // save_document with a documentID takes the update path: an unknown id is refused, not turned
    // into a new document. A new title alone is enough for an edit, but a blank title with no body
    // is nothing to apply.
    const std::vector<Case> cases{
        {"update_document", R"({"documentID":"x","body":"New"})", "Couldn’t find that document",
         notFound("x")},
        {"update_document", R"({"body":"New"})", "Couldn’t find that document", notFound("")},
        {"save_document", R"({"documentID":"../agent-memory/me","body":"Overwritten"})",
         "Couldn’t find that document", notFound("../agent-memory/me")},
        {"update_document", R"({"documentID":")" + original.id + R"(","title":" "})",
         "Skipped an empty document edit",
         "Provide the replacement body (and/or a new title). Nothing was changed."},
        {"save_document", R"({"documentID":")" + original.id + R"(","title":"Renamed"})", "Updated “Renamed”",
         "The document was rewritten. The user sees the new version immediately."},
    };
    for (const auto &c : cases) {
        const auto execution = runDocumentTool(engine, workspace, c.tool, c.input);
        EXPECT_EQ(execution.status, c.status) << c.input;
        EXPECT_EQ(execution.content, c.content) << c.input;
    }
    EXPECT_EQ(lumora::test::readText(outside), "the user's note");
    const auto updated = store(workspace).document(original.id);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->title, "Renamed");
    EXPECT_EQ(updated->body, "User body");
    // One entry shows that save_document with an id added no second document, and its title shows
    // that the published list follows the store.
    ASSERT_EQ(workspace.state().documentList().size(), 1u);
    EXPECT_EQ(workspace.state().documentList()[0].title, "Renamed");
}

TEST(DocumentTools, ListsAtMostThirty) {
    AgentWorkspace workspace;
    const Engine engine([&] { return workspace.now(); });
    EXPECT_EQ(runDocumentTool(engine, workspace, "list_documents", "{}").content,
              "The workspace has no documents yet.");
    const auto first = store(workspace).create("Intro", "Body", std::string("Ann Lee"), kAnnDocuments,
                                               std::nullopt, workspace.now());
    // The true flag is what makes the listing below end in "edited by the user".
    store(workspace).update(first.id, std::nullopt, "Edited", true, workspace.now());
    EXPECT_EQ(runDocumentTool(engine, workspace, "list_workspace", R"({"entity":"documents"})").content,
              "- id " + first.id +
                  " · Intro · for Ann Lee · updated 2025-03-05T00:00:00Z · edited by the user");
    // With "Intro" this makes 31 documents, one more than a listing shows. Each gets a later time
    // than the one before.
    for (int i = 0; i < 30; ++i)
        store(workspace).create("Doc", "Body", std::nullopt, std::nullopt, std::nullopt,
                                workspace.now().adding(i + 1));
    const auto listed = runDocumentTool(engine, workspace, "list_documents", "{}");
    EXPECT_EQ(listed.status, "Checked Documents");
    // Thirty lines joined without a trailing newline contain 29 newlines. The limit applies to the
    // text alone: the published list still holds all 31.
    EXPECT_EQ(std::count(listed.content.text().begin(), listed.content.text().end(), '\n'), 29);
    EXPECT_EQ(workspace.state().documentList().size(), 31u);
}

TEST(MemoryTools, Remember) {
    struct Case {
        std::string input;
        std::string status;
        std::string content;
        std::optional<std::string> noteOf; // whose note holds the fact; absent: the user's
        std::vector<std::string> events;
    };
    const std::string userSaved = "Saved to agent memory. The user can view and edit this at any time.";
    // "ME", "the user" and a blank person all mean the user, whose facts raise no event; a fact
    // about a contact goes to that contact's note and raises one.
    const std::vector<Case> cases{
        {R"({"person":"ME","note":"Likes tea"})", "Remembered that about you", userSaved, std::nullopt, {}},
        {R"({"person":"the user","note":"Likes tea"})",
         "Remembered that about you",
         userSaved,
         std::nullopt,
         {}},
        {R"({"person":"  ","note":" Likes tea "})", "Remembered that about you", userSaved, std::nullopt, {}},
        {R"({"person":"Ann Lee","note":"Likes tea"})",
         "Remembered that about Ann Lee",
         "Saved to Ann Lee's agent memory. The user can view and edit this at any time.",
         kAnnDocuments,
         {"kiv_action_created:memory"}},
    };
    for (const auto &c : cases) {
        AgentWorkspace workspace;
        Engine engine([&] { return workspace.now(); });
        engine.attachMemory(workspace.memory);
        const auto execution = runDocumentTool(engine, workspace, "remember", c.input);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(execution.status, c.status);
        EXPECT_EQ(execution.content, c.content);
        // A substring check, so whatever else the note holds around the fact does not matter.
        EXPECT_NE(workspace.memory.note(c.noteOf).find("Likes tea"), std::string::npos);
        EXPECT_EQ(workspace.env.events(), c.events);
    }
}

// No case here has a memory attached, so the first two messages also show that a blank note or an
// ambiguous name is reported ahead of the missing memory.
TEST(MemoryTools, RememberRefusals) {
    AgentWorkspace workspace;
    Engine engine([&] { return workspace.now(); });
    struct Case {
        std::string input;
        std::string status;
        std::string content;
    };
    // Each of the four listed names contains an "e". Unlike save_document, which drops an unclear
    // person and saves anyway, remember refuses, since the fact would otherwise have no certain
    // owner.
    const std::vector<Case> cases{
        {R"({"person":"Ann Lee","note":"  "})", "Skipped an empty memory note",
         "A memory note needs one concrete fact. Nothing was saved."},
        {R"({"person":"e","note":"Likes tea"})", "Couldn’t attach that memory to a contact",
         "The contact name is ambiguous. Use one exact name: Ann Lee, Bob Stone, Renée Held, Dan "
         "Unavailable. Nothing "
         "was saved."},
        // No memory attached: nothing can be kept.
        {R"({"note":"Likes tea"})", "Couldn’t save that memory", "The note was not saved."},
    };
    for (const auto &c : cases) {
        const auto execution = runDocumentTool(engine, workspace, "remember", c.input);
        EXPECT_EQ(execution.status, c.status) << c.input;
        EXPECT_EQ(execution.content, c.content) << c.input;
    }
    EXPECT_TRUE(workspace.env.events().empty());
}

} // namespace
