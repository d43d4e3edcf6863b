// One copy per home, with real processes: the application built for this tree (lumora-kiv) is
// launched on a temporary home beside a copy that holds the lock, hands over and ends; a copy
// ended by SIGTERM ends through its quit, and one killed leaves nothing that blocks the next.
#include "LumoraKivApp/platform/KivInstanceLock.hpp"
#include "LumoraKivApp/shell/KivInstanceHandover.hpp"
#include "tests/support/AgentWorkspace.hpp"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace lumora::test;
namespace fs = std::filesystem;
using Outcome = lumora::KivInstanceLock::Outcome;

const fs::path kApp = fs::path(LUMORA_BIN_DIR) / "lumora-kiv";

// The environment that makes the application's folders those of PlatformPaths::rootedAt(home).
QProcessEnvironment homeEnvironment(const fs::path &home) {
    auto environment = QProcessEnvironment::systemEnvironment();
    const auto set = [&](const char *name, const fs::path &path) {
        environment.insert(QString::fromUtf8(name), QString::fromStdString(path.string()));
    };
    set("HOME", home);
    set("XDG_DATA_HOME", home / ".local/share");
    set("XDG_CONFIG_HOME", home / ".config");
    set("XDG_CACHE_HOME", home / ".cache");
    set("XDG_RUNTIME_DIR", home / "run");
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Sets this process's runtime folder to the home's, so the handover name is the one the
// launched copies compute.
struct Home {
    explicit Home(fs::path root) : path(std::move(root)) {
        fs::create_directories(path / "run");
        ::chmod((path / "run").c_str(), 0700);
        runtime = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", (path / "run").c_str());
        paths = brevane::PlatformPaths::rootedAt(path);
        name = QString::fromStdString(lumora::KivInstanceLock::handoverName(paths));
    }
    std::unique_ptr<QProcess> launch() const {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(homeEnvironment(path));
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QString::fromStdString(kApp.string()), {});
        return process;
    }
    fs::path path;
    std::unique_ptr<ScopedEnv> runtime;
    brevane::PlatformPaths paths;
    QString name;
};

// Runs the event loop (this process may be the copy that answers) until the process ends.
bool ended(QProcess &process) {
    const QDeadlineTimer deadline(60'000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForFinished(10);
    }
    return process.state() == QProcess::NotRunning;
}

TEST(KivInstance, ASecondLaunchHandsOverAndTheFirstCopysChangesSurvive) {
    if (!fs::exists(kApp)) GTEST_SKIP() << "lumora-kiv is not built in " << LUMORA_BIN_DIR;
    AgentWorkspace workspace;
    Home home(workspace.env.dir.path());
    // This process is the home's first copy.
    lumora::KivInstanceLock lock(home.paths);
    ASSERT_EQ(lock.outcome(), Outcome::held);
    int shown = 0;
    KivInstanceHandover handover(home.name, [&] { ++shown; });
    ASSERT_TRUE(handover.listening());
    auto &state = workspace.state();
    state.createSmartList("Made before", "people I owe", std::vector<std::string>{"+15551230001"});

    auto second = home.launch();
    ASSERT_TRUE(ended(*second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(shown, 1);
    // The user goes on in the window the second launch brought up.
    state.createSmartList("Made after", "people who wait", std::vector<std::string>{"bob@example.com"});

    auto &next = workspace.relaunch();
    std::set<std::string> names;
    for (const auto &list : next.dispositions().savedSmartLists)
        names.insert(list.name);
    EXPECT_TRUE(names.contains("Made before"));
    EXPECT_TRUE(names.contains("Made after"));
}

TEST(KivInstance, TheRunningCopyAnswersEndsOnSigtermAndAKilledOneBlocksNothing) {
    if (!fs::exists(kApp)) GTEST_SKIP() << "lumora-kiv is not built in " << LUMORA_BIN_DIR;
    guiApp();
    TempDir dir;
    Home home(dir.path());
    auto first = home.launch();
    // Answering is the sign the first copy holds the lock and listens.
    ASSERT_TRUE(KivInstanceHandover::handOver(home.name, 60'000));
    EXPECT_EQ(lumora::KivInstanceLock(home.paths).outcome(), Outcome::heldElsewhere);
    auto second = home.launch();
    ASSERT_TRUE(ended(*second));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    // A session's end goes through the quit: a normal exit, not death by the signal.
    first->terminate();
    ASSERT_TRUE(ended(*first));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);

    auto killed = home.launch();
    ASSERT_TRUE(KivInstanceHandover::handOver(home.name, 60'000));
    killed->kill();
    ASSERT_TRUE(ended(*killed));
    // Its lock went with it, and the socket it left is taken over.
    lumora::KivInstanceLock lock(home.paths);
    EXPECT_EQ(lock.outcome(), Outcome::held);
    int shown = 0;
    KivInstanceHandover handover(home.name, [&] { ++shown; });
    EXPECT_TRUE(handover.listening());
}

TEST(KivInstance, TwoHomesHaveTwoLocksAndTwoNames) {
    TempDir a;
    TempDir b;
    const auto pathsA = brevane::PlatformPaths::rootedAt(a.path());
    const auto pathsB = brevane::PlatformPaths::rootedAt(b.path());
    lumora::KivInstanceLock lockA(pathsA);
    lumora::KivInstanceLock lockB(pathsB);
    EXPECT_EQ(lockA.outcome(), Outcome::held);
    EXPECT_EQ(lockB.outcome(), Outcome::held);
    EXPECT_EQ(lumora::KivInstanceLock(pathsA).outcome(), Outcome::heldElsewhere);
    EXPECT_NE(lumora::KivInstanceLock::handoverName(pathsA), lumora::KivInstanceLock::handoverName(pathsB));
}

// A copy that could lock only the settings folder's file (the support folder took none) still
// keeps out a copy launched once the support folder takes its own.
TEST(KivInstance, ACopyLockedInOneFolderKeepsOutACopyLockingTheOther) {
    TempDir home;
    const auto paths = brevane::PlatformPaths::rootedAt(home.path());
    const auto supportLock = paths.supportFolder / lumora::KivInstanceLock::kFileName;
    fs::create_directories(supportLock); // a folder where the lock file goes: not locked on
    lumora::KivInstanceLock first(paths);
    ASSERT_EQ(first.outcome(), Outcome::held);
    fs::remove(supportLock);
    EXPECT_EQ(lumora::KivInstanceLock(paths).outcome(), Outcome::heldElsewhere);
}

} // namespace
