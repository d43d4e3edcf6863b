#pragma once
// What the relationship reads of one state keep between calls: the summary of each direct thread,
// the visible work by handle and the People overview. A search keystroke reads them without
// walking a million messages again.
//
// Kept while nothing they read changes: dropped when the state's threads, names, work items,
// decisions or private-channel handles change (not its search or scope, which each read
// applies), and rebuilt by a read once the clock has passed a snooze's end. The overview also
// holds only up to its next 30-day cut-off moment and while the memory notes it asked answer the
// same; memory notes change without a signal, so they are never kept beyond that check.
//
// Main thread only (as the state).
#include "LumoraKivApp/state/KivAppStateTypes.hpp"

#include "Brevane/foundation/Date.hpp"

#include <QObject>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class KivAppState;

namespace lumora {

class KivRelationshipCache : public QObject {
    Q_OBJECT

  public:
    using Relationship = KivAppStateTypes::Relationship;
    static constexpr brevane::Date kNever{std::numeric_limits<double>::infinity()};
    static constexpr brevane::Date kAlways{-std::numeric_limits<double>::infinity()};

    struct OpenWork {
        std::int64_t count = 0;
        std::string firstTitle; // of the handle's first visible item
    };
    // The rules of a person that need neither the saved lists' members nor a memory note (those
    // are asked on each read when these say no).
    struct Entry {
        bool person = false;      // muted, in a group, or two-way and not a likely spam handle
        bool established = false; // in a group, or 30 messages with 5 each way
        std::string lowerName;
        std::string lowerPreview;
    };
    struct Overview {
        KivAppStateTypes::RelationshipOverview value;
        brevane::Date from;
        brevane::Date until;                             // inclusive: the figures change just after
        std::vector<std::pair<std::string, bool>> notes; // the memory notes asked: handle, had one
    };
    struct Kept {
        brevane::Date workFrom = kAlways; // the latest snooze end at or before the build
        brevane::Date workUntil = kNever; // the first snooze end after it
        std::unordered_map<std::string, OpenWork> openWork;
        std::vector<Relationship> all; // allRelationships() order
        std::vector<Entry> entries;    // one per element of `all`
        std::optional<Overview> overview;
    };

    // Made by the state's constructor as its child, before any view listens to the state, so a
    // change drops the cache before a view reads again.
    static void attach(KivAppState &state);
    // The state's kept views at the state's clock, built when missing.
    static Kept &of(const KivAppState &state);
    // The first moment after `now` at which a last message (direct or group) turns 30 days old:
    // the person or group leaves "In motion" just after it.
    static std::optional<brevane::Date> nextQuietMoment(const KivAppState &state, brevane::Date now);
    // The first moment at or after `from` at which a 30-day cut-off (now - 30 days, now - 60
    // days) reaches a message of the state's direct threads.
    static brevane::Date nextCutoffMoment(const KivAppState &state, brevane::Date from);

  private:
    explicit KivRelationshipCache(KivAppState &state);
    static Kept build(const KivAppState &state, brevane::Date now);

    std::optional<Kept> m_kept;
};

} // namespace lumora
