/*
 * Measures a writing style from a list of messages: length, emoji and question shares, laughter
 * and favourite emoji. Each measure makes its own pass and keeps no result between calls; only the
 * two compiled patterns outlive a call. For an empty list the averages and shares are absent,
 * while the laughter counts are zero and the emoji list is empty. The emoji measures share one
 * test, holdsEmoji(), which applies isEmojiScalar() to each decoded code point.
 */
#include "Brevane/intelligence/TextStyle.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

namespace brevane {

void to_json(nlohmann::json &out, const LaughterProfile &profile) {
    out = nlohmann::json{{"hahaCount", profile.hahaCount},
                         {"capsHahaCount", profile.capsHahaCount},
                         {"lolCount", profile.lolCount},
                         {"laughEmojiCount", profile.laughEmojiCount}};
}

// Fields are written one by one, so if a later read throws, the earlier ones have already changed.
void from_json(const nlohmann::json &in, LaughterProfile &profile) {
    json::requireObject(in, "laughter profile");
    profile.hahaCount = json::getInt(in, "hahaCount");
    profile.capsHahaCount = json::getInt(in, "capsHahaCount");
    profile.lolCount = json::getInt(in, "lolCount");
    profile.laughEmojiCount = json::getInt(in, "laughEmojiCount");
}

namespace TextStyle {

namespace {

// Needs at least two "ha" groups, each with optional leading a's, as a whole word: "haha", "ahaha"
// and "hahah" match, a single "ha" does not. Compiled once, on the first call.
const text::Regex &hahaRegex() {
    static const text::Regex regex("\\b(a*ha){2,}h?\\b", text::Regex::Options{.caseInsensitive = true});
    return regex;
}

// Any number of o's between the two l's: "lol" and "loool" match, "lolol" and "lols" do not,
// because of the word boundaries.
const text::Regex &lolRegex() {
    static const text::Regex regex("\\blo+l\\b", text::Regex::Options{.caseInsensitive = true});
    return regex;
}

constexpr std::string_view kTearsOfJoy = "\U0001F602";
constexpr std::string_view kRollingLaughing = "\U0001F923";

template <class Test> std::optional<double> share(const std::vector<std::string> &messages, Test test) {
    // Also keeps the division below from dividing by zero.
    if (messages.empty()) return std::nullopt;
    std::int64_t hits = 0;
    for (const auto &message : messages)
        if (test(message)) ++hits;
    return static_cast<double>(hits) / static_cast<double>(messages.size());
}

} // namespace

void to_json(nlohmann::json &out, const EmojiCount &count) {
    out = nlohmann::json{{"emoji", count.emoji}, {"count", count.count}};
}

void from_json(const nlohmann::json &in, EmojiCount &count) {
    json::requireObject(in, "emoji count");
    count.emoji = json::getString(in, "emoji");
    count.count = json::getInt(in, "count");
}

// Unicode gives the emoji property to plain digits, "#" and "*" too; the lower bound keeps them
// out, along with signs such as © that lie below it.
bool isEmojiScalar(char32_t scalar) {
    return scalar > 0x238C && u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI) != 0;
}

bool holdsEmoji(std::string_view text) {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 scalar = 0;
        // Moves offset past the sequence it read and yields a negative value for malformed UTF-8,
        // so bad bytes are skipped and the loop still ends.
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar >= 0 && isEmojiScalar(static_cast<char32_t>(scalar))) return true;
    }
    return false;
}

std::optional<double> averageLength(const std::vector<std::string> &myMessages) {
    if (myMessages.empty()) return std::nullopt;
    std::int64_t characters = 0;
    for (const auto &message : myMessages)
        characters += static_cast<std::int64_t>(text::characterCount(message));
    return static_cast<double>(characters) / static_cast<double>(myMessages.size());
}

std::optional<double> emojiRate(const std::vector<std::string> &myMessages) {
    return share(myMessages, [](const std::string &m) { return holdsEmoji(m); });
}

std::optional<double> questionRate(const std::vector<std::string> &myMessages) {
    return share(myMessages, [](const std::string &m) { return m.find('?') != std::string::npos; });
}

LaughterProfile laughterProfile(const std::vector<std::string> &myMessages) {
    LaughterProfile profile;
    for (const auto &message : myMessages) {
        // Only the first laugh in a message is looked at, so a message adds to one of the two haha
        // counters at most. "HAHA" equals its upper-case form and goes to capsHahaCount; "Haha"
        // goes to hahaCount.
        if (auto match = hahaRegex().firstMatch(message)) {
            const auto laugh = match->group(message, 0);
            if (laugh == text::upper(laugh))
                ++profile.capsHahaCount;
            else
                ++profile.hahaCount;
        }
        // Independent of the haha test, so one message can raise several counters, each by one at
        // most.
        if (lolRegex().search(message)) ++profile.lolCount;
        if (message.find(kTearsOfJoy) != std::string::npos ||
            message.find(kRollingLaughing) != std::string::npos)
            ++profile.laughEmojiCount;
    }
    return profile;
}

std::vector<EmojiCount> topEmojis(const std::vector<std::string> &myMessages, std::size_t limit) {
    // Counts every occurrence, unlike emojiRate(), so one message with three equal emoji adds
    // three.
    std::map<std::string, std::int64_t> table;
    for (const auto &message : myMessages)
        for (auto &character : text::characters(message))
            if (holdsEmoji(character)) ++table[std::move(character)];

    // Canonically equivalent spellings are one emoji; the NFC text is also the tie-break key.
    std::map<std::string, std::int64_t> composed;
    for (const auto &[emoji, count] : table)
        composed[text::nfc(emoji)] += count;
    std::vector<EmojiCount> counts;
    counts.reserve(composed.size());
    for (const auto &[emoji, count] : composed)
        counts.push_back(EmojiCount{emoji, count});
    // The map yields its keys in byte order and the stable sort keeps that order among equal
    // counts: A 3, B 5, C 3 becomes B, A, C.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const EmojiCount &a, const EmojiCount &b) { return a.count > b.count; });
    // The size test matters because resize() would otherwise pad a short list with blank entries.
    if (counts.size() > limit) counts.resize(limit);
    return counts;
}

} // namespace TextStyle
} // namespace brevane
