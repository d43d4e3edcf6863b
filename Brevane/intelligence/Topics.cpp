/*
 * Finds the words used most across a list of messages. Each text is lower-cased, cut into runs of
 * word characters and filtered; what remains is tallied in an ordered map, then sorted by count
 * and cut to the limit. The filters see a token before NFC normalisation, while the tally uses the
 * normalised form.
 */
#include "Brevane/intelligence/Topics.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unicode/uchar.h>

#include "Brevane/foundation/Text.hpp"

namespace brevane::Topics {

namespace {

// Entries are lower case, so callers must lower-case a word first. "dont" matches only that
// spelling: "don't" splits at the apostrophe into "don" and "t", which topWords drops as too
// short.
const std::set<std::string, std::less<>> &stopwords() {
    static const std::set<std::string, std::less<>> words{
        "that",   "this",  "with",  "have",     "just",    "what",   "your",   "about", "like",  "know",
        "yeah",   "okay",  "good",  "will",     "when",    "they",   "them",   "then",  "there", "here",
        "from",   "want",  "going", "gonna",    "dont",    "cant",   "youre",  "thats", "well",  "were",
        "been",   "being", "would", "could",    "should",  "really", "right",  "some",  "sure",  "haha",
        "hahaha", "time",  "today", "tomorrow", "tonight", "think",  "thanks", "thank", "still", "also",
        "much",   "need",  "make",  "come",     "over",    "down",   "back",   "wait",  "where", "actually"};
    return words;
}

bool isWordScalar(char32_t scalar) {
    // The mask has one bit set, for the scalar's general category, so one AND tests three classes.
    // Marks count so that a combining accent does not split a word.
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::vector<std::string> tokens(std::string_view lowered) {
    std::vector<std::string> out;
    std::u32string current;
    for (char32_t scalar : text::toCodePoints(lowered)) {
        if (isWordScalar(scalar)) {
            current.push_back(scalar);
        } else if (!current.empty()) {
            out.push_back(text::fromCodePoints(current));
            current.clear();
        }
    }
    // A word that ends the text has no separator after it to push it.
    if (!current.empty()) out.push_back(text::fromCodePoints(current));
    return out;
}

bool allNumbers(std::string_view token) {
    // An empty token would count as all numbers; tokens() yields none.
    const auto characters = text::characters(token);
    return std::all_of(characters.begin(), characters.end(),
                       [](const std::string &c) { return text::isDigitCharacter(c); });
}

} // namespace

bool isStopword(std::string_view word) { return stopwords().contains(word); }

std::vector<WordCount> topWords(const std::vector<std::string> &myMessages, std::size_t limit) {
    // Keyed by NFC text, so canonically equal spellings count as one word and the map's byte
    // order is the code-point order of the tie-break.
    std::map<std::string, std::int64_t> table;
    for (const auto &message : myMessages) {
        for (const auto &token : tokens(text::lower(message))) {
            if (text::characterCount(token) < 4) continue;
            if (isStopword(token)) continue;
            if (allNumbers(token)) continue;
            ++table[text::nfc(token)];
        }
    }
    std::vector<WordCount> counts;
    counts.reserve(table.size());
    for (const auto &[word, count] : table)
        counts.push_back(WordCount{word, count});
    // Stability keeps the map's order for equal counts: "pizza" 3 and "beach" 3 come out as
    // "beach", "pizza".
    std::stable_sort(counts.begin(), counts.end(),
                     [](const WordCount &a, const WordCount &b) { return a.count > b.count; });
    if (counts.size() > limit) counts.resize(limit);
    return counts;
}

} // namespace brevane::Topics
