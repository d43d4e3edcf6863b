#include "Brevane/sources/DatabaseCopier.hpp"

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/RegularFile.hpp"
#include "Brevane/sources/SQLiteDB.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace brevane::DatabaseCopier {

namespace {

constexpr const char *kSidecars[] = {"-wal", "-shm"};
constexpr int kCopyAttempts = 4;

[[noreturn]] void failErrno(const char *what, const fs::path &path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

  private:
    int m_fd;
};

// The bytes copied.
off_t plainCopy(int in, int out, const fs::path &from, const fs::path &to) {
    std::vector<char> buffer(1 << 20);
    off_t copied = 0;
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            failErrno("read", from, errno);
        }
        if (n == 0) return copied;
        copied += n;
        const char *p = buffer.data();
        std::size_t left = static_cast<std::size_t>(n);
        while (left > 0) {
            ssize_t w = ::write(out, p, left);
            if (w < 0) {
                if (errno == EINTR) continue;
                failErrno("write", to, errno);
            }
            p += w;
            left -= static_cast<std::size_t>(w);
        }
    }
}

// Clone first (copy-on-write where the file system offers it), the ordinary copy otherwise.
// The destination is created 0600 from the start.
void cloneOrCopyItem(const fs::path &from, const fs::path &to) {
    const auto opened = files::openRegularForReading(from);
    if (opened.notRegular) failErrno("not a regular file, refused to open", from, EINVAL);
    FileDescriptor in(opened.fd);
    if (in.get() < 0) failErrno("open", from, opened.error);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) {
        fs::remove_all(to, ec);
        if (ec) throw fs::filesystem_error("remove", to, ec);
    }
    FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) failErrno("create", to, errno);
    if (::ioctl(out.get(), FICLONE, in.get()) == 0) return;
    // The clone failed: start the ordinary copy from an empty file. Its blocks are reserved first
    // (the size is left as it is) so the copy does not allocate them write by write, about a
    // third of its time on a large database; where that fails the copy's own writes report.
    if (::ftruncate(out.get(), 0) != 0) failErrno("truncate", to, errno);
    if (opened.info.st_size > 0) (void)::fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, opened.info.st_size);
    // A source that shrank meanwhile leaves blocks reserved past the copy's end: given back.
    if (const off_t copied = plainCopy(in.get(), out.get(), from, to);
        copied < opened.info.st_size && ::ftruncate(out.get(), copied) != 0)
        failErrno("truncate", to, errno);
    if (::close(out.release()) != 0) failErrno("close", to, errno);
}

// What tells whether a file moved: its identity, size and time, and its first bytes, where the
// engine records every commit, checkpoint and log restart (the database header's change
// counter; the log's salts; the shared-memory index's two headers and its checkpoint mark). The
// bytes catch what a coarse file time can miss: a write in the same clock tick, a log rewritten
// in place after a restart.
struct FileStamp {
    bool exists = false;
    bool compareStat = true; // false for the shared-memory file: readers touch it, only its head counts
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec mtime {};
    std::string head;
    bool operator==(const FileStamp &o) const {
        if (exists != o.exists || head != o.head) return false;
        return !compareStat || (device == o.device && inode == o.inode && size == o.size &&
                                mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec);
    }
};

FileStamp stamp(const fs::path &path, std::size_t headBytes, bool compareStat = true) {
    FileStamp s;
    s.compareStat = compareStat;
    const auto opened = files::openRegularForReading(path);
    FileDescriptor fd(opened.fd);
    const struct stat &st = opened.info;
    if (fd.get() < 0) return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.head.resize(headBytes);
    ssize_t n = ::pread(fd.get(), s.head.data(), headBytes, 0);
    s.head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return s;
}

// The live database, its log and its shared-memory index.
std::vector<FileStamp> sourceStamps(const fs::path &source) {
    return {stamp(source, 100), stamp(fs::path(source.string() + "-wal"), 32),
            stamp(fs::path(source.string() + "-shm"), 100, false)};
}

// The last attempt's copy, made while the source kept moving, is handed out only when the
// engine's structure check finds nothing wrong with it. The problem found, else none.
std::optional<std::string> quickCheckProblem(const fs::path &copy) {
    try {
        SQLiteDB db(copy.string(), true);
        auto rows = db.query("PRAGMA quick_check");
        if (rows.size() == 1 && rows.front().string("quick_check") == "ok") return std::nullopt;
        if (rows.empty()) return std::string("no answer");
        return rows.front().string("quick_check").value_or("not ok");
    } catch (const SQLiteError &e) {
        return e.message();
    }
}

// Whether the log was restarted (new salts, another file) or the database replaced while the copy
// was made. A copy of the database from before a checkpoint beside a log from after its restart
// lacks the checkpointed transactions yet can pass the structure check: rows would be missing
// below later ones. Without a restart the copied log holds every frame a checkpoint moved, and a
// frame cut short at its end is ignored, so the copy is a whole earlier state.
bool logRestarted(const std::vector<FileStamp> &before, const std::vector<FileStamp> &after) {
    const FileStamp &dbBefore = before[0], &dbAfter = after[0];
    const FileStamp &logBefore = before[1], &logAfter = after[1];
    if (dbBefore.device != dbAfter.device || dbBefore.inode != dbAfter.inode) return true;
    if (logBefore.exists != logAfter.exists) return true;
    return logBefore.exists && (logBefore.inode != logAfter.inode || logBefore.head != logAfter.head ||
                                logAfter.size < logBefore.size);
}

// File times move in coarse clock ticks: a write during the copy could keep the time of a write
// made in the same tick just before it. Waiting (a little) until the newest write is this old
// gives a writer's burst the chance to end before the copy starts.
constexpr auto kQuietBeforeCopy = std::chrono::milliseconds(20);

