// brevane: drive the core library from a shell (read a source, sync a corpus, run a query).
#include "tools/brevane/Commands.hpp"

#include "Brevane/foundation/Files.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>

namespace fs = std::filesystem;

namespace brevane::tool {

// The command table, the argument parser and the entry point. Command files add themselves to the
// table during static initialisation; the table is local to this function so that it is built on
// the first call, whichever file registers first. main then sorts it, finds the command named by
// the first argument and runs it with the rest. The command parses its own arguments, and what it
// throws returns to main: a UsageError gives exit code 2, any other standard exception 1.
std::vector<Command> &commands() {
    static std::vector<Command> table;
    return table;
}

Arguments::Arguments(const std::vector<std::string> &args, const std::set<std::string> &valued,
                     const std::set<std::string> &flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Only a double dash marks an option, so "-x" counts as a positional.
        if (!a.starts_with("--")) {
            m_positionals.push_back(a);
        } else if (valued.contains(a)) {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            // The next argument is taken whatever it looks like: "--since --lookback" stores
            // "--lookback" as the value. The increment keeps the loop from reading it again.
            m_values[a].push_back(args[++i]);
        } else if (flags.contains(a)) {
            m_flags.insert(a);
        } else {
            throw UsageError("unknown option " + a);
        }
    }
}

std::string Arguments::value(const std::string &name) const {
    auto found = m_values.find(name);
    return found == m_values.end() ? std::string() : found->second.back();
}

std::string Arguments::path(const std::string &name) const {
    std::string given = value(name);
    // A missing option passes through unchecked as an empty string; callers that need the path
    // test for that themselves.
    if (!given.empty()) files::refuseUnlessRegularFile(given);
    return given;
}

std::vector<std::string> Arguments::values(const std::string &name) const {
    auto found = m_values.find(name);
    return found == m_values.end() ? std::vector<std::string>() : found->second;
}

bool Arguments::has(const std::string &name) const {
    return m_flags.contains(name) || m_values.contains(name);
}

std::optional<double> Arguments::seconds(const std::string &name) const {
    if (!m_values.contains(name)) return std::nullopt;
    const std::string text = value(name);
    std::size_t used = 0;
    double parsed = -1;
    try {
        parsed = std::stod(text, &used);
    } catch (const std::exception &) {
        used = 0;
    }
    // stod stops at the first character it can't use, so "5s" has used 1 of 2 characters and is
    // refused. It also accepts "inf" and "nan", hence the isfinite test; a number out of range
    // throws and arrives here with used at 0.
    if (text.empty() || used != text.size() || !std::isfinite(parsed) || parsed < 0)
        throw UsageError(name + " expects a number of seconds (0 or more), not '" + text + "'");
    return parsed;
}

std::optional<std::int64_t> Arguments::count(const std::string &name, std::int64_t minimum) const {
    if (!m_values.contains(name)) return std::nullopt;
    const std::string text = value(name);
    std::size_t used = 0;
    long long parsed = 0;
    // stoll alone would accept leading spaces and a sign, so " 5" and "+5" are ruled out here
    // first. A number too large for it throws and ends in the same error message.
    bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    try {
        if (digits) parsed = std::stoll(text, &used);
    } catch (const std::exception &) {
        digits = false;
    }
    if (!digits || used != text.size() || parsed < minimum)
        throw UsageError(name + " expects a whole number of at least " + std::to_string(minimum) + ", not '" +
                         text + "'");
    return parsed;
}

void refuseCorpusOnSource(const fs::path &corpus, const std::vector<fs::path> &sources) {
    std::error_code ec;
    // Made absolute before it is resolved, so that relative and absolute spellings of a corpus
    // that doesn't exist yet compare equal.
    const fs::path corpusPath = fs::weakly_canonical(fs::absolute(corpus, ec), ec);
    for (const auto &source : sources) {
        if (source.empty()) continue;
        std::error_code sourceError, sameError;
        const fs::path sourcePath = fs::weakly_canonical(fs::absolute(source, sourceError), sourceError);
        // equivalent() finds hard links too, and returns false when a file is missing, so a new
        // corpus passes.
        bool same = corpusPath == sourcePath || fs::equivalent(corpus, source, sameError);
        if (same)
            throw UsageError("the corpus " + corpus.string() + " is the source database " + source.string() +
                             "; a source is never written");
    }
}

} // namespace brevane::tool

int main(int argc, char **argv) {
    using namespace brevane::tool;
    auto &table = commands();
    std::sort(table.begin(), table.end(), [](const Command &a, const Command &b) { return a.name < b.name; });
    auto usage = [&](std::ostream &os) {
        os << "usage: brevane COMMAND [ARGS]\n";
        for (const auto &c : table)
            os << "  brevane " << c.usage << "\n";
    };
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        // Help that was asked for is a result on standard output with code 0; a missing command is
        // an error on standard error with code 2.
        usage(argc < 2 ? std::cerr : std::cout);
        return argc < 2 ? 2 : 0;
    }
    std::string name = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const auto &c : table) {
        if (c.name != name) continue;
        try {
            const int code = c.run(args, std::cout, std::cerr);
            // Output cut by a full disk or a closed pipe is a failure, not a result.
            if (!std::cout.flush()) {
                std::cerr << "brevane " << name << ": the output could not be written whole\n";
                return 1;
            }
            return code;
        } catch (const UsageError &e) {
            // This handler has to stand before the general one, because UsageError derives from
            // std::exception and the first match wins.
            std::cerr << "brevane " << name << ": " << e.what() << "\nusage: brevane " << c.usage << "\n";
            return 2;
        } catch (const std::exception &e) {
            std::cerr << "brevane " << name << ": " << e.what() << "\n";
            return 1;
        }
    }
    std::cerr << "brevane: unknown command '" << name << "'\n";
    usage(std::cerr);
    return 2;
}
