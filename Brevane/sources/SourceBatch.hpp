#pragma once
// What one read of a source hands to the corpus: conversations, messages in read order and
// the cursor for the next read (absent: the corpus keeps the one it had).
#include "Brevane/sources/SourceConversation.hpp"
#include "Brevane/sources/SourceMessage.hpp"
#include "Brevane/sources/Watermark.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

namespace brevane {

struct SourceBatch {
    std::vector<SourceConversation> conversations;
    std::vector<SourceMessage> messages;
    std::optional<Watermark> watermark;
};

// JSON form for the developer tool: field names as keys, absent optionals omitted, dates as
// seconds since 2001, word lists as their strings.
void to_json(nlohmann::json &out, const SourceConversation &conversation);
void to_json(nlohmann::json &out, const SourceMessage &message);
void to_json(nlohmann::json &out, const SourceBatch &batch);

} // namespace brevane
