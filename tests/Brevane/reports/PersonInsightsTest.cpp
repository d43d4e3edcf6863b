/*
 * Checks how PersonInsights sets one thread against the user's usual figures, words the result as
 * a headline and goes through JSON unchanged. The headline cases skip compute and fill the figures
 * by hand through Given and with, which lets them hit exact thresholds and values such as
 * infinity. The compute and JSON tests start from a generated thread instead.
 */
#include "Brevane/reports/PersonInsights.hpp"

#include "tests/Brevane/reports/ReportsTestHelpers.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace brevane;
using reports_test::alternating;
using reports_test::msg;
using reports_test::thread;

namespace {

const Calendar kInsightsUtc("UTC");

// The constructor is not explicit and each argument has a default, so a case can be a short brace
// list in the order reply, start, balance, length, double text. An inner {} skips a figure; the
// default balance of 0.5 adds nothing to the headline.
struct Given {
    Given(std::optional<double> reply = {}, std::optional<double> start = {}, double balance = 0.5,
          std::optional<double> length = {}, std::optional<double> doubleText = {})
        : r(reply), v(start), b(balance), l(length), d(doubleText) {}
    std::optional<double> r, v;
    double b;
    std::optional<double> l, d;
};

PersonInsights with(const Given &f) {
    PersonInsights p;
    p.handleID = "h";
    p.replyVsBaseline = f.r;
    p.report.myInitiationRate = f.v;
    p.balance = f.b;
    p.lengthVsBaseline = f.l;
    p.report.myDoubleTextRate = f.d;
    return p;
}

} // namespace

TEST(PersonInsights, ComputeSetsTheBaselineRatios) {
    // alternating(9) is too little for a result and alternating(10) is enough, so this pair marks
    // the minimum.
    EXPECT_FALSE(PersonInsights::compute(thread("a", alternating(9)), 10.0, 10.0, kInsightsUtc));
    const auto p = PersonInsights::compute(thread("a", alternating(10)), 1.0, 30.0, kInsightsUtc);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->id(), "a");
    EXPECT_EQ(p->lengthVsBaseline, 2.0); // "hi" is two characters
    EXPECT_EQ(p->replyVsBaseline, 2.0);  // a 60-second median against 30
    EXPECT_EQ(p->balance, 0.5);
    // A missing, zero or negative baseline leaves the ratio unset, since dividing by it would give
    // no meaningful comparison.
    for (std::optional<double> baseline :
         {std::optional<double>(), std::optional<double>(0.0), std::optional(-4.0)}) {
        const auto q =
            PersonInsights::compute(thread("a", alternating(10)), baseline, baseline, kInsightsUtc);
        EXPECT_FALSE(q->lengthVsBaseline);
        EXPECT_FALSE(q->replyVsBaseline);
    }
}

TEST(PersonInsights, Headlines) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Given figures;
        std::optional<std::string> headline;
    };
    // A reply ratio below 1 is inverted and rounded: 0.45 gives 1 / 0.45 = 2.2, so 2×, while 0.4
    // gives 2.5, so 3×. Percentages are cut instead: 0.725 shows as 72% and 0.29 as 28%. The
    // balance cases mark where a phrase begins: 0.62 and 0.38 earn one, 0.61 and 0.39 do not. When
    // two figures qualify they are joined by a dash.
    const Case cases[] = {
        {{0.3, 0.72},
         "You reply 3× faster to Sam than to most people — and you start 72% of your conversations."},
        {{0.5}, "You reply 2× faster to Sam than to most people."},
        {{0.45}, "You reply 2× faster to Sam than to most people."},
        {{0.4}, "You reply 3× faster to Sam than to most people."},
        {{1.8}, "You take 2× longer than usual to reply to Sam."},
        {{{}, 0.35}, "Sam starts most of your conversations."},
        {{{}, 0.65}, "You start 65% of your conversations."},
        {{{}, {}, 0.62}, "You send 62% of the messages."},
        {{{}, {}, 0.38}, "Sam sends most of the messages."},
        {{{}, {}, 0.61}, std::nullopt},
        {{{}, {}, 0.39}, std::nullopt},
        {{{}, {}, 0.5, 1.6}, "Your messages to them run 60% longer than your usual."},
        {{{}, {}, 0.5, 0.6}, "Your messages to them run far shorter than your usual."},
        {{{}, {}, 0.5, {}, 0.29}, "You double-text 28% of the time."},
        // Equal salience (1.45 each): the earlier row of the table leads.
        {{{}, {}, 0.725, {}, 0.15}, "You send 72% of the messages — and you double-text 15% of the time."},
        // No finite multiplier or percentage: the candidate is left out, nothing crashes.
        {{0.0, 0.9}, "You start 90% of your conversations."},
        {{-0.0}, std::nullopt},
        {{{}, {}, 0.5, inf}, std::nullopt},
        {{{}, {}, 0.5, {}, 1e300}, std::nullopt},
        {{std::nan("")}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(with(c.figures).headline("Sam"), c.headline)
            << c.figures.r.value_or(-1) << " " << c.figures.v.value_or(-1) << " " << c.figures.b;
    // A name that opens the sentence gets a capital, also for a letter outside ASCII.
    EXPECT_EQ(with({{}, 0.1}).headline("élodie"), "Élodie starts most of your conversations.");
}

TEST(PersonInsights, JsonRoundTrip) {
    // No length baseline is given, so that ratio stays unset and its key is left out of the JSON
    // rather than written as null.
    const auto p = PersonInsights::compute(thread("a", alternating(10)), std::nullopt, 30.0, kInsightsUtc);
    const json::Json encoded = p->toJson();
    EXPECT_FALSE(encoded.contains("lengthVsBaseline"));
    EXPECT_FALSE(encoded.contains("id"));
    // Going through text and back also shows that the numbers keep their exact value when written.
    EXPECT_EQ(PersonInsights::fromJson(json::parse(json::write(encoded))), *p);
    json::Json broken = encoded;
    // A number sent as a string is rejected with a DecodeError, not converted.
    broken["report"]["sentCount"] = "5";
    EXPECT_THROW((void)PersonInsights::fromJson(broken), json::DecodeError);
}
