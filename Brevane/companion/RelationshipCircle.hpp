#pragma once
// What each commitment of the user's circle asks of them now: reply, check in, give space,
// nothing yet, or nothing to judge; when the next check-in falls due and how many days have
// passed since the last contact. The caller gives the time and the calendar that fixes days.
//
// Whether they are waiting on a reply is the priority inbox's rule, which lives in a layer above
// this one; the caller passes it in (PriorityInbox::candidates over the one conversation with
// limit 1), so there is one rule for "waiting". Pure functions; thread-safe.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Brevane/companion/RelationshipCommitment.hpp"
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/sources/ContactThread.hpp"

namespace brevane {

struct RelationshipCircleStatus {
    // The value is also the ranking order.
    enum class Action { reply = 0, checkIn = 1, giveSpace = 2, onTrack = 3, unavailable = 4 };

    RelationshipCommitment commitment;
    Action action = Action::onTrack;
    std::optional<Date> lastContactAt; // absent when unavailable
    Date nextCheckInAt;
    std::optional<std::int64_t> daysSinceContact; // absent when unavailable

    bool operator==(const RelationshipCircleStatus &) const = default;
};

namespace RelationshipCircle {

// The last message of the conversation as the priority inbox lists it, when it lists the
// conversation as waiting for the user at `now`; nothing otherwise.
using WaitingMessage = std::function<std::optional<RawMessage>(const ContactThread &thread, Date now)>;

RelationshipCircleStatus status(const RelationshipCommitment &commitment,
                                const std::optional<ContactThread> &thread, Date now,
                                const Calendar &calendar, const WaitingMessage &waiting);

// One status per commitment (each looked up by its exact handle), reply first, then check-in,
// give space, on track, unavailable; ties by the earlier next check-in, then input order.
std::vector<RelationshipCircleStatus> ranked(const std::vector<RelationshipCommitment> &commitments,
                                             const std::map<std::string, ContactThread> &threadsByHandle,
                                             Date now, const Calendar &calendar,
                                             const WaitingMessage &waiting);

} // namespace RelationshipCircle

} // namespace brevane
