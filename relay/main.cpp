// lumora-relay: the relay web service in front of the language model.
//   lumora-relay --config /etc/lumora-relay/config.json
#include "relay/RelayConfig.hpp"
#include "relay/RelayServer.hpp"

#include <csignal>
#include <cstring>
#include <iostream>

int main(int argc, char **argv) {
    std::string configPath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--config" || arg == "-c") && i + 1 < argc) {
            configPath = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::cout << "usage: lumora-relay --config FILE\n";
            return 0;
        } else if (configPath.empty() && arg.rfind("-", 0) != 0) {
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

    // Block the stop signals before any thread starts, then wait for one here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        auto config = lumora::relay::RelayConfig::load(configPath);
        lumora::relay::RelayServer server(std::move(config));
        server.start();
        std::cerr << "lumora-relay: listening on " << server.baseURL() << std::endl;
        int received = 0;
        sigwait(&stopSignals, &received);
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
