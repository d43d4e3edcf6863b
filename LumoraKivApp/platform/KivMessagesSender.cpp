/*
 * Runs osascript once per send and turns its outcome into a plain return or a SendFailure whose
 * text the user can read. The child's error stream comes back through a pipe, which send reads
 * until end of file or the deadline. It then reaps the child, and failureText turns the collected
 * output into the message.
 */
#include "LumoraKivApp/platform/KivMessagesSender.hpp"

#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace lumora {

namespace {

// The first match in path order wins. The regular file test matters because access with X_OK also
// succeeds on a folder, and the error_code overload makes an unreadable entry a miss, not an
// exception.
std::optional<std::string> findExecutable(const std::string &searchPath, const std::string &name) {
    for (const std::string &dir : brevane::text::split(searchPath, ":")) {
        if (dir.empty()) continue; // an empty entry would mean the working folder: never
        const auto candidate = std::filesystem::path(dir) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return std::nullopt;
}

// Closes the descriptor it holds when it goes.
struct Fd {
    // Negative means there is nothing to close.
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

KivMessagesSender::KivMessagesSender(std::string searchPath, std::chrono::milliseconds timeout)
    : m_searchPath(std::move(searchPath)), m_timeout(timeout) {}

std::string KivMessagesSender::defaultSearchPath() {
    const char *path = std::getenv("PATH");
    return path ? path : "";
}

const char *KivMessagesSender::script() {
    // The last two arguments, so an option separator osascript may pass on does not matter.
    return "on run argv\n"
           "    set theText to item -2 of argv\n"
           "    set theHandle to item -1 of argv\n"
           "    tell application \"Messages\"\n"
           "        set targetService to 1st account whose service type = iMessage\n"
           "        send theText to participant theHandle of targetService\n"
           "    end tell\n"
           "end run";
}

// Cuts the number off the end and the location off the front. "12:40: execution error: Can't get
// account. (-1728)" becomes "Can't get account."
std::string KivMessagesSender::failureText(const std::string &errorOutput) {
    // osascript writes "<from>:<to>: execution error: <message> (<number>)".
    std::string message = brevane::text::trim(errorOutput);
    std::optional<long> number;
    if (message.ends_with(')')) {
        const auto open = message.rfind(" (");
        if (open != std::string::npos) {
            const std::string digits = message.substr(open + 2, message.size() - open - 3);
            char *end = nullptr;
            const long value = std::strtol(digits.c_str(), &end, 10);
            // Only a bracket holding nothing but a number is cut off; a message ending in "(see
            // log)" stays whole.
            if (!digits.empty() && end && *end == '\0') {
                number = value;
                message.erase(open);
            }
        }
    }
    if (number == -1743) return kBlocked;
    // The first "error:" ends the location and label ("execution error:", "syntax error:").
    if (const auto label = message.find("error:"); label != std::string::npos) message.erase(0, label + 6);
    message = brevane::text::trim(message);
    // Empty output, or a label with nothing after it, still gives the user a sentence.
    return message.empty() ? kNotAccepted : message;
}

void KivMessagesSender::send(const std::string &text, const std::string &handle) const {
    const auto osascript = findExecutable(m_searchPath, "osascript");
    if (!osascript) throw SendFailure(kUnavailable);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw SendFailure(kCannotRun);
    Fd readEnd{pipeFds[0]};
    Fd writeEnd{pipeFds[1]};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate does not inherit close-on-exec, so the child keeps its error stream while both
    // original pipe descriptors close at exec.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Arguments, never a shell: nothing in the text or handle is interpreted.
    std::vector<std::string> args = {*osascript, "-e", script(), "--", text, handle};
    // These pointers lead into the strings of args, so args must stay alive and unchanged until
    // the spawn returns.
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (auto &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, osascript->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw SendFailure(kCannotRun);
    ::close(writeEnd.fd);
    // Marks it closed, so the destructor does not close a number that may have been reused. The
    // parent's write end has to go before the loop: while it is open, the read end never reaches
    // end of file.
    writeEnd.fd = -1;

    std::string errors;
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd waiting{readEnd.fd, POLLIN, 0};
        // Waits at most a second at a time, then returns to the deadline check: with 2500 ms left
        // and a silent child, the waits are about 1000, 1000 and 500. The cap also keeps a long
        // timeout within int.
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(readEnd.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // End of file means no process holds the write end any more; a read error ends the
        // collecting as well.
        if (got <= 0) break;
        errors.append(buffer, static_cast<std::size_t>(got));
    }
    // Killed before the wait below, which has no time limit of its own. The wait is needed either
    // way, or the child would remain a zombie.
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) throw SendFailure(kNotAccepted);
    // The exit status decides: warnings on the error stream do not fail a send that exited with 0.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    throw SendFailure(failureText(errors));
}

} // namespace lumora
