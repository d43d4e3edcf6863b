#include "LumoraKivApp/state/KivRelationshipCache.hpp"

#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/state/KivVisibleWork.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/KivSelfThread.hpp"
#include "Brevane/sources/NamelessNames.hpp"
#include "Brevane/work/PriorityInbox.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <tuple>

namespace lumora {

namespace {

constexpr double kThirtyDays = 2'592'000; // seconds
// How far before a thread's last message its dates are kept: two cut-offs, and a day for the
// rounding of cut-offs worked out in steps.
constexpr double kRecentSpan = 2 * kThirtyDays + 86'400;

using Relationship = KivRelationshipCache::Relationship;
using Person = KivRelationshipCache::Person;
using OpenWork = KivRelationshipCache::OpenWork;
using Group = KivRelationshipCache::Group;
using Facts = KivRelationshipFacts;
using Decisions = KivDispositionStore::State;

template <class Sorted> const auto &keyOf(const typename Sorted::value_type &value) {
    if constexpr (requires { typename Sorted::mapped_type; })
        return value.first;
    else
        return value;
}

// Brings `seen` to `now` (both sorted sets or maps) key by key, calling touched(key) for each key
// added, removed or changed: one walk of both, a copy of what differs only.
template <class Sorted, class Touched> void follow(Sorted &seen, const Sorted &now, Touched touched) {
    constexpr bool map = requires { typename Sorted::mapped_type; };
    std::vector<typename Sorted::key_type> changed;
    auto a = seen.begin();
    auto b = now.begin();
    while (a != seen.end() || b != now.end()) {
        if (b == now.end() || (a != seen.end() && keyOf<Sorted>(*a) < keyOf<Sorted>(*b))) {
            changed.push_back(keyOf<Sorted>(*a++));
        } else if (a == seen.end() || keyOf<Sorted>(*b) < keyOf<Sorted>(*a)) {
            changed.push_back(keyOf<Sorted>(*b++));
        } else {
            if constexpr (map)
                if (a->second != b->second) changed.push_back(a->first);
            ++a;
            ++b;
        }
    }
    for (const auto &key : changed) {
        touched(key);
        const auto found = now.find(key);
        if (found == now.end())
            seen.erase(key);
        else if constexpr (map)
            seen.insert_or_assign(key, found->second);
        else
            seen.insert(key);
    }
}

// The one rule for a person's summary and entry, at a build and at an update: `filed` is the id
// of the list the decisions file them in (null when none), `muted` whether they mute them.
void decideInto(Person &made, const Facts &facts, std::size_t i, const OpenWork *work,
                const std::string *filed, bool muted) {
    made.fact = i;
    const Relationship &r = *facts.direct[i];
    made.fromFacts = &r;
    made.handle = r.handleID;
    made.lastAt = r.lastMessageAt;
    made.total = r.totalMessages;
    if (work) {
        auto counted = std::make_unique<Relationship>(r);
        counted->openLoopCount = work->count;
        made.withWork = std::move(counted);
    }
    const bool grouped = filed != nullptr;
    const bool twoWay = r.sentMessages >= 1 && r.receivedMessages >= 1;
    made.entry = {muted || grouped || (twoWay && !facts.likelySpam[i]),
                  grouped || (r.totalMessages >= 30 && r.sentMessages >= 5 && r.receivedMessages >= 5),
                  muted,
                  work ? std::optional<OpenWork>(*work) : std::nullopt,
                  facts.lowerNames[i],
                  facts.lowerPreviews[i],
                  grouped ? std::optional<std::string>(*filed) : std::nullopt};
}

std::shared_ptr<const Person> decidePerson(const Facts &facts, std::size_t i, const OpenWork *work,
                                           const Decisions &decisions) {
    auto made = std::make_shared<Person>();
    const auto &handle = facts.direct[i]->handleID;
    const auto filed = decisions.primaryGroupByHandle.find(handle);
    decideInto(*made, facts, i, work,
               filed == decisions.primaryGroupByHandle.end() ? nullptr : &filed->second,
               decisions.mutedHandles.contains(handle));
    return made;
}

// For each direct place, the decisions' list id (or null) and mute: the handles walked in order
// beside the decisions' own order, rather than looked up one by one.
template <class Rules>
std::pair<std::vector<const std::string *>, std::vector<char>> filedAndMuted(const Facts &facts,
                                                                             const Rules &decisions) {
    std::vector<const std::string *> filed(facts.direct.size(), nullptr);
    std::vector<char> muted(facts.direct.size(), 0);
    const auto &lists = decisions.primaryGroupByHandle;
    const auto &mutes = decisions.mutedHandles;
    auto list = lists.begin();
    auto mute = mutes.begin();
    for (const std::size_t place : facts.byHandle) {
        const auto &handle = facts.direct[place]->handleID;
        while (list != lists.end() && list->first < handle)
            ++list;
        if (list != lists.end() && list->first == handle) filed[place] = &list->second;
        while (mute != mutes.end() && *mute < handle)
            ++mute;
        muted[place] = mute != mutes.end() && *mute == handle;
    }
    return {std::move(filed), std::move(muted)};
}

template <class Rules> void decideGroup(Group &group, const OpenWork *work, const Rules &decisions) {
    group.outstanding = work ? work->count : 0;
    group.nextMove = work ? std::optional<std::string>(work->firstTitle) : std::nullopt;
    group.muted = decisions.mutedHandles.contains(group.handleID);
}

// The order of KivOrderings::allRelationships (open work descending, then the newest last
// message; stable): the thread's place breaks ties.
bool ordersBefore(const Person &a, std::int64_t loops, brevane::Date last, std::size_t fact) {
    if (a.loops() != loops) return a.loops() > loops;
    if (a.lastAt != last) return a.lastAt > last;
    return a.fact < fact;
}

// The first moments around `now` at which a snooze's end changes what shows.
template <class Rules>
std::pair<brevane::Date, brevane::Date> workWindow(const Rules &decisions, brevane::Date now) {
    std::pair window{KivRelationshipCache::kAlways, KivRelationshipCache::kNever};
    for (const auto &[id, until] : decisions.snoozedUntil) {
        if (until <= now && until > window.first) window.first = until;
        if (until > now && until < window.second) window.second = until;
    }
    return window;
}

std::int64_t sentCount(const brevane::ContactThread &thread) {
    return static_cast<std::int64_t>(std::count_if(thread.messages.begin(), thread.messages.end(),
                                                   [](const brevane::RawMessage &m) { return m.isFromMe; }));
}

// Orders places in `direct` by handle, then place.
struct ByHandle {
    const std::vector<Facts::SharedDirect> &direct;
    bool operator()(std::size_t a, std::size_t b) const {
        const auto &x = direct[a]->handleID;
        const auto &y = direct[b]->handleID;
        return x != y ? x < y : a < b;
    }
    bool operator()(std::size_t a, std::string_view handle) const { return direct[a]->handleID < handle; }
    bool operator()(std::string_view handle, std::size_t b) const { return handle < direct[b]->handleID; }
};

// Facts::byHandle of `direct`, whose places `fresh` were read anew and the others taken from an
// earlier's place: that order is read through `placeOf` (none for a place that went), so only the
// fresh places are sorted.
std::vector<std::size_t> byHandle(const std::vector<Facts::SharedDirect> &direct,
                                  const std::vector<std::size_t> *earlier,
                                  const std::vector<std::size_t> &placeOf, std::vector<std::size_t> fresh) {
    constexpr auto none = std::numeric_limits<std::size_t>::max();
    const ByHandle less{direct};
    std::vector<std::size_t> kept;
    if (earlier) {
        kept.reserve(direct.size() - fresh.size());
        for (const std::size_t place : *earlier)
            if (placeOf[place] != none) kept.push_back(placeOf[place]);
        // Threads of one handle may have changed places among themselves.
        for (auto run = kept.begin(); run != kept.end();) {
            const auto end = std::find_if(run, kept.end(), [&](std::size_t p) {
                return direct[p]->handleID != direct[*run]->handleID;
            });
            if (end - run > 1) std::sort(run, end);
            run = end;
        }
    }
    std::sort(fresh.begin(), fresh.end(), less);
    std::vector<std::size_t> out(kept.size() + fresh.size());
    std::merge(kept.begin(), kept.end(), fresh.begin(), fresh.end(), out.begin(), less);
    return out;
}

// The facts over `threads` and `groups` in their order. A source with an earlier place is read
// from `earlier` (the sent count walks every message, the lower-cased texts go through the case
// map), its name asked again: `givenName` (none when it goes by its nameless name), else
// `namelessName`, whose answer `earlier` holds already when `namelessKept` (the nameless names
// are those it was made with).
template <class GivenName, class NamelessName>
std::shared_ptr<const Facts> makeFacts(const std::vector<KivRelationshipCache::Source> &threads,
                                       const std::vector<KivRelationshipCache::Source> &groups,
                                       const std::map<std::string, std::string> &names,
                                       const GivenName &givenName, const NamelessName &namelessName,
                                       const Facts *earlier, bool namelessKept) {
    constexpr auto none = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> earlierDirect; // an earlier thread's place -> its place in earlier->direct
    if (earlier)
        for (std::size_t i = 0; i < earlier->threadAt.size(); ++i) {
            const std::size_t at = earlier->threadAt[i];
            if (at >= earlierDirect.size()) earlierDirect.resize(at + 1, none);
            earlierDirect[at] = i;
        }
    const auto earlierOf = [&](const KivRelationshipCache::Source &source) {
        if (!earlier || !source.earlierAt || *source.earlierAt >= earlierDirect.size()) return none;
        return earlierDirect[*source.earlierAt];
    };
    auto made = std::make_shared<Facts>();
    Facts &facts = *made;
    facts.direct.reserve(threads.size());
    facts.lowerNames.reserve(threads.size());
    facts.lowerPreviews.reserve(threads.size());
    facts.threadAt.reserve(threads.size());
    facts.selfPairs.reserve(threads.size());
    facts.recentAt.reserve(threads.size() + 1);
    std::vector<std::size_t> placeOf(earlier ? earlier->direct.size() : 0, none); // earlier -> here
    std::vector<std::size_t> fresh;                                               // places read anew
    for (std::size_t at = 0; at < threads.size(); ++at) {
        const auto &thread = *threads[at].thread;
        if (threads[at].earlierAt) {
            const std::size_t i = earlierOf(threads[at]);
            if (i == none) continue; // it had no messages
            auto given = givenName(thread.handleID, thread.displayName);
            // A nameless name is asked of everyone's set: one kept is read where it was kept.
            std::string name = given                                       ? std::move(*given)
                               : namelessKept && earlier->namelessNamed[i] ? earlier->direct[i]->name
                                                                           : namelessName(thread.handleID);
            facts.namelessNamed.push_back(!given);
            facts.threadAt.push_back(at);
            placeOf[i] = facts.direct.size();
            if (earlier->direct[i]->name == name) {
                facts.direct.push_back(earlier->direct[i]);
                facts.lowerNames.push_back(earlier->lowerNames[i]);
            } else {
                facts.lowerNames.push_back(brevane::text::lower(name));
                auto renamed = std::make_shared<Relationship>(*earlier->direct[i]);
                renamed->name = std::move(name);
                facts.direct.push_back({std::move(renamed)});
            }
            facts.lowerPreviews.push_back(earlier->lowerPreviews[i]);
            facts.likelySpam.push_back(earlier->likelySpam[i]);
            facts.selfPairs.push_back(earlier->selfPairs[i]);
            facts.recent.insert(facts.recent.end(),
                                earlier->recent.begin() + static_cast<std::ptrdiff_t>(earlier->recentAt[i]),
                                earlier->recent.begin() +
                                    static_cast<std::ptrdiff_t>(earlier->recentAt[i + 1]));
            facts.recentAt.push_back(facts.recent.size());
            continue;
        }
        if (thread.messages.empty()) continue;
        auto given = givenName(thread.handleID, thread.displayName);
        std::string name = given ? std::move(*given) : namelessName(thread.handleID);
        facts.namelessNamed.push_back(!given);
        facts.threadAt.push_back(at);
        const auto &first = thread.messages.front();
        const auto &last = thread.messages.back();
        const auto sent = sentCount(thread);
        const auto total = static_cast<std::int64_t>(thread.messages.size());
        fresh.push_back(facts.direct.size());
        facts.lowerNames.push_back(brevane::text::lower(name));
        facts.lowerPreviews.push_back(brevane::text::lower(last.text));
        facts.direct.push_back({std::make_shared<Relationship>(
            Relationship{thread.handleID, thread.handleID, std::move(name), first.date, last.date, last.text,
                         last.isFromMe, total, sent, total - sent, 0})});
        facts.likelySpam.push_back(brevane::PriorityInbox::isLikelySpamHandle(thread.handleID));
        facts.selfPairs.push_back(brevane::KivSelfThread::weighedPairs(thread.messages).value_or(0));
        const brevane::Date floor = last.date.adding(-kRecentSpan);
        for (auto m = std::partition_point(
                 thread.messages.begin(), thread.messages.end(),
                 [floor](const brevane::RawMessage &message) { return message.date < floor; });
             m != thread.messages.end(); ++m)
            facts.recent.push_back(m->date);
        facts.recentAt.push_back(facts.recent.size());
    }
    facts.byHandle =
        byHandle(facts.direct, earlier ? &earlier->byHandle : nullptr, placeOf, std::move(fresh));
    facts.groups.reserve(groups.size());
    facts.groupAt.reserve(groups.size());
    for (const auto &source : groups) {
        const auto &thread = *source.thread;
        const auto named = names.find(thread.handleID);
        std::string name = named != names.end() ? named->second : thread.displayName.value_or("Group chat");
        Group group;
        if (source.earlierAt && earlier && *source.earlierAt < earlier->groups.size()) {
            group = earlier->groups[*source.earlierAt];
            if (group.name != name) group.lowerName = brevane::text::lower(name);
            group.name = std::move(name);
        } else {
            group.handleID = thread.handleID;
            group.name = std::move(name);
            if (!thread.messages.empty()) {
                const auto &last = thread.messages.back();
                group.lastAt = last.date;
                group.lastMessageIsFromMe = last.isFromMe;
                group.lastMessagePreview = last.text;
            }
            const auto sent = sentCount(thread);
            const auto total = static_cast<std::int64_t>(thread.messages.size());
            group.isEstablished = total >= 30 && sent >= 5 && total - sent >= 5;
            group.lowerName = brevane::text::lower(group.name);
            group.lowerPreview = brevane::text::lower(group.lastMessagePreview);
        }
        facts.groupAt[group.handleID].push_back(facts.groups.size());
        facts.groups.push_back(std::move(group));
    }
    facts.quietMoments.reserve(facts.direct.size() + facts.groups.size());
    for (const auto &r : facts.direct)
        facts.quietMoments.push_back(r->lastMessageAt.adding(kThirtyDays));
    for (const auto &group : facts.groups)
        if (group.lastAt != KivRelationshipGroupRow::kDistantPast)
            facts.quietMoments.push_back(group.lastAt.adding(kThirtyDays));
    std::sort(facts.quietMoments.begin(), facts.quietMoments.end());
    return made;
}

// What a Kept reads of the state's decisions.
KivRelationshipCache::Decided decidedOf(const Decisions &decisions) {
    return {decisions.mutedHandles, decisions.primaryGroupByHandle, decisions.completedIDs,
            decisions.rejectedIDs, decisions.snoozedUntil};
}

// A Kept of `facts` at `now` under `decisions` and `items` (the state's work items, or what a run
// took of them), without the handles in `hidden`; fills the item and handle maps an update reads.
template <class Rules, class Items>
std::shared_ptr<KivRelationshipCache::Kept>
makeKept(const std::shared_ptr<const Facts> &threads, const Rules &decisions, const Items &items,
         const std::set<std::string> &hidden, brevane::Date now,
         std::unordered_multimap<std::string, std::string> &handleOfItem,
         std::unordered_map<std::string, std::vector<std::size_t>> &itemsOfHandle) {
    using Kept = KivRelationshipCache::Kept;
    using WorkByHandle = KivRelationshipCache::WorkByHandle;
    auto made = std::make_shared<Kept>();
    Kept &kept = *made;
    kept.threads = threads; // the entries' lower-cased texts are read in place
    kept.privateChannels = hidden;
    // An item is hidden while its snooze ends after now: the visible set changes only as now
    // passes an end.
    std::tie(kept.workFrom, kept.workUntil) = workWindow(decisions, now);
    auto work = std::make_shared<WorkByHandle>();
    for (std::size_t at = 0; at < items.size(); ++at) {
        const auto &item = items[at];
        handleOfItem.emplace(item.id, item.handleID);
        itemsOfHandle[item.handleID].push_back(at);
        if (!KivVisibleWork::shows(decisions, hidden, item, now)) continue;
        auto &open = (*work)[item.handleID];
        if (open.count++ == 0) open.firstTitle = item.title;
    }
    kept.work = work;
    const auto workOf = [&work](const std::string &handle) -> const OpenWork * {
        const auto found = work->find(handle);
        return found == work->end() ? nullptr : &found->second;
    };
    // Over positions, so each summary is copied once and keeps its facts.
    const auto &direct = threads->direct;
    kept.factCount = direct.size();
    std::vector<std::int64_t> loops(direct.size(), 0);
    std::vector<std::size_t> order;
    order.reserve(direct.size());
    for (std::size_t i = 0; i < direct.size(); ++i) {
        if (hidden.contains(direct[i]->handleID)) continue;
        order.push_back(i);
        if (const auto *open = workOf(direct[i]->handleID)) loops[i] = open->count;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (loops[a] != loops[b]) return loops[a] > loops[b];
        return direct[a]->lastMessageAt > direct[b]->lastMessageAt;
    });
    // One block for everyone: each person is shared on its own, the block lives while any is.
    auto block = std::make_shared<std::vector<Person>>(order.size());
    kept.people.reserve(order.size());
    const auto [filed, muted] = filedAndMuted(*threads, decisions);
    for (std::size_t at = 0; at < order.size(); ++at) {
        const std::size_t i = order[at];
        auto &person = (*block)[at];
        decideInto(person, *threads, i, workOf(direct[i]->handleID), filed[i], muted[i] != 0);
        kept.people.emplace_back(block, &person);
    }
    auto groups = std::make_shared<std::vector<Group>>(threads->groups);
    for (auto &group : *groups)
        decideGroup(group, workOf(group.handleID), decisions);
    kept.groupRows = std::move(groups);
    return made;
}

std::vector<KivRelationshipCache::Source> sourcesOf(const std::vector<brevane::ContactThread> &threads) {
    std::vector<KivRelationshipCache::Source> sources;
    sources.reserve(threads.size());
    for (const auto &thread : threads)
        sources.push_back({&thread, std::nullopt});
    return sources;
}

// The date of direct thread i's first message at or after `cutoff`, a cut-off of at most 60 days
// before `now`: from the kept dates, or from its messages while the clock is before its last one.
std::optional<brevane::Date> firstFrom(const KivAppState &state, const Facts &facts, std::size_t i,
                                       brevane::Date now, brevane::Date cutoff) {
    const auto begin = facts.recent.begin() + static_cast<std::ptrdiff_t>(facts.recentAt[i]);
    const auto end = facts.recent.begin() + static_cast<std::ptrdiff_t>(facts.recentAt[i + 1]);
    if (begin != end && now >= *(end - 1)) {
        const auto at = std::partition_point(begin, end, [cutoff](brevane::Date d) { return d < cutoff; });
        return at == end ? std::nullopt : std::optional(*at);
    }
    // Messages are oldest first.
    const auto &messages = state.threads()[facts.threadAt[i]].messages;
    const auto at = std::partition_point(messages.begin(), messages.end(),
                                         [cutoff](const brevane::RawMessage &m) { return m.date < cutoff; });
    return at == messages.end() ? std::nullopt : std::optional(at->date);
}

} // namespace

