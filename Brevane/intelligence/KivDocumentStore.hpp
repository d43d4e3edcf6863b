#pragma once
// The user's documents: one UTF-8 Markdown file with a front-matter header per document in one
// folder, or only in memory when no folder is given. A folder store caches nothing: every call
// reads the folder afresh. Not thread-safe; the app uses it from the main thread only.
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/intelligence/KivDocument.hpp"

namespace brevane {

// A document could not be written, so the caller must not show it as saved: the file could not
// be replaced, or its name is not one the store writes (a listed file named other than by UUID).
struct KivDocumentWriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class KivDocumentStore {
  public:
    // Creates the folder (0700, with parents) when given; a failure shows up on the first write.
    explicit KivDocumentStore(std::optional<std::filesystem::path> directory);

    // supportFolder / "agent-workspace".
    static std::filesystem::path defaultDirectory(const std::filesystem::path &supportFolder);

    const std::optional<std::filesystem::path> &directory() const { return m_directory; }

    // Every readable document, newest updatedAt first; unreadable files are left out.
    std::vector<KivDocument> list() const;
    std::optional<KivDocument> document(std::string_view id) const;

    // Throws KivDocumentWriteError when the file could not be written.
    KivDocument create(std::string_view title, std::string body, std::optional<std::string> personName,
                       std::optional<std::string> handleID, std::optional<std::string> sourceItemID, Date now,
                       bool editedByUser = false);
    // None when no document has the id. An unchanged document is returned without a write;
    // a changed one that cannot be written throws KivDocumentWriteError.
    std::optional<KivDocument> update(std::string_view id, std::optional<std::string> title,
                                      std::optional<std::string> body, bool editedByUser, Date now);
    // Removes the document; unknown ids, non-UUID ids and failures do nothing.
    void remove(std::string_view id);

    static std::optional<KivDocument> parse(std::string_view text, std::string_view id);
    static std::string serialize(const KivDocument &document);
    // One line, trimmed, at most 120 characters; "Untitled" when nothing is left.
    static std::string normalizedTitle(std::string_view title);

  private:
    std::vector<KivDocument> allDocuments() const;
    void save(const KivDocument &document);
    std::optional<std::filesystem::path> fileFor(std::string_view id) const;

    std::optional<std::filesystem::path> m_directory;         // fixed at creation; none = in memory
    std::map<std::string, KivDocument, std::less<>> m_memory; // used only without a folder
};

} // namespace brevane
