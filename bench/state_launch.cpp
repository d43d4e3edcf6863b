// state_launch [N] [--people P] [--models] [--work DIR] [--keep]: the main thread of the application state at
// a heavy user's size: make-chatdb's Messages database of N messages (default 1,000,000) and P
// people (default 20,000), 300 lists with every third person filed and a note for every 100th.
// A first analysis builds the corpus; then, timed:
// - a launch: a new state over that corpus, start() to ready, with the views the window shows
//   read on every notice (as its bindings do). The longest main-thread hold after start()
//   returned, in the thread's own CPU time, against a frame budget of 100 ms.
// - one new message: a silent refresh after one appended message, in wall time, against a floor
//   measured in the same run (the same one-message sync made directly on the corpus), and its
//   longest main-thread hold against a decision's (one person muted, the views read again).
// - one new message while a worker still reads the published threads (a discovery, a type proposal):
//   the same refresh's longest main-thread hold.
// Targets: the launch hold within 100 ms; the refresh within 3x its floor and its hold within
// 1.5x the decision's. Run at two sizes to see growth. --keep reuses the database and corpus of an
// earlier run of the same size. --models: the views are read by the window's own page models (People,
// Desk and the shell, as they rebuild on the state's notices) instead of the stand-in reads below.
// Needs make-chatdb beside this binary.
#include "bench/AppBenchState.hpp"
#include "bench/AppStateDoor.hpp"
#include "bench/BenchSupport.hpp"

#include "LumoraKivApp/desk/KivDeskViewModel.hpp"
#include "LumoraKivApp/people/KivContactsModel.hpp"
#include "LumoraKivApp/shell/KivShellModel.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/sources/IMessageSource.hpp"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using bench::Clock;
using bench::secondsSince;

namespace {

constexpr std::size_t kLists = 300;
constexpr int kRounds = 4;
constexpr double kFrameBudget = 0.100;

volatile std::size_t sink = 0;

double threadCPU() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What the window reads on each of the state's notices: the People list, its overview and every
// relationship (the shell's badge and the pickers). The pages' models rebuild on the derived
// views' notice.
void readViews(const KivAppState &state) {
    sink = state.allRelationships().size() + state.relationships().size() +
           static_cast<std::size_t>(state.relationshipOverview().relationshipCount);
}

void bindViews(KivAppState &state) {
    for (const auto signal : {&KivAppState::threadsChanged, &KivAppState::namesChanged,
                              &KivAppState::phaseChanged, &KivAppState::dispositionsChanged,
                              &KivAppState::allWorkItemsChanged, &KivAppState::derivedViewsChanged})
        QObject::connect(&state, signal, &state, [&state] { readViews(state); });
}

struct Timed {
    double total = 0;   // wall seconds from the entry to done
    double longest = 0; // the longest loop pass, in the main thread's CPU seconds
    double entry = 0;   // the entry itself, likewise
};

// Runs `entry` and the event loop until `done`.
template <class Entry, class Done> Timed throughState(Entry entry, Done done) {
    Timed timed;
    const auto start = Clock::now();
    const double cpu = threadCPU();
    entry();
    timed.entry = threadCPU() - cpu;
    while (!done()) {
        const double pass = threadCPU();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        timed.longest = std::max(timed.longest, threadCPU() - pass);
        if (!done()) QThread::usleep(200);
    }
    timed.total = secondsSince(start);
    return timed;
}

bool ready(const KivAppState &state) {
    return std::holds_alternative<KivAppState::Ready>(state.phaseValue()) && !state.isRefreshing();
}

void settle(KivAppState &state) {
    throughState([] {}, [&state] { return !state.isAnalyzingWork(); });
}

// 300 lists, every third person filed, onboarding done, and a memory note for every 100th.
void fileDecisions(KivAppState &state, const fs::path &memory) {
    auto decisions = state.dispositions();
    const brevane::Date now = state.now();
    decisions.relationshipGroups.clear();
    // Stored list ids are UUIDs; the next launch would set any other file aside.
    for (std::size_t g = 0; g < kLists; ++g)
        decisions.relationshipGroups.push_back({brevane::makeUUID(), "List " + std::to_string(g + 1),
                                                "star.fill", lumora::KivGroupAccent::plum, std::nullopt,
                                                now.adding(static_cast<double>(g))});
    const auto &threads = state.threads();
    for (std::size_t i = 0; i < threads.size(); i += 3)
        decisions.primaryGroupByHandle[threads[i].handleID] =
            decisions.relationshipGroups[(i / 3) % kLists].id;
    decisions.onboardingCompleted = true; // a heavy user's launch, long past onboarding
    state.setDispositions(decisions);
    state.saveDispositions();
    fs::create_directories(memory / "people");
    for (std::size_t i = 0; i < threads.size(); i += 100) {
        std::string part = threads[i].handleID;
        std::replace_if(
            part.begin(), part.end(), [](char c) { return c == '/' || c == ' '; }, '_');
        brevane::files::writeAtomic(memory / "people" / (part + ".md"), "- [2024-01-01] likes tea\n");
    }
}

// The floor of one new message: the same sync made directly on the corpus.
double syncFloor(const brevane::PlatformPaths &paths) {
    const auto start = Clock::now();
    brevane::MessageCorpus corpus(brevane::MessageCorpus::defaultArchiveURL(paths).string());
    brevane::IMessageSource source(paths.messagesDatabase.string(), 0, brevane::Date::now(), paths.tempBase);
    sink = corpus.syncDetailed(source).affectedConversationIDs.size();
    return secondsSince(start);
}

} // namespace

