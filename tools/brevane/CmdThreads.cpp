// brevane threads: the projected direct and group threads of a corpus as JSON.
#include "tools/brevane/Commands.hpp"
#include "tools/brevane/ThreadJson.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"

#include <ostream>

namespace {

// Checks the arguments, opens a corpus that must already exist, and asks it for both kinds of
// thread. Each list is sorted before it is converted, since JSON arrays keep the order in which
// they are filled. The result is a single object whose two arrays are present even when they are
// empty.
int threads(const std::vector<std::string> &args, std::ostream &out, std::ostream &) {
    brevane::tool::Arguments a(args, {"--corpus", "--min-group"}, {"--json"});
    const std::string corpusPath = a.path("--corpus");
    if (corpusPath.empty() || !a.has("--json") || !a.positionals().empty())
        throw brevane::tool::UsageError("--corpus PATH and --json are needed");
    // The 8 applies only when the option is absent; an explicit 0 is accepted and passed on.
    const std::int64_t minGroup = a.count("--min-group", 0).value_or(8);
    brevane::MessageCorpus corpus(corpusPath, brevane::CorpusStore::OpenMode::existing);
    auto direct = corpus.oneToOneThreads();
    auto groups = corpus.groupThreads(minGroup);
    brevane::tool::sortContactThreads(direct);
    brevane::tool::sortGroupThreads(groups);
    nlohmann::ordered_json result;
    result["direct"] = nlohmann::ordered_json::array();
    for (const auto &thread : direct)
        result["direct"].push_back(brevane::tool::contactThreadJson(thread));
    result["groups"] = nlohmann::ordered_json::array();
    for (const auto &group : groups)
        result["groups"].push_back(brevane::tool::groupThreadJson(group));
    out << result.dump(2) << "\n";
    return 0;
}

brevane::tool::CommandRegistration reg{
    {"threads", "threads --corpus PATH --json [--min-group N]   projected direct and group threads as JSON",
     threads}};

} // namespace
