// corpus_projection [N] [--work DIR] [--keep]: builds a corpus of N synthetic messages (default
// 1,000,000; make-chatdb's database synced into it, persons resolved without cards), then times
// the full direct and group projections and agent query pages. The floor, measured in the same
// run: one plain scan of the same message rows into memory and an in-memory sort by
// (sent_at_us, id). --keep reuses a corpus built by an earlier run. Prints a digest of every
// projected field so runs of two builds over one corpus can be compared. Needs make-chatdb
// beside this binary.
#include "bench/BenchSupport.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using bench::best;
using bench::Clock;
using bench::peakRSSMiB;
using bench::secondsSince;

namespace {

// Measures the corpus reader against a plain SQLite scan of the same database. Main obtains the
// corpus, times the scan, then opens one MessageCorpus and times the direct threads, the group
// threads and both together, and after that single query pages. The scan comes first so that its
// peak memory is noted before the projections can raise it. The digest is made from a separate,
// untimed projection, so hashing adds nothing to the figures. A Row holds one scanned message with
// its own copy of the text.
struct Row {
    std::int64_t id, conversation, sent, fromMe, isRead;
    std::string text;
};

// The floor: every direct/group text row of the corpus read with one plain statement into
// memory, then sorted by time and id in memory.
double floorSeconds(const fs::path &corpusPath, std::size_t *rows) {
    auto start = Clock::now();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(corpusPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    // The -1 tells SQLite to read the statement up to its terminating zero. Null and empty texts
    // are filtered out in the query, so they cost no Row.
    sqlite3_prepare_v2(
        db,
        "SELECT m.id, m.conversation_id, m.sent_at_us, m.is_from_me, m.is_read, m.text FROM message m "
        "WHERE m.kind = 'text' AND m.text IS NOT NULL AND m.text != ''",
        -1, &stmt, nullptr);
    std::vector<Row> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // SQLite owns this buffer and may reuse it at the next step, so the text is copied into
        // the Row before the loop goes on. Columns count from 0 in SELECT order, so 5 is m.text.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 5));
        out.push_back({sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1),
                       sqlite3_column_int64(stmt, 2), sqlite3_column_int64(stmt, 3),
                       sqlite3_column_int64(stmt, 4), text ? text : ""});
    }
    // The statement is finalized first because sqlite3_close refuses to close a connection that
    // still has one open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // Ids break ties between equal times, so the order does not depend on the scan: two messages
    // sent at 100 with ids 7 and 4 come out as 4, then 7.
    std::sort(out.begin(), out.end(),
              [](const Row &a, const Row &b) { return a.sent != b.sent ? a.sent < b.sent : a.id < b.id; });
    *rows = out.size();
    return secondsSince(start);
}

// Every field of the projected threads, in order, folded into one FNV-1a digest.
struct Digest {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // Each byte is mixed in before a multiply that wraps modulo 2^64, so position counts as well
    // as content: the same fields in another order normally give another digest.
    void bytes(const void *data, std::size_t n) {
        const auto *p = static_cast<const unsigned char *>(data);
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 0x100000001b3ULL;
    }
    // The length goes in first to mark where a string ends; without it "ab" then "c" would feed
    // the same bytes as "a" then "bc".
    void add(const std::string &s) {
        add(static_cast<std::uint64_t>(s.size()));
        bytes(s.data(), s.size());
    }
    // The presence flag keeps a missing value apart from an empty string: missing feeds a 0 alone,
    // empty feeds a 1 and then a length of 0.
    void add(const std::optional<std::string> &s) {
        add(static_cast<std::uint64_t>(s.has_value()));
        if (s) add(*s);
    }
    // The bytes go in as they lie in memory, so digests compare only between machines with the
    // same byte order.
    void add(std::uint64_t v) { bytes(&v, sizeof v); }
    // The exact bits are hashed with no rounding, so even a change in the last bit of a time shows
    // up.
    void add(double v) { bytes(&v, sizeof v); }
};

std::uint64_t digestOf(const std::vector<brevane::ContactThread> &direct,
                       const std::vector<brevane::GroupThread> &groups) {
    Digest d;
    for (const auto &t : direct) {
        d.add(t.handleID);
        d.add(t.displayName);
        d.add(t.personID);
        // The count marks where this thread's messages end and the next thread begins.
        d.add(static_cast<std::uint64_t>(t.messages.size()));
        for (const auto &m : t.messages) {
            d.add(m.date.seconds);
            // Both flags share one number from 0 to 3: an own message not marked read gives 1 * 2
            // + 0 = 2, a received and read one gives 1.
            d.add(static_cast<std::uint64_t>(m.isFromMe) * 2 + static_cast<std::uint64_t>(m.isRead));
            d.add(m.text);
        }
    }
    for (const auto &g : groups) {
        d.add(g.guid);
        d.add(g.name);
        for (const auto &p : g.participants)
            d.add(p);
        d.add(static_cast<std::uint64_t>(g.messages.size()));
        for (const auto &m : g.messages) {
            d.add(m.date.seconds);
            d.add(m.senderHandle);
            d.add(m.text);
        }
        for (const auto &[key, count] : g.laughReactions) {
            d.add(key);
            d.add(static_cast<std::uint64_t>(count));
        }
    }
    return d.h;
}

} // namespace