std::span<const std::size_t> KivRelationshipFacts::placesOf(std::string_view handle) const {
    const auto [first, last] = std::equal_range(byHandle.begin(), byHandle.end(), handle, ByHandle{direct});
    return {first, last};
}

std::optional<std::string> KivRelationshipFacts::noteToSelf() const {
    std::optional<std::string> winner;
    std::size_t winnerPairs = 0;
    for (std::size_t i = 0; i < direct.size(); ++i) {
        if (selfPairs[i] == 0) continue; // too few to qualify, without reading the summary
        const auto messages = static_cast<std::size_t>(direct[i]->totalMessages);
        if (!brevane::KivSelfThread::qualifies(selfPairs[i], messages)) continue;
        if (!winner || selfPairs[i] > winnerPairs) {
            winner = direct[i]->handleID;
            winnerPairs = selfPairs[i];
        }
    }
    return winner;
}

KivRelationshipCache::KivRelationshipCache(KivAppState &state) : QObject(&state) {
    connect(&state, &KivAppState::allWorkItemsChanged, this, [this] {
        ++m_itemsSeen;
        release(false);
    });
    // Found and applied at the next read, so several decisions in a row cost one update.
    connect(&state, &KivAppState::dispositionsChanged, this, [this] {
        ++m_decisionsSeen;
        m_decided = true;
    });
    // An analysis publishes its group threads before the threads' notice, and its threads and
    // names at once: facts a view made on the first notice serve the second too.
    const auto dropFacts = [this, &state] {
        m_threadAt.clear(); // facts made early for this publication leave it as the threads were
        if (m_facts && m_factsAt == state.publication()) {
            if (m_kept && m_kept->threads != m_facts) release(false);
            return;
        }
        release(true);
    };
    for (const auto signal : {&KivAppState::threadsChanged, &KivAppState::namesChanged})
        connect(&state, signal, this, dropFacts);
}

