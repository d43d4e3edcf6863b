// Start-up and access, the analysis entry with its generation rule, the run's main-thread steps,
// and the refresh entries. Only the newest run publishes: every hop back from a run first
// compares its generation with the current one.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "LumoraKivApp/state/KivAnalysisRun.hpp"
#include "LumoraKivApp/state/KivRelationshipCache.hpp"

#include "LumoraKivApp/support/KivErrorText.hpp"

#include "Brevane/corpus/CorpusFaults.hpp"
#include "Brevane/corpus/CorpusRebuild.hpp"
#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/sources/AliasKey.hpp"
#include "Brevane/sources/DatabaseCopier.hpp"
#include "Brevane/sources/IMessageSource.hpp"
#include "Brevane/sources/WhatsAppSource.hpp"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

namespace Run = lumora::KivAnalysisRun;

namespace {

// Most messages first; equal counts keep their order.
void sortByMessageCount(std::vector<brevane::ContactThread> &threads) {
    std::stable_sort(threads.begin(), threads.end(),
                     [](const auto &a, const auto &b) { return a.messages.size() > b.messages.size(); });
}

// The published list to change: moved out when nothing else holds it, else copied (a worker
// still reads the earlier publication).
std::vector<brevane::ContactThread> takeOut(std::shared_ptr<std::vector<brevane::ContactThread>> &list) {
    const bool alone = list.use_count() == 1;
    // The count is read relaxed: a worker's last reads of the list come before its release of it.
    if (alone) std::atomic_thread_fence(std::memory_order_acquire);
    auto taken = alone ? std::move(*list) : *list;
    list = std::make_shared<std::vector<brevane::ContactThread>>();
    return taken;
}

// Brings `threads` to `order` (published places and places in `incoming`) in place: a thread
// that keeps its place is not touched, so a new message moves the threads it passes, not
// everyone. Returns the published threads the order leaves out, to be freed off this thread.
std::vector<brevane::ContactThread>
mergeInPlace(std::vector<brevane::ContactThread> &threads, std::vector<brevane::ContactThread> &incoming,
             const std::vector<KivAppState::PreparedMerge::Place> &order) {
    std::vector<std::size_t> moving;        // the places whose thread changes
    std::vector<bool> kept(threads.size()); // the published places the order takes
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto &place = order[i];
        if (place.published) kept[place.at] = true;
        if (!place.published || place.at != i) moving.push_back(i);
    }
    // Every arrival is taken out before any place is written, so none is overwritten first.
    std::vector<brevane::ContactThread> arriving;
    arriving.reserve(moving.size());
    for (const std::size_t i : moving)
        arriving.push_back(std::move(order[i].published ? threads[order[i].at] : incoming[order[i].at]));
    std::vector<brevane::ContactThread> gone;
    for (std::size_t i = 0; i < threads.size(); ++i)
        if (!kept[i]) gone.push_back(std::move(threads[i]));
    threads.resize(order.size());
    for (std::size_t k = 0; k < moving.size(); ++k)
        threads[moving[k]] = std::move(arriving[k]);
    return gone;
}

// Most new messages are in one-to-one chats: such a result leaves the group list as it is.
bool changesGroups(const KivAppState::IncrementalAnalysis &analysis) {
    return !analysis.groupThreads.empty() || !analysis.replacedGroupGUIDs.empty();
}

std::set<std::string> handlesOf(const std::vector<brevane::ContactThread> &threads) {
    std::set<std::string> out;
    for (const auto &t : threads)
        out.insert(t.handleID);
    return out;
}

