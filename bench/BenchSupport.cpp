/*
 * Supplies the benchmarks with time and memory readings, command-line parsing and a synthetic
 * message corpus. The parsed options decide the corpus's folder, its size and whether an earlier
 * one may be reused. Building one runs a separate tool that writes a chat database, which is then
 * synced into the corpus file whose path is returned.
 */
#include "bench/BenchSupport.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/sources/IMessageSource.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace bench {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Whole seconds and nanoseconds are joined: 2 s and 500,000,000 ns give 2.5.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long peakRSSMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB, so 204,800 becomes 200 MiB.
    return usage.ru_maxrss / 1024;
}

std::optional<int> parseOptions(int argc, char **argv, std::string_view program, std::string_view flag,
                                Options &options) {
    const auto usage = [&](int code) {
        // A string_view need not end in a null, so each is printed with an explicit length.
        std::fprintf(code == 0 ? stdout : stderr, "usage: %.*s [MESSAGES] [--work DIR] [%.*s]\n",
                     static_cast<int>(program.size()), program.data(), static_cast<int>(flag.size()),
                     flag.data());
        return code;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return usage(0);
        // A trailing --work with no folder after it matches no branch and ends in the usage text
        // with code 2. Message counts are held to 18 digits, which fit a long long, so stoll
        // cannot overflow.
        if (a == "--work" && i + 1 < argc)
            options.work = argv[++i];
        else if (a == flag)
            options.flag = true;
        else if (!a.empty() && a.size() < 19 && a.find_first_not_of("0123456789") == std::string::npos)
            options.messages = std::stoll(a);
        else
            return usage(2);
    }
    return std::nullopt;
}

std::optional<fs::path> makeChatDB(const char *argv0) {
    // A relative argv0 is resolved against the current directory, so call this before changing
    // directory.
    const fs::path tool = fs::absolute(fs::path(argv0)).parent_path() / "make-chatdb";
    if (!fs::exists(tool)) {
        std::cerr << "make-chatdb not found beside this binary (" << tool << "); build it first\n";
        return std::nullopt;
    }
    return tool;
}

bool runMakeChatDB(const fs::path &tool, const std::string &args) {
    // Appended piece by piece: GCC 12 warns (-Wrestrict, a known false positive) on "'" + s.
    std::string command = "'";
    command += tool.string();
    command += "' ";
    command += args;
    command += " > /dev/null";
    if (std::system(command.c_str()) != 0) {
        std::cerr << "make-chatdb failed\n";
        return false;
    }
    return true;
}

std::optional<fs::path> syntheticCorpus(const char *argv0, const Options &options, Persons persons) {
    const fs::path &work = options.work;
    fs::path corpusPath = work / "corpus" / "corpus.sqlite";
    // A kept corpus is returned as it stands: neither options.messages nor persons is applied to
    // it.
    if (options.flag && fs::exists(corpusPath)) return corpusPath;
    const auto tool = makeChatDB(argv0);
    if (!tool) return std::nullopt;
    const fs::path chat = work / "chat.db";
    fs::create_directories(work);
    // Both the old corpus and the old database go first, so the new build starts from nothing;
    // removing a path that does not exist is no error.
    fs::remove_all(work / "corpus");
    fs::remove(chat);
    const auto start = Clock::now();
    std::string args = std::to_string(options.messages);
    args += " '";
    args += chat.string();
    args += "'";
    if (!runMakeChatDB(*tool, args)) return std::nullopt;
    brevane::MessageCorpus corpus(corpusPath.string());
    brevane::IMessageSource source(chat.string(), 0, brevane::Date::now());
    corpus.sync(source);
    if (persons == Persons::resolved) corpus.resolvePersons({}, {});
    // The time covers generating the database, syncing it and, when asked for, resolving persons.
    std::printf("built corpus of %lld messages in %.1f s (not timed below)\n",
                static_cast<long long>(corpus.messageCount()), secondsSince(start));
    return corpusPath;
}

} // namespace bench
