/*
 * Puts the same film plans through two checks: validate, which throws at a problem, and review,
 * which gathers rejection codes and keeps the beats that pass. Both are run against one prepared
 * relationship whose message lengths, times and statistics sit right at the limits. A table of
 * small changes to a valid plan ties each rule to its error and its code, so the two checks cannot
 * drift apart unnoticed. Separate tests cover faults of the whole plan and a plan with several
 * faults at once.
 */
#include "Brevane/reports/UsFilmAnalyzer.hpp"

#include <functional>
#include <gtest/gtest.h>

#include "tests/Brevane/reports/UsFilmTestHelpers.hpp"

using namespace brevane;
using namespace story_test;
using ErrorCase = UsFilmValidationError::Case;

namespace {

// Turns the exception into a value: no value means the plan passed. Other exception types are not
// caught and fail the test.
std::optional<ErrorCase> validationError(const UsFilmPlan &plan, UsFilmTone tone = UsFilmTone::sweet) {
    try {
        UsFilmAnalyzer::validate(plan, prepared(), tone);
        return std::nullopt;
    } catch (const UsFilmValidationError &error) {
        return error.value();
    }
}

UsFilmPlanReview reviewOf(const UsFilmPlan &plan) {
    return UsFilmAnalyzer::review(plan, prepared(), UsFilmTone::sweet);
}

std::vector<std::string> beatIDs(const std::vector<UsFilmBeat> &beats) {
    std::vector<std::string> out;
    for (const UsFilmBeat &b : beats)
        out.push_back(b.id);
    return out;
}

// One edit to the valid plan with its expected outcome in both checks. An edit that stays within
// the limits has no error and an empty list of codes.
struct Change {
    const char *what;
    std::function<void(UsFilmPlan &)> apply;
    std::optional<ErrorCase> error;
    std::vector<std::string> codes; // of the review
};

} // namespace

TEST(UsFilmReview, TheValidPlanPassesBoth) {
    const UsFilmPlan plan = planFixture("plan-valid.json");
    EXPECT_EQ(validationError(plan), std::nullopt);
    const UsFilmPlanReview review = reviewOf(plan);
    EXPECT_TRUE(review.rejectionCodes.empty());
    // With nothing to reject, review must hand back the beats unchanged and in the same order.
    EXPECT_EQ(review.validBeats, plan.beats);
    EXPECT_TRUE(review.schemaAndToneAreValid && review.openingIsValid && review.closingIsValid);
}

TEST(UsFilmReview, PlanLevelProblems) {
    // The plan has two faults. Validation reports the schema, while review goes on and lists the
    // tone as well.
    const UsFilmPlan schema = planFixture("plan-schema2-wrong-tone.json");
    EXPECT_EQ(validationError(schema), ErrorCase::unsupportedSchema);
    const UsFilmPlanReview schemaReview = reviewOf(schema);
    EXPECT_EQ(schemaReview.rejectionCodes, (std::vector<std::string>{"unsupported_schema", "wrong_tone"}));
    EXPECT_FALSE(schemaReview.schemaAndToneAreValid);
    EXPECT_EQ(schemaReview.validBeats.size(), 4U); // beats are still checked

    // The tone is compared with the one requested, so a valid sweet plan fails when a funny one
    // was asked for.
    EXPECT_EQ(validationError(planFixture("plan-valid.json"), UsFilmTone::funny), ErrorCase::wrongTone);

    // Too few beats make the plan invalid, yet the three beats themselves pass and remain
    // available in the review.
    const UsFilmPlan three = planFixture("plan-three-beats.json");
    EXPECT_EQ(validationError(three), ErrorCase::invalidStructure);
    EXPECT_EQ(reviewOf(three).rejectionCodes, (std::vector<std::string>{"invalid_beat_count"}));
    EXPECT_EQ(reviewOf(three).validBeats.size(), 3U);

    // A plan built only from statistics is refused, because at least one beat has to cite
    // messages.
    const UsFilmPlan stats = planFixture("plan-only-stats.json");
    EXPECT_EQ(validationError(stats), ErrorCase::invalidStructure);
    EXPECT_EQ(reviewOf(stats).rejectionCodes, (std::vector<std::string>{"missing_message_beat"}));
}

