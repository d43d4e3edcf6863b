// state_refresh [N] [--work DIR] [--keep]: the analysis of the application state over make-chatdb's
// Messages database of N synthetic messages (default 1,000,000). Times the first analysis
// through KivAppState (start() to ready) and a silent refresh after 600 appended messages, each
// against a floor measured in the same run: the same corpus calls made directly, over a support
// folder of their own. Also the longest main-thread step of each (start() itself, and every pass
// of the event loop while the run is out). Targets: each at most 1.15x its floor; the longest
// main-thread step at most 1% of the first floor and 10% of the refresh floor. --keep reuses the
// database of an earlier run. Needs make-chatdb beside this binary.
#include "bench/BenchSupport.hpp"

#include "LumoraKivApp/relay/KivTelemetry.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/sources/ContactIdentity.hpp"
#include "Brevane/sources/ContactsDB.hpp"
#include "Brevane/sources/GroupThread.hpp"
#include "Brevane/sources/IMessageSource.hpp"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using bench::Clock;
using bench::secondsSince;

namespace {

constexpr int kAppended = 600;
constexpr int kRefreshRounds = 4;
constexpr std::int64_t kMinGroupMessages = 8;

volatile std::size_t sink = 0;

// Group records and names, as a run makes them.
std::size_t groupRecords(const std::vector<brevane::GroupThread> &groups,
                         const std::unordered_map<std::string, std::string> &names,
                         const std::vector<brevane::ContactThread> &direct, brevane::MessageCorpus &corpus) {
    const auto naming =
        brevane::GroupThread::naming({names.begin(), names.end()}, direct, corpus.knownPeople());
    std::size_t n = 0;
    for (const auto &g : groups)
        n += g.asContactThread(naming.names, naming.nameless).messages.size() +
             g.displayName(naming.names, naming.nameless).size();
    return n;
}

// The first analysis's corpus calls, made directly.
double firstFloor(const brevane::PlatformPaths &paths) {
    fs::remove_all(paths.supportFolder);
    const auto start = Clock::now();
    brevane::MessageCorpus corpus(brevane::MessageCorpus::defaultArchiveURL(paths).string());
    sink = static_cast<std::size_t>(corpus.messageCount());
    brevane::IMessageSource source(paths.messagesDatabase.string(), 0, brevane::Date::now(), paths.tempBase);
    sink = corpus.syncDetailed(source).affectedConversationIDs.size();
    sink = corpus.enabledSources().size();
    sink = static_cast<std::size_t>(corpus.messageCount());
    const auto cards = brevane::ContactsDB::allDefaultCards(paths);
    corpus.resolvePersons(cards, {});
    const auto direct = corpus.oneToOneThreads();
    const auto groups = corpus.groupThreads(kMinGroupMessages);
    sink = corpus.personAliasGroups().size() + corpus.preferredAliasMap().size() +
           corpus.mergeProposals(cards).size() + corpus.whatsappOnlyAliases().size();
    const auto folded = brevane::ContactIdentity::merge(direct, cards);
    sink = groupRecords(groups, folded.names, folded.threads, corpus) + folded.threads.size();
    return secondsSince(start);
}

// An incremental refresh's corpus calls, made directly.
double refreshFloor(const brevane::PlatformPaths &paths) {
    const auto start = Clock::now();
    brevane::MessageCorpus corpus(brevane::MessageCorpus::defaultArchiveURL(paths).string());
    sink = static_cast<std::size_t>(corpus.messageCount());
    brevane::IMessageSource source(paths.messagesDatabase.string(), 0, brevane::Date::now(), paths.tempBase);
    const auto affected = corpus.syncDetailed(source).affectedConversationIDs;
    sink = corpus.enabledSources().size();
    std::vector<brevane::ContactCard> cards;
    if (corpus.requiresPersonResolution(affected)) {
        cards = brevane::ContactsDB::allDefaultCards(paths);
        corpus.resolvePersons(cards, {});
        sink = corpus.mergeProposals(cards).size() + corpus.whatsappOnlyAliases().size();
    }
    const auto delta = corpus.projectChanges(affected, kMinGroupMessages);
    const auto folded = brevane::ContactIdentity::merge(delta.directThreads, cards);
    sink = groupRecords(delta.groupThreads, folded.names, folded.threads, corpus) + folded.threads.size();
    return secondsSince(start);
}

struct Timed {
    double total = 0;
    double longestStep = 0;
};

// Runs `entry` and the event loop until `done`; the longest of the entry and every loop pass.
template <class Entry, class Done> Timed throughState(Entry entry, Done done) {
    Timed timed;
    const auto start = Clock::now();
    entry();
    timed.longestStep = secondsSince(start);
    while (!done()) {
        const auto pass = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        timed.longestStep = std::max(timed.longestStep, secondsSince(pass));
        if (!done()) QThread::usleep(200);
    }
    timed.total = secondsSince(start);
    return timed;
}

bool ready(const KivAppState &state) {
    return std::holds_alternative<KivAppState::Ready>(state.phaseValue()) && !state.isRefreshing();
}

} // namespace

