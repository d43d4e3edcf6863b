// The pure parts of the runtime: keys and bounds, control tools, the contract prompt,
// compaction and result blocks.
#include "Brevane/agent/AgentRuntimeInternal.hpp"

#include "Brevane/agent/AgentWire.hpp"
#include "Brevane/foundation/Json.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using Agent::Block;
using Agent::ChatMessage;

namespace {

// bounded() appends this suffix to whatever it cuts. The leading newline puts it on a line of its
// own, and its 53 bytes enter the length sums in the tests below.
const std::string kMarker = "\n[truncated by runtime; narrow or paginate the query]";

Agent::ToolUse use(const std::string &name, const std::string &input) { return {"u1", name, input}; }

// Turns a decision into one string, so a finish accepted by mistake shows up as a readable
// mismatch against the expected message instead of throwing from std::get.
std::string rejection(const AgentRuntimeInternal::FinishDecision &decision) {
    const auto *error = std::get_if<AgentRuntimeInternal::FinishValidationError>(&decision);
    return error ? error->message : "<accepted>";
}

// The first block must be text, because the pointer from as() is dereferenced unchecked. The
// reference points into the message, so a caller that passes a temporary must copy the string or
// use it within the same expression.
const std::string &textOf(const ChatMessage &message) {
    return message.content.at(0).as<Block::Text>()->text;
}

} // namespace

// A key is the tool name, a newline and the input. Input that parses as an object or array is
// rewritten without spaces and with sorted keys at each depth; other input stays byte for byte as
// the model sent it.
TEST(AgentRuntimeKeys, ExecutionKeyCanonicalisesObjectsAndArraysOnly) {
    // Sorting reaches the nested object too, so c comes before d, but the array stays 2,1 because
    // order carries meaning there.
    EXPECT_EQ(AgentRuntimeInternal::executionKey("send", R"({"b":1, "a":{"d":[2, 1],"c":null}})"),
              "send\n{\"a\":{\"c\":null,\"d\":[2,1]},\"b\":1}");
    // Two spellings of one call must share a key, or a repeated side effect would look like a new
    // call. The resume tests rely on this when they send the same message with its fields swapped.
    EXPECT_EQ(AgentRuntimeInternal::executionKey("send", R"({"b":1,"a":2})"),
              AgentRuntimeInternal::executionKey("send", "{ \"a\": 2, \"b\": 1 }"));
    EXPECT_EQ(AgentRuntimeInternal::executionKey("t", " [ 1 , 2 ] "), "t\n[1,2]");
    EXPECT_EQ(AgentRuntimeInternal::executionKey("t", "not json"), "t\nnot json");
    // The leading space survives because a bare number is not rewritten.
    EXPECT_EQ(AgentRuntimeInternal::executionKey("t", " 42"), "t\n 42");
    EXPECT_EQ(AgentRuntimeInternal::executionKey("t", R"("text")"), "t\n\"text\"");
}

