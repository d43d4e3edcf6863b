// wrapped_stats [N] [--work DIR] [--keep]: builds a corpus of N synthetic messages (default
// 1,000,000; make-chatdb's database synced into it), then times WrappedStats::compute for the
// year 2019 (the synthetic history starts on its first day) in Europe/Berlin over the corpus's
// direct threads. The floor, measured in the same run: projecting those threads from the corpus.
// --keep reuses a corpus built by an earlier run. Needs make-chatdb beside this binary.
#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/reports/WrappedStats.hpp"
#include "Brevane/sources/IMessageSource.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peakRSSMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The fastest of `runs` runs in wall time; *cpu gets the smallest CPU time.
template <class F> double best(int runs, F &&f, double *cpu) {
    double fastest = 1e9, leastCPU = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        const double startCPU = cpuSeconds();
        f();
        leastCPU = std::min(leastCPU, cpuSeconds() - startCPU);
        fastest = std::min(fastest, secondsSince(start));
    }
    *cpu = leastCPU;
    return fastest;
}

int usage(int code) {
    std::fprintf(code == 0 ? stdout : stderr,
                 "usage: bench_wrapped_stats [MESSAGES] [--work DIR] [--keep]\n");
    return code;
}

} // namespace

int main(int argc, char **argv) {
    long long n = 1'000'000;
    bool keep = false;
    fs::path work = fs::temp_directory_path() / "lumora-bench-wrapped-stats";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return usage(0);
        if (a == "--work" && i + 1 < argc)
            work = argv[++i];
        else if (a == "--keep")
            keep = true;
        else if (!a.empty() && a.size() < 19 && a.find_first_not_of("0123456789") == std::string::npos)
            n = std::stoll(a);
        else
            return usage(2);
    }
    const fs::path makeChatDB = fs::absolute(fs::path(argv[0])).parent_path() / "make-chatdb";
    const fs::path chat = work / "chat.db", corpusPath = work / "corpus" / "corpus.sqlite";
    if (!keep || !fs::exists(corpusPath)) {
        if (!fs::exists(makeChatDB)) {
            std::cerr << "make-chatdb not found beside this binary (" << makeChatDB << "); build it first\n";
            return 1;
        }
        fs::create_directories(work);
        fs::remove_all(work / "corpus");
        fs::remove(chat);
        const auto start = Clock::now();
        std::string command = "'";
        command += makeChatDB.string();
        command += "' ";
        command += std::to_string(n);
        command += " '";
        command += chat.string();
        command += "' > /dev/null";
        if (std::system(command.c_str()) != 0) {
            std::cerr << "make-chatdb failed\n";
            return 1;
        }
        brevane::MessageCorpus corpus(corpusPath.string());
        brevane::IMessageSource source(chat.string(), 0, brevane::Date::now());
        corpus.sync(source);
        std::printf("built corpus of %lld messages in %.1f s (not timed below)\n",
                    static_cast<long long>(corpus.messageCount()), secondsSince(start));
    }

    brevane::MessageCorpus corpus(corpusPath.string());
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
    std::printf("peak RSS %ld MiB\n", peakRSSMiB());
    return 0;
}
