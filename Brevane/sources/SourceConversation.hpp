#pragma once
// One conversation as a source reports it, before the corpus gives it an id of its own.
#include "Brevane/sources/SourceID.hpp"

#include <optional>
#include <string>
#include <vector>

namespace brevane {

struct SourceConversation {
    std::string sourceConversationID; // stable, unique within one source
    ConversationKind kind = ConversationKind::direct;
    std::optional<std::string> title;            // the conversation's own non-empty name
    std::vector<std::string> participantAliases; // raw handles, not yet canonical

    bool operator==(const SourceConversation &) const = default;
};

} // namespace brevane
