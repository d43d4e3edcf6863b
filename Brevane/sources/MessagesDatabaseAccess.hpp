#pragma once
// May this process read the Messages database? Opens the file read-only, reads no more than its
// header and closes it at once; only a regular file is opened, so a named pipe never blocks. Plain
// value; the probe may be called from any thread.
#include <cstdint>
#include <string>

namespace brevane {

struct MessagesDatabaseAccess {
    // notADatabase: a regular file that is empty or does not begin as an SQLite database does; also
    // what a read that finds the copy no usable Messages database (NotAMessagesDatabase) comes to.
    enum class Kind { granted, permissionDenied, databaseMissing, unavailable, notRegularFile, notADatabase };

    Kind kind = Kind::granted;
    std::int32_t errorNumber = 0; // meaningful only for unavailable

    static MessagesDatabaseAccess granted() { return {Kind::granted, 0}; }
    static MessagesDatabaseAccess permissionDenied() { return {Kind::permissionDenied, 0}; }
    static MessagesDatabaseAccess databaseMissing() { return {Kind::databaseMissing, 0}; }
    static MessagesDatabaseAccess notRegularFile() { return {Kind::notRegularFile, 0}; }
    static MessagesDatabaseAccess notADatabase() { return {Kind::notADatabase, 0}; }
    static MessagesDatabaseAccess unavailable(std::int32_t errorNumber) {
        return {Kind::unavailable, errorNumber};
    }

    // Opens the file and reads its first bytes. Never fails.
    static MessagesDatabaseAccess probe(const std::string &path);
    // The pure rule: a descriptor >= 0 is granted; EPERM/EACCES denied; ENOENT missing; else
    // unavailable with the number.
    static MessagesDatabaseAccess classify(std::int32_t fileDescriptor, std::int32_t errorNumber);

    bool operator==(const MessagesDatabaseAccess &other) const {
        return kind == other.kind && (kind != Kind::unavailable || errorNumber == other.errorNumber);
    }
};

} // namespace brevane
