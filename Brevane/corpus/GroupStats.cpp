/*
 * Turns a group's messages into figures for each writer, an hourly histogram and a role with a
 * line of text for the user. GroupStats::compute walks the messages once, filling maps keyed by
 * sender, then builds the members from them, sorts these by message count and hands the sorted
 * list to myRole. Gaps are measured from the message before, so the messages must come in time
 * order. The lookups at the end read the finished members and return pointers into that vector,
 * which hold only while it is unchanged.
 */
#include "Brevane/corpus/GroupStats.hpp"

#include "Brevane/foundation/EnumWords.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unordered_map>

namespace brevane {

namespace {

constexpr EnumWords kRoles{std::array<std::pair<GroupStats::Role, std::string_view>, 5>{{
    {GroupStats::Role::comedian, "The Comedian"},
    {GroupStats::Role::engine, "The Engine"},
    {GroupStats::Role::instigator, "The Instigator"},
    {GroupStats::Role::lurker, "The Lurker"},
    {GroupStats::Role::regular, "The Regular"},
}}};

// Searched for as substrings of lowered text, so an entry with a capital letter would never match.
constexpr std::array<std::string_view, 9> kLaughMarkers{
    "haha", "lmao", "lol", "\U0001F602", "\U0001F923", "\U0001F480", "dying", "im crying", "i'm crying"};

constexpr double kLaughReplyWindow = 600;

// Hour of the day in a fixed zone, or the local one.
class HourReader {
  public:
    // Without a zone the calendar stays null and hour() uses local time. ICU answers an unknown ID
    // with a zone that behaves as GMT, not with an error, so such an ID doesn't fall back to local
    // time.
    explicit HourReader(const std::optional<std::string> &timeZoneID) {
        if (!timeZoneID) return;
        UErrorCode status = U_ZERO_ERROR;
        m_calendar = std::make_unique<icu::GregorianCalendar>(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZoneID)), status);
        if (U_FAILURE(status)) m_calendar.reset();
    }
    int hour(Date date) {
        if (!m_calendar) return dates::localComponents(date).hour;
        UErrorCode status = U_ZERO_ERROR;
        // ICU counts milliseconds. Its calls do nothing once status holds a failure, so the one
        // check after get covers setTime too.
        m_calendar->setTime(date.unixSeconds() * 1000.0, status);
        const int hour = m_calendar->get(UCAL_HOUR_OF_DAY, status);
        return U_FAILURE(status) ? dates::localComponents(date).hour : hour;
    }

  private:
    std::unique_ptr<icu::Calendar> m_calendar;
};

// Cuts the fraction off instead of rounding: a share of 2/3 gives "66".
std::string percent(double share) { return std::to_string(static_cast<std::int64_t>(share * 100)); }

} // namespace

std::string_view toString(GroupStats::Role role) { return kRoles.word(role); }

std::optional<GroupStats::Role> groupRoleFromString(std::string_view text) { return kRoles.value(text); }

bool GroupStats::isLaugh(std::string_view messageText) {
    const std::string lowered = text::lower(messageText);
    return std::any_of(kLaughMarkers.begin(), kLaughMarkers.end(),
                       [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; });
}

GroupStats GroupStats::compute(const GroupThread &group, const std::optional<std::string> &timeZoneID) {
    GroupStats stats;
    HourReader hours(timeZoneID);
    std::vector<std::string> order; // member keys in the order they first wrote
    std::unordered_map<std::string, std::int64_t> counts;
    // Laugh reactions are the starting counts, and laughing replies are added on top. A key that
    // has reactions but no message gets no member, since members are built from order.
    std::unordered_map<std::string, std::int64_t> laughs(group.laughReactions.begin(),
                                                         group.laughReactions.end());
    std::unordered_map<std::string, std::int64_t> initiations;
    const GroupMessage *previous = nullptr;
    auto keyOf = [](const GroupMessage &message) {
        return message.senderHandle.value_or(GroupThread::meKey);
    };

    for (const auto &message : group.messages) {
        const std::string key = keyOf(message);
        if (counts[key]++ == 0) order.push_back(key);
        const int hour = hours.hour(message.date);
        if (hour >= 0 && hour < 24) stats.hourly[static_cast<std::size_t>(hour)] += 1;
        if (!previous) {
            initiations[key] += 1;
        } else {
            const double gap = message.date.since(previous->date);
            if (gap > sessionGap) {
                // The laugh is credited to the writer of the message just before, not to the one
                // laughing. If A writes, B answers "lol" and C then "haha", each within the
                // window, A and B get one each. Laughing after one's own message counts for
                // nothing, nor does a laugh that opens a new session.
                initiations[key] += 1;
            } else if (isLaugh(message.text) && message.senderHandle != previous->senderHandle &&
                       gap < kLaughReplyWindow) {
                laughs[keyOf(*previous)] += 1;
            }
        }
        previous = &message;
    }

    stats.total = static_cast<std::int64_t>(group.messages.size());
    for (const auto &key : order) {
        Member member;
        member.key = key;
        member.count = counts[key];
        member.share =
            stats.total >= 1 ? static_cast<double>(member.count) / static_cast<double>(stats.total) : 0;
        if (auto found = laughs.find(key); found != laughs.end()) member.laughs = found->second;
        // Laughs per 100 messages, not a percentage: 2 messages with 3 laughs give 150.
        member.laughRate = member.count >= 1
                               ? static_cast<double>(member.laughs) / static_cast<double>(member.count) * 100
                               : 0;
        if (auto found = initiations.find(key); found != initiations.end())
            member.initiations = found->second;
        stats.members.push_back(std::move(member));
    }
    // myRole and topTalker take the front as the busiest writer. The stable sort keeps equal
    // counts in the order they first wrote.
    std::stable_sort(stats.members.begin(), stats.members.end(),
                     [](const Member &a, const Member &b) { return a.count > b.count; });
    for (std::size_t i = 0; i < stats.members.size(); ++i)
        if (stats.members[i].isMe()) {
            stats.myRank = static_cast<std::int64_t>(i) + 1;
            break;
        }
    std::tie(stats.role, stats.roleLine) = myRole(stats.members);
    if (!group.messages.empty()) stats.lastMessage = group.messages.back().date;
    return stats;
}

