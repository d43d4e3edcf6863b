// Relationships: who is on the People list, whose history is established, who is quiet, the
// overview counts, display names and the Agent page's starter questions.
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include <gtest/gtest.h>

namespace {

using lumora::test::AppStateEnv;
using lumora::test::item;
using lumora::test::thread;
using Filter = KivAppState::RelationshipFilter;
using Relationship = KivAppState::Relationship;
using lumora::test::handles;

// Both the filter and the search are set on each call because they stay in the state between
// calls. Leaving out the search clears the one from the call before, so calls on the same state
// don't influence each other.
std::vector<std::string> peopleList(KivAppState &state, Filter filter, const std::string &search = "") {
    state.setRelationshipFilter(filter);
    state.setRelationshipSearch(search);
    return handles(state.relationships());
}

// Membership is checked at two levels. allRelationships() drops the thread without messages and
// the private channel, but keeps the one-way and short-code handles. The People list then drops
// those two as well, unless a search text is set. That is how five threads become three
// relationships and one person.
TEST(AppStateRelationships, OneWayAndSpamHandlesStayOffThePeopleListButSearchFindsThem) {
    AppStateEnv env;
    auto state = env.make();
    state->setThreads({thread("+15550001", env.now, 3, 0, 1, "Olga Oneway"), // received only
                       thread("12345", env.now, 5, 5, 2, "Short Code"),      // likely spam
                       thread("+15550003", env.now, 2, 2, 3, "Bea Both"),    // both ways
                       thread("+15550004", env.now, 0, 0, 1, "Empty"),       // no messages
                       thread("me@x.com", env.now, 2, 2, 1, "Me")});         // private channel
    state->setPrivateChannelHandleIDs({"me@x.com"});
    state->setNames({{"12345", "Short Code"}});
    EXPECT_EQ(handles(state->allRelationships()),
              (std::vector<std::string>{"+15550001", "12345", "+15550003"}));
    EXPECT_EQ(peopleList(*state, Filter::all), std::vector<std::string>{"+15550003"});
    // The search text is trimmed and compared without regard to case, so "  OLGA " finds "Olga
    // Oneway" although her thread is one-way and the same filter without a search hides it.
    EXPECT_EQ(peopleList(*state, Filter::all, "  OLGA "), std::vector<std::string>{"+15550001"});
    // None of the three names contains "hi", so this match has to come from something else in the
    // threads. The order also differs from allRelationships(): 12345 with 10 messages, then 4,
    // then 3.
    EXPECT_EQ(peopleList(*state, Filter::all, "hi"),
              (std::vector<std::string>{"12345", "+15550003", "+15550001"}));
    EXPECT_EQ(peopleList(*state, Filter::all, "5550001"),
              std::vector<std::string>{}); // the handle is not searched
    // A search of nothing but whitespace counts as no search. It gives the normal People list
    // instead of bringing back the one-way and short-code handles.
    EXPECT_EQ(peopleList(*state, Filter::all, " \n"), std::vector<std::string>{"+15550003"});
    EXPECT_EQ(peopleList(*state, Filter::groups), std::vector<std::string>{});
    // The overview counts people, not relationships: 1 here, while allRelationships() has 3.
    EXPECT_EQ(state->relationshipOverview().relationshipCount, 1);
}

// Muting has two opposite effects on a short code. It puts 12345 on the People list, where the
// test before kept it off without a search, and it keeps the handle out of the lists that ask for
// attention. 12345 has an open item and 40 days of silence, so without the mute rule it would be a
// candidate for both needsYou and quiet.
TEST(AppStateRelationships, AMutedSpamHandleIsAPersonOutOfNeedsYouAndQuiet) {
    AppStateEnv env;
    auto state = env.make();
    state->setThreads({thread("12345", env.now, 40, 40, 40), thread("+15550002", env.now, 20, 20, 40),
                       thread("+15550003", env.now, 1, 1, 2)});
    state->setAllWorkItems(
        {item("reply-1", "12345", "Answer", env.now), item("reply-2", "+15550003", "Call", env.now)});
    state->setMuted("12345", true);
    // The muted handle comes last although it has the most messages, 80 against 40 and 2, so
    // muting outweighs volume in the order.
    EXPECT_EQ(peopleList(*state, Filter::all), (std::vector<std::string>{"+15550002", "+15550003", "12345"}));
    EXPECT_EQ(peopleList(*state, Filter::needsYou), std::vector<std::string>{"+15550003"});
    EXPECT_EQ(peopleList(*state, Filter::quiet), std::vector<std::string>{"+15550002"});
    // The personal filter holds the muted handle and neither of the two ordinary people.
    EXPECT_EQ(peopleList(*state, Filter::personal), std::vector<std::string>{"12345"});
    EXPECT_EQ(handles(state->quietRelationships()), std::vector<std::string>{"+15550002"});
    EXPECT_EQ(state->relationshipOverview().quietCount, 1);
}

// There are two ways to be established: enough messages, or something the user attached to the
// handle, which can be a note, a primary group or a place on a saved list. Each handle in the
// table exercises one rule or one near miss, so a changed threshold shows up as a single failing
// row.
TEST(AppStateRelationships, EstablishedHistoryNeedsThirtyMessagesFiveEachWayOrAnAttachment) {
    AppStateEnv env;
    auto state =
        lumora::test::makeWithNotes(env, {{"+1555note", " remembers the dog "}, {"+1555blank", " \n"}});
    // The dispositions are copied, changed and set back whole, so whatever the state already holds
    // in them survives the two additions.
    auto d = state->dispositions();
    d.primaryGroupByHandle["+1555group"] = "0F8C7D2E-5B1A-4C3D-9E8F-000000000001";
    d.savedSmartLists.push_back({"1F8C7D2E-5B1A-4C3D-9E8F-000000000001", "VIP", "vip",
                                 std::vector<std::string>{"+1555list"}, env.now});
    state->setDispositions(d);
    struct Case {
        const char *handle;
        int received, sent;
        bool established;
    };
    // 25 + 5 = 30 just passes and 24 + 5 = 29 just fails. 26 + 4 and 4 + 26 reach 30 too, but have
    // under five messages in one direction. The attached handles have a single message, so their
    // result can't come from the counts. A note of whitespace is no attachment.
    const Case cases[] = {{"+1555plain", 25, 5, true},    {"+1555short", 24, 5, false},
                          {"+1555fewsent", 26, 4, false}, {"+1555fewrecv", 4, 26, false},
                          {"+1555note", 1, 0, true},      {"+1555blank", 1, 0, false},
                          {"+1555group", 0, 1, true},     {"+1555list", 1, 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.handle);
        // setThreads replaces the threads of the previous round, which is why exactly one
        // relationship is expected below. The lookup goes through allRelationships() because the
        // People list would leave out one-way handles such as "+1555note".
        state->setThreads({thread(c.handle, env.now, c.received, c.sent)});
        const auto all = state->allRelationships();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(state->isEstablishedRelationship(all[0]), c.established);
    }
}

// The cut-off is pinned from both sides with equal message counts: 30 days of silence is still in
// touch, 31 days is quiet. "earlier" has been silent longer, 45 days, but is not listed as quiet.
// It has two messages and open items, where "+15550002" has 40 messages and none.
TEST(AppStateRelationships, ThirtyDaysExactlyIsTouchedAndNotQuiet) {
    AppStateEnv env;
    auto state = env.make();
    auto edge = thread("+15550001", env.now, 20, 20, 30);
    auto quiet = thread("+15550002", env.now, 20, 20, 31);
    auto earlier = thread("+15550003", env.now, 1, 1, 45); // spoke in the 30 days before
    // The one-way handle has the most recent messages and an item of its own, r4, so an overview
    // that counted every relationship would give different numbers.
    state->setThreads({edge, quiet, earlier, thread("+1555oneway", env.now, 3, 0, 1)});
    state->setAllWorkItems({item("r1", "+15550003", "A", env.now), item("r2", "+15550003", "B", env.now),
                            item("r3", "+15550003", "C", env.now), item("r4", "+1555oneway", "D", env.now)});
    EXPECT_EQ(handles(state->quietRelationships()), std::vector<std::string>{"+15550002"});
    const auto overview = state->relationshipOverview();
    // Three people are counted, since "+1555oneway" is left out, and one of them is quiet. The two
    // 30-day windows are looked at separately in the next test.
    EXPECT_EQ(overview, (KivAppState::RelationshipOverview{3, 1, 3, 2, 1}));
}

// The 30 days before the last 30 count whoever wrote in them: read again as the clock passes each
// cut-off, and with the clock before the thread's last message.
TEST(AppStateRelationships, ThePreviousThirtyDaysFollowTheClock) {
    AppStateEnv env;
    const brevane::Date start = env.now;
    auto state = env.make();
    brevane::ContactThread spread{"+15550001", std::nullopt, std::nullopt, {}};
    // The 45-day message gets the opposite flag from the other two. The thread therefore runs both
    // ways and counts as a person, and the earlier window rests on a message from the other side
    // than the latest one.
    for (const double age : {100.0, 45.0, 10.0})
        spread.messages.push_back(lumora::test::message(start, age, age == 45.0));
    // The threads are set once, before the loop. After that just the clock moves, so an overview
    // kept from the first read would fail the later rows.
    state->setThreads({spread});
    const double day = brevane::kSecondsPerDay;
    struct Case {
        const char *name;
        double offset; // from the start, in seconds
        std::int64_t last30, previous30;
    };
    // The ages shift with the offset. At 15 days and a second they are about 115, 60 and 25, and
    // the middle one has just left the earlier window. At 20 days and a second the 10-day message
    // is just past 30 and moves into that window. At -45 days the ages are 55, 0 and -35, so one
    // message lies in the future and the person still counts once in each window.
    const Case cases[] = {
        {"ages 100, 45, 10", 0, 1, 1},
        {"the 45-day message just past 60", 15 * day + 1, 1, 0},
        {"the last message just past 30", 20 * day + 1, 0, 1},
        {"the clock before the last message", -45 * day, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each offset is added to the saved start and not to the current clock, so the rows don't
        // build on each other and can be reordered.
        env.now = start.adding(c.offset);
        const auto overview = state->relationshipOverview();
        EXPECT_EQ(overview.touchedLast30Days, c.last30);
        EXPECT_EQ(overview.touchedPrevious30Days, c.previous30);
    }
}

// The order is the names entry, then the fallback, then something made from the handle. An entry
// that exists but shows nothing skips the fallback and goes straight to the handle. A phone number
// is cut to its last four digits, an address to the part before the "@", and a short code stays as
// it is.
TEST(AppStateRelationships, DisplayNameRule) {
    AppStateEnv env;
    auto state = env.make();
    state->setNames({{"+15550001", "Anna"}, {"+15550002", ""}, {"+15550003", " \u200B\u0301 "}});
    struct Case {
        std::string handle;
        std::optional<std::string> fallback;
        std::string expected;
    };
    const Case cases[] = {
        {"+15550001", "Thread name", "Anna"},
        {"+15550002", "Thread name", "\u2022\u2022\u2022 0002"}, // an empty names entry hides the fallback
        {"+15559999", "Thread name", "Thread name"},
        // A name that draws nothing is no name: spaces, zero-width characters, lone marks.
        {"+15550003", "Thread name", "\u2022\u2022\u2022 0003"},
        {"+15559998", "\u2800\u200D\u202E", "\u2022\u2022\u2022 9998"},
        {"+15559997", "\u0308\u0308", "\u2022\u2022\u2022 9997"},
        {"user@x.com", "", "user"},
        {"+15551234567", std::nullopt, "\u2022\u2022\u2022 4567"},
        // A short code reads whole, in the digits it is written in.
        {"\u0661\u0662\u0663\u0664\u0665", std::nullopt, "\u0661\u0662\u0663\u0664\u0665"},
        {"123", std::nullopt, "123"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(state->displayName(c.handle, c.fallback), c.expected) << c.handle;
}

// The questions depend on who is waiting for an answer. Without threads there are two general
// ones. With an open item, two about that person come first and one general question follows.
TEST(AppStateRelationships, StarterQuestions) {
    AppStateEnv env;
    auto state = env.make();
    // Lines flagged outside() get a visible suffix, so one comparison of strings covers both the
    // wording and the flag. The questions that carry a person's name have it, the fixed ones
    // don't.
    const auto texts = [](const std::vector<brevane::text::Line> &lines) {
        std::vector<std::string> out;
        for (const auto &line : lines)
            out.push_back(line.text() + (line.outside() ? " (outside)" : ""));
        return out;
    };
    EXPECT_EQ(texts(state->suggestedAgentQuestions()),
              (std::vector<std::string>{"Who am I letting slip?", "Build a list of everyone I owe a reply"}));
    state->setThreads(
        {thread("+15550001", env.now, 2, 2, 1, "Bea"), thread("+15550002", env.now, 2, 2, 5, "Cy")});
    state->setAllWorkItems({item("r1", "+15550002", "Call", env.now)});
    state->setNames({{"+15550002", "Cyrus"}});
    // The open item decides who is named: Bea wrote more recently, 1 day against 5, but has
    // nothing waiting. "Cyrus" shows that the names entry wins over the thread's own "Cy".
    EXPECT_EQ(texts(state->suggestedAgentQuestions()),
              (std::vector<std::string>{"Draft my reply to Cyrus (outside)", "Catch me up on Cyrus (outside)",
                                        "Who am I letting slip?"}));
    const auto demo = env.make({"--demo"})->suggestedAgentQuestions();
    ASSERT_EQ(demo.size(), 3u);
    EXPECT_EQ(demo.front().text(), "Where is there hidden momentum across my network?");
    EXPECT_EQ(demo.back().text(), "Build a list of brand partners worth re-engaging");
}

} // namespace
