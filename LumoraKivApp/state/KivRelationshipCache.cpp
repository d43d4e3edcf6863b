#include "LumoraKivApp/state/KivRelationshipCache.hpp"

#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/state/KivVisibleWork.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/work/PriorityInbox.hpp"

#include <algorithm>
#include <numeric>

namespace lumora {

namespace {

constexpr double kThirtyDays = 2'592'000; // seconds

} // namespace

KivRelationshipCache::KivRelationshipCache(KivAppState &state) : QObject(&state) {
    const auto drop = [this] { m_kept.reset(); };
    for (const auto signal :
         {&KivAppState::threadsChanged, &KivAppState::namesChanged, &KivAppState::allWorkItemsChanged,
          &KivAppState::dispositionsChanged, &KivAppState::privateChannelHandleIDsChanged})
        connect(&state, signal, this, drop);
    // An analysis publishes its group threads before the threads' notice.
    const auto dropFacts = [this] {
        m_facts.reset();
        m_threadAt.clear();
    };
    for (const auto signal : {&KivAppState::threadsChanged, &KivAppState::namesChanged,
                              &KivAppState::privateChannelHandleIDsChanged})
        connect(&state, signal, this, dropFacts);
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
    auto &kept = attached(state).m_kept;
    if (!kept || now < kept->workFrom || now >= kept->workUntil) kept = build(state, now);
    return kept;
}

KivRelationshipCache::Kept &KivRelationshipCache::of(const KivAppState &state) { return *current(state); }

std::shared_ptr<const KivRelationshipCache::Kept> KivRelationshipCache::shared(const KivAppState &state) {
    return current(state);
}

std::shared_ptr<const KivRelationshipCache::Facts> KivRelationshipCache::facts(const KivAppState &state) {
    auto &kept = attached(state).m_facts;
    if (kept) return kept;
    auto made = std::make_shared<Facts>();
    Facts &facts = *made;
    const auto sentCount = [](const brevane::ContactThread &thread) {
        return static_cast<std::int64_t>(
            std::count_if(thread.messages.begin(), thread.messages.end(),
                          [](const brevane::RawMessage &m) { return m.isFromMe; }));
    };
    const auto &hidden = state.privateChannelHandleIDs();
    facts.direct.reserve(state.threads().size());
    for (const auto &thread : state.threads()) {
        if (hidden.contains(thread.handleID) || thread.messages.empty()) continue;
        const auto &first = thread.messages.front();
        const auto &last = thread.messages.back();
        const auto sent = sentCount(thread);
        const auto total = static_cast<std::int64_t>(thread.messages.size());
        facts.direct.push_back({thread.handleID, thread.handleID,
                                state.displayName(thread.handleID, thread.displayName), first.date, last.date,
                                last.text, last.isFromMe, total, sent, total - sent, 0});
        facts.lowerNames.push_back(brevane::text::lower(facts.direct.back().name));
        facts.lowerPreviews.push_back(brevane::text::lower(last.text));
        facts.likelySpam.push_back(brevane::PriorityInbox::isLikelySpamHandle(thread.handleID));
    }
    const auto &names = state.names();
    facts.groups.reserve(state.groupThreadList().size());
    for (const auto &thread : state.groupThreadList()) {
        Group group;
        group.handleID = thread.handleID;
        const auto named = names.find(thread.handleID);
        group.name = named != names.end() ? named->second : thread.displayName.value_or("Group chat");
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
        facts.groups.push_back(std::move(group));
    }
    kept = std::move(made);
    return kept;
}

std::shared_ptr<KivRelationshipCache::Kept> KivRelationshipCache::build(const KivAppState &state,
                                                                        brevane::Date now) {
    const auto threads = facts(state);
    // Made in place: the entries point into its work map.
    auto made = std::make_shared<Kept>();
    Kept &kept = *made;
    kept.threads = threads; // the entries' lower-cased texts are read in place
    const auto &decisions = state.dispositions();
    // An item is hidden while its snooze ends after now: the visible set changes only as now
    // passes an end.
    for (const auto &[id, until] : decisions.snoozedUntil) {
        if (until <= now && until > kept.workFrom) kept.workFrom = until;
        if (until > now && until < kept.workUntil) kept.workUntil = until;
    }
    for (const auto &item : state.allWorkItems()) {
        if (!KivVisibleWork::shows(state, item, now)) continue;
        auto &work = kept.openWork[item.handleID];
        if (work.count++ == 0) work.firstTitle = item.title;
    }
    const auto workOf = [&kept](const std::string &handle) -> const OpenWork * {
        const auto found = kept.openWork.find(handle);
        return found == kept.openWork.end() ? nullptr : &found->second;
    };
    // The order of KivOrderings::allRelationships (open work descending, then the newest last
    // message; stable), over positions, so each summary is copied once and keeps its facts.
    const auto &direct = threads->direct;
    std::vector<std::int64_t> loops(direct.size(), 0);
    for (std::size_t i = 0; i < direct.size(); ++i)
        if (const auto *work = workOf(direct[i].handleID)) loops[i] = work->count;
    std::vector<std::size_t> order(direct.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (loops[a] != loops[b]) return loops[a] > loops[b];
        return direct[a].lastMessageAt > direct[b].lastMessageAt;
    });
    kept.all.reserve(direct.size());
    kept.entries.reserve(direct.size());
    for (const std::size_t i : order) {
        auto &r = kept.all.emplace_back(direct[i]);
        r.openLoopCount = loops[i];
        const auto filed = decisions.primaryGroupByHandle.find(r.handleID);
        const bool grouped = filed != decisions.primaryGroupByHandle.end();
        const bool twoWay = r.sentMessages >= 1 && r.receivedMessages >= 1;
        const bool muted = decisions.mutedHandles.contains(r.handleID);
        kept.entries.push_back(
            {muted || grouped || (twoWay && !threads->likelySpam[i]),
             grouped || (r.totalMessages >= 30 && r.sentMessages >= 5 && r.receivedMessages >= 5), muted,
             workOf(r.handleID), threads->lowerNames[i], threads->lowerPreviews[i],
             grouped ? std::optional<std::string>(filed->second) : std::nullopt});
    }
    kept.groups = threads->groups;
    for (auto &group : kept.groups) {
        if (const auto *work = workOf(group.handleID)) {
            group.outstanding = work->count;
            group.nextMove = work->firstTitle;
        }
        group.muted = decisions.mutedHandles.contains(group.handleID);
    }
    return made;
}

