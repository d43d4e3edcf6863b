/*
 * Turns the counts of a story window into labelled, formatted statistics and moves both through
 * JSON. One table holds the word, label and bar of each key: lookups by key index into it, lookups
 * by word search it. A statistic takes its count from value(), its display text from ICU and its
 * label from the table, while eligibleStatistics() decides which keys are offered. The counts are
 * used as they stand; nothing here computes or cross-checks them.
 */
#include "Brevane/reports/UsFilmStats.hpp"

#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <memory>

namespace brevane {

using namespace JsonFields;

namespace {

struct KeyRow {
    UsFilmStatKey key;
    std::string_view word;
    std::string_view label;
    std::int64_t bar; // eligible at or above; 0 = always
};

// Rows must stand in the order of the enum, because row() uses the key's numeric value as the
// index: longestStreak has the value 3 and so finds the fourth row.
constexpr std::array<KeyRow, 10> kKeys{{
    {UsFilmStatKey::totalMessages, "total_messages", "messages together", 0},
    {UsFilmStatKey::totalWords, "total_words", "words between you", 2000},
    {UsFilmStatKey::activeDays, "active_days", "days you talked", 14},
    {UsFilmStatKey::longestStreak, "longest_streak", "days in your longest streak", 7},
    {UsFilmStatKey::busiestDayMessages, "busiest_day_messages", "messages on your busiest day", 25},
    {UsFilmStatKey::myDoubleTexts, "my_double_texts", "times you double-texted", 5},
    {UsFilmStatKey::theirDoubleTexts, "their_double_texts", "times they double-texted", 5},
    {UsFilmStatKey::myLaughs, "my_laughs", "times you laughed in text", 10},
    {UsFilmStatKey::theirLaughs, "their_laughs", "times they laughed in text", 10},
    {UsFilmStatKey::lateNightMessages, "late_night_messages", "messages after midnight", 10},
}};

// at() throws std::out_of_range for a key value beyond the table instead of reading past its end.
const KeyRow &row(UsFilmStatKey key) { return kKeys.at(static_cast<std::size_t>(key)); }

// Replaces the usual bar of 14 active days, but only when no key besides the total has qualified.
constexpr std::int64_t kActiveDaysFallback = 2;

// Creates a formatter on each call, so a changed ICU default locale shows in the next value
// formatted.
std::string grouped(std::int64_t value) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    // Without a usable formatter the plain digits are returned: 1234567 stays readable, only
    // without separators.
    if (U_FAILURE(status) || !format) return std::to_string(value);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

namespace UsFilmStatKeys {
std::string_view word(UsFilmStatKey key) { return row(key).word; }
std::optional<UsFilmStatKey> fromWord(std::string_view word) {
    for (const KeyRow &r : kKeys)
        if (r.word == word) return r.key;
    return std::nullopt;
}
std::string_view label(UsFilmStatKey key) { return row(key).label; }
} // namespace UsFilmStatKeys

json::Json UsFilmStatistic::toJson() const {
    return {{"key", std::string(UsFilmStatKeys::word(key))},
            {"value", value},
            {"displayValue", displayValue},
            {"label", label}};
}

// Display value and label come from the JSON as stored and are not rebuilt from the key, so they
// keep the locale and wording they were written with.
UsFilmStatistic UsFilmStatistic::fromJson(const json::Json &value) {
    const auto key = getWith(value, "key", [](const json::Json &v) {
        const std::string word = json::asString(v);
        const auto parsed = UsFilmStatKeys::fromWord(word);
        if (!parsed) throw json::DecodeError("unknown statistic \"" + word + "\"");
        return *parsed;
    });
    return {key, getInt(value, "value"), getString(value, "displayValue"), getString(value, "label")};
}

// Maps a key to its field. A new enumerator needs a case here as well as a table row, or it would
// count as 0.
std::int64_t UsFilmStats::value(UsFilmStatKey key) const {
    switch (key) {
    case UsFilmStatKey::totalMessages:
        return totalMessages;
    case UsFilmStatKey::totalWords:
        return totalWords;
    case UsFilmStatKey::activeDays:
        return activeDays;
    case UsFilmStatKey::longestStreak:
        return longestStreak;
    case UsFilmStatKey::busiestDayMessages:
        return busiestDayMessages;
    case UsFilmStatKey::myDoubleTexts:
        return myDoubleTexts;
    case UsFilmStatKey::theirDoubleTexts:
        return theirDoubleTexts;
    case UsFilmStatKey::myLaughs:
        return myLaughs;
    case UsFilmStatKey::theirLaughs:
        return theirLaughs;
    case UsFilmStatKey::lateNightMessages:
        return lateNightMessages;
    }
    return 0;
}

UsFilmStatistic UsFilmStats::statistic(UsFilmStatKey key) const {
    const std::int64_t v = value(key);
    return {key, v, grouped(v), std::string(row(key).label)};
}

// With 1999 words, 14 active days and the other counts at 0, the result is total messages and
// active days: the words miss their bar of 2000 by one, while 14 meets its bar exactly.
std::vector<UsFilmStatistic> UsFilmStats::eligibleStatistics() const {
    std::vector<UsFilmStatKey> keys{UsFilmStatKey::totalMessages};
    for (const KeyRow &r : kKeys)
        if (r.key != UsFilmStatKey::totalMessages && value(r.key) >= r.bar) keys.push_back(r.key);
    // A size of 1 means active days failed its own bar in the loop, so adding it here cannot
    // produce a duplicate. With 0 or 1 active days the total stands alone.
    if (keys.size() == 1 && activeDays >= kActiveDaysFallback) keys.push_back(UsFilmStatKey::activeDays);
    std::vector<UsFilmStatistic> out;
    out.reserve(keys.size());
    for (UsFilmStatKey key : keys)
        out.push_back(statistic(key));
    return out;
}

json::Json UsFilmStats::toJson(const DateCodec &dates) const {
    json::Json out = {{"totalMessages", totalMessages},
                      {"sentMessages", sentMessages},
                      {"receivedMessages", receivedMessages},
                      {"totalWords", totalWords},
                      {"activeDays", activeDays},
                      {"longestStreak", longestStreak},
                      {"busiestDayMessages", busiestDayMessages},
                      {"myDoubleTexts", myDoubleTexts},
                      {"theirDoubleTexts", theirDoubleTexts},
                      {"myLaughs", myLaughs},
                      {"theirLaughs", theirLaughs},
                      {"lateNightMessages", lateNightMessages}};
    // Without a busiest day the key is left out altogether; fromJson reads it as optional to
    // match.
    if (busiestDay) out["busiestDay"] = dates.encode(*busiestDay);
    return out;
}

UsFilmStats UsFilmStats::fromJson(const json::Json &value, const DateCodec &dates) {
    UsFilmStats s;
    s.totalMessages = getInt(value, "totalMessages");
    s.sentMessages = getInt(value, "sentMessages");
    s.receivedMessages = getInt(value, "receivedMessages");
    s.totalWords = getInt(value, "totalWords");
    s.activeDays = getInt(value, "activeDays");
    s.longestStreak = getInt(value, "longestStreak");
    s.busiestDay = optWith(value, "busiestDay", [&](const json::Json &v) { return dates.decode(v); });
    s.busiestDayMessages = getInt(value, "busiestDayMessages");
    s.myDoubleTexts = getInt(value, "myDoubleTexts");
    s.theirDoubleTexts = getInt(value, "theirDoubleTexts");
    s.myLaughs = getInt(value, "myLaughs");
    s.theirLaughs = getInt(value, "theirLaughs");
    s.lateNightMessages = getInt(value, "lateNightMessages");
    return s;
}

} // namespace brevane
