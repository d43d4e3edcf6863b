// One copy per home, with real processes: the application built for this tree (lumora-kiv) is
// launched on a temporary home beside a copy that holds the lock, hands over and ends; a copy
// ended by SIGTERM ends through its quit, and one killed leaves nothing that blocks the next. A
// copy waiting to hand over ends on a signal, and one whose copy does not answer says so in a
// window while it asks. The handover's socket lies in a folder only this user may enter, and
// neither side talks to another user's process. A lock that cannot be taken is said.
#include "LumoraKivApp/platform/KivInstanceLock.hpp"
#include "LumoraKivApp/shell/KivAppHome.hpp"
#include "LumoraKivApp/shell/KivAppParts.hpp"
#include "LumoraKivApp/shell/KivInstanceHandover.hpp"
#include "LumoraKivApp/shell/KivInstanceWait.hpp"
#include "tests/support/AgentWorkspace.hpp"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWindow>

#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace lumora::test;
namespace fs = std::filesystem;
using Outcome = lumora::KivInstanceLock::Outcome;

const fs::path kApp = fs::path(LUMORA_BIN_DIR) / "lumora-kiv";

// Removes a folder the test made outside its temporary one.
struct ScopedRemoval {
    explicit ScopedRemoval(fs::path folder) : path(std::move(folder)) {}
    ~ScopedRemoval() {
        std::error_code ec;
        if (path.parent_path() == "/tmp") fs::remove_all(path, ec);
    }
    ScopedRemoval(const ScopedRemoval &) = delete;
    ScopedRemoval &operator=(const ScopedRemoval &) = delete;
    fs::path path;
};

