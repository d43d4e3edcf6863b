/*
 * Runs a function in a forked child that first gives up root if it has it, and returns the low
 * seven bits of the result, or -1 on failure.
 */
#include "tests/Brevane/sources/SourcesTestHelpers.hpp"

#include <sys/wait.h>
#include <unistd.h>

namespace lumora::test {

int runUnprivileged(const std::function<int()> &fn) {
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The group goes first, since setgid would be refused once the user is no longer root.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(255);
        ::_exit(fn() & 0x7f);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    int code = WEXITSTATUS(status);
    return code == 255 ? -1 : code;
}

} // namespace lumora::test
