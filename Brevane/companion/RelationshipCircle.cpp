/*
 * Judges each commitment by the last message of its conversation and the cadence counted from it.
 * ranked finds the thread of each commitment, has status turn it into an action with its dates,
 * and sorts the results by urgency. Until one cadence has passed nothing is asked of the user;
 * after that the answer depends on who wrote last and whether a second cadence has run out.
 */
#include "Brevane/companion/RelationshipCircle.hpp"

#include <algorithm>

namespace brevane {

namespace RelationshipCircle {

RelationshipCircleStatus status(const RelationshipCommitment &commitment,
                                const std::optional<ContactThread> &thread, Date now,
                                const Calendar &calendar, const WaitingMessage &waiting) {
    using Action = RelationshipCircleStatus::Action;
    // There is no contact to count from, so the commitment's creation date stands in as the next
    // check-in and orders these entries in ranked.
    if (!thread || thread->messages.empty())
        return {commitment, Action::unavailable, std::nullopt, commitment.createdAt, std::nullopt};
    const RawMessage &last = thread->messages.back();
    const int cadence = static_cast<int>(days(commitment.cadence));
    // With a weekly cadence and a last message on the 1st, next is the 8th and overdue the 15th.
    const Date next = calendar.addingDays(last.date, cadence);
    const Date overdue = calendar.addingDays(last.date, 2 * cadence);
    // Counts calendar days, not spans of 24 hours: a message from late last evening is one day old
    // this morning. A message dated after now gives 0.
    const std::int64_t daysSince = std::max<std::int64_t>(
        0, calendar.daysBetween(calendar.startOfDay(last.date), calendar.startOfDay(now)));

    Action action = Action::onTrack;
    if (now < next) {
        action = Action::onTrack;
    } else if (last.isFromMe) {
        action = now < overdue ? Action::giveSpace : Action::checkIn;
    } else {
        // Reached only when they wrote last and next has passed. An empty callback counts as
        // nobody waiting.
        const std::optional<RawMessage> asked = waiting ? waiting(*thread, now) : std::nullopt;
        if (asked && asked->text.find('?') != std::string::npos) {
            action = Action::reply;
        } else {
            action = now < overdue ? Action::onTrack : Action::checkIn;
        }
    }
    // While giving space the date to act on is overdue, since next has already gone by.
    return {commitment, action, last.date, action == Action::giveSpace ? overdue : next, daysSince};
}

std::vector<RelationshipCircleStatus> ranked(const std::vector<RelationshipCommitment> &commitments,
                                             const std::map<std::string, ContactThread> &threadsByHandle,
                                             Date now, const Calendar &calendar,
                                             const WaitingMessage &waiting) {
    std::vector<RelationshipCircleStatus> statuses;
    statuses.reserve(commitments.size());
    for (const RelationshipCommitment &commitment : commitments) {
        const auto found = threadsByHandle.find(commitment.handleID);
        const std::optional<ContactThread> thread =
            found == threadsByHandle.end() ? std::nullopt : std::optional<ContactThread>(found->second);
        statuses.push_back(status(commitment, thread, now, calendar, waiting));
    }
    std::stable_sort(statuses.begin(), statuses.end(), [](const auto &a, const auto &b) {
        if (a.action != b.action) return a.action < b.action;
        return a.nextCheckInAt < b.nextCheckInAt;
    });
    return statuses;
}

} // namespace RelationshipCircle

} // namespace brevane