void KivRelationshipCache::release(bool facts) {
    if (m_kept) m_drops.drop(std::move(m_kept));
    m_kept.reset();
    if (!facts) return;
    if (m_facts) m_drops.drop(std::move(m_facts));
    m_facts.reset();
}

void KivRelationshipCache::attach(KivAppState &state) {
    if (!state.findChild<KivRelationshipCache *>(QString(), Qt::FindDirectChildrenOnly))
        new KivRelationshipCache(state); // owned by the state
}

KivRelationshipCache &KivRelationshipCache::attached(const KivAppState &state) {
    auto *cache = state.findChild<KivRelationshipCache *>(QString(), Qt::FindDirectChildrenOnly);
    if (!cache) {
        attach(const_cast<KivAppState &>(state)); // a state made without its constructor's call
        cache = state.findChild<KivRelationshipCache *>(QString(), Qt::FindDirectChildrenOnly);
    }
    return *cache;
}

std::shared_ptr<KivRelationshipCache::Kept> &KivRelationshipCache::current(const KivAppState &state) {
    const brevane::Date now = state.now();
    auto &cache = attached(state);
    auto &kept = cache.m_kept;
    if (kept && (now < kept->workFrom || now >= kept->workUntil)) cache.release(false);
    if (kept && kept->threads != facts(state)) cache.release(false); // made from an earlier publication
    // The facts keep private channels; the views leave out those of their making.
    if (kept && kept->privateChannels != state.privateChannelHandleIDs()) cache.release(false);
    if (kept && cache.m_decided && !cache.update(state, now)) cache.release(false);
    if (!kept) kept = cache.build(state, now);
    cache.m_decided = false;
    return kept;
}

