#pragma once
// The user's own choices as the companion keeps them: one circle preference per person,
// settled by precedence (later modifiedAt, then the greater lower-cased changeID). Built here,
// the circle holds only valid preferences, one per person, in ascending code-point order of the
// NFC person ids; a decoded state is kept as read until it passes through the constructor.
// Plain value; thread-safe as values are.
#include <cstdint>
#include <string>
#include <vector>

#include "Brevane/companion/CompanionCircle.hpp"

namespace brevane {

struct CompanionUserState {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string revision; // UUID, upper-case; every merge draws a new one
    Date updatedAt;
    std::vector<CompanionCirclePreference> circle;

    CompanionUserState() = default;
    // Stores the first three unchanged and the circle normalised.
    CompanionUserState(std::int64_t version, std::string stateRevision, Date updated,
                       const std::vector<CompanionCirclePreference> &preferences);

    bool operator==(const CompanionUserState &) const = default;

    // A new state (schema 1, new revision, updatedAt the later of the preference's modifiedAt
    // and `now`) where the preference replaces the person's entry if it is valid and supersedes
    // it; the receiver is unchanged.
    CompanionUserState merging(const CompanionCirclePreference &preference, Date now) const;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionUserState fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
