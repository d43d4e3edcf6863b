/*
 * Checks the desk's presentation logic without any page: which entries are listed and in what
 * order, which become follow-ups or future work, and the exact wording of counts, subtitles and
 * cards. Each test fills an Inputs value, builds a KivDeskModel from it through deskOf and
 * compares what the model derives. Time zone, locale and the current time are passed in, so the
 * expected days and labels hold on any machine. A work item deferred by the brief moves from the
 * actions to the follow-ups, and several tests rely on the rest staying in the order given.
 */
#include "LumoraKivApp/desk/KivDeskModel.hpp"

#include "Brevane/foundation/Date.hpp"
#include "LumoraKivApp/state/KivSampleNames.hpp"
#include "tests/LumoraKivApp/desk/DeskTestValues.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using test::berlin;
using test::berlinAt;
using test::workItem;

// Every day in the cases is relative to this moment: 2025-03-12 is tomorrow and 2025-03-14 is the
// Friday of the same week.
const brevane::Date kNow = berlinAt(2025, 3, 11, 15, 20); // a Tuesday

// `order` lists item ids from first to last, and `deferred` maps an item id to a day written as
// yyyy-MM-dd. The brief counts as five minutes old at kNow, which a test overrides when the age
// matters.
KivDeskBrief briefOf(std::vector<std::string> order, std::map<std::string, std::string> deferred = {}) {
    KivDeskBrief brief;
    brief.headline = "Jordan first";
    brief.body = "**Deck** due at 3pm.";
    brief.orderedItemIDs = std::move(order);
    brief.deferredByItemID = std::move(deferred);
    brief.generatedAt = kNow.adding(-300);
    return brief;
}

// A default Date means that the test did not set a time, and kNow is filled in. The inputs are
// taken by value, so a caller can change its own copy and build a second desk from it.
KivDeskModel deskOf(KivDeskModel::Inputs inputs) {
    if (inputs.now == brevane::Date{}) inputs.now = kNow;
    return KivDeskModel(std::move(inputs), berlin(), "en_US");
}

std::vector<KivDeskModel::Item> abc() { return {workItem("A"), workItem("B"), workItem("C")}; }

// The ids named by the brief come first in its order, and the remaining items follow in the order
// they had. An id without an item is skipped: {"Z", "C"} gives C, A, B. No item may be lost
// because the brief leaves it out.
TEST(KivDeskModelTest, OrdersItemsByTheBrief) {
    struct Case {
        const char *name;
        std::optional<std::vector<std::string>> order;
        std::vector<std::string> expected;
    } cases[] = {
        {"brief names B then A", std::vector<std::string>{"B", "A"}, {"B", "A", "C"}},
        {"no brief", std::nullopt, {"A", "B", "C"}},
        {"empty order", std::vector<std::string>{}, {"A", "B", "C"}},
        {"unknown id", std::vector<std::string>{"Z"}, {"A", "B", "C"}},
        {"unknown id among known", std::vector<std::string>{"Z", "C"}, {"C", "A", "B"}},
    };
    for (const Case &c : cases) {
        KivDeskModel::Inputs inputs{.visibleWorkItems = abc()};
        // No brief at all and a brief with an empty order are different inputs that must lead to
        // the same list.
        if (c.order) inputs.brief = briefOf(*c.order);
        EXPECT_EQ(test::ids(deskOf(inputs).orderedItems()), c.expected) << c.name;
    }
}

// Only a valid day after today takes an item out of the actions. Today, a past day, another date
// format and a day that does not exist all leave B where it was, so a bad date in a brief cannot
// make work disappear.
TEST(KivDeskModelTest, DeferredItemsBecomeFollowUpsFromTomorrowOn) {
    struct Case {
        const char *day;
        bool followUp;
    } cases[] = {
        {"2025-03-12", true},  // tomorrow
        {"2025-03-11", false}, // today
        {"2025-03-01", false}, // already past
        {"12.03.2025", false}, // does not parse
        {"2025-02-30", false}, // no such day
    };
    for (const Case &c : cases) {
        KivDeskModel desk = deskOf({.visibleWorkItems = abc(), .brief = briefOf({}, {{"B", c.day}})});
        auto followUps = desk.schedulables();
        auto actions = test::entryIDs(desk.actions());
        // Entry ids carry a prefix for their kind, so item B is listed as "work-B". B must be in
        // exactly one of the two places, which the next two checks establish together.
        const bool listed = std::find(actions.begin(), actions.end(), "work-B") != actions.end();
        EXPECT_EQ(followUps.size(), c.followUp ? 1U : 0U) << c.day;
        EXPECT_EQ(listed, !c.followUp) << c.day;
        if (c.followUp) {
            EXPECT_EQ(followUps[0].item.id, "B");
            EXPECT_EQ(followUps[0].label, "tomorrow");
            // The brief names just a day; the due time is nine in the morning of that day in the
            // desk's time zone.
            EXPECT_EQ(followUps[0].dueAt, berlinAt(2025, 3, 12, 9));
        }
    }
}

