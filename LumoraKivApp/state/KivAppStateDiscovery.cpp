// Work discovery after an analysis run: which conversations the model looks at again (the cache
// and the triage gate), the batches on a worker, provisional results after each wave, and the
// final reconcile with the ledger and the decisions.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "LumoraKivApp/intelligence/KivTriageIntelligence.hpp"
#include "LumoraKivApp/intelligence/KivWorkQueueIntelligence.hpp"

#include "Brevane/work/KivTriage.hpp"
#include "Brevane/work/KivWorkQueueCache.hpp"

#include <QMetaObject>

#include <algorithm>

namespace Cache = brevane::KivWorkQueueCache;
namespace KivWorkLedger = brevane::KivWorkLedger;
namespace Intelligence = lumora::KivWorkQueueIntelligence;
using Item = brevane::KivWorkQueue::Item;

namespace {

constexpr double kTriageLookbackDays = 15;
constexpr std::size_t kDismissedTitleCount = 10;

bool containsID(const std::vector<Item> &items, const std::string &id) {
    return std::any_of(items.begin(), items.end(), [&id](const Item &i) { return i.id == id; });
}

// What a scan that got nothing through says about the relay itself; other failures (a busy or
// failing model, an unreadable answer) still show the relay reached and the secret accepted.
lumora::KivRelaySetup::Problem relayFault(std::optional<Intelligence::Failure> failure) {
    using Problem = lumora::KivRelaySetup::Problem;
    if (failure == Intelligence::Failure::refused) return Problem::refused;
    if (failure == Intelligence::Failure::unreachable) return Problem::unreachable;
    return Problem::none;
}

} // namespace

// What one discovery holds from its start to its completion; shared by the worker callbacks.
struct KivAppState::DiscoveryRun {
    brevane::Date now;
    std::string generation; // the analysis generation current at the start
    std::vector<brevane::ContactThread> threads;
    std::shared_ptr<const std::map<std::string, std::string>> names; // shared with the state
    Cache::Fingerprints current;
    std::optional<Cache::Snapshot> snapshot;
    std::optional<std::set<std::string>> scope; // absent: every thread may be analysed
    std::vector<Item> carried;
    std::map<std::string, std::int64_t> appended;
    std::set<std::string> changed;
    std::vector<Item> cachedOpen;
    std::vector<brevane::ContactThread> candidates;         // for the triage gate
    std::shared_ptr<const brevane::NamelessNames> nameless; // the state's when the run starts
};

// The part of a discovery that reads every thread: fingerprints, the cache, the copies of the
// conversations in scope and the triage candidates. Runs on the discovery's worker, over lists
// the state shares and no longer changes, so a heavy history costs the window nothing.
void KivAppState::prepareDiscovery(DiscoveryRun &run,
                                   const std::vector<std::shared_ptr<const ThreadList>> &lists,
                                   const std::set<std::string> &skipped, const std::set<std::string> &decided,
                                   const std::filesystem::path &supportFolder) {
    std::vector<const brevane::ContactThread *> threads;
    for (const auto &list : lists)
        for (const auto &t : *list)
            if (!skipped.contains(t.handleID)) threads.push_back(&t);
    for (const auto *t : threads)
        run.current.insert_or_assign(t->handleID, Cache::fingerprint(*t));
    run.snapshot = Cache::load(run.now, supportFolder);
    // Without a snapshot every conversation is in scope.
    if (!run.snapshot) {
        for (const auto *t : threads)
            run.threads.push_back(*t);
        return;
    }
    // With one the scope is drawn from the triage's candidates, changed conversations active of
    // late: only those are copied whole. Every other changed one goes in by its handle alone, so
    // that it counts as looked at, without copying its history on each new message.
    run.changed = Cache::changedHandleIDs(run.current, run.snapshot->fingerprints);
    if (!run.changed.empty()) {
        for (const auto &list : lists)
            for (auto &candidate :
                 brevane::KivTriage::candidates(*list, run.changed, run.now, kTriageLookbackDays))
                if (!skipped.contains(candidate.handleID)) run.candidates.push_back(std::move(candidate));
    }
    std::set<std::string> whole;
    for (const auto &t : run.candidates)
        whole.insert(t.handleID);
    for (const auto *t : threads) {
        if (!run.changed.contains(t->handleID)) continue;
        if (whole.contains(t->handleID)) {
            run.threads.push_back(*t);
        } else {
            brevane::ContactThread head;
            head.handleID = t->handleID;
            run.threads.push_back(std::move(head));
        }
    }

    const auto &previous = run.snapshot->fingerprints;
    for (const auto &i : run.snapshot->items)
        if (run.current.contains(i.handleID) && !decided.contains(i.id)) run.cachedOpen.push_back(i);
    for (const auto &handle : run.changed) {
        const auto before = previous.find(handle);
        if (before == previous.end()) continue;
        if (auto count = Cache::appendedAfterMessageCount(run.current.at(handle), before->second))
            run.appended.emplace(handle, *count);
    }
    // A conversation that changed other than by appending is analysed whole again.
    for (const auto &i : run.cachedOpen)
        if (!run.changed.contains(i.handleID) || run.appended.contains(i.handleID)) run.carried.push_back(i);
}