int main(int argc, char **argv) {
    bench::Options options;
    options.work = fs::temp_directory_path() / "lumora-bench-state-refresh";
    if (const auto exit = bench::parseOptions(argc, argv, "bench_state_refresh", "--keep", options))
        return *exit;
    const auto tool = bench::makeChatDB(argv[0]);
    if (!tool) return 1;
    const fs::path &work = options.work;
    const auto floorPaths = brevane::PlatformPaths::rootedAt(work / "floor");
    auto statePaths = brevane::PlatformPaths::rootedAt(work / "state");
    // Both read the one database.
    const fs::path database = work / "chat.db";
    statePaths.messagesDatabase = database;
    auto directPaths = floorPaths;
    directPaths.messagesDatabase = database;
    if (!options.flag || !fs::exists(database)) {
        fs::remove_all(work);
        fs::create_directories(work);
        const std::string args = std::to_string(options.messages) + " '" + database.string() + "'";
        if (!bench::runMakeChatDB(*tool, args)) return 1;
    }
    fs::remove_all(work / "floor");
    fs::remove_all(work / "state");

    const double first = firstFloor(directPaths);
    std::printf("first analysis floor (corpus calls): %.2f s\n", first);

    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    lumora::UserDefaults defaults(work / "defaults.json");
    lumora::KivTelemetry telemetry(defaults, lumora::BundleInfo::fromStrings({}), "Linux");
    lumora::KivPassServices services(telemetry);
    lumora::KivStandInNeighbours standIns;
    KivAppState state(
        statePaths, lumora::KivLaunchFlags{}, [] { return brevane::Date::now(); }, services,
        standIns.neighbours());
    const Timed firstRun = throughState([&state] { state.start(); }, [&state] { return ready(state); });
    if (!ready(state)) return 1;
    std::printf("first analysis through the state: %.2f s (%zu threads), longest main-thread step %.1f ms\n",
                firstRun.total, state.threads().size(), firstRun.longestStep * 1e3);
    // Work discovery has no relay here and ends at once; let it.
    throughState([] {}, [&state] { return !state.isAnalyzingWork(); });

    double refresh = 1e9, refreshState = 1e9, refreshStep = 0;
    for (int round = 0; round < kRefreshRounds; ++round) {
        if (!bench::runMakeChatDB(*tool, std::to_string(kAppended) + " '" + database.string() + "' --append"))
            return 1;
        // Alternate which goes first, so neither always meets the freshly appended database.
        const auto viaState = [&state, &refreshState, &refreshStep] {
            const Timed run = throughState([&state] { state.refreshFromWatcher(); },
                                           [&state] { return !state.isRefreshing(); });
            refreshState = std::min(refreshState, run.total);
            refreshStep = std::max(refreshStep, run.longestStep);
        };
        if (round % 2 == 1) viaState();
        refresh = std::min(refresh, refreshFloor(directPaths));
        if (round % 2 == 0) viaState();
        if (!ready(state)) return 1;
        throughState([] {}, [&state] { return !state.isAnalyzingWork(); });
    }
    std::printf("refresh after %d appended messages: floor %.1f ms, through the state %.1f ms, "
                "longest main-thread step %.2f ms (best of %d)\n",
                kAppended, refresh * 1e3, refreshState * 1e3, refreshStep * 1e3, kRefreshRounds);

    const double firstRatio = firstRun.total / first;
    const double refreshRatio = refreshState / refresh;
    const double firstStepShare = firstRun.longestStep / first;
    const double refreshStepShare = refreshStep / refresh;
    std::printf("first analysis  %.3fx floor (target 1.15), longest step %.2f%% of floor (target 1%%)\n",
                firstRatio, firstStepShare * 100);
    std::printf("silent refresh  %.3fx floor (target 1.15), longest step %.2f%% of floor (target 10%%)\n",
                refreshRatio, refreshStepShare * 100);
    const bool within =
        firstRatio <= 1.15 && refreshRatio <= 1.15 && firstStepShare <= 0.01 && refreshStepShare <= 0.10;
    std::printf("%s\n", within ? "within targets" : "above a target");
    if (!options.flag) fs::remove_all(work);
    return 0;
}
