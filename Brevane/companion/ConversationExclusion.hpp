#pragma once
// A conversation the user excluded, anchored on one handle and widened to the identifiers of
// the person's contact card when the card is unambiguous. Identifiers are "email:<address>",
// "phone:<last 10 or last 7 digits>" or "raw:<handle>". Plain value; thread-safe as values are.
#include <optional>
#include <string>
#include <vector>

#include "Brevane/foundation/JsonFields.hpp"

namespace brevane {

struct ConversationExclusion {
    static constexpr std::size_t maximumLabelCharacters = 120;

    std::string id;           // UUID, upper-case
    std::string anchorHandle; // as the user excluded it, not normalised
    // Built here: the normalised anchor and the given identifiers, once each, in ascending
    // code-point order of their NFC forms. Decoded: kept as written.
    std::vector<std::string> normalizedHandles;
    std::optional<std::string> displayLabel; // built here: trimmed, 1 to 120 characters
    Date createdAt;

    ConversationExclusion() = default;
    // `handles` are taken as already normalised.
    ConversationExclusion(std::string exclusionID, std::string anchor,
                          const std::vector<std::string> &handles, const std::optional<std::string> &label,
                          Date created);

    bool operator==(const ConversationExclusion &) const = default;

    json::Json toJson(const DateCodec &dates = {}) const;
    // Stores the values as read; nothing is normalised.
    static ConversationExclusion fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
