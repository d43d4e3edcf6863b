/*
 * Pins the style figures taken from a list of messages: average length, the shares with an emoji
 * or a question mark, kinds of laughter, the most used emojis, and the JSON form of the records.
 * Length and emojis go by user-perceived characters, so several constants are sequences of code
 * points that show as one character. Rates and laughter count a message once however often it
 * matches, while the emoji ranking counts each occurrence. The averages are optionals, empty for
 * an empty list.
 */
#include "Brevane/intelligence/TextStyle.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Brevane/foundation/Json.hpp"

using namespace brevane;
using TextStyle::EmojiCount;

namespace {

constexpr const char *kThumbsUp = "\U0001F44D";
// The thumb followed by a skin tone modifier: two code points but one character, ranked apart from
// the plain thumb.
constexpr const char *kThumbsUpDark = "\U0001F44D\U0001F3FF";
// Three people joined by zero width joiners, five code points in all. Splitting it would report
// people who were never sent on their own.
constexpr const char *kStyleFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
constexpr const char *kTearsOfJoy = "\U0001F602";
constexpr const char *kHeart = "\u2764";
constexpr const char *kHeartEmoji = "\u2764\uFE0F";

} // namespace

TEST(TextStyle, EmptyListHasNoFigures) {
    // With no messages there is nothing to divide by. An empty optional lets a caller tell "no
    // data" from a true rate of zero, whereas the profile and the ranking have natural empty
    // values.
    const std::vector<std::string> none;
    EXPECT_FALSE(TextStyle::averageLength(none));
    EXPECT_FALSE(TextStyle::emojiRate(none));
    EXPECT_FALSE(TextStyle::questionRate(none));
    EXPECT_EQ(TextStyle::laughterProfile(none), LaughterProfile{});
    EXPECT_TRUE(TextStyle::topEmojis(none, 5).empty());
}

TEST(TextStyle, RatesAndLength) {
    // Empty messages stay in the divisor: the third row averages (1 + 2 + 0 + 4) / 4 = 1.75
    // characters, with an emoji in one message of four. Both spellings of "café" are 4 characters
    // long, though one has 5 code points.
    struct Case {
        std::vector<std::string> messages;
        double length;
        double emoji;
        double question;
    } cases[] = {
        // One family sequence is one user-perceived character.
        {{kStyleFamily}, 1.0, 1.0, 0.0},
        // Characters below U+238D only start emoji sequences.
        {{"#", "1", "\u00A9", "\u231A"}, 1.0, 0.0, 0.0},
        {{kThumbsUp, "ok", "", "fine"}, (1.0 + 2 + 0 + 4) / 4, 0.25, 0.0},
        {{"\u00BFVienes?", "ok?", "?", "no"}, (8.0 + 3 + 1 + 2) / 4, 0.0, 0.75},
        {{"caf\u00E9", "cafe\u0301"}, 4.0, 0.0, 0.0},
    };
    for (const auto &c : cases) {
        // front() and the dereferences below need at least one message in each row.
        SCOPED_TRACE(c.messages.front());
        EXPECT_DOUBLE_EQ(*TextStyle::averageLength(c.messages), c.length);
        EXPECT_DOUBLE_EQ(*TextStyle::emojiRate(c.messages), c.emoji);
        EXPECT_DOUBLE_EQ(*TextStyle::questionRate(c.messages), c.question);
    }
}

