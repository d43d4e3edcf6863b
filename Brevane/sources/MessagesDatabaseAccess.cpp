#include "Brevane/sources/MessagesDatabaseAccess.hpp"

#include "Brevane/foundation/RegularFile.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <string_view>
#include <unistd.h>

namespace brevane {

namespace {

// Every SQLite database file begins with these 16 bytes; an empty file or a half-copied one
// does not, and would only fail later as an unreadable archive.
constexpr std::string_view kSQLiteHeader("SQLite format 3\0", 16);

using Header = std::array<char, kSQLiteHeader.size()>;

// The bytes read (fewer at the end of the file), or -1 with errno set when the read fails.
ssize_t readHeader(int fd, Header &into) {
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = ::pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

} // namespace

MessagesDatabaseAccess MessagesDatabaseAccess::probe(const std::string &path) {
    const auto opened = files::openRegularForReading(path);
    if (opened.notRegular) return notRegularFile();
    if (opened.fd < 0) return classify(opened.fd, opened.error);
    Header header{};
    const ssize_t got = readHeader(opened.fd, header);
    const int error = errno;
    ::close(opened.fd);
    if (got < 0) return unavailable(error);
    if (std::string_view(header.data(), static_cast<std::size_t>(got)) != kSQLiteHeader)
        return notADatabase();
    return granted();
}

MessagesDatabaseAccess MessagesDatabaseAccess::classify(std::int32_t fileDescriptor,
                                                        std::int32_t errorNumber) {
    if (fileDescriptor >= 0) return granted();
    if (errorNumber == EPERM || errorNumber == EACCES) return permissionDenied();
    if (errorNumber == ENOENT) return databaseMissing();
    return unavailable(errorNumber);
}

} // namespace brevane
