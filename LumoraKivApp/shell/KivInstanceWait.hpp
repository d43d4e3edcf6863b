#pragma once
// A later launch whose running copy does not answer at once: the asking goes on, on a thread of
// its own, while a window says so from the first moments rather than after the whole wait. The
// window's Quit ends this launch there and then: a copy that only waits has nothing to keep.
//
// Main thread; the asking runs on its own thread and touches nothing else meanwhile.
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <functional>

class KivInstanceWait : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the launch that waits.")
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

  public:
    enum class Result { handedOver, lockTaken, gaveUp };
    // How long the running copy may take to answer before the window says it has not.
    static constexpr int kSayAfterMs = 1'500;
    static constexpr const char *kNoAnswer =
        "Ostrel is already running for this home folder and did not answer.";
    static constexpr const char *kStillAsking =
        "Ostrel is already running for this home folder and did not answer. This launch keeps asking it to "
        "show its window; quit it here, or quit the other copy to open Ostrel in its place.";

    explicit KivInstanceWait(QObject *parent = nullptr);

    // Runs `ask` on its own thread and returns what it found; after kSayAfterMs without an
    // answer, the window is shown until then. A launch that gave up keeps the window until the
    // user quits it.
    Result run(const std::function<Result()> &ask);
    // A later launch's asking: the running copy at `names` is asked to show its window, waiting up
    // to `timeoutMs` for its answer; without one, `takeLock` tries the lock again (the copy may
    // have ended meanwhile) and says whether this launch now has it. Twice, then it gives up.
    static Result askRunningCopy(const std::function<QStringList()> &names,
                                 const std::function<bool()> &takeLock, int timeoutMs = 20'000);

    QString message() const { return m_message; }
    // Ends this launch at once (exit status 1) while run() is waiting; nothing otherwise.
    Q_INVOKABLE void quit();

  signals:
    void messageChanged();

  private:
    void setMessage(const char *text);

    QString m_message;
    bool m_running = false; // inside run(): Quit ends the process
};
