#pragma once
// The new group editor's choices: the name as typed, one of eight symbols and one of the six
// accents, and the Create action. A fresh model per presentation, so every sheet starts from
// an empty name, "person.2.fill" and slate.
//
// Main thread only. Borrows the state (set once from QML; it outlives the sheet).
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

class KivNewGroupEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState MEMBER m_state NOTIFY appStateChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY changed)
    // The accent's word ("forest", ...).
    Q_PROPERTY(QString accent READ accent WRITE setAccent NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
    Q_PROPERTY(QStringList symbols READ symbols CONSTANT)
    Q_PROPERTY(QStringList accents READ accents CONSTANT)

  public:
    explicit KivNewGroupEditorModel(QObject *parent = nullptr);

    static QStringList symbols();
    static QStringList accents();

    QString name() const { return m_name; }
    void setName(const QString &name);
    QString symbol() const { return m_symbol; }
    // A symbol outside the offered eight is ignored.
    void setSymbol(const QString &symbol);
    QString accent() const { return m_accent; }
    // A word outside the six accents is ignored.
    void setAccent(const QString &accent);
    // The name holds something besides white space and line breaks.
    bool canCreate() const;

    // Creates the group with the name as typed (the state trims it); false, nothing stored, while
    // Create is disabled.
    Q_INVOKABLE bool create();

  signals:
    void appStateChanged();
    void changed();

  private:
    KivAppState *m_state = nullptr; // borrowed
    QString m_name;
    QString m_symbol = QStringLiteral("person.2.fill");
    QString m_accent = QStringLiteral("slate");
};
