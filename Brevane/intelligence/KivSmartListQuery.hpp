#pragma once
// Turns a short list request in everyday words ("who have I not spoken to in 2 months", "open
// promises", "everyone") into a list intent and its title, without a model. Pure functions;
// safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevane::KivSmartListQuery {

struct Intent {
    enum class Kind { active, quiet, fresh, all, openLoops, requests, replies, promises };
    Kind kind = Kind::all;
    std::int64_t days = 0; // whole days; only active, quiet and fresh ("new") carry them

    static Intent withDays(Kind kind, std::int64_t days) { return Intent{kind, days}; }
    static Intent of(Kind kind) { return Intent{kind, 0}; }
    bool operator==(const Intent &) const = default;
};

struct Parsed {
    Intent intent;
    std::string title;
    bool operator==(const Parsed &) const = default;
};

// Lower-cased, curly apostrophes made straight, trimmed; the first keyword list that occurs as
// a plain substring decides. Nothing for an empty request or one no list knows.
std::optional<Parsed> parse(std::string_view request);

// The number of days a normalised request names ("2 weeks", "45days", "last month"), capped at
// 3,650; nothing when it names none.
std::optional<std::int64_t> durationDays(std::string_view normalised);

} // namespace brevane::KivSmartListQuery
