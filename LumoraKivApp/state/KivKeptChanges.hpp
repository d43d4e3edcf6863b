#pragma once
// Changes a store's folder refused and the state still holds, gathered in one value: what the
// quit asks about, and what a session's end writes to a recovery file in the first folder that
// takes it, for the next launch to offer back. Each store's part is in that store's own form.
//
// Plain values; the file functions never throw.
#include "Brevane/foundation/Files.hpp"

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

struct KivKeptChanges {
    static constexpr const char *kFileName = "kept-changes.json";
    static constexpr std::size_t kMaxFileBytes = 64U << 20U;

    std::optional<std::string> decisions;     // the decisions file's bytes
    std::optional<std::string> standingTasks; // the standing tasks file's bytes
    std::vector<KivDraftedDocument> documents;
    std::map<std::string, std::string> memoryNotes; // note key -> contents

    bool empty() const { return !decisions && !standingTasks && documents.empty() && memoryNotes.empty(); }
    // What is held, in the user's words ("your standing tasks", "the document “Plan”").
    std::vector<std::string> describe() const;

    std::string encode() const;
    // None when the bytes are not a kept-changes file.
    static std::optional<KivKeptChanges> decode(std::string_view bytes);

    // Where a recovery file may go, best first: in the support folder, the settings folder, the
    // cache folder, then hidden in the home folder.
    static std::vector<std::filesystem::path> recoveryFiles(const brevane::PlatformPaths &paths);
    // Writes the file at the first place that takes it; where it went, or none.
    static std::optional<std::filesystem::path> writeRecovery(const KivKeptChanges &changes,
                                                              const brevane::PlatformPaths &paths);
};

// A recovery file found at launch and what it holds.
struct KivRecovery {
    std::filesystem::path path;
    KivKeptChanges changes;

    // The first recovery file found and read; a file that cannot be decoded is moved aside.
    static std::optional<KivRecovery> find(const brevane::PlatformPaths &paths);
};

// "a", "a and b", "a, b and c".
std::string joinedInWords(const std::vector<std::string> &parts);

} // namespace lumora
