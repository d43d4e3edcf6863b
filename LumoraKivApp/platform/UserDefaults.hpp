#pragma once
// The user-defaults store: a small JSON key-value file in the user's config folder
// ("~/.config/lumora-kiv/defaults.json"), written whole and atomically (0600 file, 0700 folder).
// A file that cannot be decoded reads as empty and is moved aside before the first write
// replaces it. Thread-safe: every operation takes the store's lock.
#include "Brevane/foundation/Files.hpp"

#include <filesystem>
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

    // Each change is written to the file before the call returns; a failed write throws
    // brevane::FileError and leaves the stored value unchanged.
    void setString(std::string_view key, std::string_view value);
    void setBool(std::string_view key, bool value);
    void remove(std::string_view key);

    const std::filesystem::path &file() const { return m_stored.path(); }

  private:
    void store(std::string_view key, std::optional<nlohmann::json> value);

    mutable std::mutex m_mutex;
    brevane::StoredFile m_stored; // guarded by m_mutex
    nlohmann::json m_values;      // guarded by m_mutex; always an object
};

} // namespace lumora
