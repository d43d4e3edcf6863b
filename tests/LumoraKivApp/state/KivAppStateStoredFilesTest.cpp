// Stored files as a user's machine may have them: something in a store's place that is not a file
// of ours, a memory note with bytes that are not UTF-8, the leftovers of killed writes, and a
// settings folder that refuses the calendar folder the user chose.
#include "LumoraKivApp/platform/IcsCalendarBackend.hpp"
#include "LumoraKivApp/reminders/KivCalendarStore.hpp"
#include "LumoraKivApp/shell/KivShellModel.hpp"
#include "LumoraKivApp/state/KivCoreNeighbours.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"
#include "tests/support/Folders.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using lumora::test::AppStateEnv;
using lumora::test::namesIn;
using lumora::test::readText;
namespace fs = std::filesystem;
namespace files = brevane::files;

// A launch over settings read from the config folder (so a test can put anything there first)
// and the real agent memory, with the window's frame model.
struct Launch {
    explicit Launch(AppStateEnv &env)
        : defaults(env.paths.configFolder / "defaults.json"),
          telemetry(defaults, lumora::BundleInfo::fromStrings(lumora::test::PassEnv::bundle(nullptr)),
                    "Linux 6.1"),
          services(telemetry) {
        auto neighbours = env.standIns.neighbours();
        neighbours.makeAgentMemory = [](const std::optional<fs::path> &folder) {
            return std::make_unique<lumora::KivAgentMemoryAdapter>(folder);
        };
        state = std::make_unique<KivAppState>(
            env.paths, lumora::KivLaunchFlags::parse({"lumora-kiv"}), [&env] { return env.now; }, services,
            std::move(neighbours));
        shell.setAppState(state.get());
    }

    lumora::UserDefaults defaults;
    lumora::KivTelemetry telemetry;
    lumora::KivPassServices services;
    std::unique_ptr<KivAppState> state;
    KivShellModel shell;
};

// The names in the folder that start with the file's name and ".unreadable-".
std::vector<std::string> keptCopies(const fs::path &file) {
    std::vector<std::string> kept;
    for (const auto &name : namesIn(file.parent_path()))
        if (name.rfind(file.filename().string() + ".unreadable-", 0) == 0) kept.push_back(name);
    return kept;
}

// Changes the file's time to two hours ago, as a leftover of an earlier launch has.
void backdate(const fs::path &path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
}

} // namespace

