// Relationship group record and its JSON form.
#include "LumoraKivApp/lists/records/KivRelationshipGroup.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Json.hpp"

namespace lumora {

namespace json = brevane::json;
namespace classifier = brevane::KivRelationshipClassifier;

KivRelationshipGroup KivRelationshipGroup::suggested(Category category, brevane::Date now) {
    // The core's table names every accent word of this enum: a miss is a programmer error.
    const auto accent = groupAccentFromRaw(classifier::suggestedAccentWord(category));
    return KivRelationshipGroup{brevane::makeUUID(),
                                std::string(classifier::displayName(category)),
                                std::string(classifier::suggestedSymbol(category)),
                                accent.value_or(KivGroupAccent::forest),
                                category,
                                now,
                                KivNamedBy::ours};
}

void to_json(nlohmann::ordered_json &out, const KivRelationshipGroup &group) {
    out = nlohmann::ordered_json::object();
    out["id"] = group.id;
    out["name"] = group.name;
    out["symbol"] = group.symbol;
    out["accent"] = rawValue(group.accent);
    if (group.category) out["category"] = classifier::rawValue(*group.category);
    out["createdAt"] = group.createdAt.seconds;
    out["namedBy"] = rawValue(group.namedBy);
}

void from_json(const nlohmann::json &in, KivRelationshipGroup &group) {
    json::requireObject(in, "relationship group");
    group.id = json::getUUID(in, "id");
    group.name = json::getString(in, "name");
    group.symbol = json::getString(in, "symbol");
    const auto accent = groupAccentFromRaw(json::getString(in, "accent"));
    if (!accent) throw json::DecodeError("unknown group accent");
    group.accent = *accent;
    group.category.reset();
    if (auto word = json::optString(in, "category")) {
        group.category = classifier::categoryFromRaw(*word);
        if (!group.category) throw json::DecodeError("unknown relationship category");
    }
    group.createdAt = brevane::Date{json::getDouble(in, "createdAt")};
    // Older files kept no namer, and wrote a type the user named and one drafted from message
    // samples alike: only a category's own type is known, any other counts as outside text.
    group.namedBy = group.category ? KivNamedBy::ours : KivNamedBy::outside;
    if (auto word = json::optString(in, "namedBy")) {
        const auto namedBy = namedByFromRaw(*word);
        if (!namedBy) throw json::DecodeError("unknown namer of a group");
        group.namedBy = *namedBy;
    }
}

} // namespace lumora
