/*
 * Supplies seeded random numbers and, built on them, filler sentences and identifiers. The
 * generator is passed by reference and each draw advances its state, so the same seed gives the
 * same data only while the number and order of draws stay the same. Adding, dropping or moving a
 * draw changes everything generated after it.
 */
#pragma once
// The deterministic randomness and made-up text both synthetic databases are written from.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace brevane {
class SQLiteDB;
}

namespace synthetic {

// A WhatsApp history of `count` messages: chat sessions (people and groups) scaled to the count,
// their group members, and messages dated after the last one (appending).
void writeWhatsApp(brevane::SQLiteDB &db, long long count, bool append);

// splitmix64: small, fast and the same on every machine.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2 to the
    // 53rd, so the result is at least 0 and below 1.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    // n must not be 0, since the remainder would then be undefined.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(double p) { return unit() < p; }
};

inline const std::vector<std::string> &vocabulary() {
    // Built once, on the first call. Position matters: sentence() favours low indexes, so the
    // ordinary words have to stay in front.
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w = {
            "the",      "you",       "to",     "and",     "a",      "i",        "it",     "is",
            "that",     "for",       "on",     "in",      "me",     "we",       "ok",     "yes",
            "no",       "be",        "are",    "have",    "so",     "just",     "at",     "can",
            "do",       "will",      "what",   "see",     "get",    "now",      "lol",    "thanks",
            "tomorrow", "today",     "lunch",  "dinner",  "coffee", "meeting",  "call",   "later",
            "home",     "work",      "love",   "time",    "good",   "great",    "sure",   "maybe",
            "tonight",  "weekend",   "plans",  "running", "late",   "sorry",    "happy",  "birthday",
            "kids",     "school",    "pick",   "up",      "train",  "car",      "flight", "hotel",
            "trip",     "photo",     "movie",  "game",    "play",   "read",     "book",   "doctor",
            "dentist",  "groceries", "milk",   "bread",   "send",   "address",  "number", "remember",
            "forgot",   "invoice",   "report", "draft",   "review", "deadline", "friday", "monday",
            "morning",  "evening",   "night",  "soon",    "again",  "there",    "here",   "with",
            "about",    "from"};
        // A long tail of rarer made-up words.
        const char *syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "ze", "pa", "qu", "de"};
        // The syllables are the base-12 digits of i, lowest first: 13 gives lo, lo, ka and, with
        // 13 % 7, "loloka6". Three syllables allow only 1728 combinations, so they repeat from
        // there on; the digit keeps the words apart, as with "kakaka0" for 0 and "kakaka6" for
        // 1728.
        for (int i = 0; i < 1900; ++i) {
            std::string word;
            int n = i;
            for (int k = 0; k < 3; ++k) {
                word += syllables[n % 12];
                n /= 12;
            }
            w.push_back(word + std::to_string(i % 7));
        }
        return w;
    }();
    return words;
}

inline std::string sentence(Random &r) {
    const auto &words = vocabulary();
    // Gives 2 to 13 words.
    int count = 2 + static_cast<int>(r.below(12));
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Zipf-like: small indexes (common words) far more often.
        double u = r.unit();
        // Cubing pushes draws towards 0: with 1998 words, u = 0.5 gives index 249, and the 98
        // ordinary words take about 37 percent of the draws.
        auto index = static_cast<std::size_t>(std::pow(u, 3.0) * static_cast<double>(words.size()));
        if (i) text += ' ';
        text += words[std::min(index, words.size() - 1)];
    }
    return text;
}

inline std::string guid(Random &r) {
    char buffer[40];
    std::uint64_t a = r.next(), b = r.next();
    // Two draws fill the 128 bits: a supplies the first three groups, b the last two. The 36
    // characters and the terminator fit the buffer.
    std::snprintf(buffer, sizeof buffer, "%08llX-%04llX-%04llX-%04llX-%012llX", (unsigned long long)(a >> 32),
                  (unsigned long long)((a >> 16) & 0xFFFF), (unsigned long long)(a & 0xFFFF),
                  (unsigned long long)(b >> 48), (unsigned long long)(b & 0xFFFFFFFFFFFFULL));
    return buffer;
}

} // namespace synthetic
