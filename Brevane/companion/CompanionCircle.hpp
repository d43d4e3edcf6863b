#pragma once
// The relationship circle as the companion protocol carries it: a person's status in a
// snapshot, a change the phone asks for, and a choice the user state keeps (with its validity
// and precedence). Cadence days and intent words are carried unchecked except by
// CompanionCirclePreference::isValid. Plain values; thread-safe as values are.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Brevane/foundation/JsonFields.hpp"

namespace brevane {

struct CompanionCirclePerson {
    // Same order as the circle's own actions.
    enum class Action { reply, checkIn, giveSpace, onTrack, unavailable };

    std::string personID;
    std::optional<std::string> displayName;
    std::int64_t cadenceDays = 0;
    std::string intent;
    Action action = Action::onTrack;
    std::optional<std::int64_t> daysSinceContact; // absent when there is no conversation
    Date nextCheckInAt;

    bool operator==(const CompanionCirclePerson &) const = default;

    static std::string_view word(Action action);                        // "check_in", ...
    static std::optional<Action> actionFromWord(std::string_view word); // exact

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionCirclePerson fromJson(const json::Json &value, const DateCodec &dates = {});
};

// Operation words of updates and preferences: "upsert" and "remove".
enum class CompanionCircleOperation { upsert, remove };
std::string_view word(CompanionCircleOperation operation);
std::optional<CompanionCircleOperation> companionCircleOperation(std::string_view word); // exact

struct CompanionCircleUpdate {
    using Operation = CompanionCircleOperation;

    std::string personID;
    Operation operation = Operation::upsert;
    std::optional<std::int64_t> cadenceDays;
    std::optional<std::string> intent;

    bool operator==(const CompanionCircleUpdate &) const = default;

    json::Json toJson() const;
    static CompanionCircleUpdate fromJson(const json::Json &value);
};

struct CompanionCirclePreference {
    using Operation = CompanionCircleOperation;
    static constexpr std::size_t maximumPersonIDCharacters = 128;

    std::string personID;
    Operation operation = Operation::upsert;
    std::optional<std::int64_t> cadenceDays;
    std::optional<std::string> intent;
    Date modifiedAt;
    std::string changeID; // UUID, upper-case

    bool operator==(const CompanionCirclePreference &) const = default;

    // "p1_" person of at most 128 characters; an upsert with a known cadence and intent, or a
    // remove with neither.
    bool isValid() const;
    // Later modifiedAt wins; at the same instant the greater lower-cased changeID; equal
    // changes supersede neither way.
    bool supersedes(const CompanionCirclePreference &other) const;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionCirclePreference fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
