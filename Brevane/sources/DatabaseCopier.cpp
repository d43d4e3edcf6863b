#include "Brevane/sources/DatabaseCopier.hpp"

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/sources/SQLiteDB.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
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

void plainCopy(int in, int out, const fs::path &from, const fs::path &to) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            failErrno("read", from, errno);
        }
        if (n == 0) return;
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
    FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) failErrno("open", from, errno);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) {
        fs::remove_all(to, ec);
        if (ec) throw fs::filesystem_error("remove", to, ec);
    }
    FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) failErrno("create", to, errno);
    if (::ioctl(out.get(), FICLONE, in.get()) == 0) return;
    // The clone failed: start the ordinary copy from an empty file.
    if (::ftruncate(out.get(), 0) != 0) failErrno("truncate", to, errno);
    plainCopy(in.get(), out.get(), from, to);
    if (::close(out.release()) != 0) failErrno("close", to, errno);
}

struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec mtime {};
    bool operator==(const FileStamp &o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileStamp stamp(const fs::path &path) {
    struct stat st {};
    FileStamp s;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    return s;
}

// The live database and its log; the shared-memory file changes on every reader's visit.
std::vector<FileStamp> sourceStamps(const fs::path &source) {
    return {stamp(source), stamp(fs::path(source.string() + "-wal"))};
}

// The copy must open as a database and its schema must read. (A full structure check would cost
// more than the copy itself on every sync; a torn copy is what the stamps catch, and damage the
// source itself carries surfaces as the reader's own error.)
std::optional<std::string> integrityProblem(const fs::path &copy) {
    try {
        SQLiteDB db(copy.string(), true);
        db.query("SELECT COUNT(*) AS n FROM sqlite_master");
        return std::nullopt;
    } catch (const SQLiteError &e) {
        return e.message();
    }
}

// File times move in coarse clock ticks: a write during the copy could keep the time of a write
// made in the same tick just before it. Waiting until the newest write is this old makes every
// later write show.
constexpr auto kQuietBeforeCopy = std::chrono::milliseconds(20);

void waitForQuiet(const std::vector<FileStamp> &stamps) {
    for (const auto &s : stamps) {
        if (!s.exists) continue;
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
        // Missing parents are created 0700 too; the folder itself gets 0700 at creation.
        fs::path parent = temporaryDirectory;
        if (!fs::exists(parent, ec)) {
            std::vector<fs::path> missing;
            for (fs::path p = parent; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
                missing.push_back(p);
                if (p == p.parent_path()) break;
            }
            for (auto it = missing.rbegin(); it != missing.rend(); ++it)
                if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) failErrno("mkdir", *it, errno);
        }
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

fs::path defaultTemporaryDirectory() { return PlatformPaths::fromEnvironment().tempBase; }

fs::path copyForReading(const fs::path &source, const fs::path &temporaryDirectory) {
    for (int attempt = 1;; ++attempt) {
        waitForQuiet(sourceStamps(source));
        auto before = sourceStamps(source);
        fs::path copy = copyOnce(source, temporaryDirectory); // file-system errors end here at once
        bool moved = sourceStamps(source) != before;
        auto problem = integrityProblem(copy);
        if (!problem && (!moved || attempt == kCopyAttempts)) return copy;
        removeCopy(copy);
        if (attempt == kCopyAttempts)
            throw DatabaseCopyError("the copy of " + source.string() + " is inconsistent: " + *problem);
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

void removeStaleCopiesChecked(double age, Date now, const fs::path &temporaryDirectory) {
    std::error_code ec;
    fs::directory_iterator it(temporaryDirectory, ec);
    if (ec) throw fs::filesystem_error("list", temporaryDirectory, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw fs::filesystem_error("list", temporaryDirectory, ec);
        const fs::path &entry = it->path();
        std::string name = entry.filename().string();
        if (name.starts_with(".") || !isOurName(name)) continue;
        if (age > 0) {
            struct stat st {};
            if (::lstat(entry.c_str(), &st) != 0) failErrno("stat", entry, errno);
            double modified =
                static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
            if (now.since(Date::fromUnixSeconds(modified)) < age) continue;
        }
        // remove_all removes a symbolic link itself, never what it points to.
        fs::remove_all(entry, ec);
        if (ec) throw fs::filesystem_error("remove", entry, ec);
    }
}

void removeStaleCopies(double age, Date now, const fs::path &temporaryDirectory) noexcept {
    try {
        removeStaleCopiesChecked(age, now, temporaryDirectory);
    } catch (...) {
    }
}

} // namespace brevane::DatabaseCopier
