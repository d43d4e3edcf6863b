#include "LumoraKivApp/shell/KivInstanceHandover.hpp"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

#include <utility>

KivInstanceHandover::KivInstanceHandover(const QString &name, std::function<void()> show, QObject *parent)
    : QObject(parent), m_show(std::move(show)) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    m_server.listen(name);
    connect(&m_server, &QLocalServer::newConnection, this, &KivInstanceHandover::answer);
}

void KivInstanceHandover::answer() {
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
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
    const QDeadlineTimer deadline(timeoutMs);
    // The running copy may hold the lock a moment before it listens.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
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
