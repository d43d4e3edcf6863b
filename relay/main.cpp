// lumora-relay: the relay web service in front of the language model.
//   lumora-relay --config /etc/lumora-relay/config.json
#include "relay/RelayConfig.hpp"
#include "relay/RelayServer.hpp"

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <iostream>

namespace {

// Every stream holds two descriptors (client and upstream): take all the hard limit allows.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char **argv) {
    std::string configPath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--config" || arg == "-c") && i + 1 < argc) {
            configPath = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::cout << "usage: lumora-relay --config FILE\n";
            return 0;
        } else if (configPath.empty() && arg.rfind('-', 0) != 0) {
            configPath = arg;
        } else {
            std::cerr << "lumora-relay: unknown argument " << arg << "\nusage: lumora-relay --config FILE\n";
            return 2;
        }
    }
    if (configPath.empty()) {
        std::cerr << "usage: lumora-relay --config FILE\n";
        return 2;
    }

    // Block the signals before any thread starts, then wait for them here.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    raiseOpenFileLimit();

    try {
        auto config = lumora::relay::RelayConfig::load(configPath);
        lumora::relay::RelayServer server(std::move(config));
        server.start();
        std::cerr << "lumora-relay: listening on " << server.baseURL() << std::endl;
        int received = 0;
        while (sigwait(&signals, &received) == 0 && received == SIGHUP) {
            // After log rotation moved the event log aside: start a new file at its path.
            std::cerr << "lumora-relay: reopening the event log"
                      << (server.reopenEventLog() ? "" : " failed; still writing the old file") << std::endl;
        }
        std::cerr << "lumora-relay: stopping (" << strsignal(received) << ")" << std::endl;
        server.stop();
    } catch (const lumora::relay::RelayConfigError &e) {
        std::cerr << "lumora-relay: refusing to start: " << e.what() << std::endl;
        return 1;
    } catch (const std::exception &e) {
        std::cerr << "lumora-relay: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
