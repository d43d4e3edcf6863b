#pragma once
// Shared helpers for tests: temporary folders, time-zone pinning, fixture paths.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumora::test {

// A fresh folder removed on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::string &name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

// Sets an environment variable for the scope (unsets it when `value` is null); restores it after.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Sets ICU's default locale for the scope; restores it after.
class ScopedLocale {
  public:
    explicit ScopedLocale(const char *name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale &) = delete;
    ScopedLocale &operator=(const ScopedLocale &) = delete;

  private:
    std::string m_previous;
};

// Sets the process's default time zone (TZ and ICU's default) for the scope; restores it after.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const std::string &zoneID);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

  private:
    std::string m_previousTZ;
    bool m_hadTZ = false;
};

std::filesystem::path fixturePath(const std::string &relative); // tests/fixtures/...
std::string readText(const std::filesystem::path &path);

// Runs a shell command; its standard output and exit code (-1 when it did not exit normally).
struct CommandResult {
    int exitCode = -1;
    std::string out;
};
CommandResult runShell(const std::string &command);
void writeText(const std::filesystem::path &path, const std::string &text);
// Runs a SQL script (e.g. a fixture) against a new or existing SQLite file.
void runSqlScript(const std::filesystem::path &database, const std::string &sql);
// True when the process runs as root (permission-failure tests then skip or drop privileges).
bool runningAsRoot();
// Runs `body` in a forked child and returns its exit code (0 to 127); -1 when the child threw or
// died. Children test what would end this process (resource limits, dropped privileges). Forking
// while other threads run fails the test: the child could hang on a lock one of them held, so
// servers and workers start inside the child.
int runInChild(const std::function<int()> &body);
// The same, but as root the child first becomes "nobody" (uid and gid 65534), so permission
// checks bite; -1 also when it could not.
int runUnprivileged(const std::function<int()> &body);
// As root, hands `root` and everything below it to "nobody"; false when that fails. A no-op
// returning true otherwise.
bool handToNobody(const std::filesystem::path &root);

// How a child makes writes fail part-way, as a full disk does.
enum class FullDisk {
    smallDisk,     // a tmpfs of its own, in a mount namespace of its own: ENOSPC
    fileSizeLimit, // RLIMIT_FSIZE for every file it writes (SIGXFSZ ignored): EFBIG
};
const char *describe(FullDisk kind);
// Whether this machine lets a child mount a tmpfs of its own (in a user namespace when not root).
bool canMountSmallDisk();
// What a child under runWithFullDisk does with its disk. Until fill() writes go through as
// usual; from then on a write into the folder fails once the folder holds `room` bytes (the small
// disk) or once a file would pass `room` bytes (the limit); makeRoom() lifts that again.
struct DiskSpace {
    std::function<void()> fill;
    std::function<void()> makeRoom;
};
// Runs `body` in a forked child (as runInChild) with the empty folder `folder` on a disk of its
// own (mounted there, seen by the child alone) or under the file-size limit.
int runWithFullDisk(FullDisk kind, const std::filesystem::path &folder, std::size_t room,
                    const std::function<int(const DiskSpace &disk)> &body);

} // namespace lumora::test
