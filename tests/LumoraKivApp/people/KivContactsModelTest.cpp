// The People tab's model without QML: which rows each search and scope keeps, their order and
// sections, the row texts, the overview figures and the row actions.
#include "LumoraKivApp/people/KivContactsModel.hpp"
#include "tests/LumoraKivApp/people/PeopleTestState.hpp"
#include "tests/support/ModelSignals.hpp"
#include "tests/support/ModelTester.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using lumora::test::handles;
using lumora::test::item;
using lumora::test::message;
using lumora::test::PeopleTestState;
using lumora::test::thread;
using Filter = KivAppState::RelationshipFilter;
namespace Rows = lumora::KivContactsRows;

// "title: id id | title: id" for the model's sections.
std::string layout(const KivContactsModel &model) {
    // A model without sections gives an empty string, which is what the tests for an empty page
    // compare with. The ids keep their prefix, "p-" for a person and "g-" for a group, so a layout
    // also tells the two kinds apart.
    std::string out;
    for (const auto &section : model.sectionValues()) {
        if (!out.empty()) out += " | ";
        out += section.title + ":";
        for (const auto &row : section.rows)
            out += " " + row.id();
    }
    return out;
}

// A model over a fresh state. The people are declared before the model, so the state is built
// first and outlives the model that points to it. The fixed locale keeps number grouping in the
// texts independent of the machine.
struct Page {
    Page() {
        model.setLocale("en_US");
        model.setAppState(&people.state());
    }
    KivAppState &state() { return people.state(); }
    PeopleTestState people;
    KivContactsModel model;
};

TEST(ContactsModel, AllScopeSplitsPeopleIntoTheFourSections) {
    Page page;
    auto &now = page.people.env.now;
    page.state().setThreads({thread("+15550100001", now, 1, 1, 1), thread("+15550100002", now, 1, 1, 3),
                             thread("+15550100003", now, 25, 5, 45), thread("+15550100004", now, 1, 1, 2),
                             thread("+15550100005", now, 1, 1, 45)});
    // Two items for one person still give one row under Needs you.
    page.state().setAllWorkItems(
        {item("w1", "+15550100001", "Send deck", now), item("w2", "+15550100001", "Call", now)});
    page.people.mute("+15550100004");
    // The fifth person, with two messages and 45 days of silence, is in no section: too slight a
    // history for Quiet and too old for In motion. The count below still says 5, so it covers
    // people the sections leave out.
    EXPECT_EQ(layout(page.model), "Needs you: p-+15550100001 | In motion: p-+15550100002 | Quiet: "
                                  "p-+15550100003 | Personal: p-+15550100004");
    EXPECT_EQ(page.model.relationshipCount().toStdString(), "5");
}

TEST(ContactsModel, ARowExactlyThirtyDaysOldIsStillInMotion) {
    Page page;
    auto &now = page.people.env.now;
    // Both have the same 30 messages, so age alone decides. The extra 0.00001 days is 0.864
    // seconds, enough to pass the limit, while exactly thirty days still belongs to In motion.
    page.state().setThreads(
        {thread("+15550100001", now, 25, 5, 30), thread("+15550100002", now, 25, 5, 30.00001)});
    EXPECT_EQ(layout(page.model), "In motion: p-+15550100001 | Quiet: p-+15550100002");
}

