#pragma once
// One message found by the corpus's full-text search.
#include "Brevane/foundation/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace brevane {

struct ArchiveSearchHit {
    std::int64_t conversationID = 0;
    Date sentAt;
    std::string text;
    bool isFromMe = false;
    std::optional<std::string> senderAlias;

    bool operator==(const ArchiveSearchHit &) const = default;
};

} // namespace brevane
