#pragma once
// The neighbours the core library already provides: agent memory, the document store and the
// two composers, adapted to the state's neighbour interfaces. main and the tools install them
// over the stand-ins; the memory adapter lends the core memory to the agent engine as well.
#include "LumoraKivApp/state/KivNeighbours.hpp"

#include "Brevane/intelligence/KivAgentMemory.hpp"
#include "Brevane/intelligence/KivDocumentStore.hpp"

#include <memory>

namespace lumora {

class KivAgentMemoryAdapter final : public KivAgentMemoryService {
  public:
    explicit KivAgentMemoryAdapter(std::optional<std::filesystem::path> directory)
        : m_memory(std::move(directory)) {}
    void adoptPersons(const std::vector<brevane::PersonAliasGroup> &persons) override;
    std::string note(const std::string &handleID) const override;
    bool saveUnsaved() override { return m_memory.saveUnsaved(); }
    std::map<std::string, std::string> unsavedNotes() const override { return m_memory.unsavedNotes(); }
    bool restoreNotes(const std::map<std::string, std::string> &notes) override {
        return m_memory.restoreUnsaved(notes);
    }
    void setOnWrite(const std::function<void(bool unsaved)> &onWrite) override {
        m_memory.setOnWrite(onWrite);
    }
    std::vector<brevane::KivAgentMemory::SetAside> takeSetAside() override { return m_memory.takeSetAside(); }
    // The whole memory, for the agent's own tools.
    brevane::KivAgentMemory &memory() { return m_memory; }

  private:
    mutable brevane::KivAgentMemory m_memory; // reads may load its alias index
};

class KivDocumentStoreAdapter final : public KivDocumentStoreService {
  public:
    explicit KivDocumentStoreAdapter(std::optional<std::filesystem::path> directory)
        : m_store(std::move(directory)) {}
    std::vector<brevane::KivDocument> list() const override;
    using KivDocumentStoreService::create;
    brevane::KivDocument create(const std::string &title, const std::string &body,
                                const std::optional<std::string> &personName,
                                const std::optional<std::string> &handleID,
                                const std::optional<std::string> &sourceItemID, bool editedByUser,
                                brevane::Date now) override;
    std::optional<brevane::KivDocument> update(const std::string &id, const std::string &title,
                                               const std::string &body, bool editedByUser,
                                               brevane::Date now) override {
        return m_store.update(id, title, body, editedByUser, now);
    }
    void remove(const std::string &id) override;
    brevane::KivDocumentStore &store() { return m_store; }

  private:
    brevane::KivDocumentStore m_store;
};

class KivDocumentComposerAdapter final : public KivDocumentComposerService {
  public:
    std::string systemPrompt(const brevane::KivDocumentComposer::Context &context,
                             brevane::Date now) const override;
    std::optional<brevane::KivDocumentComposer::Draft> decode(const std::string &answer) const override;
};

class KivDraftComposerAdapter final : public KivDraftComposerService {
  public:
    brevane::KivDraftComposer::Context
    context(const brevane::ContactThread &thread, const std::string &personName, const std::string &goal,
            const std::optional<std::string> &relationshipType,
            const std::vector<brevane::KivWorkQueue::Item> &openWork,
            const std::vector<brevane::KivDraftComposer::RevisionExample> &learnedRevisions,
            const std::vector<std::string> &availability, int recentMessageLimit,
            int sentExampleLimit) const override;
};

// Owns the composer adapters; install() points the given neighbours at the core's pieces.
// Outlives the state it is given to.
class KivCoreNeighbours {
  public:
    void install(KivNeighbours &neighbours);

  private:
    KivDocumentComposerAdapter m_documentComposer;
    KivDraftComposerAdapter m_draftComposer;
};

} // namespace lumora
