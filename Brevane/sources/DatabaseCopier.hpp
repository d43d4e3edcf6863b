#pragma once
// The one way any reader touches another application's database: a private snapshot (the file,
// and its "-wal" and "-shm" files where present) in a fresh "lumora-db-copy-v1-<UUID>" folder
// (0700, files 0600) under the private temporary base, removed on every way out of the read.
// Stateless; any thread. Failures are the file system's own errors (std::filesystem::filesystem_error).
#include "Brevane/foundation/Date.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brevane {

// The copy kept tearing (a busy live database) and never passed the integrity check.
struct DatabaseCopyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace DatabaseCopier {

inline constexpr const char *kFolderPrefix = "lumora-db-copy-v1-";
inline constexpr const char *kOlderFolderPrefix = "lumora-";

// The private temporary base of this process's user (PlatformPaths).
std::filesystem::path defaultTemporaryDirectory();

// Returns the copy's path (folder + "chat.db"). The copy starts once the source has been quiet
// for a moment; the source's size, time and inode are compared before and after and the copy
// must open as a database; a torn copy is retried a few times with a short back-off. No folder
// is left behind on failure.
std::filesystem::path
copyForReading(const std::filesystem::path &source,
               const std::filesystem::path &temporaryDirectory = defaultTemporaryDirectory());

// Deletes the copy's folder when its name is one of ours; otherwise nothing. Never fails.
void removeCopy(const std::filesystem::path &copy) noexcept;

// Deletes our entries of the temporary directory that are at least `age` seconds old (all of
// them when age <= 0); the first failure ends the sweep and is thrown. Never follows a link.
void removeStaleCopiesChecked(double age, Date now,
                              const std::filesystem::path &temporaryDirectory = defaultTemporaryDirectory());
void removeStaleCopies(
    double age, Date now,
    const std::filesystem::path &temporaryDirectory = defaultTemporaryDirectory()) noexcept;

// name == prefix + a 36-character UUID (either case).
bool hasExactUUIDSuffix(std::string_view name, std::string_view prefix);

template <class Body>
auto withReadableCopy(const std::filesystem::path &source, Body &&body,
                      const std::filesystem::path &temporaryDirectory = defaultTemporaryDirectory()) {
    auto copy = copyForReading(source, temporaryDirectory);
    struct Remover {
        std::filesystem::path path;
        ~Remover() { removeCopy(path); }
    } remover{copy};
    return body(copy);
}

} // namespace DatabaseCopier
} // namespace brevane