// The empty string gives the hash's starting value, since no byte is folded in. The one-letter
// case pins the order of the steps: FNV-1a mixes in the byte before it multiplies, and the reverse
// order gives another value.
TEST(AgentRuntimeKeys, StableIdentifierIsFnv1a64InSixteenHexDigits) {
    EXPECT_EQ(AgentRuntimeInternal::stableIdentifier(""), "cbf29ce484222325");
    EXPECT_EQ(AgentRuntimeInternal::stableIdentifier("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(AgentRuntimeInternal::stableIdentifier("foobar"), "85944171f73967e8");
}

TEST(AgentRuntimeKeys, BoundedCutsWholeCharactersAndAddsTheMarker) {
    const std::string hundred(100, 'x');
    // A text exactly as long as the limit is returned unchanged; the cut starts one byte later.
    EXPECT_EQ(AgentRuntimeInternal::bounded(hundred, 100), hundred);
    // A cut text keeps the limit less 80 bytes, here 100 - 80 = 20, and then gets the marker, so
    // the result is 20 + 53 = 73 bytes long.
    EXPECT_EQ(AgentRuntimeInternal::bounded(hundred + "y", 100), std::string(20, 'x') + kMarker);
    EXPECT_EQ(AgentRuntimeInternal::bounded(std::string(60, 'x'), 50), kMarker); // below 80 nothing is kept
    EXPECT_EQ(kMarker.size(), 53u);

    // 19 ASCII bytes then a 4-byte emoji that would cross byte 20, then a family emoji.
    const std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
    // The emoji fills bytes 20 to 23, so a plain cut at 20 would keep one of its four bytes and
    // leave invalid UTF-8. The 200 letters after it push the text over the limit.
    const std::string emojiText = std::string(19, 'a') + "\xf0\x9f\x98\x80" + std::string(200, 'b');
    EXPECT_EQ(AgentRuntimeInternal::bounded(emojiText, 100), std::string(19, 'a') + kMarker);
    // The family is three 4-byte characters held together by two 3-byte joiners. Its first
    // character ends at byte 19 and would fit within 20, so this case tells a cut between whole
    // clusters from one between code points.
    EXPECT_EQ(AgentRuntimeInternal::bounded(std::string(15, 'a') + family + std::string(200, 'b'), 100),
              std::string(15, 'a') + kMarker); // 15 + 18 bytes would pass 20: the whole cluster goes
}

// The outcome has failed, yet its evidence and receipt are still filed: record() does not look at
// the status. Within one outcome a repeated evidence id overwrites the earlier entry, and a new
// receipt replaces the stored one.
TEST(AgentRuntimeKeys, RecordFilesEvidenceAndReceiptsLaterIdsWin) {
    AgentRuntimeCheckpoint checkpoint;
    checkpoint.receipts["r1"] = AgentActionReceipt{"r1", AgentCapability::manageTasks, "old", std::nullopt};
    AgentToolOutcome outcome{
        AgentToolStatus::failed,
        "x",
        {AgentEvidence{"e1", "a", "first", std::nullopt}, AgentEvidence{"e1", "b", "second", std::nullopt}},
        AgentActionReceipt{"r1", AgentCapability::manageTasks, "new", std::nullopt},
        false};
    AgentRuntimeInternal::record(outcome, checkpoint);
    EXPECT_EQ(checkpoint.evidence.at("e1").summary, "second");
    EXPECT_EQ(checkpoint.receipts.at("r1").summary, "new");
}

// The order matters as well as the names, since the tests index into the list and the run tests
// expect update_job and then finish at the end of each request's tools.
TEST(AgentRuntimeControl, ControlToolsAreFixed) {
    const auto &tools = AgentRuntimeInternal::controlTools();
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].definition.name, "update_job");
    EXPECT_EQ(tools[1].definition.name, "finish");
    // The byte counts pin the schema text sent to the model, so an edit that changes its length
    // has to be made here too.
    EXPECT_EQ(tools[0].definition.inputSchemaJSON.size(), 345u);
    EXPECT_EQ(tools[1].definition.inputSchemaJSON.size(), 412u);
    EXPECT_EQ(tools[0].effect, AgentToolEffect::internalState());
    EXPECT_TRUE(json::tryParse(tools[1].definition.inputSchemaJSON));
}