// The environment that makes the application's folders those of PlatformPaths::rootedAt(home);
// without a runtime folder when `runtime` is none.
QProcessEnvironment homeEnvironment(const fs::path &home, const std::optional<fs::path> &runtime) {
    auto environment = QProcessEnvironment::systemEnvironment();
    const auto set = [&](const char *name, const fs::path &path) {
        environment.insert(QString::fromUtf8(name), QString::fromStdString(path.string()));
    };
    set("HOME", home);
    set("XDG_DATA_HOME", home / ".local/share");
    set("XDG_CONFIG_HOME", home / ".config");
    set("XDG_CACHE_HOME", home / ".cache");
    if (runtime)
        set("XDG_RUNTIME_DIR", *runtime);
    else
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Sets this process's runtime folder to the home's (or none), so the handover name is the one the
// launched copies compute.
struct Home {
    explicit Home(fs::path root, bool withRuntime = true) : path(std::move(root)), hasRuntime(withRuntime) {
        fs::create_directories(path / "run");
        ::chmod((path / "run").c_str(), 0700);
        runtime =
            std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", hasRuntime ? (path / "run").c_str() : nullptr);
        paths = brevane::PlatformPaths::rootedAt(path);
        name = QString::fromStdString(lumora::KivInstanceLock::handoverName(paths).value_or(""));
    }
    std::unique_ptr<QProcess> launch() const {
        return launchWith(hasRuntime ? std::optional(path / "run") : std::nullopt);
    }
    // A launch on this home with another runtime folder (or none).
    std::unique_ptr<QProcess> launchWith(const std::optional<fs::path> &runtimeFolder) const {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(homeEnvironment(path, runtimeFolder));
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QString::fromStdString(kApp.string()), {});
        return process;
    }
    fs::path path;
    bool hasRuntime;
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

// Whether a launch connects to a copy that never answers, before it ends or a minute passes.
bool connects(QLocalServer &silent, const QProcess &launch) {
    const QDeadlineTimer deadline(60'000);
    while (!silent.hasPendingConnections() && launch.state() != QProcess::NotRunning &&
           !deadline.hasExpired())
        silent.waitForNewConnection(10);
    return silent.hasPendingConnections();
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
    ScopedEnv runtime("XDG_RUNTIME_DIR", a.path().c_str());
    EXPECT_NE(lumora::KivInstanceLock::handoverName(pathsA), lumora::KivInstanceLock::handoverName(pathsB));
    // One home reached through a link (a linked HOME) is one home, with one lock and one name.
    const auto linked = b.path() / "linked-home";
    fs::create_directory_symlink(a.path(), linked);
    const auto pathsLinked = brevane::PlatformPaths::rootedAt(linked);
    EXPECT_EQ(lumora::KivInstanceLock(pathsLinked).outcome(), Outcome::heldElsewhere);
    EXPECT_EQ(lumora::KivInstanceLock::handoverName(pathsLinked),
              lumora::KivInstanceLock::handoverName(pathsA));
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

// A second launch waits for the running copy to answer; a session's end or a ^C meanwhile ends
// it at once (by the signal, with nothing of its own to keep), not after the wait.
TEST(KivInstance, ASecondCopyWaitingToHandOverEndsOnASignal) {
    if (!fs::exists(kApp)) GTEST_SKIP() << "lumora-kiv is not built in " << LUMORA_BIN_DIR;
    guiApp();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        TempDir dir;
        Home home(dir.path());
        lumora::KivInstanceLock lock(home.paths);
        ASSERT_EQ(lock.outcome(), Outcome::held);
        // A running copy that never answers: the second launch connects and waits.
        QLocalServer silent;
        ASSERT_TRUE(silent.listen(home.name));
        auto second = home.launch();
        ASSERT_TRUE(connects(silent, *second));
        ::kill(static_cast<pid_t>(second->processId()), signal);
        ASSERT_TRUE(ended(*second));
        EXPECT_EQ(second->exitStatus(), QProcess::CrashExit);
    }
}

// A copy that holds the home's lock and takes connections without ever answering them.
struct HungCopy {
    explicit HungCopy(const Home &home) : lock(std::make_unique<lumora::KivInstanceLock>(home.paths)) {
        if (lock->outcome() == Outcome::held) server.listen(home.name);
    }
    bool listening() const { return server.isListening(); }

    std::unique_ptr<lumora::KivInstanceLock> lock;
    QLocalServer server;
};

// The copy a launch waits on hangs and then dies: the launch that got no answer takes the lock
// now free and runs as the home's copy, answering the next launch.
TEST(KivInstance, ALaunchWaitingOnACopyThatDiesStartsInItsPlace) {
    if (!fs::exists(kApp)) GTEST_SKIP() << "lumora-kiv is not built in " << LUMORA_BIN_DIR;
    guiApp();
    TempDir dir;
    Home home(dir.path());
    HungCopy copy(home);
    ASSERT_TRUE(copy.listening());
    auto &hung = copy.lock;
    auto &silent = copy.server;
    auto second = home.launch();
    ASSERT_TRUE(connects(silent, *second));
    // The hung copy ends: its lock goes with it and the waiting launch's connection drops.
    hung.reset();
    silent.nextPendingConnection()->abort();
    silent.close();
    EXPECT_TRUE(KivInstanceHandover::handOver(home.name, 60'000)) << "the waiting launch did not start";
    EXPECT_EQ(lumora::KivInstanceLock(home.paths).outcome(), Outcome::heldElsewhere);
    ::kill(static_cast<pid_t>(second->processId()), SIGTERM);
    ASSERT_TRUE(ended(*second));
}

// Two launches wait on a copy that hangs; it dies: one starts in its place, the other hands over
// to it rather than giving up.
TEST(KivInstance, TwoLaunchesWaitingOnACopyThatDiesEndWithOneCopy) {
    if (!fs::exists(kApp)) GTEST_SKIP() << "lumora-kiv is not built in " << LUMORA_BIN_DIR;
    guiApp();
    TempDir dir;
    Home home(dir.path());
    HungCopy copy(home);
    ASSERT_TRUE(copy.listening());
    auto &hung = copy.lock;
    auto &silent = copy.server;
    auto second = home.launch();
    ASSERT_TRUE(connects(silent, *second));
    auto third = home.launch();
    const QDeadlineTimer deadline(60'000);
    std::vector<QLocalSocket *> waiting;
    while (waiting.size() < 2 && !deadline.hasExpired() && third->state() != QProcess::NotRunning)
        if (silent.waitForNewConnection(10) || silent.hasPendingConnections())
            while (auto *connection = silent.nextPendingConnection())
                waiting.push_back(connection);
    ASSERT_EQ(waiting.size(), 2u) << "the third launch never asked";
    hung.reset();
    for (auto *connection : waiting)
        connection->abort();
    silent.close();
    // One of them ends at once, handing over; the other is the home's copy and answers.
    QProcess *handedOver = nullptr;
    while (!handedOver && !deadline.hasExpired()) {
        for (auto *launch : {second.get(), third.get()})
            if (launch->state() == QProcess::NotRunning || launch->waitForFinished(10)) handedOver = launch;
    }
    ASSERT_NE(handedOver, nullptr);
    EXPECT_EQ(handedOver->exitCode(), 0) << "it gave up instead of asking the new copy";
    auto *running = handedOver == second.get() ? third.get() : second.get();
    EXPECT_EQ(running->state(), QProcess::Running);
    EXPECT_TRUE(KivInstanceHandover::handOver(home.name, 60'000));
    ::kill(static_cast<pid_t>(running->processId()), SIGTERM);
    ASSERT_TRUE(ended(*running));
}

// Runs `shown` as a window named `name` is shown, in any window of this process.
class ShowWatch : public QObject {
  public:
    ShowWatch(QString name, std::function<void()> shown)
        : m_name(std::move(name)), m_shown(std::move(shown)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject *object, QEvent *event) override {
        if (event->type() == QEvent::Show && qobject_cast<QWindow *>(object) &&
            object->objectName() == m_name)
            m_shown();
        return false;
    }

  private:
    QString m_name;
    std::function<void()> m_shown;
};

int visibleWaitWindows() {
    int out = 0;
    for (const QWindow *window : QGuiApplication::topLevelWindows())
        out += window->isVisible() && window->objectName() == QStringLiteral("instanceWaitWindow");
    return out;
}

// A launch whose running copy takes the connection and never answers says so in a window while it
// goes on asking, not only on the error output once it gives up; the window goes when the asking
// ends (here the hung copy dies once the window is up, and the launch takes its place).
TEST(KivInstance, ALaunchWhoseCopyDoesNotAnswerSaysSoInAWindowWhileItAsks) {
    guiApp();
    TempDir dir;
    Home home(dir.path());
    HungCopy copy(home);
    ASSERT_TRUE(copy.listening());
    KivInstanceWait wait;
    QString shownMessage;
    ShowWatch watch(QStringLiteral("instanceWaitWindow"), [&] {
        shownMessage = wait.message();
        QMetaObject::invokeMethod(
            &copy.server,
            [&copy] {
                copy.lock.reset();
                while (QLocalSocket *connection = copy.server.nextPendingConnection())
                    connection->abort();
                copy.server.close(); // drops connections not taken yet as well
            },
            Qt::QueuedConnection);
    });
    std::optional<KivInstanceWait::Result> asked;
    std::optional<lumora::KivInstanceLock> taken;
    const auto found = wait.run([&] {
        asked = KivInstanceWait::askRunningCopy([&home] { return QStringList{home.name}; },
                                                [&] {
                                                    taken.emplace(home.paths);
                                                    return taken->outcome() == Outcome::held;
                                                },
                                                60'000);
        // A launch that gave up keeps its window until the user quits it; the test ends instead.
        return *asked == KivInstanceWait::Result::gaveUp ? KivInstanceWait::Result::handedOver : *asked;
    });
    EXPECT_EQ(asked, KivInstanceWait::Result::lockTaken);
    EXPECT_EQ(found, KivInstanceWait::Result::lockTaken);
    EXPECT_EQ(shownMessage, QString::fromUtf8(KivInstanceWait::kStillAsking));
    EXPECT_EQ(visibleWaitWindows(), 0);
}

// The socket's folder: the runtime folder's own sub-folder when there is one, else the support
// folder's, else the settings folder's; each made for this user alone, never a shared one.
TEST(KivInstance, TheHandoverSocketLiesInAFolderOnlyThisUserMayEnter) {
    struct Case {
        const char *name;
        bool runtime;
        std::function<void(const brevane::PlatformPaths &)> arrange;
        std::function<fs::path(const fs::path &home, const brevane::PlatformPaths &)> folder;
    };
    const auto none = [](const brevane::PlatformPaths &) {};
    const auto refuse = [](const fs::path &folder) { // a file where the folder would go
        fs::create_directories(folder.parent_path());
        writeText(folder, "");
    };
    const std::vector<Case> cases{
        {"runtime folder", true, none, [](const fs::path &home, auto &) { return home / "run/lumora-kiv"; }},
        {"no runtime folder", false, none,
         [](auto &, const brevane::PlatformPaths &p) { return p.supportFolder / ".handover"; }},
        {"the runtime folder's sub-folder is a link", true,
         [](const brevane::PlatformPaths &p) {
             fs::create_directories(p.home / "elsewhere");
             fs::create_directory_symlink(p.home / "elsewhere", p.home / "run/lumora-kiv");
         },
         [](auto &, const brevane::PlatformPaths &p) { return p.supportFolder / ".handover"; }},
        {"the support folder refuses it", false,
         [refuse](const brevane::PlatformPaths &p) { refuse(p.supportFolder / ".handover"); },
         [](auto &, const brevane::PlatformPaths &p) { return p.configFolder / ".handover"; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir.path() / "run");
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime ? (dir.path() / "run").c_str() : nullptr);
        const auto paths = brevane::PlatformPaths::rootedAt(dir.path());
        c.arrange(paths);
        const auto name = lumora::KivInstanceLock::handoverName(paths);
        ASSERT_TRUE(name);
        const fs::path folder = fs::path(*name).parent_path();
        EXPECT_EQ(folder, c.folder(dir.path(), paths));
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    // A home so deep that no socket path in it fits: a folder of ours alone under /tmp, never the
    // shared folder itself, and one that is not ours is passed over.
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    const auto deep = brevane::PlatformPaths::rootedAt(dir.path() / std::string(120, 'h'));
    const auto name = lumora::KivInstanceLock::handoverName(deep);
    ASSERT_TRUE(name);
    const fs::path folder = fs::path(*name).parent_path();
    const ScopedRemoval removal(folder);
    EXPECT_EQ(folder.parent_path(), "/tmp");
    EXPECT_TRUE(folder.filename().string().starts_with("lumora-kiv-" + std::to_string(::geteuid()) + "-"));
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    fs::remove(folder);
    fs::create_directory_symlink(dir.path(), folder);
    EXPECT_EQ(lumora::KivInstanceLock::handoverName(deep), std::nullopt);
    fs::remove(folder);
}

// A home too long for a socket in its folders and no runtime folder, or a runtime folder where the
// socket cannot be made: the running copy listens at the next place, and a second launch finds it.
TEST(KivInstance, ASecondLaunchHandsOverWhereverTheFirstCouldListen) {
    if (!fs::exists(kApp)) GTEST_SKIP() << "lumora-kiv is not built in " << LUMORA_BIN_DIR;
    guiApp();
    for (const bool deep : {true, false}) {
        SCOPED_TRACE(deep ? "a long home without a runtime folder" : "the runtime folder refuses the socket");
        TempDir dir;
        Home home(deep ? dir.path() / std::string(80, 'h') : dir.path(), !deep);
        const ScopedRemoval removal(fs::path(home.name.toStdString()).parent_path());
        // A folder where the socket would go: the name cannot be listened on.
        if (!deep) fs::create_directories(home.name.toStdString());
        auto first = home.launch();
        // Until it answers where it wrote it listens.
        const auto recorded = [&home] {
            QStringList out;
            for (const auto &name : lumora::KivInstanceLock::handoverNames(home.paths, {}))
                out.push_back(QString::fromStdString(name));
            return out;
        };
        ASSERT_TRUE(KivInstanceHandover::handOver(recorded, 60'000));
        auto second = home.launch();
        ASSERT_TRUE(ended(*second));
        EXPECT_EQ(second->exitCode(), 0) << "the second launch did not find the running copy";
        EXPECT_EQ(first->state(), QProcess::Running);
        first->terminate();
        ASSERT_TRUE(ended(*first));
    }
}

// Without a runtime folder, two real copies still meet in the support folder's private one.
TEST(KivInstance, WithoutARuntimeFolderASecondLaunchStillHandsOver) {
    if (!fs::exists(kApp)) GTEST_SKIP() << "lumora-kiv is not built in " << LUMORA_BIN_DIR;
    guiApp();
    TempDir dir;
    Home home(dir.path(), false);
    ASSERT_EQ(fs::path(home.name.toStdString()).parent_path(), home.paths.supportFolder / ".handover");
    auto first = home.launch();
    ASSERT_TRUE(KivInstanceHandover::handOver(home.name, 60'000));
    auto second = home.launch();
    ASSERT_TRUE(ended(*second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    first->terminate();
    ASSERT_TRUE(ended(*first));
}

// Copies of one home started with different runtime folders (a launcher's and a terminal's, or
// none) compute different socket names: a later launch still finds the running copy, which wrote
// where it listens beside its lock. A killed copy's note misleads no one: the next copy starts and
// writes its own.
TEST(KivInstance, ALaunchWithAnotherRuntimeFolderStillHandsOver) {
    if (!fs::exists(kApp)) GTEST_SKIP() << "lumora-kiv is not built in " << LUMORA_BIN_DIR;
    guiApp();
    struct Case {
        const char *name;
        std::optional<const char *> first; // the runtime folder under the home; none: unset
        std::optional<const char *> second;
    };
    const Case cases[] = {
        {"running with one, launched without", "run", std::nullopt},
        {"running without, launched with one", std::nullopt, "run"},
        {"two runtime folders", "run", "run-other"},
    };
    TempDir dir;
    Home home(dir.path());
    const auto runtime = [&](std::optional<const char *> name) -> std::optional<fs::path> {
        if (!name) return std::nullopt;
        fs::create_directories(home.path / *name);
        ::chmod((home.path / *name).c_str(), 0700);
        return home.path / *name;
    };
    // Until it answers where its own environment puts it.
    const auto answered = [&](std::optional<const char *> name) {
        ScopedEnv env("XDG_RUNTIME_DIR", name ? runtime(name)->c_str() : nullptr);
        const auto own = lumora::KivInstanceLock::handoverName(home.paths);
        return own && KivInstanceHandover::handOver(QString::fromStdString(*own), 60'000);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto first = home.launchWith(runtime(c.first));
        ASSERT_TRUE(answered(c.first));
        auto second = home.launchWith(runtime(c.second));
        ASSERT_TRUE(ended(*second));
        EXPECT_EQ(second->exitCode(), 0) << "the second launch did not find the running copy";
        EXPECT_EQ(first->state(), QProcess::Running);
        first->terminate();
        ASSERT_TRUE(ended(*first));
    }

    auto killed = home.launchWith(runtime("run"));
    ASSERT_TRUE(answered("run"));
    killed->kill();
    ASSERT_TRUE(ended(*killed));
    auto next = home.launchWith(std::nullopt);
    ASSERT_TRUE(answered(std::nullopt)) << "a killed copy's note kept the next one from starting";
    auto later = home.launchWith(runtime("run-other"));
    ASSERT_TRUE(ended(*later));
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_EQ(next->state(), QProcess::Running);
    next->terminate();
    ASSERT_TRUE(ended(*next));
}

// A world-enterable folder holding a socket anyone may open: only the peer check stands between
// the two users. The child is "nobody" and uses nothing but system calls.
struct OpenFolder {
    OpenFolder() {
        ::chmod(dir.path().c_str(), 0755);
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0777);
    }
    TempDir dir;
    fs::path folder = dir.path() / "open";
    fs::path socket = folder / "handover";
};

pid_t forkAsNobody(const std::function<int()> &body) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(body());
}

// The child's exit code once it ended, running this process's loop meanwhile; -1 when it did not.
int exitCodeOf(pid_t child) {
    const QDeadlineTimer deadline(60'000);
    int status = 0;
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
}

sockaddr_un addressOf(const fs::path &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

TEST(KivInstance, NeitherSideTalksToAnotherUsersProcess) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root to run a process as another user";
    guiApp();
    {
        SCOPED_TRACE("a listener run by another user is never asked");
        OpenFolder open;
        const pid_t child = forkAsNobody([&open] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const auto address = addressOf(open.socket);
            if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) return 2;
            ::chmod(open.socket.c_str(), 0777);
            if (::listen(fd, 1) != 0) return 2;
            const int peer = ::accept(fd, nullptr, nullptr);
            // It answers whatever it is sent, as an impostor would.
            [[maybe_unused]] const auto written = ::send(peer, "shown\n", 6, MSG_NOSIGNAL);
            char buffer[64];
            return ::read(peer, buffer, sizeof buffer) > 0 ? 1 : 0; // 1: it was asked
        });
        EXPECT_FALSE(KivInstanceHandover::handOver(QString::fromStdString(open.socket.string()), 60'000));
        EXPECT_EQ(exitCodeOf(child), 0);
    }
    {
        SCOPED_TRACE("a launch run by another user is not answered");
        OpenFolder open;
        int shown = 0;
        KivInstanceHandover handover(QString::fromStdString(open.socket.string()), [&] { ++shown; });
        ASSERT_TRUE(handover.listening());
        ::chmod(open.socket.c_str(), 0777);
        const pid_t child = forkAsNobody([&open] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const auto address = addressOf(open.socket);
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) return 2;
            [[maybe_unused]] const auto written = ::send(fd, "show\n", 5, MSG_NOSIGNAL);
            char buffer[64];
            return ::read(fd, buffer, sizeof buffer) > 0 ? 1 : 0; // 1: it was answered
        });
        EXPECT_EQ(exitCodeOf(child), 0);
        EXPECT_EQ(shown, 0);
    }
}

// A lock the home's folders do not take leaves the copy running, and the launch says so in the
// notice that tells of files it could not use, naming the folder.
TEST(KivInstance, ALockNoFolderTakesIsSaidAndTheCopyRuns) {
    const std::vector<std::pair<const char *, std::function<void(const fs::path &)>>> refusals{
        {"a folder at the lock file", [](const fs::path &file) { fs::create_directories(file); }},
        {"a pipe at the lock file",
         [](const fs::path &file) {
             fs::create_directories(file.parent_path());
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         }},
    };
    for (const auto &[name, refuse] : refusals) {
        SCOPED_TRACE(name);
        TempDir dir;
        const auto paths = brevane::PlatformPaths::rootedAt(dir.path());
        for (const auto &folder : {paths.supportFolder, paths.configFolder})
            refuse(folder / lumora::KivInstanceLock::kFileName);
        EXPECT_EQ(lumora::KivInstanceLock(paths).outcome(), Outcome::unavailable);

        ScopedEnv home("HOME", dir.path().c_str());
        ScopedEnv data("XDG_DATA_HOME", (dir.path() / ".local/share").c_str());
        ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / ".config").c_str());
        ScopedEnv cache("XDG_CACHE_HOME", (dir.path() / ".cache").c_str());
        lumora::KivAppHome appHome(false);
        EXPECT_EQ(appHome.lockOutcome(), Outcome::unavailable);
        lumora::KivAppParts parts(appHome, lumora::KivLaunchFlags::parse({"lumora-kiv"}), {});
        ASSERT_EQ(parts.state.setAsideFiles().size(), 1u);
        const auto &sentence = parts.state.setAsideFiles().front().sentence;
        EXPECT_NE(sentence.find("only copy open"), std::string::npos) << sentence;
        EXPECT_NE(sentence.find(paths.supportFolder.string()), std::string::npos) << sentence;
    }
}

} // namespace

namespace {

// The application's folders of a launch are those of PlatformPaths::rootedAt(home) for the scope.
struct HomeEnvironment {
    explicit HomeEnvironment(const fs::path &home)
        : homeVar("HOME", home.c_str()), data("XDG_DATA_HOME", (home / ".local/share").c_str()),
          config("XDG_CONFIG_HOME", (home / ".config").c_str()),
          cache("XDG_CACHE_HOME", (home / ".cache").c_str()) {}
    ScopedEnv homeVar, data, config, cache;
};

} // namespace

// The temporaries of writes a killed copy left, dated anywhere (the clock set back since puts
// them ahead of it, a write a moment ago looks under way): the launch that takes the lock is the
// home's only copy and removes every one in the home's folders; one that finds the lock held
// leaves them to the copy writing.
TEST(KivInstance, TheCopyThatTakesTheLockRemovesEveryLeftoverTemporary) {
    using namespace std::chrono_literals;
    struct Leftover {
        const char *name;
        fs::path file;
        std::chrono::seconds age; // negative: ahead of the clock
    };
    for (const bool lockHeldElsewhere : {false, true}) {
        SCOPED_TRACE(lockHeldElsewhere ? "the lock is held elsewhere" : "the lock is free");
        TempDir dir;
        const auto paths = brevane::PlatformPaths::rootedAt(dir.path());
        const std::string suffix = ".tmp-0123456789abcdef";
        const std::vector<Leftover> leftovers{
            {"a day ahead", paths.supportFolder / (".work-decisions.json" + suffix), -24h},
            {"a moment ahead", paths.supportFolder / "agent-memory" / (".me.md" + suffix), -20s},
            {"just now", paths.configFolder / (".defaults.json" + suffix), 0s},
            {"an hour old", paths.supportFolder / (".scheduled-agent-tasks.json" + suffix), 1h},
        };
        for (const auto &leftover : leftovers) {
            fs::create_directories(leftover.file.parent_path());
            writeText(leftover.file, "[]");
            fs::last_write_time(leftover.file, fs::file_time_type::clock::now() - leftover.age);
        }
        const fs::path theirs = paths.supportFolder / "notes.tmp-0123456789abcdef"; // not a name of ours
        writeText(theirs, "theirs");
        std::optional<lumora::KivInstanceLock> running;
        if (lockHeldElsewhere) running.emplace(paths);
        HomeEnvironment environment(dir.path());
        lumora::KivAppHome home(false);
        ASSERT_EQ(home.lockOutcome(), lockHeldElsewhere ? Outcome::heldElsewhere : Outcome::held);
        for (const auto &leftover : leftovers)
            EXPECT_EQ(fs::exists(leftover.file), lockHeldElsewhere) << leftover.name;
        EXPECT_TRUE(fs::exists(theirs));
    }
}
