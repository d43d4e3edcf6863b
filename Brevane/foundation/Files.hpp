#pragma once
// File rules of every store: 0700 folders, whole atomic writes created 0600, a missing file
// read as the empty default, only a regular file within a size bound read at all, and an
// unreadable or undecodable file moved aside before it is replaced.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brevane {

// Where everything lives, built once and passed in; tests root it in a temporary folder.
struct PlatformPaths {
    std::filesystem::path home;
    std::filesystem::path tempBase;          // private temporary base (copies of databases), per user
    std::filesystem::path supportFolder;     // ".../Lumora Kiv Development"
    std::filesystem::path configFolder;      // user defaults live here
    std::filesystem::path messagesDatabase;  // home/Library/Messages/chat.db
    std::filesystem::path contactsFolder;    // home/Library/Application Support/AddressBook
    std::filesystem::path whatsappContainer; // WhatsApp shared group container

    // HOME and XDG_* on Linux (the temporary base under XDG_CACHE_HOME, never the shared $TMPDIR
    // or /tmp); Application Support and Caches on macOS.
    static PlatformPaths fromEnvironment();
    // Everything under one root (tests, demo).
    static PlatformPaths rootedAt(const std::filesystem::path &root);
};

inline constexpr const char *kSupportFolderName = "Lumora Kiv Development";
// The private temporary base below the user's cache folder.
inline constexpr const char *kPrivateTemporaryFolder = "lumora-kiv/tmp";

struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
    FileError(const std::string &what, int error) : std::runtime_error(what), m_error(error) {}
    // The system's error number behind it (ENOSPC, EFBIG, EACCES...); 0 for a refusal of ours.
    int error() const { return m_error; }

  private:
    int m_error = 0;
};