std::vector<std::size_t> KivRelationshipCache::matching(const KivAppState &state, const Kept &kept) {
    using Filter = KivAppStateTypes::RelationshipFilter;
    const Filter filter = state.relationshipFilter();
    if (filter == Filter::groups) return {};
    const std::string query = brevane::text::lower(brevane::text::trim(state.relationshipSearch()));
    const brevane::Date cutoff = state.now().adding(-kThirtyDays);
    std::vector<std::size_t> out;
    out.reserve(kept.all.size());
    for (std::size_t i = 0; i < kept.all.size(); ++i) {
        const auto &r = kept.all[i];
        const auto &entry = kept.entries[i];
        // A search also reaches one-way and likely-spam histories; the handle itself is not searched.
        const bool listed = query.empty() ? entry.person || state.isPeopleRelationship(r)
                                          : entry.lowerName.find(query) != std::string::npos ||
                                                entry.lowerPreview.find(query) != std::string::npos;
        if (!listed) continue;
        switch (filter) {
        case Filter::all:
        case Filter::groups:
            break;
        case Filter::needsYou:
            if (r.openLoopCount < 1 || entry.muted) continue;
            break;
        case Filter::quiet:
            if (r.openLoopCount != 0 || entry.muted || r.lastMessageAt >= cutoff ||
                !(entry.established || state.isEstablishedRelationship(r)))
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

std::size_t KivRelationshipCache::quietCount(const KivAppState &state, const Kept &kept) {
    // The state's isQuiet(), with the kept established rule asked first.
    const brevane::Date cutoff = state.now().adding(-kThirtyDays);
    std::size_t count = 0;
    for (std::size_t i = 0; i < kept.all.size(); ++i) {
        const auto &r = kept.all[i];
        if (r.openLoopCount == 0 && !kept.entries[i].muted && r.lastMessageAt < cutoff &&
            (kept.entries[i].established || state.isEstablishedRelationship(r)))
            ++count;
    }
    return count;
}

std::optional<brevane::Date> KivRelationshipCache::nextQuietMoment(const KivAppState &state,
                                                                   brevane::Date now) {
    // One look at each last message: cheap enough to run whenever the state's timer is armed.
    brevane::Date next = kNever;
    for (const auto *threads : {&state.threads(), &state.groupThreadList()})
        for (const auto &thread : *threads)
            if (!thread.messages.empty()) {
                const brevane::Date moment = thread.messages.back().date.adding(kThirtyDays);
                if (moment > now) next = std::min(next, moment);
            }
    if (next == kNever) return std::nullopt;
    return next;
}

brevane::Date KivRelationshipCache::nextCutoffMoment(const KivAppState &state, brevane::Date from) {
    brevane::Date next = kNever;
    for (const auto &thread : state.threads())
        for (const double span : {kThirtyDays, 2 * kThirtyDays}) {
            // Messages are oldest first.
            const brevane::Date reach = from.adding(-span);
            const auto first =
                std::partition_point(thread.messages.begin(), thread.messages.end(),
                                     [reach](const brevane::RawMessage &m) { return m.date < reach; });
            if (first != thread.messages.end()) next = std::min(next, first->date.adding(span));
        }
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
