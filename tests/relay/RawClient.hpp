#pragma once
// A plain TCP client for requests the application's HTTP client would never send: slow heads,
// endless chunked bodies, announced bodies that never come.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace lumora::test {

class RawConnection {
  public:
    // `from`: the loopback address to connect from (any of 127.0.0.0/8), so that one test can
    // play several callers.
    explicit RawConnection(int port, const char *from = nullptr) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &source.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0) close();
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) close();
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawConnection() { close(); }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return m_fd >= 0; }
    // False once the relay has closed the connection.
    bool send(std::string_view bytes) {
        if (m_fd < 0) return false;
        while (!bytes.empty()) {
            auto n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // True while the relay has neither answered nor closed: nothing is waiting to be read.
    bool waiting() const {
        pollfd p{m_fd, POLLIN, 0};
        return m_fd >= 0 && ::poll(&p, 1, 0) == 0;
    }
    // True when the relay has closed the connection (or reset it) within the time.
    bool closedWithin(std::chrono::milliseconds wait) {
        auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{m_fd, POLLIN, 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            auto n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) return true;
            m_received.append(buffer, static_cast<std::size_t>(n));
        }
        return false;
    }
    // Reads until the relay closes, or the answer's head and Content-Length body are in.
    std::string answer(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        auto until = std::chrono::steady_clock::now() + wait;
        while (!complete() && std::chrono::steady_clock::now() < until) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            auto n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            m_received.append(buffer, static_cast<std::size_t>(n));
        }
        return m_received;
    }
    // Ends the sending side: the relay's end gets the close after what was sent.
    bool stopSending() { return m_fd >= 0 && ::shutdown(m_fd, SHUT_WR) == 0; }
    // Waits until the relay's end has acknowledged all that was sent, the close included: from
    // then on the relay, whenever it looks, finds the client gone.
    bool closeAcknowledged() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_fd >= 0 && std::chrono::steady_clock::now() < until) {
            tcp_info info{};
            socklen_t size = sizeof info;
            if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
            if (info.tcpi_state != TCP_FIN_WAIT1) return true; // FIN_WAIT2 or later: acknowledged
            pollfd p{m_fd, 0, 0};
            ::poll(&p, 1, 1); // no event tells of an acknowledgement: look again shortly
        }
        return false;
    }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

  private:
    bool complete() const {
        auto end = m_received.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        auto at = m_received.find("Content-Length: ");
        if (at == std::string::npos || at > end) return false;
        auto length = std::strtoul(m_received.c_str() + at + 16, nullptr, 10);
        return m_received.size() >= end + 4 + length;
    }

    int m_fd = -1;
    std::string m_received;
};

// The status of an HTTP answer's first line; 0 when there is none.
inline int statusOf(const std::string &answer) {
    if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
    return std::atoi(answer.c_str() + 9);
}

// A request head; the body, if any, is sent separately.
inline std::string requestHead(const std::string &path, const std::map<std::string, std::string> &headers) {
    std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto &[name, value] : headers)
        head.append(name).append(": ").append(value).append("\r\n");
    return head + "\r\n";
}

} // namespace lumora::test
