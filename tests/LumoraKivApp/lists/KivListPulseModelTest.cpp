// The keep-in-touch band of a list: its summary line, the gone-quiet rows and the rhythm picker.
#include "tests/LumoraKivApp/lists/ListSheetsState.hpp"

#include "LumoraKivApp/lists/KivListPulseModel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lumora::test::ListSheetsState;
using lumora::test::SheetPerson;
using Quiet = KivListPulseModel::QuietMember;

namespace {

// Ties a model to a state of its own. env comes first so that it outlives the model, which holds
// on to that state.
struct Pulse {
    ListSheetsState env;
    KivListPulseModel model;
    Pulse() { model.setAppState(&env.state()); }

    // Gives the state its people, then makes the same people the list's members, in the same
    // order. That order decides ties between equally quiet members.
    void members(const std::vector<SheetPerson> &people) {
        env.set(people);
        std::vector<std::string> handles;
        for (const auto &p : people)
            handles.push_back(p.handle);
        model.setMembers(handles);
    }
    // Keeps the model's own order, so comparing with a vector checks the sorting as well as the
    // choice of members.
    std::vector<std::string> listed() const {
        std::vector<std::string> handles;
        for (const auto &member : model.quietMembers())
            handles.push_back(member.handleID);
        return handles;
    }
};

// Builds h0 to h11. The first two have been quiet for the given number of days and the rest for
// one day. h3 has two open items and h5 has one, which is the "3 outstanding" in the cases.
std::vector<SheetPerson> twelve(int quietDaysOfFirstTwo) {
    std::vector<SheetPerson> people;
    for (int i = 0; i < 12; ++i)
        people.push_back(
            {"h" + std::to_string(i), i < 2 ? quietDaysOfFirstTwo : 1, i == 3 ? 2 : (i == 5 ? 1 : 0)});
    return people;
}

} // namespace

