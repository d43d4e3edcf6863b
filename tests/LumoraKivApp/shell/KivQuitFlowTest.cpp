// The one quit over a real state whose folders refuse writes (run as "nobody" when root): a
// list, a standing task, a drafted document, an editor edit and a memory fact are kept; Quit
// asks and says what would be lost, Save again writes once the folder takes it, and a session's
// end (a real SIGTERM through the signal pipe) keeps them in a recovery file the next launch
// offers and applies over whatever the stores hold by then.
#include "LumoraKivApp/shell/KivQuitFlow.hpp"
#include "LumoraKivApp/documents/KivDocumentEditorModel.hpp"
#include "LumoraKivApp/platform/IcsCalendarBackend.hpp"
#include "LumoraKivApp/platform/KivTerminationSignal.hpp"
#include "tests/LumoraKivApp/documents/DocumentsTestEnv.hpp"
#include "tests/support/AgentWorkspace.hpp"
#include "tests/support/QmlPageHarness.hpp"

#include "Brevane/intelligence/KivAgentMemory.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace lumora::test;
namespace fs = std::filesystem;

constexpr const char *kListName = "Owed a call";

brevane::KivScheduledAgentTask standingTask(brevane::Date now) {
    return {"6F1B1A52-0000-4000-8000-00000000AAAA",
            "Weekly check",
            "Look at open loops",
            "weekly",
            std::nullopt,
            now,
            now.adding(3600),
            std::nullopt};
}

bool hasList(const KivAppState &state, const std::string &name) {
    const auto &lists = state.dispositions().savedSmartLists;
    return std::any_of(lists.begin(), lists.end(), [&](const auto &l) { return l.name == name; });
}

// A session's end as the system sends it: a real SIGTERM through the signal pipe. Where the
// recovery file went.
std::optional<fs::path> logout(KivAppState &state) {
    KivQuitFlow flow(state);
    bool quit = false;
    flow.quit = [&] { quit = true; };
    // No backstop here: the test process goes on after the signal.
    flow.watchTermination(lumora::KivTerminationSignal::install(std::chrono::seconds(0)));
    ::raise(SIGTERM);
    if (!processUntil([&] { return quit; })) return std::nullopt;
    return flow.recoveryFile();
}

// The five kinds of change, each refused by its folder and kept.
struct RefusedWorkspace {
    RefusedWorkspace() : workspace(handMadeAgentSample, AgentWorkspace::Memory::core) {
        auto &state = workspace.state();
        document = addDocument(state, "Plan", "First words");
        editor.setAppState(&state);
        editor.setDocumentID(QString::fromStdString(document.id));
        refuse(0500);
        state.createSmartList(kListName, "people I owe a call", std::vector<std::string>{"+15551230001"});
        state.addScheduledTask(standingTask(workspace.now()));
        state.saveDraftedDocument(
            {"Drafted", "A draft", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false});
        editor.setBody(QStringLiteral("Edited words"));
        editor.flush();
        workspace.stateMemory().remember(std::nullopt, "Prefers tea", workspace.now());
    }
    ~RefusedWorkspace() { refuse(0700); }
    // The support folder and the store folders in it.
    void refuse(::mode_t mode) const {
        const auto support = workspace.env.support();
        for (const auto &folder : {support / "agent-memory", documentsFolder(support), support})
            ::chmod(folder.c_str(), mode);
    }
    // What a launch over the same folders finds in the files: the five changes, with `tasks` as
    // the standing tasks.
    bool allOnDisk(KivAppState &state,
                   std::optional<std::vector<brevane::KivScheduledAgentTask>> tasks = {}) {
        const bool list = hasList(state, kListName);
        const bool task =
            state.scheduledAgentTasks() == tasks.value_or(std::vector{standingTask(workspace.now())});
        const auto onDisk = stored(workspace.env.support(), document.id);
        const bool edit = onDisk && onDisk->body == "Edited words" && onDisk->editedByUser;
        const auto documents = state.documents().list();
        const bool drafted = std::any_of(documents.begin(), documents.end(), [](const auto &d) {
            return d.title == "Drafted" && d.body == "A draft";
        });
        brevane::KivAgentMemory memory(brevane::KivAgentMemory::defaultDirectory(workspace.env.paths));
        const bool fact = memory.note(std::nullopt).find("Prefers tea") != std::string::npos;
        return list && task && edit && drafted && fact && !state.hasUnsavedChanges();
    }