void waitForQuiet(const std::vector<FileStamp> &stamps) {
    for (const auto &s : stamps) {
        if (!s.exists || !s.compareStat) continue;
        auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(s.mtime.tv_sec) + std::chrono::nanoseconds(s.mtime.tv_nsec)));
        auto quietAt = modified + kQuietBeforeCopy;
        auto now = std::chrono::system_clock::now();
        if (now < quietAt)
            std::this_thread::sleep_for(
                std::min<std::chrono::system_clock::duration>(quietAt - now, kQuietBeforeCopy));
    }
}

void removeFolder(const fs::path &folder) noexcept {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

fs::path copyOnce(const fs::path &source, const fs::path &temporaryDirectory) {
    fs::path folder = temporaryDirectory / (std::string(kFolderPrefix) + makeUUID());
    try {
        std::error_code ec;
        // The base must be ours alone (made 0700 when missing; a link or another user's folder is
        // refused); the copy's own folder gets 0700 at creation and must not exist yet.
        files::ensurePrivateFolder(temporaryDirectory);
        if (::mkdir(folder.c_str(), 0700) != 0) failErrno("mkdir", folder, errno);
        fs::path copy = folder / "chat.db";
        cloneOrCopyItem(source, copy);
        ::chmod(copy.c_str(), 0600); // already 0600 from creation; a failure is ignored
        for (const char *suffix : kSidecars) {
            fs::path sidecar(source.string() + suffix);
            if (!fs::exists(sidecar, ec)) continue;
            fs::path target(copy.string() + suffix);
            cloneOrCopyItem(sidecar, target);
            ::chmod(target.c_str(), 0600);
        }
        return copy;
    } catch (...) {
        removeFolder(folder);
        throw;
    }
}

} // namespace

fs::path defaultTemporaryDirectory() {
    return files::ensurePrivateFolder(PlatformPaths::fromEnvironment().tempBase);
}

fs::path copyForReading(const fs::path &source, const fs::path &temporaryDirectory) {
    return copyForReading(source, temporaryDirectory, {});
}

fs::path copyForReading(const fs::path &source, const fs::path &temporaryDirectory,
                        const AfterCopyHook &afterCopy) {
    // Every read (every sync) first clears what a killed one left: our copies past the sweep's age.
    removeStaleCopies(kStaleCopyAge, Date::now(), files::ensurePrivateFolder(temporaryDirectory));
    for (int attempt = 1;; ++attempt) {
        waitForQuiet(sourceStamps(source));
        auto before = sourceStamps(source);
        fs::path copy = copyOnce(source, temporaryDirectory); // file-system errors end here at once
        if (afterCopy) {
            try {
                afterCopy(attempt);
            } catch (...) {
                removeCopy(copy);
                throw;
            }
        }
        const auto after = sourceStamps(source);
        if (after == before) return copy; // the source held still: a true snapshot
        if (attempt == kCopyAttempts) {
            if (logRestarted(before, after)) {
                removeCopy(copy);
                throw DatabaseCopyError("the copy of " + source.string() +
                                        " kept changing while it was made: its log was restarted");
            }
            // It never held still: the last copy only when the engine finds it whole. Its copied
            // shared-memory index may describe another moment than its log: without it the
            // engine rebuilds the index from the copied log itself.
            std::error_code ignored;
            fs::remove(fs::path(copy.string() + "-shm"), ignored);
            auto problem = quickCheckProblem(copy);
            if (!problem) return copy;
            removeCopy(copy);
            throw DatabaseCopyError("the copy of " + source.string() +
                                    " kept changing while it was made and is not whole: " + *problem);
        }
        removeCopy(copy);
        std::this_thread::sleep_for(std::chrono::milliseconds(25 * attempt));
    }
}

bool hasExactUUIDSuffix(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return false;
    std::string_view rest = name.substr(prefix.size());
    return rest.size() == 36 && isUUID(rest);
}

namespace {
bool isOurName(std::string_view name) {
    return hasExactUUIDSuffix(name, kFolderPrefix) || hasExactUUIDSuffix(name, kOlderFolderPrefix);
}
} // namespace

void removeCopy(const fs::path &copy) noexcept {
    fs::path folder = copy.parent_path();
    if (!isOurName(folder.filename().string())) return;
    removeFolder(folder);
}

StaleCopySweep removeStaleCopiesChecked(double age, Date now, const fs::path &temporaryDirectory) {
    StaleCopySweep sweep;
    std::error_code ec;
    fs::directory_iterator it(temporaryDirectory, ec);
    if (ec) throw fs::filesystem_error("list", temporaryDirectory, ec);
    const uid_t self = ::geteuid();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw fs::filesystem_error("list", temporaryDirectory, ec);
        const fs::path &entry = it->path();
        std::string name = entry.filename().string();
        if (name.starts_with(".") || !isOurName(name)) continue;
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0) {
            sweep.failed.emplace_back(entry, std::strerror(errno));
            continue;
        }
        // Named like ours but made by another user (a shared folder): never touched.
        if (st.st_uid != self) {
            sweep.notOurs.push_back(entry);
            continue;
        }
        if (age > 0) {
            double modified =
                static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
            if (now.since(Date::fromUnixSeconds(modified)) < age) continue;
        }
        // remove_all removes a symbolic link itself, never what it points to.
        std::error_code removal;
        fs::remove_all(entry, removal);
        if (removal)
            sweep.failed.emplace_back(entry, removal.message());
        else
            sweep.removed.push_back(entry);
    }
    return sweep;
}

void removeStaleCopies(double age, Date now, const fs::path &temporaryDirectory) noexcept {
    try {
        removeStaleCopiesChecked(age, now, temporaryDirectory);
    } catch (...) {
    }
}

} // namespace brevane::DatabaseCopier
