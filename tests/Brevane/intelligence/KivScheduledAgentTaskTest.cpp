// Standing agent tasks: their JSON form and the step to the next firing in local time.
#include "Brevane/intelligence/KivScheduledAgentTask.hpp"
#include "tests/support/TestSupport.hpp"

#include "Brevane/foundation/Json.hpp"

#include <gtest/gtest.h>

namespace {

namespace Tasks = brevane::KivScheduledAgentTasks;
namespace dates = brevane::dates;
using brevane::KivScheduledAgentTask;

// Each row takes one step from `after` and compares the whole optional, so a cadence with no next
// step is expected as an empty result, not as an exception or a sentinel date.
TEST(KivScheduledAgentTask, NextFireSteps) {
    // localDate and nextFire are given no calendar here and work in the process's local zone.
    // Without this line the step from 29 to 30 March would cross the clock change only on machines
    // that happen to run on European time.
    lumora::test::ScopedTimeZone zone("Europe/Berlin");
    const auto at = [](int y, int m, int d, int h = 9) { return dates::localDate(y, m, d, h); };
    struct Case {
        const char *cadence;
        std::optional<std::int64_t> everyDays;
        brevane::Date after;
        std::optional<brevane::Date> expected;
    };
    // A day missing from the target month is clamped, and the step sees only `after`, so 31
    // January gives 28 February and the step from there gives 28 March, not 31 March. For
    // every_n_days a missing, zero or negative count means one day, and 400 is held to 365, which
    // takes 1 January 2025 to 1 January 2026. The 10 beside "daily" has no effect, and cadence
    // names are matched with their case.
    const Case cases[] = {
        {"daily", 10, at(2025, 3, 29), at(2025, 3, 30)}, // across the clock change: still 09:00
        {"weekly", std::nullopt, at(2025, 3, 5), at(2025, 3, 12)},
        {"monthly", std::nullopt, at(2025, 1, 31), at(2025, 2, 28)},
        {"monthly", std::nullopt, at(2025, 2, 28), at(2025, 3, 28)},
        {"every_n_days", std::nullopt, at(2025, 3, 5), at(2025, 3, 6)},
        {"every_n_days", 0, at(2025, 3, 5), at(2025, 3, 6)},
        {"every_n_days", -3, at(2025, 3, 5), at(2025, 3, 6)},
        {"every_n_days", 400, at(2025, 1, 1), at(2026, 1, 1)},
        {"once", std::nullopt, at(2025, 3, 5), std::nullopt},
        {"Daily", std::nullopt, at(2025, 3, 5), std::nullopt},
    };
    // Rows have no name and several share a cadence, so a failure prints the cadence together with
    // the starting date.
    for (const auto &c : cases)
        EXPECT_EQ(Tasks::nextFire(c.after, c.cadence, c.everyDays), c.expected)
            << c.cadence << " " << dates::iso8601(c.after);
}

TEST(KivScheduledAgentTask, JsonForm) {
    // namedBy is left to its default, which the encoded text below shows as "outside". A Date
    // counts seconds from 1 January 2001 UTC: 762825600 is midnight on 5 March 2025, and 762912000
    // is 86400 seconds later. The extra .75 is there to be lost in the text form.
    const KivScheduledAgentTask bare{"0F8C7D2E-5B1A-4C3D-9E8F-112233445566",
                                     "Check in",
                                     "Who waits?",
                                     "weekly",
                                     std::nullopt,
                                     brevane::Date{762825600.75},
                                     brevane::Date{762912000},
                                     std::nullopt};
    // The text is compared character by character, which fixes the order of the keys as well. The
    // empty everyDays and lastFiredAt are left out instead of written as null, and createdAt is
    // cut to the whole second.
    const std::string text = Tasks::encode({bare});
    EXPECT_EQ(
        text,
        R"([{"id":"0F8C7D2E-5B1A-4C3D-9E8F-112233445566","title":"Check in","instruction":"Who waits?",)"
        R"("cadence":"weekly","createdAt":"2025-03-05T00:00:00Z","nextFireAt":"2025-03-06T00:00:00Z",)"
        R"("namedBy":"outside"}])");
    auto full = bare;
    // Set back to a whole second because the text form drops fractions; with the .75 kept, the
    // decoded task would not equal the one that was encoded.
    full.createdAt = brevane::Date{762825600};
    full.everyDays = 3;
    full.lastFiredAt = brevane::Date{762900000};
    full.namedBy = brevane::text::NamedBy::model;
    // The same task goes in twice and is expected twice, so decoding keeps entries with equal ids
    // and does not merge them.
    EXPECT_EQ(Tasks::decode(Tasks::encode({full, full})), (std::vector<KivScheduledAgentTask>{full, full}));
    // Lower-case ids read upper-case; null optionals and unknown keys are ignored. A task stored
    // before the namer was kept counts as outside text.
    const auto old =
        Tasks::decode(R"([{"id":"0f8c7d2e-5b1a-4c3d-9e8f-112233445566","title":"Check in",)"
                      R"("instruction":"Who waits?","cadence":"weekly","createdAt":"2025-03-04T00:00:00Z",)"
                      R"("nextFireAt":"2025-03-05T00:00:00Z","everyDays":null,"extra":1}])")[0];
    EXPECT_EQ(old.id, bare.id);
    EXPECT_EQ(old.namedBy, brevane::text::NamedBy::outside);
    // In turn: a missing nextFireAt, an id that is not a UUID, a date given as a number, an
    // unknown namedBy value, and an object where the list should be. A missing namedBy has a
    // fallback, but a wrong one is an error.
    for (const char *bad :
         {R"([{"id":"0F8C7D2E-5B1A-4C3D-9E8F-112233445566","title":"t","instruction":"i",)"
          R"("cadence":"daily","createdAt":"2025-03-04T00:00:00Z"}])",
          R"([{"id":"x","title":"t","instruction":"i","cadence":"daily",)"
          R"("createdAt":"2025-03-04T00:00:00Z","nextFireAt":"2025-03-05T00:00:00Z"}])",
          R"([{"id":"0F8C7D2E-5B1A-4C3D-9E8F-112233445566","title":"t","instruction":"i",)"
          R"("cadence":"daily","createdAt":762825600,"nextFireAt":"2025-03-05T00:00:00Z"}])",
          R"([{"id":"0F8C7D2E-5B1A-4C3D-9E8F-112233445566","title":"t","instruction":"i",)"
          R"("cadence":"daily","createdAt":"2025-03-04T00:00:00Z","nextFireAt":"2025-03-05T00:00:00Z",)"
          R"("namedBy":"robot"}])",
          R"({"tasks":[]})"})
        EXPECT_THROW(Tasks::decode(bad), brevane::json::DecodeError) << bad;
}

// A clock that ran a year ahead fired or made the task: it comes back to its first step after
// now, at its own hour. A small step of the clock, a first run set far ahead, or a one-time
// task stay as they are.
TEST(KivScheduledAgentTask, ComesBackFromAClockThatRanAhead) {
    lumora::test::ScopedTimeZone zone("Europe/Berlin");
    const auto at = [](int y, int m, int d, int h = 9, int min = 0) {
        return dates::localDate(y, m, d, h, min);
    };
    // One hour past nine, so today's 09:00 step is already gone and the daily rows expect 6 March,
    // not 5 March.
    const auto now = at(2025, 3, 5, 10); // a Wednesday
    struct Case {
        const char *name;
        const char *cadence;
        std::optional<std::int64_t> everyDays;
        brevane::Date createdAt;
        std::optional<brevane::Date> lastFiredAt;
        brevane::Date nextFireAt;
        // The new firing time, or empty when the task is to keep the nextFireAt it has.
        std::optional<brevane::Date> expected;
    };
    // What marks a task is a createdAt or lastFiredAt well ahead of now, not a distant nextFireAt,
    // which is why the first run set for January 2026 stays. The new time keeps the task's rhythm:
    // the weekly one stays on Wednesdays, and the three-day one moves from 7 March 2026 to 6 March
    // 2025, which is 366 days or 122 whole steps. A stamp two minutes ahead is tolerated.
    const Case cases[] = {
        {"weekly, fired a year ahead", "weekly", std::nullopt, at(2025, 1, 1), at(2026, 3, 4),
         at(2026, 3, 11), at(2025, 3, 12)},
        {"daily, made a year ahead", "daily", std::nullopt, at(2026, 3, 4, 12), std::nullopt, at(2026, 3, 5),
         at(2025, 3, 6)},
        {"monthly, fired a year ahead", "monthly", std::nullopt, at(2025, 1, 1), at(2026, 2, 28),
         at(2026, 3, 28), at(2025, 3, 28)},
        {"every three days", "every_n_days", 3, at(2025, 1, 1), at(2026, 3, 4), at(2026, 3, 7),
         at(2025, 3, 6)},
        {"a decade ahead", "daily", std::nullopt, at(2025, 1, 1), at(2035, 3, 4), at(2035, 3, 5),
         at(2025, 3, 6)},
        {"the clock two minutes ahead", "daily", std::nullopt, at(2025, 1, 1), at(2025, 3, 5, 10, 2),
         at(2025, 3, 6), std::nullopt},
        {"a first run set far ahead", "weekly", std::nullopt, at(2025, 3, 5, 8), std::nullopt, at(2026, 1, 7),
         std::nullopt},
        {"one time", "once", std::nullopt, at(2026, 3, 4), std::nullopt, at(2026, 3, 5), std::nullopt},
        {"on time", "daily", std::nullopt, at(2025, 1, 1), at(2025, 3, 5, 9), at(2025, 3, 6), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KivScheduledAgentTask task{"9B2C1F4E-0000-4000-8000-000000000001",
                                   "t",
                                   "i",
                                   c.cadence,
                                   c.everyDays,
                                   c.createdAt,
                                   c.nextFireAt,
                                   c.lastFiredAt};
        const auto back = Tasks::comeBack(task, now);
        // The result may be empty, so it is tested before being dereferenced for the message.
        EXPECT_EQ(back, c.expected) << (back ? dates::iso8601(*back) : "none");
    }
}

// The calendar is passed in, so no local zone is pinned here and the rows hold on a machine in any
// zone.
TEST(KivScheduledAgentTask, FirstFire) {
    const brevane::Calendar berlin("Europe/Berlin");
    const brevane::Calendar newYork("America/New_York");
    struct Case {
        const char *name;
        // A reference, so the calendars must outlive the table; both are locals declared before
        // it.
        const brevane::Calendar &calendar;
        const char *cadence;
        std::optional<brevane::Date> startAt;
        brevane::Date now;
        std::optional<brevane::Date> expected;
    };
    const auto in = [](const brevane::Calendar &c, int d, int h, int m = 0) {
        return c.date(2025, 3, d, h, m);
    };
    // Without a start the first firing is 09:00 on the following day, even at 06:00 when today's
    // nine o'clock is still to come, and even for "weekly", which does not wait a week. A start is
    // returned unchanged, in the past or not, but only for a known cadence: "hourly" gives nothing
    // despite its start. "once" has no default and needs a start.
    const Case cases[] = {
        // 2025-03-03 is a Monday.
        {"early Monday", berlin, "daily", std::nullopt, in(berlin, 3, 6), in(berlin, 4, 9)},
        {"late Monday", berlin, "daily", std::nullopt, in(berlin, 3, 23, 59), in(berlin, 4, 9)},
        {"weekly", berlin, "weekly", std::nullopt, in(berlin, 3, 6), in(berlin, 4, 9)},
        // The night the clocks go forward: 09:00 EDT, 13:00 UTC.
        {"into daylight time", newYork, "daily", std::nullopt, in(newYork, 8, 6),
         *dates::parseIso8601("2025-03-09T13:00:00Z")},
        {"once with a past start", berlin, "once", in(berlin, 1, 7), in(berlin, 3, 6), in(berlin, 1, 7)},
        {"start wins for any cadence", berlin, "monthly", in(berlin, 9, 14), in(berlin, 3, 6),
         in(berlin, 9, 14)},
        {"once without a start", berlin, "once", std::nullopt, in(berlin, 3, 6), std::nullopt},
        {"capitalised cadence", berlin, "Daily", std::nullopt, in(berlin, 3, 6), std::nullopt},
        {"unknown cadence with a start", berlin, "hourly", in(berlin, 9, 14), in(berlin, 3, 6), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tasks::firstFire(c.cadence, c.startAt, c.now, c.calendar), c.expected) << c.name;
}

TEST(KivScheduledAgentTask, IsDueInsideTheDaytimeWindow) {
    const brevane::Calendar calendar("Europe/Berlin");
    const auto at = [&](int d, int h, int m = 0) { return calendar.date(2025, 3, d, h, m); };
    struct Case {
        const char *name;
        brevane::Date fireAt;
        brevane::Date now;
        bool due;
    };
    // A task is due from its fireAt on, equality included, but not from 21:00 to the end of the
    // evening: 20:59 passes and 21:00 does not. A firing that was held back is not lost. The 22:00
    // task is refused at 22:10 and due at 08:00 the next day.
    const Case cases[] = {
        {"still ahead", at(5, 9), at(5, 8, 30), false},
        {"yesterday, before the window", at(4, 9), at(5, 8), true},
        {"early task from its own hour", at(5, 6, 30), at(5, 6, 45), true},
        {"late task at night", at(5, 22), at(5, 22, 10), false},
        {"late task next morning", at(5, 22), at(6, 8), true},
        {"reached at 21:00", at(5, 10), at(5, 21), false},
        {"reached at 20:59", at(5, 10), at(5, 20, 59), true},
        {"exactly now", at(5, 12), at(5, 12), true},
    };
    for (const auto &c : cases) {
        // Only nextFireAt varies between rows; createdAt lies before every `now` in the table.
        KivScheduledAgentTask task{"9B2C1F4E-0000-4000-8000-000000000001",
                                   "t",
                                   "i",
                                   "daily",
                                   std::nullopt,
                                   at(1, 9),
                                   c.fireAt,
                                   std::nullopt};
        EXPECT_EQ(Tasks::isDue(task, c.now, calendar), c.due) << c.name;
    }
}

TEST(KivScheduledAgentTask, SilentAnswers) {
    // The answer is trimmed, then its first line alone is compared without regard to case. So
    // "silent\nwhy" counts, while a tab does not end the line and "SILENT\twhy" is an ordinary
    // answer. A full stop or an empty answer does not count as silent either.
    const std::pair<const char *, bool> cases[] = {
        {"SILENT", true},       {"silent\nwhy", true},   {" Silent ", true}, {"\n sIlEnT \n\n", true},
        {"SILENT.", false},     {"SILENT - why", false}, {"", false},        {"Not SILENT", false},
        {"SILENT\twhy", false},
    };
    for (const auto &[answer, silent] : cases)
        EXPECT_EQ(Tasks::isSilent(answer), silent) << '"' << answer << '"';
}

TEST(KivScheduledAgentTask, FirePrompt) {
    // Both dates are zero because the prompt uses only the title and the instruction.
    const KivScheduledAgentTask task{"9B2C1F4E-0000-4000-8000-000000000001",
                                     "Waiting check",
                                     "Who is still waiting on me?",
                                     "weekly",
                                     std::nullopt,
                                     brevane::Date{0},
                                     brevane::Date{0},
                                     std::nullopt};
    // The whole wording is pinned, including the word SILENT, which is the one isSilent looks for
    // in an answer. Changing it in one place means changing it in the other.
    EXPECT_EQ(
        Tasks::firePrompt(task),
        "SCHEDULED TASK — you set this for yourself at the user's request (“Waiting check”). "
        "Instruction: Who is still waiting on me?\n"
        "Investigate with your tools as needed, then decide: if something genuinely merits the user's "
        "attention, answer with the short text you would send them. If nothing does, reply with exactly "
        "SILENT and nothing else — an unimportant interruption is worse than none.");
    // A task written from others' words hands its run the mark; the model's own does not.
    EXPECT_TRUE(Tasks::firePrompt(task).outside());
    auto own = task;
    own.namedBy = brevane::text::NamedBy::model;
    EXPECT_FALSE(Tasks::firePrompt(own).outside());
    // The mark travels beside the text and not in it: both prompts read the same and differ only
    // in outside().
    EXPECT_EQ(Tasks::firePrompt(own), Tasks::firePrompt(task).text());
}

} // namespace
