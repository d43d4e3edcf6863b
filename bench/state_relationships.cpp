// state_relationships [N] [--work DIR] [--keep]: the People views of the application state over
// the direct threads of a corpus of N synthetic messages (default 1,000,000; make-chatdb's
// database synced into it), with 80 visible work items, muted and grouped handles. Times one
// read of allRelationships, relationships (each filter and a search), relationshipOverview and
// quietRelationships. The floor, measured in the same run: one pass over the same messages
// counting sent and received. Prints each view's time as a ratio to the floor (target: at most
// 2). Needs make-chatdb beside this binary.
#include "bench/AppBenchState.hpp"
#include "bench/BenchSupport.hpp"

#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Hash.hpp"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using bench::best;

namespace {

// Keeps the timed work from being optimised away.
volatile std::size_t sink = 0;

} // namespace

int main(int argc, char **argv) {
    bench::Options options;
    options.work = fs::temp_directory_path() / "lumora-bench-state-relationships";
    if (const auto exit = bench::parseOptions(argc, argv, "bench_state_relationships", "--keep", options))
        return *exit;
    const auto corpusPath = bench::syntheticCorpus(argv[0], options, bench::Persons::resolved);
    if (!corpusPath) return 1;
    const fs::path &work = options.work;

    std::vector<brevane::ContactThread> threads =
        brevane::MessageCorpus(corpusPath->string()).oneToOneThreads();
    std::size_t messages = 0;
    for (const auto &t : threads)
        messages += t.messages.size();

    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    const fs::path support = work / "support";
    fs::remove_all(support);
    const brevane::Date now = brevane::Date::now();
    bench::AppBenchState fixture(work, now);
    KivAppState &state = fixture.state;

    // Every 10th handle muted, every 7th grouped; 80 visible items over the busiest unmuted handles.
    auto decisions = state.dispositions();
    decisions.relationshipGroups.push_back(
        {brevane::makeUUID(), "Friends", "person", lumora::KivGroupAccent::forest, std::nullopt, now});
    for (std::size_t i = 0; i < threads.size(); ++i) {
        if (i % 10 == 9) decisions.mutedHandles.insert(threads[i].handleID);
        if (i % 7 == 3)
            decisions.primaryGroupByHandle[threads[i].handleID] = decisions.relationshipGroups[0].id;
    }
    std::vector<brevane::KivWorkQueue::Item> items;
    for (std::size_t i = 0; items.size() < 80 && i < threads.size(); ++i) {
        const auto &t = threads[i];
        if (decisions.mutedHandles.contains(t.handleID) || t.messages.empty()) continue;
        items.emplace_back("reply-" + std::to_string(i), brevane::KivWorkQueue::Kind::reply, t.handleID,
                           std::nullopt, "Answer " + std::to_string(i), "reason", t.messages.back(), 1, 1);
    }
    state.setDispositions(decisions);
    state.setAllWorkItems(items);
    state.setThreads(threads);
    std::printf("%zu direct threads, %zu messages, %zu visible items\n", threads.size(), messages,
                state.visibleWorkItems().size());

    constexpr int kRuns = 5;
    const double floor = best(kRuns, [&] {
        std::size_t sent = 0, received = 0;
        for (const auto &t : state.threads())
            for (const auto &m : t.messages)
                (m.isFromMe ? sent : received) += 1;
        sink = sent + received;
    });
    std::printf("floor (one pass counting sent and received): %.2f ms\n", floor * 1e3);

    struct View {
        std::string name;
        std::function<std::size_t()> read;
    };
    using Filter = KivAppState::RelationshipFilter;
    const auto people = [&state](Filter filter, const char *search) {
        return [&state, filter, search] {
            state.setRelationshipFilter(filter);
            state.setRelationshipSearch(search);
            return state.relationships().size();
        };
    };
    const std::vector<View> views{
        {"allRelationships", [&] { return state.allRelationships().size(); }},
        {"relationships all", people(Filter::all, "")},
        {"relationships needsYou", people(Filter::needsYou, "")},
        {"relationships quiet", people(Filter::quiet, "")},
        {"relationships personal", people(Filter::personal, "")},
        {"relationships groups", people(Filter::groups, "")},
        {"relationships search \"lunch\"", people(Filter::all, "lunch")},
        {"relationshipOverview",
         [&] { return static_cast<std::size_t>(state.relationshipOverview().relationshipCount); }},
        {"quietRelationships", [&] { return state.quietRelationships().size(); }},
    };
    bool within = true;
    for (const auto &view : views) {
        std::size_t count = 0;
        const double t = best(kRuns, [&] { count = view.read(); });
        sink = count;
        const double ratio = t / floor;
        within = within && ratio <= 2.0;
        std::printf("%-34s %8.2f ms  %6zu rows  %5.2fx floor\n", view.name.c_str(), t * 1e3, count, ratio);
    }
    std::printf("%s\n", within ? "all views within 2x the floor" : "some views above 2x the floor");
    return 0;
}
