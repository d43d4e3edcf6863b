#pragma once
// A named, curated type of relationship. Members are not held here: a handle belongs to a
// group through the decisions' primary-group map. Plain value; any thread.
#include "Brevane/foundation/Date.hpp"
#include "Brevane/intelligence/KivRelationshipClassifier.hpp"
#include "LumoraKivApp/lists/records/KivGroupAccent.hpp"
#include "LumoraKivApp/lists/records/KivNamedBy.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace lumora {

struct KivRelationshipGroup {
    using Category = brevane::KivRelationshipClassifier::Category;

    std::string id; // upper-case UUID text
    std::string name;
    std::string symbol; // system symbol name
    KivGroupAccent accent = KivGroupAccent::forest;
    std::optional<Category> category; // only on groups made for a classifier category
    brevane::Date createdAt;
    // Who named it ("namedBy"). A group stored without it: ours when made for a category, else
    // outside text (older builds stored the user's types and accepted type proposals, drafted
    // from message samples, alike); a rename by the user makes it theirs.
    KivNamedBy namedBy = KivNamedBy::user;

    // A new group for the category: fresh id, its display name, symbol and accent, made `now`.
    static KivRelationshipGroup suggested(Category category, brevane::Date now);

    bool operator==(const KivRelationshipGroup &) const = default;
};

// "id", "name", "symbol", "accent", "category" (left out when absent), "createdAt", "namedBy".
void to_json(nlohmann::ordered_json &out, const KivRelationshipGroup &group);
// Throws json::DecodeError on a missing required key, a wrong type, an invalid UUID or an
// accent or category word outside its list.
void from_json(const nlohmann::json &in, KivRelationshipGroup &group);

} // namespace lumora
