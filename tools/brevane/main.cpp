// brevane: drive the core library from a shell (read a source, sync a corpus, run a query).
#include "tools/brevane/Commands.hpp"

#include <algorithm>
#include <exception>
#include <iostream>

namespace brevane::tool {

std::vector<Command> &commands() {
    static std::vector<Command> table;
    return table;
}

std::string option(const std::vector<std::string> &args, const std::string &name) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return {};
}

bool flag(const std::vector<std::string> &args, const std::string &name) {
    return std::find(args.begin(), args.end(), name) != args.end();
}

std::vector<std::string> positionals(const std::vector<std::string> &args,
                                     const std::vector<std::string> &optionsWithValues) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto &a = args[i];
        if (std::find(optionsWithValues.begin(), optionsWithValues.end(), a) != optionsWithValues.end()) {
            ++i;
            continue;
        }
        if (a.rfind("--", 0) == 0) continue;
        out.push_back(a);
    }
    return out;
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
        usage(argc < 2 ? std::cerr : std::cout);
        return argc < 2 ? 2 : 0;
    }
    std::string name = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const auto &c : table) {
        if (c.name != name) continue;
        try {
            return c.run(args, std::cout, std::cerr);
        } catch (const std::exception &e) {
            std::cerr << "brevane " << name << ": " << e.what() << "\n";
            return 1;
        }
    }
    std::cerr << "brevane: unknown command '" << name << "'\n";
    usage(std::cerr);
    return 2;
}
