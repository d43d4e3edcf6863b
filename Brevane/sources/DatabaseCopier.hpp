#pragma once
// The one way any reader touches another application's database: a private snapshot (the file,
// and its "-wal" and "-shm" files where present) in a fresh "lumora-db-copy-v1-<UUID>" folder
// (0700, files 0600) under the private temporary base, removed on every way out of the read.
// Stateless; any thread. Failures are the file system's own errors (std::filesystem::filesystem_error).
#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Files.hpp"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevane {

// The source kept changing while it was copied and the last copy failed the integrity check.
struct DatabaseCopyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace DatabaseCopier {

inline constexpr const char *kFolderPrefix = "lumora-db-copy-v1-";
inline constexpr const char *kOlderFolderPrefix = "lumora-";
// Copies at least this old (seconds) belong to no running reader: six hours.
inline constexpr double kStaleCopyAge = 21600;

// The private temporary base of this process's user (PlatformPaths), made on first use and
// refused (FileError) when it is a symbolic link or another user's folder.
std::filesystem::path defaultTemporaryDirectory();

// Returns the copy's path (folder + "chat.db") in a new folder of the temporary directory, which
// must be this user's own (files::ensurePrivateFolder); our copies there older than
// kStaleCopyAge (left by a killed read) are swept first. The copy starts once the source has been
// quiet for a moment; the size, time and inode of the source and its log are compared before and
// after, with the first bytes of each where the engine records commits, checkpoints and log
// restarts. A copy is handed out only when the source did not move while it was made, or, on
// the last of a few attempts (with a short back-off between them), when it passes the engine's
// "PRAGMA quick_check" (that copy goes without its shared-memory index, which the engine
// rebuilds from the copied log); otherwise DatabaseCopyError. File-system errors are thrown at
// once. No folder is left behind on failure.
std::filesystem::path
copyForReading(const std::filesystem::path &source,
               const std::filesystem::path &temporaryDirectory = defaultTemporaryDirectory());

// Runs on the copying thread after each attempt's copy is made, before the source is looked at
// again, with the attempt's number from 1: the seam where a test's writer moves the source.
using AfterCopyHook = std::function<void(int attempt)>;
std::filesystem::path copyForReading(const std::filesystem::path &source,
                                     const std::filesystem::path &temporaryDirectory,
                                     const AfterCopyHook &afterCopy);

// Deletes the copy's folder when its name is one of ours; otherwise nothing. Never fails.
void removeCopy(const std::filesystem::path &copy) noexcept;

// What a sweep did: every entry named like ours is either removed, left as another user's, too
// young (not listed), or failed.
struct StaleCopySweep {
    std::vector<std::filesystem::path> removed;
    std::vector<std::filesystem::path> notOurs;                        // owned by another user: never touched
    std::vector<std::pair<std::filesystem::path, std::string>> failed; // with the reason
};

// Deletes our entries of the temporary directory that are at least `age` seconds old (all of
// them when age <= 0). Entries of another user are skipped, and an entry that cannot be removed
// does not stop the sweep; both are reported. Throws only when the folder cannot be listed.
// Never follows a link.
StaleCopySweep
removeStaleCopiesChecked(double age, Date now,
                         const std::filesystem::path &temporaryDirectory = defaultTemporaryDirectory());
void removeStaleCopies(
    double age, Date now,
    const std::filesystem::path &temporaryDirectory = defaultTemporaryDirectory()) noexcept;

// name == prefix + a 36-character UUID (either case).
bool hasExactUUIDSuffix(std::string_view name, std::string_view prefix);

// One read's private copy: made when constructed (copyForReading; an empty temporary directory
// means the default base), removed when it goes out of scope. Declare it before the connection
// that reads it, so that the connection closes first.
class ReadableCopy {
  public:
    explicit ReadableCopy(const std::filesystem::path &source,
                          const std::filesystem::path &temporaryDirectory = {})
        : m_path(temporaryDirectory.empty() ? copyForReading(source)
                                            : copyForReading(source, temporaryDirectory)) {}
    ~ReadableCopy() { removeCopy(m_path); }
    ReadableCopy(const ReadableCopy &) = delete;
    ReadableCopy &operator=(const ReadableCopy &) = delete;
    const std::filesystem::path &path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

template <class Body>
auto withReadableCopy(const std::filesystem::path &source, Body &&body,
                      const std::filesystem::path &temporaryDirectory = defaultTemporaryDirectory()) {
    ReadableCopy copy(source, temporaryDirectory);
    return body(copy.path());
}

} // namespace DatabaseCopier
} // namespace brevane
