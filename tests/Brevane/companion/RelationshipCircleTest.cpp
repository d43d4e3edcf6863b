/*
 * Checks how a commitment to stay in touch turns into a status: what to do next, when to check in
 * and how many calendar days have passed. The helpers build a commitment and a conversation around
 * one fixed instant, and statusOf hands both to RelationshipCircle::status, with inboxWaiting as
 * the callback that says whether a message awaits an answer. Further tests cover day counting,
 * missing conversations, slower cadences, the ranking of several commitments and the JSON form.
 */
#include "Brevane/companion/RelationshipCircle.hpp"

#include <gtest/gtest.h>

#include "Brevane/work/PriorityInbox.hpp"

using namespace brevane;
using Action = RelationshipCircleStatus::Action;

namespace {

const Calendar kBerlin("Europe/Berlin");
const Date kCircleNow = kBerlin.date(2026, 6, 17, 12, 0);

// The priority inbox's answer for one conversation, as the application passes it in.
std::optional<RawMessage> inboxWaiting(const ContactThread &thread, Date now) {
    // One thread goes in, so the first item, if there is one, belongs to it.
    const auto items = PriorityInbox::candidates({thread}, now, 1);
    if (items.empty()) return std::nullopt;
    return items.front().lastMessage;
}

RelationshipCommitment commitment(std::string handle = "+15550100111",
                                  RelationshipCadence cadence = RelationshipCadence::weekly,
                                  Date created = Date{0}) {
    return {std::move(handle), cadence, RelationshipIntent::stayClose, created};
}

// `mine` messages from the user long ago, then the last message `daysAgo` days before now.
ContactThread conversation(double daysAgo, bool lastFromMe, std::string lastText = "ok", int mine = 3,
                           std::string handle = "+15550100111") {
    ContactThread out{std::move(handle), std::nullopt, std::nullopt, {}};
    // With the default of 3 these fall 200, 199 and 198 days back, so they do not affect the last
    // contact. Their number matters, though: the table below gets a reply for a question after
    // three of them and none after two.
    for (int i = 0; i < mine; ++i)
        out.messages.push_back({kBerlin.addingDays(kCircleNow, -200 + i), true, "hey", true});
    // Plain subtraction of seconds, so a negative daysAgo works too: -1 puts the last message one
    // day after now.
    const Date last = Date{kCircleNow.seconds - daysAgo * kSecondsPerDay};
    out.messages.push_back({last, lastFromMe, std::move(lastText), false});
    return out;
}

RelationshipCircleStatus statusOf(const ContactThread &thread, Date now = kCircleNow,
                                  RelationshipCadence cadence = RelationshipCadence::weekly) {
    // The handle comes from the thread, so commitment and conversation cannot disagree.
    return RelationshipCircle::status(commitment(thread.handleID, cadence), thread, now, kBerlin,
                                      inboxWaiting);
}

} // namespace

TEST(RelationshipCircle, StatusOfOneCommitment) {
    struct Case {
        const char *name;
        ContactThread thread;
        Action action;
        int nextDays; // next check-in, in calendar days after the last message
        std::int64_t daysSince;
    };
    // All rows are weekly. After the user's own message, day 3 is onTrack; from day 7 giveSpace
    // doubles the wait, so the next check-in is 14 days after the message; at day 15 it is
    // checkIn, counted from 7 days again. A question asks for a reply at day 8 but not at day 3,
    // and with only two earlier messages from the user it becomes checkIn at day 14. A last
    // message in the future counts as 0 days ago.
    const std::vector<Case> cases{
        {"mine 3 days ago", conversation(3, true), Action::onTrack, 7, 3},
        {"mine exactly 7 days ago", conversation(7, true), Action::giveSpace, 14, 7},
        {"mine 10 days ago", conversation(10, true), Action::giveSpace, 14, 10},
        {"mine 15 days ago", conversation(15, true), Action::checkIn, 7, 15},
        {"their question 8 days ago", conversation(8, false, "Dinner?"), Action::reply, 7, 8},
        {"their question, 2 of mine", conversation(8, false, "Dinner?", 2), Action::onTrack, 7, 8},
        {"their question 14 days ago, 2 of mine", conversation(14, false, "Dinner?", 2), Action::checkIn, 7,
         14},
        {"their statement 8 days ago", conversation(8, false, "Dinner."), Action::onTrack, 7, 8},
        {"their question 3 days ago", conversation(3, false, "Dinner?"), Action::onTrack, 7, 3},
        {"spam handle", conversation(8, false, "Dinner?", 3, "12345"), Action::onTrack, 7, 8},
        {"last message in the future", conversation(-1, true), Action::onTrack, 7, 0},
    };
    for (const Case &c : cases) {
        const RelationshipCircleStatus status = statusOf(c.thread);
        const Date last = c.thread.messages.back().date;
        EXPECT_EQ(status.action, c.action) << c.name;
        EXPECT_EQ(status.lastContactAt, last) << c.name;
        // Counted from the last message, not from now, so an overdue check-in lies in the past: 15
        // days ago plus 7 is 8 days before now.
        EXPECT_EQ(status.nextCheckInAt, kBerlin.addingDays(last, c.nextDays)) << c.name;
        EXPECT_EQ(status.daysSinceContact, c.daysSince) << c.name;
    }
}

