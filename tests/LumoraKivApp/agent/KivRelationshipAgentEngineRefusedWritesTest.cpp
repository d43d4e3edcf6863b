// Every store a write tool changes, in a folder that really refuses the write: the user reads
// why, the change is kept in memory, the model hears it is not saved, and once the folder is
// writable again Save again writes exactly that change.
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "LumoraKivApp/shell/KivShellModel.hpp"

#include "tests/support/AgentWorkspace.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/KivDocumentStore.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sys/stat.h>

namespace {

using Engine = KivRelationshipAgentEngine;
using lumora::test::AgentWorkspace;
using lumora::test::toolUse;

// Ann's handle does two jobs: it is the handle the refused draft must carry, and it names her
// memory file under agent-memory/people.
const std::string kAnnRefusedWrites = "+15551230001";
const std::string kRenee = "+15551230003";
// These sentences are compared whole with what the user would read, so a change of wording in the
// app must be made here as well.
const std::string kDocumentRefused = "Ostrel couldn't save the document. Check that its documents folder is "
                                     "writable. The draft is kept until you save it again.";
const std::string kMemoryRefused = "Ostrel couldn't save to agent memory. Check that its memory folder is "
                                   "writable. The note is kept until you save it again.";
const std::string kTasksRefused = "Ostrel couldn't save your standing tasks. Check that its folder is "
                                  "writable. The change is kept until you save it again.";
// Unlike the three above, this one is the failure screen's headline, which the list, reminder,
// task and morning brief rows all expect.
const std::string kDecisionsRefused = "Your decisions couldn\u2019t be saved";

std::filesystem::path support(AgentWorkspace &w) { return w.env.support(); }

// The state hands out its documents by interface; the cast reaches the concrete store so a test
// can create and list documents directly. It casts to a reference, so another implementation
// behind the interface would throw std::bad_cast.
brevane::KivDocumentStore &documents(AgentWorkspace &w) {
    return dynamic_cast<lumora::KivDocumentStoreAdapter &>(w.state().documents()).store();
}

// The decisions as their file holds them.
lumora::KivDispositionStore::State decisionsOnDisk(AgentWorkspace &w) {
    // Loads a fresh State through a new StoredFile, so a change held only in the app state's
    // memory cannot show up here.
    brevane::StoredFile file(lumora::KivDispositionStore::fileURL(support(w)));
    return lumora::KivDispositionStore::load(file);
}

// An absent or unreadable file reads as empty text, so the check made before Save again also holds
// for a store whose file was not yet created.
std::string fileText(const std::filesystem::path &path) {
    return brevane::files::readFile(path).value_or(std::string());
}

// What the user reads: the failure screen's headline for the decisions, the save alert otherwise.
std::string shownSentence(KivAppState &state) {
    // A decisions error is looked at first because it is shown on another screen than the alert.
    // The shell model lives just long enough to build the headline from this state.
    if (state.decisionsSaveError()) {
        KivShellModel shell;
        shell.setAppState(&state);
        return shell.failureHeadline().toStdString();
    }
    // The marker equals no row's sentence, so an alert under another title fails the sentence
    // check and the log says why.
    if (state.documentErrorTitle() != QStringLiteral("Couldn't save that")) return "(alert titled otherwise)";
    return state.documentErrorText().toStdString();
}

// One write tool with the folder that must refuse it and all that should follow. Both probes
// return plain text that is searched for the same content, which lets one routine check stores of
// very different shapes.
struct Row {
    std::string name;
    std::string tool;
    std::string input;    // MEMO stands for the id of a document made before the folder refuses
    std::string refusing; // the folder that refuses, under the support folder ("" for itself)
    std::string status;   // the line the Agent page shows
    std::string sentence;
    std::string content; // the change, found in memory, then in the store's file
    std::function<std::string(AgentWorkspace &)> inMemory;
    std::function<std::string(AgentWorkspace &)> onDisk;
};

// Flattens the single kept draft to title|body|person|handle|id, with "new" for a draft that has
// no document yet. Any other number of drafts gives "kept 0" or "kept 2", which matches no row, so
// a duplicate draft fails too.
std::string keptDraft(AgentWorkspace &w) {
    const auto &kept = w.state().unsavedDocuments();
    if (kept.size() != 1) return "kept " + std::to_string(kept.size());
    return kept[0].title + "|" + kept[0].body + "|" + kept[0].personName.value_or("") + "|" +
           kept[0].handleID.value_or("") + "|" + kept[0].documentID.value_or("new");
}

// Uses the same layout as keptDraft so that one expected string fits memory and store. The id
// given to a new "Plan" can't be known when the table is written, so "new" stands in its place;
// other titles show their real id, which proves that a rewrite kept its document.
std::string savedDocument(AgentWorkspace &w, const std::string &title) {
    for (const auto &d : documents(w).list())
        if (d.title == title)
            return d.title + "|" + d.body + "|" + d.personName.value_or("") + "|" + d.handleID.value_or("") +
                   "|" + (d.title == "Plan" ? "new" : d.id);
    return {};
}

// Minutes count from midnight: the row's "06:15" is 6 * 60 + 15 = 375, so it must read "on at
// 375". A setting that was not made reads "none".
std::string morningBrief(const lumora::KivDispositionStore::State &decisions) {
    const auto &brief = decisions.morningBrief;
    if (!brief) return "none";
    return (brief->enabled ? "on at " : "off at ") + std::to_string(brief->minutesFromMidnight);
}

// Relies on a new record being appended: the last one is taken as the one the tool just added. An
// empty list gives an empty title, which contains none of the expected ones.
template <class Records> std::string lastTitle(const Records &records) {
    return records.empty() ? std::string() : records.back().title;
}

// The refusing folder has to be the one that directly holds the store's file, since creating or
// replacing a file needs write permission there. That is why a contact's fact names
// agent-memory/people and the user's own fact names agent-memory. The memory rows look for "] "
// before the note, so the text must follow a closing bracket and not merely occur somewhere.
const std::vector<Row> &rows() {
    static const std::vector<Row> table{
        {"new document", "save_document", R"({"title":"Plan","body":"Draft body","person":"ann lee"})",
         "agent-workspace", "Couldn’t save that document", kDocumentRefused,
         "Plan|Draft body|Ann Lee|" + kAnnRefusedWrites + "|new", keptDraft,
         [](AgentWorkspace &w) { return savedDocument(w, "Plan"); }},
        {"document rewrite", "save_document", R"({"documentID":"MEMO","title":"Memo v2","body":"New body"})",
         "agent-workspace", "Couldn’t update that document", kDocumentRefused, "Memo v2|New body|||MEMO",
         keptDraft, [](AgentWorkspace &w) { return savedDocument(w, "Memo v2"); }},
        {"fact about the user", "remember", R"({"person":"me","note":"Drinks tea"})", "agent-memory",
         "Couldn’t save that memory", kMemoryRefused, "] Drinks tea",
         [](AgentWorkspace &w) { return w.stateMemory().note(std::nullopt); },
         [](AgentWorkspace &w) { return fileText(support(w) / "agent-memory" / "me.md"); }},
        {"fact about a contact", "remember", R"({"person":"Ann Lee","note":"Has a dog"})",
         "agent-memory/people", "Couldn’t save that memory", kMemoryRefused, "] Has a dog",
         [](AgentWorkspace &w) { return w.stateMemory().note(kAnnRefusedWrites); },
         [](AgentWorkspace &w) {
             return fileText(support(w) / "agent-memory" / "people" / (kAnnRefusedWrites + ".md"));
         }},
        {"standing task", "schedule_task",
         R"({"title":"Weekly check","instruction":"Look","cadence":"weekly"})", "",
         "Couldn’t save the standing task “Weekly check”", kTasksRefused, "Weekly check",
         [](AgentWorkspace &w) { return lastTitle(w.state().scheduledAgentTasks()); },
         [](AgentWorkspace &w) { return fileText(support(w) / KivAppState::kScheduledTasksFileName); }},
        {"list", "manage_list", R"({"operation":"add","person":"Renée Held","name":"Friends"})", "",
         "Couldn’t save the change to Friends", kDecisionsRefused, "Friends",
         [](AgentWorkspace &w) {
             const auto group = w.state().group(kRenee);
             return group ? group->name : std::string();
         },
         [](AgentWorkspace &w) {
             // Follows the saved link from Renée's handle to her primary group's id and then to
             // its name. A group called Friends that exists without her in it would therefore not
             // pass.
             const auto decisions = decisionsOnDisk(w);
             const auto id = decisions.primaryGroupByHandle.find(kRenee);
             for (const auto &g : decisions.relationshipGroups)
                 if (id != decisions.primaryGroupByHandle.end() && g.id == id->second) return g.name;
             return std::string();
         }},
        {"reminder", "create_reminder",
         R"({"person":"Bob Stone","title":"Call about lunch","dueAt":"2025-03-08T09:00:00Z"})", "",
         "Couldn’t save the reminder for Bob Stone", kDecisionsRefused, "Call about lunch",
         [](AgentWorkspace &w) { return lastTitle(w.state().dispositions().reminders); },
         [](AgentWorkspace &w) { return lastTitle(decisionsOnDisk(w).reminders); }},
        {"task", "add_task", R"({"task":"Call the bank"})", "", "Couldn’t save the task", kDecisionsRefused,
         "Call the bank", [](AgentWorkspace &w) { return lastTitle(w.state().dispositions().manualTasks); },
         [](AgentWorkspace &w) { return lastTitle(decisionsOnDisk(w).manualTasks); }},
        {"morning brief", "set_morning_brief", R"({"enabled":true,"hour":"06:15"})", "",
         "Couldn’t save the morning brief setting", kDecisionsRefused, "on at 375",
         [](AgentWorkspace &w) { return morningBrief(w.state().dispositions()); },
         [](AgentWorkspace &w) { return morningBrief(decisionsOnDisk(w)); }},
    };
    return table;
}

// In the unprivileged child a failed check says what it saw, then gives a distinct code.
int mismatch(int code, const std::string &what, const std::string &seen) {
    // The parent gets just a number back from the child, so the text goes to stderr, where the log
    // keeps it beside the failed row.
    std::cerr << what << ": " << seen << "\n";
    return code;
}

// Whether a child running as "nobody" can make the temporary folder its workspace lives in.
bool canWorkUnprivileged() {
    // The probe creates and removes a temporary folder and returns 0. Any other result means the
    // checks could not run here, and the tests skip instead of failing.
    return lumora::test::runUnprivileged([] {
               const lumora::test::TempDir folder;
               return 0;
           }) == 0;
}

// One row in a workspace of its own, all of it made in the child that runs as "nobody" (so the
// folder's mode bites): no thread of the parent's can hold a lock the child would wait on.
int refusedThenSavedAgain(const Row &row) {
    return lumora::test::runUnprivileged([&row]() -> int {
        AgentWorkspace workspace(lumora::test::handMadeAgentSample, AgentWorkspace::Memory::core);
        Engine engine([&] { return workspace.now(); });
        // The engine writes to the same memory object that the rows' inMemory probes read, so the
        // note can be looked for there after the refusal.
        engine.attachMemory(workspace.stateMemory());
        // Must come before the chmod, because the refusing folder would turn this document away as
        // well. It is made for all rows, though only the rewrite uses its id.
        const auto memo = documents(workspace).create("Memo", "Old body", std::nullopt, std::nullopt,
                                                      std::nullopt, workspace.now());
        // The id exists only now, so it is filled into both the input and the expected content:
        // "Memo v2|New body|||MEMO" ends in the memo's real id.
        const auto withMemo = [&memo](const std::string &text) {
            return brevane::text::replaceAll(text, "MEMO", memo.id);
        };
        const auto use = toolUse(row.tool, withMemo(row.input));
        const std::string content = withMemo(row.content);
        // Joining an empty name leaves the support folder itself, which is how the rows with ""
        // make that folder refuse.
        const auto folder = support(workspace) / row.refusing;
        // 0500 lets the owner list and enter the folder but not create, rename or remove anything
        // in it, so reads still work while a save fails. Root would ignore the mode, hence the
        // unprivileged child.
        if (::chmod(folder.c_str(), 0500) != 0) return 10;
        const auto execution =
            engine.execute(use, workspace.state(), "add it to my list, remind me", {}, true);
        if (execution.status != row.status) return mismatch(11, "status", execution.status);
        // rfind with position 0 tests for a prefix: the model's text must open with the refusal,
        // not mention it further on.
        if (execution.content.text().rfind("Not saved: ", 0) != 0)
            return mismatch(12, "content", execution.content);
        // The same execution, turned into the runtime's form, must also count as failed and carry
        // no receipt, or the run would treat the change as done.
        const auto outcome = Engine::runtimeOutcome(use, execution, {});
        if (outcome.status != brevane::AgentToolStatus::failed || outcome.receipt)
            return mismatch(13, "outcome", outcome.summary);
        if (const auto shown = shownSentence(workspace.state()); shown != row.sentence)
            return mismatch(14, "sentence", shown);
        if (const auto kept = row.inMemory(workspace); kept.find(content) == std::string::npos)
            return mismatch(15, "in memory", kept);
        // Proves that the folder really refused. Without this check a write that went through
        // would make the later Save again look as if it had worked.
        if (const auto disk = row.onDisk(workspace); disk.find(content) != std::string::npos)
            return mismatch(16, "on disk before", disk);

        // The folder has to be writable before saveUnsavedChanges runs, which then has to write
        // the kept change without the tool being called again.
        if (::chmod(folder.c_str(), 0700) != 0) return 17;
        workspace.state().saveUnsavedChanges();
        if (const auto disk = row.onDisk(workspace); disk.find(content) == std::string::npos)
            return mismatch(18, "on disk after", disk);
        // Writing the change is not enough: the kept copy, the decisions error and, just below,
        // the alert must all be gone, or the user would still be told of a problem that is over.
        if (workspace.state().hasUnsavedChanges() || workspace.state().decisionsSaveError())
            return mismatch(19, "still unsaved", workspace.state().decisionsSaveError().value_or(""));
        if (const auto alert = workspace.state().documentError()) return mismatch(20, "alert", *alert);
        return 0;
    });
}

TEST(RefusedWrites, EveryStoreKeepsTheChangeSaysSoAndWritesItOnSaveAgain) {
    if (!canWorkUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user with a folder of its own";
    // Each row runs in a child of its own, and EXPECT lets the loop go on, so one failing store
    // doesn't hide the others. The trace gives the row's name next to the code.
    for (const auto &row : rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(refusedThenSavedAgain(row), 0);
    }
}

// A rewrite kept from a refused save, then a second rewrite once the folder takes writes again:
// the second builds on the kept one (its new title stays) and replaces it, so a later Save again
// cannot bring the older version back over the newer.
TEST(RefusedWrites, AKeptRewriteIsReplacedByTheNextRewrite) {
    if (!canWorkUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user with a folder of its own";
    const int code = lumora::test::runUnprivileged([]() -> int {
        AgentWorkspace workspace;
        Engine engine([&] { return workspace.now(); });
        const auto memo = documents(workspace).create("Memo", "Old body", std::nullopt, std::nullopt,
                                                      std::nullopt, workspace.now());
        // Takes the JSON members without their braces and puts the memo's id in front, so
        // "body":"Third body" becomes an object with documentID and body and no title.
        const auto rewrite = [&](const std::string &fields) {
            return engine.execute(
                toolUse("save_document", R"({"documentID":")" + memo.id + "\"," + fields + "}"),
                workspace.state(), "rewrite the memo", {}, true);
        };
        const auto folder = support(workspace) / "agent-workspace";
        if (::chmod(folder.c_str(), 0500) != 0) return 10;
        // The refused rewrite leaves "Memo v2" in the kept draft while the store still holds
        // "Memo", which is the difference the next rewrite is judged by.
        if (rewrite(R"("title":"Memo v2","body":"Second body")").status != "Couldn’t update that document")
            return 11;
        if (::chmod(folder.c_str(), 0700) != 0) return 12;
        // This call passes no title, so the name in the status can come only from the kept draft;
        // building on the stored document would have given "Memo".
        if (const auto status = rewrite(R"("body":"Third body")").status; status != "Updated “Memo v2”")
            return mismatch(13, "status", status);
        // The successful write must also have dropped the kept draft and its alert, with no Save
        // again needed.
        if (workspace.state().hasUnsavedChanges() || workspace.state().documentError()) return 14;
        // Run on purpose with nothing left to save: had the older draft survived somewhere, this
        // call would write "Second body" over "Third body", and the check below would see it.
        workspace.state().saveUnsavedChanges();
        const auto saved = documents(workspace).document(memo.id);
        if (!saved || saved->title != "Memo v2" || saved->body != "Third body")
            return mismatch(15, "saved", saved ? saved->title + "|" + saved->body : "none");
        return 0;
    });
    EXPECT_EQ(code, 0);
}

} // namespace