// Each case sends only some fields, and a field that is left out keeps its value. A blank or null
// goal and a list of blank criteria also keep the old value, while a plan or question list with
// nothing but blanks empties the field. Kept entries are trimmed.
TEST(AgentRuntimeControl, UpdateJob) {
    // Each field starts filled, so one that is cleared or overwritten by accident shows up in the
    // comparison. The order is goal, success criteria, plan, completed plan indexes and unresolved
    // questions.
    const AgentJobState start{"Old goal", {"Old criterion"}, {"a", "b", "c", "d"}, {3}, {"Q?"}};
    const struct {
        const char *input;
        AgentJobState expected;
    } cases[] = {
        {"{}", start},
        {R"({"goal":"  ","plan":["x"]})", {"Old goal", {"Old criterion"}, {"x"}, {3}, {"Q?"}}},
        {R"({"goal":" New \n","success_criteria":[" ", ""]})",
         {"New", {"Old criterion"}, {"a", "b", "c", "d"}, {3}, {"Q?"}}},
        {R"({"success_criteria":[" A ",""],"plan":[" ","\n"]})", {"Old goal", {"A"}, {}, {3}, {"Q?"}}},
        {R"({"plan":["p","q","r"],"completed_plan_indexes":[0,2,5,-1,2]})",
         {"Old goal", {"Old criterion"}, {"p", "q", "r"}, {0, 2}, {"Q?"}}},
        {R"({"completed_plan_indexes":[],"unresolved_questions":[" "],"goal":null})",
         {"Old goal", {"Old criterion"}, {"a", "b", "c", "d"}, {}, {}}},
    };
    // Completed indexes are checked against the plan as it stands after the same call. With the
    // plan p, q, r, the input 0, 2, 5, -1, 2 leaves 0 and 2: 5 and -1 lie outside the plan, and
    // the second 2 merges into the set.
    for (const auto &c : cases) {
        AgentRuntimeCheckpoint checkpoint;
        checkpoint.job = start;
        const auto outcome = AgentRuntimeInternal::updateJob(use("update_job", c.input), checkpoint);
        EXPECT_EQ(checkpoint.job, c.expected) << c.input;
        EXPECT_EQ(outcome.status, AgentToolStatus::success) << c.input;
        // The summary is built from the expected job, so the model is told the state after the
        // update and not what it asked for.
        EXPECT_EQ(outcome.summary, "Run state updated. " + AgentRuntimeInternal::jobSummary(c.expected))
            << c.input;
    }
    // A wrong type in a known field, a top level that is not an object, and text that is not JSON
    // end in one and the same error. Null is accepted as the goal but not as an entry of a list.
    for (const char *bad : {R"({"goal":5})", R"({"plan":"x"})", R"({"completed_plan_indexes":[1.5]})", "[]",
                            "nope", R"({"unresolved_questions":[null]})"}) {
        AgentRuntimeCheckpoint checkpoint;
        checkpoint.job = start;
        const auto outcome = AgentRuntimeInternal::updateJob(use("update_job", bad), checkpoint);
        EXPECT_EQ(outcome, AgentToolOutcome::failed("Invalid update_job JSON.", false)) << bad;
        // A refused update must leave the job as it was, because the model is told that nothing
        // was applied.
        EXPECT_EQ(checkpoint.job, start) << bad;
    }
}

// Indexes are filtered only when a call sends them, so the set may hold positions beyond the end
// of the plan. Code that walks the set must not use its entries to index the plan unchecked.
TEST(AgentRuntimeControl, PlanShortenedWithoutIndexesKeepsTheOldSet) {
    AgentRuntimeCheckpoint checkpoint;
    checkpoint.job.completedPlanIndexes = {3};
    AgentRuntimeInternal::updateJob(use("update_job", R"({"plan":["only"]})"), checkpoint);
    EXPECT_EQ(checkpoint.job.completedPlanIndexes, (std::set<std::int64_t>{3}));
    // The summary walks the plan and looks each position up in the set. Position 0 is not in {3},
    // so the step is open and the stale 3 does no harm.
    EXPECT_NE(AgentRuntimeInternal::jobSummary(checkpoint.job).find("Plan: [open] only\n"),
              std::string::npos);
}

