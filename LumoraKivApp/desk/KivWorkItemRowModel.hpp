#pragma once
// One work item row's texts and actions: the item is looked up by id in the state's work items,
// so any page that lists work (the Desk, a person's page) hosts the row with the state, the
// item's id and, on the Desk, the brief's due day. Every decision goes to the state; "Ask
// Ostrel" goes to the engine neighbour.
//
// Main thread. Borrows the state (set from QML).
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/work/KivWorkQueue.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <optional>

class KivWorkItemRowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY inputsChanged)
    Q_PROPERTY(QString itemID READ itemID WRITE setItemID NOTIFY inputsChanged)
    Q_PROPERTY(QString dueBy READ dueBy WRITE setDueBy NOTIFY inputsChanged)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString dueChip READ dueChip NOTIFY changed)
    Q_PROPERTY(bool dueChipUrgent READ dueChipUrgent NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    Q_PROPERTY(QVariantList bubbles READ bubbles NOTIFY changed)
    Q_PROPERTY(bool canDraftReply READ canDraftReply NOTIFY changed)
    Q_PROPERTY(QString handleID READ handleID NOTIFY changed)
    Q_PROPERTY(bool showsMessages READ showsMessages NOTIFY changed)
    Q_PROPERTY(bool isDrafting READ isDrafting NOTIFY changed)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)

  public:
    explicit KivWorkItemRowModel(QObject *parent = nullptr);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString itemID() const { return m_itemID; }
    void setItemID(const QString &id);
    QString dueBy() const { return m_dueBy; }
    void setDueBy(const QString &day);

    bool found() const { return m_item.has_value(); }
    QString title() const;
    QString dueChip() const;
    bool dueChipUrgent() const;
    QString subtitle() const;
    QString reason() const;
    // {text, fromMe} per message the item rests on, oldest first.
    QVariantList bubbles() const;
    bool canDraftReply() const;
    QString handleID() const;
    bool showsMessages() const; // not for a group chat
    bool isDrafting() const;
    QString accessibleLabel() const;

    Q_INVOKABLE void markDone();
    Q_INVOKABLE void notATask();
    Q_INVOKABLE void mute();
    Q_INVOKABLE void snoozeUntilTomorrow();
    Q_INVOKABLE void snoozeOneWeek();
    Q_INVOKABLE void openMessages();
    Q_INVOKABLE void draftDocument();
    // Switches to the Agent page and hands the engine the item's prompt.
    Q_INVOKABLE void askAgent();

  signals:
    void inputsChanged();
    void changed();

  private:
    void reload();
    std::string name() const;

    QPointer<KivAppState> m_state;
    QString m_itemID;
    QString m_dueBy;
    std::optional<brevane::KivWorkQueue::Item> m_item; // none when the id is not (or no longer) known
};
