#pragma once
// How the user writes, measured over the texts of the user's own messages (any order): mean
// length, emoji and question rates, laughter counts and the most used emoji. Pure functions,
// thread-safe; the two laughter patterns are compiled once per process.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevane {

// Counts of messages, each adding at most 1 to each field.
struct LaughterProfile {
    std::int64_t hahaCount = 0;     // first "haha" match not all capitals
    std::int64_t capsHahaCount = 0; // first "haha" match all capitals
    std::int64_t lolCount = 0;
    std::int64_t laughEmojiCount = 0; // holds U+1F602 or U+1F923

    std::int64_t total() const { return hahaCount + capsHahaCount + lolCount + laughEmojiCount; }
    bool operator==(const LaughterProfile &) const = default;
};

void to_json(nlohmann::json &out, const LaughterProfile &profile);
// Every key required and an integer; throws json::DecodeError otherwise.
void from_json(const nlohmann::json &in, LaughterProfile &profile);

namespace TextStyle {

struct EmojiCount {
    std::string emoji; // one user-perceived character, with its modifiers and joiners
    std::int64_t count = 0;

    bool operator==(const EmojiCount &) const = default;
};

void to_json(nlohmann::json &out, const EmojiCount &count);
// Both keys required; throws json::DecodeError otherwise.
void from_json(const nlohmann::json &in, EmojiCount &count);

// An emoji scalar has the Unicode Emoji property and lies above U+238C, which keeps out the
// digits, "#", "*" and the older symbols that only start emoji sequences.
bool isEmojiScalar(char32_t scalar);
bool holdsEmoji(std::string_view text);

// Each is absent for an empty list.
std::optional<double> averageLength(const std::vector<std::string> &myMessages); // characters
std::optional<double> emojiRate(const std::vector<std::string> &myMessages);
std::optional<double> questionRate(const std::vector<std::string> &myMessages);

LaughterProfile laughterProfile(const std::vector<std::string> &myMessages);
// Most used first; equal counts in ascending order of their NFC text.
std::vector<EmojiCount> topEmojis(const std::vector<std::string> &myMessages, std::size_t limit);

} // namespace TextStyle
} // namespace brevane
