#pragma once
// Turns one open work item into the system prompt of a request for its deliverable, and the
// model's JSON answer back into a titled Markdown draft. Pure functions, thread-safe.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"

namespace brevane::KivDocumentComposer {

struct Context {
    std::string personName; // also the speaker label of that person's messages
    std::string itemKind;   // "reply", "request" or "promise"
    std::string itemTitle;
    std::string itemReason;
    std::vector<RawMessage> recentMessages; // oldest first; only isFromMe and text are read
    std::vector<std::string> sentExamples;  // the user's voice
    std::optional<std::string> memoryNote;  // the user-editable note about the person

    bool operator==(const Context &) const = default;
};

struct Draft {
    std::string title;
    std::string body;

    bool operator==(const Draft &) const = default;
};

// The date line uses the process's default time zone.
std::string systemPrompt(const Context &context, Date now);
// None when the answer is not a usable deliverable.
std::optional<Draft> decode(std::string_view answer);

} // namespace brevane::KivDocumentComposer