// The relationship views' facts of what the outcome will publish, made here on the run's thread.
// An incremental outcome's are made from those of the threads it merges into, in the order the
// merge gives them; without those, the first view to read makes them.
void prepareFacts(const Run::Input &input, Run::Outcome &outcome) {
    using Cache = lumora::KivRelationshipCache;
    if (auto *full = std::get_if<Run::Full>(&outcome.result)) {
        full->facts = Cache::prepare(full->analysis.threads, full->analysis.groupThreads,
                                     full->analysis.names, full->nameless);
        return;
    }
    auto *incremental = std::get_if<Run::Incremental>(&outcome.result);
    if (!incremental || !input.facts) return;
    const auto &analysis = incremental->analysis;
    std::vector<Cache::Source> threads;
    threads.reserve(incremental->merge.order.size());
    for (const auto &place : incremental->merge.order)
        threads.push_back(place.published ? Cache::Source{&input.published[place.at].head, place.at}
                                          : Cache::Source{&analysis.directThreads[place.at], std::nullopt});
    // The group threads as the merge orders them: most messages first, equal counts in place.
    std::vector<std::pair<Cache::Source, std::size_t>> groups;
    for (std::size_t at = 0; at < input.publishedGroups.size(); ++at)
        if (const auto &group = input.publishedGroups[at];
            !analysis.replacedGroupGUIDs.contains(group.head.handleID))
            groups.push_back({{&group.head, at}, group.messageCount});
    for (const auto &group : analysis.groupThreads)
        groups.push_back({{&group, std::nullopt}, group.messages.size()});
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    std::vector<Cache::Source> groupSources;
    groupSources.reserve(groups.size());
    for (const auto &group : groups)
        groupSources.push_back(group.first);
    incremental->facts = Cache::prepare(threads, groupSources, analysis.names, incremental->merge.nameless,
                                        input.facts.get(), input.nameless.get());
}

// The relationship views of the outcome's facts, made here too, from what the state's decisions
// and work items were when the run started.
void prepareViews(const Run::Input &input, lumora::KivRelationshipCache::ViewInputs views,
                  Run::Outcome &outcome) {
    using Cache = lumora::KivRelationshipCache;
    if (auto *full = std::get_if<Run::Full>(&outcome.result))
        full->views = Cache::prepareViews(full->facts, std::move(views), input.now);
    else if (auto *incremental = std::get_if<Run::Incremental>(&outcome.result))
        incremental->views = Cache::prepareViews(incremental->facts, std::move(views), input.now);
}

// The run; a corpus the engine finds damaged or not ours is set aside, made again and the run
// done once more over it, in full.
Run::Outcome runOverAWholeCorpus(const Run::Input &input, Run::Common &common,
                                 std::optional<brevane::CorpusRebuild::Outcome> &rebuilt,
                                 const std::stop_token &stop) {
    const std::string corpus = brevane::MessageCorpus::defaultArchiveURL(input.paths).string();
    try {
        return Run::run(input, common, stop);
    } catch (...) {
        if (!brevane::CorpusRebuild::isDamaged(std::current_exception(), corpus)) throw;
    }
    brevane::checkCancelled(stop);
    rebuilt = brevane::CorpusRebuild::setAsideAndRebuild(corpus, input.now);
    common = {};
    Run::Input full = input; // rare: the copy of the heads is not worth avoiding
    full.incremental = false;
    return Run::run(full, common, stop);
}

// What the failure screen says: a cause the user can act on in its own sentence; any other
// failed read is Messages'.
std::string failureText(const std::exception_ptr &error) {
    bool named = false;
    try {
        std::rethrow_exception(error);
    } catch (const brevane::SQLiteError &e) {
        named = brevane::CorpusFaults::diskIsFull(e) || brevane::CorpusFaults::isBusy(e);
    } catch (const brevane::DatabaseCopyError &) {
        named = true;
    } catch (const brevane::FileError &) {
        named = true; // our own files: their sentence, not Messages'
    } catch (const std::filesystem::filesystem_error &e) {
        named = e.code() == std::errc::no_space_on_device || e.code().value() == EDQUOT;
    } catch (...) {
    }
    if (!named) return KivAppState::kReadFailedMessage;
    return lumora::KivErrorText::describe(error).toStdString();
}

} // namespace

void KivAppState::start() {
    if (m_flags.isDemoMode) {
        const brevane::Date now = m_clock();
        setTab(m_flags.demoStartTab);
        const auto &sample = m_neighbours.sampleWorkspace;
        setDispositions(sample.dispositions ? sample.dispositions(now) : State{});
        apply(sample.make ? sample.make(now) : Analysis{{}, {}, {}, now, {}, {}});
        setPhase(Ready{});
        return;
    }
    usageEvent("kiv_app_opened", "");
    probeAccessAndAnalyze();
}

void KivAppState::recheckAccess() {
    if (m_flags.isDemoMode) return;
    // After a failed save the change exists only in memory: save it before anything else, and
    // stay on the failure screen while that still fails.
    if (m_decisionsSaveError) {
        saveDispositions();
        if (m_decisionsSaveError) return;
    }
    probeAccessAndAnalyze();
}

