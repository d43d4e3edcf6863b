#pragma once
// Documents in the shared test workspace: a real document store under the temporary support
// folder, with helpers to add documents and count the store writes the page's models make.
#include "tests/support/AgentWorkspace.hpp"
#include "tests/support/QtTestSupport.hpp"

#include "Brevane/intelligence/KivDocumentStore.hpp"

#include <QObject>

#include <filesystem>
#include <optional>
#include <string>

namespace lumora::test {

// Adds a document at the workspace's current time and publishes the list.
inline brevane::KivDocument addDocument(KivAppState &state, const std::string &title, const std::string &body,
                                        std::optional<std::string> personName = std::nullopt) {
    auto document =
        state.documents().create(title, body, std::move(personName), std::nullopt, std::nullopt, state.now());
    state.setDocumentList(state.documents().list());
    return document;
}

inline std::filesystem::path documentsFolder(const std::filesystem::path &support) {
    return brevane::KivDocumentStore::defaultDirectory(support);
}

inline std::optional<brevane::KivDocument> stored(const std::filesystem::path &support,
                                                  const std::string &id) {
    return brevane::KivDocumentStore(documentsFolder(support)).document(id);
}

// Counts the list reloads that follow each save and delete.
struct ListReloads {
    explicit ListReloads(KivAppState &state) {
        QObject::connect(&state, &KivAppState::documentListChanged, &context, [this] { ++count; });
    }
    QObject context;
    int count = 0;
};

} // namespace lumora::test
