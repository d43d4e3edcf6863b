// brevane query: one agent corpus query (the "query_corpus" tool input) against a corpus; the
// page is printed as the agent's tool executor encodes it (snake_case keys, sorted).
#include "tools/brevane/Commands.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Json.hpp"

#include <ostream>
#include <set>

namespace {

// One JSON argument is decoded into a query, run against an existing corpus and printed as a page.
// Handles from --exclude travel beside the query as a set, so repeats collapse. Input that cannot
// be decoded gets a fixed message and exit code 1 before the corpus is opened.
int query(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    brevane::tool::Arguments a(args, {"--corpus", "--exclude"});
    const std::string corpusPath = a.path("--corpus");
    const auto excludedList = a.values("--exclude");
    const std::set<std::string> excluded(excludedList.begin(), excludedList.end());
    const auto &rest = a.positionals();
    if (corpusPath.empty() || rest.size() != 1)
        throw brevane::tool::UsageError("--corpus PATH and one JSON are needed");
    brevane::AgentCorpusQuery decoded;
    try {
        decoded = brevane::AgentCorpusQuery::decode(brevane::json::parse(rest[0]));
    } catch (const brevane::json::DecodeError &) {
        err << "Invalid query_corpus input. Use the declared query fields; raw SQL is not accepted.\n";
        return 1;
    }
    brevane::MessageCorpus corpus(corpusPath, brevane::CorpusStore::OpenMode::existing);
    const auto page = corpus.queryForAgent(decoded, excluded);
    nlohmann::ordered_json encoded = page;
    // Dumping and parsing again turns the ordered page into the value that snakeCaseKeys and write
    // work on.
    const auto plain = brevane::json::parse(encoded.dump());
    // Keys are renamed before write sorts them, so the order follows the snake_case names.
    out << brevane::json::write(brevane::json::snakeCaseKeys(plain),
                                {.sortedKeys = true, .escapeSlashes = true, .pretty = true})
        << "\n";
    return 0;
}

brevane::tool::CommandRegistration reg{
    {"query", "query --corpus PATH [--exclude HANDLE]... 'JSON'   run an agent corpus query, print the page",
     query}};

} // namespace