void KivAppState::probeAccessAndAnalyze() {
    setPhase(CheckingAccess{});
    const auto access = brevane::MessagesDatabaseAccess::probe(m_chatDBPath);
    if (access.kind == brevane::MessagesDatabaseAccess::Kind::granted)
        analyze(false, false);
    else
        setPhase(NeedsAccess{access});
}

void KivAppState::refresh() {
    if (m_flags.isDemoMode) {
        const auto &sample = m_neighbours.sampleWorkspace;
        const brevane::Date now = m_clock();
        apply(sample.make ? sample.make(now) : Analysis{{}, {}, {}, now, {}, {}});
        return;
    }
    analyze(std::holds_alternative<Ready>(m_phase), true);
}

void KivAppState::refreshIfNeeded() {
    if (m_flags.isDemoMode || !std::holds_alternative<Ready>(m_phase) || m_isRefreshing) return;
    const auto modified = modificationDate(m_chatDBPath);
    if (!modified) return;
    // Only the database file counts, not its write-ahead log.
    if (m_sourceModifiedAt && *modified <= *m_sourceModifiedAt) return;
    analyze(true, false);
}

void KivAppState::refreshFromWatcher() {
    if (m_flags.isDemoMode || !std::holds_alternative<Ready>(m_phase) || m_isRefreshing) return;
    analyze(true, false);
}

std::vector<std::string> KivAppState::watchedSourcePaths() const {
    std::vector<std::string> paths{m_chatDBPath, m_chatDBPath + "-wal"};
    if (m_whatsappStatus == WhatsAppIntegrationStatus::on) {
        const auto store =
            (brevane::WhatsAppSource::defaultContainerURL(m_paths) / "ChatStorage.sqlite").string();
        paths.push_back(store);
        paths.push_back(store + "-wal");
    }
    return paths;
}

std::optional<brevane::Date> KivAppState::modificationDate(const std::string &path) {
    return Run::modificationDate(path);
}

void KivAppState::analyze(bool silent, bool reconcileSources) {
    // A WhatsApp switch still being written decides what a run may read; the refresh its write
    // starts stands in for this run.
    if (m_sourceSwitchWorker.isRunning()) {
        m_analysisOwed = true;
        return;
    }
    // A discovery stopped here is owed a restart should this run find nothing new.
    if (m_workDiscoveryTask.isRunning()) m_discoveryInterrupted = true;
    m_analysisTask.stop();
    m_workDiscoveryTask.stop();
    setDiscoveryProgress(std::nullopt);
    m_analysisGeneration = brevane::makeUUID();
    const std::string generation = m_analysisGeneration;
    setAnalyzingWork(!m_flags.isDemoMode);
    setWorkAnalysisFailed(false);
    setWorkAnalysisIsPartial(false);
    if (silent)
        setRefreshing(true);
    else
        setPhase(Indexing{kOpeningText});

    Run::Input input;
    input.reconcileSources = reconcileSources;
    input.incremental =
        silent && !reconcileSources && std::holds_alternative<Ready>(m_phase) && m_didAdoptIdentity;
    input.paths = m_paths;
    input.chatDBPath = m_chatDBPath;
    input.now = m_clock();
    input.names = m_names;
    // Incremental: the published lists, whose heads the run takes on its own thread.
    std::pair<std::shared_ptr<const ThreadList>, std::shared_ptr<const ThreadList>> published;
    if (input.incremental) {
        published = {m_threads, m_groupThreadList};
        input.publication = m_publication;
        input.facts = lumora::KivRelationshipCache::madeFacts(*this);
        input.nameless = m_nameless;
        if (m_peopleReadAt == m_personWrites) {
            input.people = m_people;
            input.peopleStamp = m_peopleStamp;
        }
    }
    m_runWrites = ++m_personWrites; // this run may write persons until it has read them again
    if (!silent)
        input.progress = [this, generation](const std::string &text) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, text] {
                    if (generation != m_analysisGeneration || !std::holds_alternative<Indexing>(m_phase))
                        return;
                    setPhase(Indexing{text});
                },
                Qt::QueuedConnection);
        };
    const brevane::Date startedAt = input.now;
    // Written by the run until it throws; read here only after its failure has been queued.
    auto common = std::make_shared<Run::Common>();
    // Likewise: set by the run when it made the corpus again, told whichever run is current.
    auto rebuilt = std::make_shared<std::optional<brevane::CorpusRebuild::Outcome>>();
    m_analysisTask.start(
        [input = std::move(input), published = std::move(published),
         views = lumora::KivRelationshipCache::viewInputs(*this), common, rebuilt,
         gate = m_runGate](std::stop_token stop) mutable {
            // Let go of before anything else: a publication copies a list a worker still holds.
            if (published.first && !stop.stop_requested()) {
                input.published = Run::headsOf(*published.first);
                input.publishedGroups = Run::headsOf(*published.second);
            }
            published = {};
            if (gate) gate();
            brevane::checkCancelled(stop);
            auto outcome = runOverAWholeCorpus(input, *common, *rebuilt, stop);
            prepareFacts(input, outcome);
            prepareViews(input, std::move(views), outcome);
            return outcome;
        },
        [this, generation, startedAt, rebuilt](Run::Outcome outcome) {
            if (*rebuilt) noteCorpusRebuilt(**rebuilt);
            finishRun(generation, std::move(outcome), startedAt);
        },
        [this, generation, startedAt, common, rebuilt](const std::exception_ptr &error) {
            if (*rebuilt) noteCorpusRebuilt(**rebuilt);
            finishFailedRun(generation, error, *common, startedAt);
        });
}

