// Group statistics: counts, laughs, initiations, hours and the user's role line.
#include "Brevane/corpus/GroupStats.hpp"

#include <gtest/gtest.h>

using brevane::Date;
using brevane::GroupMessage;
using brevane::GroupStats;
using brevane::GroupThread;
using Role = GroupStats::Role;

namespace {

// Seconds count from the start of 2001 in UTC. A message without a sender is the user's own and is
// counted under the key "me".
GroupMessage msg(double seconds, std::optional<std::string> sender, std::string text = "hello") {
    return GroupMessage{Date{seconds}, std::move(sender), std::move(text)};
}

// The map holds reactions already counted for each member; compute adds the laughing replies to
// them. The participants are fixed and play no part in who becomes a member.
GroupThread thread(std::vector<GroupMessage> messages, std::map<std::string, std::int64_t> laughs = {}) {
    return GroupThread{"g", std::nullopt, {"a", "b"}, std::move(messages), std::move(laughs)};
}

GroupStats::Member member(std::string key, std::int64_t count, double share, std::int64_t laughs = 0,
                          std::int64_t initiations = 0) {
    GroupStats::Member m;
    m.key = std::move(key);
    m.count = count;
    m.share = share;
    m.laughs = laughs;
    // Laughs per hundred messages: 5 laughs in 20 messages give 25. A count of zero gives 0
    // instead of a division by zero.
    m.laughRate = count ? static_cast<double>(laughs) / static_cast<double>(count) * 100 : 0;
    m.initiations = initiations;
    return m;
}

// Points into the given stats, so those must outlive the result. A key that isn't there gives
// null.
const GroupStats::Member *find(const GroupStats &s, const std::string &key) {
    for (const auto &m : s.members)
        if (m.key == key) return &m;
    return nullptr;
}

} // namespace

TEST(GroupStatsCompute, EmptyGroup) {
    const auto s = GroupStats::compute(thread({}));
    EXPECT_EQ(s.total, 0);
    // The thread lists participants a and b, but neither has written, so there are no members.
    EXPECT_TRUE(s.members.empty());
    EXPECT_FALSE(s.myRank);
    EXPECT_EQ(s.role, Role::lurker);
    EXPECT_EQ(s.roleLine, "You haven't said a word here.");
    EXPECT_EQ(s.hourly, (std::array<std::int64_t, 24>{}));
    EXPECT_FALSE(s.lastMessage);
}

TEST(GroupStatsCompute, InitiationsLaughRepliesAndHours) {
    // 2001-01-01 00:00 UTC is hour 0 in UTC, 19 the day before in New York.
    const double gap = GroupStats::sessionGap;
    // The times sit on both sides of the limits. The "haha" comes 599 s after A's first message
    // and the "lol" 600 s after A's "ok". A then writes exactly one gap after B, and C one gap and
    // one second after A.
    const auto s = GroupStats::compute(
        thread({msg(0, "A"), msg(599, "B", "haha"), msg(600, "A", "ok"), msg(1200, "B", "lol"),
                msg(1200 + gap, "A", "restart? no, exactly the gap"), msg(1201 + 2 * gap, "C", "LOL!!"),
                msg(1202 + 2 * gap, "C", "lol at myself"), msg(1203 + 2 * gap, std::nullopt, "good night"),
                msg(1204 + 2 * gap, "A", "studying all night")},
               {{"A", 2}, {"ghost", 9}}),
        "UTC");
    EXPECT_EQ(s.total, 9);
    const auto *a = find(s, "A");
    const auto *b = find(s, "B");
    const auto *c = find(s, "C");
    const auto *me = find(s, "me");
    ASSERT_TRUE(a && b && c && me);
    EXPECT_EQ(a->initiations, 1); // the first message; exactly the gap is no restart
    EXPECT_EQ(c->initiations, 1); // more than the gap after the previous one
    EXPECT_EQ(a->laughs, 3);      // 2 reactions + "haha" 599 s later; the reply 600 s later adds nothing
    EXPECT_EQ(c->laughs, 0);      // laughing at oneself adds nothing
    EXPECT_EQ(me->laughs, 1);     // "studying all night" holds "dying"
    EXPECT_EQ(b->laughs, 0);
    // Nine reactions do not make a member of someone who has written nothing.
    EXPECT_EQ(find(s, "ghost"), nullptr);
    // The first four messages fall within 1200 s, so they share hour 0. Each pause of one gap then
    // moves the clock on, to hour 3 and to hour 6, and 4 + 1 + 4 gives the total of 9.
    EXPECT_EQ(s.hourly[0], 4);
    EXPECT_EQ(s.hourly[3], 1);
    EXPECT_EQ(s.hourly[6], 4);
    EXPECT_EQ(s.lastMessage, Date{1204 + 2 * gap});
    EXPECT_EQ(s.members.front().key, "A");
    // A wrote four messages, B and C two each and the user one, which makes the user fourth.
    EXPECT_EQ(s.myRank, 4);

    const auto ny = GroupStats::compute(thread({msg(0, "A")}), "America/New_York");
    EXPECT_EQ(ny.hourly[19], 1);
}

