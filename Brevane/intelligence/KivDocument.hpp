#pragma once
// One work-product document (an introduction, a summary, a memo): a Markdown body with a title
// and the person and open item it was made for. A value; its only stored form is the document
// file that KivDocumentStore reads and writes.
#include <optional>
#include <string>

#include "Brevane/foundation/Date.hpp"

namespace brevane {

struct KivDocument {
    std::string id;    // identity and file name without ".md"; new ones are upper-case UUIDs
    std::string title; // one line of at most 120 characters after create/update
    std::string body;  // Markdown, exactly as passed in
    Date createdAt;
    Date updatedAt; // last change of title or body; the list's sort key
    std::optional<std::string> personName;
    std::optional<std::string> handleID;
    std::optional<std::string> sourceItemID; // the open work item it was produced for
    bool editedByUser = false;               // once true, stays true

    bool operator==(const KivDocument &) const = default;
};

} // namespace brevane
