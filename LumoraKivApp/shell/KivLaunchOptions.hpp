#pragma once
// The launch flags of the process, read once at start-up from its arguments. Each flag is one
// whole argument. main builds the one instance and hands it to the window as a required
// property (C++-owned); the views read it, nothing changes it.
#include <QObject>
#include <QQmlEngine>
#include <QStringList>

class KivLaunchOptions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by main from the command line")
    Q_PROPERTY(bool demo READ demo CONSTANT)

  public:
    // `arguments` as QCoreApplication::arguments(): the first is the program and is skipped.
    explicit KivLaunchOptions(const QStringList &arguments, QObject *parent = nullptr);

    // Any of the demo flags: run on the built-in sample workspace.
    bool demo() const { return m_demo; }
    bool has(const QString &flag) const { return m_flags.contains(flag); }

  private:
    QStringList m_flags;
    bool m_demo = false;
};
