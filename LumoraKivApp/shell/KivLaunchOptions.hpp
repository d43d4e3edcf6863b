#pragma once
// The launch flags as the views read them: a thin QObject over the one parser (KivLaunchFlags).
// main builds the one instance and hands it to the window as a required property (C++-owned);
// nothing changes it.
#include "LumoraKivApp/state/KivLaunchFlags.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>

class KivLaunchOptions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by main from the command line")
    Q_PROPERTY(bool demo READ demo CONSTANT)
    Q_PROPERTY(bool demoFilm READ demoFilm CONSTANT)
    Q_PROPERTY(bool demoDraft READ demoDraft CONSTANT)
    Q_PROPERTY(bool onboarding READ onboarding CONSTANT)
    Q_PROPERTY(bool phoneChannel READ phoneChannel CONSTANT)

  public:
    explicit KivLaunchOptions(lumora::KivLaunchFlags flags, QObject *parent = nullptr);
    // `arguments` as QCoreApplication::arguments(): the first is the program and is skipped.
    explicit KivLaunchOptions(const QStringList &arguments, QObject *parent = nullptr);

    static lumora::KivLaunchFlags parse(const QStringList &arguments);

    // Any of the demo flags: run on the built-in sample workspace.
    bool demo() const { return m_flags.isDemoMode; }
    bool demoFilm() const { return m_flags.isDemoFilmMode; }
    bool demoDraft() const { return m_flags.isDemoDraftMode; }
    bool onboarding() const { return m_flags.onboarding; }
    bool phoneChannel() const { return m_flags.enablePhoneChannel; }
    const lumora::KivLaunchFlags &flags() const { return m_flags; }

  private:
    lumora::KivLaunchFlags m_flags;
};
