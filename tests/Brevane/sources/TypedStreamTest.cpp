/*
 * Feeds hand-built byte streams to extractText, which finds the NSString marker, reads a length
 * after it and returns that many bytes as text. The tests cover both length forms, malformed or
 * cut input, which must give nullopt, and random tails, which must merely be survived. One helper
 * builds the streams, so a case spells out just the length and the text.
 */
#include "Brevane/sources/TypedStream.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using brevane::TypedStream::extractText;

namespace {
// Lays out the leading bytes, the marker name, five fixed bytes and then the caller's length and
// text; an empty argument therefore ends the stream where the length byte should be.
std::vector<std::uint8_t> stream(std::vector<std::uint8_t> lengthAndText,
                                 std::vector<std::uint8_t> before = {0x04, 0x0b}) {
    std::vector<std::uint8_t> out = before;
    // Going through std::string leaves out the literal's terminating zero, which would otherwise
    // shift the bytes that follow.
    for (char c : std::string("NSString"))
        out.push_back(static_cast<std::uint8_t>(c));
    out.insert(out.end(), {0x01, 0x94, 0x84, 0x01, 0x2b});
    out.insert(out.end(), lengthAndText.begin(), lengthAndText.end());
    return out;
}
} // namespace

TEST(TypedStream, ExtractText) {
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> expected;
    } cases[] = {
        {"length byte", stream({5, 'h', 'e', 'l', 'l', 'o', 0x86, 0x84}), "hello"},
        {"0x81 length", stream({0x81, 5, 0, 'h', 'e', 'l', 'l', 'o'}), "hello"},
        {"utf-8", stream({6, 0xC3, 0xA9, 't', 0xC3, 0xA9, '!'}), "\xC3\xA9t\xC3\xA9!"},
        {"no marker",
         {'N', 'S', 'S', 't', 'r', 'i', 'n', 0, 0, 0, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'},
         std::nullopt},
        {"length 0", stream({0}), std::nullopt},
        {"0x81 then 0", stream({0x81, 0, 0}), std::nullopt},
        {"runs past the end", stream({6, 'h', 'e', 'l', 'l', 'o'}), std::nullopt},
        {"0x81 truncated", stream({0x81, 5}), std::nullopt},
        {"no length byte", stream({}), std::nullopt},
        {"marker at the very end", {'N', 'S', 'S', 't', 'r', 'i', 'n', 'g'}, std::nullopt},
        {"invalid utf-8", stream({3, 'a', 0xFF, 'b'}), std::nullopt},
        {"cut code point", stream({2, 'a', 0xC3}), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(extractText(c.bytes), c.expected) << c.name;
    // The first marker decides, even when a later one would decode.
    auto twice = stream({0});
    // On its own this stream would decode to "ok"; placed after one with length 0 it must not be
    // reached.
    auto second = stream({2, 'o', 'k'});
    twice.insert(twice.end(), second.begin(), second.end());
    EXPECT_EQ(extractText(twice), std::nullopt);
}

TEST(TypedStream, EveryPrefixOfAValidStreamIsSafe) {
    // Each truncation is read from its own exact-size heap block, so an over-read shows under
    // the address sanitizer.
    auto full = stream({0x81, 5, 0, 'h', 'e', 'l', 'l', 'o'});
    // The bound includes full.size(), so the last round is the uncut stream and the only one
    // expected to give text.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        auto text = extractText(cut);
        EXPECT_EQ(text.has_value(), n == full.size()) << n;
    }
    // A fixed seed repeats the same inputs on each run. Up to seven random bytes land where the
    // length and text belong, and no result is checked.
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        auto bytes = stream({});
        std::size_t extra = rng() % 8;
        for (std::size_t k = 0; k < extra; ++k)
            bytes.push_back(static_cast<std::uint8_t>(rng()));
        (void)extractText(bytes);
    }
}