void KivAppState::apply(Analysis analysis, std::optional<brevane::NamelessNames> nameless,
                        std::shared_ptr<const lumora::KivRelationshipFacts> facts,
                        const std::shared_ptr<lumora::KivRelationshipViews> &views) {
    // Group threads first: views rebuilt on the threads' notice read them too.
    m_drops.drop(
        std::exchange(m_groupThreadList, std::make_shared<ThreadList>(std::move(analysis.groupThreads))));
    m_drops.drop(std::exchange(m_people, std::make_shared<const ThreadList>(std::move(analysis.people))));
    publishThreads(std::move(analysis.threads), std::move(analysis.names), std::move(nameless),
                   std::move(facts), views);
    setGroupHandleIDs(handlesOf(*m_groupThreadList));
    if (m_flags.isDemoMode || !analysis.workItems.empty()) setAllWorkItems(std::move(analysis.workItems));
    m_sourceModifiedAt = analysis.sourceModifiedAt;
    setLastUpdated(m_clock());
}

void KivAppState::applyIncremental(IncrementalAnalysis analysis, PreparedMerge *merge,
                                   std::shared_ptr<const lumora::KivRelationshipFacts> facts,
                                   const std::shared_ptr<lumora::KivRelationshipViews> &views) {
    // A merge worked out against other threads than these is made again here.
    if (merge && merge->publication != m_publication) merge = nullptr;
    // Taken out and put back: the published lists are large and only a few threads change.
    auto threads = takeOut(m_threads);
    if (merge) {
        // In the order the run worked out: nothing compared.
        m_drops.drop(mergeInPlace(threads, analysis.directThreads, merge->order)); // their messages
    } else {
        std::erase_if(threads,
                      [&analysis](const brevane::ContactThread &t) { return Run::replaces(analysis, t); });
        std::move(analysis.directThreads.begin(), analysis.directThreads.end(), std::back_inserter(threads));
        sortByMessageCount(threads);
    }

    // The group list, its order and its handles stay as they are unless a group changed.
    const bool groupsChange = changesGroups(analysis);
    if (groupsChange) {
        auto groups = takeOut(m_groupThreadList);
        std::erase_if(groups, [&analysis](const brevane::ContactThread &t) {
            return analysis.replacedGroupGUIDs.contains(t.handleID);
        });
        std::move(analysis.groupThreads.begin(), analysis.groupThreads.end(), std::back_inserter(groups));
        sortByMessageCount(groups);
        m_groupThreadList = std::make_shared<ThreadList>(std::move(groups));
    }
    // Taken from the run, and what they replace freed off this thread: both hold every person.
    if (analysis.people)
        m_drops.drop(
            std::exchange(m_people, std::make_shared<const ThreadList>(std::move(*analysis.people))));
    publishThreads(std::move(threads), std::move(analysis.names),
                   merge ? std::optional<brevane::NamelessNames>(std::move(merge->nameless)) : std::nullopt,
                   merge ? std::move(facts) : nullptr, merge ? views : nullptr);
    if (groupsChange) setGroupHandleIDs(handlesOf(*m_groupThreadList));
    if (analysis.mergeProposals) {
        auto proposals = *analysis.mergeProposals;
        std::erase_if(proposals, [this](const auto &p) {
            return m_dispositions.dismissedMergeProposalIDs.contains(p.id);
        });
        setMergeProposals(std::move(proposals));
    }
    if (analysis.whatsappOnlyHandles) m_whatsappOnlyHandles = std::move(*analysis.whatsappOnlyHandles);
    m_sourceModifiedAt = analysis.sourceModifiedAt;
    setLastUpdated(m_clock());
    m_drops.drop(std::move(analysis));
}