// The rules are tried from top to bottom and the first that holds wins, so a user who fits several
// gets the earliest.
std::pair<GroupStats::Role, std::string> GroupStats::myRole(const std::vector<Member> &members) {
    auto mine = std::find_if(members.begin(), members.end(), [](const Member &m) { return m.isMe(); });
    if (mine == members.end()) return {Role::lurker, "You haven't said a word here."};
    const Member &me = *mine;

    // With no other writer the figures of the others are all 0, and the rules below still
    // decide (a user alone in a chat holds all of it).
    double rateSum = 0;
    double topOtherRate = 0;
    std::int64_t topOtherInitiations = 0;
    std::size_t others = 0;
    for (const auto &member : members) {
        if (&member == &me) continue;
        ++others;
        rateSum += member.laughRate;
        topOtherRate = std::max(topOtherRate, member.laughRate);
        topOtherInitiations = std::max(topOtherInitiations, member.initiations);
    }
    const double averageOtherRate = others > 0 ? rateSum / static_cast<double>(others) : 0;
    // The user was found, so members isn't empty. With 4 writers this is 0.25: engine needs more
    // than 0.325, regular at least 0.125.
    const double evenShare = 1.0 / static_cast<double>(members.size());

    // At least 3 laughs also keeps laughRate above zero for the division below. A tie with the
    // best other rate still passes.
    if (me.count >= 15 && me.laughs >= 3 && topOtherRate <= me.laughRate &&
        me.laughRate > 1.5 * averageOtherRate) {
        // Messages per laugh: 5 laughs in 20 messages is a rate of 25, so n is 4.
        const auto n = static_cast<std::int64_t>(std::round(100 / me.laughRate));
        if (n <= 1)
            return {Role::comedian, "You land a laugh with nearly every message \u2014 best in the group."};
        return {Role::comedian,
                "You land a laugh every " + std::to_string(n) + " messages \u2014 best in the group."};
    }
    // A lone writer has share 1 and even share 1, fails the 1.3 test and falls through to the
    // later rules.
    if (me.share >= members.front().share && me.share > 1.3 * evenShare)
        return {Role::engine,
                "You carry this chat \u2014 " + percent(me.share) + "% of everything said here is you."};
    if (me.initiations >= 5 && me.initiations > topOtherInitiations)
        return {Role::instigator,
                "You bring this group back to life \u2014 you've restarted the conversation " +
                    std::to_string(me.initiations) + " times."};
    if (me.share >= 0.5 * evenShare)
        return {Role::regular,
                "You hold a steady " + percent(me.share) + "% of this chat \u2014 present, not dominating."};
    return {Role::lurker,
            "You read more than you write here \u2014 " + percent(me.share) + "% of the messages are yours."};
}

const GroupStats::Member *GroupStats::me() const {
    for (const auto &member : members)
        if (member.isMe()) return &member;
    return nullptr;
}

const GroupStats::Member *GroupStats::topTalker() const {
    return members.empty() ? nullptr : &members.front();
}

// Null when nobody reaches both minimums. At equal rates the earlier member stays, the one with
// more messages.
const GroupStats::Member *GroupStats::topLaughGetter() const {
    const Member *best = nullptr;
    for (const auto &member : members)
        if (member.count >= 15 && member.laughs >= 3 && (!best || member.laughRate > best->laughRate))
            best = &member;
    return best;
}

const GroupStats::Member *GroupStats::topInitiator() const {
    const Member *best = nullptr;
    for (const auto &member : members)
        if (member.initiations >= 3 && (!best || member.initiations > best->initiations)) best = &member;
    return best;
}

} // namespace brevane