KivRelationshipCache::Kept &KivRelationshipCache::of(const KivAppState &state) { return *current(state); }

std::shared_ptr<const KivRelationshipCache::Kept> KivRelationshipCache::shared(const KivAppState &state) {
    return current(state);
}

std::shared_ptr<const KivRelationshipCache::Facts> KivRelationshipCache::facts(const KivAppState &state) {
    auto &cache = attached(state);
    auto &kept = cache.m_facts;
    if (kept && cache.m_factsAt == state.publication()) return kept;
    cache.m_factsAt = state.publication();
    if (kept) cache.m_drops.drop(std::move(kept));
    kept = makeFacts(
        sourcesOf(state.threads()), sourcesOf(state.groupThreadList()), state.names(),
        [&state](const std::string &handle, const std::optional<std::string> &own) {
            return state.givenName(handle, own);
        },
        [&state](const std::string &handle) { return state.namelessNames().nameOf(handle); }, nullptr, false);
    return kept;
}

std::optional<std::string> KivRelationshipCache::noteToSelf(const KivAppState &state) {
    return facts(state)->noteToSelf();
}

std::shared_ptr<const KivRelationshipCache::Facts> KivRelationshipCache::madeFacts(const KivAppState &state) {
    const auto &cache = attached(state);
    return cache.m_factsAt == state.publication() ? cache.m_facts : nullptr;
}

