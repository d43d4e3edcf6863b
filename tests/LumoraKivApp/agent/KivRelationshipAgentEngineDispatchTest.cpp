/*
 * Checks how a model's tool call is routed, run and reported back. The tool name and parsed input
 * select a Route, execute produces a ToolExecution with a status and content, and runtimeOutcome
 * turns that into a success, blocked or failed outcome with receipts or evidence. The outcome is
 * read from the status template, so the wording of a status is part of the contract between those
 * steps. The last tests cover the name resolution that tools naming a person depend on.
 */
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "tests/support/AgentWorkspace.hpp"

#include <gtest/gtest.h>

namespace {

using Engine = KivRelationshipAgentEngine;
using brevane::AgentCapability;
using brevane::AgentToolStatus;
using brevane::text::Line;
using brevane::text::ModelWords;
using brevane::text::Outside;
using lumora::test::AgentSample;
using lumora::test::AgentWorkspace;

// The fixed ids come back in the results: "run-1" becomes part of evidence ids and "key-1" becomes
// the receipt id. The authority is read-only, yet receipts are still expected, so runtimeOutcome
// reports on a change and does not decide whether it was allowed.
brevane::AgentToolExecutionContext context() {
    return {"run-1", "session-1", "the user's words", brevane::AgentAuthority::readOnly(), "key-1"};
}

// A status naming someone: its values are outside text.
Engine::ToolExecution written(brevane::text::Pattern status, std::initializer_list<std::string_view> values) {
    // Two values are passed whatever the pattern needs; a missing one becomes empty text, which a
    // pattern with a single slot leaves unused.
    const auto value = [&values](std::size_t i) {
        return Outside{i < values.size() ? values.begin()[i] : ""};
    };
    return Engine::ToolExecution::of(Line::compose(status, {value(0), value(1)}), Line::compose("content"));
}

// Without values there is no outside text, so these executions also cover the unmarked side of the
// outsideText check.
Engine::ToolExecution plain(brevane::text::Pattern status) {
    return Engine::ToolExecution::of(Line::compose(status), Line::compose("content"));
}

// A tool that changes something needs a status known to mean success: "Done it" is no refusal, yet
// it fails and gains the sentence about the missing receipt. "Held a list change" fails as well,
// but keeps its content unchanged. Only the held reminder and the held task count as blocked. The
// match works on the pattern before values are filled in, so a person called Mara Held or a list
// called Unavailable cannot turn a success into a failure.
TEST(RuntimeOutcome, ClassifiesByTheStatusTemplate) {
    struct Case {
        std::string tool;
        Engine::ToolExecution execution;
        AgentToolStatus status;
        std::optional<AgentCapability> receipt;
        // Both helpers use "content" as the body, so a case names a summary only where
        // runtimeOutcome adds to it.
        std::string summary = "content";
    };
    const std::string unverified = "content The operation did not return a verified success receipt.";
    const std::vector<Case> cases{
        {"prepare_draft", written("Prepared a reviewed draft for {}", {"Ann"}), AgentToolStatus::success,
         AgentCapability::manageTasks},
        {"remove_from_list", written("Removed {} from {}", {"Ann", "Clients"}), AgentToolStatus::success,
         AgentCapability::manageLists},
        {"manage_list", written("“{}” is already on {}", {"Ann", "Clients"}), AgentToolStatus::success,
         AgentCapability::manageLists},
        {"remember", plain("Couldn’t save that memory"), AgentToolStatus::failed, std::nullopt},
        {"create_reminder", plain("Held a reminder change for confirmation"), AgentToolStatus::blocked,
         std::nullopt},
        {"add_task", plain("Held a task with unclear timing"), AgentToolStatus::blocked, std::nullopt},
        {"manage_list", plain("Held a list change"), AgentToolStatus::failed, std::nullopt},
        {"save_document", plain("Done it"), AgentToolStatus::failed, std::nullopt, unverified},
        {"find_contacts", plain("SKIPPED"), AgentToolStatus::failed, std::nullopt},
        // Values that hold refusal words do not turn a completed change into a failure.
        {"prepare_draft", written("Prepared a reviewed draft for {}", {"Mara Held"}),
         AgentToolStatus::success, AgentCapability::manageTasks},
        {"add_to_list", written("Added {} to {}", {"Ann", "Unavailable"}), AgentToolStatus::success,
         AgentCapability::manageLists},
        {"save_document", written("Saved “{}”", {"Invalid charge dispute"}), AgentToolStatus::success,
         AgentCapability::manageDocuments},
        {"set_morning_brief", plain("Turned on the morning brief"), AgentToolStatus::success,
         AgentCapability::scheduleWork},
        {"contact_brief", written("Looked for {}", {"no such person"}), AgentToolStatus::success,
         std::nullopt},
    };
    for (const auto &c : cases) {
        const brevane::Agent::ToolUse use{"use-1", c.tool, "{}"};
        const auto outcome = Engine::runtimeOutcome(use, c.execution, context());
        SCOPED_TRACE(c.tool + ": " + c.execution.status.text());
        EXPECT_EQ(outcome.status, c.status);
        // What the model reads carries the mark of whatever went into it.
        EXPECT_EQ(outcome.outsideText, c.execution.carriesOutsideText());
        EXPECT_EQ(outcome.summary, c.summary);
        EXPECT_FALSE(outcome.retryable);
        // An assertion that stops the test, because the receipt is dereferenced below. Lookups
        // such as contact_brief succeed without one, since they change nothing.
        ASSERT_EQ(outcome.receipt.has_value(), c.receipt.has_value());
        if (c.receipt) {
            EXPECT_EQ(outcome.receipt->capability, *c.receipt);
            EXPECT_EQ(outcome.receipt->id, "key-1");
            // The receipt repeats the status, which says what was changed, while the outcome's own
            // summary carries the content.
            EXPECT_EQ(outcome.receipt->summary, c.execution.status);
            EXPECT_FALSE(outcome.receipt->undoToken);
        }
    }
}

// The handles go in as b, a and come out as a, b, so the order does not depend on how they were
// listed. An id joins the run, the tool use and the handle, as in "tool:run-1:u:a", which keeps
// the same person apart across calls.
TEST(RuntimeOutcome, ReadEvidenceInHandleOrder) {
    auto execution = plain("Found 2 relevant messages");
    execution.evidenceHandles = {"b", "a"};
    const auto outcome = Engine::runtimeOutcome({"u", "search_messages", "{}"}, execution, context());
    ASSERT_EQ(outcome.evidence.size(), 2u);
    EXPECT_EQ(outcome.evidence[0].id, "tool:run-1:u:a");
    EXPECT_EQ(outcome.evidence[1].id, "tool:run-1:u:b");
    EXPECT_EQ(outcome.evidence[0].source, "search_messages");
    EXPECT_EQ(outcome.evidence[0].summary, "Found 2 relevant messages");
    EXPECT_FALSE(outcome.receipt);
    // A refusal carries no evidence.
    execution.status = Line::compose("Couldn’t resolve {} for message search", {ModelWords{"Zed"}});
    EXPECT_TRUE(
        Engine::runtimeOutcome({"u", "search_messages", "{}"}, execution, context()).evidence.empty());
}

// A missing entity or operation falls back to a default: open work, creating a list, or scheduling
// a task. An empty documentID counts as absent, so it saves a new document instead of updating one
// with no id. Names are matched with their letter case. The name query_corpus has no route, as the
// corpus is read through queryCorpus instead.
TEST(Dispatch, Routes) {
    struct Case {
        std::string name;
        std::string input;
        Engine::Route route;
    };
    using R = Engine::Route;
    const std::vector<Case> cases{
        {"list_workspace", "{}", R::openWork},
        {"list_workspace", R"({"entity":"work"})", R::openWork},
        {"list_workspace", R"({"entity":"lists"})", R::listMemberships},
        {"list_workspace", R"({"entity":"documents"})", R::listDocuments},
        {"list_workspace", R"({"entity":"scheduled_tasks"})", R::listScheduledTasks},
        {"manage_list", "{}", R::createSmartList},
        {"manage_list", R"({"operation":"create"})", R::createSmartList},
        {"manage_list", R"({"operation":"add"})", R::addToList},
        {"manage_list", R"({"operation":"remove"})", R::removeFromList},
        {"manage_scheduled_task", "{}", R::scheduleTask},
        {"manage_scheduled_task", R"({"operation":"cancel"})", R::cancelScheduledTask},
        {"save_document", R"({"documentID":""})", R::saveDocument},
        {"save_document", "{}", R::saveDocument},
        {"save_document", R"({"documentID":"x"})", R::updateDocument},
        {"add_to_list", "{}", R::addToList},
        {"cancel_scheduled_task", "{}", R::cancelScheduledTask},
        {"contact_brief", "{}", R::contactBrief},
        {"List_workspace", "{}", R::unknown},
        {"query_corpus", "{}", R::unknown},
    };
    for (const auto &c : cases) {
        // Parsing looks at the input and not at whether the tool exists, so even an unknown name
        // gives a call that route can then turn down.
        const auto call = brevane::KivRelationshipIntelligence::call({"u", c.name, c.input});
        ASSERT_TRUE(call) << c.input;
        EXPECT_EQ(Engine::route(c.name, *call), c.route) << c.name << " " << c.input;
    }
}

// Malformed covers both a wrong shape, an array in place of an object, and a wrong type, the limit
// "5" given as a string. Neither case throws: the model gets a readable explanation as content.
TEST(Dispatch, MalformedAndUnknownInputs) {
    AgentWorkspace workspace;
    // The clock is passed in, so the engine shares the workspace's time. The lambda refers to the
    // workspace, which therefore has to be declared first and outlive the engine.
    const Engine engine([&] { return workspace.now(); });
    struct Case {
        brevane::Agent::ToolUse use;
        std::string status;
        std::string content;
    };
    const std::vector<Case> cases{
        {{"u", "find_contacts", "[1]"}, "Skipped a malformed lookup", "The tool input was malformed."},
        {{"u", "find_contacts", R"({"limit":"5"})"},
         "Skipped a malformed lookup",
         "The tool input was malformed."},
        {{"u", "List_workspace", "{}"}, "Skipped an unknown lookup", "Unknown tool: List_workspace"},
        {{"u", "query_corpus", R"({"entity":"people"})"},
         "Skipped an unknown lookup",
         "Unknown tool: query_corpus"},
    };
    for (const auto &c : cases) {
        const auto execution = engine.execute(c.use, workspace.state(), "", {}, true);
        EXPECT_EQ(execution.status, c.status) << c.use.inputJSON;
        EXPECT_EQ(execution.content, c.content);
        // A skipped call must leave no trace: no people touched, no evidence and no actions to
        // carry out.
        EXPECT_TRUE(execution.handles.empty() && execution.evidenceHandles.empty() &&
                    execution.actions.empty());
        EXPECT_EQ(Engine::runtimeOutcome(c.use, execution, context()).status, AgentToolStatus::failed);
    }
}

// The tool passes on exactly what relationshipMap builds from the state, and reports no handles
// although the map is about people.
TEST(Dispatch, RelationshipMapRowBuildsItsOwnRecord) {
    AgentWorkspace workspace;
    const Engine engine([&] { return workspace.now(); });
    const auto execution = engine.execute({"u", "relationship_map", "{}"}, workspace.state(), "", {}, true);
    EXPECT_EQ(execution.status, "Mapped your professional network");
    EXPECT_EQ(execution.content, Engine::relationshipMap(workspace.state()));
    EXPECT_TRUE(execution.handles.empty());
}

// Flattens the three possible results into one string so a table can compare them. For an
// ambiguous name it keeps only the number of candidates, not who they are.
std::string resolved(const Engine::PersonResolution &resolution) {
    if (const auto *found = resolution.found()) return "found " + found->name;
    if (const auto *a = std::get_if<Engine::PersonResolution::Ambiguous>(&resolution.value))
        return "ambiguous " + std::to_string(a->candidates.size());
    return "not found";
}

// Blank names count as no name, and surrounding space and letter case are ignored. Part of a name
// is enough, as with "renée", and so is a longer phrase that contains the full name. An exact
// match does not break a tie: two people called Sam Park stay ambiguous, because picking one could
// act on the wrong person.
TEST(ResolvePerson, OneWayForEveryName) {
    AgentWorkspace workspace([](brevane::Date now) {
        auto s = lumora::test::handMadeAgentSample(now);
        // Two handles get the same name below, which makes a tie that no spelling of the name can
        // settle.
        s.threads.push_back(
            {"+15551230005", std::nullopt, std::nullopt, {lumora::test::at(now, false, "hi")}});
        s.threads.push_back(
            {"+15551230006", std::nullopt, std::nullopt, {lumora::test::at(now, false, "yo")}});
        s.names["+15551230005"] = "Sam Park";
        s.names["+15551230006"] = "Sam Park";
        return s;
    });
    struct Case {
        std::optional<std::string> name;
        std::string expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, "not found"},
        {"  \n", "not found"},
        {"  bob STONE \n", "found Bob Stone"},
        {"Sam Park", "ambiguous 2"},
        {"renée", "found Renée Held"},
        {"Bob Stone from the gym", "found Bob Stone"},
        {"Zed", "not found"},
        // "a" is inside several names.
        {"a", "ambiguous 4"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolved(Engine::resolvePerson(c.name, workspace.state())), c.expected)
            << c.name.value_or("nil");
}

// Ten candidates go in and only the first eight, P0 to P7, are listed, which keeps the message
// short when a name fits many people. The text does not say that others were left out.
TEST(ResolvePerson, Messages) {
    std::vector<KivAppState::Relationship> many(10);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i].name = "P" + std::to_string(i);
    EXPECT_EQ(Engine::personResolutionMessage({Engine::PersonResolution::Ambiguous{many}}),
              "The contact name is ambiguous. Use one exact name: P0, P1, P2, P3, P4, P5, P6, P7.");
    EXPECT_EQ(Engine::personResolutionMessage({Engine::PersonResolution::Found{many[3]}}), "Resolved P3.");
    EXPECT_EQ(Engine::personResolutionMessage({Engine::PersonResolution::NotFound{}}),
              "No matching contact was found. Use relationship_map or find_contacts to get the exact name.");
}

} // namespace
