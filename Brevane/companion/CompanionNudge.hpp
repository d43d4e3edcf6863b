#pragma once
// A nudge about one person who may need the user's attention, and the user's texter archetype,
// as a companion snapshot carries them. Plain values; thread-safe as values are.
#include <optional>
#include <string>
#include <string_view>

#include "Brevane/foundation/JsonFields.hpp"

namespace brevane {

struct CompanionNudge {
    enum class Kind { waiting, warmthDip, neglected };

    std::string id; // UUID, upper-case
    Kind kind = Kind::waiting;
    std::string personID;
    std::string summary;
    std::string suggestedQuestion;

    bool operator==(const CompanionNudge &) const = default;

    static std::string_view word(Kind kind);                        // "warmth_dip", ...
    static std::optional<Kind> kindFromWord(std::string_view word); // exact

    json::Json toJson() const;
    static CompanionNudge fromJson(const json::Json &value);
};

struct CompanionArchetype {
    std::string title;
    std::string description;
    bool isAIEnhanced = false; // a model wrote it, not the local rules

    bool operator==(const CompanionArchetype &) const = default;

    json::Json toJson() const;
    static CompanionArchetype fromJson(const json::Json &value);
};

} // namespace brevane