TEST(UsFilmReview, EachRuleRejectsItsBeatOrCopy) {
    // These helpers return the edit itself. The inner function copies its text or IDs, since it
    // runs later, when the outer call's arguments are gone.
    const auto caption = [](std::string text) {
        return [text](UsFilmPlan &p) { p.beats[1].caption = text; };
    };
    const auto beatID = [](std::string id) { return [id](UsFilmPlan &p) { p.beats[1].id = id; }; };
    const auto headline = [](std::string text) {
        return [text](UsFilmPlan &p) { p.opening.headline = text; };
    };
    // Beat 1 is the quote, beat 2 the exchange and beat 3 the signature, so the index decides
    // which rule is tested.
    const auto sources = [](std::size_t beat, std::vector<std::string> ids) {
        return [beat, ids](UsFilmPlan &p) { p.beats[beat].sourceMessageIDs = ids; };
    };
    const std::vector<std::string> none;
    const std::vector<std::string> copy{"invalid_beat_copy"};
    // Limits are tested on both sides where the fixtures allow it: captions at 90 and 91
    // characters, IDs at 32 and 33, quoted messages at 280 and 281. The padded headline passes
    // because outer spaces are not counted. Late-night messages fail because the prepared count is
    // 9 and the bar is 10. In the exchange cases, m0008 at 1000 and m0009 at 173800 are exactly
    // 172800 seconds apart, which is 48 hours and still allowed; m0010 is one second too late.
    const Change changes[] = {
        {"caption with a year", caption("Since 2019"), ErrorCase::invalidCopy, copy},
        {"caption with an Arabic-Indic digit", caption("Day ٣"), ErrorCase::invalidCopy, copy},
        {"caption with HTTP", caption("See HTTPS links"), ErrorCase::invalidCopy, copy},
        {"caption with an at sign", caption("You @ home"), ErrorCase::invalidCopy, copy},
        {"caption of 90 characters", caption(std::string(90, 'c')), std::nullopt, none},
        {"caption of 91 characters", caption(std::string(91, 'c')), ErrorCase::invalidCopy, copy},
        {"blank caption", caption("   "), ErrorCase::invalidCopy, copy},
        {"headline of 72 characters", headline("  " + std::string(72, 'h') + "  "), std::nullopt, none},
        {"headline of 73 characters",
         headline(std::string(73, 'h')),
         ErrorCase::invalidCopy,
         {"invalid_opening"}},
        {"closing body of 121 characters",
         [](UsFilmPlan &p) { p.closing.body = std::string(121, 'b'); },
         ErrorCase::invalidCopy,
         {"invalid_closing"}},
        {"id a", beatID("a"), std::nullopt, none},
        {"id of 32 characters", beatID("a" + std::string(31, '_')), std::nullopt, none},
        {"id of 33 characters", beatID("a" + std::string(32, '_')), ErrorCase::invalidCopy, copy},
        {"id A", beatID("A"), ErrorCase::invalidCopy, copy},
        {"id 1a", beatID("1a"), ErrorCase::invalidCopy, copy},
        {"id a b", beatID("a b"), ErrorCase::invalidCopy, copy},
        {"id a-b", beatID("a-b"), ErrorCase::invalidCopy, copy},
        {"id with a final line break", beatID("intro_two\n"), ErrorCase::invalidCopy, copy},
        {"duplicate id",
         [](UsFilmPlan &p) { p.beats[1].id = "intro"; },
         ErrorCase::invalidStructure,
         {"duplicate_beat_id"}},
        {"late night at 9",
         [](UsFilmPlan &p) { p.beats[0].statKey = UsFilmStatKey::lateNightMessages; },
         ErrorCase::unsupportedStatistic,
         {"unsupported_statistic"}},
        {"stat without key",
         [](UsFilmPlan &p) { p.beats[0].statKey.reset(); },
         ErrorCase::unsupportedStatistic,
         {"unsupported_statistic"}},
        {"stat citing a message",
         sources(0, {"m0006"}),
         ErrorCase::unsupportedStatistic,
         {"unsupported_statistic"}},
        {"quote with a statistic",
         [](UsFilmPlan &p) { p.beats[1].statKey = UsFilmStatKey::totalMessages; },
         ErrorCase::invalidStructure,
         {"invalid_quote"}},
        {"quote of four",
         sources(1, {"m0001", "m0006", "m0008", "m0009"}),
         ErrorCase::invalidStructure,
         {"invalid_quote"}},
        {"unknown id", sources(1, {"m0999"}), ErrorCase::missingMessage, {"missing_source"}},
        {"280 characters", sources(1, {"m0006"}), std::nullopt, none},
        {"281 characters", sources(1, {"m0007"}), ErrorCase::unsafeQuote, {"unsafe_or_reused_source"}},
        {"reused by a later beat",
         sources(3, {"m0001", "m0005"}),
         ErrorCase::unsafeQuote,
         {"unsafe_or_reused_source"}},
        {"one id twice", sources(1, {"m0001", "m0001"}), ErrorCase::unsafeQuote, {"unsafe_or_reused_source"}},
        {"exchange of one speaker",
         sources(2, {"m0009", "m0010"}),
         ErrorCase::invalidStructure,
         {"invalid_exchange"}},
        {"exchange reversed",
         sources(2, {"m0003", "m0002"}),
         ErrorCase::invalidStructure,
         {"invalid_exchange"}},
        {"exchange 48 h apart", sources(2, {"m0008", "m0009"}), std::nullopt, none},
        {"exchange 48 h + 1 s apart",
         sources(2, {"m0008", "m0010"}),
         ErrorCase::invalidStructure,
         {"invalid_exchange"}},
        {"signature of one", sources(3, {"m0004"}), ErrorCase::invalidStructure, {"invalid_signature"}},
    };
    for (const Change &c : changes) {
        // The fixture is loaded again for each case, so one edit cannot carry over into the next.
        UsFilmPlan plan = planFixture("plan-valid.json");
        c.apply(plan);
        // The same edited plan goes through both checks, which must agree on whether it is
        // acceptable.
        EXPECT_EQ(validationError(plan), c.error) << c.what;
        EXPECT_EQ(reviewOf(plan).rejectionCodes, c.codes) << c.what;
    }
}

TEST(UsFilmReview, ReviewFreesFailedBeatsAndSortsItsCodes) {
    const UsFilmPlanReview review = reviewOf(planFixture("plan-review-mixed.json"));
    // Beats that pass keep their place in the plan, so "later" comes before "count" whatever was
    // rejected around them.
    EXPECT_EQ(beatIDs(review.validBeats), (std::vector<std::string>{"later", "count"}));
    // A message cited by a rejected beat is not used up, so a later beat can still claim it.
    EXPECT_EQ(review.validBeats[0].sourceMessageIDs, (std::vector<std::string>{"m0002"}));
    // Codes come in alphabetical order, each listed once, and not in the order the problems were
    // met.
    EXPECT_EQ(review.rejectionCodes,
              (std::vector<std::string>{"duplicate_beat_id", "invalid_beat_count", "invalid_exchange",
                                        "invalid_opening", "missing_source", "unsafe_or_reused_source",
                                        "unsupported_statistic"}));
    EXPECT_TRUE(review.schemaAndToneAreValid);
    // Opening and closing are judged separately, so a bad opening leaves the closing usable.
    EXPECT_FALSE(review.openingIsValid);
    EXPECT_TRUE(review.closingIsValid);
}
