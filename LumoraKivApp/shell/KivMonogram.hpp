#pragma once
// The letters of a person's monogram, for KivContactMonogram.qml: the first letter of each of
// the first two words that have one, words split at spaces only, upper-cased with the full
// mapping ("ß" gives "SS"). A name without letters gives no letters.
// Main thread only (a QML helper); initials() itself is pure and thread-safe.
#include <QObject>
#include <QQmlEngine>
#include <QString>

class KivMonogram : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY nameChanged)

  public:
    explicit KivMonogram(QObject *parent = nullptr);

    static QString initials(const QString &name);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QString initials() const { return initials(m_name); }

  signals:
    void nameChanged();

  private:
    QString m_name;
};
