#pragma once
// What the relationship reads of one state keep between calls: the summary of each direct and
// group thread, the visible work by handle and the People overview. A search keystroke reads them
// without walking a million messages again.
//
// Kept while nothing they read changes: dropped when the state's threads, names, work items or
// private-channel handles change (not its search or scope, which each read applies), and rebuilt
// by a read once the clock has passed a snooze's end. The overview also holds only up to its next
// 30-day cut-off moment and while the memory notes it asked answer the same; memory notes change
// without a signal, so they are never kept beyond that check.
//
// What the threads alone give (each thread's counts, last message, name and their lower-cased
// forms) is kept apart and dropped only when the threads or names change: new work rebuilds the
// views without reading every message again. An analysis makes them on its worker and hands them
// over with its publication, so the window does not walk the history when a run lands.
//
// A decision (muted, filed, done, dismissed, snoozed) touches a few handles: the Kept is updated
// for those alone, each person's summary moved to its place if its open work changed. A Kept a
// reader holds through shared() stays as it was: the update then makes a new one that shares
// every unchanged summary with it.
//
// Main thread only (as the state).
#include "LumoraKivApp/state/KivAppStateTypes.hpp"
#include "LumoraKivApp/support/KivDrops.hpp"

#include "Brevane/foundation/Date.hpp"

#include <QObject>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class KivAppState;

namespace brevane {
class NamelessNames;
struct ContactThread;
} // namespace brevane

namespace lumora {

struct KivRelationshipViews;

// One group conversation as the People tab shows it.
struct KivRelationshipGroupRow {
    // Last activity of a group without messages: before anything real.
    static constexpr brevane::Date kDistantPast{-63'113'904'000.0};
    std::string handleID;
    std::string name; // the names entry, else the chat's own name, else "Group chat"
    brevane::Date lastAt = kDistantPast;
    std::int64_t outstanding = 0;
    bool lastMessageIsFromMe = false;
    std::string lastMessagePreview;      // as stored, uncleaned
    std::optional<std::string> nextMove; // the first visible work's title
    bool isEstablished = false;          // 30 messages with 5 each way
    bool muted = false;
    std::string lowerName;
    std::string lowerPreview;
    bool operator==(const KivRelationshipGroupRow &) const = default;
};

// The threads' share of the relationship views, in the state's thread order: summaries without
// open work and group rows without work or decisions. Private-channel threads are in it (the
// views leave them out), so a change of those handles keeps it. A plain value: it may be made
// on a worker from what a publication is about to set, and handed over with it.
struct KivRelationshipFacts {
    using Relationship = KivAppStateTypes::Relationship;
    using Group = KivRelationshipGroupRow;
    // A direct thread's summary: made once, then kept by the facts made from these while the
    // thread and its name stay. Shared between facts, compared by value.
    struct SharedDirect {
        std::shared_ptr<const Relationship> value;
        const Relationship *operator->() const { return value.get(); }
        const Relationship &operator*() const { return *value; }
        bool operator==(const SharedDirect &other) const { return *value == *other.value; }
    };
    std::vector<SharedDirect> direct;
    // Read by every search keystroke: kept in order here rather than with each summary.
    std::vector<std::string> lowerNames;    // one per direct
    std::vector<std::string> lowerPreviews; // one per direct
    std::vector<bool> likelySpam;           // one per direct
    std::vector<std::size_t> threadAt;      // one per direct: its place in the state's threads
    std::vector<std::size_t> selfPairs;     // one per direct: its weighed echo pairs, 0 when too few
    std::vector<bool> namelessNamed;        // one per direct: it goes by its nameless name
    std::vector<Group> groups;
    // Every place in direct, ordered by handle and then place: a handle's places are one run.
    std::vector<std::size_t> byHandle;
    std::unordered_map<std::string, std::vector<std::size_t>> groupAt; // handle -> places in groups
    // Each direct thread's message dates from a little over 60 days before its last one, oldest
    // first: while the clock is at or past that last message they hold every date the overview's
    // 30-day cut-offs ask about, so a read does not walk the messages. Direct i's are those from
    // recentAt[i] up to recentAt[i + 1].
    std::vector<brevane::Date> recent;
    std::vector<std::size_t> recentAt{0};
    // Each direct and group thread's last message plus 30 days (a group without messages has
    // none), in order: the moments a person or group goes quiet.
    std::vector<brevane::Date> quietMoments;
    bool operator==(const KivRelationshipFacts &) const = default;