std::shared_ptr<const KivRelationshipCache::Facts> KivRelationshipCache::prepare(
    const std::vector<brevane::ContactThread> &threads, const std::vector<brevane::ContactThread> &groups,
    const std::map<std::string, std::string> &names, const brevane::NamelessNames &nameless) {
    return prepare(sourcesOf(threads), sourcesOf(groups), names, nameless, nullptr, nullptr);
}

std::shared_ptr<const KivRelationshipCache::Facts>
KivRelationshipCache::prepare(const std::vector<Source> &threads, const std::vector<Source> &groups,
                              const std::map<std::string, std::string> &names,
                              const brevane::NamelessNames &nameless, const Facts *earlier,
                              const brevane::NamelessNames *earlierNameless) {
    std::vector<brevane::ContactThread> heads;
    heads.reserve(threads.size());
    for (const auto &source : threads)
        heads.push_back({source.thread->handleID, source.thread->displayName, std::nullopt, {}});
    const auto own = KivAppState::threadNamesOf(heads);
    return makeFacts(
        threads, groups, names,
        [&](const std::string &handle, const std::optional<std::string> &fallback) {
            return KivAppState::givenNameIn(names, own, handle, fallback);
        },
        [&nameless](const std::string &handle) { return nameless.nameOf(handle); }, earlier,
        earlierNameless && nameless.sameNamesAs(*earlierNameless));
}