// Several inputs break more than one rule, and the message shows which check comes first: JSON and
// field types, empty answer, status, unknown evidence, unknown receipts, uncited receipts,
// remaining work, and last the unresolved questions. The model sees one message at a time, so the
// order decides what it repairs first.
TEST(AgentRuntimeControl, FinishChecksInOrder) {
    AgentRuntimeCheckpoint checkpoint;
    checkpoint.evidence["e1"] = AgentEvidence{"e1", "s", "x", std::nullopt};
    // The receipts go in as r2 and then r1, so the message that names r1, r2 shows they are listed
    // by id and not by arrival.
    checkpoint.receipts["r2"] = AgentActionReceipt{"r2", AgentCapability::manageTasks, "done", std::nullopt};
    checkpoint.receipts["r1"] = AgentActionReceipt{"r1", AgentCapability::manageTasks, "done", std::nullopt};
    const struct {
        const char *input;
        const char *message;
    } cases[] = {
        {"{", "Invalid finish JSON."},
        {R"({"status":"completed"})", "Invalid finish JSON."},
        {R"({"status":"completed","answer":"x","evidence_ids":"e1"})", "Invalid finish JSON."},
        {R"({"status":"complete","answer":" \n"})", "finish.answer cannot be empty."},
        {R"({"status":"Completed","answer":"Done"})",
         "finish.status must be completed, needs_input, or blocked."},
        {R"({"status":"completed","answer":"Done","evidence_ids":["e2","e1","e9","e2"]})",
         "finish cited unknown evidence ids: e2, e9"},
        {R"({"status":"completed","answer":"Done","receipt_ids":["r3","r1"]})",
         "finish cited unknown receipt ids: r3"},
        {R"({"status":"needs_input","answer":"Which?","receipt_ids":[]})",
         "finish must cite every successful action receipt: r1, r2"},
        {R"({"status":"completed","answer":"Done","receipt_ids":["r2","r1"],"remaining_work":["",""," "]})",
         "A completed run cannot declare remaining work."},
    };
    // The fourth input has both a blank answer and a bad status, and the answer wins. Status names
    // are matched by exact case, so Completed is refused. Unknown e2, cited twice, is named once,
    // and r3 is reported although r2 is also uncited. The receipt rule holds for needs_input too,
    // so an action cannot go unmentioned in a question.
    for (const auto &c : cases)
        EXPECT_EQ(rejection(AgentRuntimeInternal::finish(use("finish", c.input), checkpoint)), c.message)
            << c.input;

    // The input below passes the earlier checks, with both receipts cited and no remaining work,
    // so only the open question can stop it.
    checkpoint.job.unresolvedQuestions = {"Which deck?"};
    EXPECT_EQ(rejection(AgentRuntimeInternal::finish(
                  use("finish", R"({"status":"completed","answer":"Done","receipt_ids":["r1","r2"]})"),
                  checkpoint)),
              "Resolve or clear the job's unresolved questions before completing.");
}

TEST(AgentRuntimeControl, FinishAccepted) {
    AgentRuntimeCheckpoint checkpoint;
    checkpoint.evidence["e1"] = AgentEvidence{"e1", "s", "x", std::nullopt};
    checkpoint.job.unresolvedQuestions = {"open"}; // only completed runs must clear them

    // A blocked run may declare remaining work and leave questions open; those two rules bind
    // completed runs only.
    auto decision = AgentRuntimeInternal::finish(
        use("finish",
            R"({"status":"blocked","answer":" No access. ","evidence_ids":["e1","e1"],"remaining_work":["send"]})"),
        checkpoint);
    // The pointer leads into decision, so it must not be used once decision is assigned again
    // below.
    auto *accepted = std::get_if<AgentRuntimeInternal::FinishResult>(&decision);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, AgentRunStatus::blocked);
    EXPECT_EQ(accepted->answer, "No access.");
    // Repeated citations are passed on as given. Only the error messages drop duplicates.
    EXPECT_EQ(accepted->evidenceIDs, (std::vector<std::string>{"e1", "e1"}));
    EXPECT_TRUE(accepted->receiptIDs.empty());

    checkpoint.job.unresolvedQuestions.clear();
    // A remaining_work list with just an empty string counts as no work. A list that also holds a
    // single space is refused in the test above, so blanks are not trimmed here.
    decision = AgentRuntimeInternal::finish(
        use("finish", R"({"status":"completed","answer":"Done","remaining_work":[""]})"), checkpoint);
    ASSERT_TRUE(std::holds_alternative<AgentRuntimeInternal::FinishResult>(decision));
    EXPECT_EQ(std::get<AgentRuntimeInternal::FinishResult>(decision).status, AgentRunStatus::completed);
}