TEST(TextStyle, LaughterCountsOncePerMessage) {
    // Plain and capital haha exclude each other, while lol and emoji are judged separately, so the
    // first row scores three kinds from one message. A lone "ha" is too short, "lollipop" is not
    // lol because a whole word is needed, and the stretched "LOOOL" is accepted.
    struct Case {
        std::string message;
        LaughterProfile expected; // haha, caps, lol, emoji
    } cases[] = {
        {std::string("HAHAHA lol ") + kTearsOfJoy, {0, 1, 1, 1}},
        {"hahaha HAHA", {1, 0, 0, 0}}, // only the first match decides
        {"Haha", {1, 0, 0, 0}},
        {"ahahah", {1, 0, 0, 0}},
        {"ha", {0, 0, 0, 0}},
        {"lollipop", {0, 0, 0, 0}},
        {"LOOOL", {0, 0, 1, 0}},
        {"lol lol lol", {0, 0, 1, 0}},
        {std::string(kTearsOfJoy) + kTearsOfJoy + "\U0001F923", {0, 0, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(TextStyle::laughterProfile({c.message}), c.expected);
    }
    EXPECT_EQ(TextStyle::laughterProfile({"haha", "HAHA", "lol"}), (LaughterProfile{1, 1, 1, 0}));
    EXPECT_EQ((LaughterProfile{1, 2, 3, 4}).total(), 10);
}

TEST(TextStyle, TopEmojiKeepsWholeCharacters) {
    // The dark thumb appears once in the first message and once in the third, giving 2, the same
    // as the two families side by side. The digit and "#" add nothing.
    const std::vector<std::string> messages{
        std::string(kThumbsUp) + " ok " + kThumbsUpDark,
        std::string(kStyleFamily) + kStyleFamily + kHeart + kHeartEmoji,
        std::string("#1 ") + kThumbsUpDark,
    };
    // Ties in ascending text order: U+1F44D sorts before U+1F468, and the bare heart before
    // the heart with its variation selector.
    const std::vector<EmojiCount> expected{
        {kThumbsUpDark, 2}, {kStyleFamily, 2}, {kHeart, 1}, {kHeartEmoji, 1}, {kThumbsUp, 1}};
    EXPECT_EQ(TextStyle::topEmojis(messages, 10), expected);
    // The limit cuts the list after sorting, so the two tied leaders remain.
    EXPECT_EQ(TextStyle::topEmojis(messages, 2),
              (std::vector<EmojiCount>{{kThumbsUpDark, 2}, {kStyleFamily, 2}}));
    EXPECT_TRUE(TextStyle::topEmojis(messages, 0).empty());
    EXPECT_TRUE(TextStyle::topEmojis({"# 1 * plain"}, 3).empty());
}

TEST(TextStyle, TopEmojiTiesDoNotFollowInputOrder) {
    const std::string a = "\U0001F600", b = "\U0001F389";
    // Both reach 3, and U+1F389 sorts before U+1F600 whichever message comes first.
    const std::vector<EmojiCount> expected{{b, 3}, {a, 3}};
    EXPECT_EQ(TextStyle::topEmojis({a + a + a, b + b + b}, 5), expected);
    EXPECT_EQ(TextStyle::topEmojis({b + b + b, a + a + a}, 5), expected);
}

TEST(TextStyle, JsonRecords) {
    const LaughterProfile profile{1, 2, 3, 4};
    const nlohmann::json encoded = profile;
    EXPECT_EQ(encoded,
              nlohmann::json::parse(R"({"hahaCount":1,"capsHahaCount":2,"lolCount":3,"laughEmojiCount":4})"));
    EXPECT_EQ(encoded.get<LaughterProfile>(), profile);

    const EmojiCount count{kThumbsUp, 7};
    EXPECT_EQ(nlohmann::json(count).get<EmojiCount>(), count);

    // A missing key, a fraction, a number in quotes and an array are all refused with the
    // project's DecodeError, so callers need not know the JSON library's own exceptions.
    const char *bad[] = {
        R"({"hahaCount":1,"capsHahaCount":2,"laughEmojiCount":4})",
        R"({"hahaCount":1,"capsHahaCount":2,"lolCount":3.5,"laughEmojiCount":4})",
        R"({"hahaCount":1,"capsHahaCount":2,"lolCount":"3","laughEmojiCount":4})",
        R"([1,2,3,4])",
    };
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(nlohmann::json::parse(text).get<LaughterProfile>(), json::DecodeError);
    }
    EXPECT_THROW(nlohmann::json::parse(R"({"emoji":"x"})").get<EmojiCount>(), json::DecodeError);
}