void KivAppState::discoverWork(const std::vector<brevane::ContactThread> &threads,
                               std::map<std::string, std::string> names) {
    discoverWork({std::make_shared<const ThreadList>(threads)}, {},
                 std::make_shared<const std::map<std::string, std::string>>(std::move(names)));
}

void KivAppState::discoverWork(std::vector<std::shared_ptr<const ThreadList>> lists,
                               std::set<std::string> skipped,
                               std::shared_ptr<const std::map<std::string, std::string>> names) {
    if (m_flags.isDemoMode) {
        setAnalyzingWork(false);
        return;
    }
    auto run = std::make_shared<DiscoveryRun>();
    run->now = m_clock();
    run->generation = m_analysisGeneration;
    run->names = std::move(names);
    run->nameless = m_nameless;
    std::set<std::string> decided = m_dispositions.completedIDs;
    decided.insert(m_dispositions.rejectedIDs.begin(), m_dispositions.rejectedIDs.end());
    m_workDiscoveryTask.start(
        [run, lists = std::move(lists), skipped = std::move(skipped), decided = std::move(decided),
         folder = m_paths.supportFolder](std::stop_token) {
            prepareDiscovery(*run, lists, skipped, decided, folder);
            return run;
        },
        [this](const std::shared_ptr<DiscoveryRun> &prepared) { continueDiscovery(prepared); },
        // prepare never throws but for memory; such a discovery ends with nothing published.
        [this](const std::exception_ptr &) { setAnalyzingWork(false); });
}

void KivAppState::continueDiscovery(const std::shared_ptr<DiscoveryRun> &run) {
    // A later analysis discovers again over its own threads.
    if (run->generation != m_analysisGeneration) return;
    // Right after launch the Desk shows the last run's work before any model call.
    if (run->snapshot && m_allWorkItems.empty()) {
        std::vector<Item> present;
        std::copy_if(run->snapshot->items.begin(), run->snapshot->items.end(), std::back_inserter(present),
                     [&run](const Item &i) { return run->current.contains(i.handleID); });
        setAllWorkItems(std::move(present));
    }
    // No usable cache: a full discovery, nothing carried, no triage.
    if (!run->snapshot) {
        startDiscoveryBatches(run);
        return;
    }
    if (run->changed.empty()) {
        run->scope = std::set<std::string>{};
        startDiscoveryBatches(run);
        return;
    }
    auto candidates = std::move(run->candidates);
    std::set<std::string> candidateHandles;
    for (const auto &t : candidates)
        candidateHandles.insert(t.handleID);
    if (candidates.empty()) {
        finishTriage(run, candidateHandles, std::nullopt);
        return;
    }
    m_workDiscoveryTask.start(
        [candidates = std::move(candidates), names = run->names, nameless = run->nameless, now = run->now,
         &services = m_services](std::stop_token stop) {
            return lumora::KivTriageIntelligence::classify(candidates, *names, *nameless, now, services,
                                                           stop);
        },
        [this, run, candidateHandles](std::optional<lumora::KivTriageIntelligence::Decisions> decisions) {
            finishTriage(run, candidateHandles, std::move(decisions));
        },
        // classify never throws; an escaped error reads as no decisions.
        [this, run, candidateHandles](const std::exception_ptr &) {
            finishTriage(run, candidateHandles, std::nullopt);
        });
}

