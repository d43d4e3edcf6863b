// The one date formatter and the locale it follows: the environment's locale (or US English
// where it names none), never ICU's language-neutral root forms, and the reminder fields
// written and read back in each locale's own clock.
#include "LumoraKivApp/support/KivDates.hpp"
#include "LumoraKivApp/support/KivUserLocale.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>

namespace {

using lumora::test::ScopedLocale;
namespace Dates = lumora::KivDates;

// A fixed zone for building, formatting and checking dates, so the expected texts hold whatever
// zone the machine runs in.
const brevane::Calendar kNewYork("America/New_York");

// 2026-12-15 15:09 in New York.
brevane::Date drafted() { return kNewYork.date(2026, 12, 15, 15, 9); }

std::string plain(std::string text) {
    for (const char *space : {"\u202f", "\u00a0"})
        for (auto at = text.find(space); at != std::string::npos; at = text.find(space))
            text.replace(at, std::char_traits<char>::length(space), " ");
    return text;
}

// The first variable that is set and not empty decides, in the order LC_ALL, LC_TIME, LANG, and
// only then is its value read. So LC_ALL=C over a German LANG gives en_US, not de_DE. The codeset
// and modifier are cut off: "de_DE.UTF-8@euro" leaves "de_DE".
TEST(KivUserLocale, TheEnvironmentNamesTheLocale) {
    struct Case {
        std::map<std::string, std::string> env;
        const char *expected;
    };
    const Case cases[] = {
        {{}, "en_US"},
        {{{"LANG", ""}}, "en_US"},
        {{{"LANG", "C"}}, "en_US"},
        {{{"LANG", "C.UTF-8"}}, "en_US"},
        {{{"LANG", "POSIX"}}, "en_US"},
        {{{"LANG", "en_US.UTF-8"}}, "en_US"},
        {{{"LANG", "de_DE.UTF-8@euro"}}, "de_DE"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}}, "en_GB"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_TIME", ""}}, "de_DE"},
        {{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "fr_FR"},
        {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "en_US"},
    };
    for (const auto &c : cases) {
        // Answers as getenv does, null for an absent name, so an unset variable and an empty one
        // are tested apart without touching the process environment.
        const auto variable = [&](const char *key) -> const char * {
            const auto found = c.env.find(key);
            return found == c.env.end() ? nullptr : found->second.c_str();
        };
        std::string shown;
        for (const auto &[key, value] : c.env)
            shown += key + "=" + value + " ";
        EXPECT_EQ(lumora::KivUserLocale::fromEnvironment(variable), c.expected) << shown;
    }
}

// An empty locale is the user's: the document header under US English reads "Dec 15, 2026",
// not the root locale's "2026 M12 15".
TEST(KivDates, AnEmptyLocaleIsTheUsersNotTheRoot) {
    ScopedLocale locale("en_US");
    const std::string header =
        Dates::formatStyle(drafted(), Dates::Style::mediumDate, Dates::Style::shortTime, kNewYork);
    EXPECT_EQ(plain(header), "Dec 15, 2026, 3:09 PM");
    EXPECT_EQ(Dates::formatSkeleton(drafted(), "MMMd", kNewYork), "Dec 15");
    EXPECT_EQ(Dates::localeID(), "en_US");
}

// The time is read back from the raw field text, not from plain(), so the reader has to accept
// whatever space the formatter wrote.
TEST(KivDates, ReminderFieldsFollowTheLocalesClock) {
    struct Case {
        const char *locale;
        const char *date;
        const char *time;
    };
    const Case cases[] = {
        {"en_US", "12/15/2026", "3:09 PM"},
        {"en_GB", "15/12/2026", "15:09"},
        {"de_DE", "15.12.2026", "15:09"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        ScopedLocale locale(c.locale);
        EXPECT_EQ(Dates::fieldDate(drafted(), kNewYork), c.date);
        EXPECT_EQ(plain(Dates::fieldTime(drafted(), kNewYork)), c.time);
        // What is shown reads back as the same day and time.
        const auto day = Dates::readFieldDate(Dates::fieldDate(drafted(), kNewYork));
        ASSERT_TRUE(day);
        // A reader that took the month first would find month 15 in the British "15/12/2026". The
        // outer parentheses keep the commas in the braces from splitting the macro's arguments.
        EXPECT_EQ((std::array{day->year, day->month, day->day}), (std::array{2026, 12, 15}));
        const auto time = Dates::readFieldTime(Dates::fieldTime(drafted(), kNewYork));
        ASSERT_TRUE(time);
        EXPECT_EQ((std::array{time->hour, time->minute}), (std::array{15, 9}));
    }
}

TEST(KivDates, TypedFieldsReadOnlyRealDaysAndTimes) {
    ScopedLocale locale("en_US");
    struct Time {
        const char *typed;
        std::optional<std::array<int, 2>> expected;
    };
    // The 24-hour form is accepted under the US clock as well, and so are outer spaces, a no-break
    // space and a lower-case "pm". "25:00" is refused, not carried over to 1:00 the next day.
    const Time times[] = {{"4:05 PM", std::array{16, 5}},
                          {" 4:05\u202fpm ", std::array{16, 5}},
                          {"16:05", std::array{16, 5}},
                          {"0:30", std::array{0, 30}},
                          {"25:00", std::nullopt},
                          {"soon", std::nullopt},
                          {"", std::nullopt}};
    for (const auto &c : times) {
        const auto read = Dates::readFieldTime(c.typed);
        EXPECT_EQ(read ? std::optional(std::array{read->hour, read->minute}) : std::nullopt, c.expected)
            << c.typed;
    }
    struct Day {
        const char *typed;
        std::optional<std::array<int, 3>> expected;
    };
    // 2024 is a leap year, so its February 29 is real. February 30 must not roll into March, and
    // "13/1/2025" must not be retried with the day first.
    const Day days[] = {{"1/2/2020", std::array{2020, 1, 2}},
                        {"2/29/2024", std::array{2024, 2, 29}},
                        {"2/30/2025", std::nullopt},
                        {"13/1/2025", std::nullopt},
                        {"next week", std::nullopt}};
    for (const auto &c : days) {
        const auto read = Dates::readFieldDate(c.typed);
        EXPECT_EQ(read ? std::optional(std::array{read->year, read->month, read->day}) : std::nullopt,
                  c.expected)
            << c.typed;
    }
}

} // namespace
