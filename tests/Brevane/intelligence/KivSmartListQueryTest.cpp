// List requests in everyday words: which keyword list decides, and the number of days.
#include "Brevane/intelligence/KivSmartListQuery.hpp"

#include <gtest/gtest.h>

namespace {

namespace Q = brevane::KivSmartListQuery;
using IntentKind = Q::Intent::Kind;

TEST(KivSmartListQuery, Parse) {
    struct Case {
        const char *request;
        std::optional<Q::Parsed> expected;
    };
    // For kinds that carry a number of days; the expected value checks the count and the title
    // together.
    const auto days = [](IntentKind kind, std::int64_t n, std::string title) {
        return std::optional(Q::Parsed{Q::Intent::withDays(kind, n), std::move(title)});
    };
    // For kinds without a number of days. A period in such a request is ignored, as in "open
    // promises in the last 10 days".
    const auto plain = [](IntentKind kind, std::string title) {
        return std::optional(Q::Parsed{Q::Intent::of(kind), std::move(title)});
    };
    // Keyword lists are tried in a fixed order: quiet wins over active, promises over requests,
    // and active over all. Keywords match inside words, so "compromise" counts as a promise. The
    // defaults are 30 days for quiet and 7 for active. A month is 30 days and the result stops at
    // 3650, so 200 months, or 6000 days, becomes 3650. A number too large to read is skipped, and
    // "last week" can still supply 7. Only ASCII digits count, and the number must stand directly
    // before its unit: "1 2 days" is 2.
    const Case cases[] = {
        {" \n ", std::nullopt},
        {"hello", std::nullopt},
        {"Who I haven\u2019t spoken to", days(IntentKind::quiet, 30, "Quiet for 30+ days")},
        {"Who hasn\u2019t spoken to me", days(IntentKind::active, 7, "Active in the last 7 days")},
        {"quiet for 2 weeks", days(IntentKind::quiet, 14, "Quiet for 14+ days")},
        {"stale 3 months", days(IntentKind::quiet, 90, "Quiet for 90+ days")},
        {"stale 200 months", days(IntentKind::quiet, 3650, "Quiet for 3650+ days")},
        {"stale 99999999999999999999 days", days(IntentKind::quiet, 30, "Quiet for 30+ days")},
        {"stale 99999999999999999999 days last week", days(IntentKind::quiet, 7, "Quiet for 7+ days")},
        {"45days quiet", days(IntentKind::quiet, 45, "Quiet for 45+ days")},
        {"0 days quiet", days(IntentKind::quiet, 0, "Quiet for 0+ days")},
        {"new people this week", days(IntentKind::fresh, 7, "New in the last 7 days")},
        {"active last month", days(IntentKind::active, 30, "Active in the last 30 days")},
        {"active 1 day", days(IntentKind::active, 1, "Active in the last 1 days")},
        {"active 3 dayz", days(IntentKind::active, 3, "Active in the last 3 days")},
        {"active 2\u00A0weeks", days(IntentKind::active, 14, "Active in the last 14 days")},
        {"active 1 2 days", days(IntentKind::active, 2, "Active in the last 2 days")},
        {"active 12 34days", days(IntentKind::active, 34, "Active in the last 34 days")},
        {"active \u0663 days", days(IntentKind::active, 7, "Active in the last 7 days")},
        {"active 1\u0663 days 5 days", days(IntentKind::active, 7, "Active in the last 7 days")},
        {"active 5\u0301 days", days(IntentKind::active, 7, "Active in the last 7 days")},
        {"requests I promised", plain(IntentKind::promises, "Open promises")},
        {"no compromise", plain(IntentKind::promises, "Open promises")},
        {"open promises in the last 10 days", plain(IntentKind::promises, "Open promises")},
        {"who asked me", plain(IntentKind::requests, "Requests to handle")},
        {"Replies", plain(IntentKind::replies, "Replies to send")},
        {"what should I do", plain(IntentKind::openLoops, "People who need you")},
        {"quiet people who are active", days(IntentKind::quiet, 30, "Quiet for 30+ days")},
        {"all contacts", plain(IntentKind::all, "All contacts")},
        {"everyone active", days(IntentKind::active, 7, "Active in the last 7 days")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Q::parse(c.request), c.expected) << c.request;
}

// A pasted run of digits or blanks is read in one pass, whatever its length.
TEST(KivSmartListQuery, LongPastedRequests) {
    // Builds the long requests by repetition. With 50,000 digits, a scan that started again at
    // each digit would take about 1.25 billion steps instead of 50,000.
    const auto times = [](std::string_view piece, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i)
            out += piece;
        return out;
    };
    // Every row asks for quiet people, so only the number of days differs, and the title is built
    // from the same number.
    const auto quiet = [](std::int64_t n) {
        return std::optional(Q::Parsed{Q::Intent::withDays(IntentKind::quiet, n),
                                       "Quiet for " + std::to_string(n) + "+ days"});
    };
    // Digits with no unit behind them, or too many to read, fall back to the default of 30. In the
    // third row 25,000 lone ones are passed over and the 3 before "weeks" gives 21. The last two
    // rows repeat characters of more than one byte that need care when case or apostrophes are
    // normalised.
    const struct {
        const char *name;
        std::string request;
        std::optional<Q::Parsed> expected;
    } cases[] = {
        {"digits naming nothing", "people quiet since " + times("7", 50'000), quiet(30)},
        {"digits too many to count", "quiet " + times("9", 50'000) + " days", quiet(30)},
        {"numbers between blanks", "quiet " + times("1 ", 25'000) + "3 weeks", quiet(21)},
        {"blanks before the unit", "quiet 5" + times(" ", 50'000) + "days", quiet(5)},
        {"capital sigmas", "quiet " + times("\u03A3", 50'000), quiet(30)},
        {"curly apostrophes", "who I haven\u2019t spoken to" + times("\u2019", 50'000), quiet(30)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Q::parse(c.request), c.expected) << c.name;
}

} // namespace