void KivRelationshipCache::adopt(const KivAppState &state, std::shared_ptr<const Facts> facts) {
    auto &cache = attached(state);
    cache.release(true);
    cache.m_facts = std::move(facts);
    cache.m_factsAt = state.publication();
    cache.m_threadAt.clear();
}

std::shared_ptr<KivRelationshipCache::Kept> KivRelationshipCache::build(const KivAppState &state,
                                                                        brevane::Date now) {
    const auto &decisions = state.dispositions();
    m_seen = decidedOf(decisions);
    m_handleOfItem.clear();
    m_itemsOfHandle.clear();
    return makeKept(facts(state), decisions, state.allWorkItems(), state.privateChannelHandleIDs(), now,
                    m_handleOfItem, m_itemsOfHandle);
}

KivRelationshipCache::ViewInputs KivRelationshipCache::viewInputs(const KivAppState &state) {
    const auto &decisions = state.dispositions();
    const auto &cache = attached(state);
    ViewInputs inputs{decidedOf(decisions),
                      {},
                      cache.m_itemsSeen,
                      !state.selfThreadLedger().records.empty(),
                      cache.m_decisionsSeen};
    if (inputs.madeHere) return inputs;
    inputs.items.reserve(state.allWorkItems().size());
    for (const auto &item : state.allWorkItems())
        inputs.items.push_back({item.id, item.handleID, item.title});
    return inputs;
}

std::shared_ptr<KivRelationshipViews>
KivRelationshipCache::prepareViews(const std::shared_ptr<const Facts> &facts, ViewInputs inputs,
                                   brevane::Date now) {
    if (!facts || inputs.madeHere) return nullptr;
    auto views = std::make_shared<KivRelationshipViews>();
    views->itemsSeen = inputs.itemsSeen;
    views->decisionsSeen = inputs.decisionsSeen;
    // With an empty ledger the note-to-self thread is the only private channel.
    std::set<std::string> privateChannels;
    if (auto self = facts->noteToSelf()) privateChannels.insert(std::move(*self));
    views->kept = makeKept(facts, inputs.decided, inputs.items, privateChannels, now, views->handleOfItem,
                           views->itemsOfHandle);
    views->decided = std::move(inputs.decided);
    return views;
}

