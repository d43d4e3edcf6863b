#pragma once
// The one way the application ends, whoever asks: the menu's Quit, the last window closing
// without a tray, or the session's end. Changes a folder refused are never dropped without a
// word: the saves are tried once more; when something is still refused, Quit asks (Save again,
// or Quit anyway, saying what will be lost), and a session's end, which cannot ask, writes the
// rest to a recovery file the next launch offers back.
//
// Main thread. Borrows the state.
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSocketNotifier>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class KivQuitFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by main over the state")
    // The question is up; lossText says what quitting now would lose.
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
    Q_PROPERTY(QString lossText READ lossText NOTIFY askingChanged)

  public:
    explicit KivQuitFlow(KivAppState &state, QObject *parent = nullptr);
    ~KivQuitFlow() override;

    bool asking() const { return m_asking; }
    QString lossText() const;

    // Quit: ends now when every change is written, else asks (and shows the question).
    Q_INVOKABLE void requestQuit();
    // Whether the last window may close, which ends the application: the saves once more; when
    // something is still refused the question goes up instead.
    Q_INVOKABLE bool mayClose();
    // The question's answers; closing it keeps the application open.
    Q_INVOKABLE void saveAgain();
    Q_INVOKABLE void quitAnyway();
    Q_INVOKABLE void stayOpen();
    // The session ends: what the saves still leave goes to a recovery file, then the end.
    void terminate();
    // Ends the application at the signals KivTerminationSignal routes to `fd`.
    void watchTermination(int fd);
    // Where terminate() kept what was left; none before or when nothing was.
    const std::optional<std::filesystem::path> &recoveryFile() const { return m_recoveryFile; }

    // Ends the event loop; tests record it instead.
    std::function<void()> quit;
    // Brings the main window up so the question shows; set by the windows.
    std::function<void()> showQuestion;

  signals:
    void askingChanged();

  private:
    // The saves once more; true when nothing is left kept.
    bool settled();
    void setAsking(bool asking);

    QPointer<KivAppState> m_state;
    bool m_asking = false;
    std::optional<std::filesystem::path> m_recoveryFile;
    std::unique_ptr<QSocketNotifier> m_termination;
};
