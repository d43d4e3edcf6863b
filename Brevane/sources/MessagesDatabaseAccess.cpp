#include "Brevane/sources/MessagesDatabaseAccess.hpp"

#include "Brevane/foundation/RegularFile.hpp"

#include <cerrno>
#include <unistd.h>

namespace brevane {

MessagesDatabaseAccess MessagesDatabaseAccess::probe(const std::string &path) {
    const auto opened = files::openRegularForReading(path);
    if (opened.notRegular) return notRegularFile();
    if (opened.fd >= 0) ::close(opened.fd);
    return classify(opened.fd, opened.error);
}

MessagesDatabaseAccess MessagesDatabaseAccess::classify(std::int32_t fileDescriptor,
                                                        std::int32_t errorNumber) {
    if (fileDescriptor >= 0) return granted();
    if (errorNumber == EPERM || errorNumber == EACCES) return permissionDenied();
    if (errorNumber == ENOENT) return databaseMissing();
    return unavailable(errorNumber);
}

} // namespace brevane
