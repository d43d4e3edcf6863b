/*
 * Builds a proposal from its parts and derives its id from the name.
 */
#include "Brevane/intelligence/KivTypeProposal.hpp"

#include "Brevane/foundation/Text.hpp"

namespace brevane {

KivTypeProposal KivTypeProposal::make(std::string name, std::string symbol,
                                      std::vector<std::string> handleIDs, std::string rationale) {
    KivTypeProposal proposal;
    // Must come before the name is moved from. Names differing only in case share an id.
    proposal.id = text::lower(name);
    proposal.name = std::move(name);
    proposal.symbol = std::move(symbol);
    proposal.handleIDs = std::move(handleIDs);
    proposal.rationale = std::move(rationale);
    return proposal;
}

} // namespace brevane
