// agent_tools [N] [--work DIR] [--keep]: the agent's contact reads on the main thread over the
// direct threads of a corpus of N synthetic messages (default 1,000,000; make-chatdb's database
// synced into it), with relationship types, saved lists and 80 visible work items. Times the
// relationship map (every run's context carries it), resolving a name and ten contact lines.
// The floor, measured in the same run: one read of allRelationships. Prints each as a ratio to
// the floor (target: at most 3, and under 16 ms). Needs make-chatdb beside this binary.
#include "bench/AppBenchState.hpp"
#include "bench/BenchSupport.hpp"

#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"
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
    options.work = fs::temp_directory_path() / "lumora-bench-agent-tools";
    if (const auto exit = bench::parseOptions(argc, argv, "bench_agent_tools", "--keep", options))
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
    fs::remove_all(work / "home");
    const brevane::Date now = brevane::Date::now();
    bench::AppBenchState fixture(work, now);
    KivAppState &state = fixture.state;

    // Three types over every 3rd, 5th and 7th handle; a live list and a fixed list of 200 handles;
    // 80 visible items over the first handles.
    auto decisions = state.dispositions();
    for (const char *name : {"Clients", "Friends", "Family"})
        decisions.relationshipGroups.push_back(
            {brevane::makeUUID(), name, "person", lumora::KivGroupAccent::forest, std::nullopt, now});
    std::vector<std::string> fixed;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        const auto &handle = threads[i].handleID;
        if (i % 3 == 0)
            decisions.primaryGroupByHandle[handle] = decisions.relationshipGroups[0].id;
        else if (i % 5 == 0)
            decisions.primaryGroupByHandle[handle] = decisions.relationshipGroups[1].id;
        else if (i % 7 == 0)
            decisions.primaryGroupByHandle[handle] = decisions.relationshipGroups[2].id;
        if (fixed.size() < 200 && i % 2 == 1) fixed.push_back(handle);
    }
    decisions.savedSmartLists.push_back({brevane::makeUUID(), "Needs reply", "waiting", std::nullopt, now});
    decisions.savedSmartLists.push_back({brevane::makeUUID(), "Investors", "investors", fixed, now});
    std::vector<brevane::KivWorkQueue::Item> items;
    for (std::size_t i = 0; items.size() < 80 && i < threads.size(); ++i) {
        const auto &t = threads[i];
        if (t.messages.empty()) continue;
        items.emplace_back("reply-" + std::to_string(i), brevane::KivWorkQueue::Kind::reply, t.handleID,
                           std::nullopt, "Answer " + std::to_string(i), "reason", t.messages.back(), 1, 1);
    }
    state.setDispositions(decisions);
    state.setAllWorkItems(items);
    state.setThreads(threads);

    const auto relationships = state.allRelationships();
    if (relationships.size() < 10) {
        std::fprintf(stderr, "too few relationships (%zu)\n", relationships.size());
        return 1;
    }
    // A name from the middle of the list (the exact pass decides), and the same name less its last
    // character (no exact match, so the containment pass runs too).
    const std::string name = relationships[relationships.size() / 2].name;
    const std::string partial = name.substr(0, name.size() - 1);
    std::printf("%zu direct threads, %zu relationships, %zu messages, %zu visible items\n", threads.size(),
                relationships.size(), messages, state.visibleWorkItems().size());

    const KivRelationshipAgentEngine engine([now] { return now; });
    std::printf("first contact line: %s\n",
                engine.contactLine(relationships.front(), state).text().substr(0, 160).c_str());
    constexpr int kRuns = 7;
    const double floor = best(kRuns, [&] { sink = state.allRelationships().size(); });
    std::printf("floor (one read of allRelationships): %.2f ms\n", floor * 1e3);

    struct Read {
        std::string name;
        std::function<std::size_t()> run;
    };
    const std::vector<Read> reads{
        {"relationshipMap", [&] { return KivRelationshipAgentEngine::relationshipMap(state).text().size(); }},
        {"resolvePerson \"" + name + "\"",
         [&] { return KivRelationshipAgentEngine::resolvePerson(name, state).value.index(); }},
        {"resolvePerson \"" + partial + "\"",
         [&] { return KivRelationshipAgentEngine::resolvePerson(partial, state).value.index(); }},
        {"ten contactLines",
         [&] {
             std::size_t length = 0;
             for (std::size_t i = 0; i < 10; ++i)
                 length += engine.contactLine(relationships[i], state).text().size();
             return length;
         }},
    };
    bool within = true;
    for (const auto &read : reads) {
        std::size_t result = 0;
        const double t = best(kRuns, [&] { result = read.run(); });
        sink = result;
        const double ratio = t / floor;
        within = within && ratio <= 3.0 && t < 0.016;
        std::printf("%-40s %8.2f ms  %5.2fx floor\n", read.name.c_str(), t * 1e3, ratio);
    }
    std::printf("%s\n", within ? "all reads within 3x the floor and one frame"
                               : "some reads above 3x the floor or one frame");
    return 0;
}
