/*
 * Checks manual tasks in three respects: their JSON form, their division into lists by due date,
 * and the test for whether a message asks to add one. active() drops completed tasks and sorts the
 * rest; due() and scheduled() split that same order at the next local midnight. Since that
 * midnight depends on the time zone of the process, the schedule tests set the zone before they
 * build any date. The message test looks only at words and touches no task.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Brevane/foundation/Json.hpp"
#include "Brevane/intelligence/KivManualTask.hpp"
#include "tests/support/TestSupport.hpp"

using namespace brevane;
using lumora::test::ScopedTimeZone;

namespace {

// Written in capitals because decoding turns ids into capitals, and the tests compare against this
// form.
constexpr const char *kID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

KivManualTask task(std::string title, std::optional<Date> dueAt, Date createdAt,
                   std::optional<Date> completedAt = std::nullopt) {
    // The tasks built here share one id, so the schedule tests tell them apart by title.
    return KivManualTask{kID, std::move(title), std::nullopt, std::nullopt, dueAt, createdAt, completedAt};
}

std::vector<std::string> titles(const std::vector<KivManualTask> &tasks) {
    std::vector<std::string> out;
    for (const auto &t : tasks)
        out.push_back(t.title);
    return out;
}

KivManualTask decodeTask(const std::string &text) { return json::parse(text).get<KivManualTask>(); }

// An ordered_json keeps keys in the order they were added, which lets a test compare the exact
// text; the library's default object type would sort them by name.
std::string encodeTask(const KivManualTask &t) { return json::write(nlohmann::ordered_json(t)); }

} // namespace

TEST(KivManualTaskJson, OptionalKeysLeftOutAndReadAsAbsent) {
    const std::string minimal = R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","title":"Call the bank",)"
                                R"("createdAt":762825600.5,"extra":1})";
    const KivManualTask t = decodeTask(minimal);
    EXPECT_EQ(t, task("Call the bank", std::nullopt, Date{762825600.5})); // id read upper-case
    // Absent values produce no key at all, not a null, and the unknown "extra" key is not carried
    // over.
    EXPECT_EQ(encodeTask(t),
              std::string(R"({"id":")") + kID + R"(","title":"Call the bank","createdAt":762825600.5})");

    const KivManualTask nulls = decodeTask(R"({"id":")" + std::string(kID) +
                                           R"(","title":"x","createdAt":1,"handleID":null,"personName":null,)"
                                           R"("dueAt":null,"completedAt":null})");
    // An explicit null reads the same as a missing key, so both forms of input give equal tasks.
    EXPECT_EQ(nulls, task("x", std::nullopt, Date{1}));

    // Fills every optional field. The fractions .25 and .5 are exact in binary, so the comparison
    // after the round trip can be strict, and the negative value covers a date before the zero
    // point.
    const KivManualTask full{kID,        "Send the deck", "+15551234567", "Ana", Date{762825600.25},
                             Date{-3.5}, Date{762900000}};
    EXPECT_EQ(decodeTask(encodeTask(full)), full);
}

TEST(KivManualTaskJson, RefusesMissingRequiredKeysWrongTypesAndBadIDs) {
    // A valid id to put into the bad texts, so that each of those fails for its one intended fault
    // and not for the id.
    const std::string id = std::string(R"("id":")") + kID + R"(")";
    const std::vector<std::string> bad = {
        R"({"title":"x","createdAt":1})",
        "{" + id + R"(,"createdAt":1})",
        "{" + id + R"(,"title":"x"})",
        "{" + id + R"(,"title":7,"createdAt":1})",
        "{" + id + R"(,"title":"x","createdAt":"2025-01-01T00:00:00Z"})",
        "{" + id + R"(,"title":"x","createdAt":1,"dueAt":true})",
        "{" + id + R"(,"title":"x","createdAt":1,"handleID":5})",
        R"({"id":"not-a-uuid","title":"x","createdAt":1})",
        R"(["x"])",
    };
    for (const std::string &text : bad)
        EXPECT_THROW(decodeTask(text), json::DecodeError) << text;
}

TEST(KivManualTaskSchedule, ActiveOrdersDatedFirstThenDueThenCreated) {
    ScopedTimeZone zone("America/New_York");
    // localDate() reads the process zone, so these must come after the ScopedTimeZone above.
    const Date sunday = dates::localDate(2025, 6, 1, 9), monday = dates::localDate(2025, 6, 2, 9),
               tuesday = dates::localDate(2025, 6, 3, 9);
    const Date today1800 = dates::localDate(2025, 6, 3, 18), tomorrow1000 = dates::localDate(2025, 6, 4, 10);
    const std::vector<KivManualTask> tasks = {
        task("A", tomorrow1000, monday), task("B", std::nullopt, sunday),       task("C", today1800, tuesday),
        task("D", tomorrow1000, sunday), task("E", today1800, sunday, tuesday),
    };
    // C comes first through its earlier due time, although it was created last. D and A are due
    // together, so D's earlier creation decides. B has no due date and goes last despite being
    // among the oldest, and E is completed and left out.
    EXPECT_EQ(titles(KivManualTaskSchedule::active(tasks)), (std::vector<std::string>{"C", "D", "A", "B"}));

    // Ties keep the stored order.
    const std::vector<KivManualTask> ties = {
        task("first", today1800, sunday), task("second", today1800, sunday),
        task("undated-1", std::nullopt, sunday), task("undated-2", std::nullopt, sunday)};
    // The expected order is the input itself, so the sort has to be stable.
    EXPECT_EQ(titles(KivManualTaskSchedule::active(ties)), titles(ties));
    EXPECT_TRUE(KivManualTaskSchedule::active({}).empty());
}

TEST(KivManualTaskSchedule, DueUntilNextLocalMidnightScheduledFromIt) {
    ScopedTimeZone zone("America/New_York");
    struct Case {
        const char *what;
        Date now;
        std::optional<Date> dueAt;
        bool completed;
        bool due, scheduled;
    };
    const Date lateEvening = dates::localDate(2025, 6, 3, 23, 30);
    // 2025-03-09 lasts 23 hours and 2025-11-02 lasts 25 in New York: tomorrow starts at the
    // next local midnight, not 24 hours on.
    const Date springForward = dates::localDate(2025, 3, 9, 0, 30);
    // Adding 24 hours to the day's first midnight would land at 01:00 on 10 March and at 23:00 on
    // 2 November. The task at 00:15 would then count as due and the one at 23:45 as scheduled,
    // both wrongly.
    const Date fallBack = dates::localDate(2025, 11, 2, 0, 30);
    // Midnight itself belongs to the next day: 23:59 is due, 00:00 is scheduled. A task is due for
    // the whole of its day, not only once its time has passed, and an undated or overdue one stays
    // due until completed.
    const Case cases[] = {
        {"23:59 the same day", lateEvening, dates::localDate(2025, 6, 3, 23, 59), false, true, false},
        {"00:00 the next day", lateEvening, dates::localDate(2025, 6, 4, 0, 0), false, false, true},
        {"last week, still open", lateEvening, dates::localDate(2025, 5, 27, 9), false, true, false},
        {"undated", lateEvening, std::nullopt, false, true, false},
        {"completed", lateEvening, dates::localDate(2025, 6, 3, 12), true, false, false},
        {"short day: just after midnight", springForward, dates::localDate(2025, 3, 10, 0, 15), false, false,
         true},
        {"short day: late that evening", springForward, dates::localDate(2025, 3, 9, 23, 45), false, true,
         false},
        {"long day: late that evening", fallBack, dates::localDate(2025, 11, 2, 23, 45), false, true, false},
        {"long day: next midnight", fallBack, dates::localDate(2025, 11, 3, 0, 0), false, false, true},
    };
    for (const Case &c : cases) {
        // One task per row, so a list size of one or zero says which list it is in; a completed
        // task must be in neither.
        const std::vector<KivManualTask> tasks = {
            task(c.what, c.dueAt, Date{0}, c.completed ? std::optional<Date>(c.now) : std::nullopt)};
        EXPECT_EQ(KivManualTaskSchedule::due(tasks, c.now).size(), c.due ? 1u : 0u) << c.what;
        EXPECT_EQ(KivManualTaskSchedule::scheduled(tasks, c.now).size(), c.scheduled ? 1u : 0u) << c.what;
    }
}

TEST(KivManualTaskSchedule, DueAndScheduledSplitActiveInItsOrder) {
    ScopedTimeZone zone("America/New_York");
    const Date now = dates::localDate(2025, 6, 3, 12);
    // Stored out of order, so the results cannot simply follow the input. The four open tasks each
    // land in one list. "undated" follows "overdue" although it was created earlier, because dated
    // tasks come first in active().
    const std::vector<KivManualTask> tasks = {
        task("later", dates::localDate(2025, 6, 9, 9), Date{3}),
        task("undated", std::nullopt, Date{1}),
        task("done", dates::localDate(2025, 6, 1, 9), Date{0}, Date{5}),
        task("tomorrow", dates::localDate(2025, 6, 4, 8), Date{2}),
        task("overdue", dates::localDate(2025, 6, 1, 9), Date{4}),
    };
    EXPECT_EQ(titles(KivManualTaskSchedule::due(tasks, now)),
              (std::vector<std::string>{"overdue", "undated"}));
    EXPECT_EQ(titles(KivManualTaskSchedule::scheduled(tasks, now)),
              (std::vector<std::string>{"tomorrow", "later"}));
}

TEST(KivManualTaskIntent, CueWordsAsSubstrings) {
    struct Case {
        const char *message;
        bool expected;
    };
    const Case cases[] = {
        {"Please add call Ana to my list", true},
        {"PLEASE ADD CALL ANA TO MY LIST", true},
        {"What's on my list?", false},            // no adding verb
        {"Add the dinner to my calendar", false}, // no list word
        {"Remember to send the invoice", true},   // the phrase alone
        {"Her address is on the list", true},     // "address" holds "add"
        {"Make a to-do for Friday", true},
        {"Put it on the todo", true},
        {"Remember today's call", true}, // "remember today" holds "remember to"
        {"MA\u212AE A TO-DO", true},     // KELVIN SIGN lower-cases to "k": full Unicode mapping
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KivManualTaskIntent::explicitlyRequestsAddition(c.message), c.expected) << c.message;
}