    // The places in direct of `handle`, in order.
    std::span<const std::size_t> placesOf(std::string_view handle) const;

    // The handle of the note-to-self thread among the direct threads, or none: the detection's
    // rule over the kept pairs, without reading a message.
    std::optional<std::string> noteToSelf() const;
};

class KivRelationshipCache : public QObject {
    Q_OBJECT

  public:
    using Relationship = KivAppStateTypes::Relationship;
    static constexpr brevane::Date kNever{std::numeric_limits<double>::infinity()};
    static constexpr brevane::Date kAlways{-std::numeric_limits<double>::infinity()};
    static constexpr brevane::Date kDistantPast = KivRelationshipGroupRow::kDistantPast;

    struct OpenWork {
        std::int64_t count = 0;
        std::string firstTitle; // of the handle's first visible item
    };
    // The rules of a person that need neither the saved lists' members nor a memory note (those
    // are asked on each read when these say no).
    struct Entry {
        bool person = false;      // muted, in a group, or two-way and not a likely spam handle
        bool established = false; // in a group, or 30 messages with 5 each way
        bool muted = false;
        std::optional<OpenWork> work; // absent without visible work
        std::string_view lowerName;   // into the threads' share the Kept holds
        std::string_view lowerPreview;
        std::optional<std::string> group; // the id of the list the person is filed in
    };
    using Group = KivRelationshipGroupRow;
    using Facts = KivRelationshipFacts;
    struct Overview {
        KivAppStateTypes::RelationshipOverview value;
        brevane::Date from;
        brevane::Date until;                             // inclusive: the figures change just after
        std::vector<std::pair<std::string, bool>> notes; // the memory notes asked: handle, had one
    };
    // What the overview's previous-30-days figure reads of the threads alone, from `from` to
    // `until` (the next cut-off moment): for each direct thread whose messages reach the 30 days
    // before the last 30 but not the last 30, the places of every direct thread of its handle.
    // A decision keeps it: only who counts changes.
    struct Reach {
        brevane::Date from;
        brevane::Date until;
        std::vector<std::vector<std::size_t>> previous;
    };
    using WorkByHandle = std::unordered_map<std::string, OpenWork>;
    // One person's summary (its open work counted in) and rules.
    struct Person {
        // The facts' own summary, which counts no open work; a copy only where there is some.
        const Relationship &summary() const { return withWork ? *withWork : *fromFacts; }
        // What walks over everyone read of the summary, here beside the entry.
        std::int64_t loops() const { return entry.work ? entry.work->count : 0; }
        std::string handle;
        brevane::Date lastAt;
        std::int64_t total = 0;                  // messages
        const Relationship *fromFacts = nullptr; // in the facts the Kept holds
        std::unique_ptr<const Relationship> withWork;
        Entry entry;
        std::size_t fact = 0; // the place of its thread in the state's threads: the order's last key
    };
    struct Kept {
        std::shared_ptr<const void> threads; // the threads' share its entries read
        brevane::Date workFrom = kAlways;    // the latest snooze end at or before the build
        brevane::Date workUntil = kNever;    // the first snooze end after it
        // Shared with the Kept it was updated from where unchanged.
        std::shared_ptr<const WorkByHandle> work = std::make_shared<WorkByHandle>();
        std::vector<std::shared_ptr<const Person>> people; // allRelationships() order
        std::shared_ptr<const std::vector<Group>> groupRows = std::make_shared<std::vector<Group>>();
        std::size_t factCount = 0;             // the facts' direct summaries, private channels included
        std::set<std::string> privateChannels; // the handles left out: it holds while they are the state's
        std::optional<Overview> overview;
        std::shared_ptr<const Reach> reach; // kept by an update, unlike the overview
        // Set by an update that left every person and group row in its place: the Kept it was
        // made from and the places in `people` it decided again. A reader that ordered that Kept
        // reorders only those.
        std::weak_ptr<const Kept> updatedFrom;
        std::vector<std::size_t> redecided;

