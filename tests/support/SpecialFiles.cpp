/*
 * Builds the list of things that can sit at a path without being a regular file, each with a maker
 * a test calls to put it there. The list is made on the first call and shared by reference
 * afterwards. A maker returns false when the system refuses, though the folder's can also throw.
 */
#include "tests/support/SpecialFiles.hpp"

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumora::test {

namespace fs = std::filesystem;

namespace {

bool makeFifo(const fs::path &p) { return ::mkfifo(p.c_str(), 0600) == 0; }

bool makeSocket(const fs::path &p) {
    sockaddr_un address{};
    // The path needs room for its closing zero: of the 108 bytes Linux gives sun_path, 107
    // characters fit and 108 are refused, which bounds the strcpy below.
    if (p.string().size() >= sizeof address.sun_path) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, p.c_str());
    // Binding creates the entry on disk, which outlives the close below.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

} // namespace

const std::vector<SpecialFile> &specialFiles() {
    static const std::vector<SpecialFile> files = {
        {"fifo", "a named pipe (FIFO)", fs::file_type::fifo, makeFifo},
        {"socket", "a socket", fs::file_type::socket, makeSocket},
        // The null device's numbers: writes to it would vanish without a word.
        {"device", "a character device", fs::file_type::character,
         [](const fs::path &p) { return ::mknod(p.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0; }},
        {"folder", "a folder", fs::file_type::directory,
         [](const fs::path &p) { return fs::create_directory(p); }},
        {"link to a fifo", "a link to a named pipe (FIFO)", fs::file_type::symlink,
         [](const fs::path &p) {
             const fs::path target = p.string() + ".target";
             return makeFifo(target) && ::symlink(target.c_str(), p.c_str()) == 0;
         }},
    };
    return files;
}

} // namespace lumora::test