// Few messages, 45 days old: only a list, a fixed list or a memory note makes such a person
// established, and a one-way history listed at all.
TEST(ContactsModel, AQuietFewMessageHistoryIsShownOnlyWhenFiledListedOrNoted) {
    // Built without Page because the memory notes are handed over when the state is made.
    lumora::test::AppStateEnv env;
    auto state = lumora::test::makeWithNotes(env, {{"+1555note", "likes tea"}, {"+1555oneway", "met once"}});
    auto d = state->dispositions();
    d.primaryGroupByHandle["+1555filed"] = "0F8C7D2E-5B1A-4C3D-9E8F-000000000001";
    d.savedSmartLists.push_back({"1F8C7D2E-5B1A-4C3D-9E8F-000000000001", "VIP", "vip",
                                 std::vector<std::string>{"+1555listed"}, env.now});
    state->setDispositions(d);
    // The ages differ by a day each so that the order is certain, newest first. The plain thread
    // drops out for want of a list or note; of the two one-way threads, the one with a note stays
    // and the silent one goes.
    state->setThreads({thread("+1555plain", env.now, 1, 1, 41), thread("+1555filed", env.now, 1, 1, 42),
                       thread("+1555listed", env.now, 1, 1, 43), thread("+1555note", env.now, 1, 1, 44),
                       thread("+1555oneway", env.now, 2, 0, 45), thread("+1555silent", env.now, 2, 0, 46)});
    KivContactsModel model;
    model.setLocale("en_US");
    model.setAppState(state.get());
    EXPECT_EQ(layout(model), "Quiet: p-+1555filed p-+1555listed p-+1555note p-+1555oneway");
    state->setRelationshipFilter(Filter::quiet);
    EXPECT_EQ(layout(model), "Quiet: p-+1555filed p-+1555listed p-+1555note p-+1555oneway");
    // The state's own quiet list must agree with the page's rows. It holds bare handles, without
    // the "p-" prefix.
    EXPECT_EQ(handles(state->quietRelationships()),
              (std::vector<std::string>{"+1555filed", "+1555listed", "+1555note", "+1555oneway"}));
}

TEST(ContactsModel, ASearchFindsAOneWayThreadByItsLastMessage) {
    Page page;
    auto &now = page.people.env.now;
    auto oneWay = thread("+15550100006", now, 2, 0, 1);
    // The search looks at the newest message, which is the last in the vector.
    oneWay.messages.back().text = "the Wordsmith called";
    page.state().setThreads({thread("+15550100001", now, 1, 1, 1), oneWay});
    // The spaces around the word have to be dropped for this to match, since "Word" runs straight
    // on into "smith" in the message. A match inside a longer word counts.
    page.state().setRelationshipSearch("  Word ");
    EXPECT_EQ(layout(page.model), "Search results: p-+15550100006");
    // A search of nothing but white space counts as no search. The sections return, and the
    // one-way thread, which was found only by searching, is gone again.
    page.state().setRelationshipSearch(" \n");
    EXPECT_EQ(layout(page.model), "In motion: p-+15550100001");
}

TEST(ContactsModel, GroupsScopeShowsGroupRowsOnlyInGroupOrder) {
    Page page;
    auto &now = page.people.env.now;
    page.state().setThreads({thread("+15550100001", now, 1, 1, 1)});
    // The ages run against the expected order: chat1 is the oldest but leads through its open
    // work, and chat3 is the newest but comes last because it is muted. All three share one
    // section in this scope, and the person is left out.
    page.people.setGroups({page.people.group("chat1", 3, 1, 7200), page.people.group("chat2", 3, 1, 60),
                           page.people.group("chat3", 3, 1, 30)});
    page.state().setAllWorkItems({item("w1", "chat1", "Plan", now)});
    page.people.mute("chat3");
    page.state().setRelationshipFilter(Filter::groups);
    EXPECT_EQ(layout(page.model), "Group conversations: g-chat1 g-chat2 g-chat3");
}

TEST(ContactsModel, PersonalRowsSortAfterEveryOtherRowAndTiesGoNewestFirst) {
    Page page;
    auto &now = page.people.env.now;
    // The muted person's last message is 0.01 days old, about 14 minutes, so by age alone that row
    // would come first. Among the other two, two days goes before five.
    page.state().setThreads({thread("+15550100001", now, 1, 1, 5), thread("+15550100002", now, 1, 1, 2),
                             thread("+15550100009", now, 1, 1, 0.01)});
    page.people.mute("+15550100009");
    page.state().setRelationshipSearch("hi");
    EXPECT_EQ(layout(page.model), "Search results: p-+15550100002 p-+15550100001 p-+15550100009");
}

TEST(ContactsModel, APersonAndAGroupOfOneHandleAreTwoRows) {
    Page page;
    auto &now = page.people.env.now;
    page.state().setThreads({thread("+15550100010", now, 1, 1, 2)});
    page.people.setGroups({page.people.group("+15550100010", 3, 1, 60)});
    // The prefix keeps the ids different although the handle is the same. The group comes first
    // because it is a minute old and the person two days.
    EXPECT_EQ(layout(page.model), "In motion: g-+15550100010 p-+15550100010");
}