// The summary goes back to the model after update_job and into the compacted state, so its exact
// text is pinned. Criteria are numbered from 1 while completed indexes count from 0: the set {0}
// marks P, the first step, as done.
TEST(AgentRuntimeControl, JobSummary) {
    EXPECT_EQ(AgentRuntimeInternal::jobSummary(AgentJobState{"G", {"A", "B"}, {"P", "Q"}, {0}, {}}),
              "Goal: G\nSuccess: 1. A 2. B\nPlan: [done] P; [open] Q\nUnresolved: none");
    // An empty criteria list leaves its label with nothing behind it, whereas an empty plan and an
    // empty question list are spelled out in words.
    EXPECT_EQ(AgentRuntimeInternal::jobSummary(AgentJobState{}),
              "Goal: \nSuccess: \nPlan: not recorded\nUnresolved: none");
    EXPECT_EQ(AgentRuntimeInternal::jobSummary(AgentJobState{"G", {}, {}, {}, {"a?", "b?"}}),
              "Goal: G\nSuccess: \nPlan: not recorded\nUnresolved: a?; b?");
}

TEST(AgentRuntimeContract, ContractAndSystemPrompt) {
    EXPECT_EQ(AgentRuntimeInternal::contract().size(), 1158u);

    // The two leading newlines belong to the contract, so they are there even when no prompt comes
    // before them.
    const std::string empty = AgentRuntimeInternal::system("", AgentAuthority{{}, ""});
    EXPECT_EQ(empty.substr(0, 25), "\n\nAGENT RUNTIME CONTRACT\n");
    // The contract text ends right where the list of capabilities begins, so system() only has to
    // append the names and the scope. No capabilities gives none, and an empty scope gets the
    // default sentence.
    EXPECT_EQ(empty, std::string(AgentRuntimeInternal::contract()) +
                         "none.\nScope: Only the user's stated goal and the supplied tool boundaries.");

    // The capabilities come out in a fixed order, not the one written here, which keeps the prompt
    // the same for the same grant. A scope of one space is not empty and is kept, hence the two
    // spaces after the label.
    const std::string granted = AgentRuntimeInternal::system(
        "Coach.",
        AgentAuthority{
            {AgentCapability::sendMessages, AgentCapability::readCorpus, AgentCapability::manageLists}, " "});
    EXPECT_EQ(granted.substr(0, 6), "Coach.");
    EXPECT_TRUE(granted.ends_with(
        "Authority granted for this run: manageLists, readCorpus, sendMessages.\nScope:  "));
}

TEST(AgentRuntimeContract, Sizes) {
    const std::vector<ChatMessage> messages{ChatMessage::user("hello")};
    const std::vector<Agent::ToolDef> tools{Agent::ToolDef("t", "d", "{}")};
    // The size counts the compact JSON of system, messages and tools together, so quotes, escapes
    // and field names weigh in as well as the text.
    nlohmann::json request{
        {"system", "sys"}, {"messages", Agent::encode(messages)}, {"tools", Agent::encode(tools)}};
    EXPECT_EQ(brevane::contextBytes("sys", messages, tools),
              static_cast<std::int64_t>(Agent::compactJSON(request).size()));

    // blockBytes() measures its blocks inside a list holding one assistant message. An empty reply
    // therefore still has a size, which the run loop uses when it estimates output tokens.
    const std::vector<ChatMessage> emptyReply{ChatMessage{ChatMessage::Role::assistant, {}}};
    EXPECT_EQ(AgentRuntimeInternal::blockBytes({}),
              static_cast<std::int64_t>(Agent::compactJSON(Agent::encode(emptyReply)).size()));
    EXPECT_GT(AgentRuntimeInternal::blockBytes({}), 0);
    EXPECT_GT(AgentRuntimeInternal::blockBytes({Block::text("abc")}), AgentRuntimeInternal::blockBytes({}));
}

