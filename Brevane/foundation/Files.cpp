#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/RegularFile.hpp"

#include "Brevane/foundation/EnumWords.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace brevane {

namespace {

std::string envValue(const char *name) {
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

fs::path homeFolder() {
    std::string home = envValue("HOME");
    if (!home.empty()) return home;
    // No HOME (a service or a stripped environment): the password database knows.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

// XDG base folders must be absolute; relative values are ignored.
fs::path xdgFolder(const char *variable, const fs::path &fallback) {
    std::string value = envValue(variable);
    if (!value.empty() && value.front() == '/') return value;
    return fallback;
}

PlatformPaths pathsFor(const fs::path &home, const fs::path &dataHome, const fs::path &configHome,
                       const fs::path &tempBase) {
    PlatformPaths paths;
    paths.home = home;
    paths.tempBase = tempBase;
    paths.supportFolder = dataHome / kSupportFolderName;
    paths.configFolder = configHome;
    paths.messagesDatabase = home / "Library" / "Messages" / "chat.db";
    paths.contactsFolder = home / "Library" / "Application Support" / "AddressBook";
    paths.whatsappContainer = home / "Library" / "Group Containers" / "group.net.whatsapp.WhatsApp.shared";
    return paths;
}

std::string errnoText(int error) { return std::strerror(error); }

[[noreturn]] void fail(const std::string &what, const fs::path &path, int error) {
    throw FileError(what + " " + path.string() + ": " + errnoText(error), error);
}

// Writes all bytes, retrying short writes and interrupts. Returns 0 or an errno value.
int writeAll(int fd, std::string_view bytes) {
    const char *data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

// The writer's temporary files: "." NAME ".tmp-" and 16 lower-case hex digits.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kSuffixDigits = 16;

std::string randomSuffix() {
    unsigned char raw[8];
    if (RAND_bytes(raw, sizeof raw) != 1) {
        // Uniqueness, not secrecy, is what matters here; O_EXCL catches any clash.
        auto now = static_cast<unsigned long long>(std::time(nullptr)) ^
                   (static_cast<unsigned long long>(::getpid()) << 32);
        std::memcpy(raw, &now, sizeof raw);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : raw) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    static_assert(sizeof raw * 2 == kSuffixDigits);
    return text;
}

std::string temporaryName(const std::string &name) {
    return "." + name + std::string(kTemporaryMark) + randomSuffix();
}

bool isTemporaryName(std::string_view name) {
    const std::size_t tail = kTemporaryMark.size() + kSuffixDigits;
    if (name.size() < 2 + tail || name.front() != '.') return false;
    const auto digits = name.substr(name.size() - kSuffixDigits);
    const auto isDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return name.substr(name.size() - tail, kTemporaryMark.size()) == kTemporaryMark &&
           std::all_of(digits.begin(), digits.end(), isDigit);
}

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
    return buffer;
}

} // namespace

PlatformPaths PlatformPaths::fromEnvironment() {
    fs::path home = homeFolder();
#ifdef __APPLE__
    fs::path dataHome = home / "Library" / "Application Support";
    fs::path configHome = home / "Library" / "Preferences" / "lumora-kiv";
#else
    fs::path dataHome = xdgFolder("XDG_DATA_HOME", home / ".local" / "share");
    fs::path configHome = xdgFolder("XDG_CONFIG_HOME", home / ".config") / "lumora-kiv";
#endif
    // Copies of other applications' databases go to a folder of this user's own, never to the
    // shared $TMPDIR or /tmp (often memory, where a clone never works).
#ifdef __APPLE__
    fs::path cacheHome = home / "Library" / "Caches";
#else
    fs::path cacheHome = xdgFolder("XDG_CACHE_HOME", home / ".cache");
#endif
    return pathsFor(home, dataHome, configHome, cacheHome / kPrivateTemporaryFolder);
}

PlatformPaths PlatformPaths::rootedAt(const fs::path &root) {
    return pathsFor(root, root / ".local" / "share", root / ".config" / "lumora-kiv",
                    root / ".cache" / kPrivateTemporaryFolder);
}

namespace files {

void ensureDirectory(const fs::path &dir) {
    if (dir.empty()) return;
    // Walk down from the first existing ancestor, creating each missing folder 0700.
    std::vector<fs::path> missing;
    fs::path current = dir.lexically_normal();
    if (current.has_filename() == false && current.has_parent_path() && current != current.root_path())
        current = current.parent_path(); // "a/b/" -> "a/b"
    while (!current.empty()) {
        struct stat info {};
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) fail("not a folder:", current, ENOTDIR);
            break;
        }
        if (errno != ENOENT) fail("cannot inspect", current, errno);
        missing.push_back(current);
        if (!current.has_parent_path() || current.parent_path() == current) break;
        current = current.parent_path();
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) == 0) {
            // The umask may have narrowed 0700; a folder we just made gets exactly 0700.
            ::chmod(it->c_str(), 0700);
            continue;
        }
        int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(it->c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue; // made by someone else meanwhile
        fail("cannot create folder", *it, error);
    }
}