        std::size_t size() const { return people.size(); }
        const Relationship &person(std::size_t i) const { return people[i]->summary(); }
        const Entry &entry(std::size_t i) const { return people[i]->entry; }
        std::int64_t loops(std::size_t i) const { return people[i]->loops(); }
        const std::string &handle(std::size_t i) const { return people[i]->handle; }
        brevane::Date lastAt(std::size_t i) const { return people[i]->lastAt; }
        std::int64_t total(std::size_t i) const { return people[i]->total; }
        const WorkByHandle &openWork() const { return *work; }
        const std::vector<Group> &groups() const { return *groupRows; } // the state's group order
    };

    // What a Kept reads of the decisions, under the decisions' own names.
    struct Decided {
        std::set<std::string> mutedHandles;
        std::map<std::string, std::string> primaryGroupByHandle;
        std::set<std::string> completedIDs;
        std::set<std::string> rejectedIDs;
        std::map<std::string, brevane::Date> snoozedUntil;
    };
    // What a Kept reads of a work item.
    struct WorkRef {
        std::string id;
        std::string handleID;
        std::string title;
    };
    // What an analysis run takes of the state when it starts, to make its publication's views on
    // its worker: the decisions, the work items and the notices of each so far. No views are made
    // when the self-thread ledger may mark other threads private (only the window reads those).
    struct ViewInputs {
        Decided decided;
        std::vector<WorkRef> items;
        std::uint64_t itemsSeen = 0;
        bool madeHere = false; // set when the ledger holds records
        std::uint64_t decisionsSeen = 0;
    };
    static ViewInputs viewInputs(const KivAppState &state);
    // The views of `facts` at `now`, made on a worker: adopt() takes them while the work items
    // and private channels are still those they were made with, and brings them to the
    // decisions the state then has.
    static std::shared_ptr<KivRelationshipViews> prepareViews(const std::shared_ptr<const Facts> &facts,
                                                              ViewInputs inputs, brevane::Date now);

