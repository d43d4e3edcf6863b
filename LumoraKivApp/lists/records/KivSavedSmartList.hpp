#pragma once
// A saved list request: live (members worked out from `query` each time) or fixed (its own
// member handles). Plain value; any thread.
#include "Brevane/foundation/Date.hpp"
#include "LumoraKivApp/lists/records/KivNamedBy.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

struct KivSavedSmartList {
    std::string id; // upper-case UUID text
    std::string name;
    std::string query; // the request in the user's words; only a description for a fixed list
    std::optional<std::vector<std::string>> memberHandleIDs; // absent: live; present, even empty: fixed
    brevane::Date createdAt;
    // Who named it ("namedBy"). A list stored without it was named by the model, as the lists of
    // that time were, and counts as outside text.
    KivNamedBy namedBy = KivNamedBy::outside;

    bool operator==(const KivSavedSmartList &) const = default;
};

// "id", "name", "query", "memberHandleIDs" (left out when absent), "createdAt", "namedBy".
void to_json(nlohmann::ordered_json &out, const KivSavedSmartList &list);
// Throws json::DecodeError on a missing required key, a wrong type or an invalid UUID.
void from_json(const nlohmann::json &in, KivSavedSmartList &list);

} // namespace lumora
