/*
 * Covers the plain records behind a film: beats and plans read from JSON, statistics with their
 * eligibility bars and display texts, the prepared relationship, and validation errors. Most JSON
 * tests encode a value, decode it and compare the two, so a field lost on either side shows up as
 * a difference. Reading is lenient about optional keys but strict about words and number types.
 * Plans come from fixture files, and the prepared relationship from the shared helper.
 */
#include "Brevane/reports/UsFilmPlan.hpp"
#include "Brevane/reports/UsFilmPreparedRelationship.hpp"

#include <gtest/gtest.h>

#include "tests/Brevane/reports/UsFilmTestHelpers.hpp"

using namespace brevane;
using namespace story_test;

namespace {
// Reduces a list of statistics to its JSON words, so order and content can be compared in one
// readable step.
std::vector<std::string> keys(const std::vector<UsFilmStatistic> &stats) {
    std::vector<std::string> out;
    for (const UsFilmStatistic &s : stats)
        out.emplace_back(UsFilmStatKeys::word(s.key));
    return out;
}
} // namespace

TEST(UsFilmBeat, AbsentStatisticAndSourcesReadAsNoneAndWriteAnEmptyList) {
    const UsFilmBeat beat = UsFilmBeat::fromJson(json::parse(R"({"id":"a","kind":"quote","caption":"c"})"));
    EXPECT_EQ(beat.statKey, std::nullopt);
    EXPECT_TRUE(beat.sourceMessageIDs.empty());
    // Sorted keys and compact output make the text predictable. The missing statistic drops out of
    // the object, whereas the source list is written even when empty.
    EXPECT_EQ(json::write(beat.toJson(), {.sortedKeys = true, .escapeSlashes = true, .pretty = false}),
              R"({"caption":"c","id":"a","kind":"quote","source_message_ids":[]})");
    // An explicit null must read the same as a key that is not there.
    const UsFilmBeat nulls = UsFilmBeat::fromJson(
        json::parse(R"({"id":"a","kind":"stat","caption":"c","stat_key":null,"source_message_ids":null})"));
    EXPECT_EQ(nulls.statKey, std::nullopt);
    EXPECT_TRUE(nulls.sourceMessageIDs.empty());
}

TEST(UsFilmPlan, DecodingIsExactAboutWords) {
    const std::string plan = lumora::test::readText(lumora::test::fixturePath("story/plan-valid.json"));
    const UsFilmPlan decoded = UsFilmPlan::fromJson(json::parse(plan));
    // Decoding, encoding and decoding again must end at an equal plan.
    EXPECT_EQ(UsFilmPlan::fromJson(decoded.toJson()), decoded);
    EXPECT_EQ(decoded.beats[4].statKey, UsFilmStatKey::activeDays);

    struct Case {
        const char *what;
        std::string from;
        std::string to;
    };
    // Each case swaps one piece of the valid plan's text for a near miss. The last one also
    // removes the comma before the closing, so the text remains valid JSON and the failure comes
    // from the absent key, not from the parser.
    const Case cases[] = {
        {"capital tone", R"("tone": "sweet")", R"("tone": "Sweet")"},
        {"plural kind", R"("kind": "quote")", R"("kind": "quotes")"},
        {"stats kind", R"("kind": "stat")", R"("kind": "stats")"},
        {"unknown statistic", R"("stat_key": "active_days")", R"("stat_key": "activeDays")"},
        {"fractional version", R"("schema_version": 3)", R"("schema_version": 3.5)"},
        {"no closing", R"(,
  "closing": {"headline": "Still talking", "body": "Here is to the next one."})",
         ""},
    };
    for (const Case &c : cases) {
        std::string changed = plan;
        const auto at = changed.find(c.from);
        // If the fixture no longer held the text, nothing would be replaced and the case would
        // test the unchanged plan, so stop here.
        ASSERT_NE(at, std::string::npos) << c.what;
        changed.replace(at, c.from.size(), c.to);
        EXPECT_THROW(UsFilmPlan::fromJson(json::parse(changed)), json::DecodeError) << c.what;
    }
}

