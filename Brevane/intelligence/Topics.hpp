#pragma once
// The words the user writes most often. Pure functions, thread-safe; the stop-word set is
// built once on first use.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevane::Topics {

struct WordCount {
    std::string word; // lower-cased, 4 or more characters
    std::int64_t count = 0;

    bool operator==(const WordCount &) const = default;
};

bool isStopword(std::string_view word);

// Tokens split at every character outside the letter, mark and number classes; short tokens,
// stop words and all-number tokens are skipped. Highest count first, ties by NFC word.
std::vector<WordCount> topWords(const std::vector<std::string> &myMessages, std::size_t limit);

} // namespace brevane::Topics
