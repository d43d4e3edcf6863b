#pragma once
// The shape in which every analysis layer sees a conversation: one thread of messages, oldest
// first, named by a handle (or another key) and optionally tied to a corpus person.
#include "Brevane/foundation/Date.hpp"

#include <optional>
#include <string>
#include <vector>

namespace brevane {

struct RawMessage {
    Date date; // when it was sent
    bool isFromMe = false;
    std::string text; // never absent; may be empty where a producer allows it
    bool isRead = false;

    bool operator==(const RawMessage &) const = default;
};

struct ContactThread {
    std::string handleID;                   // the handle or other key naming the conversation
    std::optional<std::string> displayName; // the name to show
    std::optional<std::string> personID;    // the corpus person it belongs to
    std::vector<RawMessage> messages;       // oldest first
};

} // namespace brevane