int main(int argc, char **argv) {
    // --people P and --models are this benchmark's own; the rest is the shared command line.
    long long people = 20'000;
    bool models = false;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--people" && i + 1 < argc) {
            people = std::stoll(argv[++i]);
            continue;
        }
        if (std::string(argv[i]) == "--models") {
            models = true;
            continue;
        }
        args.push_back(argv[i]);
    }
    bench::Options options;
    options.work = fs::temp_directory_path() / "lumora-bench-state-launch";
    if (const auto exit = bench::parseOptions(static_cast<int>(args.size()), args.data(),
                                              "bench_state_launch", "--keep", options))
        return *exit;
    const auto tool = bench::makeChatDB(argv[0]);
    if (!tool) return 1;
    const fs::path &work = options.work;
    const fs::path database = work / "chat.db";
    auto paths = brevane::PlatformPaths::rootedAt(work / "home");
    paths.messagesDatabase = database;
    const bool fresh = !options.flag || !fs::exists(database);
    if (fresh) {
        fs::remove_all(work);
        fs::create_directories(work);
        const std::string made = std::to_string(options.messages) + " '" + database.string() + "' --people " +
                                 std::to_string(people);
        if (!bench::runMakeChatDB(*tool, made)) return 1;
    }

    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    lumora::UserDefaults defaults(work / "defaults.json");
    lumora::KivTelemetry telemetry(defaults, lumora::BundleInfo::fromStrings({}), "Linux");
    lumora::KivPassServices services(telemetry);
    lumora::KivStandInNeighbours standIns;
    const auto makeState = [&] {
        return std::make_unique<KivAppState>(
            paths, lumora::KivLaunchFlags{}, [] { return brevane::Date::now(); }, services,
            standIns.neighbours());
    };
    if (fresh) {
        auto first = makeState();
        const Timed built = throughState([&] { first->start(); }, [&] { return ready(*first); });
        if (!ready(*first)) return 1;
        settle(*first);
        fileDecisions(*first, paths.supportFolder / "agent-memory");
        std::printf("corpus built through the state: %.1f s\n", built.total);
    }

    auto state = makeState();
    KivContactsModel contacts;
    KivDeskViewModel desk;
    KivShellModel shell;
    if (models) {
        contacts.setAppState(state.get());
        desk.setAppState(state.get());
        shell.setAppState(state.get());
    } else {
        bindViews(*state);
    }
    const Timed launch = throughState([&] { state->start(); }, [&] { return ready(*state); });
    if (!ready(*state)) return 1;
    settle(*state);
    if (state->relationshipGroups().size() != kLists) {
        std::fprintf(stderr, "the launch did not read the lists the first run filed\n");
        return 1;
    }
    std::printf("%lld messages, %zu threads, %zu people, %zu lists, %zu filed, load average %.2f\n",
                options.messages, state->threads().size(), state->allRelationships().size(),
                state->relationshipGroups().size(), state->dispositions().primaryGroupByHandle.size(), [] {
                    double load[1] = {-1};
                    return getloadavg(load, 1) == 1 ? load[0] : -1;
                }());
    std::printf("launch: %.2f s to ready; start() %.1f ms; longest main-thread hold after it %.1f ms CPU "
                "(budget %.0f ms)\n",
                launch.total, launch.entry * 1e3, launch.longest * 1e3, kFrameBudget * 1e3);

    // A decision's hold: one person muted and back, the views read on its notice.
    const std::string someone = state->threads().at(state->threads().size() / 2).handleID;
    double decision = 1e9, longestDecision = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double cpu = threadCPU();
        state->setMuted(someone, round % 2 == 0);
        const double held = threadCPU() - cpu;
        decision = std::min(decision, held);
        longestDecision = std::max(longestDecision, held);
    }
    // The refresh's hold below is its longest, so the decision's longest shows beside its best.
    std::printf("decision (mute a person): %.1f ms CPU (best of %d; longest %.1f ms)\n", decision * 1e3,
                kRounds, longestDecision * 1e3);

    const auto appendOne = [&] {
        return bench::runMakeChatDB(*tool, "1 '" + database.string() + "' --append");
    };
    double floor = 1e9, refresh = 1e9, hold = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (!appendOne()) return 1;
        floor = std::min(floor, syncFloor(paths));
        if (!appendOne()) return 1;
        const Timed run =
            throughState([&] { state->refreshFromWatcher(); }, [&] { return !state->isRefreshing(); });
        if (!ready(*state)) return 1;
        refresh = std::min(refresh, run.total);
        hold = std::max(hold, std::max(run.entry, run.longest));
        settle(*state);
    }
    std::printf(
        "one new message: floor (its sync, directly) %.1f ms, through the state %.1f ms (best of %d), "
        "longest main-thread hold %.1f ms CPU\n",
        floor * 1e3, refresh * 1e3, kRounds, hold * 1e3);

    double sharedHold = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (!appendOne()) return 1;
        const auto reading = lumora::test::AppStateAccess::sharedThreads(*state);
        const Timed run =
            throughState([&] { state->refreshFromWatcher(); }, [&] { return !state->isRefreshing(); });
        if (!ready(*state)) return 1;
        sharedHold = std::max(sharedHold, std::max(run.entry, run.longest));
        settle(*state);
    }
    std::printf("one new message while a worker reads the threads: longest main-thread hold %.1f ms CPU\n",
                sharedHold * 1e3);

    const double refreshRatio = refresh / floor;
    const double holdRatio = std::max(hold, sharedHold) / decision;
    std::printf("launch hold     %.1f ms (target %.0f ms)\n", launch.longest * 1e3, kFrameBudget * 1e3);
    std::printf("one message     %.2fx floor (target 3), hold %.2fx a decision (target 1.5)\n", refreshRatio,
                holdRatio);
    const bool within = launch.longest <= kFrameBudget && refreshRatio <= 3 && holdRatio <= 1.5;
    std::printf("%s\n", within ? "within targets" : "above a target");
    return 0;
}
