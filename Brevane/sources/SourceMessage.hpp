#pragma once
// One message as a source reports it. A later read of the same message carries the same
// sourceMessageID, so the corpus stores every record as an insert-or-update.
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/SourceID.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace brevane {

struct SourceMessage {
    std::string sourceMessageID;
    std::string sourceConversationID;
    std::optional<std::string> senderAlias; // raw handle; absent for the user's own messages
    bool isFromMe = false;
    Date sentAt;
    ArchiveMessageKind kind = ArchiveMessageKind::unknown;
    std::optional<std::string> text; // set only where the kind carries text
    bool isRead = false;
    std::optional<std::int64_t> assocType;    // reactions: the source's relation code
    std::optional<std::string> assocTargetID; // reactions: the target's sourceMessageID

    bool operator==(const SourceMessage &) const = default;
};

} // namespace brevane