TEST(RelationshipCircle, CountsCalendarDaysInTheCallersZone) {
    // Yesterday 23:59 seen at 00:01 is one day ago.
    ContactThread late = conversation(0, true);
    late.messages.back().date = kBerlin.date(2026, 6, 16, 23, 59);
    EXPECT_EQ(statusOf(late, kBerlin.date(2026, 6, 17, 0, 1)).daysSinceContact, 1);
    // A week across the spring clock change is seven calendar days, not 168 hours.
    ContactThread spring = conversation(0, true);
    // Berlin's clocks go forward on 29 March 2026, so adding 168 hours would land on 1 April at
    // 13:00 instead of 12:00.
    spring.messages.back().date = kBerlin.date(2026, 3, 25, 12, 0);
    EXPECT_EQ(statusOf(spring, kBerlin.date(2026, 3, 26, 12, 0)).nextCheckInAt,
              kBerlin.date(2026, 4, 1, 12, 0));
}

TEST(RelationshipCircle, NoConversationIsUnavailable) {
    const Date created{1234};
    // No thread at all and a thread without messages must give the same status. With no last
    // message to count from, the commitment's creation date serves as the next check-in.
    for (const std::optional<ContactThread> &thread :
         {std::optional<ContactThread>(), std::optional<ContactThread>(ContactThread{"x", {}, {}, {}})}) {
        const RelationshipCircleStatus status =
            RelationshipCircle::status(commitment("x", RelationshipCadence::monthly, created), thread,
                                       kCircleNow, kBerlin, inboxWaiting);
        EXPECT_EQ(status.action, Action::unavailable);
        EXPECT_EQ(status.nextCheckInAt, created);
        EXPECT_FALSE(status.lastContactAt || status.daysSinceContact);
    }
}

TEST(RelationshipCircle, QuarterlyNeverAsksForAReply) {
    // Both conversations end in a question after three messages from the user. The quarterly one
    // stays onTrack even after 91 days, while the monthly one asks for a reply at 30.
    EXPECT_EQ(
        statusOf(conversation(91, false, "Still there?"), kCircleNow, RelationshipCadence::quarterly).action,
        Action::onTrack);
    EXPECT_EQ(
        statusOf(conversation(30, false, "Still there?"), kCircleNow, RelationshipCadence::monthly).action,
        Action::reply);
}

TEST(RelationshipCircle, RanksWhatNeedsTheUserFirst) {
    // Handles that the inbox does not take for senders' names.
    const std::string reply = "+15550100001", checkIn = "+15550100002", giveSpace = "+15550100003",
                      onTrackEarly = "+15550100004", onTrackLate = "+15550100005";
    const std::map<std::string, ContactThread> threads{
        {onTrackLate, conversation(1, true, "ok", 3, onTrackLate)},
        {onTrackEarly, conversation(5, true, "ok", 3, onTrackEarly)},
        {giveSpace, conversation(10, true, "ok", 3, giveSpace)},
        {checkIn, conversation(15, true, "ok", 3, checkIn)},
        {reply, conversation(8, false, "You there?", 3, reply)},
    };
    // Listed out of order, so the expected ranking cannot come from the input order. The two
    // missing handles have no thread, and onTrackEarly is there twice, with creation dates 0 and
    // 99, to show how ties are settled.
    const std::vector<RelationshipCommitment> commitments{
        commitment("missing-2", RelationshipCadence::weekly, Date{50}),
        commitment(onTrackLate),
        commitment("missing-1", RelationshipCadence::weekly, Date{10}),
        commitment(onTrackEarly),
        commitment(giveSpace),
        commitment(checkIn),
        commitment(reply),
        commitment(onTrackEarly, RelationshipCadence::weekly, Date{99}),
    };
    std::vector<std::string> order;
    std::vector<double> created;
    for (const auto &status :
         RelationshipCircle::ranked(commitments, threads, kCircleNow, kBerlin, inboxWaiting)) {
        order.push_back(status.commitment.handleID);
        created.push_back(status.commitment.createdAt.seconds);
    }
    // The action decides first, then the earlier next check-in: messages 5 and 1 days old are due
    // in 2 and 6 days. The unavailable ones come last, by creation date, 10 before 50.
    EXPECT_EQ(order, (std::vector<std::string>{reply, checkIn, giveSpace, onTrackEarly, onTrackEarly,
                                               onTrackLate, "missing-1", "missing-2"}));
    EXPECT_EQ(created[3], 0); // equal next check-ins keep the commitments' order
    EXPECT_EQ(created[4], 99);
}

TEST(RelationshipCommitment, JsonAndWords) {
    const RelationshipCommitment made = commitment("+15550100111", RelationshipCadence::biweekly, Date{7});
    // The cadence is stored as its number of days and the intent as its exact name.
    EXPECT_EQ(json::compact(made.toJson()),
              R"({"cadence":14,"createdAt":7,"handleID":"+15550100111","intent":"stayClose"})");
    EXPECT_EQ(RelationshipCommitment::fromJson(made.toJson()), made);
    // Each text has one defect: a cadence of 10 days, which does not exist, an intent in the wrong
    // case, and no createdAt.
    for (const char *bad : {R"({"handleID":"h","cadence":10,"intent":"stayClose","createdAt":0})",
                            R"({"handleID":"h","cadence":7,"intent":"StayClose","createdAt":0})",
                            R"({"handleID":"h","cadence":7,"intent":"stayClose"})"})
        EXPECT_THROW(RelationshipCommitment::fromJson(json::Json::parse(bad)), json::DecodeError) << bad;
    EXPECT_EQ(title(RelationshipCadence::quarterly), "Every 3 months");
    EXPECT_EQ(shortTitle(RelationshipCadence::weekly), "Weekly");
    EXPECT_EQ(title(RelationshipIntent::followThrough), "Follow through");
    EXPECT_FALSE(relationshipCadence(10));
}