void KivRelationshipCache::adopt(const KivAppState &state,
                                 const std::shared_ptr<KivRelationshipViews> &views) {
    auto &cache = attached(state);
    // Private channels found otherwise than the run assumed are a first read's to find.
    if (!views || !views->kept || cache.m_kept || views->kept->threads != cache.m_facts ||
        cache.m_factsAt != state.publication() || views->itemsSeen != cache.m_itemsSeen)
        return; // the first read builds them
    cache.m_kept = std::move(views->kept);
    cache.m_drops.drop(std::exchange(cache.m_seen, std::move(views->decided))); // thousands of entries
    cache.m_handleOfItem = std::move(views->handleOfItem);
    cache.m_itemsOfHandle = std::move(views->itemsOfHandle);
    // Decisions made while the run worked are applied by the first read, as any decision; without
    // one since the run took them, the views hold the state's decisions and nothing is compared.
    cache.m_decided = views->decisionsSeen != cache.m_decisionsSeen;
}

bool KivRelationshipCache::update(const KivAppState &state, brevane::Date now) {
    const auto threads = facts(state);
    if (m_kept->threads != threads) return false;
    const auto &decisions = state.dispositions();
    std::set<std::string> touched; // handles
    const auto handle = [&touched](const std::string &h) { touched.insert(h); };
    const auto item = [this, &touched](const std::string &id) {
        const auto [first, last] = m_handleOfItem.equal_range(id);
        for (auto it = first; it != last; ++it)
            touched.insert(it->second);
    };
    follow(m_seen.mutedHandles, decisions.mutedHandles, handle);
    follow(m_seen.primaryGroupByHandle, decisions.primaryGroupByHandle, handle);
    follow(m_seen.completedIDs, decisions.completedIDs, item);
    follow(m_seen.rejectedIDs, decisions.rejectedIDs, item);
    follow(m_seen.snoozedUntil, decisions.snoozedUntil, item);
    // Past this many, one sort of everyone costs less than moving each.
    if (touched.size() > 64 + m_kept->people.size() / 16) return false;

    // A reader holding the Kept keeps it as it was.
    std::weak_ptr<const Kept> from;
    if (m_kept.use_count() > 1) {
        from = m_kept;
        m_kept = std::make_shared<Kept>(*m_kept);
    }
    Kept &kept = *m_kept;
    kept.updatedFrom = from;
    kept.redecided.clear();
    kept.overview.reset();
    std::tie(kept.workFrom, kept.workUntil) = workWindow(decisions, now);
    if (touched.empty()) return true;
    std::shared_ptr<WorkByHandle> work;         // made once some handle's work changed
    std::shared_ptr<std::vector<Group>> groups; // likewise for a group row
    const auto &items = state.allWorkItems();
    auto &people = kept.people;
    for (const auto &h : touched) {
        std::optional<OpenWork> open;
        if (const auto found = m_itemsOfHandle.find(h); found != m_itemsOfHandle.end())
            for (const std::size_t at : found->second)
                if (at < items.size() && KivVisibleWork::shows(state, items[at], now)) {
                    if (!open) open = OpenWork{0, items[at].title};
                    ++open->count;
                }
        const auto was = kept.work->find(h);
        const std::int64_t wasLoops = was == kept.work->end() ? 0 : was->second.count;
        const bool same = was == kept.work->end()
                              ? !open
                              : open && open->count == wasLoops && open->firstTitle == was->second.firstTitle;
        if (!same) {
            if (!work) work = std::make_shared<WorkByHandle>(*kept.work);
            if (open)
                work->insert_or_assign(h, *open);
            else
                work->erase(h);
        }
        const std::int64_t loops = open ? open->count : 0;
        if (!state.privateChannelHandleIDs().contains(h))
            for (const std::size_t i : threads->placesOf(h)) {
                const auto last = threads->direct[i]->lastMessageAt;
                auto at =
                    std::lower_bound(people.begin(), people.end(), i, [&](const auto &p, std::size_t f) {
                        return ordersBefore(*p, wasLoops, last, f);
                    });
                if (at == people.end() || (*at)->fact != i) return false; // not where the order puts it
                auto made = decidePerson(*threads, i, open ? &*open : nullptr, decisions);
                if (loops == wasLoops) {
                    *at = std::move(made);
                    kept.redecided.push_back(static_cast<std::size_t>(at - people.begin()));
                    continue;
                }
                kept.updatedFrom.reset(); // the people between its two places moved too
                people.erase(at);
                const auto to =
                    std::lower_bound(people.begin(), people.end(), i, [&](const auto &p, std::size_t f) {
                        return ordersBefore(*p, loops, last, f);
                    });
                people.insert(to, std::move(made));
            }
        if (const auto found = threads->groupAt.find(h); found != threads->groupAt.end()) {
            if (!groups) groups = std::make_shared<std::vector<Group>>(*kept.groupRows);
            kept.updatedFrom.reset(); // the group rows' order is made apart
            for (const std::size_t g : found->second)
                decideGroup((*groups)[g], open ? &*open : nullptr, decisions);
        }
    }
    if (work) kept.work = std::move(work);
    if (groups) kept.groupRows = std::move(groups);
    return true;
}