TEST(GroupStatsCompute, LaughMarkers) {
    for (const char *text :
         {"haha", "LOL!!", "lollipop", "studying all night", "\U0001F480", "I'm crying", "lmao"})
        EXPECT_TRUE(GroupStats::isLaugh(text)) << text;
    for (const char *text : {"ha ha", "I\u2019m crying", "funny"})
        EXPECT_FALSE(GroupStats::isLaugh(text)) << text;
}

TEST(GroupStatsRole, Lines) {
    // Feeds ready-made members to myRole, so each rule can be tried at its edge. For the comedian,
    // 20 messages with 5 laughs give "every 4", and with 8 laughs 2.5 is rounded up to 3.
    // Percentages are cut instead: two thirds reads 66%. Restarting four times leaves the user a
    // regular even with nobody ahead, while five times is enough for the instigator.
    struct Case {
        const char *what;
        std::vector<GroupStats::Member> members; // sorted, most first
        Role role;
        std::string line;
    } cases[] = {
        {"comedian, n = 4",
         {member("me", 20, 0.4, 5), member("a", 30, 0.6, 1)},
         Role::comedian,
         "You land a laugh every 4 messages \u2014 best in the group."},
        {"comedian, every message",
         {member("a", 30, 0.6), member("me", 20, 0.4, 20)},
         Role::comedian,
         "You land a laugh with nearly every message \u2014 best in the group."},
        {"comedian, 2.5 rounds away from zero",
         {member("a", 30, 0.6), member("me", 20, 0.4, 8)},
         Role::comedian,
         "You land a laugh every 3 messages \u2014 best in the group."},
        {"engine",
         {member("me", 45, 0.45), member("a", 45, 0.45), member("b", 10, 0.10)},
         Role::engine,
         "You carry this chat \u2014 45% of everything said here is you."},
        {"40% is not enough for the engine",
         {member("me", 40, 0.4), member("a", 40, 0.4), member("b", 20, 0.2)},
         Role::regular,
         "You hold a steady 40% of this chat \u2014 present, not dominating."},
        {"instigator",
         {member("a", 60, 0.6, 0, 5), member("me", 30, 0.3, 0, 6), member("b", 10, 0.1)},
         Role::instigator,
         "You bring this group back to life \u2014 you've restarted the conversation 6 times."},
        {"regular",
         {member("a", 60, 0.6), member("me", 30, 0.3, 0, 4), member("b", 10, 0.1)},
         Role::regular,
         "You hold a steady 30% of this chat \u2014 present, not dominating."},
        {"lurker",
         {member("a", 60, 0.6), member("b", 30, 0.3), member("me", 10, 0.1)},
         Role::lurker,
         "You read more than you write here \u2014 10% of the messages are yours."},
        {"truncated percentage",
         {member("me", 2, 2.0 / 3), member("a", 1, 1.0 / 3)},
         Role::engine,
         "You carry this chat \u2014 66% of everything said here is you."},
        {"silent user", {member("a", 3, 1)}, Role::lurker, "You haven't said a word here."},
        // The user alone: the rules decide with no other writer, not "haven't said a word".
        {"only writer",
         {member("me", 3, 1)},
         Role::regular,
         "You hold a steady 100% of this chat \u2014 present, not dominating."},
        {"only writer, restarting",
         {member("me", 9, 1, 0, 5)},
         Role::instigator,
         "You bring this group back to life \u2014 you've restarted the conversation 5 times."},
    };
    for (const auto &c : cases) {
        const auto [role, line] = GroupStats::myRole(c.members);
        EXPECT_EQ(role, c.role) << c.what;
        EXPECT_EQ(line, c.line) << c.what;
    }
}

TEST(GroupStatsRole, TopMembersAndRoleWords) {
    GroupStats s;
    // The laugh rates are 5, 10, 50 and 100 per hundred messages. d leads in both laughs and rate
    // and is still passed over, because 14 messages are too few to judge by.
    s.members = {member("a", 40, 0.4, 2, 2), member("b", 30, 0.3, 3, 4), member("c", 16, 0.16, 8, 4),
                 member("d", 14, 0.14, 14, 1)};
    EXPECT_EQ(s.topTalker()->key, "a");
    EXPECT_EQ(s.topLaughGetter()->key, "c"); // d has too few messages, a too few laughs
    EXPECT_EQ(s.topInitiator()->key, "b");   // the first of equals
    // No member has the key "me", as happens when the user has written nothing.
    EXPECT_EQ(s.me(), nullptr);
    // Two restarts are too few for a top initiator even with no rival, so the result is null and
    // not the best of a weak field.
    s.members = {member("a", 40, 1, 0, 2)};
    EXPECT_EQ(s.topInitiator(), nullptr);
    EXPECT_EQ(brevane::toString(Role::instigator), "The Instigator");
    // The words must match exactly, capitals included; anything else gives an empty result and not
    // a default role.
    EXPECT_EQ(brevane::groupRoleFromString("The Regular"), Role::regular);
    EXPECT_FALSE(brevane::groupRoleFromString("the regular"));
}
