#pragma once
// The user's promise to stay in touch with one person: a cadence in days and an intent. The
// companion's circle records carry the same cadence days and intent words. Plain values;
// thread-safe as values are.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Brevane/foundation/JsonFields.hpp"

namespace brevane {

enum class RelationshipCadence : std::int64_t { weekly = 7, biweekly = 14, monthly = 30, quarterly = 90 };
enum class RelationshipIntent { stayClose, reconnect, followThrough, communicateBetter };

inline constexpr std::array<RelationshipCadence, 4> allRelationshipCadences{
    RelationshipCadence::weekly, RelationshipCadence::biweekly, RelationshipCadence::monthly,
    RelationshipCadence::quarterly};
inline constexpr std::array<RelationshipIntent, 4> allRelationshipIntents{
    RelationshipIntent::stayClose, RelationshipIntent::reconnect, RelationshipIntent::followThrough,
    RelationshipIntent::communicateBetter};

std::int64_t days(RelationshipCadence cadence);
std::optional<RelationshipCadence> relationshipCadence(std::int64_t days); // 7, 14, 30 or 90
std::string_view title(RelationshipCadence cadence);                       // "Every 2 weeks"
std::string_view shortTitle(RelationshipCadence cadence);                  // "Weekly"

std::string_view word(RelationshipIntent intent);                            // "stayClose"
std::optional<RelationshipIntent> relationshipIntent(std::string_view word); // exact
std::string_view title(RelationshipIntent intent);                           // "Stay close"

struct RelationshipCommitment {
    std::string handleID; // the person's message handle; also the identity
    RelationshipCadence cadence = RelationshipCadence::weekly;
    RelationshipIntent intent = RelationshipIntent::stayClose;
    Date createdAt;

    bool operator==(const RelationshipCommitment &) const = default;

    json::Json toJson(const DateCodec &dates = {}) const;
    static RelationshipCommitment fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