TEST(AgentRuntimeContract, CompactKeepsRecentMessagesAndCallsOfKeptResults) {
    AgentRuntimeCheckpoint checkpoint;
    for (int i = 0; i < 20; ++i)
        checkpoint.messages.push_back(ChatMessage::user("m" + std::to_string(i)));

    // With no more messages than the number to keep, the list comes back as it is, without a state
    // message in front.
    auto eight = checkpoint;
    eight.messages.resize(8);
    EXPECT_EQ(AgentRuntimeInternal::compact(eight, 8, 1000), eight.messages);

    // Of 20 messages the last 8 are kept, starting at 20 - 8 = 12, and the state message in front
    // makes 9. With no original request stored, the state goes straight from its heading to the
    // goal.
    auto out = AgentRuntimeInternal::compact(checkpoint, 8, 1000);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(textOf(out[1]), "m12");
    EXPECT_EQ(textOf(out[0]), "COMPACTED RUN STATE \u2014 authoritative replacement for older turns\n"
                              "Goal: \nSuccess: \nPlan: not recorded\nUnresolved: none\n"
                              "Evidence:\n- none\nAction receipts:\n- none\n"
                              "Continue from this state. Re-query evidence when a detail was not preserved.");

    // The window would now open with a tool result whose call was dropped, so it starts one
    // message earlier: the state and 9 messages make 10. Message 11 holds no such call here, which
    // shows that the result itself moves the start.
    checkpoint.messages[12] = ChatMessage{ChatMessage::Role::user, {Block::toolResult("u", "{}")}};
    out = AgentRuntimeInternal::compact(checkpoint, 8, 1000);
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(textOf(out[1]), "m11");

    // A decoded budget may say 0: at least one message is kept.
    EXPECT_EQ(AgentRuntimeInternal::compact(checkpoint, 0, 1000).size(), 2u);
}

TEST(AgentRuntimeContract, CompactKeepsTheUserRequestWithinItsBound) {
    AgentRuntimeCheckpoint checkpoint;
    // Three messages with two to keep is just enough to make compact() build the state message.
    checkpoint.messages.assign(3, ChatMessage::user("m"));
    checkpoint.job.goal = "Rewritten goal";
    const std::string head =
        "COMPACTED RUN STATE \u2014 authoritative replacement for older turns\nUser request: ";
    // In the second case the two bytes of the accented letter are bytes 4000 and 4001. A cut
    // between them drops the letter whole, and an ellipsis ends the text here instead of the
    // marker of bounded().
    const struct {
        std::string request;
        std::string kept;
    } cases[] = {
        {"Who owes me money?", "Who owes me money?"},
        {std::string(3999, 'a') + "\u00e9x", std::string(3999, 'a') + "\u2026"}, // never half a character
    };
    for (const auto &c : cases) {
        checkpoint.originalRequest = c.request;
        // A match of rfind at position 0 is a test for the start of the string. The user's own
        // words come before the goal, so a goal rewritten by update_job cannot replace what was
        // asked.
        EXPECT_EQ(textOf(AgentRuntimeInternal::compact(checkpoint, 2, 1000)[0])
                      .rfind(head + c.kept + "\nGoal: Rewritten goal\n", 0),
                  0u);
    }
}

