#include "LumoraKivApp/platform/KivInstanceLock.hpp"

#include "Brevane/foundation/Hash.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

namespace lumora {

namespace fs = std::filesystem;

namespace {

// The lock file opened for writing, or read-only when the folder refuses new files (flock works
// on either); -1 when neither.
int openLockFile(const fs::path &folder) {
    try {
        brevane::files::ensureDirectory(folder);
    } catch (const std::exception &) { // an existing file may still open read-only
    }
    const fs::path file = folder / KivInstanceLock::kFileName;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    // Only a regular file of ours: a pipe or a device put there is not locked on.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

constexpr std::size_t kSocketPathBytes = sizeof(sockaddr_un{}.sun_path);

// The socket path written in a lock file: its first line, when it is one a socket can have.
std::optional<std::string> recordedIn(const fs::path &file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    char buffer[kSocketPathBytes + 1];
    ssize_t read = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) read = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    if (read <= 0) return std::nullopt;
    const std::string_view text(buffer, static_cast<std::size_t>(read));
    const auto end = text.find('\n');
    if (end == std::string_view::npos || end == 0 || end >= kSocketPathBytes || text.front() != '/' ||
        text.substr(0, end).find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(text.substr(0, end));
}

} // namespace

KivInstanceLock::KivInstanceLock(const brevane::PlatformPaths &paths) {
    for (const auto &folder : {paths.supportFolder, paths.configFolder}) {
        if (folder.empty()) continue;
        const int fd = openLockFile(folder);
        if (fd < 0) continue;
        m_fds.push_back(fd);
        int locked = -1;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked == 0) {
            m_outcome = Outcome::held;
        } else if (errno == EWOULDBLOCK) {
            m_outcome = Outcome::heldElsewhere;
            return;
        }
    }
}

KivInstanceLock::~KivInstanceLock() {
    for (const int fd : m_fds)
        ::close(fd);
}

std::vector<std::string> KivInstanceLock::handoverCandidates(const brevane::PlatformPaths &paths) {
    // The runtime folder is the user's, shared by every home: the name tells the homes apart. A
    // home's own folders need no more than a short one.
    std::vector<fs::path> sockets;
    std::error_code ec;
    // The folder as the file system knows it: a home reached through a link is the same home.
    fs::path home = fs::weakly_canonical(paths.supportFolder, ec);
    if (ec) home = paths.supportFolder;
    const std::string homeHash = brevane::fnv1a64Hex16(home.string());
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime == '/' && fs::is_directory(runtime, ec))
        sockets.push_back(fs::path(runtime) / "lumora-kiv" / ("handover-" + homeHash));
    for (const auto &folder : {paths.supportFolder, paths.configFolder})
        if (!folder.empty()) sockets.push_back(folder / kHandoverFolder / "socket");
    // Short whatever the home's length: a folder of this user's alone in the shared one, checked
    // like every other before use.
    sockets.push_back(fs::path("/tmp") / ("lumora-kiv-" + std::to_string(::geteuid()) + "-" + homeHash) /
                      "socket");
    std::vector<std::string> names;
    for (const auto &socket : sockets)
        if (socket.native().size() < kSocketPathBytes) names.push_back(socket.string());
    return names;
}

bool KivInstanceLock::preparePlace(const std::string &name) {
    try {
        // Only this user may enter it, so no one else can take the name or answer on it.
        brevane::files::ensurePrivateFolder(fs::path(name).parent_path());
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<std::string> KivInstanceLock::handoverName(const brevane::PlatformPaths &paths) {
    for (auto &name : handoverCandidates(paths))
        if (preparePlace(name)) return std::move(name);
    return std::nullopt;
}

void KivInstanceLock::recordHandover(const std::string &name) const {
    if (m_outcome != Outcome::held) return;
    const std::string line = name + "\n";
    // A lock file opened read-only takes none: the launch then tries its own name.
    // Written over the old line before the rest is cut, so a reader meanwhile sees a whole line.
    for (const int fd : m_fds) {
        if (::pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) continue;
        [[maybe_unused]] const int cut = ::ftruncate(fd, static_cast<off_t>(line.size()));
    }
}

std::vector<std::string> KivInstanceLock::handoverNames(const brevane::PlatformPaths &paths,
                                                        const std::vector<std::string> &own) {
    std::vector<std::string> names;
    const auto add = [&names](std::optional<std::string> name) {
        if (name && std::find(names.begin(), names.end(), *name) == names.end())
            names.push_back(std::move(*name));
    };
    for (const auto &folder : {paths.supportFolder, paths.configFolder})
        if (!folder.empty()) add(recordedIn(folder / kFileName));
    for (const auto &name : own)
        add(name);
    return names;
}

} // namespace lumora