int main(int argc, char **argv) {
    bench::Options options;
    options.work = fs::temp_directory_path() / "lumora-bench-corpus-projection";
    // A value here is an exit code, and main returns it before a corpus is built or opened.
    if (const auto exit = bench::parseOptions(argc, argv, "bench_corpus_projection", "--keep", options))
        return *exit;
    const auto corpusPath = bench::syntheticCorpus(argv[0], options, bench::Persons::resolved);
    if (!corpusPath) return 1;

    std::size_t floorRows = 0;
    double floorCPU = 0, directCPU = 0, groupCPU = 0, allCPU = 0;
    // The timing wraps the whole call, including freeing the rows, so the seconds floorSeconds
    // returns are dropped and only the row count is kept.
    const double floor = best(
        3, [&] { floorSeconds(*corpusPath, &floorRows); }, &floorCPU);
    const long rssAfterFloor = peakRSSMiB();

    brevane::MessageCorpus corpus(corpusPath->string());
    std::size_t directThreads = 0, directMessages = 0, groups = 0, groupMessages = 0;
    const double direct = best(
        3,
        [&] {
            auto threads = corpus.oneToOneThreads();
            directThreads = threads.size();
            // The block runs three times, so the total starts again on each run; otherwise 1,000
            // messages would be reported as 3,000.
            directMessages = 0;
            for (const auto &t : threads)
                directMessages += t.messages.size();
        },
        &directCPU);
    const long rssAfterDirect = peakRSSMiB();
    const double group = best(
        3,
        [&] {
            // The same argument is used in the combined run and the digest below, so all three
            // cover the same group projection. Keep them equal when changing it.
            auto threads = corpus.groupThreads(8);
            groups = threads.size();
            groupMessages = 0;
            for (const auto &t : threads)
                groupMessages += t.messages.size();
        },
        &groupCPU);
    std::uint64_t digest = 0;
    const double all = best(
        3,
        [&] {
            // Both results stay alive until the block ends, so this run holds direct and group
            // threads in memory together.
            auto a = corpus.oneToOneThreads();
            auto b = corpus.groupThreads(8);
        },
        &allCPU);
    {
        const auto a = corpus.oneToOneThreads();
        digest = digestOf(a, corpus.groupThreads(8));
    }

    using Q = brevane::AgentCorpusQuery;
    // Times one page of at most 30 messages, newest first. `persons` takes person ids while
    // `excluded` takes handles, as the calls below show.
    auto query = [&](std::optional<std::string> text, std::vector<std::string> persons,
                     std::set<std::string> excluded) {
        // The fields are filled by position, so this list and the one in peopleQuery must follow
        // the declared order of AgentCorpusQuery. The query is built before the timing starts.
        Q q{Q::Entity::messages,  std::move(text), std::move(persons), std::nullopt, std::nullopt,
            Q::Direction::either, Q::Match::all,   Q::Sort::newest,    30,           std::nullopt};
        return best(5, [&] { corpus.queryForAgent(q, excluded); });
    };
    // The people page of the agent's query, `limit` people long.
    const auto peopleQuery = [](std::int64_t limit) {
        return Q{Q::Entity::people, std::nullopt,    {},    std::nullopt, std::nullopt, Q::Direction::either,
                 Q::Match::all,     Q::Sort::newest, limit, std::nullopt};
    };
    const auto groupsOfPersons = corpus.personAliasGroups();
    // Both lookups take the first entry with at(0), which throws if the corpus has no people or
    // alias groups, so the page timings need at least one of each.
    const std::string somePerson = corpus.queryForAgent(peopleQuery(1), {}).people.at(0).id;
    const std::string someHandle = groupsOfPersons.at(0).preferredAlias;
    const double pageRare = query("invoice deadline", {}, {});
    const double pageCommon = query("the", {}, {});
    const double pageNoText = query(std::nullopt, {}, {});
    const double pagePerson = query(std::nullopt, {somePerson}, {});
    const double pageExcluded = query("dinner", {}, {someHandle});
    const double people = best(5, [&] { corpus.queryForAgent(peopleQuery(30), {}); });

    std::printf("corpus: %lld messages; floor rows (text messages): %zu\n",
                static_cast<long long>(corpus.messageCount()), floorRows);
    std::printf("floor: full scan + in-memory sort            %7.3f s   (cpu %.3f s; peak RSS %ld MiB)\n",
                floor, floorCPU, rssAfterFloor);
    std::printf("oneToOneThreads(): %zu threads, %zu messages  %7.3f s   (cpu %.3f s; %.2fx floor; peak RSS "
                "%ld MiB)\n",
                directThreads, directMessages, direct, directCPU, direct / floor, rssAfterDirect);
    std::printf("groupThreads(8): %zu groups, %zu messages       %7.3f s   (cpu %.3f s)\n", groups,
                groupMessages, group, groupCPU);
    // Wall and CPU time are each divided by their own floor, since work spread over threads can
    // shorten the first without lowering the second.
    std::printf(
        "all threads (direct + groups)                 %7.3f s   (cpu %.3f s; %.2fx floor, cpu %.2fx)\n", all,
        allCPU, all / floor, allCPU / floorCPU);
    // The cast makes the argument match %llx on platforms where a 64-bit integer is a plain
    // unsigned long.
    std::printf("digest of all projected threads               %016llx\n",
                static_cast<unsigned long long>(digest));
    std::printf("query page, text \"invoice deadline\"           %7.2f ms\n", pageRare * 1000);
    std::printf("query page, text \"the\" (common word)          %7.2f ms\n", pageCommon * 1000);
    std::printf("query page, no text, newest first             %7.2f ms\n", pageNoText * 1000);
    std::printf("query page, one person                        %7.2f ms\n", pagePerson * 1000);
    std::printf("query page, \"dinner\" with one handle excluded %7.2f ms\n", pageExcluded * 1000);
    std::printf("people page                                   %7.2f ms\n", people * 1000);
    // Read last, so this peak also covers the digest and the query pages.
    std::printf("peak RSS %ld MiB\n", peakRSSMiB());
    return 0;
}