// Berlin is normally an hour ahead of UTC, so 09:00 is 08:00Z. On 30 March summer time has begun
// by nine, which makes it 07:00Z; adding nine hours to midnight would wrongly give 10:00 on the
// clock. On 26 October the clocks are already back, so it is 08:00Z again.
TEST(KivDeskModelTest, ScheduleDateIsNineOClockWallTime) {
    struct Case {
        const char *day;
        const char *utc;
    } cases[] = {
        {"2025-03-30", "2025-03-30T07:00:00Z"}, // clocks go forward at 02:00: still 09:00
        {"2025-10-26", "2025-10-26T08:00:00Z"}, // clocks go back at 03:00
        {"2025-03-12", "2025-03-12T08:00:00Z"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KivDeskModel::scheduleDate(c.day, berlin()), brevane::dates::parseIso8601(c.utc)) << c.day;
    // Month and day need two digits; a shorter form is refused, not guessed at.
    EXPECT_EQ(KivDeskModel::scheduleDate("2025-3-12", berlin()), std::nullopt);
}

// Three days ahead, 14 March is named by its weekday. 21 March is a Friday as well, but ten days
// ahead, so the weekday alone would point to the wrong week and the date is used.
TEST(KivDeskModelTest, DueLabelsNameTomorrowThenTheWeekdayThenTheDate) {
    KivDeskModel desk = deskOf({});
    struct Case {
        brevane::Date date;
        const char *label;
    } cases[] = {
        {berlinAt(2025, 3, 12, 9), "tomorrow"},
        {berlinAt(2025, 3, 14, 9), "Friday"},
        {berlinAt(2025, 3, 21, 9), "Mar 21"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(desk.dueLabel(c.date), c.label);
}

// R2 is due ten minutes after now and is listed all the same, because the model takes dueReminders
// as already chosen. Manual tasks it sorts itself: T1 has no date and is due, T2 is thirty days
// off and left out. That makes 2 + 1 + 3 = 6 open entries, in the order reminders, tasks, items.
TEST(KivDeskModelTest, ActionsAndQueueDetailCountRemindersTasksAndItems) {
    KivDeskModel::Inputs inputs{
        .visibleWorkItems = abc(),
        .dueReminders = {test::reminder("R1", kNow.adding(-60)), test::reminder("R2", kNow.adding(600))},
        .manualTasks = {test::manualTask("T1", std::nullopt, kNow.adding(-100)),
                        test::manualTask("T2", kNow.adding(30 * 86400.0), kNow.adding(-100))},
    };
    KivDeskModel desk = deskOf(inputs);
    EXPECT_EQ(
        test::entryIDs(desk.actions()),
        (std::vector<std::string>{"reminder-R1", "reminder-R2", "task-T1", "work-A", "work-B", "work-C"}));
    EXPECT_EQ(desk.queueDetail(), "6 open");
    // Snoozed items are counted separately and do not raise the number of open ones.
    inputs.snoozedCount = 2;
    EXPECT_EQ(deskOf(inputs).queueDetail(), "6 open \u00B7 2 snoozed");
    EXPECT_EQ(deskOf({}).queueDetail(), "0 open");
}

// Up to eight actions need no toggle, so its text is empty. Past that the toggle names the number
// held back: 20 - 8 gives "Show 12 more". With everything shown it offers the way back.
TEST(KivDeskModelTest, VisibleActionsHoldBackPastEight) {
    struct Case {
        int count;
        bool showAll;
        std::size_t shown;
        const char *toggle;
    } cases[] = {
        {8, false, 8, ""},
        {9, false, 8, "Show 1 more"},
        {9, true, 9, "Show fewer"},
        {20, false, 8, "Show 12 more"},
    };
    for (const Case &c : cases) {
        KivDeskModel::Inputs inputs;
        for (int i = 0; i < c.count; ++i)
            inputs.visibleWorkItems.push_back(workItem("I" + std::to_string(i)));
        KivDeskModel desk = deskOf(inputs);
        // Whether all actions are shown is set on the model after it is built and is no part of
        // its inputs. The toggle text is a static function and gets the full count and the same
        // flag, not the number of visible rows.
        desk.showAllActions = c.showAll;
        EXPECT_EQ(desk.visibleActions().size(), c.shown) << c.count;
        EXPECT_EQ(KivDeskModel::showMoreText(desk.actions().size(), c.showAll), c.toggle) << c.count;
    }
}

// E is three days earlier than the others and comes first. T, R and G fall on the same moment, so
// their kind decides: manual task, reminder, agent task. The toggle counts all four as one sum.
TEST(KivDeskModelTest, FutureWorkIsEarliestFirstWithTasksRemindersAgentTasksOnTies) {
    const brevane::Date later = kNow.adding(5 * 86400.0);
    KivDeskModel desk = deskOf({
        .scheduledReminders = {test::reminder("R", later)},
        .manualTasks = {test::manualTask("T", later, kNow)},
        .scheduledAgentTasks = {test::agentTask("G", later), test::agentTask("E", kNow.adding(2 * 86400.0))},
    });
    EXPECT_EQ(test::entryIDs(desk.futureWork()),
              (std::vector<std::string>{"agent-task-E", "task-T", "reminder-R", "agent-task-G"}));
    EXPECT_EQ(desk.futureWorkToggleText(), "4 reminders & future tasks");
}

// A single entry is named by its kind, and manual and agent tasks read the same. From two on the
// text is the combined one, even when both entries are reminders.
TEST(KivDeskModelTest, FutureWorkToggleCountsInTheRightNumber) {
    const brevane::Date later = kNow.adding(5 * 86400.0);
    struct Case {
        KivDeskModel::Inputs inputs;
        const char *expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{.scheduledReminders = {test::reminder("R", later)}}, "1 reminder"},
        {{.manualTasks = {test::manualTask("T", later, kNow)}}, "1 future task"},
        {{.scheduledAgentTasks = {test::agentTask("G", later)}}, "1 future task"},
        {{.scheduledReminders = {test::reminder("R", later), test::reminder("S", later)}},
         "2 reminders & future tasks"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(deskOf(c.inputs).futureWorkToggleText(), c.expected);
}

// While a scan runs, progress matters most to an empty desk; with items already listed the
// subtitle speaks of an update. Once there are items and no scan is running, the count wins over
// leftover progress such as 1 of 4 and over a failed scan.
TEST(KivDeskModelTest, SubtitleFollowsTheCountAndTheRunningScan) {
    struct Case {
        int items;
        bool analyzing;
        std::optional<KivDeskModel::Progress> progress;
        const char *subtitle;
        // The defaults let the rows that concern neither failure nor a partial scan leave these
        // two out.
        bool failed = false;
        bool partial = false;
    } cases[] = {
        {0, false, std::nullopt, "Nothing needs you right now. Ostrel will keep watch."},
        {1, false, std::nullopt, "One open thread, ready for a decision."},
        {2, false, std::nullopt, "2 open threads, ordered by what needs you next."},
        {2, false, KivDeskModel::Progress{1, 4}, "2 open threads, ordered by what needs you next."},
        {0, true, KivDeskModel::Progress{0, 5}, "Reading your conversations \u00B7 0 of 5 complete"},
        {0, true, std::nullopt, "Reading conversations for open work\u2026"},
        {3, true, std::nullopt, "Updating your priorities from new context\u2026"},
        // A scan that failed or stopped part-way never reads as "nothing needs you".
        {0, false, std::nullopt, "Ostrel couldn\u2019t check your conversations for open work.", true},
        {0, false, std::nullopt, "Ostrel checked only some of your conversations so far.", false, true},
        {2, false, std::nullopt, "2 open threads, ordered by what needs you next.", true},
    };
    for (const Case &c : cases) {
        KivDeskModel::Inputs inputs{.isAnalyzingWork = c.analyzing,
                                    .workAnalysisFailed = c.failed,
                                    .workAnalysisIsPartial = c.partial,
                                    .discoveryProgress = c.progress};
        for (int i = 0; i < c.items; ++i)
            inputs.visibleWorkItems.push_back(workItem("I" + std::to_string(i)));
        EXPECT_EQ(deskOf(inputs).subtitleText(), c.subtitle);
    }
}

TEST(KivDeskModelTest, AnalysisDetailTellsTheProgress) {
    EXPECT_EQ(deskOf({.discoveryProgress = KivDeskModel::Progress{3, 7}}).analysisDetailText(),
              "Analyzed 3 of 7 groups of conversations \u2014 busiest threads first.");
    EXPECT_EQ(deskOf({}).analysisDetailText(),
              "Ostrel is connecting recent messages and checking what is still open.");
}

// A missing footnote in a row means that no card is expected. The age is in seconds, so 300 reads
// as five minutes and 86400 as yesterday. While a scan runs the age gives way to the note that the
// brief is being refreshed.
TEST(KivDeskModelTest, BriefCardShowsOnlyWithActions) {
    struct Case {
        const char *name;
        int items;
        bool analyzing;
        double age;
        std::optional<std::string> footnote;
    } cases[] = {
        {"fresh", 1, false, 300, "Updated 5 minutes ago"},
        {"a day old", 1, false, 86400, "Updated yesterday"},
        {"while analysing", 1, true, 300, "Previous brief \u00B7 refreshing now"},
        {"no actions", 0, false, 300, std::nullopt},
    };
    for (const Case &c : cases) {
        KivDeskModel::Inputs inputs{.isAnalyzingWork = c.analyzing};
        for (int i = 0; i < c.items; ++i)
            inputs.visibleWorkItems.push_back(workItem("I" + std::to_string(i)));
        inputs.brief = briefOf({});
        inputs.brief->generatedAt = kNow.adding(-c.age);
        auto card = deskOf(inputs).briefCard();
        ASSERT_EQ(card.has_value(), c.footnote.has_value()) << c.name;
        if (card) {
            EXPECT_EQ(card->footnote, *c.footnote) << c.name;
            EXPECT_EQ(card->headline, "Jordan first") << c.name;
        }
    }
}

// The demo text is built from the sample contacts found among the items, not from the brief passed
// in. In the first row contact 1 leads the headline although its item is second in the list. When
// none of the three named contacts is there, the first item's title serves as headline and the
// detail stays empty; with no items there is no headline and no card.
TEST(KivDeskModelTest, DemoBriefNamesTheSampleContacts) {
    const std::string first(KivSampleNames::contact(1).firstName);
    const std::string second(KivSampleNames::contact(2).firstName);
    const std::string third(KivSampleNames::contact(3).firstName);
    // Copies the handle into a string, so the items are matched by the sample contacts' own
    // handles and no number is written out here.
    auto of = [](std::size_t n) { return std::string(KivSampleNames::contact(n).handle); };
    struct Case {
        std::vector<KivDeskModel::Item> items;
        std::optional<std::string> headline;
        std::string detail;
    } cases[] = {
        {{workItem("X", of(3), "Plan"), workItem("Y", of(1)), workItem("Z", of(2))},
         first + " first \u2014 the deck has a 3pm deadline.",
         third + "\u2019s training plan is already due. " + second +
             "\u2019s offer call can wait until midday."},
        {{workItem("X", of(5), "Book the venue")}, "Book the venue first.", ""},
        {{}, std::nullopt, ""},
    };
    for (const Case &c : cases) {
        KivDeskModel desk = deskOf({.visibleWorkItems = c.items, .brief = briefOf({}), .isDemoMode = true});
        EXPECT_EQ(desk.demoBriefHeadline(), c.headline);
        EXPECT_EQ(desk.demoBriefDetail(), c.detail);
        auto card = desk.briefCard();
        ASSERT_EQ(card.has_value(), c.headline.has_value());
        if (card) {
            EXPECT_EQ(card->footnote, "Sample workspace");
        }
    }
}

// The rows turn the flags off one at a time, so each shows which state wins over those after it.
// With an item listed there is no empty card at all, and the partial scan is told by a note
// instead.
TEST(KivDeskModelTest, EmptyCardPrefersRunningThenFailedThenPartial) {
    struct Case {
        int items;
        bool analyzing, failed, partial;
        KivDeskModel::EmptyCard card;
        bool note;
    } cases[] = {
        {0, true, true, true, KivDeskModel::EmptyCard::analyzing, false},
        {0, false, true, true, KivDeskModel::EmptyCard::failed, false},
        {0, false, false, true, KivDeskModel::EmptyCard::partial, false},
        {0, false, false, false, KivDeskModel::EmptyCard::clear, false},
        {1, false, false, true, KivDeskModel::EmptyCard::none, true},
    };
    for (const Case &c : cases) {
        KivDeskModel::Inputs inputs{.isAnalyzingWork = c.analyzing};
        for (int i = 0; i < c.items; ++i)
            inputs.visibleWorkItems.push_back(workItem("I" + std::to_string(i)));
        KivDeskModel desk = deskOf(inputs);
        // Failed and partial are handed over as arguments here, while the running scan and the
        // items come from the inputs.
        EXPECT_EQ(desk.emptyCard(c.failed, c.partial), c.card);
        EXPECT_EQ(desk.showsPartialNote(c.partial), c.note);
    }
}

} // namespace
} // namespace lumora
