#pragma once
// The developer tool's sub-command table. Each command file registers itself with a
// file-scope CommandRegistration, so commands live beside each other without a shared list.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace brevane::tool {

struct Command {
    std::string name;
    std::string usage; // one line: "read-imessage DB"
    // Arguments after the command name; returns the process exit code.
    std::function<int(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)> run;
};

std::vector<Command> &commands();

struct CommandRegistration {
    explicit CommandRegistration(Command command) { commands().push_back(std::move(command)); }
};

// "--name VALUE" lookup in args; empty when absent.
std::string option(const std::vector<std::string> &args, const std::string &name);
bool flag(const std::vector<std::string> &args, const std::string &name);
// Arguments that are neither options (with their values) nor flags.
std::vector<std::string> positionals(const std::vector<std::string> &args,
                                     const std::vector<std::string> &optionsWithValues);

} // namespace brevane::tool
