#pragma once
// The launch flags of the process, read once at start-up. Each flag is one whole argument.
#include <QObject>
#include <QQmlEngine>
#include <QStringList>

class KivLaunchOptions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool demo READ demo CONSTANT)

  public:
    // The one instance, owned by the application object.
    static KivLaunchOptions *instance();
    static KivLaunchOptions *create(QQmlEngine *, QJSEngine *);

    void parse(const QStringList &arguments);
    bool demo() const { return m_demo; }
    bool has(const QString &flag) const { return m_flags.contains(flag); }

  private:
    explicit KivLaunchOptions(QObject *parent = nullptr) : QObject(parent) {}
    QStringList m_flags;
    bool m_demo = false;
};