    AgentWorkspace workspace;
    brevane::KivDocument document;
    KivDocumentEditorModel editor;
};

// A main thread stuck in a system call the signal restarts (opening a named pipe no one writes)
// never reads the pipe; the backstop still ends the process.
TEST(KivQuitFlow, ASignalEndsAProcessStuckInASystemCall) {
    const TempDir dir;
    const auto pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        lumora::KivTerminationSignal::install(std::chrono::seconds(1));
        ::raise(SIGTERM);
        ::open(pipe.c_str(), O_RDONLY);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself";
    EXPECT_EQ(WTERMSIG(status), SIGALRM);
}

TEST(KivQuitFlow, QuitAsksAboutEveryKeptChangeAndSaveAgainWritesThem) {
    const int code = asNobodyWhenRoot([] {
        RefusedWorkspace refused;
        auto &state = refused.workspace.state();
        if (!state.hasUnsavedChanges()) return 10;
        KivQuitFlow flow(state);
        int quits = 0;
        int shown = 0;
        flow.quit = [&] { ++quits; };
        flow.showQuestion = [&] { ++shown; };
        flow.requestQuit();
        if (quits != 0 || !flow.asking() || shown != 1) return 11;
        const auto text = flow.lossText().toStdString();
        for (const char *part : {"your lists, reminders and decisions", "your standing tasks", "2 documents",
                                 "agent\u2019s memory", "will be lost"})
            if (text.find(part) == std::string::npos) return 12;
        // Still refused: still asking, nothing ends.
        flow.saveAgain();
        if (quits != 0 || !flow.asking()) return 13;
        // The window closing without a tray is the same question.
        if (flow.mayClose()) return 14;
        refused.refuse(0700);
        flow.saveAgain();
        if (quits != 1 || flow.asking()) return 15;
        return refused.allOnDisk(refused.workspace.relaunch()) ? 0 : 16;
    });
    if (code == -1 && runningAsRoot()) GTEST_SKIP() << "could not drop to an unprivileged user";
    EXPECT_EQ(code, 0);
}

TEST(KivQuitFlow, QuitAnywayEndsAndNothingKeptEndsAtOnce) {
    AgentWorkspace workspace;
    KivQuitFlow flow(workspace.state());
    int quits = 0;
    flow.quit = [&] { ++quits; };
    flow.requestQuit();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(flow.asking());
    EXPECT_TRUE(flow.mayClose());
    flow.quitAnyway();
    EXPECT_EQ(quits, 2);
}

TEST(KivQuitFlow, ASessionsEndKeepsWhatIsRefusedForTheNextLaunch) {
    const int code = asNobodyWhenRoot([] {
        RefusedWorkspace refused;
        auto &state = refused.workspace.state();
        // The support folder refuses: the file goes to the next place that takes it.
        const auto kept = logout(state);
        const auto &paths = refused.workspace.env.paths;
        if (!kept || kept->parent_path() != paths.configFolder) return 11;
        refused.refuse(0700);

        auto &next = refused.workspace.relaunch();
        const auto offer = next.recoveryOffer().toStdString();
        if (offer.find("your standing tasks") == std::string::npos ||
            offer.find(kept->string()) == std::string::npos)
            return 12;
        next.restoreRecovered();
        if (!next.recoveryOffer().isEmpty() || fs::exists(*kept)) return 13;
        if (!refused.allOnDisk(next)) return 14;
        // Offered once: the launch after finds nothing.
        return refused.workspace.relaunch().recoveryOffer().isEmpty() ? 0 : 15;
    });
    if (code == -1 && runningAsRoot()) GTEST_SKIP() << "could not drop to an unprivileged user";
    EXPECT_EQ(code, 0);
}