std::vector<std::size_t> KivRelationshipCache::matching(const KivAppState &state, const Kept &kept) {
    using Filter = KivAppStateTypes::RelationshipFilter;
    const Filter filter = state.relationshipFilter();
    if (filter == Filter::groups) return {};
    const std::string query = brevane::text::lower(brevane::text::trim(state.relationshipSearch()));
    const brevane::Date cutoff = state.now().adding(-kThirtyDays);
    std::vector<std::size_t> out;
    out.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto &entry = kept.entry(i);
        // A search also reaches one-way and likely-spam histories; the handle itself is not searched.
        const bool listed = query.empty() ? entry.person || state.isListedOrNoted(kept.handle(i))
                                          : entry.lowerName.find(query) != std::string::npos ||
                                                entry.lowerPreview.find(query) != std::string::npos;
        if (!listed) continue;
        switch (filter) {
        case Filter::all:
        case Filter::groups:
            break;
        case Filter::needsYou:
            if (kept.loops(i) < 1 || entry.muted) continue;
            break;
        case Filter::quiet:
            if (kept.loops(i) != 0 || entry.muted || kept.lastAt(i) >= cutoff ||
                !(entry.established || state.isListedOrNoted(kept.handle(i))))
                continue;
            break;
        case Filter::personal:
            if (!entry.muted) continue;
            break;
        }
        out.push_back(i);
    }
    return out;
}

const KivRelationshipCache::Reach &KivRelationshipCache::reach(const KivAppState &state, Kept &kept,
                                                               brevane::Date now) {
    if (kept.reach && kept.reach->from <= now && now <= kept.reach->until) return *kept.reach;
    const auto threads = facts(state);
    auto made = std::make_shared<Reach>();
    made->from = now;
    made->until = nextCutoffMoment(state, now);
    const brevane::Date first = now.adding(-kThirtyDays);
    const brevane::Date second = first.adding(-kThirtyDays);
    const auto &hidden = state.privateChannelHandleIDs();
    for (std::size_t i = 0; i < threads->direct.size(); ++i) {
        if (hidden.contains(threads->direct[i]->handleID)) continue;
        // The first message at or after the second cut-off decides.
        if (const auto from = firstFrom(state, *threads, i, now, second); from && *from < first) {
            const auto places = threads->placesOf(threads->direct[i]->handleID);
            made->previous.emplace_back(places.begin(), places.end());
        }
    }
    kept.reach = std::move(made);
    return *kept.reach;
}

std::size_t KivRelationshipCache::quietCount(const KivAppState &state, const Kept &kept) {
    // The state's isQuiet(), with the kept rules asked first.
    const brevane::Date cutoff = state.now().adding(-kThirtyDays);
    std::size_t count = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept.loops(i) == 0 && !kept.entry(i).muted && kept.lastAt(i) < cutoff &&
            (kept.entry(i).established || state.isListedOrNoted(kept.handle(i))))
            ++count;
    }
    return count;
}

std::optional<brevane::Date> KivRelationshipCache::nextQuietMoment(const KivAppState &state,
                                                                   brevane::Date now) {
    // Sorted with the facts (on an analysis' worker): the state's timer is armed again at every
    // decision and publication.
    const auto threads = facts(state);
    const auto &moments = threads->quietMoments;
    const auto next = std::upper_bound(moments.begin(), moments.end(), now);
    if (next == moments.end()) return std::nullopt;
    return *next;
}

brevane::Date KivRelationshipCache::nextCutoffMoment(const KivAppState &state, brevane::Date from) {
    // The facts hold every thread with messages: the others reach no cut-off.
    const auto threads = facts(state);
    brevane::Date next = kNever;
    for (std::size_t i = 0; i < threads->direct.size(); ++i)
        for (const double span : {kThirtyDays, 2 * kThirtyDays})
            if (const auto first = firstFrom(state, *threads, i, from, from.adding(-span)))
                next = std::min(next, first->adding(span));
    return next;
}

const brevane::ContactThread *KivRelationshipCache::thread(const KivAppState &state,
                                                           const std::string &handleID) {
    const auto &threads = state.threads();
    auto &at = attached(state).m_threadAt;
    if (at.empty())
        for (std::size_t i = 0; i < threads.size(); ++i)
            at.try_emplace(threads[i].handleID, i);
    const auto found = at.find(handleID);
    if (found == at.end()) return nullptr;
    // A place the threads no longer hold (changed without their notice) is looked up the long way.
    if (found->second < threads.size() && threads[found->second].handleID == handleID)
        return &threads[found->second];
    const auto walked = std::find_if(threads.begin(), threads.end(),
                                     [&handleID](const auto &t) { return t.handleID == handleID; });
    return walked == threads.end() ? nullptr : &*walked;
}

} // namespace lumora
