#include "Brevane/intelligence/KivDraftComposer.hpp"

namespace brevane::KivDraftComposer {

std::optional<RawMessage> Context::latestIncomingMessage() const {
    for (auto it = recentMessages.rbegin(); it != recentMessages.rend(); ++it)
        if (!it->isFromMe) return *it;
    return std::nullopt;
}

Context context(const ContactThread &, std::string personName, std::string_view,
                std::optional<std::string> relationshipType, std::vector<KivWorkQueue::Item> openWork,
                const std::vector<RevisionExample> &, std::vector<std::string> availability, int, int) {
    Context c;
    c.personName = std::move(personName);
    c.relationshipType = std::move(relationshipType);
    c.openWork = std::move(openWork);
    c.availability = std::move(availability);
    return c;
}

} // namespace brevane::KivDraftComposer
