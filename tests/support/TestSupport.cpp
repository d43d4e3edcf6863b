/*
 * Gives tests surroundings they can change and leave as they were: folders, environment, locale
 * and time zone tied to a scope, helpers for files, shell commands and SQL, and forked children
 * for what would harm the test process itself. The child runners share one fork routine, which
 * turns the body's result into an exit code and a failure into -1. The full-disk runner builds on
 * it, so its mounts, limits and signals change only in the child. The scoped objects alter state
 * of the whole process, so nested ones must end in reverse order.
 */
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sched.h>
#include <sqlite3.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unistd.h>

namespace lumora::test {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("lumora-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        // This is false for a name already taken as well as on an error, so only a folder made
        // here is adopted and the destructor cannot remove one that was there before.
        if (std::filesystem::create_directory(candidate, ec)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

static void applyZone(const char *id) {
    if (id) {
        ::setenv("TZ", id, 1);
        // ICU takes ownership of the zone it is handed, so nothing here deletes it.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    } else {
        ::unsetenv("TZ");
        // TZ is already unset at this point, so the detection finds the machine's own zone and not
        // the one a test had pinned.
        icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    }
    ::tzset();
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : m_name(name) {
    // The value is copied because the setenv below may invalidate the pointer. An empty optional
    // means the variable was unset, which the destructor keeps apart from a variable set to an
    // empty string.
    if (const char *old = std::getenv(name)) m_old = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (m_old)
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedLocale::ScopedLocale(const char *name) : m_previous(icu::Locale::getDefault().getName()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name), status);
}

ScopedLocale::~ScopedLocale() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(m_previous.c_str()), status);
}

ScopedTimeZone::ScopedTimeZone(const std::string &zoneID) {
    if (const char *old = std::getenv("TZ")) {
        m_hadTZ = true;
        m_previousTZ = old;
    }
    applyZone(zoneID.c_str());
}

ScopedTimeZone::~ScopedTimeZone() { applyZone(m_hadTZ ? m_previousTZ.c_str() : nullptr); }

std::filesystem::path fixturePath(const std::string &relative) {
    return std::filesystem::path(LUMORA_TEST_FIXTURES) / relative;
}

CommandResult runShell(const std::string &command) {
    CommandResult run;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    // Reading to the end of the output before pclose keeps a command that prints more than the
    // pipe holds from blocking while we wait for it.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string readText(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeText(const std::filesystem::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out << text;
}

void runSqlScript(const std::filesystem::path &database, const std::string &sql) {
    sqlite3 *db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It carries the message, so
        // the text is copied before the handle is closed.
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("open " + database.string() + ": " + message);
    }
    char *error = nullptr;
    // Execution stops at the first failing statement; what earlier statements committed stays in
    // the file.
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("sql script: " + message);
}

bool runningAsRoot() { return ::geteuid() == 0; }

namespace {

constexpr int kCouldNotRun = 255;

// A child forked while other threads run may inherit a lock one of them held, and hang on it.
std::size_t threadCount() {
    std::error_code ec;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec); !ec && it != decltype(it){};
         it.increment(ec))
        ++count;
    return count;
}

int forked(const std::function<int()> &body, bool asNobody) {
    // Only the calling thread exists in a forked child. When the thread list cannot be read the
    // count is 0 and the fork goes ahead.
    if (const std::size_t threads = threadCount(); threads > 1) {
        ADD_FAILURE() << "forking with " << threads
                      << " threads running: start servers and workers inside the child";
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        if (asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(kCouldNotRun);
        int code = kCouldNotRun;
        try {
            // The mask keeps results within 0 to 127, clear of the 255 that marks a failure: 3
            // stays 3, and -1 becomes 127. An exception leaves 255 in place, and it must be caught
            // here or the child would unwind into the parent's test code.
            code = body() & 0x7f;
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    const int code = WEXITSTATUS(status);
    return code == kCouldNotRun ? -1 : code;
}

} // namespace

int runInChild(const std::function<int()> &body) { return forked(body, false); }

int runUnprivileged(const std::function<int()> &body) { return forked(body, runningAsRoot()); }

bool handToNobody(const std::filesystem::path &root) {
    if (!runningAsRoot()) return true;
    std::error_code ec;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root, ec))
        if (::lchown(entry.path().c_str(), 65534, 65534) != 0) return false;
    return !ec && ::chown(root.c_str(), 65534, 65534) == 0;
}

namespace {

bool writeProcFile(const char *path, const std::string &text) {
    std::ofstream out(path);
    // The flush makes the kernel take the text now, so its refusal shows in the returned state.
    return static_cast<bool>(out << text << std::flush);
}

// In a child: a tmpfs of `bytes` on `folder`, in a mount namespace nobody else sees.
void mountSmallDisk(const std::filesystem::path &folder, std::size_t bytes) {
    // The ids are read before unsharing, since inside a new user namespace they read as the
    // overflow id until the maps are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Root may make a mount namespace at once; anyone else (or root in a container) in a user
    // namespace of its own, mapped to the same ids so files keep their owner.
    if (uid != 0 || ::unshare(CLONE_NEWNS) != 0) {
        // An unprivileged process must deny setgroups before the kernel accepts its gid_map. Each
        // map line reads inside id, outside id, count: for uid 1000 it is "1000 1000 1".
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            throw std::runtime_error("no namespace of our own");
    }
    // Nothing mounted here may reach the namespace the test runs in.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                ("size=" + std::to_string(bytes) + ",mode=0700").c_str()) != 0)
        throw std::runtime_error("no tmpfs of our own");
}

} // namespace

const char *describe(FullDisk kind) {
    return kind == FullDisk::smallDisk ? "a full disk" : "a file-size limit";
}

bool canMountSmallDisk() {
    // Tried once per process and remembered. The mount vanishes with the child's namespace, so the
    // probe folder can be removed as usual.
    static const bool can = [] {
        TempDir probe;
        return runInChild([&] {
                   mountSmallDisk(probe.path(), 4096);
                   return 0;
               }) == 0;
    }();
    return can;
}

int runWithFullDisk(FullDisk kind, const std::filesystem::path &folder, std::size_t room,
                    const std::function<int(const DiskSpace &disk)> &body) {
    return runInChild([&] {
        if (kind == FullDisk::smallDisk) {
            // The disk starts at 64 MiB so that the body can prepare its files; fill() then
            // shrinks it to `room` by remounting. A size below what is already stored is refused,
            // and the exception ends the child's run unless the body catches it.
            constexpr std::size_t kRoomy = std::size_t{64} << 20;
            mountSmallDisk(folder, kRoomy);
            const auto resize = [&folder](std::size_t bytes) {
                if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV,
                            ("size=" + std::to_string(bytes)).c_str()) != 0)
                    throw std::runtime_error("cannot resize the small disk");
            };
            return body({[&] { resize(room); }, [&] { resize(kRoomy); }});
        }
        ::signal(SIGXFSZ, SIG_IGN);
        // The old limits are kept for makeRoom(). Only the soft limit is lowered, because an
        // unprivileged process could not raise a lowered hard limit again.
        rlimit unlimited{};
        ::getrlimit(RLIMIT_FSIZE, &unlimited);
        const auto limit = [](const rlimit &to) {
            if (::setrlimit(RLIMIT_FSIZE, &to) != 0) throw std::runtime_error("cannot limit file sizes");
        };
        return body({[&] {
                         limit({static_cast<rlim_t>(room), unlimited.rlim_max});
                     },
                     [&] { limit(unlimited); }});
    });
}

} // namespace lumora::test