const fs::path &ensurePrivateFolder(const fs::path &dir) {
    ensureDirectory(dir);
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) fail("cannot inspect", dir, errno);
    if (S_ISLNK(info.st_mode))
        throw FileError("refused the private folder " + dir.string() + ": it is a symbolic link");
    if (!S_ISDIR(info.st_mode)) fail("not a folder:", dir, ENOTDIR);
    if (info.st_uid != ::geteuid())
        throw FileError("refused the private folder " + dir.string() + ": it belongs to another user");
    if ((info.st_mode & 07777) != 0700) {
        // Ours, but others may enter: narrowed through a descriptor of the folder itself, so a
        // link swapped in meanwhile is never followed.
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) fail("cannot open", dir, errno);
        struct stat opened {};
        const bool statted = ::fstat(fd, &opened) == 0;
        int error = statted ? 0 : errno;
        if (statted &&
            (opened.st_uid != ::geteuid() || opened.st_ino != info.st_ino || opened.st_dev != info.st_dev))
            error = EPERM;
        else if (statted && ::fchmod(fd, 0700) != 0)
            error = errno;
        ::close(fd);
        if (error) fail("cannot make private", dir, error);
    }
    return dir;
}

namespace {

// The file types a path the user named may not hold, in the words a refusal uses.
constexpr EnumWords kUnwritableTypes{std::array{
    std::pair{static_cast<mode_t>(S_IFDIR), std::string_view("a folder")},
    std::pair{static_cast<mode_t>(S_IFCHR), std::string_view("a character device")},
    std::pair{static_cast<mode_t>(S_IFBLK), std::string_view("a block device")},
    std::pair{static_cast<mode_t>(S_IFIFO), std::string_view("a named pipe (FIFO)")},
    std::pair{static_cast<mode_t>(S_IFSOCK), std::string_view("a socket")},
}};

std::string typeWords(mode_t mode) {
    const auto words = kUnwritableTypes.word(mode & S_IFMT);
    return words.empty() ? std::string("a special file") : std::string(words);
}

// Who writes a whole file, and so which rules its replacement keeps.
enum class Writer { store, privateOutput, documentOutput };

// Where a write to `path` lands: the path itself, or for a document the file a link there leads to.
fs::path landingPath(const fs::path &path, Writer writer) {
    if (writer != Writer::documentOutput) return path;
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code notALink;
        const fs::path next = fs::read_symlink(current, notALink);
        if (notALink) return current;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    fail("cannot follow the links at", path, ELOOP);
}

// Writes a temporary beside the target through `fill` (an errno value, or 0), syncs it and
// renames it over the target. On any failure the target is as it was and the temporary is gone.
void replaceAtomically(const fs::path &requested, Writer writer,
                       const std::function<int(int fd, const fs::path &temp)> &fill) {
    const bool output = writer != Writer::store;
    if (output) refuseUnlessRegularFile(requested);
    const fs::path path = landingPath(requested, writer);
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    if (writer != Writer::documentOutput) ensureDirectory(folder);
    // A document keeps the mode of the file it replaces; a new one gets what the umask allows.
    std::optional<mode_t> mode;
    if (writer != Writer::documentOutput) {
        mode = 0600;
    } else if (struct stat earlier{}; ::stat(path.c_str(), &earlier) == 0) {
        // A file the user made read-only is not theirs to replace by mistake.
        if (::access(path.c_str(), W_OK) != 0) fail("cannot write", path, errno);
        mode = earlier.st_mode & 07777;
    }
    fs::path temp = folder / temporaryName(path.filename().string());
    int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode ? 0600 : 0666);
    if (fd < 0) fail("cannot write", path, errno);
    auto abandon = [&](const std::string &what, int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        fail(what, path, error);
    };
    // The umask can only narrow the mode; set it exactly before the file is ever visible.
    if (mode && ::fchmod(fd, *mode) != 0) abandon("cannot set the mode of", errno);
    int filled = 0;
    try {
        filled = fill(fd, temp);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (filled != 0) abandon("cannot write", filled);
    if (::fsync(fd) != 0) abandon("cannot write", errno);
    int closing = ::close(fd);
    fd = -1;
    if (closing != 0) abandon("cannot write", errno);
    if (output) {
        // Something put at the path meanwhile is refused too.
        try {
            refuseUnlessRegularFile(path);
        } catch (const FileError &) {
            ::unlink(temp.c_str());
            throw;
        }
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) abandon("cannot replace", errno);
    // Make the rename durable. The new file is already in place, so a failing folder sync
    // is not reported as a failed write.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

Writer outputWriter(OutputAccess access) {
    return access == OutputAccess::document ? Writer::documentOutput : Writer::privateOutput;
}

} // namespace

void writeAtomic(const fs::path &path, std::string_view bytes) {
    replaceAtomically(path, Writer::store, [bytes](int fd, const fs::path &) { return writeAll(fd, bytes); });
}

void writeAtomicOutput(const fs::path &path, std::string_view bytes, OutputAccess access) {
    replaceAtomically(path, outputWriter(access),
                      [bytes](int fd, const fs::path &) { return writeAll(fd, bytes); });
}

void replaceOutput(const fs::path &path, OutputAccess access,
                   const std::function<void(const fs::path &)> &fill) {
    replaceAtomically(path, outputWriter(access), [&fill](int, const fs::path &temp) {
        fill(temp);
        return 0;
    });
}

std::optional<std::string> unwritableKind(const fs::path &path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        fail("cannot inspect", path, errno);
    }
    if (S_ISREG(info.st_mode)) return std::nullopt;
    if (!S_ISLNK(info.st_mode)) return typeWords(info.st_mode);
    // A link counts as what it leads to; one that leads nowhere yet names a new file.
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        if (errno == ENOENT) return std::nullopt;
        fail("cannot inspect", path, errno);
    }
    if (S_ISREG(target.st_mode)) return std::nullopt;
    return "a link to " + typeWords(target.st_mode);
}

