#pragma once
// The user-defaults store: a small JSON key-value file in the user's config folder
// ("~/.config/lumora-kiv/defaults.json"), written whole and atomically (0600 file, 0700 folder).
// A file that cannot be read or decoded reads as empty and is moved aside before the first write
// replaces it. A change the folder refuses is kept in memory, read as if written, and written by
// the next save that goes through. Thread-safe: every operation takes the store's lock.
#include "Brevane/foundation/Files.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

class UserDefaults {
  public:
    explicit UserDefaults(std::filesystem::path file);
    // "<config folder>/defaults.json" (the config folder is already "lumora-kiv"). A file left
    // at the doubled "<config folder>/lumora-kiv/defaults.json" by earlier builds is moved there
    // first, unless a file is there already.
    static std::filesystem::path defaultLocation(const brevane::PlatformPaths &paths);

    // The text stored under the key; nullopt when absent or not a text.
    std::optional<std::string> string(std::string_view key) const;
    // true for a stored true, a non-zero number, or the texts "YES", "yes", "true", "1";
    // false otherwise (also when absent).
    bool boolean(std::string_view key) const;
    std::optional<nlohmann::json> value(std::string_view key) const;

    // Each change takes effect at once and is written before the call returns; a write the
    // folder refuses leaves it kept (hasUnsaved) for the next save. Never throws.
    void setString(std::string_view key, std::string_view value);
    void setBool(std::string_view key, bool value);
    void remove(std::string_view key);
    // Writes what the folder refused before; true when nothing is left unsaved.
    bool saveUnsaved();
    bool hasUnsaved() const;
    // What the folder refused: the values now, and the file's as last read or written (an empty
    // object when there was none). None when nothing is left unsaved.
    struct Kept {
        nlohmann::json values;
        nlohmann::json written;
    };
    std::optional<Kept> kept() const;
    // Changes the values in one step under the store's lock, then writes them as a change does;
    // an edit that leaves no object changes nothing.
    void change(const std::function<void(nlohmann::json &values)> &edit);

    // Called, on the writing thread and outside the store's lock, after every write with whether
    // something is left unsaved; it must not write to this store. Replaces the previous one; once
    // this returns, the previous one is not running and is not called again.
    void setOnWrite(std::function<void(bool unsaved)> onWrite);

    // A file the constructor could not read: moved aside now, its new place returned (none when
    // there was nothing to keep). Throws brevane::FileError when it cannot be moved; the next
    // write tries again.
    std::optional<std::filesystem::path> setAsideUnreadable();
    bool wasUnreadable() const;
    // Where a write moved an unreadable file before replacing it, once.
    std::optional<std::filesystem::path> takeMovedAside();

    const std::filesystem::path &file() const { return m_stored.path(); }

  private:
    void store(std::string_view key, std::optional<nlohmann::json> value);
    // Writes m_values; false when refused. Needs m_mutex.
    bool write();
    void notifyWrite(bool unsaved);

    mutable std::mutex m_mutex;
    brevane::StoredFile m_stored;                      // guarded by m_mutex
    nlohmann::json m_values;                           // guarded by m_mutex; always an object
    bool m_unsaved = false;                            // guarded by m_mutex; m_values is newer than the file
    nlohmann::json m_written;                          // guarded by m_mutex; the values last read or written
    std::optional<std::filesystem::path> m_movedAside; // guarded by m_mutex
    std::mutex m_listenerMutex;                        // held while m_onWrite runs or changes
    std::function<void(bool)> m_onWrite;               // guarded by m_listenerMutex
};

} // namespace lumora
