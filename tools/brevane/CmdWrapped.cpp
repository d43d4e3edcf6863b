// brevane wrapped: the yearly report page of a corpus's direct conversations.
#include "tools/brevane/Commands.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/reports/LocalArchetype.hpp"
#include "Brevane/reports/WrappedHTML.hpp"
#include "Brevane/reports/WrappedStats.hpp"

#include <filesystem>
#include <optional>
#include <ostream>

namespace {

// Turns one calendar year of a corpus into an HTML page. The arguments and the output path are
// checked before the corpus is opened; the year's threads then feed the statistics, and these feed
// the archetype and the rendered page. The file is written last, so an error in any earlier step
// leaves an existing page as it was.
int wrapped(const std::vector<std::string> &args, std::ostream &out, std::ostream &) {
    brevane::tool::Arguments a(args, {"--corpus", "--year", "--tz", "--out"});
    const std::string corpusPath = a.path("--corpus"), outPath = a.path("--out");
    if (corpusPath.empty() || outPath.empty() || !a.has("--year") || !a.positionals().empty())
        throw brevane::tool::UsageError("--corpus PATH, --year YYYY and --out PAGE.html are needed");
    // The dereference relies on the has() check above: for a given option count() either returns a
    // number or throws.
    const std::int64_t year = *a.count("--year", 1);
    if (year > 9999) throw brevane::tool::UsageError("--year expects a year from 1 to 9999");
    const std::string zone = a.value("--tz");
    if (a.has("--tz") && !brevane::Calendar::isKnownZone(zone))
        throw brevane::tool::UsageError("--tz expects a time zone such as Europe/Berlin, not '" + zone + "'");
    // The page must never replace the corpus it reads.
    std::error_code ec;
    // Two tests, because each catches what the other misses: resolved paths match different
    // spellings even if no file is there yet, while equivalent() also recognises a hard link,
    // whose path differs.
    if (std::filesystem::weakly_canonical(outPath, ec) == std::filesystem::weakly_canonical(corpusPath, ec) ||
        std::filesystem::equivalent(outPath, corpusPath, ec))
        throw brevane::tool::UsageError("--out " + outPath +
                                        " is the corpus; the page goes to a file of its own");
    const brevane::Calendar calendar = a.has("--tz") ? brevane::Calendar(zone) : brevane::Calendar();
    const brevane::Date start = calendar.date(static_cast<int>(year), 1, 1);
    // The end is the first day of the next year, so leap years need no special case: 2024 runs to
    // 1 January 2025, which is 366 days.
    const brevane::Date end = calendar.date(static_cast<int>(year) + 1, 1, 1);
    brevane::MessageCorpus corpus(corpusPath, brevane::CorpusStore::OpenMode::existing);
    // The year's messages only: a quiet year costs next to nothing however long the history.
    const auto threads = corpus.oneToOneThreadsWithin(start, end);
    const auto stats = brevane::WrappedStats::compute(threads, {start, end.since(start)}, calendar);
    // An archetype read from no texts at all would describe nobody.
    const auto archetype =
        stats.totalMessages > 0 ? std::optional(brevane::LocalArchetype::name(stats)) : std::nullopt;
    const std::string page =
        brevane::WrappedHTML::render(stats, {}, archetype, calendar, brevane::NamelessNames::of(threads, {}));
    brevane::files::writeAtomicOutput(outPath, page);
    out << outPath << ": " << stats.totalMessages << " messages with " << stats.peopleCount << " people in "
        << year << "\n";
    return 0;
}

brevane::tool::CommandRegistration reg{
    {"wrapped", "wrapped --corpus PATH --year YYYY [--tz ZONE] --out PAGE.html   the yearly report page",
     wrapped}};

} // namespace