void refuseUnlessRegularFile(const fs::path &path) {
    if (const auto kind = unwritableKind(path))
        throw FileError("refused " + path.string() + ": it is " + *kind + ", not a regular file");
}

namespace {

StoredBytes refusedBecause(std::string reason) {
    StoredBytes refused;
    refused.kind = StoredBytes::Kind::refused;
    refused.reason = std::move(reason);
    return refused;
}

StoredBytes cannotRead(int error) { return refusedBecause("it cannot be read (" + errnoText(error) + ")"); }

StoredBytes notRegular(const fs::path &path, mode_t mode) {
    std::optional<std::string> kind;
    try {
        kind = unwritableKind(path); // says "a link to ..." for a link
    } catch (const FileError &) {
    }
    return refusedBecause("it is " + kind.value_or(typeWords(mode)) + ", not a regular file");
}

StoredBytes tooLarge(std::uintmax_t limit) {
    constexpr std::uintmax_t kMegabyte = std::uintmax_t{1024} * 1024;
    const std::string size =
        limit % kMegabyte == 0 ? std::to_string(limit / kMegabyte) + " MB" : std::to_string(limit) + " bytes";
    return refusedBecause("it is larger than " + size);
}

bool isMissing(int error) { return error == ENOENT || error == ENOTDIR; }

} // namespace

OpenedForReading openRegularForReading(const fs::path &path) {
    OpenedForReading opened;
    if (::stat(path.c_str(), &opened.info) != 0) {
        opened.error = errno;
        return opened;
    }
    if (!S_ISREG(opened.info.st_mode)) {
        opened.notRegular = true;
        return opened;
    }
    // Something swapped in meanwhile neither blocks the open nor is read: what was opened is checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        opened.error = errno;
        return opened;
    }
    if (::fstat(fd, &opened.info) != 0) {
        opened.error = errno;
        ::close(fd);
        return opened;
    }
    if (!S_ISREG(opened.info.st_mode)) {
        opened.notRegular = true;
        ::close(fd);
        return opened;
    }
    opened.fd = fd;
    return opened;
}

