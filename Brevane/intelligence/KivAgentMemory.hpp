#pragma once
// The agent's durable memory: one plain-text Markdown note about the user ("me.md") and one per
// person ("people/<part>.md") that the user can read and edit, plus "people-index.json", which
// ties every handle of a merged person to that person's note. Without a folder everything stays
// in memory (demo mode). A note or index the folder refuses is kept in memory, read as if written,
// and written by the next save that goes through. A note with bytes that are not UTF-8 reads with
// U+FFFD in their place; before a write replaces a note it could not read whole, the original is
// moved aside and told (takeSetAside). Not thread-safe: one instance, main thread only.
#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Files.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevane {

class KivAgentMemory {
  public:
    static constexpr std::size_t personNoteLimit = 4000; // characters a stored note keeps
    static constexpr std::size_t peopleFileLimit = 200;  // person notes remember may create
    static constexpr std::size_t noteLengthLimit = 500;  // characters of one remembered fact

    enum class Remembered {
        saved,       // written to its note
        keptUnsaved, // the folder refused the write: kept in memory until a save goes through
        refused,     // not taken; nothing changed
    };

    // Nothing is read or created until first use.
    explicit KivAgentMemory(std::optional<std::filesystem::path> directory);

    static std::filesystem::path defaultDirectory(const PlatformPaths &paths);

    // The note of a handle (no handle: the user's own), trimmed; empty when there is none.
    std::string note(const std::optional<std::string> &handleID);
    // Appends "- [yyyy-MM-dd] fact" (local day of now), the fact on one line. Refused, changing
    // nothing, for a blank fact, a fact that would start a person note beyond peopleFileLimit, or
    // a handle whose key is the user's own note (only no handle writes that note).
    Remembered remember(const std::optional<std::string> &handleID, std::string_view fact, Date now);
    // Replaces the whole note; a blank text removes it. No note limit: the user's edits go through.
    // A handle whose key is the user's own note changes nothing. False when the change is only kept.
    bool set(std::string_view contents, const std::optional<std::string> &handleID);
    // Writes every kept note and a kept index; true when nothing is left unsaved.
    bool saveUnsaved();
    bool hasUnsaved() const { return !m_unsaved.empty() || m_indexUnsaved; }
    // The kept notes by key, for a recovery file; restoreUnsaved takes them back (keys that do
    // not name a note are dropped) and saves as saveUnsaved does.
    const std::map<std::string, std::string> &unsavedNotes() const { return m_unsaved; }
    bool restoreUnsaved(const std::map<std::string, std::string> &notes);
    // Called after every write over a folder with whether something is left unsaved, so whoever
    // tells the user hears of each refusal, whichever caller wrote.
    void setOnWrite(std::function<void(bool unsaved)> onWrite) { m_onWrite = std::move(onWrite); }
    // A note file the memory could not read whole, moved aside before a write replaced it.
    struct SetAside {
        std::filesystem::path note; // where it was
        std::filesystem::path kept; // where it is now
        bool operator==(const SetAside &) const = default;
    };
    // The notes moved aside since the last call; whoever tells the user asks after each write.
    std::vector<SetAside> takeSetAside() { return std::exchange(m_setAside, {}); }
    // The last `limit` characters of the user's own note.
    std::string promptSection(std::size_t limit);
    // Moves notes kept under single handles onto each merged person and rewrites the index.
    void adoptPersons(const std::vector<PersonAliasGroup> &persons);

  private:
    using AliasIndex = std::map<std::string, std::string>; // alias storage key -> note key

    std::string noteKey(const std::optional<std::string> &handleID);
    std::string read(const std::string &key);
    // False when the folder refused it: the contents are then kept for the next save. Never throws.
    bool write(const std::string &key, const std::string &contents);
    bool writeFile(const std::string &key, const std::string &contents);
    // The note file's text as it is now (invalid bytes as U+FFFD); empty when there is none.
    std::string fileText(const std::string &key) const;
    // A note kept while its folder refused, put onto the file as it is now: lines typed into the
    // file meanwhile stay.
    std::string ontoFile(const std::string &key, const std::string &contents) const;
    // Moves the note file aside unless it is missing or read whole as UTF-8; throws FileError.
    void setAsideUnreadable(const std::filesystem::path &path);
    bool writeIndexFile();
    bool flush();
    void notifyWrite();
    const AliasIndex &loadAliasIndex();
    void saveAliasIndex(AliasIndex index);
    std::size_t peopleCount();
    // The keys of every person note there may be (files in the folder, kept notes), from one
    // listing of the folder.
    std::set<std::string> personNoteKeys() const;

    std::optional<std::filesystem::path> m_directory;    // absent: memory-only
    std::map<std::string, std::string> m_ephemeralStore; // used only in memory-only mode
    std::optional<AliasIndex> m_aliasIndex;              // loaded on first use, then kept current
    bool m_indexUnreadable = false; // the index file failed to decode and has not been moved aside
    std::map<std::string, std::string> m_unsaved;        // note key -> contents the folder refused
    std::map<std::string, std::string> m_unsavedWritten; // note key -> the file when first refused
    bool m_indexUnsaved = false;                         // the cached index is newer than its file
    bool m_indexFileCurrent = false;                     // the index file holds exactly the cached index
    std::function<void(bool)> m_onWrite;
    std::vector<SetAside> m_setAside; // moved since the last takeSetAside()
};

} // namespace brevane
