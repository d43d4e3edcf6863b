#pragma once
// The one rule for links in model-written text (the desk brief, agent answers, documents): only
// http, https and mailto targets respond, and a click only asks; the target opens through the
// state's link opener once the user has seen it in full and confirmed. Any other target does
// nothing. KivLinkConfirm.qml is its popup.
//
// Main thread. Borrows the state (set from QML).
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

class KivLinkGate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    // The link waiting for the user's answer; empty when none.
    Q_PROPERTY(QString pendingLink READ pendingLink NOTIFY pendingLinkChanged)

  public:
    explicit KivLinkGate(QObject *parent = nullptr);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString pendingLink() const { return m_pending; }

    Q_INVOKABLE static bool responds(const QString &link);
    // A click on a link: a responding one waits for confirm() or cancel(); others are dropped.
    Q_INVOKABLE void ask(const QString &link);
    // Opens the waiting link (once) and clears it.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();

  signals:
    void appStateChanged();
    void pendingLinkChanged();

  private:
    void setPending(const QString &link);

    QPointer<KivAppState> m_state;
    QString m_pending;
};
