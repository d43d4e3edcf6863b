#pragma once
// What the relay's connections share: the configuration, the limits, the phone service and the
// upstream's addresses; the event loops they run on; and the admission of each new connection
// against the connection caps, on an accept loop of its own. The sessions serving the
// connections are RelayServer.cpp's; they start and stop through the two functions below.
#include "relay/Callers.hpp"
#include "relay/EventLog.hpp"
#include "relay/PhoneService.hpp"
#include "relay/RateLimiter.hpp"
#include "relay/RelayConfig.hpp"
#include "relay/RelayServer.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumora::relay {

class Session;

// One event loop and its thread. A connection and its upstream call stay on one loop, so a
// session's handlers never run at the same time and need no locks.
struct Loop {
    using Context = boost::asio::io_context;
    std::list<std::weak_ptr<Session>> sessions; // touched only on this loop's thread
    Context ioc{1};
    std::optional<boost::asio::executor_work_guard<Context::executor_type>> work{ioc.get_executor()};
    std::thread thread;
    std::atomic<bool> done{false};
};

// Everything the sessions share; the server's Impl is this state.
struct RelayCore {
    using tcp = boost::asio::ip::tcp;
    using error_code = boost::system::error_code;
    using Clock = std::chrono::steady_clock;

    RelayConfig config;
    UpstreamURL upstream;
    LogSink log;
    EventLog eventLog;
    RequestLimiter chatLimiter;
    RequestLimiter eventLimiter;
    std::optional<boost::asio::ssl::context> tls;
    std::vector<std::unique_ptr<Loop>> loops;
    std::unique_ptr<Loop> acceptLoop; // its own thread: a busy loop never delays accepting
    // After the loops: destroyed first, so the sessions its waiting pulls hold go while their
    // loops still exist. Null without a "phone" section.
    std::unique_ptr<PhoneService> phone;
    std::optional<tcp::acceptor> acceptor;
    std::optional<boost::asio::steady_timer> sweepTimer; // on the accept loop, with a phone section
    std::size_t nextLoop = 0;                            // the acceptor's thread only
    std::atomic<int> connections{0};
    std::atomic<int> busyReplies{0};
    OpenConnections callers{config.maxConnectionsPerAddress};
    std::atomic<bool> stopping{false};
    std::mutex stopMutex;
    int port = 0;

    // Upstream addresses, looked up again after a minute.
    std::mutex resolveMutex;
    std::optional<tcp::resolver::results_type> endpoints; // guarded by resolveMutex
    Clock::time_point resolvedAt;                         // guarded by resolveMutex
    bool literal = false;                                 // an address, not a name: never looked up

    RelayCore(RelayConfig c, LogSink l);

    std::optional<tcp::resolver::results_type> cachedEndpoints();
    void remember(const tcp::resolver::results_type &results);

    // Binds the address and runs the loops; throws RelayConfigError when it cannot bind.
    void start();
    // Stops accepting, tells the sessions and waits for the loops' threads.
    void stop();

  private:
    Loop &pickLoop(); // the acceptor's thread only
    void accept();
    // Expired registrations and old texts leave the phone state also while no call comes in.
    void sweepPhone();
    void onAccept(error_code ec, tcp::socket socket, Loop &loop);
    void admit(tcp::socket socket, Loop &loop);
    // The caller a new connection counts against: "" for a proxy in "forwarded_by", whose
    // connections carry many clients.
    std::string cappedCaller(const tcp::socket &socket) const;
};

// Serves an admitted connection on its loop; `held`: the caller whose count of connections it is
// in ("" for none); `busy`: past a cap, answered 503 and closed. On the loop's thread.
void startSession(RelayCore &core, Loop &loop, boost::asio::ip::tcp::socket socket, std::string held,
                  bool busy);
// The server is stopping: every session on the loop ends its request. On the loop's thread.
void shutdownSessions(Loop &loop);

} // namespace lumora::relay