// Restores over stores that moved on: a second session's end before the restore keeps its own
// file and both are applied, the later change of one item winning; what was made after the
// session's end stays; a restore the folder refuses keeps the file until the saves go through.
TEST(KivQuitFlow, TwoSessionEndsBeforeARestoreAreBothKeptAndApplied) {
    const int code = asNobodyWhenRoot([] {
        RefusedWorkspace refused;
        const auto first = logout(refused.workspace.state());
        if (!first) return 10;
        const auto firstBytes = readText(*first);
        // Relaunched over the same refusing folders; the offer is left unanswered.
        auto &second = refused.workspace.relaunch();
        if (second.recoveryOffer().isEmpty()) return 11;
        second.createSmartList("Second list", "people to thank", std::vector<std::string>{"+15551230003"});
        auto moved = standingTask(refused.workspace.now());
        moved.title = "Weekly check, moved";
        second.addScheduledTask(moved);
        const auto again = logout(second);
        if (!again || *again == *first || readText(*first) != firstBytes) return 12;

        refused.refuse(0700);
        auto &third = refused.workspace.relaunch();
        const auto offer = third.recoveryOffer().toStdString();
        if (offer.find(first->string()) == std::string::npos ||
            offer.find(again->string()) == std::string::npos)
            return 13;
        third.restoreRecovered();
        if (fs::exists(*first) || fs::exists(*again)) return 14;
        auto &fourth = refused.workspace.relaunch();
        if (!refused.allOnDisk(fourth, std::vector{moved}) || !hasList(fourth, "Second list")) return 15;
        return fourth.recoveryOffer().isEmpty() ? 0 : 16;
    });
    if (code == -1 && runningAsRoot()) GTEST_SKIP() << "could not drop to an unprivileged user";
    EXPECT_EQ(code, 0);
}

TEST(KivQuitFlow, ARestoreKeepsWhatWasMadeSince) {
    const int code = asNobodyWhenRoot([] {
        RefusedWorkspace refused;
        if (!logout(refused.workspace.state())) return 10;
        refused.refuse(0700);
        auto &next = refused.workspace.relaunch();
        next.createSmartList("Made later", "people met since", std::vector<std::string>{"+15551230004"});
        auto later = standingTask(refused.workspace.now());
        later.id = "6F1B1A52-0000-4000-8000-00000000BBBB";
        later.title = "Made later";
        next.addScheduledTask(later);
        refused.workspace.stateMemory().remember(std::nullopt, "Walks at noon", refused.workspace.now());
        next.restoreRecovered();
        auto &after = refused.workspace.relaunch();
        if (!hasList(after, "Made later")) return 11;
        if (refused.workspace.stateMemory().note(std::nullopt).find("Walks at noon") == std::string::npos)
            return 13;
        return refused.allOnDisk(after, std::vector{later, standingTask(refused.workspace.now())}) ? 0 : 12;
    });
    if (code == -1 && runningAsRoot()) GTEST_SKIP() << "could not drop to an unprivileged user";
    EXPECT_EQ(code, 0);
}

TEST(KivQuitFlow, ARestoreTheFolderRefusesKeepsTheFileUntilTheSavesGoThrough) {
    const int code = asNobodyWhenRoot([] {
        RefusedWorkspace refused;
        const auto file = logout(refused.workspace.state());
        if (!file) return 10;
        auto &next = refused.workspace.relaunch();
        next.restoreRecovered();
        if (!fs::exists(*file) || !next.hasUnsavedChanges() || !next.recoveryOffer().isEmpty()) return 11;
        if (next.documentError().value_or("").find(file->string()) == std::string::npos) return 12;
        refused.refuse(0700);
        next.saveUnsavedChanges();
        if (fs::exists(*file)) return 13;
        auto &after = refused.workspace.relaunch();
        return refused.allOnDisk(after) && after.recoveryOffer().isEmpty() ? 0 : 14;
    });
    if (code == -1 && runningAsRoot()) GTEST_SKIP() << "could not drop to an unprivileged user";
    EXPECT_EQ(code, 0);
}

// A settings write the folder refuses (the calendar's folder) is named by the question, kept in
// the recovery file, offered, and restored over a settings file that moved on.
TEST(KivQuitFlow, AKeptSettingIsAskedAboutKeptInTheFileAndRestored) {
    const int code = asNobodyWhenRoot([] {
        AgentWorkspace workspace;
        auto &defaults = workspace.env.pass.defaults;
        const WritableAgain writable{workspace.env.pass.dir.path()};
        ::chmod(writable.folder.c_str(), 0500);
        const std::string key(lumora::IcsCalendarBackend::kFolderKey);
        defaults.setString(key, "/home/u/Calendars");
        auto &state = workspace.state();
        if (!processUntil([&] { return state.hasUnsavedChanges(); })) return 10;
        {
            KivQuitFlow flow(state);
            flow.quit = [] {};
            flow.requestQuit();
            if (!flow.asking() || !flow.lossText().contains(QStringLiteral("your settings"))) return 11;
        }
        const auto file = logout(state);
        if (!file) return 12;
        const auto kept = lumora::KivKeptChanges::decode(readText(*file));
        if (!kept || !kept->settings || kept->settings->kept.find("/home/u/Calendars") == std::string::npos)
            return 13;

        // The next launch's settings file: without the kept one, with one set since.
        ::chmod(writable.folder.c_str(), 0700);
        defaults.remove(key);
        defaults.setString("lumoraKivSetSince", "yes");
        auto &next = workspace.relaunch();
        if (!next.recoveryOffer().contains(QStringLiteral("your settings"))) return 14;
        next.restoreRecovered();
        if (defaults.string(key) != "/home/u/Calendars" || defaults.string("lumoraKivSetSince") != "yes")
            return 15;
        const auto onDisk = readText(defaults.file());
        if (onDisk.find("/home/u/Calendars") == std::string::npos || fs::exists(*file)) return 16;
        return next.hasUnsavedChanges() ? 17 : 0;
    });
    if (code == -1 && runningAsRoot()) GTEST_SKIP() << "could not drop to an unprivileged user";
    EXPECT_EQ(code, 0);
}

