// wrapped_stats [N] [--work DIR] [--keep]: builds a corpus of N synthetic messages (default
// 1,000,000; make-chatdb's database synced into it), then times WrappedStats::compute for the
// year 2019 (the synthetic history starts on its first day) in Europe/Berlin over the corpus's
// direct threads, and the yearly page's own read (the year's messages only) for 2019 and for a
// year without messages. The floor, measured in the same run: projecting those threads from the
// corpus.
// --keep reuses a corpus built by an earlier run. Needs make-chatdb beside this binary.
#include "bench/BenchSupport.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/reports/WrappedStats.hpp"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using bench::best;
using bench::peakRSSMiB;

int main(int argc, char **argv) {
    bench::Options options;
    options.work = fs::temp_directory_path() / "lumora-bench-wrapped-stats";
    if (const auto exit = bench::parseOptions(argc, argv, "bench_wrapped_stats", "--keep", options))
        return *exit;
    const auto corpusPath = bench::syntheticCorpus(argv[0], options, bench::Persons::unresolved);
    if (!corpusPath) return 1;

    brevane::MessageCorpus corpus(corpusPath->string());
    std::vector<brevane::ContactThread> threads;
    double floorCPU = 0, computeCPU = 0;
    const double floor = best(
        3, [&] { threads = corpus.oneToOneThreads(); }, &floorCPU);
    const long rssAfterFloor = peakRSSMiB();
    std::size_t messages = 0;
    for (const auto &t : threads)
        messages += t.messages.size();

    const brevane::Calendar berlin("Europe/Berlin");
    const brevane::Date start = berlin.date(2019, 1, 1), end = berlin.date(2020, 1, 1);
    brevane::WrappedStats stats;
    const double compute = best(
        3,
        [&] {
            stats = brevane::WrappedStats::compute(threads, {start, end.since(start)}, berlin);
        },
        &computeCPU);

    std::printf("direct threads: %zu with %zu messages; in 2019: %lld messages with %lld people\n",
                threads.size(), messages, static_cast<long long>(stats.totalMessages),
                static_cast<long long>(stats.peopleCount));
    std::printf("floor: oneToOneThreads()           %7.3f s   (cpu %.3f s; peak RSS %ld MiB)\n", floor,
                floorCPU, rssAfterFloor);
    std::printf("WrappedStats::compute (year 2019)  %7.3f s   (cpu %.3f s; %.2fx floor, cpu %.2fx)\n",
                compute, computeCPU, compute / floor, computeCPU / floorCPU);
    // The page's read: the year's messages only, so an empty year costs next to nothing.
    const brevane::Date quietStart = berlin.date(2035, 1, 1), quietEnd = berlin.date(2036, 1, 1);
    const brevane::WrappedStats whole = stats;
    brevane::WrappedStats quiet;
    const double yearPage = best(3, [&] {
        stats = brevane::WrappedStats::compute(corpus.oneToOneThreadsWithin(start, end),
                                               {start, end.since(start)}, berlin);
    });
    const double quietPage = best(3, [&] {
        quiet = brevane::WrappedStats::compute(corpus.oneToOneThreadsWithin(quietStart, quietEnd),
                                               {quietStart, quietEnd.since(quietStart)}, berlin);
    });
    std::printf("year page 2019 (its messages read + compute)  %7.3f s   (%lld messages; %.2fx floor; %s)\n",
                yearPage, static_cast<long long>(stats.totalMessages), yearPage / floor,
                stats == whole ? "the same figures as from every thread" : "FIGURES DIFFER");
    std::printf("year page 2035 (no messages)                 %7.3f s   (%lld messages; %.3fx floor)\n",
                quietPage, static_cast<long long>(quiet.totalMessages), quietPage / floor);
    std::printf("peak RSS %ld MiB\n", peakRSSMiB());
    return 0;
}
