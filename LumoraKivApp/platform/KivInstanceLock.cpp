#include "LumoraKivApp/platform/KivInstanceLock.hpp"

#include "Brevane/foundation/Hash.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

std::optional<std::string> KivInstanceLock::handoverName(const brevane::PlatformPaths &paths) {
    // The runtime folder is the user's, shared by every home: the name tells the homes apart. A
    // home's own folders need no more than a short one.
    std::vector<fs::path> sockets;
    std::error_code ec;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime == '/' && fs::is_directory(runtime, ec)) {
        // The folder as the file system knows it: a home reached through a link is the same home.
        fs::path folder = fs::weakly_canonical(paths.supportFolder, ec);
        if (ec) folder = paths.supportFolder;
        sockets.push_back(fs::path(runtime) / "lumora-kiv" /
                          ("handover-" + brevane::fnv1a64Hex16(folder.string())));
    }
    for (const auto &folder : {paths.supportFolder, paths.configFolder})
        if (!folder.empty()) sockets.push_back(folder / kHandoverFolder / "socket");
    constexpr std::size_t kSocketPathBytes = sizeof(sockaddr_un{}.sun_path);
    for (const auto &socket : sockets) {
        if (socket.native().size() >= kSocketPathBytes) continue;
        try {
            // Only this user may enter it, so no one else can take the name or answer on it.
            brevane::files::ensurePrivateFolder(socket.parent_path());
        } catch (const std::exception &) {
            continue;
        }
        return socket.string();
    }
    return std::nullopt;
}

} // namespace lumora