void KivAppState::finishRun(const std::string &generation, Run::Outcome outcome, brevane::Date startedAt) {
    if (generation != m_analysisGeneration) {
        m_drops.drop(std::move(outcome));
        return;
    }
    // A list a worker still reads is copied before it changes; groups a run leaves alone are not.
    if (const auto *incremental = std::get_if<Run::Incremental>(&outcome.result);
        incremental && (m_threads.use_count() > 1 ||
                        (m_groupThreadList.use_count() > 1 && changesGroups(incremental->analysis)))) {
        unshareThenFinish(generation, std::move(outcome), startedAt);
        return;
    }
    const auto &syncFailure = outcome.common.syncFailure;
    if (const auto *full = std::get_if<Run::Full>(&outcome.result);
        syncFailure && full && full->analysis.threads.empty() && full->analysis.groupThreads.empty()) {
        // Nothing to show yet: the failure screen says why.
        finishFailedRun(generation, syncFailure, outcome.common, startedAt);
        return;
    }
    for (const auto &stage : outcome.common.whatsappEvents)
        usageEvent("kiv_whatsapp", stage);
    noteSyncFailure(syncFailure);
    setWhatsAppLastSyncFailed(outcome.common.whatsappFailed);
    const double elapsedMs = m_clock().since(startedAt) * 1000.0;
    if (auto *full = std::get_if<Run::Full>(&outcome.result))
        finishFullRun(*full, elapsedMs);
    else if (auto *incremental = std::get_if<Run::Incremental>(&outcome.result))
        finishIncrementalRun(*incremental, elapsedMs);
    else
        finishUnchangedRun(std::get<Run::Unchanged>(outcome.result), elapsedMs);
    m_drops.drop(std::move(outcome));
}

void KivAppState::unshareThenFinish(const std::string &generation, Run::Outcome outcome,
                                    brevane::Date startedAt) {
    using Shared = std::shared_ptr<const ThreadList>;
    const auto shared = [](const std::shared_ptr<ThreadList> &list) {
        return list.use_count() > 1 ? Shared(list) : nullptr;
    };
    const bool groupsChange = changesGroups(std::get<Run::Incremental>(outcome.result).analysis);
    auto held = std::make_shared<Run::Outcome>(std::move(outcome));
    // On the analysis worker: a new run supersedes the copy as it would the run.
    m_analysisTask.start(
        [threads = shared(m_threads),
         groups = groupsChange ? shared(m_groupThreadList) : nullptr](const std::stop_token &stop) {
            // Thread by thread, so a superseded copy or a quit stops it soon.
            const auto copy = [&stop](const Shared &list) {
                if (!list) return std::shared_ptr<ThreadList>();
                auto copied = std::make_shared<ThreadList>();
                copied->reserve(list->size());
                for (const auto &thread : *list) {
                    brevane::checkCancelled(stop);
                    copied->push_back(thread);
                }
                return copied;
            };
            return std::pair{copy(threads), copy(groups)};
        },
        [this, generation, startedAt, held, publication = m_publication](
            std::pair<std::shared_ptr<ThreadList>, std::shared_ptr<ThreadList>> copies) {
            // Copies of what is still published take its place; the worker's share is its own.
            if (generation == m_analysisGeneration && publication == m_publication) {
                if (copies.first) m_drops.drop(std::exchange(m_threads, std::move(copies.first)));
                if (copies.second) m_drops.drop(std::exchange(m_groupThreadList, std::move(copies.second)));
            }
            m_drops.drop(std::move(copies));
            finishRun(generation, std::move(*held), startedAt);
        },
        [this, generation, startedAt, held](const std::exception_ptr &error) {
            finishFailedRun(generation, error, held->common, startedAt);
        });
}

