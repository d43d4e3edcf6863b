// Everything the reply composer needs about one relationship: the conversation, the group as
// the relationship type, the open work, the user's earlier corrections and free time.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "LumoraKivApp/state/KivOrderings.hpp"

namespace {

constexpr std::size_t kLearnedRevisions = 6;
constexpr int kRecentMessageLimit = 16;
constexpr int kSentExampleLimit = 8;

} // namespace

brevane::KivDraftComposer::Context KivAppState::draftContext(const Relationship &relationship,
                                                             const std::string &goal) const {
    // A thread gone after a refresh still drafts, from nothing but the name.
    const brevane::ContactThread thread =
        this->thread(relationship.handleID)
            .value_or(brevane::ContactThread{relationship.handleID, relationship.name, std::nullopt, {}});
    const auto g = group(relationship.handleID);
    const std::optional<std::string> relationshipType = g ? std::optional(g->name) : std::nullopt;

    std::vector<lumora::KivDispositionStore::DraftRevision> revisions;
    for (const auto &revision : m_dispositions.draftRevisions)
        if (revision.handleID == relationship.handleID) revisions.push_back(revision);
    lumora::KivOrderings::draftRevisions(revisions);
    std::vector<brevane::KivDraftComposer::RevisionExample> learned;
    const std::size_t skip = revisions.size() > kLearnedRevisions ? revisions.size() - kLearnedRevisions : 0;
    for (std::size_t i = skip; i < revisions.size(); ++i)
        learned.push_back({revisions[i].proposedText, revisions[i].editedText});

    const auto availability =
        m_calendar ? m_calendar->availabilityLines(m_clock()) : std::vector<std::string>{};
    return m_neighbours.draftComposer->context(thread, relationship.name, goal, relationshipType,
                                               openLoops(relationship.handleID), learned, availability,
                                               kRecentMessageLimit, kSentExampleLimit);
}
