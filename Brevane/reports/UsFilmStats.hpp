#pragma once
// The verified counts a relationship story may cite: the statistic keys with their labels and
// the bars that make them worth a card, and the counts of one story window. Plain values with
// a JSON form; thread-safe as values are.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/foundation/JsonFields.hpp"

namespace brevane {

enum class UsFilmStatKey {
    totalMessages,
    totalWords,
    activeDays,
    longestStreak,
    busiestDayMessages,
    myDoubleTexts,
    theirDoubleTexts,
    myLaughs,
    theirLaughs,
    lateNightMessages,
};

namespace UsFilmStatKeys {
inline constexpr std::array<UsFilmStatKey, 10> all{
    UsFilmStatKey::totalMessages,     UsFilmStatKey::totalWords,         UsFilmStatKey::activeDays,
    UsFilmStatKey::longestStreak,     UsFilmStatKey::busiestDayMessages, UsFilmStatKey::myDoubleTexts,
    UsFilmStatKey::theirDoubleTexts,  UsFilmStatKey::myLaughs,           UsFilmStatKey::theirLaughs,
    UsFilmStatKey::lateNightMessages,
};
std::string_view word(UsFilmStatKey key);                     // "total_messages" ...
std::optional<UsFilmStatKey> fromWord(std::string_view word); // exact, letter case included
std::string_view label(UsFilmStatKey key);                    // "messages together" ...
} // namespace UsFilmStatKeys

struct UsFilmStatistic {
    UsFilmStatKey key = UsFilmStatKey::totalMessages;
    std::int64_t value = 0;
    std::string displayValue; // grouped in the current locale
    std::string label;

    bool operator==(const UsFilmStatistic &) const = default;

    json::Json toJson() const;
    static UsFilmStatistic fromJson(const json::Json &value);
};

struct UsFilmStats {
    std::int64_t totalMessages = 0;
    std::int64_t sentMessages = 0;
    std::int64_t receivedMessages = 0;
    std::int64_t totalWords = 0;
    std::int64_t activeDays = 0;
    std::int64_t longestStreak = 0;
    std::optional<Date> busiestDay; // start of that day; none without messages
    std::int64_t busiestDayMessages = 0;
    std::int64_t myDoubleTexts = 0;
    std::int64_t theirDoubleTexts = 0;
    std::int64_t myLaughs = 0;
    std::int64_t theirLaughs = 0;
    std::int64_t lateNightMessages = 0; // hour 0 to 4

    bool operator==(const UsFilmStats &) const = default;

    std::int64_t value(UsFilmStatKey key) const;
    // Display value in ICU's default locale ("1,234,567" in en_US).
    UsFilmStatistic statistic(UsFilmStatKey key) const;
    // Always total messages; then each key at or above its bar in key order; active days from
    // 2 when nothing else made it.
    std::vector<UsFilmStatistic> eligibleStatistics() const;

    json::Json toJson(const DateCodec &dates = {}) const;
    static UsFilmStats fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
