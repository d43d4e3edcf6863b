#pragma once
// The developer tool's sub-command table. Each command file registers itself with a
// file-scope CommandRegistration, so commands live beside each other without a shared list.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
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

// A mistake in the arguments: printed with the command's usage line, exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The arguments of one command, checked: every "--name" must be one the command knows (those in
// `valued` take the next argument as their value, possibly more than once; those in `flags`
// stand alone); anything else is a positional. Throws UsageError.
class Arguments {
  public:
    Arguments(const std::vector<std::string> &args, const std::set<std::string> &valued,
              const std::set<std::string> &flags = {});

    // The last value given, or empty.
    std::string value(const std::string &name) const;
    // The last value of a path option, refused (FileError) before any command opens it when
    // something other than a regular file, or a link to one, is there: the one rule for every
    // path the user names (brevane::files::refuseUnlessRegularFile). Empty when not given.
    std::string path(const std::string &name) const;
    std::vector<std::string> values(const std::string &name) const;
    bool has(const std::string &name) const;
    const std::vector<std::string> &positionals() const { return m_positionals; }

    // Checked values: the option named and what it expects in the error.
    std::optional<double> seconds(const std::string &name) const; // a number >= 0
    std::optional<std::int64_t> count(const std::string &name, std::int64_t minimum) const;

  private:
    std::map<std::string, std::vector<std::string>> m_values;
    std::set<std::string> m_flags;
    std::vector<std::string> m_positionals;
};

// Refuses (UsageError) a corpus path that is, or is the same file as, one of the source
// databases: nothing is opened before this check.
void refuseCorpusOnSource(const std::filesystem::path &corpus,
                          const std::vector<std::filesystem::path> &sources);

} // namespace brevane::tool