namespace files {

// Creates the folder and its missing parents with mode 0700. Throws FileError.
void ensureDirectory(const std::filesystem::path &dir);

// A folder only this user may enter (the private temporary base): made 0700 with its missing
// parents on first use; an existing one must be a real folder (not a symbolic link) owned by
// this user, and is narrowed to 0700 when it is wider. Anything else is refused with FileError
// and left as it is. Returns the path.
const std::filesystem::path &ensurePrivateFolder(const std::filesystem::path &dir);

// Whole-file atomic write: a temp file created 0600 beside the target, fsync, rename.
// The parent folder is created 0700. On any failure the old file is intact, no temp file
// remains, and FileError is thrown.
void writeAtomic(const std::filesystem::path &path, std::string_view bytes);

// How a file the user named as an output is made.
enum class OutputAccess {
    // Only the user may read it (0600); a link at the path is replaced by the file, as in every
    // store, and what it pointed to is left alone. Missing folders are made 0700.
    privateFile,
    // A document to hand on: a new file as the user's umask allows, an earlier one keeps its mode;
    // a link at the path is followed, so the file it names is replaced and the link stays.
    document,
};

// writeAtomic for a path the user named (a report page, an exported document):
// refuseUnlessRegularFile before anything is written and again just before the rename. Whole or
// nothing: a short or failed write, sync or rename throws FileError (with the system's error),
// leaves an earlier file byte-identical and no temporary behind.
void writeAtomicOutput(const std::filesystem::path &path, std::string_view bytes,
                       OutputAccess access = OutputAccess::privateFile);

// The same for a writer that needs a path of its own (a database): `fill` writes the temporary
// it is given, in place (never replacing it), and throws on failure; it removes any files of its
// own it made beside it. The temporary is then synced and renamed over `path`.
void replaceOutput(const std::filesystem::path &path, OutputAccess access,
                   const std::function<void(const std::filesystem::path &temporary)> &fill);

// The one rule for a path the user names as an output: it may be missing, a regular file, or a
// symbolic link to one (or to nothing yet). Anything else is described in the words of a
// sentence: "a named pipe (FIFO)", "a folder", "a link to a socket". Nothing is opened, so
// nothing blocks. Throws FileError when the path cannot be inspected.
std::optional<std::string> unwritableKind(const std::filesystem::path &path);

// Throws FileError "refused PATH: it is KIND, not a regular file" for what unwritableKind
// describes.
void refuseUnlessRegularFile(const std::filesystem::path &path);

// The most a stored file may hold; anything larger is not one of ours.
inline constexpr std::uintmax_t kMaximumStoredFileBytes = std::uintmax_t{64} * 1024 * 1024;

// What reading a stored file found. Only a regular file (or a link to one) of at most the bound
// is read; anything else is refused without reading it, so a named pipe never blocks and a
// device never fills memory.
struct StoredBytes {
    enum class Kind { missing, read, refused };
    Kind kind = Kind::missing;
    std::string bytes;  // what was read (Kind::read)
    std::string reason; // why it was refused, in the words of a sentence: "it is a folder"
};

// The one reader of every stored file: checks the path before opening it, opens it without
// blocking, and checks what was opened again. Never throws.
StoredBytes readStored(const std::filesystem::path &path, std::uintmax_t limit = kMaximumStoredFileBytes);

// readStored's bytes; nullopt when the file is missing or refused.
std::optional<std::string> readFile(const std::filesystem::path &path);

// Removes the temporary files writeAtomic leaves when the process dies mid-write (".NAME.tmp-"
// and its random suffix, regular files only) in `folder` and, to `depth` levels, its sub-folders,
// never following a link. Files changed within `recent` of now, before or after (a clock set back
// since puts older writes ahead of it), may be a write under way and stay; a caller that knows no
// write is under way passes zero and every one goes. Returns how many were removed; a folder that
// cannot be listed is skipped.
std::size_t removeLeftoverTemporaries(const std::filesystem::path &folder, int depth,
                                      std::chrono::seconds recent = std::chrono::seconds(60));
// Whether a file changed at `changed` may still be written: within `recent` of now, either way.
bool changedRecently(std::time_t changed, std::chrono::seconds recent);

// Renames to "NAME.unreadable-<yyyyMMdd'T'HHmmss'Z'>" (UTC); returns the new path, or nullopt
// when there was nothing to move.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path &path);

// Appends one line (a newline is added) to a file created 0600 in a 0700 folder.
void appendLine(const std::filesystem::path &path, std::string_view line);

} // namespace files

// A stored document: load() reads and decodes it (missing -> default; refused, unreadable or
// undecodable -> default and remembered), save() moves such a file aside before its first write
// replaces it.
// Not thread-safe; owned by one store.
class StoredFile {
  public:
    explicit StoredFile(std::filesystem::path path) : m_path(std::move(path)) {}

    // decode throws on bad input; the exception is swallowed into "unreadable".
    template <class T> T load(const std::function<T(std::string_view)> &decode, T fallback) {
        m_unreadable = false;
        auto stored = files::readStored(m_path);
        // A file that is there but cannot be read is kept too, not replaced.
        m_unreadable = stored.kind == files::StoredBytes::Kind::refused;
        if (stored.kind != files::StoredBytes::Kind::read) return fallback;
        try {
            return decode(stored.bytes);
        } catch (const std::exception &) {
            m_unreadable = true;
            return fallback;
        }
    }
    // Returns where a file load() could not read was moved before the write (none when nothing
    // was moved), also when the move came with an earlier save whose write failed.
    std::optional<std::filesystem::path> save(std::string_view bytes);
    // Moves a file that load() could not read aside now rather than at the next save; returns
    // where it is kept (none when there was nothing to keep). Throws FileError when it cannot be
    // moved; save() then tries again.
    std::optional<std::filesystem::path> setAside();
    bool wasUnreadable() const { return m_unreadable; }
    const std::filesystem::path &path() const { return m_path; }

  private:
    std::filesystem::path m_path;
    bool m_unreadable = false; // the file on disk failed to read or decode and has not been moved aside
    std::optional<std::filesystem::path> m_keptAside; // moved, not yet returned by a save
};

} // namespace brevane