// Whatever sits in a store's place, the launch neither waits on it nor reads it whole: it moves
// it aside, says where it is kept, and the store writes afresh.
TEST(AppStateStoredFiles, WhatIsNotAStoredFileIsSetAsideAndTold) {
    struct Thing {
        const char *name;
        std::function<bool(const fs::path &)> make;
    };
    const Thing things[] = {
        {"named pipe", [](const fs::path &p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        {"link to /dev/zero", [](const fs::path &p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
        {"folder", [](const fs::path &p) { return fs::create_directory(p); }},
        {"200 MB file",
         [](const fs::path &p) {
             lumora::test::writeText(p, "{}");
             fs::resize_file(p, std::uintmax_t{200} * 1024 * 1024); // sparse
             return true;
         }},
    };
    struct Store {
        const char *name;
        fs::path (*place)(const AppStateEnv &);
    };
    const Store stores[] = {
        {"settings", [](const AppStateEnv &env) { return env.paths.configFolder / "defaults.json"; }},
        {"decisions", [](const AppStateEnv &env) { return env.decisionsFile(); }},
        {"standing tasks",
         [](const AppStateEnv &env) { return env.support() / KivAppState::kScheduledTasksFileName; }},
        {"private channel",
         [](const AppStateEnv &env) { return env.support() / KivAppState::kSelfThreadLedgerFileName; }},
    };
    for (const auto &thing : things) {
        for (const auto &store : stores) {
            SCOPED_TRACE(std::string(thing.name) + " as " + store.name);
            AppStateEnv env;
            const fs::path place = store.place(env);
            files::ensureDirectory(place.parent_path());
            ASSERT_TRUE(thing.make(place));
            const auto type = fs::symlink_status(place).type();

            Launch launch(env);
            const auto kept = keptCopies(place);
            ASSERT_EQ(kept.size(), 1u);
            const fs::path copy = place.parent_path() / kept.front();
            EXPECT_EQ(fs::symlink_status(copy).type(), type);
            EXPECT_FALSE(fs::exists(fs::symlink_status(place)));
            EXPECT_TRUE(launch.shell.decisionsNotice().contains(QString::fromStdString(copy.string())))
                << launch.shell.decisionsNotice().toStdString();

            // Every store writes afresh, none refused.
            launch.defaults.setString("k", "v");
            launch.state->saveDispositions();
            ASSERT_TRUE(
                launch.state->addScheduledTask({"0F8C7D2E-5B1A-4C3D-9E8F-000000000001", "Task", "Check",
                                                "daily", std::nullopt, env.now, env.now, std::nullopt}));
            EXPECT_FALSE(launch.state->hasUnsavedChanges());
            EXPECT_FALSE(launch.state->decisionsSaveError());
            EXPECT_EQ(lumora::UserDefaults(launch.defaults.file()).string("k"), "v");
            EXPECT_EQ(keptCopies(place), kept);
            launch.shell.dismissDecisionsNotice();
            EXPECT_TRUE(launch.shell.decisionsNotice().isEmpty());
        }
    }
}

// Three facts, one with a Latin-1 byte: the note reads with U+FFFD in its place, a new fact is
// added below all three, and the original bytes are kept aside and told.
TEST(AppStateStoredFiles, AMemoryNoteWithLatin1BytesKeepsItsFactsAndIsTold) {
    AppStateEnv env;
    const fs::path folder = env.support() / "agent-memory";
    const std::string original =
        "- [2025-01-01] Lives in K\xF6ln\n- [2025-01-02] Has a dog\n- [2025-01-03] Runs";
    AppStateEnv::write(folder / "me.md", original);
    Launch launch(env);
    auto &memory = dynamic_cast<lumora::KivAgentMemoryAdapter &>(launch.state->agentMemory()).memory();
    const std::string shown =
        "- [2025-01-01] Lives in K\uFFFDln\n- [2025-01-02] Has a dog\n- [2025-01-03] Runs";
    EXPECT_EQ(memory.note(std::nullopt), shown);
    EXPECT_TRUE(launch.shell.decisionsNotice().isEmpty());

    ASSERT_EQ(memory.remember(std::nullopt, "Drinks tea", env.now),
              brevane::KivAgentMemory::Remembered::saved);
    EXPECT_EQ(brevane::KivAgentMemory(folder).note(std::nullopt),
              shown + "\n- [" + brevane::dates::dayString(env.now) + "] Drinks tea");
    const auto kept = keptCopies(folder / "me.md");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readText(folder / kept.front()), original);
    EXPECT_TRUE(
        launch.shell.decisionsNotice().contains(QString::fromStdString((folder / kept.front()).string())))
        << launch.shell.decisionsNotice().toStdString();
}

// The temporary files of writes a killed launch left go at the next launch; a file of the user's,
// one only named alike and one a write may still be using stay.
TEST(AppStateStoredFiles, LeftoversOfKilledWritesGoAtLaunch) {
    AppStateEnv env;
    const std::string suffix = ".tmp-0123456789abcdef";
    const fs::path memory = env.support() / "agent-memory";
    const std::vector<fs::path> leftovers = {
        env.support() / (".work-decisions.json" + suffix), memory / (".me.md" + suffix),
        memory / "people" / (".x.md" + suffix), env.paths.configFolder / (".defaults.json" + suffix)};
    const std::vector<fs::path> others = {env.support() / "notes.txt",
                                          env.support() / ".work-decisions.json.tmp-partial"};
    for (const auto &path : leftovers)
        AppStateEnv::write(path, "[]");
    for (const auto &path : others)
        AppStateEnv::write(path, "[]");
    for (const auto &path : leftovers)
        backdate(path);
    for (const auto &path : others)
        backdate(path);
    const fs::path fresh = env.support() / (".scheduled-agent-tasks.json" + suffix);
    AppStateEnv::write(fresh, "[]");
    // A day ahead of the clock (set back since it was written): no write is under way there.
    const fs::path ahead = env.paths.tempBase.parent_path() / (".kept-changes.json" + suffix);
    AppStateEnv::write(ahead, "[]");
    fs::last_write_time(ahead, fs::file_time_type::clock::now() + std::chrono::hours(24));

    auto state = env.make();
    for (const auto &path : leftovers)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto &path : others)
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(ahead));
}

// Choose Folder while the settings cannot be written: the calendar uses the folder at once, the
// window says the change is kept, nothing ends the process, and Save again writes it once the
// folder takes writes (or the disk has room).
TEST(AppStateStoredFiles, ACalendarFolderTheSettingsRefuseIsKeptAndSaid) {
    struct Case {
        const char *name;
        bool fullDisk; // else the config folder refuses writes
    };
    for (const Case c : {Case{"folder refuses writes", false}, Case{"disk full", true}}) {
        SCOPED_TRACE(c.name);
        const auto body = [c]() -> int {
            AppStateEnv env;
            files::ensureDirectory(env.paths.configFolder);
            Launch launch(env);
            lumora::IcsCalendarBackend backend(launch.defaults, {});
            KivCalendarStore calendar(backend);
            launch.state->attachCalendar(calendar);
            const fs::path folder = env.dir / "calendars";
            fs::create_directory(folder);

            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            const lumora::test::WritableAgain writable{env.paths.configFolder};
            if (c.fullDisk) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit full{16, limit.rlim_max};
                if (::setrlimit(RLIMIT_FSIZE, &full) != 0) return 20;
            } else if (::chmod(env.paths.configFolder.c_str(), 0500) != 0) {
                return 21;
            }
            calendar.connectCalendar();
            calendar.chooseFolder(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
            if (backend.folder() != folder) return 1;
            using Store = KivAppState::Store;
            if (!lumora::test::processUntil([&] { return launch.state->holdsUnsaved(Store::settings); }))
                return 2;
            if (launch.state->documentError().value_or("").find("couldn't save your settings") ==
                std::string::npos)
                return 3;
            if (lumora::UserDefaults(launch.defaults.file()).string(lumora::IcsCalendarBackend::kFolderKey))
                return 4;

            if (c.fullDisk ? ::setrlimit(RLIMIT_FSIZE, &limit) != 0
                           : ::chmod(env.paths.configFolder.c_str(), 0700) != 0)
                return 22;
            launch.state->saveUnsavedChanges();
            if (launch.state->hasUnsavedChanges()) return 5;
            if (lumora::UserDefaults(launch.defaults.file()).string(lumora::IcsCalendarBackend::kFolderKey) !=
                folder.string())
                return 6;
            return 0;
        };
        const int code = c.fullDisk ? lumora::test::runInChild(body) : lumora::test::asNobodyWhenRoot(body);
        if (code < 0 && !c.fullDisk) GTEST_SKIP() << "cannot run as an unprivileged user";
        EXPECT_EQ(code, 0);
    }
}
