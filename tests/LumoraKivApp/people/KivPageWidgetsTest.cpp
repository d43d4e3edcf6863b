// The page widgets' rules: the twelve monthly counts and bar heights, the back action and the
// keep-in-touch rhythm choices.
#include "LumoraKivApp/people/KivActivityBars.hpp"
#include "LumoraKivApp/people/KivPageWidgetsModel.hpp"
#include "tests/LumoraKivApp/people/PeopleTestState.hpp"

#include <gtest/gtest.h>

namespace {

namespace Bars = lumora::KivActivityBars;
using lumora::test::PeopleTestState;

// Only the date differs between cases. The false marks the message as not the user's own.
brevane::RawMessage at(brevane::Date date) { return brevane::RawMessage{date, false, "hi", true}; }

// The index is 11 minus the whole calendar months between the message and now. From February 15 at
// 10:00 to March 15 at 10:00 is one month, so 11 - 1 = 10, while February 16 falls short of a
// month and stays in 11. Clocks go forward in New York between those dates, so a month counted in
// fixed seconds would come out an hour short and land in 11.
TEST(ActivityBars, MonthsAreWholeCalendarMonthsBackFromNow) {
    const brevane::Calendar calendar("America/New_York");
    const brevane::Date now = calendar.date(2026, 3, 15, 10, 0);
    const struct {
        const char *name;
        brevane::Date date;
        int index; // -1: not counted
    } cases[] = {
        {"minutes old", now.adding(-300), 11},
        {"one day short of a month", calendar.date(2026, 2, 16, 10, 0), 11},
        {"one month", calendar.date(2026, 2, 15, 10, 0), 10},
        {"twelve months exactly", calendar.date(2025, 3, 15, 10, 0), -1},
        {"a day newer than twelve months", calendar.date(2025, 3, 16, 10, 0), 0},
        {"less than a month ahead", calendar.date(2026, 4, 10, 10, 0), 11},
        {"a month ahead", calendar.date(2026, 4, 15, 10, 0), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::int64_t, 12> expected{};
        // A case of -1 leaves the expected array all zero, so a message out of range has to be
        // dropped, not moved into the first or last bar.
        if (c.index >= 0) expected[static_cast<std::size_t>(c.index)] = 1;
        EXPECT_EQ(Bars::buckets({at(c.date)}, now, calendar), expected);
    }
}

TEST(ActivityBars, HeightsScaleToThePeakWithAStubForEmptyMonths) {
    std::array<std::int64_t, 12> counts{};
    // With no messages the peak is zero, and every bar still has to come out as the stub of 4.
    EXPECT_EQ(Bars::heights(counts), (std::array<double, 12>{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}));
    counts[0] = 10;
    counts[5] = 1;
    counts[11] = 3;
    // The peak of 10 takes the full 40 and the others scale to it: 3 gives 3 / 10 * 40 = 12, and 1
    // gives 4, the same as the stub.
    const auto heights = Bars::heights(counts);
    EXPECT_DOUBLE_EQ(heights[0], 40);
    EXPECT_DOUBLE_EQ(heights[5], 4);
    EXPECT_DOUBLE_EQ(heights[11], 12);
    EXPECT_DOUBLE_EQ(heights[3], 4);
}

TEST(ActivityBars, TheModelFillsTheLastBarInFullAccent) {
    PeopleTestState people;
    KivActivityBarsModel model;
    model.setAppState(&people.state());
    model.setHandleID("+1000a");
    auto bars = model.bars();
    ASSERT_EQ(bars.size(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_DOUBLE_EQ(bars[i].toMap()["height"].toDouble(), 4);
        EXPECT_DOUBLE_EQ(bars[i].toMap()["fill"].toDouble(), i == 11 ? 1.0 : 0.1);
    }
    // Nothing is called on the model after this, so bars() has to follow the state's threads. The
    // single message is its own peak and fills the last bar to 40.
    people.state().setThreads(
        {brevane::ContactThread{"+1000a", std::nullopt, std::nullopt, {at(people.env.now.adding(-120))}}});
    bars = model.bars();
    EXPECT_DOUBLE_EQ(bars[11].toMap()["height"].toDouble(), 40);
    EXPECT_DOUBLE_EQ(bars[10].toMap()["height"].toDouble(), 4);
}

TEST(PageWidgets, BackClearsTheDetailAndKeepsTheTab) {
    PeopleTestState people;
    people.state().setTab(KivAppState::Tab::contacts);
    people.state().setDetail(KivAppState::Detail{KivAppState::PersonDetail{"+1000a"}});
    KivBackBarModel back;
    // Set by name through Qt's property system, so appState has to be a declared property. An
    // undeclared name would only add a dynamic property and leave back() without a state.
    back.setProperty("appState", QVariant::fromValue(&people.state()));
    back.back();
    EXPECT_FALSE(people.state().detail().has_value());
    EXPECT_EQ(people.state().tab(), KivAppState::Tab::contacts);
}

TEST(PageWidgets, RhythmChoicesStoreNothingThirtyOrNinetyDays) {
    PeopleTestState people;
    KivRhythmModel rhythm;
    rhythm.setAppState(&people.state());
    rhythm.setKey("person:+1000a");
    // Looks the key up afresh on each call. A missing entry, not a zero, is what "no rhythm"
    // means.
    const auto stored = [&]() -> std::optional<std::int64_t> {
        const auto &map = people.state().dispositions().keepInTouch;
        const auto found = map.find("person:+1000a");
        return found == map.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
    };
    EXPECT_EQ(rhythm.currentIndex(), 0);
    const struct {
        int choice;
        std::optional<std::int64_t> days;
    } cases[] = {{1, 30}, {2, 90}, {0, std::nullopt}};
    for (const auto &c : cases) {
        rhythm.choose(c.choice);
        EXPECT_EQ(stored(), c.days);
        EXPECT_EQ(rhythm.currentIndex(), c.choice);
    }
    // 45 days is a valid stored rhythm that matches no choice, so no choice is shown as selected.
    people.state().setKeepInTouch("person:+1000a", 45);
    EXPECT_EQ(rhythm.currentIndex(), -1);
}

} // namespace