void KivAppState::finishFullRun(Run::Full &full, double elapsedMs) {
    m_peopleReadAt = m_runWrites;
    m_peopleStamp = full.peopleStamp;
    {
        // The views hear of all this once, before the phase turns.
        const InputsHold hold(*this);
        apply(std::move(full.analysis), std::move(full.nameless), std::move(full.facts), full.views);
        m_whatsappOnlyHandles = std::move(full.whatsappOnlyHandles);
        auto proposals = std::move(full.mergeProposals);
        std::erase_if(proposals, [this](const auto &p) {
            return m_dispositions.dismissedMergeProposalIDs.contains(p.id);
        });
        setMergeProposals(std::move(proposals));
        if (!m_didAdoptIdentity) {
            // Once per process: notes, decisions and ledger move onto each person's preferred alias.
            m_didAdoptIdentity = true;
            m_agentMemory->adoptPersons(full.aliasGroups);
            remapToPreferredAliases(full.preferredAliasMap);
        }
    }
    setPhase(Ready{});
    setRefreshing(false);
    usageEvent("kiv_parse", "ok", elapsedMs);
    maybeFillStarterLists();
    if (!m_flags.isDemoMode && !m_dispositions.onboardingCompleted) classifyWorld();
    discoverUnmuted();
}

void KivAppState::finishIncrementalRun(Run::Incremental &incremental, double elapsedMs) {
    m_peopleReadAt = m_runWrites;
    m_peopleStamp = incremental.peopleStamp;
    {
        const InputsHold hold(*this);
        applyIncremental(std::move(incremental.analysis), &incremental.merge, std::move(incremental.facts),
                         incremental.views);
    }
    setPhase(Ready{});
    setRefreshing(false);
    usageEvent("kiv_parse", "incremental", elapsedMs);
    discoverUnmuted();
}

void KivAppState::finishUnchangedRun(const Run::Unchanged &unchanged, double elapsedMs) {
    // Nothing changed, no person either: the people current at its start still are.
    if (m_peopleReadAt == m_runWrites - 1) m_peopleReadAt = m_runWrites;
    m_sourceModifiedAt = unchanged.sourceModifiedAt;
    setLastUpdated(m_clock());
    setRefreshing(false);
    usageEvent("kiv_parse", "no_changes", elapsedMs);
    if (m_discoveryInterrupted) {
        // The discovery this run stopped would otherwise never finish: run it again as it was.
        discoverUnmuted();
        return;
    }
    setAnalyzingWork(false);
}

void KivAppState::finishFailedRun(const std::string &generation, const std::exception_ptr &error,
                                  const Run::Common &common, brevane::Date startedAt) {
    if (generation != m_analysisGeneration) return;
    bool notADatabase = false;
    try {
        std::rethrow_exception(error);
    } catch (const brevane::Cancelled &) {
        setRefreshing(false);
        return;
    } catch (const brevane::NotAMessagesDatabase &) {
        // Its header passes the probe, so only the read can tell.
        notADatabase = true;
    } catch (...) {
        // Every other error is a failed read, told apart below by probing access again.
    }
    for (const auto &stage : common.whatsappEvents)
        usageEvent("kiv_whatsapp", stage);
    setRefreshing(false);
    setAnalyzingWork(false);
    usageEvent("kiv_parse", "failed", m_clock().since(startedAt) * 1000.0);
    auto access = brevane::MessagesDatabaseAccess::probe(m_chatDBPath);
    if (access.kind == brevane::MessagesDatabaseAccess::Kind::granted && notADatabase)
        access = brevane::MessagesDatabaseAccess::notADatabase();
    if (access.kind == brevane::MessagesDatabaseAccess::Kind::granted)
        setPhase(Failed{failureText(error)});
    else
        setPhase(NeedsAccess{access});
}

void KivAppState::discoverUnmuted() {
    m_discoveryInterrupted = false;
    discoverWork({m_threads, m_groupThreadList}, m_dispositions.mutedHandles, m_names);
}

void KivAppState::remapToPreferredAliases(const std::unordered_map<std::string, std::string> &map) {
    if (map.empty()) return;
    m_dispositions.remapHandles(map);
    dispositionsDidChange();
    saveDispositions();
    for (auto &entry : m_workLedger)
        if (const auto found = map.find(entry.handleID); found != map.end()) entry.handleID = found->second;
    saveWorkLedger();
}
