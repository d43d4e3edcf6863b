// List requests answered locally: groups named in the request, the parsed intents over the
// relationships, work and reminders, and saving an answer as a list.
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include "LumoraKivApp/state/KivSmartListMatch.hpp"

#include <gtest/gtest.h>

namespace {

using lumora::KivGroupAccent;
using lumora::test::AppStateEnv;
using lumora::test::handles;
using lumora::test::item;
using lumora::test::thread;

// A request can hold a group's name as well as words the parser knows, such as "quiet". The group
// is looked for first, ignoring case, and its members become the answer; the parser only sees
// requests that name no group.
TEST(AppStateAnswers, AGroupNamedInTheRequestWinsOverTheParser) {
    AppStateEnv env;
    auto state = env.make();
    state->setThreads({thread("+15550001", env.now, 2, 2), thread("+15550002", env.now, 2, 2, 2)});
    state->createGroup("Investors", "star", KivGroupAccent::ocean);
    // The clock moves on so that the two groups have different creation times. Both names occur in
    // the request below, and age decides between them, not the longer match.
    env.now = env.now.adding(1);
    state->createGroup("Quiet Investors", "star", KivGroupAccent::ocean);
    auto d = state->dispositions();
    // Date 0 makes this the oldest group of the three, so if a blank name counted as found in
    // every request, it would win the oldest-first choice and the title check would fail.
    d.relationshipGroups.push_back({"0F8C7D2E-5B1A-4C3D-9E8F-000000000009", "  ", "star",
                                    KivGroupAccent::ocean, std::nullopt,
                                    brevane::Date{0}}); // blank: matches no request
    // Only one of the two threads is put in a group, so an answer that ignored membership would
    // show up as an extra contact.
    d.primaryGroupByHandle["+15550002"] = d.relationshipGroups[0].id;
    state->setDispositions(d);

    const auto answer = state->answerAgent("  my QUIET investors who need replies \n");
    // The stored query loses its outer spaces and newline but keeps the user's capitals.
    EXPECT_EQ(answer.query, "my QUIET investors who need replies");
    EXPECT_EQ(answer.title, "Investors"); // the older group
    EXPECT_EQ(handles(answer.contacts), std::vector<std::string>{"+15550002"});
    EXPECT_TRUE(answer.canSave);
    EXPECT_FALSE(answer.isIntelligent);
    EXPECT_EQ(answer.summary,
              "1 contact is in this relationship group. It updates whenever Ostrel refreshes Messages.");

    // A request of spaces alone still gets an answer object, with a title to show, no contacts and
    // saving turned off.
    const auto nothing = state->answerAgent("   ");
    EXPECT_EQ(nothing.title, "I couldn't build that list yet");
    EXPECT_FALSE(nothing.canSave);
    EXPECT_TRUE(nothing.contacts.empty());
    // No group is named here, so the parser answers. Finding nobody is still a valid live view,
    // with its own summary wording and the plural for zero.
    EXPECT_EQ(state->answerAgent("quiet for 90 days").summary,
              "0 contacts match this live view. It updates whenever Ostrel refreshes Messages.");

    // A saved list's card counts as its page lists.
    for (const char *query : {"  my QUIET investors who need replies \n", "   ", "quiet for 90 days"}) {
        // With no member handles given, the list is worked out from its query each time, so the
        // count and the page must read even a blank query alike.
        const lumora::KivSavedSmartList live{"1F8C7D2E-5B1A-4C3D-9E8F-000000000001",
                                             "List",
                                             query,
                                             std::nullopt,
                                             env.now,
                                             lumora::KivNamedBy::user};
        EXPECT_EQ(lumora::KivSmartListMatch::count(*state, live), state->contacts(live).size()) << query;
    }
}

TEST(AppStateAnswers, IntentsSelectOverAllRelationships) {
    AppStateEnv env;
    auto state = env.make();
    // The threads are not in order of recency, while the expected lists below run from the newest
    // message to the oldest, so the order is checked too.
    state->setThreads({thread("+1555edge", env.now, 1, 1, 30),    // last message exactly 30 days old
                       thread("+1555recent", env.now, 1, 0, 1),   // one-way: still matches
                       thread("+1555soon", env.now, 1, 1, 40),    // a reminder due within a day
                       thread("+1555later", env.now, 1, 1, 41)}); // a reminder due in two days
    state->setAllWorkItems(
        {item("q1", "+1555recent", "Send it", env.now, brevane::KivWorkQueue::Kind::request)});
    auto d = state->dispositions();
    d.reminders = {{"0F8C7D2E-5B1A-4C3D-9E8F-000000000001", "+1555soon", "Call", env.now.adding(86'400),
                    env.now, std::nullopt},
                   {"0F8C7D2E-5B1A-4C3D-9E8F-000000000002", "+1555later", "Call", env.now.adding(2 * 86'400),
                    env.now, std::nullopt}};
    state->setDispositions(d);
    struct Case {
        const char *request;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"quiet", {"+1555edge", "+1555soon", "+1555later"}},
        {"active 30 days", {"+1555recent", "+1555edge"}},
        {"new people this week", {"+1555recent"}},
        {"what do I owe", {"+1555recent", "+1555soon"}},
        {"requests", {"+1555recent"}},
        {"promises", {}},
        {"everyone", {"+1555recent", "+1555edge", "+1555soon", "+1555later"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(handles(state->answerAgent(c.request).contacts), c.expected) << c.request;
        const lumora::KivSavedSmartList live{"1F8C7D2E-5B1A-4C3D-9E8F-000000000001",
                                             "List",
                                             c.request,
                                             std::nullopt,
                                             env.now,
                                             lumora::KivNamedBy::user};
        EXPECT_EQ(lumora::KivSmartListMatch::count(*state, live), c.expected.size()) << c.request;
    }
}

TEST(AppStateAnswers, SavedListsAndTheirMembers) {
    AppStateEnv env;
    auto state = env.make();
    state->setThreads({thread("+15550001", env.now, 2, 2), thread("+15550002", env.now, 2, 2, 2)});
    const auto local = state->answerAgent("Everyone");
    state->saveSmartList(local);
    // This differs from the first request only in capitals and adds no second list, so three saves
    // leave one.
    state->saveSmartList(state->answerAgent("EVERYONE"));
    state->saveSmartList(state->answerAgent("hello")); // not savable
    ASSERT_EQ(state->dispositions().savedSmartLists.size(), 1u);
    const auto live = state->dispositions().savedSmartLists[0];
    EXPECT_EQ(live.name, "All contacts");
    // No members are stored for a locally parsed answer; its contacts are found again from the
    // query.
    EXPECT_EQ(live.memberHandleIDs, std::nullopt);
    EXPECT_EQ(handles(state->contacts(live)), (std::vector<std::string>{"+15550001", "+15550002"}));

    // An answer marked intelligent is saved with its handles, as its query can't simply be parsed
    // again. Dropping the last contact leaves +15550001 alone, which tells the stored members
    // apart from a fresh match on everyone.
    auto model = local;
    model.query = "people from the offsite";
    model.isIntelligent = true;
    model.contacts.pop_back();
    state->saveSmartList(model);
    const auto fixed = state->dispositions().savedSmartLists.back();
    EXPECT_EQ(fixed.memberHandleIDs, std::optional(std::vector<std::string>{"+15550001"}));

    // A handle named twice (after a merge) is listed once, at its first place.
    auto merged = fixed;
    // Four stored handles give two contacts: +1555gone has no thread and is skipped, and the
    // repeat is dropped. The stored order holds here, not recency, so +15550002 comes first.
    merged.memberHandleIDs = {"+15550002", "+1555gone", "+15550001", "+15550002"};
    EXPECT_EQ(handles(state->contacts(merged)), (std::vector<std::string>{"+15550002", "+15550001"}));
    for (const auto &list : {live, fixed, merged})
        EXPECT_EQ(lumora::KivSmartListMatch::count(*state, list), state->contacts(list).size()) << list.query;
}

// A list saved from an answer titled with a type's name keeps who named the type: a name
// drafted from messages stays outside text, the user's own stays theirs.
TEST(AppStateAnswers, ASavedListKeepsWhoNamedItsType) {
    for (const auto namedBy : {lumora::KivNamedBy::outside, lumora::KivNamedBy::user}) {
        SCOPED_TRACE(std::string(rawValue(namedBy)));
        // Each pass starts from a fresh environment, so the list saved for one value can't be
        // counted in the next.
        AppStateEnv env;
        auto state = env.make();
        state->setThreads({thread("+15550001", env.now, 2, 2)});
        auto d = state->dispositions();
        d.relationshipGroups.push_back({"0F8C7D2E-5B1A-4C3D-9E8F-000000000009", "Regatta crew", "star",
                                        KivGroupAccent::ocean, std::nullopt, env.now, namedBy});
        d.primaryGroupByHandle["+15550001"] = d.relationshipGroups[0].id;
        state->setDispositions(d);
        // The group's name inside a longer request is enough to select it, and the list takes the
        // group's own name, not the request's words.
        state->saveSmartList(state->answerAgent("Review my Regatta crew"));
        ASSERT_EQ(state->dispositions().savedSmartLists.size(), 1u);
        EXPECT_EQ(state->dispositions().savedSmartLists[0].name, "Regatta crew");
        // The value has to pass from the group through the answer to the saved list; a fixed
        // default would fail one of the two passes.
        EXPECT_EQ(state->dispositions().savedSmartLists[0].namedBy, namedBy);
    }
}

} // namespace
