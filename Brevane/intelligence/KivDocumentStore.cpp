#include "Brevane/intelligence/KivDocumentStore.hpp"

namespace brevane {

KivDocumentStore::KivDocumentStore(std::optional<std::filesystem::path> directory)
    : m_directory(std::move(directory)) {}

std::filesystem::path KivDocumentStore::defaultDirectory(const std::filesystem::path &supportFolder) {
    return supportFolder / "agent-workspace";
}

std::vector<KivDocument> KivDocumentStore::list() const { return {}; }

} // namespace brevane
