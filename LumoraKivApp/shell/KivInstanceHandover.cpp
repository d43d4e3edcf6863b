#include "LumoraKivApp/shell/KivInstanceHandover.hpp"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace {

// Whether the process at the other end of the connection runs as this user; the kernel says,
// so neither side can pretend.
bool peerIsThisUser(qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
#ifdef __APPLE__
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::geteuid();
#else
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
#endif
}

} // namespace

KivInstanceHandover::KivInstanceHandover(const QString &name, std::function<void()> show, QObject *parent)
    : QObject(parent), m_show(std::move(show)) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    if (!m_server.listen(name)) {
        // This copy still runs; a later launch only finds no one to hand over to.
        std::fprintf(stderr, "Ostrel could not listen for later launches at %s: %s\n", qPrintable(name),
                     qPrintable(m_server.errorString()));
        return;
    }
    connect(&m_server, &QLocalServer::newConnection, this, &KivInstanceHandover::answer);
}

void KivInstanceHandover::answer() {
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // A line longer than any request is not one: the peer is dropped.
                if (socket->bytesAvailable() > 64) socket->abort();
                return;
            }
            if (socket->readLine(64) == kRequest) {
                if (m_show) m_show();
                socket->write(kAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool KivInstanceHandover::handOver(const QString &name, int timeoutMs) {
    return handOver([&name] { return QStringList{name}; }, timeoutMs);
}

bool KivInstanceHandover::handOver(const std::function<QStringList()> &names, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The running copy may hold the lock a moment before it listens.
    while (!deadline.hasExpired()) {
        for (const QString &name : names()) {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) continue;
            // Only the user's own copy is asked, and believed.
            if (!peerIsThisUser(socket.socketDescriptor())) return false;
            socket.write(kRequest);
            if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
            while (!socket.canReadLine())
                if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
            return socket.readLine(64) == kAnswer;
        }
        QThread::msleep(50);
    }
    return false;
}
