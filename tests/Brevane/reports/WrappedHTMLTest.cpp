/*
 * Renders yearly message statistics to an HTML page and checks the resulting text, from whole
 * slides down to the single formatters. Most tests start from the blank year of emptyYear, set
 * just the fields whose slide they are about, call WrappedHTML::render with the Berlin calendar
 * and search the returned string. The matches are exact, down to line breaks and indentation, so a
 * change to the markup has to be made here too. One test also switches the locale of the whole
 * process and has to put it back before it ends.
 */
#include "Brevane/reports/WrappedHTML.hpp"
#include "Brevane/reports/WrappedTemplate.hpp"

#include "tests/Brevane/reports/ReportsTestHelpers.hpp"
#include "tests/support/TestSupport.hpp"

#include <clocale>
#include <gtest/gtest.h>
#include <unicode/locid.h>

using namespace brevane;
using reports_test::utc;

namespace {

// Berlin is an hour ahead of UTC in winter, so the year 2025 starts at 23:00 UTC on December 31,
// 2024. A calendar that worked in UTC would put the start on the wrong day and in the wrong year.
const Calendar kBerlin("Europe/Berlin");

// The base for the other tests: the calendar year 2025 in Berlin with no messages, and with the
// optional values these tests rely on left unset. The histogram gets its 24 zeros here because
// tests write to single hours by index, which needs the entries to exist.
WrappedStats emptyYear() {
    WrappedStats s;
    s.interval = {utc("2024-12-31T23:00:00Z"), 365 * 86400.0};
    s.myHourlyHistogram.assign(24, 0);
    return s;
}

// The search resumes one character after each hit rather than after its end, so overlapping hits
// count separately: "aa" occurs twice in "aaa". The part must not be empty, since an empty string
// is found at each position.
std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

// The fixture pins the whole page byte for byte; the checks after it name the pieces, so that a
// failure shows which one moved.
TEST(WrappedHTML, EmptyYearIsTheTemplateTheCoverAndTheEnd) {
    const std::string page = WrappedHTML::render(emptyYear(), {}, std::nullopt, kBerlin);
    EXPECT_EQ(page, lumora::test::readText(lumora::test::fixturePath("reports/empty-year.html")));
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix.
    EXPECT_EQ(page.rfind(WrappedTemplate::page(), 0), 0U);
    EXPECT_NE(page.find("<p class=\"eyebrow\">Jan 1, 2025 — Dec 31, 2025</p>"), std::string::npos);
    EXPECT_NE(page.find("<h1 class=\"mega\">0</h1>"), std::string::npos);
    // The closing text is 15 characters long: one line break and two tags of seven characters
    // each.
    EXPECT_EQ(page.substr(page.size() - 15), "\n</body></html>");
}

TEST(WrappedHTML, PeriodShowsTheLastDayItCovers) {
    struct Case {
        const char *name;
        DateInterval interval;
        const char *period;
    };
    const Case cases[] = {
        {"a year ends on Dec 31", {utc("2024-12-31T23:00:00Z"), 365 * 86400.0}, "Jan 1, 2025 — Dec 31, 2025"},
        {"an end inside a day is that day",
         {utc("2025-02-28T23:00:00Z"), 13.5 * 86400.0},
         "Mar 1, 2025 — Mar 14, 2025"},
        {"an empty period at midnight is one day",
         {utc("2025-02-28T23:00:00Z"), 0},
         "Mar 1, 2025 — Mar 1, 2025"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WrappedStats s = emptyYear();
        s.interval = c.interval;
        const std::string page = WrappedHTML::render(s, {}, std::nullopt, kBerlin);
        EXPECT_NE(page.find(std::string("<p class=\"eyebrow\">") + c.period + "</p>"), std::string::npos);
    }
}

// Both the wording and the scroll hint depend on the statistics: without messages the text names
// the year if the interval is a calendar year and says "this period" if not, and the hint is left
// out. Three messages are enough to bring back the usual line and the hint.
TEST(WrappedHTML, APeriodWithoutTextsSaysThereIsNothingToWrap) {
    WrappedStats year = emptyYear();
    WrappedStats weeks = emptyYear();
    weeks.interval.duration = 14 * 86400.0;
    WrappedStats busy = emptyYear();
    busy.totalMessages = 3;
    struct Case {
        const char *name;
        // A reference, so the three statistics above must outlive the table; they do, as locals of
        // the same test.
        const WrappedStats &stats;
        const char *sub;
        bool hint;
    };
    const Case cases[] = {
        {"a calendar year", year, "No texts in 2025, so there is nothing to wrap.", false},
        {"any other period", weeks, "No texts in this period, so there is nothing to wrap.", false},
        {"texts", busy, "texts. One thumb. No regrets.", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page = WrappedHTML::render(c.stats, {}, std::nullopt, kBerlin);
        EXPECT_NE(page.find(std::string("<p class=\"big-sub\">") + c.sub + "</p>"), std::string::npos);
        // Compares presence with the expected flag, so a hint that appears on an empty page fails
        // just as a missing one does.
        EXPECT_EQ(page.find("scroll ↓") != std::string::npos, c.hint);
    }
}

// The inputs sit on both sides of each limit, since a wrong comparison shows only there.
TEST(WrappedHTML, Formatters) {
    struct Speed {
        double seconds;
        const char *text;
    };
    // Seconds are cut, not rounded: 89.9 gives 89. From 90 seconds on the unit is minutes,
    // rounded, so 90 / 60 = 1.5 becomes 2 and 5399 / 60 = 89.98 becomes 90. From 5400 seconds on
    // it is hours with one decimal. The singular is not treated specially, hence "1 seconds".
    for (const Speed c : {Speed{89.9, "89 seconds"}, Speed{1, "1 seconds"}, Speed{90, "2 minutes"},
                          Speed{5399, "90 minutes"}, Speed{5400, "1.5 hours"}})
        EXPECT_EQ(WrappedHTML::replySpeed(c.seconds), c.text) << c.seconds;
    // The limit of one minute belongs to the slower line.
    EXPECT_EQ(WrappedHTML::replyLine(59.9), "You don't leave people hanging.");
    EXPECT_EQ(WrappedHTML::replyLine(60), "Quick thumbs. Reliable heart.");

    struct Minute {
        std::int64_t minute;
        const char *clock, *night;
    };
    // Minutes count from local midnight. The late line wraps around it: it covers 1380 and later
    // as well as 0 to 239. Between them, 240 to 1259 is the early sleeper and 1260 to 1379 the
    // respectable bedtime. Minute 0 and minute 720 also pin the twelve-hour clock, which writes 12
    // and not 0 for both.
    const Minute minutes[] = {
        {0, "12:00 AM", "Night owl. Confirmed by the data."},
        {61, "1:01 AM", "Night owl. Confirmed by the data."},
        {239, "3:59 AM", "Night owl. Confirmed by the data."},
        {240, "4:00 AM", "You actually sleep. Impressive."},
        {720, "12:00 PM", "You actually sleep. Impressive."},
        {1259, "8:59 PM", "You actually sleep. Impressive."},
        {1260, "9:00 PM", "Respectable bedtime. Mostly."},
        {1379, "10:59 PM", "Respectable bedtime. Mostly."},
        {1380, "11:00 PM", "Night owl. Confirmed by the data."},
        {1395, "11:15 PM", "Night owl. Confirmed by the data."},
    };
    for (const auto &c : minutes) {
        EXPECT_EQ(WrappedHTML::clockTime(c.minute), c.clock) << c.minute;
        EXPECT_EQ(WrappedHTML::nightLine(c.minute), c.night) << c.minute;
    }
    struct Hour {
        std::int64_t hour;
        const char *label;
    };
    for (const Hour c : {Hour{0, "12am"}, Hour{9, "9am"}, Hour{12, "12pm"}, Hour{23, "11pm"}})
        EXPECT_EQ(WrappedHTML::hourLabel(c.hour), c.label);
    // The middle line covers 20 to 59 characters, both included.
    EXPECT_EQ(WrappedHTML::lengthLine(19), "A person of few words.");
    EXPECT_EQ(WrappedHTML::lengthLine(20), "Right-sized thoughts.");
    EXPECT_EQ(WrappedHTML::lengthLine(59), "Right-sized thoughts.");
    EXPECT_EQ(WrappedHTML::lengthLine(60), "You don't text. You correspond.");
}

// The page is in English whatever the machine is set to. German conventions would turn 12,345 into
// 12.345 and 1.5 into 1,5 and translate the month names, so the three values set below each
// exercise one of these. Both locales are global to the process; they are restored before the
// checks so that later tests start from the usual state.
TEST(WrappedHTML, NumbersAndDatesIgnoreTheProcessLocale) {
    // ICU's default locale always has German data; the C library's only where it is installed.
    const icu::Locale previousDefault = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::getGermany(), status);
    // Copied into a string because a later setlocale call may overwrite the buffer the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Returns null and changes nothing where the German locale is not installed; the ICU default
    // still makes the test meaningful there.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    WrappedStats s = emptyYear();
    // 23:00 UTC on March 13 is midnight in Berlin, so the page must say March 14.
    s.busiestDay = WrappedStats::DayCount{utc("2025-03-13T23:00:00Z"), 12345};
    s.myMedianReplySeconds = 5400;
    const std::string page = WrappedHTML::render(s, {}, std::nullopt, kBerlin);
    std::setlocale(LC_ALL, previous.c_str());
    icu::Locale::setDefault(previousDefault, status);

    EXPECT_EQ(WrappedHTML::thousands(12345), "12,345");
    EXPECT_EQ(WrappedHTML::thousands(1234567), "1,234,567");
    // The minus sign must not count as a digit when the groups of three are formed.
    EXPECT_EQ(WrappedHTML::thousands(-1000), "-1,000");
    EXPECT_EQ(WrappedHTML::thousands(999), "999");
    EXPECT_NE(page.find("<b>12,345 messages</b>"), std::string::npos);
    EXPECT_NE(page.find(">March 14</h1>"), std::string::npos);
    EXPECT_NE(page.find(">1.5 hours</h1>"), std::string::npos);
    EXPECT_NE(page.find("Jan 1, 2025 — Dec 31, 2025"), std::string::npos);
}

// Covers the escape function alone and then the names that pass through it on the way into the
// contact list.
TEST(WrappedHTML, EscapesFreeText) {
    EXPECT_EQ(WrappedHTML::escape(R"(A&B "x" <y>)"), "A&amp;B &quot;x&quot; &lt;y&gt;");
    // Text that already looks escaped is escaped again, so a name is shown exactly as it was
    // typed. It also means that escape must be applied once and no more to a given text.
    EXPECT_EQ(WrappedHTML::escape("&amp;"), "&amp;amp;");
    EXPECT_EQ(WrappedHTML::escape("it's"), "it's");
    WrappedStats s = emptyYear();
    // One contact for each source of a name: the record's own, none at all, and one that the map
    // passed to render overrides. They must show as the escaped record name, the bare handle and
    // the map's name in place of "Shown".
    s.topContacts = {{"h1", std::string("Record <name>"), 3, 1, 2},
                     {"h2", std::nullopt, 2, 1, 1},
                     {"h3", std::string("Shown"), 1, 1, 0}};
    s.peopleCount = 3;
    const std::string page = WrappedHTML::render(s, {{"h3", "Tom & \"Jerry\""}}, std::nullopt, kBerlin);
    EXPECT_NE(
        page.find("<li class=\"bubble-row first\">\n  <span class=\"rank\">1</span>\n  <span "
                  "class=\"bubble\">Record &lt;name&gt;</span>\n  <span class=\"count\">3</span>\n</li>"),
        std::string::npos);
    EXPECT_NE(page.find("<span class=\"bubble\">h2</span>"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"bubble\">Tom &amp; &quot;Jerry&quot;</span>"), std::string::npos);
    EXPECT_EQ(occurrences(page, "bubble-row first"), 1U);
}

// A contact without a name reads as on the application's pages, never as their number.
TEST(WrappedHTML, AContactWithoutANameGoesByTheNamelessName) {
    WrappedStats s = emptyYear();
    s.topContacts = {{"+15550000101", std::nullopt, 3, 1, 2}, {"+447700900101", std::nullopt, 2, 1, 1}};
    s.peopleCount = 2;
    // With this argument a contact without a name shows as three bullets and the last six digits.
    // The previous test leaves it out and gets the full handle instead.
    const NamelessNames nameless({"+15550000101", "+447700900101"}, {});
    const std::string page = WrappedHTML::render(s, {}, std::nullopt, kBerlin, nameless);
    EXPECT_NE(page.find("<span class=\"bubble\">\u2022\u2022\u2022 000101</span>"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"bubble\">\u2022\u2022\u2022 900101</span>"), std::string::npos);
    EXPECT_EQ(page.find("5550000101"), std::string::npos);
}

// A bar's height is its share of the fullest hour: with 10 texts at 9 and 5 at 21, the bars are
// 100% and 50% high. Hours without texts keep a height of 2%, and with an all-zero histogram that
// holds for all 24 bars, without a division by the zero maximum showing up in the page.
TEST(WrappedHTML, HistogramBars) {
    WrappedStats s = emptyYear();
    s.medianLastTextMinute = 1395;
    std::string page = WrappedHTML::render(s, {}, std::nullopt, kBerlin);
    EXPECT_EQ(occurrences(page, "style=\"height:2%\""), 24U);
    // With no peak hour set, no bar may carry a label.
    EXPECT_EQ(occurrences(page, "class=\"bar-label\""), 0U);
    s.myHourlyHistogram[9] = 10;
    s.myHourlyHistogram[21] = 5;
    s.peakHour = 9;
    page = WrappedHTML::render(s, {}, std::nullopt, kBerlin);
    EXPECT_NE(page.find(R"(<div class="bar peak" style="height:100%" title="9am: 10 texts"><span )"
                        R"(class="bar-label">9am</span></div>)"),
              std::string::npos);
    EXPECT_NE(page.find(R"(<div class="bar" style="height:50%" title="9pm: 5 texts"></div>)"),
              std::string::npos);
    // Minute 1395 is 23 × 60 + 15.
    EXPECT_NE(page.find("<h1 class=\"mega accent\">11:15 PM</h1>"), std::string::npos);
}

// Laughter rows are ordered by count, and haha comes before lol when both have 5. The bar and the
// number beside it use different bases: 2 emoji against the largest count of 5 give a width of
// 40%, but against the total of 12 they give 16.67%, cut to 16%.
TEST(WrappedHTML, LaughterRowsAndClingyCorner) {
    WrappedStats s = emptyYear();
    s.laughter.lolCount = 5;
    s.laughter.hahaCount = 5;
    s.laughter.laughEmojiCount = 2;
    std::string page = WrappedHTML::render(s, {}, std::nullopt, kBerlin);
    const auto haha = page.find(R"(<li><span class="laugh-label">haha</span>)");
    const auto lol = page.find(R"(<li><span class="laugh-label">lol</span>)");
    ASSERT_NE(haha, std::string::npos);
    EXPECT_LT(haha, lol);
    // A kind of laughter that never occurred gets no row.
    EXPECT_EQ(occurrences(page, "HAHAHA"), 0U);
    EXPECT_NE(page.find("<span class=\"laugh-bar\"><span style=\"width:40%\"></span></span>\n<span "
                        "class=\"laugh-pct\">16%</span></li>"),
              std::string::npos);

    // Starts over so that the laughter counts do not leak into the checks of the facts below.
    s = emptyYear();
    s.longestStreak = WrappedStats::ContactCount{"h", std::string("Sam"), 1200};
    page = WrappedHTML::render(s, {}, std::nullopt, kBerlin);
    EXPECT_NE(
        page.find("  <div class=\"fact\"><span class=\"fact-n\">1,200 days</span>\n<span "
                  "class=\"fact-t\">straight talking to <b>Sam</b>.\nStreak-keeping apps would frame this "
                  "one.</span></div>\n</section>"),
        std::string::npos);
    EXPECT_EQ(occurrences(page, "double-texted"), 0U);
    s.doubleTextChampion = WrappedStats::ContactCount{"h2", std::nullopt, 7};
    page = WrappedHTML::render(s, {}, std::nullopt, kBerlin);
    // Double texts come before the streak. If the first text were missing, its position would be
    // npos, the largest value, and the comparison would fail as it should.
    EXPECT_LT(page.find("7×</span>"), page.find("1,200 days"));
}

// Fills the optional slides together, then takes the side notes away again. Percentages are cut,
// never rounded up: 0.999 reads 99%, and 0.29 × 100 is slightly below 29 in floating point, so it
// reads 28%.
TEST(WrappedHTML, FullPageSlidesAndNoOutsideLoads) {
    WrappedStats s = emptyYear();
    s.busiestDay = WrappedStats::DayCount{utc("2025-03-13T23:00:00Z"), 1234};
    s.myMedianReplySeconds = 42;
    s.myInitiationRate = 0.999;
    s.myMedianLength = 33;
    s.myQuestionRate = 0.05;
    s.myEmojiRate = 0.29;
    std::string page = WrappedHTML::render(s, {}, Archetype{"The <Essayist>", "It's you."}, kBerlin);
    EXPECT_NE(
        page.find(
            "<h1 class=\"mega small-mega\">March 14</h1>\n  <p class=\"big-sub\"><b>1,234 messages</b> in 24 "
            "hours.\n  What even happened?</p>"),
        std::string::npos);
    EXPECT_NE(page.find("<p class=\"secondary\">And you start <b>99%</b> of the conversations.</p>"),
              std::string::npos);
    EXPECT_NE(
        page.find("  <p class=\"secondary\"><b>5%</b> of your texts ask a question · <b>28%</b> carry an "
                  "emoji</p>\n</section>"),
        std::string::npos);
    EXPECT_NE(page.find("<h1 class=\"arch-title\">The &lt;Essayist&gt;</h1>\n    <p class=\"arch-body\">It's "
                        "you.</p>\n    <p class=\"card-foot\">lumora · Jan 1, 2025 — Dec 31, 2025</p>"),
              std::string::npos);
    // The page must work as a single file without fetching anything. The search covers the
    // template too, so even a plain mention of one of these strings there fails the test.
    for (const char *forbidden : {"<script", "src=", "url(", "http"})
        EXPECT_EQ(occurrences(page, forbidden), 0U) << forbidden;

    // Without the rate and the side notes, their lines keep only their two spaces.
    s.myInitiationRate.reset();
    s.myQuestionRate.reset();
    s.myEmojiRate.reset();
    page = WrappedHTML::render(s, {}, std::nullopt, kBerlin);
    EXPECT_NE(page.find("You don't leave people hanging.</p>\n  \n</section>"), std::string::npos);
    EXPECT_NE(page.find("Right-sized thoughts.</p>\n  \n</section>"), std::string::npos);
}
