#pragma once
// The handover between launches on one home: the copy holding the instance lock listens on the
// home's local socket and shows its window when a later launch asks; the later launch asks and
// ends. Only this user may connect, and each side checks that the other runs as this user.
//
// Main thread.
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class KivInstanceHandover : public QObject {
    Q_OBJECT

  public:
    // Listens under `name`; a socket a killed copy left there is removed first (the caller holds
    // the lock, so no copy answers on it). `show` runs for every launch that asks. A failed listen
    // is written to the error output and leaves this copy running without a handover.
    KivInstanceHandover(const QString &name, std::function<void()> show, QObject *parent = nullptr);
    bool listening() const { return m_server.isListening(); }

    // A later launch: asks the running copy to show its window, waiting up to `timeoutMs` for it to
    // listen and answer; true when it answered. A listener run by another user is never asked.
    static bool handOver(const QString &name, int timeoutMs);
    // The same over every name `names` gives, asked afresh on each round: the running copy may
    // write where it listens only a moment after it took the lock.
    static bool handOver(const std::function<QStringList()> &names, int timeoutMs);

    static constexpr const char *kRequest = "show\n";
    static constexpr const char *kAnswer = "shown\n";

  private:
    void answer();

    QLocalServer m_server;
    std::function<void()> m_show;
};