    // The facts of `threads` and `groups` once the state has published them with `names` and
    // `nameless`: made on a worker, then handed to adopt() in that publication.
    static std::shared_ptr<const Facts> prepare(const std::vector<brevane::ContactThread> &threads,
                                                const std::vector<brevane::ContactThread> &groups,
                                                const std::map<std::string, std::string> &names,
                                                const brevane::NamelessNames &nameless);
    // One thread of a publication being prepared: a thread with its messages, or the head of one
    // (its name and own name) whose facts `earlier` holds at `earlierAt`, its place in the threads
    // (or group threads) those facts were made from.
    struct Source {
        const brevane::ContactThread *thread = nullptr;
        std::optional<std::size_t> earlierAt;
    };
    // The same over threads some of which an earlier publication had, with `earlierNameless` the
    // nameless names of that publication: only the others are read.
    static std::shared_ptr<const Facts> prepare(const std::vector<Source> &threads,
                                                const std::vector<Source> &groups,
                                                const std::map<std::string, std::string> &names,
                                                const brevane::NamelessNames &nameless, const Facts *earlier,
                                                const brevane::NamelessNames *earlierNameless);
    // The facts of the state's current publication, when a view has made them (else null).
    static std::shared_ptr<const Facts> madeFacts(const KivAppState &state);
    // The note-to-self thread of the state's current publication, from its facts.
    static std::optional<std::string> noteToSelf(const KivAppState &state);
    // Takes `facts` as those of the state's current publication.
    static void adopt(const KivAppState &state, std::shared_ptr<const Facts> facts);
    // Takes `views`, made from the facts just adopted.
    static void adopt(const KivAppState &state, const std::shared_ptr<KivRelationshipViews> &views);
    // Made by the state's constructor as its child, before any view listens to the state, so a
    // change drops the cache before a view reads again.
    static void attach(KivAppState &state);
    // The state's kept views at the state's clock, built when missing.
    static Kept &of(const KivAppState &state);
    // The same, for a reader that keeps positions into it past the next change.
    static std::shared_ptr<const Kept> shared(const KivAppState &state);
    // Positions in `kept.people` of the People list under the state's search and scope, in `all`
    // order (the state's relationships() is these, copied and ordered).
    static std::vector<std::size_t> matching(const KivAppState &state, const Kept &kept);
    // kept.reach, made again when missing or made for another window than `now`'s. The places
    // are those of `Person::fact`.
    static const Reach &reach(const KivAppState &state, Kept &kept, brevane::Date now);
    // The number of the state's quietRelationships(), without copying and ordering them.
    static std::size_t quietCount(const KivAppState &state, const Kept &kept);
    // The first moment after `now` at which a last message (direct or group) turns 30 days old:
    // the person or group leaves "In motion" just after it.
    static std::optional<brevane::Date> nextQuietMoment(const KivAppState &state, brevane::Date now);
    // The first moment at or after `from` at which a 30-day cut-off (now - 30 days, now - 60
    // days) reaches a message of the state's direct threads.
    static brevane::Date nextCutoffMoment(const KivAppState &state, brevane::Date from);
    // The state's thread() of `handleID` without a copy or a walk of every thread: the first of
    // the state's direct threads with that handle, null when none.
    static const brevane::ContactThread *thread(const KivAppState &state, const std::string &handleID);

  private:
    explicit KivRelationshipCache(KivAppState &state);
    static KivRelationshipCache &attached(const KivAppState &state);
    static std::shared_ptr<Kept> &current(const KivAppState &state);
    static std::shared_ptr<const Facts> facts(const KivAppState &state);
    std::shared_ptr<Kept> build(const KivAppState &state, brevane::Date now);
    // Brings m_kept to the state's decisions for the handles they touched; false when it cannot
    // (then it is built anew).
    bool update(const KivAppState &state, brevane::Date now);

    // Lets go of the kept views and, with `facts`, of the facts too: the last holder's frees run
    // off the main thread.
    void release(bool facts);

    KivDrops m_drops{this};
    std::shared_ptr<Kept> m_kept;
    bool m_decided = false; // the decisions changed since m_kept was built or updated
    Decided m_seen;         // what the Kept last read of the decisions: a decision shows as a difference
    std::unordered_multimap<std::string, std::string> m_handleOfItem;          // work-item id -> handle
    std::unordered_map<std::string, std::vector<std::size_t>> m_itemsOfHandle; // places in allWorkItems
    std::shared_ptr<const Facts> m_facts;
    std::uint64_t m_factsAt = 0;                             // the state's publication m_facts were made from
    std::unordered_map<std::string, std::size_t> m_threadAt; // handle -> first place; empty: not built
    std::uint64_t m_itemsSeen = 0;                           // the work items' notices so far
    std::uint64_t m_decisionsSeen = 0;                       // the decisions' notices so far
};

// A publication's views made on a worker, with what a build also leaves in the cache.
struct KivRelationshipViews {
    std::shared_ptr<KivRelationshipCache::Kept> kept;
    KivRelationshipCache::Decided decided;
    std::unordered_multimap<std::string, std::string> handleOfItem;
    std::unordered_map<std::string, std::vector<std::size_t>> itemsOfHandle;
    std::uint64_t itemsSeen = 0;
    std::uint64_t decisionsSeen = 0;
};

} // namespace lumora
