#include "LumoraKivApp/platform/KivTerminationSignal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>

namespace lumora::KivTerminationSignal {

namespace {

// Written by the handler, so it lives outside any object: a handler may use nothing else.
std::array<int, 2> g_pipe = {-1, -1}; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// How long the main thread has to end the application after the first signal.
volatile std::sig_atomic_t g_graceSeconds = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t g_armed = 0;        // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void onSignal(int /*signal*/) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing else is safe to do here.
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
    // A main thread stuck in a system call never reads the pipe: SIGALRM's default action ends
    // the process once the grace has passed.
    if (g_armed == 0 && g_graceSeconds > 0) {
        g_armed = 1;
        ::alarm(static_cast<unsigned>(g_graceSeconds));
    }
    errno = saved;
}

} // namespace

int install(std::chrono::seconds grace) {
    g_graceSeconds = static_cast<std::sig_atomic_t>(grace.count());
    if (g_pipe[0] >= 0) return g_pipe[0];
    if (::pipe2(g_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe = {-1, -1};
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
    return g_pipe[0];
}

void drain(int fd) {
    std::array<char, 64> buffer{};
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
}

} // namespace lumora::KivTerminationSignal
