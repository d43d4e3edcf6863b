#pragma once
// The saved-list sheet's view-model: the copy of the list it was opened for, its members as the
// state works them out now (a fixed list in its own order, a live list by its request), the
// subtitle and empty texts, and the delete, which asks nothing.
//
// Main thread only. Borrows the state (set from QML; it outlives the sheet).
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <string>
#include <vector>

class KivSmartListDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    // Setting it takes the copy the sheet shows; an unknown id leaves an empty sheet.
    Q_PROPERTY(QString listID READ listID WRITE setListID NOTIFY listChanged)
    Q_PROPERTY(QString name READ name NOTIFY listChanged)
    Q_PROPERTY(QString listKey READ listKey NOTIFY listChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY listChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QVariantList members READ memberRows NOTIFY changed)
    Q_PROPERTY(QStringList memberHandleIDs READ memberHandleIDs NOTIFY changed)

  public:
    using Relationship = KivAppState::Relationship;

    explicit KivSmartListDetailModel(QObject *parent = nullptr);

    // "“<query>” · N live matches" or "… N selected contacts".
    static std::string subtitle(const lumora::KivSavedSmartList &list, std::size_t count);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString listID() const { return QString::fromStdString(m_listID); }
    void setListID(const QString &id);

    std::vector<Relationship> members() const;

    QString name() const;
    QString listKey() const;
    QString emptyText() const;
    QString subtitle() const;
    QVariantList memberRows() const;
    QStringList memberHandleIDs() const;

    Q_INVOKABLE void openConversation(const QString &handleID);
    // Removes the list and saves; a rhythm stored under its key stays.
    Q_INVOKABLE void deleteList();

  signals:
    void appStateChanged();
    void listChanged();
    void changed();

  private:
    void capture();

    KivAppState *m_state = nullptr; // borrowed
    std::string m_listID;
    std::optional<lumora::KivSavedSmartList> m_list; // as it was when the sheet opened
};