void KivAppState::finishTriage(const std::shared_ptr<DiscoveryRun> &run,
                               const std::set<std::string> &candidateHandles,
                               std::optional<std::vector<brevane::KivTriage::Decision>> decisions) {
    if (!decisions) {
        run->scope = candidateHandles;
    } else {
        std::set<std::string> wake;
        std::vector<brevane::KivChecklist::Entry> notes;
        for (const auto &d : *decisions) {
            if (d.action == brevane::KivTriage::Action::wake) wake.insert(d.handleID);
            if (d.action == brevane::KivTriage::Action::note)
                notes.push_back({run->now, d.handleID, d.reason, std::nullopt});
        }
        run->scope = std::move(wake);
        if (!notes.empty()) {
            m_checklist->append(notes);
            setWatchListCount(static_cast<int>(m_checklist->entries().size()));
        }
    }
    // A changed conversation the model will not look at keeps its cached work.
    for (const auto &i : run->cachedOpen)
        if (run->changed.contains(i.handleID) && !run->scope->contains(i.handleID) &&
            !containsID(run->carried, i.id))
            run->carried.push_back(i);
    startDiscoveryBatches(run);
}

void KivAppState::startDiscoveryBatches(const std::shared_ptr<DiscoveryRun> &run) {
    Intelligence::DiscoveryInput input;
    input.threads = std::move(run->threads);
    input.names = *run->names;
    input.nameless = *run->nameless;
    input.now = run->now;
    input.scope = run->scope;
    input.carried = run->carried;
    input.appendedAfterMessageCount = run->appended;
    for (const auto &i : run->carried)
        if (run->appended.contains(i.handleID)) input.incumbentByHandle[i.handleID].push_back(i);
    for (const auto &i : m_allWorkItems)
        if (m_dispositions.rejectedIDs.contains(i.id)) input.dismissedTitles.push_back(i.title);
    if (input.dismissedTitles.size() > kDismissedTitleCount)
        input.dismissedTitles.erase(input.dismissedTitles.begin(),
                                    input.dismissedTitles.end() - kDismissedTitleCount);
    for (const auto &e : m_workLedger)
        input.ledgerByHandle[e.handleID].push_back(e);
    for (const auto &h : reminderHolds())
        input.scheduledByHandle[h.handleID].push_back(h);
    // The threads now live in the input; completion needs only the fingerprints.
    run->threads.clear();

    // Set right after start(), before any queued report can run: reports of a superseded or
    // stopped call are dropped like its result.
    auto call = std::make_shared<std::uint64_t>(0);
    auto onProgress = [this, generation = run->generation, now = run->now,
                       call](std::int64_t done, std::int64_t total, const std::vector<Item> &items) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, now, call, done, total, items] {
                if (generation != m_analysisGeneration || !m_workDiscoveryTask.isRunning() ||
                    m_workDiscoveryTask.generation() != *call)
                    return;
                publishDiscoveryProgress(static_cast<int>(done), static_cast<int>(total), items, now);
            },
            Qt::QueuedConnection);
    };
    *call = m_workDiscoveryTask.start(
        [input = std::move(input), &services = m_services, onProgress = std::move(onProgress)](
            std::stop_token stop) { return Intelligence::discover(input, services, onProgress, stop); },
        [this, run = run](const Intelligence::DiscoveryResult &result) mutable {
            completeDiscovery(*run, result);
            // Its fingerprints and cache cover every thread: freed off this thread.
            m_drops.drop(std::move(run));
        },
        // discover never throws; an escaped error ends the discovery with nothing published.
        [this](const std::exception_ptr &) { setAnalyzingWork(false); });
}

