#pragma once
// One item of the coach's memory of the user: a fact, a goal, a commitment or a past session's
// note. A plain value with a JSON form; thread-safe as values are.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Brevane/foundation/JsonFields.hpp"

namespace brevane {

struct MemoryEntry {
    enum class Kind { fact, goal, commitment, session };
    static constexpr std::array<Kind, 4> allKinds{Kind::fact, Kind::goal, Kind::commitment, Kind::session};

    std::string id; // UUID, upper-case
    Kind kind = Kind::fact;
    std::string text;
    Date date;
    bool done = false; // shown for goals and commitments only

    bool operator==(const MemoryEntry &) const = default;

    static std::string_view word(Kind kind);
    static std::optional<Kind> kindFromWord(std::string_view word); // exact

    json::Json toJson(const DateCodec &dates = {}) const;
    // All five keys required; throws json::DecodeError otherwise.
    static MemoryEntry fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
