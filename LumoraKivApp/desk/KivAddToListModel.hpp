#pragma once
// The "Add to List" menu of a person: the user's groups (oldest first, equal times by name) and
// then the lists with fixed members (oldest first), each marked when it holds the person.
// Choosing an entry moves the person into or out of the group (one group at most) or the list,
// as the entry's mark was when the menu was built; the state saves every change.
//
// The entries are made only while `active` (the menu is open) and follow the state meanwhile: a
// host that keeps the menu beside every row or page pays nothing for it until it opens, however
// many lists there are.
//
// Main thread. Borrows the state (set from QML). Hosts: the people pages' overflow menus.
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <string>
#include <vector>

class KivAddToListModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY inputsChanged)
    Q_PROPERTY(QString handleID READ handleID WRITE setHandleID NOTIFY inputsChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY inputsChanged)
    // {name, marked, divider (a divider goes before it)} per entry, in the menu's order.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)

  public:
    struct Entry {
        enum class Kind { group, list } kind;
        std::string id;
        std::string name;
        bool marked = false;
        bool operator==(const Entry &) const = default;
    };

    explicit KivAddToListModel(QObject *parent = nullptr);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString handleID() const { return QString::fromStdString(m_handleID); }
    void setHandleID(const QString &handleID);
    bool active() const { return m_active; }
    // Cleared: the entries are let go and the state is no longer followed.
    void setActive(bool active);
    const std::vector<Entry> &entryList() const { return m_entries; }
    QVariantList entries() const;

    // The entry at `index` as the menu last showed it; an index out of range does nothing.
    Q_INVOKABLE void choose(int index);

  signals:
    void inputsChanged();
    void entriesChanged();

  private:
    void rebuild();

    QPointer<KivAppState> m_state;
    std::string m_handleID;
    bool m_active = false;
    std::vector<Entry> m_entries;
};