void KivAppState::publishDiscoveryProgress(int done, int total, const std::vector<Item> &items,
                                           brevane::Date now) {
    setDiscoveryProgress(std::pair(done, total));
    if (items.empty()) return;
    // Provisional: the ledger and the decisions stay as they are, nothing is written.
    const auto outcome = KivWorkLedger::reconcile(items, m_workLedger, m_dispositions.completedIDs,
                                                  m_dispositions.rejectedIDs, reminderHolds(), now);
    std::vector<Item> shown;
    for (const auto &i : items)
        if (!outcome.suppressedIDs.contains(i.id)) shown.push_back(i);
    setAllWorkItems(std::move(shown));
}

void KivAppState::completeDiscovery(const DiscoveryRun &run, const Intelligence::DiscoveryResult &result) {
    if (run.generation != m_analysisGeneration) return;
    auto outcome = KivWorkLedger::reconcile(result.items, m_workLedger, m_dispositions.completedIDs,
                                            m_dispositions.rejectedIDs, reminderHolds(), run.now);
    auto &d = m_dispositions;
    d.completedIDs.insert(outcome.suppressedIDs.begin(), outcome.suppressedIDs.end());
    moveSnoozes(outcome.migratedIDs);
    if (!outcome.suppressedIDs.empty() || !outcome.migratedIDs.empty()) {
        dispositionsDidChange();
        saveDispositions();
    }
    m_workLedger = std::move(outcome.entries);
    KivWorkLedger::save(KivWorkLedger::prune(m_workLedger, m_clock()), m_paths.supportFolder);
    if (!outcome.suppressedIDs.empty() || !outcome.revivedIDs.empty()) {
        if (m_services.agentLog)
            m_services.agentLog->note("ledger_reconcile",
                                      std::to_string(outcome.suppressedIDs.size()) + " suppressed, " +
                                          std::to_string(outcome.migratedIDs.size()) + " migrated, " +
                                          std::to_string(outcome.revivedIDs.size()) + " revived");
        usageEvent("kiv_ledger", "reconciled", static_cast<double>(outcome.suppressedIDs.size()));
    }
    const auto itemCount = static_cast<double>(result.items.size());
    setAllWorkItems(result.items);

    const bool failed = result.completedBatchCount == 0 && result.batchCount > 0;
    const bool partial = result.completedBatchCount > 0 && result.completedBatchCount < result.batchCount;
    setAnalyzingWork(false);
    setDiscoveryProgress(std::nullopt);
    setWorkAnalysisFailed(failed);
    setWorkAnalysisIsPartial(partial);
    // Any batch that went through shows the relay reached and the secret accepted.
    setRelayFault(failed ? relayFault(result.failure) : lumora::KivRelaySetup::Problem::none);
    setLastUpdated(m_clock());
    if (onWorkQueueRefreshed) onWorkQueueRefreshed();
    usageEvent("kiv_scan_completed", failed ? "failed" : (partial ? "partial" : "ok"), itemCount);

    // A conversation whose batch failed keeps its old fingerprint, so it counts as changed again.
    Cache::Fingerprints fingerprints;
    for (const auto &handle : result.analyzedHandleIDs) {
        const auto found = run.current.find(handle);
        if (found != run.current.end()) fingerprints.insert(*found);
    }
    if (run.snapshot)
        for (const auto &[handle, print] : run.snapshot->fingerprints)
            if (run.current.contains(handle) && !result.analyzedHandleIDs.contains(handle))
                fingerprints.emplace(handle, print);
    Cache::save(fingerprints, result.items, m_paths.supportFolder);
}

bool KivAppState::moveSnoozes(const std::map<std::string, std::string> &migratedIDs) {
    bool moved = false;
    for (const auto &[itemID, earlierID] : migratedIDs) {
        const auto found = m_dispositions.snoozedUntil.find(earlierID);
        if (found == m_dispositions.snoozedUntil.end()) continue;
        const brevane::Date until = found->second;
        m_dispositions.snoozedUntil.erase(found);
        m_dispositions.snoozedUntil.insert_or_assign(itemID, until);
        moved = true;
    }
    return moved;
}
