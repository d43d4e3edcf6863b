/*
 * Connects the state's neighbour interfaces to the core library by plain forwarding.
 * KivCoreNeighbours::install fills a KivNeighbours with two factories, which build an adapter
 * around its own core memory or document store on each call, and two pointers to composer adapters
 * that the installer itself holds. After that, a call on an interface goes through its adapter to
 * the core and the result comes back as it is.
 */
#include "LumoraKivApp/state/KivCoreNeighbours.hpp"

#include "Brevane/intelligence/KivDocumentComposer.hpp"
#include "Brevane/intelligence/KivDraftComposer.hpp"

namespace lumora {

void KivAgentMemoryAdapter::adoptPersons(const std::vector<brevane::PersonAliasGroup> &persons) {
    m_memory.adoptPersons(persons);
}

std::string KivAgentMemoryAdapter::note(const std::string &handleID) const { return m_memory.note(handleID); }

std::vector<brevane::KivDocument> KivDocumentStoreAdapter::list() const { return m_store.list(); }

brevane::KivDocument KivDocumentStoreAdapter::create(const std::string &title, const std::string &body,
                                                     const std::optional<std::string> &personName,
                                                     const std::optional<std::string> &handleID,
                                                     const std::optional<std::string> &sourceItemID,
                                                     bool editedByUser, brevane::Date now) {
    // The core takes the time before the edited flag, the reverse of this interface, so the last
    // two arguments swap places here.
    return m_store.create(title, body, personName, handleID, sourceItemID, now, editedByUser);
}

void KivDocumentStoreAdapter::remove(const std::string &id) { m_store.remove(id); }

std::string KivDocumentComposerAdapter::systemPrompt(const brevane::KivDocumentComposer::Context &context,
                                                     brevane::Date now) const {
    return brevane::KivDocumentComposer::systemPrompt(context, now);
}

std::optional<brevane::KivDocumentComposer::Draft>
KivDocumentComposerAdapter::decode(const std::string &answer) const {
    return brevane::KivDocumentComposer::decode(answer);
}

brevane::KivDraftComposer::Context KivDraftComposerAdapter::context(
    const brevane::ContactThread &thread, const std::string &personName, const std::string &goal,
    const std::optional<std::string> &relationshipType,
    const std::vector<brevane::KivWorkQueue::Item> &openWork,
    const std::vector<brevane::KivDraftComposer::RevisionExample> &learnedRevisions,
    const std::vector<std::string> &availability, int recentMessageLimit, int sentExampleLimit) const {
    return brevane::KivDraftComposer::context(thread, personName, goal, relationshipType, openWork,
                                              learnedRevisions, availability, recentMessageLimit,
                                              sentExampleLimit);
}

void KivCoreNeighbours::install(KivNeighbours &neighbours) {
    // Captures nothing, so the factory does not depend on this object's lifetime. The caller owns
    // the adapter it gets, and an absent directory is passed on rather than refused.
    neighbours.makeAgentMemory = [](const std::optional<std::filesystem::path> &directory) {
        return std::make_unique<KivAgentMemoryAdapter>(directory);
    };
    neighbours.makeDocumentStore = [](const std::optional<std::filesystem::path> &directory) {
        return std::make_unique<KivDocumentStoreAdapter>(directory);
    };
    // Borrowed, unlike what the factories return: these point at members of this object and dangle
    // once it is destroyed or moved elsewhere.
    neighbours.documentComposer = &m_documentComposer;
    neighbours.draftComposer = &m_draftComposer;
}

} // namespace lumora