TEST(ContactsModel, QuietGroupsAreEstablishedAndOlderThanThirtyDays) {
    // Each pair of cases sits on either side of one limit. The age must be above thirty days, the
    // total at least 30, and each side must have written at least five: 25 of 30 mine leaves the
    // others 5 and passes, 26 leaves them 4 and fails.
    const struct {
        int total;
        int mine;
        double age;
        bool shown;
    } cases[] = {{30, 5, Rows::kThirtyDays, false},     {30, 5, Rows::kThirtyDays + 1, true},
                 {29, 5, Rows::kThirtyDays + 1, false}, {30, 4, Rows::kThirtyDays + 1, false},
                 {30, 25, Rows::kThirtyDays + 1, true}, {30, 26, Rows::kThirtyDays + 1, false}};
    for (const auto &c : cases) {
        // A new page for each case, so that no group or scope carries over.
        Page page;
        page.people.setGroups({page.people.group("chat", c.total, c.mine, c.age)});
        page.state().setRelationshipFilter(Filter::quiet);
        SCOPED_TRACE(std::to_string(c.total) + " messages, " + std::to_string(c.mine) + " mine");
        EXPECT_EQ(layout(page.model), c.shown ? "Quiet: g-chat" : "");
    }
}

// The one sort over people and groups agrees with the rule it stands for: the state's People list
// and the group rows, stable-sorted by sortKey. Equal keys are common here (same age, same work).
// An order kept across searches, scopes and a decision, as the page keeps it, gives the same rows.
TEST(ContactsModel, RowsAreTheStatesOrdersStableSortedBySortKey) {
    Page page;
    auto &now = page.people.env.now;
    // The ages are mostly one day and the groups below are given in seconds, where 86,400 is the
    // same day. That makes equal keys between people and groups as well as among people. The
    // eighth thread is one-way, so a search can bring in a row that the plain scope lacks.
    page.state().setThreads({thread("+15550100001", now, 3, 2, 1), thread("+15550100002", now, 20, 20, 1),
                             thread("+15550100003", now, 3, 2, 1), thread("+15550100004", now, 25, 5, 45),
                             thread("+15550100005", now, 30, 6, 45), thread("+15550100006", now, 2, 2, 1),
                             thread("+15550100007", now, 9, 9, 1), thread("+15550100008", now, 4, 0, 1)});
    page.people.setGroups({page.people.group("chat1", 3, 1, 86'400),
                           page.people.group("chat2", 40, 9, 86'400),
                           page.people.group("chat3", 40, 9, 50 * 86'400)});
    page.state().setAllWorkItems({item("w1", "+15550100003", "One", now),
                                  item("w2", "+15550100002", "Two", now), item("w3", "chat1", "Three", now)});
    page.people.mute("+15550100006");
    page.people.mute("+15550100007");
    page.people.mute("chat2");
    const auto ids = [](const std::vector<Rows::Row> &rows) {
        std::vector<std::string> out;
        for (const auto &row : rows)
            out.push_back(row.id());
        return out;
    };
    // Empty at first and then passed to every keyed read below, so it meets each change of search
    // and scope with whatever the read before left in it.
    Rows::Order order;
    // The searches narrow from nothing to "hi", widen to "h" and widen again to nothing. A kept
    // order that had lost the rows a narrower search hid would fail on the way back.
    for (const Filter filter : {Filter::all, Filter::needsYou, Filter::quiet, Filter::personal})
        for (const char *search : {"", "hi", "h", ""}) {
            SCOPED_TRACE(std::string("search \"") + search + "\", scope " + std::to_string(int(filter)));
            page.state().setRelationshipSearch(search);
            page.state().setRelationshipFilter(filter);
            // Without the third argument the rows are worked out afresh, which makes them the
            // reference for the kept order.
            const auto rows = Rows::rows(page.state(), now);
            EXPECT_EQ(ids(Rows::rows(page.state(), now, &order)), ids(rows)) << "with the kept order";
            std::map<std::string, Rows::SortKey> keys;
            for (const auto &row : rows)
                keys[row.id()] = Rows::sortKey(row);
            std::vector<std::string> expected;
            // People go in before groups, and the stable sort leaves equal keys in that order, so
            // on a tie a person comes before a group.
            for (const auto &r : page.state().relationships())
                expected.push_back("p-" + r.handleID);
            for (const auto &g : Rows::groupModels(page.state(), now))
                expected.push_back("g-" + g.handleID);
            // The sort below looks up a key for each expected id, and at() throws for an id the
            // rows lack. Comparing the sizes first stops the test with a readable failure when a
            // row is missing or doubled.
            ASSERT_EQ(keys.size(), expected.size());
            std::stable_sort(expected.begin(), expected.end(),
                             [&keys](const auto &a, const auto &b) { return keys.at(a) < keys.at(b); });
            EXPECT_EQ(ids(rows), expected);
        }
    // Decisions in a row, each read through the kept order as the page reads it: those that
    // leave everyone in place reorder only the rows they decided, the others sort again.
    page.state().createGroup("Climbing", "star.fill", lumora::KivGroupAccent::plum);
    const std::string list = page.state().relationshipGroups().front().id;
    // The decisions run once for each scope. Counting up makes the second run mark the work item
    // at index 1 instead of the one at index 0 again.
    std::size_t done = 0;
    // These build on one another and are not undone between the scopes, so the order of the
    // entries matters: the third row is muted first and unmuted last, and a person is filed before
    // the filing is removed.
    const std::pair<const char *, std::function<void()>> decisions[] = {
        {"muted, open work", [&] { page.people.mute("+15550100003"); }},
        {"muted, a tie", [&] { page.people.mute("+15550100001"); }},
        {"filed", [&] { page.state().fileInGroup("+15550100006", list); }},
        {"unmuted", [&] { page.state().setMuted("+15550100007", false); }},
        {"filed again", [&] { page.state().fileInGroup("+15550100006", std::nullopt); }},
        {"a group unmuted", [&] { page.state().setMuted("chat2", false); }},
        {"work done", [&] { page.state().markDone(page.state().allWorkItems()[done++]); }},
        {"unmuted, open work", [&] { page.state().setMuted("+15550100003", false); }},
    };
    for (const Filter filter : {Filter::all, Filter::personal}) {
        // The read that follows lets the kept order settle on the new scope, so that each decision
        // in the loop is the one change it has to absorb.
        page.state().setRelationshipFilter(filter);
        (void)Rows::rows(page.state(), now, &order);
        for (const auto &[name, decide] : decisions) {
            SCOPED_TRACE(testing::Message() << name << ", scope " << int(filter));
            decide();
            EXPECT_EQ(ids(Rows::rows(page.state(), now, &order)), ids(Rows::rows(page.state(), now)));
        }
    }
}

TEST(ContactsModel, GroupNamesAndPreviews) {
    Page page;
    // The first group has no title and a blank preview, the second a title and a preview of two
    // lines, the third a title that a contact name replaces. Their ages of 60, 120 and 180 seconds
    // fix the order, so the indexes below can be trusted to mean the same group in both lists.
    page.people.setGroups({page.people.group("untitled", 1, 1, 60, std::nullopt, " \n "),
                           page.people.group("titled", 2, 1, 120, "Climbing", "Ana: line one\nline two"),
                           page.people.group("named", 3, 1, 180, "Old title")});
    page.state().setNames({{"named", "Book club"}});
    const auto models = Rows::groupModels(page.state(), page.people.env.now);
    ASSERT_EQ(models.size(), 3U);
    EXPECT_EQ(models[0].name, "Group chat");
    EXPECT_EQ(models[1].name, "Climbing");
    EXPECT_EQ(models[2].name, "Book club");
    const auto rows = page.model.sectionValues().at(0).rows;
    // A preview of white space alone falls back to "Attachment", and a line break inside a preview
    // becomes a space, so that a headline stays on one line.
    EXPECT_EQ(Rows::headline(rows.at(0)), "Attachment");
    EXPECT_EQ(Rows::headline(rows.at(1)), "Ana: line one line two");
    EXPECT_EQ(Rows::groupLine(page.state(), rows.at(1)), "Group conversation");
    // Capitals in the search do not matter: "ANA" finds the "Ana:" in the preview.
    page.state().setRelationshipSearch("ANA");
    EXPECT_EQ(layout(page.model), "Search results: g-titled");
    page.state().setRelationshipSearch("older");
    EXPECT_EQ(layout(page.model), ""); // only the last message is searched
}

// The text depends on the sign of touched minus previous: 12 - 12 = 0 gives the "same" wording, 9
// - 12 = -3 is written as "3 fewer" without a minus, and 1212 - 12 = 1200 gets a plus sign and the
// locale's thousands separator.
TEST(ContactsModel, TouchedChangeTexts) {
    const struct {
        std::int64_t touched;
        std::int64_t previous;
        const char *text;
    } cases[] = {{12, 12, "Same as previous 30 days"},
                 {9, 12, "3 fewer than prior 30"},
                 {1212, 12, "+1,200 vs previous 30 days"}};
    for (const auto &c : cases) {
        KivAppState::RelationshipOverview overview;
        overview.touchedLast30Days = c.touched;
        overview.touchedPrevious30Days = c.previous;
        EXPECT_EQ(Rows::touchedChange(overview, "en_US"), c.text);
    }
}

TEST(ContactsModel, StatusTextsAndHeadlines) {
    Page page;
    auto &now = page.people.env.now;
    auto fromMe = thread("+15550100007", now, 1, 1, 1);
    auto fromThem = thread("+15550100008", now, 1, 1, 1.5);
    // The thread has two messages, one from each side. Swapping their flags makes the newest one
    // theirs and leaves texts and times alone, so the two threads differ in who wrote last and
    // slightly in age.
    std::swap(fromThem.messages.front().isFromMe, fromThem.messages.back().isFromMe);
    page.state().setThreads({thread("+15550100001", now, 1, 1, 1), thread("+15550100002", now, 1, 1, 1),
                             fromMe, fromThem, thread("+15550100009", now, 1, 1, 1)});
    page.state().setAllWorkItems({item("w1", "+15550100001", "Send deck", now),
                                  item("w2", "+15550100002", "Call", now),
                                  item("w3", "+15550100002", "Write", now)});
    page.people.mute("+15550100009");
    // Looked up by handle, so the checks do not depend on the row order. A handle without a row
    // yields a pair of empty strings, which fails the comparison instead of throwing.
    std::map<std::string, std::pair<std::string, std::string>> seen;
    for (const auto &section : page.model.sectionValues())
        for (const auto &row : section.rows)
            seen[row.handleID()] = {Rows::statusText(row), Rows::headline(row)};
    // Open work decides both texts: the status counts the items, with a singular for one, and the
    // headline is the title of the first item, "Call" and not "Write". Without work the status
    // tells who wrote last, and a muted person reads "Personal" with the last message as headline.
    EXPECT_EQ(seen["+15550100001"], std::make_pair(std::string("1 open loop"), std::string("Send deck")));
    EXPECT_EQ(seen["+15550100002"], std::make_pair(std::string("2 open loops"), std::string("Call")));
    EXPECT_EQ(seen["+15550100007"].first, "Last from you");
    EXPECT_EQ(seen["+15550100008"].first, "Last from them");
    EXPECT_EQ(seen["+15550100009"], std::make_pair(std::string("Personal"), std::string("hi")));
}

TEST(ContactsModel, NeedYouCountsHandlesOnceGroupsIncluded) {
    Page page;
    auto &now = page.people.env.now;
    page.state().setThreads({thread("+15550100001", now, 1, 1, 1)});
    page.people.setGroups({page.people.group("chat", 3, 1, 60)});
    // Three items on two handles: the person's two count once and the group's adds one, giving 2.
    page.state().setAllWorkItems({item("w1", "+15550100001", "One", now),
                                  item("w2", "+15550100001", "Two", now), item("w3", "chat", "Three", now)});
    EXPECT_EQ(page.model.needYouCount().toStdString(), "2");
    page.state().setRelationshipFilter(Filter::personal);
    EXPECT_EQ(page.model.needYouCount().toStdString(), "2"); // the card ignores the scope
}

TEST(ContactsModel, RowMenuActions) {
    Page page;
    auto &now = page.people.env.now;
    page.state().setThreads({thread("+15550100004", now, 1, 1, 1, "Dana")});
    page.state().setNames({{"+15550100004", "Dana"}});
    page.state().setAllWorkItems({item("w1", "+15550100004", "Send deck", now)});
    page.people.setGroups({page.people.group("chat", 3, 1, 60)});
    page.state().setTab(KivAppState::Tab::contacts);

    // Selecting a group row opens no page; selecting a person does. The detail left open by the
    // second selection is what askAbout must close when it moves to the agent tab.
    page.model.select("g-chat");
    EXPECT_FALSE(page.state().detail().has_value());
    page.model.select("p-+15550100004");
    EXPECT_EQ(page.state().detailKind(), "person");
    page.model.askAbout("Dana");
    EXPECT_EQ(page.state().tab(), KivAppState::Tab::agent);
    EXPECT_FALSE(page.state().detail().has_value());
    // The whole list of queries is compared, so a second question sent by the same action would
    // fail too. The name goes between curly quotes, not straight ones.
    EXPECT_EQ(page.people.engine.queries,
              std::vector<std::string>{
                  "Brief me on \u201CDana\u201D: where things stand, what's open, and what needs me next."});
    EXPECT_EQ(page.people.engine.marked, std::vector<bool>{true});

    page.model.openMessages("+15550100004");
    ASSERT_EQ(page.people.links.size(), 1U);
    // Checks just the scheme and the tail, which leaves open how the plus sign of the number is
    // written. The body is present but empty.
    EXPECT_TRUE(page.people.links[0].starts_with("sms:")) << page.people.links[0];
    EXPECT_TRUE(page.people.links[0].ends_with("0100004&body=")) << page.people.links[0];

    // Finds the row anew on each call, because a row fetched earlier would keep the status it had
    // before setPersonal. It throws when there is no match, as ASSERT cannot be used in a function
    // that returns a value.
    const auto dana = [&] {
        for (const auto &section : page.model.sectionValues())
            for (const auto &row : section.rows)
                if (row.id() == "p-+15550100004") return row;
        throw std::runtime_error("no row for Dana");
    };
    EXPECT_EQ(Rows::groupLine(page.state(), dana()), "Individual relationship");
    // Being personal outranks open work in both the status and the section. The work item itself
    // is untouched, so turning it off brings "1 open loop" back.
    page.model.setPersonal("+15550100004", true);
    EXPECT_TRUE(page.state().dispositions().mutedHandles.contains("+15550100004"));
    EXPECT_EQ(Rows::statusText(dana()), "Personal");
    EXPECT_EQ(layout(page.model), "In motion: g-chat | Personal: p-+15550100004");
    page.model.setPersonal("+15550100004", false);
    EXPECT_EQ(Rows::statusText(dana()), "1 open loop");
}

// The row a page was opened from is the one the focus goes back to, once, and only when the
// page closed back onto the People tab.
TEST(ContactsModel, TheRowAPageWasOpenedFromIsWhereTheFocusReturns) {
    // The expected value is a zero-based row index, so 1 is the second person, and -1 means that
    // no row gets the focus.
    struct Case {
        const char *name;
        std::function<void(KivAppState &)> away;
        int expected;
    };
    const Case cases[] = {
        {"back on the People tab", [](KivAppState &s) { s.setDetail(std::nullopt); }, 1},
        {"the page still open", [](KivAppState &) {}, -1},
        {"another tab chosen from the page",
         [](KivAppState &s) {
             // The page is closed while another tab is showing. Coming back to the People tab
             // afterwards must not bring the remembered row back.
             s.setTab(KivAppState::Tab::desk);
             s.setDetail(std::nullopt);
             s.setTab(KivAppState::Tab::contacts);
         },
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        auto &now = page.people.env.now;
        page.state().setThreads({thread("+15550100001", now, 1, 1, 1), thread("+15550100002", now, 1, 1, 3)});
        page.state().setTab(KivAppState::Tab::contacts);
        // The expected index 1 means the selected person only while the rows stand in this order,
        // so a different layout ends the test at once.
        ASSERT_EQ(layout(page.model), "In motion: p-+15550100001 p-+15550100002");
        page.model.select("p-+15550100002");
        c.away(page.state());
        // Reading the row also clears it, so the second call gives -1 in all three cases.
        EXPECT_EQ(page.model.takeReturnRow(), c.expected);
        EXPECT_EQ(page.model.takeReturnRow(), -1) << "asked once";
    }
}

TEST(ContactsModel, SectionAndRowListModelsPassTheModelTester) {
    Page page;
    // The testers are attached while the models are still empty, so they also watch the rows
    // arrive.
    lumora::test::ModelTester sectionsTester(page.model.sectionsModel());
    lumora::test::ModelTester rowsTester(page.model.rowsModel());
    auto &now = page.people.env.now;
    page.state().setThreads({thread("+15550100001", now, 1, 1, 1), thread("+15550100002", now, 25, 5, 45)});
    const auto *sections = page.model.sectionsModel();
    // The reads below use index 1, so a wrong count has to end the test before them.
    ASSERT_EQ(sections->rowCount(), 2);
    EXPECT_EQ(sections->data(sections->index(0), KivPeopleSectionsModel::TitleRole).toString(), "In motion");
    EXPECT_EQ(sections->data(sections->index(1), KivPeopleSectionsModel::CountRole).toString(), "1");
    // One flat row list; each row knows its section's header, and its texts are made on request.
    const auto *rows = page.model.rowsModel();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->data(rows->index(0), KivPeopleRowsModel::SectionRole).toString(), "In motion");
    EXPECT_EQ(rows->data(rows->index(1), KivPeopleRowsModel::SectionRole).toString(), "Quiet");
    EXPECT_EQ(rows->data(rows->index(1), KivPeopleRowsModel::SectionDetailRole).toString(),
              "No current obligation");
    EXPECT_EQ(rows->data(rows->index(1), KivPeopleRowsModel::SectionCountRole).toString(), "1");
    // True for the second row of the flat list because it opens the Quiet section; the role goes
    // by section, not by place in the list.
    EXPECT_TRUE(rows->data(rows->index(1), KivPeopleRowsModel::FirstInSectionRole).toBool());
    const auto first = rows->data(rows->index(0), KivPeopleRowsModel::RowRole).toMap();
    EXPECT_EQ(first["rowID"].toString(), "p-+15550100001");
    EXPECT_EQ(first["status"].toString(), "Last from you");
    EXPECT_FALSE(page.model.isEmpty());
}

// A decision and a keystroke reach the row list piecewise, never as a reset: keeping the top
// person personal moves that one row to the Personal section, and a search removes the rows it
// does not match; a row whose texts stayed the same says nothing. The rows after are those of a
// model made afresh over the same state.
TEST(ContactsModel, DecisionsAndKeystrokesChangeOnlyTheirRows) {
    Page page;
    auto *rows = page.model.rowsModel();
    lumora::test::ModelTester tester(rows);
    auto &now = page.people.env.now;
    // Ages of one to five days put the five in the order of their names' initials, which the row
    // numbers in the expected signals rely on.
    page.state().setThreads(
        {thread("+15550100001", now, 1, 1, 1, "Ann"), thread("+15550100002", now, 1, 1, 2, "Bea"),
         thread("+15550100003", now, 1, 1, 3, "Cal"), thread("+15550100004", now, 1, 1, 4, "Dan"),
         thread("+15550100005", now, 1, 1, 5, "Eve")});
    // Created after the threads are set, so the log does not hold the signals of the first fill.
    lumora::test::ModelSignals told(rows);
    for (int i = 0; i < rows->rowCount(); ++i) // the texts of the rows on screen, as the list asks
        (void)rows->data(rows->index(i), KivPeopleRowsModel::RowRole);
    struct Case {
        const char *name;
        std::function<void()> change;
        const char *layout;
        const char *told;
    };
    // The cases build on each other. In the expected signals "m" is a move, "-" a removal and "~"
    // a change of data, with zero-based rows. A move names the place it goes before, counted ahead
    // of the move: "m0>5" takes the first of five rows to the end, where it becomes row 4 and
    // "~4..4" reports its new header.
    const Case cases[] = {
        // Ann moves down; Bea now opens In motion and Ann opens Personal (their headers change).
        {"keep Ann personal", [&] { page.people.mute("+15550100001"); },
         "In motion: p-+15550100002 p-+15550100003 p-+15550100004 p-+15550100005 | Personal: p-+15550100001",
         "m0>5 ~0..0 ~4..4"},
        // Eve does not match; Bea heads the one section, Ann no longer heads one.
        {"type \"a\"", [&] { page.state().setRelationshipSearch("a"); },
         "Search results: p-+15550100002 p-+15550100003 p-+15550100004 p-+15550100001", "-3..3 ~0..0 ~3..3"},
        {"type \"an\"", [&] { page.state().setRelationshipSearch("an"); },
         "Search results: p-+15550100004 p-+15550100001", "-0..1 ~0..0"},
        {"a space after it", [&] { page.state().setRelationshipSearch("an "); },
         "Search results: p-+15550100004 p-+15550100001", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(layout(page.model), c.layout);
        // The log must hold this case's signals alone. For the second case, the order before is
        // Bea, Cal, Dan, Eve, Ann: Eve goes as row 3, then Bea at 0 and Ann, now at 3, report
        // their changed headers.
        EXPECT_EQ(told.take(), c.told);
        // A model built over the finished state has no past to carry, so a difference from it
        // means that the piecewise updates left a stale or misplaced row.
        KivContactsModel fresh;
        fresh.setLocale("en_US");
        fresh.setAppState(&page.state());
        EXPECT_EQ(lumora::test::modelRows(*rows), lumora::test::modelRows(*fresh.rowsModel()));
        EXPECT_EQ(lumora::test::modelRows(*page.model.sectionsModel()),
                  lumora::test::modelRows(*fresh.sectionsModel()));
    }
}

} // namespace

// After the list has been scrolled end to end and back to the top, a change still reaches a row
// asked long ago (a view holding it would otherwise keep showing its old texts), while the rows
// on screen whose texts stayed say nothing. The rows after are those of a fresh model.
TEST(ContactsModel, AChangeReachesARowAskedLongAgo) {
    Page page;
    auto *rows = page.model.rowsModel();
    lumora::test::ModelTester tester(rows);
    auto &now = page.people.env.now;
    // Each person is 0.01 days older than the one before, so person i stands at row i. The oldest
    // is 1 + 5.99 = 6.99 days old, well inside thirty days, which keeps all 600 in one section.
    std::vector<brevane::ContactThread> threads;
    for (int i = 0; i < 600; ++i) {
        const std::string handle = "+1555020" + std::to_string(1000 + i);
        threads.push_back(thread(handle, now, 1, 1, 1 + i * 0.01, "Person " + std::to_string(i)));
    }
    page.state().setThreads(threads);
    ASSERT_EQ(rows->rowCount(), 600);
    const auto ask = [&](int first, int last) {
        for (int i = first; i <= last; ++i)
            (void)rows->data(rows->index(i), KivPeopleRowsModel::RowRole);
    };
    ask(0, 599); // scrolled to the end
    ask(0, 19);  // and back to the top
    // Any row below the twenty taken as on screen would do, as long as it was asked during the
    // scroll to the end.
    const int far = 30;
    // Reading the handle asks this row once more, so the loop that lets its texts go has to come
    // after it.
    const QString handle =
        rows->data(rows->index(far), KivPeopleRowsModel::RowRole).toMap()["handleID"].toString();
    // The rows on screen asked again and again until the far row's texts were let go.
    for (std::uint64_t asked = 0; asked <= 2 * KivPeopleRowsModel::kRecentAsks; asked += 20)
        ask(0, 19);
    // Starts after all the asking, so what it logs comes from the rename.
    lumora::test::ModelSignals told(rows);
    // The names are copied and one entry is changed, so that the rename is the one difference in
    // the map handed back.
    auto names = page.state().names();
    names[handle.toStdString()] = "Renamed Person";
    page.state().setNames(names);

    bool reached = false;
    for (const std::string &entry : told.log()) {
        // The kind is checked before the numbers are read, because a move has no ".." to split at.
        // From "~30..30" the first number is read up to the dots and the last one after them.
        ASSERT_EQ(entry[0], '~') << entry << ": a rename moves nothing";
        const int first = std::stoi(entry.substr(1));
        const int last = std::stoi(entry.substr(entry.find("..") + 2));
        // A signal may cover more rows than the renamed one, so it is enough that its range
        // contains the row. It must start at 20 or later, clear of the rows on screen.
        reached = reached || (first <= far && far <= last);
        EXPECT_GE(first, 20) << entry << ": the rows on screen kept their texts";
    }
    // Needed because a log without entries would pass the loop above without checking anything.
    EXPECT_TRUE(reached);
    EXPECT_EQ(rows->data(rows->index(far), KivPeopleRowsModel::RowRole).toMap()["name"].toString(),
              QStringLiteral("Renamed Person"));
    KivContactsModel fresh;
    fresh.setLocale("en_US");
    fresh.setAppState(&page.state());
    EXPECT_EQ(lumora::test::modelRows(*rows), lumora::test::modelRows(*fresh.rowsModel()));
}
