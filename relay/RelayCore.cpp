#include "relay/RelayCore.hpp"

#include <algorithm>

namespace lumora::relay {

namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Connections answered "503" past the cap; beyond these the relay just closes.
constexpr int kMaxBusyReplies = 1024;

} // namespace

RelayCore::RelayCore(RelayConfig c, LogSink l)
    : config(std::move(c)), upstream(UpstreamURL::parse(config.upstreamBaseURL)), log(std::move(l)),
      eventLog(config.eventLog), chatLimiter(config.chatLimits), eventLimiter(config.eventLimits) {
    error_code ec;
    auto address = net::ip::make_address(upstream.host, ec);
    if (!ec) {
        literal = true;
        endpoints = tcp::resolver::results_type::create(
            tcp::endpoint(address, static_cast<unsigned short>(std::stoi(upstream.port))), upstream.host,
            upstream.port);
    }
    if (upstream.tls) {
        tls.emplace(ssl::context::tls_client);
        tls->set_default_verify_paths();
        tls->set_verify_mode(ssl::verify_peer);
    }
    if (config.phone) try {
            phone = std::make_unique<PhoneService>(*config.phone, log);
        } catch (const PhoneStoreError &e) {
            throw RelayConfigError(e.what());
        }
}

std::optional<tcp::resolver::results_type> RelayCore::cachedEndpoints() {
    std::lock_guard lock(resolveMutex);
    if (literal) return endpoints;
    if (endpoints && Clock::now() - resolvedAt < std::chrono::minutes(1)) return endpoints;
    return std::nullopt;
}

void RelayCore::remember(const tcp::resolver::results_type &results) {
    std::lock_guard lock(resolveMutex);
    endpoints = results;
    resolvedAt = Clock::now();
}

void RelayCore::sweepPhone() {
    sweepTimer->expires_after(std::chrono::minutes(1));
    sweepTimer->async_wait([this](error_code ec) {
        if (ec || stopping) return;
        phone->sweep();
        sweepPhone();
    });
}

Loop &RelayCore::pickLoop() {
    auto &loop = *loops[nextLoop];
    nextLoop = (nextLoop + 1) % loops.size();
    return loop;
}

void RelayCore::accept() {
    auto &loop = pickLoop();
    acceptor->async_accept(loop.ioc, [this, &loop](error_code ec, tcp::socket socket) {
        onAccept(ec, std::move(socket), loop);
    });
}

void RelayCore::onAccept(error_code ec, tcp::socket socket, Loop &loop) {
    if (stopping || ec == net::error::operation_aborted) return;
    if (ec) {
        // Out of file descriptors, most likely: try again shortly rather than spin.
        auto timer =
            std::make_shared<net::steady_timer>(acceptor->get_executor(), std::chrono::milliseconds(50));
        timer->async_wait([this, timer](error_code) {
            if (!stopping) accept();
        });
        return;
    }
    admit(std::move(socket), loop);
    // Take every connection already waiting, not one per turn of the loop: under a burst the
    // queue would otherwise grow faster than it is served.
    for (int i = 0; i < 1024; ++i) {
        auto &next = pickLoop();
        tcp::socket more(next.ioc);
        acceptor->accept(more, ec);
        if (ec) break;
        admit(std::move(more), next);
    }
    accept();
}

std::string RelayCore::cappedCaller(const tcp::socket &socket) const {
    error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    if (ec) return {};
    const auto peer = plainAddress(remote.address());
    for (const auto &proxy : config.forwardedBy) {
        auto address = net::ip::make_address(proxy, ec);
        if (!ec && plainAddress(address) == peer) return {};
    }
    return callerOf(remote.address());
}

void RelayCore::admit(tcp::socket socket, Loop &loop) {
    // One caller's idle connections cannot take every place: past its own cap it is answered
    // like a full relay, and the others' places stay free.
    auto caller = cappedCaller(socket);
    const bool busy =
        connections.fetch_add(1) >= config.maxConnections || (!caller.empty() && !callers.take(caller));
    if (busy) {
        --connections;
        caller.clear();
        if (busyReplies.fetch_add(1) >= kMaxBusyReplies) {
            --busyReplies;
            return; // the socket closes here
        }
    }
    // Counted here, at accept, so the caps hold across loops; the session takes the counts over.
    net::post(loop.ioc, [this, &loop, busy, caller = std::move(caller), s = std::move(socket)]() mutable {
        startSession(*this, loop, std::move(s), std::move(caller), busy);
    });
}
void RelayCore::start() {
    auto &impl = *this;
    const auto &c = impl.config;
    const unsigned threads =
        c.threads > 0 ? static_cast<unsigned>(c.threads) : std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i)
        impl.loops.push_back(std::make_unique<Loop>());
    impl.acceptLoop = std::make_unique<Loop>();
    error_code ec;
    auto address = net::ip::make_address(c.listenAddress, ec);
    if (!ec) {
        impl.acceptor.emplace(impl.acceptLoop->ioc);
        tcp::endpoint endpoint(address, static_cast<unsigned short>(c.port));
        // SO_REUSEADDR only: a port held by another relay stays its own. SO_REUSEPORT would let a
        // second process bind it too and take part of the traffic with its own secret.
        impl.acceptor->open(endpoint.protocol(), ec);
        if (!ec) impl.acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) impl.acceptor->bind(endpoint, ec);
        if (!ec) impl.acceptor->listen(net::socket_base::max_listen_connections, ec);
        if (!ec) impl.acceptor->non_blocking(true, ec);
    }
    if (ec) {
        impl.loops.clear();
        impl.acceptor.reset();
        impl.acceptLoop.reset();
        throw RelayConfigError("cannot listen on " + c.listenAddress + ":" + std::to_string(c.port) + ": " +
                               ec.message());
    }
    impl.port = impl.acceptor->local_endpoint().port();
    impl.accept();
    if (impl.phone) {
        impl.sweepTimer.emplace(impl.acceptLoop->ioc);
        impl.sweepPhone();
    }
    impl.acceptLoop->thread = std::thread([&impl] { impl.acceptLoop->ioc.run(); });
    for (auto &loop : impl.loops) {
        Loop *l = loop.get();
        l->thread = std::thread([l] {
            l->ioc.run();
            l->done = true;
        });
    }
}

void RelayCore::stop() {
    auto &impl = *this;
    std::lock_guard lock(impl.stopMutex);
    if (impl.loops.empty()) return;
    impl.stopping = true;
    // Accepting ends first, so no session starts after the others were told to stop.
    net::post(impl.acceptLoop->ioc, [&impl] {
        error_code ec;
        if (impl.acceptor) impl.acceptor->close(ec);
        if (impl.sweepTimer) impl.sweepTimer->cancel();
        impl.acceptLoop->work.reset();
    });
    if (impl.acceptLoop->thread.joinable()) impl.acceptLoop->thread.join();
    for (auto &loop : impl.loops) {
        Loop *l = loop.get();
        net::post(l->ioc, [l] {
            shutdownSessions(*l);
            l->work.reset();
        });
    }
    // Streams end with their error event within a moment; whatever is left is cut.
    auto until = Clock::now() + std::chrono::seconds(3);
    for (auto &loop : impl.loops) {
        while (!loop->done && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        loop->ioc.stop();
    }
    for (auto &loop : impl.loops)
        if (loop->thread.joinable()) loop->thread.join();
    if (impl.phone) impl.phone->stop();
    impl.sweepTimer.reset();
    impl.acceptor.reset();
    impl.acceptLoop.reset();
    impl.loops.clear();
}

} // namespace lumora::relay