StoredBytes readStored(const fs::path &path, std::uintmax_t limit) {
    auto opened = openRegularForReading(path);
    if (opened.notRegular) return notRegular(path, opened.info.st_mode);
    if (opened.fd < 0) return isMissing(opened.error) ? StoredBytes{} : cannotRead(opened.error);
    const int fd = opened.fd;
    const struct stat &info = opened.info;
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        ::close(fd);
        return tooLarge(limit);
    }
    StoredBytes result;
    result.kind = StoredBytes::Kind::read;
    result.bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (result.kind == StoredBytes::Kind::read) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result = cannotRead(errno);
        } else if (got == 0) {
            break;
        } else if (result.bytes.size() + static_cast<std::size_t>(got) > limit) {
            result = tooLarge(limit); // it grew while being read
        } else {
            result.bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return result;
}

std::optional<std::string> readFile(const fs::path &path) {
    auto stored = readStored(path);
    if (stored.kind != StoredBytes::Kind::read) return std::nullopt;
    return std::move(stored.bytes);
}

namespace {

std::size_t removeTemporariesIn(const fs::path &folder, int depth, std::chrono::seconds recent) {
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path &entry = it->path();
        struct stat info {};
        if (::lstat(entry.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (depth > 0) removed += removeTemporariesIn(entry, depth - 1, recent);
            continue;
        }
        if (!S_ISREG(info.st_mode) || !isTemporaryName(entry.filename().string())) continue;
        if (info.st_uid != ::geteuid() || changedRecently(info.st_mtime, recent)) continue;
        if (::unlink(entry.c_str()) == 0) ++removed;
    }
    return removed;
}

} // namespace

bool changedRecently(std::time_t changed, std::chrono::seconds recent) {
    if (recent.count() <= 0) return false;
    const std::time_t now = std::time(nullptr);
    const auto span = static_cast<std::time_t>(recent.count());
    return changed > now - span && changed < now + span;
}

std::size_t removeLeftoverTemporaries(const fs::path &folder, int depth, std::chrono::seconds recent) {
    return removeTemporariesIn(folder, depth, recent);
}

std::optional<fs::path> moveAside(const fs::path &path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        fail("cannot inspect", path, errno);
    }
    std::string base = path.filename().string() + ".unreadable-" + utcStamp();
    fs::path target = path.parent_path() / base;
    // Never replace an earlier moved-aside copy made in the same second.
    for (int n = 2; ::lstat(target.c_str(), &info) == 0; ++n)
        target = path.parent_path() / (base + "-" + std::to_string(n));
    if (::rename(path.c_str(), target.c_str()) != 0) fail("cannot move aside", path, errno);
    return target;
}

void appendLine(const fs::path &path, std::string_view line) {
    fs::path folder = path.parent_path();
    if (!folder.empty()) ensureDirectory(folder);
    // Never waits on a pipe or a device put in the file's place.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) fail("cannot open", path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        fail("cannot append to", path, EINVAL);
    }
    std::string record(line);
    record.push_back('\n');
    int error = writeAll(fd, record); // one write call: concurrent appenders do not interleave
    // A line a full disk cut would glue the next one onto it: take the part back.
    struct stat after {};
    if (error && ::fstat(fd, &after) == 0 && after.st_size > info.st_size)
        (void)::ftruncate(fd, info.st_size);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error) fail("cannot append to", path, error);
}

} // namespace files

std::optional<fs::path> StoredFile::setAside() {
    if (!m_unreadable) return std::nullopt;
    auto kept = files::moveAside(m_path);
    m_unreadable = false;
    return kept;
}

std::optional<fs::path> StoredFile::save(std::string_view bytes) {
    if (m_unreadable) {
        // Keep the bytes we could not read; the user's data may still be recoverable from them.
        m_keptAside = files::moveAside(m_path);
        m_unreadable = false;
    }
    // A write that fails after the move leaves the path to be told with the next save that works.
    files::writeAtomic(m_path, bytes);
    return std::exchange(m_keptAside, std::nullopt);
}

} // namespace brevane
