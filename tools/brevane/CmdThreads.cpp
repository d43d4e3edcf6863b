// brevane threads: the projected direct and group threads of a corpus as JSON.
#include "tools/brevane/Commands.hpp"
#include "tools/brevane/ThreadJson.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"

#include <ostream>

namespace {

int threads(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    const std::string corpusPath = brevane::tool::option(args, "--corpus");
    if (corpusPath.empty() || !brevane::tool::flag(args, "--json")) {
        err << "usage: brevane threads --corpus PATH --json [--min-group N]\n";
        return 2;
    }
    std::int64_t minGroup = 8;
    if (auto text = brevane::tool::option(args, "--min-group"); !text.empty()) minGroup = std::stoll(text);
    brevane::MessageCorpus corpus(corpusPath);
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