TEST(KivQuitFlow, ADiscardedRecoveryIsGoneAndAnUnreadableOneIsSetAside) {
    AgentWorkspace workspace;
    const auto &paths = workspace.env.paths;
    lumora::KivKeptChanges changes;
    changes.documents.push_back(
        {"Kept", "words", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false});
    const auto file = lumora::KivKeptChanges::writeRecovery(changes, paths);
    ASSERT_TRUE(file);
    auto &state = workspace.relaunch();
    EXPECT_NE(state.recoveryOffer().toStdString().find("the document \u201cKept\u201d"), std::string::npos);
    state.discardRecovered();
    EXPECT_TRUE(state.recoveryOffer().isEmpty());
    EXPECT_FALSE(fs::exists(*file));
    EXPECT_TRUE(state.documentList().empty());

    // What is not offered is named in the set-aside notice; a later version's file stays for it.
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> make;
        bool leftInPlace;
    };
    const std::vector<Case> cases = {
        {"not a recovery file", [](const fs::path &f) { writeText(f, "{not json"); }, false},
        {"a later version's",
         [](const fs::path &f) { writeText(f, R"({"version":2,"documents":[{"title":"P","body":"w"}]})"); },
         true},
        {"a named pipe", [](const fs::path &f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
        {"larger than any recovery file",
         [](const fs::path &f) {
             writeText(f, "{}");
             fs::resize_file(f, std::uintmax_t{1} << 32U);
         },
         false},
    };
    for (const auto &c : cases) {
        c.make(*file);
        const auto &relaunched = workspace.relaunch();
        EXPECT_TRUE(relaunched.recoveryOffer().isEmpty()) << c.name;
        EXPECT_EQ(fs::exists(fs::symlink_status(*file)), c.leftInPlace) << c.name;
        const auto &setAside = relaunched.setAsideFiles();
        EXPECT_TRUE(std::any_of(setAside.begin(), setAside.end(),
                                [&](const auto &f) {
                                    return f.original == *file &&
                                           f.sentence.find(file->string()) != std::string::npos;
                                }))
            << c.name << " is not said";
        fs::remove(*file);
    }
}

// A session's end killed during the recovery write leaves the writer's temporary in whichever
// place took it; the next launch removes ours from each.
TEST(KivQuitFlow, RecoveryTemporariesInEveryPlaceGoAtLaunch) {
    AgentWorkspace workspace;
    const auto &paths = workspace.env.paths;
    const std::vector<fs::path> temporaries = {
        paths.supportFolder / ".kept-changes.json.tmp-0123456789abcdef",
        paths.configFolder / ".kept-changes-2.json.tmp-0123456789abcdef",
        paths.tempBase.parent_path() / ".kept-changes.json.tmp-0123456789abcdef",
        paths.home / "..lumora-kiv-kept-changes.json.tmp-0123456789abcdef",
        paths.home / "...lumora-kiv-kept-changes-3.json.tmp-0123456789abcdef.tmp-fedcba9876543210"};
    for (const auto &file : temporaries) {
        fs::create_directories(file.parent_path());
        writeText(file, R"({"version":1,"documents":[{"title":"T","body":"words"}]})");
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(48));
    }
    // Another program's temporary in the home folder is not ours.
    const auto other = paths.home / ".other.json.tmp-0123456789abcdef";
    writeText(other, "theirs");
    fs::last_write_time(other, fs::file_time_type::clock::now() - std::chrono::hours(48));
    workspace.relaunch();
    for (const auto &file : temporaries)
        EXPECT_FALSE(fs::exists(file)) << file << " is left";
    EXPECT_TRUE(fs::exists(other));
}

