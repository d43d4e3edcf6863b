#pragma once
// The coach's memory rules: the prompts that ask a model for memory changes and for a session
// note, reading and applying the changes, the caps, the text shown in a system prompt, and the
// conversion of an older free-text memory. Stores nothing and never fails; apart from the fresh
// ids of added entries, results depend only on the arguments. Thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/companion/MemoryEntry.hpp"
#include "Brevane/foundation/Calendar.hpp"

namespace brevane::CoachMemory {

inline constexpr std::size_t maxEntries = 40;
inline constexpr std::size_t maxSessions = 8;
inline constexpr double sessionGap = 21600; // seconds between exchanges that start a new session

// One change as the model sends it; only "add", "resolve" and "remove" do anything.
struct Op {
    std::string op;
    std::optional<std::string> kind;
    std::optional<std::string> text;
    std::optional<std::int64_t> ref; // 1-based, as numbered() listed the entries

    bool operator==(const Op &) const = default;
};

std::string numbered(const std::vector<MemoryEntry> &entries);
std::string extractionPrompt(const std::vector<MemoryEntry> &entries, std::string_view recentTurns);
// The object between the answer's first "{" and last "}"; empty when any of it cannot be read.
std::vector<Op> parseOps(std::string_view answer);
std::vector<MemoryEntry> apply(const std::vector<Op> &ops, const std::vector<MemoryEntry> &entries, Date now);
std::vector<MemoryEntry> trimmed(std::vector<MemoryEntry> entries);
std::string sessionSummaryPrompt(std::string_view turns);
std::vector<MemoryEntry> migrate(std::string_view blob, Date now);
// Empty text when nothing is shown.
std::string render(const std::vector<MemoryEntry> &entries, const Calendar &calendar);

// "MMM d" in the process's locale and zone (the coach texts' date form).
std::string shortDate(Date date, const Calendar &calendar);

} // namespace brevane::CoachMemory
