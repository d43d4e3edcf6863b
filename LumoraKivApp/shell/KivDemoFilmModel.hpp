#pragma once
// What the demo film's caption shows for the state's current scene: the tagline and the step
// whose dot is highlighted (none on the closing card).
//
// Main thread only. Borrows the state (set once from QML, it outlives the view).
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>

class KivDemoFilmModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QString tagline READ tagline NOTIFY changed)
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(bool showsCallToAction READ showsCallToAction NOTIFY changed)

  public:
    explicit KivDemoFilmModel(QObject *parent = nullptr);

    static QString taglineFor(KivAppState::DemoFilmScene scene);
    static int stepFor(KivAppState::DemoFilmScene scene);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString tagline() const;
    int step() const;
    bool showsCallToAction() const;

  signals:
    void appStateChanged();
    void changed();

  private:
    KivAppState *m_state = nullptr; // borrowed
};
