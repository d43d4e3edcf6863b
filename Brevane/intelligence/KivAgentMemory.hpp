#pragma once
// The agent's durable memory: one plain-text Markdown note about the user ("me.md") and one per
// person ("people/<part>.md") that the user can read and edit, plus "people-index.json", which
// ties every handle of a merged person to that person's note. Without a folder everything stays
// in memory (demo mode). Not thread-safe: one instance, used from the main thread only.
#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Files.hpp"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevane {

class KivAgentMemory {
  public:
    static constexpr std::size_t personNoteLimit = 4000; // characters a stored note keeps
    static constexpr std::size_t peopleFileLimit = 200;  // person notes remember may create
    static constexpr std::size_t noteLengthLimit = 500;  // characters of one remembered fact

    // Nothing is read or created until first use.
    explicit KivAgentMemory(std::optional<std::filesystem::path> directory);

    static std::filesystem::path defaultDirectory(const PlatformPaths &paths);

    // The note of a handle (no handle: the user's own), trimmed; empty when there is none.
    std::string note(const std::optional<std::string> &handleID);
    // Appends "- [yyyy-MM-dd] fact" (local day of now), the fact on one line. False, writing
    // nothing, for a blank fact, a fact that would start a person note beyond peopleFileLimit, or
    // a handle whose key is the user's own note (only no handle writes that note); false too when
    // the folder refuses the write (the note on disk stays as it was).
    bool remember(const std::optional<std::string> &handleID, std::string_view fact, Date now);
    // Replaces the whole note; a blank text removes it. No note limit: the user's edits go through.
    // A handle whose key is the user's own note changes nothing.
    void set(std::string_view contents, const std::optional<std::string> &handleID);
    // The last `limit` characters of the user's own note.
    std::string promptSection(std::size_t limit);
    // Moves notes kept under single handles onto each merged person and rewrites the index.
    void adoptPersons(const std::vector<PersonAliasGroup> &persons);

  private:
    using AliasIndex = std::map<std::string, std::string>; // alias storage key -> note key

    std::string noteKey(const std::optional<std::string> &handleID);
    std::string read(const std::string &key);
    // False when the note could not be written (never throws).
    bool write(const std::string &key, const std::string &contents);
    const AliasIndex &loadAliasIndex();
    void saveAliasIndex(AliasIndex index);
    std::size_t peopleCount();

    std::optional<std::filesystem::path> m_directory;    // absent: memory-only
    std::map<std::string, std::string> m_ephemeralStore; // used only in memory-only mode
    std::optional<AliasIndex> m_aliasIndex;              // loaded on first use, then kept current
    bool m_indexUnreadable = false; // the index file failed to decode and has not been moved aside
};

} // namespace brevane