// The question on the real window: a kit alert that names what would be lost; Save Again keeps
// it up while the write is still refused and ends once it goes through; Escape keeps Ostrel open;
// Quit Anyway ends. The recovery offer is a kit alert too.
TEST(KivQuitFlow, TheWindowAsksWithAKitAlert) {
    guiApp();
    QmlPageHarness harness(QStringList{});
    auto &state = harness.state();
    KivQuitFlow flow(state);
    int quits = 0;
    flow.quit = [&] { ++quits; };
    ASSERT_TRUE(harness.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml"),
                             {{QStringLiteral("quitFlow"), QVariant::fromValue(&flow)}}));
    // A folder where the decisions file goes refuses the write, even to root.
    const auto decisions = harness.paths().supportFolder / "work-decisions.json";
    fs::remove(decisions);
    fs::create_directories(decisions / "in-the-way");
    state.createSmartList(kListName, "people I owe a call", std::vector<std::string>{"+15551230001"});
    ASSERT_TRUE(state.hasUnsavedChanges());

    flow.requestQuit();
    ASSERT_TRUE(harness.until([&] { return harness.isVisible(QStringLiteral("quitAlertText")); }));
    const auto text =
        harness.find(QStringLiteral("quitAlertText"))->property("text").toString().toStdString();
    EXPECT_NE(text.find("your lists, reminders and decisions"), std::string::npos);
    EXPECT_TRUE(harness.ruleBreaches().isEmpty()) << harness.ruleBreaches().join('\n').toStdString();
    ASSERT_TRUE(harness.click(QStringLiteral("quitSaveAgainButton")));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(harness.isVisible(QStringLiteral("quitAlertText")));

    QTest::keyClick(harness.window(), Qt::Key_Escape);
    ASSERT_TRUE(harness.until([&] { return !flow.asking() && harness.popupsAtRest(); }));
    EXPECT_EQ(quits, 0);

    flow.requestQuit();
    ASSERT_TRUE(harness.until([&] { return harness.isVisible(QStringLiteral("quitAnywayButton")); }));
    ASSERT_TRUE(harness.click(QStringLiteral("quitAnywayButton")));
    EXPECT_EQ(quits, 1);

    flow.requestQuit();
    ASSERT_TRUE(harness.until([&] { return harness.isVisible(QStringLiteral("quitSaveAgainButton")); }));
    fs::remove_all(decisions);
    ASSERT_TRUE(harness.click(QStringLiteral("quitSaveAgainButton")));
    EXPECT_EQ(quits, 2);
    EXPECT_FALSE(state.hasUnsavedChanges());
    EXPECT_TRUE(harness.until([&] { return !harness.isVisible(QStringLiteral("quitAlertText")); }));
    EXPECT_EQ(harness.warnings().join('\n').toStdString(), "");
}

TEST(KivQuitFlow, TheRecoveryOfferIsAKitAlertThatRestores) {
    guiApp();
    AgentWorkspace workspace;
    lumora::KivKeptChanges changes;
    changes.documents.push_back(
        {"Kept", "words", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false});
    ASSERT_TRUE(lumora::KivKeptChanges::writeRecovery(changes, workspace.env.paths));
    auto &state = workspace.relaunch();
    QmlPageHarness harness(QStringList{});
    ASSERT_TRUE(harness.load(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml"),
                             {{QStringLiteral("appState"), QVariant::fromValue(&state)}}));
    ASSERT_TRUE(harness.until([&] { return harness.isVisible(QStringLiteral("recoveryRestoreButton")); }));
    const auto text = harness.find(QStringLiteral("recoveryAlertText"))->property("text").toString();
    EXPECT_TRUE(text.contains(QStringLiteral("the document \u201cKept\u201d")));
    ASSERT_TRUE(harness.click(QStringLiteral("recoveryRestoreButton")));
    EXPECT_TRUE(harness.until([&] { return !harness.isVisible(QStringLiteral("recoveryAlertText")); }));
    ASSERT_EQ(state.documentList().size(), 1U);
    EXPECT_EQ(state.documentList().front().body, "words");
    EXPECT_EQ(harness.warnings().join('\n').toStdString(), "");
}

} // namespace
