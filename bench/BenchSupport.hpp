// What the benchmarks share: their clocks, the best-of-N timing loop, the
// [MESSAGES] [--work DIR] [FLAG] command line and the synthetic corpus built with make-chatdb.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start);
// CPU seconds of this process: on a shared machine, wall time also counts waiting for a core.
double cpuSeconds();
long peakRSSMiB();

// The fastest of `runs` runs in wall time; *cpu (when given) gets the smallest CPU time, which
// shifts less than wall time on a shared machine. Without it the CPU clock is not read at all.
template <class F> double best(int runs, F &&f, double *cpu = nullptr) {
    double fastest = 1e9, leastCPU = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const double startCPU = cpu ? cpuSeconds() : 0;
        f();
        if (cpu) leastCPU = std::min(leastCPU, cpuSeconds() - startCPU);
        fastest = std::min(fastest, secondsSince(start));
    }
    if (cpu) *cpu = leastCPU;
    return fastest;
}

// The median of `runs` runs in milliseconds (a shared machine makes single runs noisy).
template <class F> double medianMS(int runs, F &&f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(secondsSince(start) * 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Options {
    long long messages = 1'000'000;
    std::filesystem::path work;
    bool flag = false; // --keep, or the benchmark's own switch
};

// Reads [MESSAGES] [--work DIR] [FLAG] into `options` (whose work folder is the default); an exit
// code when the run stops here: 0 after --help, 2 after printing the usage for a bad argument.
std::optional<int> parseOptions(int argc, char **argv, std::string_view program, std::string_view flag,
                                Options &options);

// make-chatdb beside this binary; reports and gives nothing when it has not been built.
std::optional<std::filesystem::path> makeChatDB(const char *argv0);
// Runs make-chatdb with `args` (already quoted), its output dropped; false (reported) on failure.
bool runMakeChatDB(const std::filesystem::path &tool, const std::string &args);

enum class Persons { unresolved, resolved };

// The corpus of options.messages synthetic messages in work/corpus, built from make-chatdb's
// database unless --keep finds one from an earlier run; nothing (reported) when that fails.
std::optional<std::filesystem::path> syntheticCorpus(const char *argv0, const Options &options,
                                                     Persons persons);

} // namespace bench
