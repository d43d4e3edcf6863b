#pragma once
// Changes a store's folder refused and the state still holds, gathered in one value: what the
// quit asks about, and what a session's end writes to a recovery file in the first folder that
// takes it, for the next launch to offer back. Each store's part is in that store's own form.
// A new recovery file never replaces one not yet restored: each session's end keeps its own.
//
// Plain values; the file functions never throw.
#include "Brevane/foundation/Files.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// A document as it goes to the store: a new one, or the whole new title and body of the
// document `documentID` names (the user's own edit when `editedByUser`).
struct KivDraftedDocument {
    std::string title;
    std::string body;
    std::optional<std::string> personName;
    std::optional<std::string> handleID;
    std::optional<std::string> sourceItemID;
    std::optional<std::string> documentID;
    bool editedByUser = false;

    bool operator==(const KivDraftedDocument &) const = default;
};

// A store the state keeps whole: its file's bytes now, and as they were when last read or
// written, so a restore applies only what changed between the two over whatever is newer.
struct KivKeptStore {
    std::string kept;
    std::optional<std::string> written; // none in a file that did not record it: every kept item counts

    bool operator==(const KivKeptStore &) const = default;
};

struct KivKeptChanges {
    static constexpr const char *kFileName = "kept-changes.json";
    // What a session's end may write: the three stores, kept and written, each escaped once more
    // (at most twice its size), with documents and notes beside them.
    static constexpr std::uintmax_t kMaxFileBytes = 16 * brevane::files::kMaximumStoredFileBytes;

    std::optional<KivKeptStore> decisions;     // the decisions file
    std::optional<KivKeptStore> standingTasks; // the standing tasks file
    std::vector<KivDraftedDocument> documents;
    std::map<std::string, std::string> memoryNotes;        // note key -> contents
    std::map<std::string, std::string> memoryNotesWritten; // note key -> its file's text when kept
    std::optional<KivKeptStore> settings;                  // the user defaults' file
    std::optional<KivKeptStore> whatsApp;                  // the WhatsApp switch: "true" or "false"
    std::map<std::string, std::string> conversation;       // the Ask conversation's files: name -> text
    // When a session's end wrote the file (milliseconds since the epoch); none in a file an
    // earlier build wrote. Not part of what is kept.
    std::optional<std::int64_t> writtenAt;

    bool empty() const {
        return !decisions && !standingTasks && documents.empty() && memoryNotes.empty() && !settings &&
               !whatsApp && conversation.empty();
    }
    // What is held, in the user's words ("your standing tasks", "the document “Plan”").
    std::vector<std::string> describe() const;
    // Several kept changes as one, for saying what they hold; later ones after earlier ones.
    void add(const KivKeptChanges &later);

    std::string encode() const;
    // None when the bytes are not a kept-changes file.
    static std::optional<KivKeptChanges> decode(std::string_view bytes);

    // Writes a new file at the first place that takes it: in the support folder, the settings
    // folder, the cache folder, then hidden in the home folder. Its number follows every recovery
    // file there, so files already there stay and read as older. Where it went, or none.
    static std::optional<std::filesystem::path> writeRecovery(const KivKeptChanges &changes,
                                                              const brevane::PlatformPaths &paths);
};

// A file at a recovery file's name that is not offered: moved aside to `kept`, or left where it
// is when a later version wrote it (that version reads it).
struct KivRecoverySetAside {
    std::filesystem::path original;
    std::filesystem::path kept;
    bool laterVersion = false;
};

// A recovery file found at launch and what it holds.
struct KivRecovery {
    std::filesystem::path path;
    KivKeptChanges changes;

    // Every recovery file found and read, oldest first: files written by this build in the order
    // their numbers give, and an earlier build's (unstamped) by when the file was last written
    // among them. A file that cannot be decoded is moved aside, and each one not offered is added
    // to `setAside`.
    static std::vector<KivRecovery> findAll(const brevane::PlatformPaths &paths,
                                            std::vector<KivRecoverySetAside> *setAside = nullptr);
};

// Kept items back onto a store that may have changed since, in the store's JSON form: only what
// differs between `written` and `kept` is applied (added, replaced or removed item by item), so
// items made after the change was kept stay.
namespace KivKeptItems {

// One collection: an object (a map of items), a list of records with an "id", or a list of texts
// (a set). Anything else is one value, replaced whole when it changed.
nlohmann::json apply(nlohmann::json current, const nlohmann::json &written, const nlohmann::json &kept);
// A record whose members are collections (the decisions): each member as apply() does.
nlohmann::json applyMembers(nlohmann::json current, const nlohmann::json &written,
                            const nlohmann::json &kept);
// A note's lines as apply() takes a set: kept lines added and removed, lines written since stay.
std::string applyLines(const std::string &current, const std::optional<std::string> &written,
                       const std::string &kept);

} // namespace KivKeptItems

// "a", "a and b", "a, b and c".
std::string joinedInWords(const std::vector<std::string> &parts);

} // namespace lumora
