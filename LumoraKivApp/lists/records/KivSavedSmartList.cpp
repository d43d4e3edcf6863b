// Saved smart-list record and its JSON form.
#include "LumoraKivApp/lists/records/KivSavedSmartList.hpp"

#include "Brevane/foundation/Json.hpp"

namespace lumora {

namespace json = brevane::json;

void to_json(nlohmann::ordered_json &out, const KivSavedSmartList &list) {
    out = nlohmann::ordered_json::object();
    out["id"] = list.id;
    out["name"] = list.name;
    out["query"] = list.query;
    // The key's absence alone marks a live list, so a fixed list without members is still written,
    // as an empty array.
    if (list.memberHandleIDs) out["memberHandleIDs"] = *list.memberHandleIDs;
    out["createdAt"] = list.createdAt.seconds;
    out["namedBy"] = rawValue(list.namedBy);
}

// Fields are overwritten one after another, so a throw part-way leaves `list` partly filled.
void from_json(const nlohmann::json &in, KivSavedSmartList &list) {
    json::requireObject(in, "saved smart list");
    list.id = json::getUUID(in, "id");
    list.name = json::getString(in, "name");
    list.query = json::getString(in, "query");
    // Clears members left from an earlier use of `list`; a missing or null key then reads as live.
    list.memberHandleIDs.reset();
    auto members = in.find("memberHandleIDs");
    if (members != in.end() && !members->is_null()) {
        if (!members->is_array()) throw json::DecodeError("memberHandleIDs is not an array");
        // Made before the loop so that a stored [] stays a fixed list with no members instead of
        // turning live.
        list.memberHandleIDs.emplace();
        for (const auto &handle : *members)
            list.memberHandleIDs->push_back(json::asString(handle));
    }
    list.createdAt = brevane::Date{json::getDouble(in, "createdAt")};
    // Stands only when the key is absent; an unknown word throws below.
    list.namedBy = KivNamedBy::outside;
    if (auto word = json::optString(in, "namedBy")) {
        const auto namedBy = namedByFromRaw(*word);
        if (!namedBy) throw json::DecodeError("unknown namer of a list");
        list.namedBy = *namedBy;
    }
}

} // namespace lumora
