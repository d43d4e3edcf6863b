// Group naming, member labels, the group as a contact thread, and message selections.
#include "Brevane/sources/GroupThread.hpp"

#include <gtest/gtest.h>

using brevane::Date;
using brevane::GroupMessage;
using brevane::GroupThread;
using brevane::NamelessNames;

namespace {

// The messages start out empty; tests that need some assign them afterwards.
GroupThread group(std::vector<std::string> participants, std::optional<std::string> name = std::nullopt) {
    return GroupThread{"chat-guid", std::move(name), std::move(participants), {}, {}};
}

// Without a sender the message is the user's own: asContactThread() then gives it no name prefix.
GroupMessage at(double seconds, std::string text, std::optional<std::string> sender = std::nullopt) {
    return GroupMessage{Date{seconds}, std::move(sender), std::move(text)};
}

std::vector<std::string> texts(const std::vector<GroupMessage> &messages) {
    std::vector<std::string> out;
    for (const auto &m : messages)
        out.push_back(m.text);
    return out;
}

} // namespace

TEST(GroupThreadNaming, SenderLabels) {
    // Keys are canonical handles. "+1 (555) 987-6543" reduces to 15559876543 and so finds Dee Fox,
    // although her key has no plus sign.
    const GroupThread::Names names{{"+15551230000", "Ann Lee"},
                                   {"15559876543", "Dee Fox"},
                                   {"blank@x.com", "   "},
                                   {"+15550000101", "\u200B Cy Ray"},
                                   {"bob@example.com", "  Bob   Stone"}};
    const NamelessNames nameless({"+15551234567", "blank@x.com", "cy@example.com"}, {"Ann Lee", "Dee Fox"});
    struct Case {
        std::string handle, label;
    } cases[] = {
        {"+15551230000", "Ann"},
        {"+1 (555) 987-6543", "Dee"}, // found under its canonical digits
        {"BOB@example.com", "Bob"},   // canonical e-mail key
        {"+15550000101", "Cy"},       // the first word that shows
        {"blank@x.com", "blank"},     // a name of spaces is none
        {"cy@example.com", "cy"},
        {"+1 (555) 123-4567", "\u2022\u2022\u2022 4567"},
        {"123456", "123456"}, // a short code
        {"", "someone"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GroupThread::senderLabel(c.handle, names, nameless), c.label) << c.handle;
}

TEST(GroupThreadNaming, DisplayNames) {
    // Two members are spelled out and the rest counted: five members give 5 - 2 = 3 others, and a
    // single one gets the singular. "me" is dropped before counting, and a title of nothing
    // visible counts as no title.
    const GroupThread::Names names{{"a", "Ann Lee"}, {"b", "Bob"}, {"c", "Cy"}, {"d", "Dee"}, {"e", "Ed"}};
    EXPECT_EQ(group({"a", "b"}, "Book club").displayName(names, {}), "Book club");
    EXPECT_EQ(group({}, "").displayName(names, {}), "Group chat");
    EXPECT_EQ(group({"a", "b"}, "\u200B").displayName(names, {}), "Ann, Bob");
    EXPECT_EQ(group({"me"}).displayName(names, {}), "Group chat");
    EXPECT_EQ(group({"a"}).displayName(names, {}), "Ann");
    EXPECT_EQ(group({"a", "me", "b"}).displayName(names, {}), "Ann, Bob");
    EXPECT_EQ(group({"a", "b", "c"}).displayName(names, {}), "Ann, Bob & 1 other");
    EXPECT_EQ(group({"a", "b", "c", "d", "e"}).displayName(names, {}), "Ann, Bob & 3 others");
}

// Members without a name read as every page names them, and apart from each other.
TEST(GroupThreadNaming, NamelessMembersReadAsEveryPageNamesThem) {
    // Labels start at four digits and grow until they differ: 0101 is shared, but 00101 and 90101
    // are not. Growth stops at six, so +15550000101 and +15560000101, both ending in 000101, are
    // told apart by (1) and (2) in member order.
    const struct {
        const char *label;
        std::vector<std::string> members;
        const char *title;
    } cases[] = {
        {"numbers sharing their last four digits",
         {"+15550000101", "+15559990101"},
         "\u2022\u2022\u2022 00101, \u2022\u2022\u2022 90101"},
        {"numbers sharing their last six digits",
         {"+15550000101", "+15560000101"},
         "\u2022\u2022\u2022 000101 (1), \u2022\u2022\u2022 000101 (2)"},
        {"one number beside a named member",
         {"+15550000101", "+15551230001"},
         "\u2022\u2022\u2022 0101, Ann"},
        {"addresses sharing a local part",
         {"anna@one.example", "anna@two.example"},
         "anna (one.example), anna (two.example)"},
    };
    const GroupThread::Names names = {{"+15551230001", "Ann Lee"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        GroupThread g = group(c.members);
        g.messages.push_back(at(1000, "see you at 3", c.members[0]));
        std::vector<brevane::ContactThread> people;
        for (const auto &member : c.members)
            people.push_back(brevane::ContactThread{member, std::nullopt, std::nullopt, {}});
        // The named member is passed in with the others; the names given alongside keep her out of
        // the nameless labels, so the remaining number needs just four digits.
        const auto nameless = NamelessNames::of(people, {names.begin(), names.end()});
        EXPECT_EQ(g.displayName(names, nameless), c.title);
        // The message prefix must use the same label as the title, or a reader could not match a
        // sender to a member.
        EXPECT_EQ(g.asContactThread(names, nameless).messages.at(0).text,
                  nameless.nameOf(c.members[0]) + ": see you at 3");
    }
}

// Names made before serve a naming only while made of the same people and names; otherwise the
// members read as names made afresh.
TEST(GroupThreadNaming, EarlierNamelessNamesServeOnlyTheSamePeople) {
    const auto person = [](const std::string &handle) {
        return brevane::ContactThread{handle, std::nullopt, std::nullopt, {}};
    };
    const auto a = person("+15550000101"), b = person("+15551110202"), c = person("+15552220303");
    // Made with no names at all, from people who together are a, b and c. The first case below
    // brings the same three together although its direct list holds only a.
    const auto earlier = NamelessNames::of({a, b}, {}, {a, b, c});
    // In the second case a newcomer also ends in 0101, so a's label must widen to 00101; reusing
    // the earlier names would still show 0101. In the third, b has gained a name and no longer
    // belongs among the nameless.
    const struct {
        const char *label;
        std::map<std::string, std::string> names;
        std::vector<brevane::ContactThread> direct, people;
        bool shared;
        const char *title;
    } cases[] = {
        {"the same people", {}, {a}, {a, b, c}, true, "\u2022\u2022\u2022 0101, \u2022\u2022\u2022 0202"},
        {"a newcomer ending like a member",
         {},
         {person("+15559990101")},
         {a, b, c},
         false,
         "\u2022\u2022\u2022 00101, \u2022\u2022\u2022 0202"},
        {"a member named since",
         {{b.handleID, "Bea"}},
         {a},
         {a, b, c},
         false,
         "\u2022\u2022\u2022 0101, Bea"},
    };
    const GroupThread g = group({a.handleID, b.handleID});
    for (const auto &row : cases) {
        SCOPED_TRACE(row.label);
        // Named once with the earlier names on offer and once without. Both must give the same
        // title, so reuse can save work but not change what is shown.
        const auto given = GroupThread::naming(row.names, row.direct, row.people, &earlier);
        const auto afresh = GroupThread::naming(row.names, row.direct, row.people);
        EXPECT_EQ(given.nameless.sameNamesAs(earlier), row.shared);
        EXPECT_EQ(g.displayName(given.names, given.nameless), row.title);
        EXPECT_EQ(g.displayName(afresh.names, afresh.nameless), row.title);
    }
}

TEST(GroupThreadNaming, AsContactThreadPrefixesMembersAndReadsEverything) {
    // "x" has neither a name nor a nameless label, so its handle is shown as it stands.
    GroupThread g = group({"+15551230000", "x"});
    g.messages = {at(1, "ok"), at(2, "hi", "+15551230000")};
    const auto thread = g.asContactThread({{"+15551230000", "Ann Lee"}}, {});
    // The chat's own identifier takes the place of a person's handle, and no person is attached.
    EXPECT_EQ(thread.handleID, "chat-guid");
    EXPECT_EQ(thread.displayName, "Ann, x");
    EXPECT_FALSE(thread.personID);
    ASSERT_EQ(thread.messages.size(), 2u);
    EXPECT_EQ(thread.messages[0], (brevane::RawMessage{Date{1}, true, "ok", true}));
    EXPECT_EQ(thread.messages[1], (brevane::RawMessage{Date{2}, false, "Ann: hi", true}));
}

TEST(GroupThreadNaming, FallbackName) {
    // "c" resolves to an empty string, which is kept as it is: "Ann, Bob, " is followed by " & 1
    // more", hence the two spaces. Three members are spelled out here, against two in
    // displayName(), so four give 4 - 3 = 1 more.
    const std::map<std::string, std::string> resolved{
        {"a", "Ann Lee"}, {"b", "Bob"}, {"c", ""}, {"d", "Dee Fox"}};
    auto resolve = [&](const std::string &h) { return resolved.at(h); };
    EXPECT_EQ(group({"a", "b", "c", "d"}).fallbackName(resolve), "Ann, Bob,  & 1 more");
    EXPECT_EQ(group({"a", "b", "d"}).fallbackName(resolve), "Ann, Bob, Dee");
    EXPECT_EQ(group({}).fallbackName(resolve), "");
}

TEST(GroupThreadSelections, Search) {
    GroupThread g = group({});
    const double day = 86400;
    // The times sit around day borders: one second before day 1, at its start, at the start of day
    // 2 and five seconds later. "din ner" must not match, since the needle is trimmed at its ends
    // but text is not joined across spaces.
    g.messages = {at(day - 1, "DINNER"), at(day, "dinner at 8?"), at(day * 2, "din ner"),
                  at(day * 2 + 5, "Dinner two")};
    // Results come newest first, so a limit of 2 drops the oldest match.
    EXPECT_EQ(texts(g.search({"  Dinner\t"}, std::nullopt, std::nullopt, 10)),
              (std::vector<std::string>{"Dinner two", "dinner at 8?", "DINNER"}));
    EXPECT_EQ(texts(g.search({"dinner"}, std::nullopt, std::nullopt, 2)),
              (std::vector<std::string>{"Dinner two", "dinner at 8?"}));
    // `end` names a day: all of it, none of the next.
    EXPECT_EQ(texts(g.search({"dinner"}, Date{day}, Date{day}, 10)),
              (std::vector<std::string>{"dinner at 8?"}));
    // Blank needles are discarded, and with none left the search finds nothing instead of matching
    // the whole thread.
    EXPECT_TRUE(g.search({" ", ""}, std::nullopt, std::nullopt, 10).empty());
    EXPECT_TRUE(g.search({"dinner"}, std::nullopt, std::nullopt, 0).empty());
}

TEST(GroupThreadSelections, WindowAndRecent) {
    GroupThread g = group({});
    const double hour = 3600;
    g.messages = {at(9 * hour, "9"), at(10 * hour, "10"), at(11 * hour, "11"), at(12 * hour, "12")};
    // Seen from 10:40 the messages are 100, 40, 20 and 80 minutes away, and the farthest is the
    // one left out. The result is in time order, not in order of nearness.
    EXPECT_EQ(texts(g.window(Date{10 * hour + 40 * 60}, 3)), (std::vector<std::string>{"10", "11", "12"}));
    EXPECT_TRUE(g.window(Date{0}, 0).empty());
    EXPECT_EQ(texts(g.recent(10)).size(), 4u);
    // Takes the newest messages but returns them oldest first, unlike search(). A count beyond the
    // thread's length gives the whole thread, and a negative one gives nothing.
    EXPECT_EQ(texts(g.recent(2)), (std::vector<std::string>{"11", "12"}));
    EXPECT_TRUE(g.recent(-1).empty());
}
