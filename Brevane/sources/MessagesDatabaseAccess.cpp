#include "Brevane/sources/MessagesDatabaseAccess.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace brevane {

MessagesDatabaseAccess MessagesDatabaseAccess::probe(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int error = errno;
    if (fd >= 0) {
        ::close(fd);
        return granted();
    }
    return classify(fd, error);
}

MessagesDatabaseAccess MessagesDatabaseAccess::classify(std::int32_t fileDescriptor,
                                                        std::int32_t errorNumber) {
    if (fileDescriptor >= 0) return granted();
    if (errorNumber == EPERM || errorNumber == EACCES) return permissionDenied();
    if (errorNumber == ENOENT) return databaseMissing();
    return unavailable(errorNumber);
}

} // namespace brevane
