#pragma once
// The keep-in-touch band of a list's sheet: the summary line (people, open items, quiet 30+
// days, muted people included), the members quiet 14 days or more (muted ones left out, the
// five quietest) and the list's rhythm. Worked out from the state on every read; writes only the
// rhythm.
//
// Main thread only. Borrows the state (set from QML; it outlives the sheet).
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KivListPulseModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    // "group:<UUID>" or "list:<UUID>".
    Q_PROPERTY(QString listKey READ listKey WRITE setListKey NOTIFY changed)
    // The members' handles in the sheet's order.
    Q_PROPERTY(QStringList memberHandleIDs READ memberHandleList WRITE setMemberHandleList NOTIFY changed)
    Q_PROPERTY(QString statLine READ statLineText NOTIFY changed)
    Q_PROPERTY(QVariantList quietMembers READ quietMemberRows NOTIFY changed)
    // The rhythm in days, 0 for none.
    Q_PROPERTY(int cadence READ cadence NOTIFY changed)

  public:
    static constexpr std::int64_t kListedAfterDays = 14;
    static constexpr std::int64_t kCountedAfterDays = 30;
    static constexpr std::size_t kListLimit = 5;

    struct QuietMember {
        std::string handleID;
        std::string name;
        std::int64_t daysQuiet = 0;
        std::int64_t outstanding = 0;
        bool operator==(const QuietMember &) const = default;
    };

    explicit KivListPulseModel(QObject *parent = nullptr);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString listKey() const { return QString::fromStdString(m_listKey); }
    void setListKey(const QString &key);
    QStringList memberHandleList() const;
    void setMemberHandleList(const QStringList &handles);
    void setMembers(std::vector<std::string> handles);

    // C++ side.
    std::string statLine() const;
    std::vector<QuietMember> quietMembers() const;
    Q_INVOKABLE int quietCount(int atLeastDays) const;
    std::optional<std::int64_t> rhythm() const;

    QString statLineText() const { return QString::fromStdString(statLine()); }
    QVariantList quietMemberRows() const;
    int cadence() const;
    // 30 or 90 stores the rhythm under the list's key; anything else removes it. Saves.
    Q_INVOKABLE void setCadence(int days);
    // The member's conversation with nothing filled in.
    Q_INVOKABLE void openConversation(const QString &handleID);

  signals:
    void appStateChanged();
    void changed();

  private:
    std::int64_t outstanding(const std::string &handleID) const;

    KivAppState *m_state = nullptr; // borrowed
    std::string m_listKey;
    std::vector<std::string> m_members;
};
