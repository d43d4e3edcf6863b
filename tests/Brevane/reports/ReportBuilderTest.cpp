/*
 * Builds short synthetic threads, turns them into contact and overall reports, and compares the
 * figures with values that can be worked out by hand. Threads come from the shared helpers, with
 * message times given as seconds from the Date origin, and days and hours are read in one fixed
 * UTC calendar. The later tests send those reports through JSON and back, then damage single keys
 * to see which decoding error comes out.
 */
#include "Brevane/reports/ReportBuilder.hpp"

#include "tests/Brevane/reports/ReportsTestHelpers.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using reports_test::alternating;
using reports_test::msg;
using reports_test::thread;

namespace {
const Calendar kUtc("UTC");
}

// Nine messages give no report and ten do. Starting at 100 with 60 seconds between messages, the
// tenth falls at 100 + 9 * 60 = 640. The user holds the even positions, so each side has five and
// each of the user's replies comes 60 seconds after the other side's message.
TEST(ReportBuilder, NeedsTenMessages) {
    EXPECT_FALSE(ReportBuilder::contactReport(thread("a", alternating(9)), kUtc));
    const auto report = ReportBuilder::contactReport(thread("a", alternating(10, 100)), kUtc);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->sentCount, 5);
    EXPECT_EQ(report->receivedCount, 5);
    EXPECT_EQ(report->firstMessage, Date{100});
    EXPECT_EQ(report->lastMessage, Date{640});
    EXPECT_EQ(report->myMedianReplySeconds, 60.0);
    EXPECT_EQ(report->myInitiationRate, 1.0);
}

// Rates, medians and averages over the user's own messages have nothing to divide by here, so they
// must be absent rather than zero. The initiation rate still has a value, because the thread
// itself was started by someone.
TEST(ReportBuilder, AUserWhoNeverWroteHasAbsentFigures) {
    std::vector<RawMessage> theirs;
    for (int i = 0; i < 10; ++i)
        theirs.push_back(msg(i * 60.0, false, "haha?"));
    const auto report = ReportBuilder::contactReport(thread("a", theirs), kUtc);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->sentCount, 0);
    EXPECT_FALSE(report->myMedianReplySeconds);
    EXPECT_FALSE(report->myDoubleTextRate);
    EXPECT_FALSE(report->myQuestionRate);
    EXPECT_FALSE(report->myEmojiRate);
    EXPECT_FALSE(report->myAverageLength);
    EXPECT_FALSE(report->myMedianLastTextMinuteOfDay);
    EXPECT_EQ(report->myInitiationRate, 0.0);
    // The other side's "haha?" texts must not leak into the user's laughter or question figures.
    EXPECT_EQ(report->myLaughter, LaughterProfile{});
    EXPECT_EQ(report->myHourlyHistogram, std::vector<std::int64_t>(24, 0));
}

// The thread of five is under the ten-message minimum, so a limit of one picks "twenty", even
// though "thirty" is longer. The total still covers the skipped threads: 5 + 20 + 30 = 55.
TEST(ReportBuilder, OverallKeepsTheFirstEligibleInGivenOrder) {
    const std::vector<ContactThread> threads{
        thread("five", alternating(5)), thread("twenty", alternating(20)), thread("thirty", alternating(30))};
    const auto report = ReportBuilder::overallReport(threads, 1, kUtc, Date{42});
    ASSERT_EQ(report.contacts.size(), 1U);
    EXPECT_EQ(report.contacts[0].handleID, "twenty");
    EXPECT_EQ(report.contactCount, 1);
    EXPECT_EQ(report.totalMessages, 55);
    EXPECT_EQ(report.generatedAt, Date{42});
    // A zero or negative limit yields no contacts, while the message total stays the same.
    for (int top : {0, -3}) {
        const auto none = ReportBuilder::overallReport(threads, top, kUtc, Date{42});
        EXPECT_TRUE(none.contacts.empty());
        EXPECT_EQ(none.contactCount, 0);
        EXPECT_EQ(none.totalMessages, 55);
    }
}

TEST(ReportBuilder, JsonRoundTripsAndLeavesAbsentKeysOut) {
    auto sparse = ReportBuilder::contactReport(thread("a", alternating(10)), kUtc);
    ASSERT_TRUE(sparse);
    sparse->myMedianReplySeconds.reset();
    sparse->myEmojiRate.reset();
    const json::Json encoded = sparse->toJson();
    EXPECT_FALSE(encoded.contains("myMedianReplySeconds"));
    EXPECT_FALSE(encoded.contains("displayName"));
    // Without a codec a date is written as a plain number of seconds, here the start at 0.
    EXPECT_EQ(encoded["firstMessage"], 0.0);
    EXPECT_EQ(ContactReport::fromJson(json::parse(json::write(encoded))), *sparse);

    OverallReport overall = ReportBuilder::overallReport({thread("a", alternating(12))}, 5, kUtc, Date{7.5});
    const DateCodec iso = DateCodec::iso8601();
    const json::Json isoForm = overall.toJson(iso);
    // The ISO form has whole seconds, so 7.5 is written as 7. The original is set to 7 below,
    // since it could not equal the decoded report otherwise.
    EXPECT_EQ(isoForm["generatedAt"], "2001-01-01T00:00:07Z");
    overall.generatedAt = Date{7};
    EXPECT_EQ(OverallReport::fromJson(isoForm, iso), overall);
}

TEST(ReportBuilder, DecodingIsTypeStrictAndNamesTheKeyPath) {
    const json::Json good = ReportBuilder::contactReport(thread("a", alternating(10)), kUtc)->toJson();
    struct Case {
        const char *key;
        json::Json value;
        const char *error; // empty when decoding succeeds
    };
    // A null under a required key reads as a missing key, and the integer 42 is accepted where a
    // fractional number is expected, but 12.5 is not accepted as a count.
    const Case cases[] = {
        {"sentCount", 12.5, "at sentCount: "},
        {"handleID", nullptr, "at handleID: missing key"},
        {"myMedianReplySeconds", 42, ""},
        {"myMedianReplySeconds", "fast", "at myMedianReplySeconds: "},
        {"myHourlyHistogram", json::Json::array({1, "x"}), "at myHourlyHistogram[1]: "},
        {"myLaughter", json::Json::object(), "at myLaughter: "},
    };
    for (const auto &c : cases) {
        json::Json changed = good;
        changed[c.key] = c.value;
        if (*c.error == '\0') {
            EXPECT_EQ(ContactReport::fromJson(changed).myMedianReplySeconds, 42.0) << c.key;
            continue;
        }
        try {
            (void)ContactReport::fromJson(changed);
            ADD_FAILURE() << c.key << " decoded";
        } catch (const json::DecodeError &error) {
            // Searching backwards from position 0 can only match at the start, so this checks the
            // prefix and leaves the rest of the message free.
            EXPECT_EQ(std::string(error.what()).rfind(c.error, 0), 0U) << error.what();
        }
    }
    json::Json overall = {
        {"generatedAt", 1}, {"totalMessages", 1}, {"contactCount", 1}, {"contacts", {good}}};
    overall["contacts"][0]["sentCount"] = 1.5;
    // The inner handler checks the full path through the array and then rethrows, so that the
    // outer macro still sees the exception type.
    EXPECT_THROW(
        {
            try {
                (void)OverallReport::fromJson(overall);
            } catch (const json::DecodeError &error) {
                EXPECT_STREQ(error.what(), "at contacts[0].sentCount: expected an integer, found number");
                throw;
            }
        },
        json::DecodeError);
}