TEST(ListPulse, StatLineAndQuietRows) {
    struct Case {
        const char *name;
        std::vector<SheetPerson> people;
        const char *line;
        std::vector<std::string> listed;
    };
    // The values after a handle are days quiet, open items, whether there is a thread, whether it
    // is empty, and whether it is muted. Two limits apply: the summary counts members from 30
    // days, the rows take them from 14. So at 29 days h0 and h1 are listed though the summary
    // leaves them out. In the last case b, d, e and g reach 30, giving 4 quiet, and the rows add a
    // at 20 but stop at five, dropping c and f.
    const std::vector<Case> cases{
        {"twelve, two quiet",
         twelve(30),
         "12 people \u00B7 3 outstanding \u00B7 2 quiet 30+ days",
         {"h0", "h1"}},
        {"twelve, none quiet 30", twelve(29), "12 people \u00B7 3 outstanding", {"h0", "h1"}},
        {"one member, nothing open", {{"a"}}, "1 people \u00B7 0 outstanding", {}},
        {"no member", {}, "0 people \u00B7 0 outstanding", {}},
        {"14 listed, 13 not", {{"a", 13}, {"b", 14}}, "2 people \u00B7 0 outstanding", {"b"}},
        {"muted 40 days counted, not listed",
         {{"a", 40, 0, true, false, true}},
         "1 people \u00B7 0 outstanding \u00B7 1 quiet 30+ days",
         {}},
        {"no thread, empty thread",
         {{"a", 50, 0, false}, {"b", 50, 0, true, true}},
         "2 people \u00B7 0 outstanding",
         {}},
        {"seven quiet: five longest, ties in member order",
         {{"a", 20}, {"b", 60}, {"c", 15}, {"d", 40}, {"e", 40}, {"f", 14}, {"g", 30}},
         "7 people \u00B7 0 outstanding \u00B7 4 quiet 30+ days",
         {"b", "d", "e", "g", "a"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new state and model for each case, so nothing carries over from the one before.
        Pulse pulse;
        pulse.members(c.people);
        EXPECT_EQ(pulse.model.statLine(), c.line);
        EXPECT_EQ(pulse.listed(), c.listed);
    }
}

// The band follows new threads and work: a member whose thread arrives later, one whose thread
// changed place, and the open items moving with them; one change notifies once.
TEST(ListPulse, FollowsTheThreadsAndWorkAsTheyChange) {
    Pulse pulse;
    pulse.members({{"a", 40, 1}, {"b", 1}});
    // c is a member without a thread: it raises the count to 3 people but is neither quiet nor
    // listed.
    pulse.model.setMembers({"a", "b", "c"});
    EXPECT_EQ(pulse.model.statLine(), "3 people \u00B7 1 outstanding \u00B7 1 quiet 30+ days");
    EXPECT_EQ(pulse.listed(), std::vector<std::string>{"a"});
    int changes = 0;
    // Connected after the setup, so the count covers just the change that follows.
    QObject::connect(&pulse.model, &KivListPulseModel::changed, [&changes] { ++changes; });
    pulse.env.state().setAllWorkItems({});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pulse.model.statLine(), "3 people \u00B7 0 outstanding \u00B7 1 quiet 30+ days");

    // The threads arrive in another order and with new ages, and setMembers is not called again,
    // so the model has to follow the state by itself. Now c at 50 days is the one past 30, while b
    // at 20 is listed after it and a at 1 drops out.
    pulse.env.set({{"c", 50, 2}, {"b", 20}, {"a", 1}});
    EXPECT_EQ(pulse.model.statLine(), "3 people \u00B7 2 outstanding \u00B7 1 quiet 30+ days");
    EXPECT_EQ(pulse.listed(), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(pulse.model.quietMembers()[0], (Quiet{"c", "Name c", 50, 2}));
}

TEST(ListPulse, RowCarriesNameDaysAndEveryOpenItem) {
    Pulse pulse;
    pulse.members({{"a", 21, 3}});
    EXPECT_EQ(pulse.model.quietMembers(), (std::vector<Quiet>{{"a", "Name a", 21, 3}}));
    const auto rows = pulse.model.quietMemberRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toMap()["days"], QStringLiteral("21d"));
    EXPECT_EQ(rows[0].toMap()["outstanding"], QStringLiteral("3 outstanding"));
    // The limit is inclusive: 21 quiet days count for quietCount(21) and not for quietCount(22).
    EXPECT_EQ(pulse.model.quietCount(21), 1);
    EXPECT_EQ(pulse.model.quietCount(22), 0);
}

// The rhythm is kept per list, under the key given to setListKey, and a key without an entry reads
// as 0.
TEST(ListPulse, RhythmIsStoredUnderTheListKey) {
    Pulse pulse;
    const std::string key = std::string("group:") + ListSheetsState::kGroupA;
    pulse.model.setListKey(QString::fromStdString(key));
    EXPECT_EQ(pulse.model.cadence(), 0);
    // The second round shows that a new rhythm replaces the old one. Both the state in memory and
    // the written JSON are checked, since either could lag behind the other.
    for (const int days : {30, 90}) {
        pulse.model.setCadence(days);
        EXPECT_EQ(pulse.env.state().dispositions().keepInTouch.at(key), days);
        EXPECT_EQ(pulse.env.written()["keepInTouch"][key], days);
        EXPECT_EQ(pulse.model.cadence(), days);
    }
    // Zero means no rhythm, so the entry is removed from memory and from the written JSON instead
    // of being stored as 0.
    pulse.model.setCadence(0);
    EXPECT_FALSE(pulse.env.state().dispositions().keepInTouch.contains(key));
    EXPECT_FALSE(pulse.env.written()["keepInTouch"].contains(key));
    EXPECT_EQ(pulse.model.cadence(), 0);
}

TEST(ListPulse, OpenButtonOpensTheConversationEmpty) {
    Pulse pulse;
    std::vector<std::string> links;
    // Keeps the links instead of opening them, and returns true as a successful open would.
    pulse.env.state().openLink = [&links](const std::string &link) {
        links.push_back(link);
        return true;
    };
    pulse.model.openConversation(QStringLiteral("+15550100111"));
    // The expected link comes from the state's own openMessages with empty text, so the test does
    // not repeat the link format. Equal links mean the button adds no draft.
    pulse.env.state().openMessages("+15550100111", "");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], links[1]);
}