TEST(AgentRuntimeContract, CompactListsEvidenceAndReceiptsWithinTheirBounds) {
    AgentRuntimeCheckpoint checkpoint;
    for (int i = 0; i < 4; ++i)
        checkpoint.messages.push_back(ChatMessage::user("m"));
    // The entries are stored out of order to show that the state lists them by id.
    checkpoint.evidence["e2"] = AgentEvidence{"e2", "Notes", "second", std::nullopt};
    checkpoint.evidence["e1"] = AgentEvidence{"e1", "Messages", "first", std::nullopt};
    checkpoint.receipts["r1"] =
        AgentActionReceipt{"r1", AgentCapability::manageTasks, "Task added", std::string("undo")};
    // The auto here copies the string, which is needed because the vector returned by compact() is
    // gone after this statement. The receipt's fourth field, undo, does not appear in the state.
    auto state = textOf(AgentRuntimeInternal::compact(checkpoint, 2, 1000)[0]);
    EXPECT_NE(
        state.find(
            "Evidence:\n- [e1] Messages: first\n- [e2] Notes: second\nAction receipts:\n- [r1] Task added\n"),
        std::string::npos);

    // Lines of about 50 bytes, 60 for evidence and 30 for receipts, take both sections well past
    // their bounds.
    for (int i = 0; i < 60; ++i)
        checkpoint.evidence["x" + std::to_string(i)] =
            AgentEvidence{"x" + std::to_string(i), "S", std::string(40, 'z'), std::nullopt};
    for (int i = 0; i < 30; ++i)
        checkpoint.receipts["q" + std::to_string(i)] = AgentActionReceipt{
            "q" + std::to_string(i), AgentCapability::manageTasks, std::string(40, 'w'), std::nullopt};
    state = textOf(AgentRuntimeInternal::compact(checkpoint, 2, 1000)[0]);
    // The offsets are label lengths: 10 bytes for the evidence heading with its newline, and 18
    // below for the receipts heading with a newline on both sides.
    const auto evidenceStart = state.find("Evidence:\n") + 10;
    const auto evidenceEnd = state.find("\nAction receipts:\n");
    const auto receiptsEnd = state.find("\nContinue from this state.");
    // The section was cut by bounded() at 1000, so it has at most 1000 - 80 + 53 = 973 bytes.
    // Receipts get half the bound, 500, and so at most 473. The sections are cut apart, so a long
    // evidence list cannot push the receipts out.
    EXPECT_LE(evidenceEnd - evidenceStart, 1000u - 80u + kMarker.size());
    EXPECT_EQ(state.substr(evidenceEnd - kMarker.size(), kMarker.size()), kMarker);
    EXPECT_LE(receiptsEnd - (evidenceEnd + 18), 500u - 80u + kMarker.size());
    EXPECT_EQ(state.substr(receiptsEnd - kMarker.size(), kMarker.size()), kMarker);
}

TEST(AgentRuntimeContract, ResultBlocks) {
    const AgentToolOutcome saved = AgentToolOutcome::success(
        "Saved.", {AgentEvidence{"e1", "s", "x", std::nullopt}, AgentEvidence{"e2", "s", "y", std::nullopt}},
        AgentActionReceipt{"r1", AgentCapability::manageTasks, "ok", std::nullopt});
    // The model gets the ids of evidence and receipt, which are what it must cite in finish, and
    // not the evidence text.
    const Block block = AgentRuntimeInternal::resultBlock("u1", saved, 1000);
    ASSERT_EQ(block.kind(), Block::Kind::toolResult);
    // Both sides are parsed, so neither key order nor spacing matters.
    EXPECT_EQ(
        json::parse(block.as<Block::ToolResult>()->content),
        json::parse(R"({"status":"success","summary":"Saved.","evidenceIDs":["e1","e2"],"receiptID":"r1"})"));
    EXPECT_EQ(block.as<Block::ToolResult>()->id, "u1");

    // A blocked outcome is still an ordinary result; only a failed one becomes a tool error. The
    // evidence list is present even when empty, while a missing receipt leaves its field out.
    const Block blocked = AgentRuntimeInternal::resultBlock(
        "u2", {AgentToolStatus::blocked, "No.", {}, std::nullopt, true}, 1000);
    ASSERT_EQ(blocked.kind(), Block::Kind::toolResult);
    EXPECT_EQ(json::parse(blocked.as<Block::ToolResult>()->content),
              json::parse(R"({"status":"blocked","summary":"No.","evidenceIDs":[]})"));

    // The bound applies to the summary before it is put into JSON, so the content stays parseable:
    // 1001 bytes are cut to 1000 - 80 = 920 plus the marker.
    const Block failed = AgentRuntimeInternal::resultBlock(
        "u3", AgentToolOutcome::failed(std::string(1001, 'f'), false), 1000);
    ASSERT_EQ(failed.kind(), Block::Kind::toolError);
    const auto content = json::parse(failed.as<Block::ToolError>()->content);
    EXPECT_EQ(content["summary"], std::string(920, 'f') + kMarker);
}