TEST(UsFilmStats, EligibilityFollowsEachBar) {
    // The message total is listed even for empty statistics. Active days normally need 14, but 13
    // is still listed when the total is the only other entry; a single day is not.
    UsFilmStats none;
    EXPECT_EQ(keys(none.eligibleStatistics()), (std::vector<std::string>{"total_messages"}));
    none.activeDays = 13;
    EXPECT_EQ(keys(none.eligibleStatistics()), (std::vector<std::string>{"total_messages", "active_days"}));
    none.activeDays = 1;
    EXPECT_EQ(keys(none.eligibleStatistics()), (std::vector<std::string>{"total_messages"}));

    // Pairs each statistic with a pointer to the field behind it, so one loop can set the fields
    // in turn.
    const std::pair<UsFilmStatKey, std::int64_t UsFilmStats::*> bars[] = {
        {UsFilmStatKey::totalWords, &UsFilmStats::totalWords},
        {UsFilmStatKey::activeDays, &UsFilmStats::activeDays},
        {UsFilmStatKey::longestStreak, &UsFilmStats::longestStreak},
        {UsFilmStatKey::busiestDayMessages, &UsFilmStats::busiestDayMessages},
        {UsFilmStatKey::myDoubleTexts, &UsFilmStats::myDoubleTexts},
        {UsFilmStatKey::theirDoubleTexts, &UsFilmStats::theirDoubleTexts},
        {UsFilmStatKey::myLaughs, &UsFilmStats::myLaughs},
        {UsFilmStatKey::theirLaughs, &UsFilmStats::theirLaughs},
        {UsFilmStatKey::lateNightMessages, &UsFilmStats::lateNightMessages},
    };
    // Matched to the table above by position: 2000 belongs to total words, 14 to active days, and
    // so on. A new entry must go at the same place in both.
    const std::int64_t thresholds[] = {2000, 14, 7, 25, 5, 5, 10, 10, 10};
    for (std::size_t i = 0; i < std::size(bars); ++i) {
        const auto [key, field] = bars[i];
        UsFilmStats s;
        s.totalWords = 0;
        // With a single field at its bar, the list must hold the total and that statistic. One
        // less must drop it again, except for active days, where 13 still qualifies.
        s.*field = thresholds[i];
        const auto at = keys(s.eligibleStatistics());
        ASSERT_EQ(at.size(), 2U) << UsFilmStatKeys::word(key);
        EXPECT_EQ(at[1], UsFilmStatKeys::word(key));
        s.*field = thresholds[i] - 1;
        // Below its bar only the active-days fallback may add a second entry.
        const auto below = keys(s.eligibleStatistics());
        EXPECT_EQ(below.size(), key == UsFilmStatKey::activeDays ? 2U : 1U) << UsFilmStatKeys::word(key);
    }

    UsFilmStats all;
    for (const auto &[key, field] : bars)
        all.*field = 100000;
    // Nine statistics plus the total make ten. The order is fixed, with the longest streak fourth,
    // after the total, words and active days.
    EXPECT_EQ(all.eligibleStatistics().size(), 10U);
    EXPECT_EQ(all.eligibleStatistics()[3].label, "days in your longest streak");
}

TEST(UsFilmStats, DisplayValueUsesTheCurrentLocale) {
    UsFilmStats s;
    s.totalMessages = 1234567;
    {
        // The inner block ends this locale before the German one starts, so the two do not
        // overlap.
        lumora::test::ScopedLocale locale("en_US");
        const UsFilmStatistic stat = s.statistic(UsFilmStatKey::totalMessages);
        EXPECT_EQ(stat.displayValue, "1,234,567");
        EXPECT_EQ(stat.label, "messages together");
        EXPECT_EQ(UsFilmStatistic::fromJson(stat.toJson()), stat);
    }
    lumora::test::ScopedLocale german("de_DE");
    // The same count is grouped with dots here, so display texts depend on the locale at the time
    // of the call.
    EXPECT_EQ(s.statistic(UsFilmStatKey::totalMessages).displayValue, "1.234.567");
}

TEST(UsFilmStats, BusiestDayIsLeftOutWhenAbsent) {
    UsFilmStats s;
    s.totalMessages = 3;
    const json::Json encoded = s.toJson();
    EXPECT_FALSE(encoded.contains("busiestDay"));
    EXPECT_EQ(UsFilmStats::fromJson(encoded), s);
    // The round trip is repeated with a day set, as the optional key takes a different path when
    // present.
    s.busiestDay = Date{86400};
    EXPECT_EQ(UsFilmStats::fromJson(s.toJson()), s);
}

TEST(UsFilmPreparedRelationship, RoundTripsWithEitherDateForm) {
    const UsFilmPreparedRelationship p = prepared();
    EXPECT_EQ(UsFilmPreparedRelationship::fromJson(p.toJson()), p);
    // The first message is at 100 seconds, written as 00:01:40. Fixture times are whole seconds,
    // so the ISO form loses nothing, but the same codec has to be used for reading.
    const auto iso = DateCodec::iso8601();
    const json::Json encoded = p.toJson(iso);
    EXPECT_EQ(encoded["messages"][0]["date"], "2001-01-01T00:01:40Z");
    EXPECT_EQ(encoded["messages"][0]["speaker"], "me");
    EXPECT_EQ(UsFilmPreparedRelationship::fromJson(encoded, iso), p);
}

TEST(UsFilmValidationError, TextsAndCodes) {
    using Case = UsFilmValidationError::Case;
    EXPECT_STREQ(UsFilmValidationError(Case::missingMessage).what(),
                 "The film referenced a message that was not in the selected conversation.");
    // A structural error takes its code from the kind of beat it occurred in, so the kind must be
    // passed along.
    EXPECT_EQ(UsFilmValidationError(Case::invalidStructure).rejectionCode(UsFilmBeatKind::signature),
              "invalid_signature");
    EXPECT_EQ(UsFilmValidationError(Case::unsafeQuote).rejectionCode(UsFilmBeatKind::quote),
              "unsafe_or_reused_source");
    // Every case has its words: a case missing from a table would read as empty.
    for (Case c : {Case::unsupportedSchema, Case::wrongTone, Case::invalidStructure, Case::invalidCopy,
                   Case::unsupportedStatistic, Case::missingMessage, Case::unsafeQuote}) {
        EXPECT_FALSE(UsFilmValidationError::text(c).empty());
        EXPECT_FALSE(UsFilmValidationError(c).rejectionCode(UsFilmBeatKind::stat).empty());
    }
}
