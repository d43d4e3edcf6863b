// corpus_search [N] [--work DIR] [--keep]: builds a corpus of N synthetic messages (default
// 1,000,000; make-chatdb's database synced into it), then times 50-hit search pages for rare,
// two-word and very common queries. The floor, measured in the same run on the same connection:
// the full-text index alone giving the 50 highest matching row ids; beside it, for scale, every
// match read and sorted by time. --keep reuses a corpus built by
// an earlier run. Needs make-chatdb beside this binary.
#include "bench/BenchSupport.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using bench::medianMS;

namespace {

std::string quoted(const std::string &query) {
    std::string out;
    std::size_t from = 0;
    while (from < query.size()) {
        auto end = query.find(' ', from);
        if (end == std::string::npos) end = query.size();
        if (!out.empty()) out += ' ';
        out += '"' + query.substr(from, end - from) + '"';
        from = end + 1;
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    bench::Options options;
    options.work = fs::temp_directory_path() / "lumora-bench-corpus-search";
    if (const auto exit = bench::parseOptions(argc, argv, "bench_corpus_search", "--keep", options))
        return *exit;
    const auto corpusPath = bench::syntheticCorpus(argv[0], options, bench::Persons::unresolved);
    if (!corpusPath) return 1;

    brevane::MessageCorpus corpus(corpusPath->string());
    auto &db = corpus.store().db();
    std::printf("%lld messages\n", static_cast<long long>(corpus.messageCount()));
    for (const char *query :
         {"kaparu5", "kaparu5 tomorrow", "lunch tomorrow", "dinner plans", "the", "the you"}) {
        std::int64_t matches = 0;
        db.forEachRow("SELECT rowid FROM message_fts WHERE message_fts MATCH ?1", {quoted(query)},
                      [&](const brevane::SQLRow &) { ++matches; });
        std::size_t hits = 0, ids = 0;
        const double floor = medianMS(15, [&] {
            ids =
                db.query(
                      "SELECT rowid FROM message_fts WHERE message_fts MATCH ?1 ORDER BY rowid DESC LIMIT 50",
                      {quoted(query)})
                    .size();
        });
        const double page = medianMS(15, [&] { hits = corpus.searchMessages(query, 50).size(); });
        const double sorted = medianMS(5, [&] {
            db.query(
                "SELECT m.id FROM message_fts f JOIN message m ON m.id = f.rowid WHERE message_fts MATCH ?1\n"
                "ORDER BY m.sent_at_us DESC LIMIT 50",
                {quoted(query)});
        });
        std::printf(
            "search \"%s\" (%lld matches): %zu hits in %.3f ms; floor (%zu ids from the index) %.3f ms, "
            "%.1fx; every match sorted %.3f ms\n",
            query, static_cast<long long>(matches), hits, page, ids, floor, page / floor, sorted);
    }
    return 0;
}
