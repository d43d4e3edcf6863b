#pragma once
// One reminder, manual task or standing agent task as the Desk's rows show it: the needs-you
// rows (due today or overdue) and the later-work rows of the popover. The record is looked up by
// id in the state, so a row is hosted with the state, the kind and the id. Texts are chosen
// here; completing, removing and opening the conversation go to the state.
//
// Main thread. Borrows the state (set from QML).
#include "LumoraKivApp/desk/KivScheduledWorkText.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/intelligence/KivManualTask.hpp"
#include "Brevane/intelligence/KivScheduledAgentTask.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <optional>
#include <string>
#include <variant>

class KivRecordRowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY inputsChanged)
    // "reminder", "task" or "agentTask".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY inputsChanged)
    Q_PROPERTY(QString recordID READ recordID WRITE setRecordID NOTIFY inputsChanged)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString dueSubtitle READ dueSubtitle NOTIFY changed)
    Q_PROPERTY(bool overdue READ overdue NOTIFY changed)
    Q_PROPERTY(QString scheduledDetail READ scheduledDetail NOTIFY changed)
    Q_PROPERTY(QString cadenceLine READ cadenceLine NOTIFY changed)
    Q_PROPERTY(bool hasTile READ hasTile NOTIFY changed)
    Q_PROPERTY(QString tileMonth READ tileMonth NOTIFY changed)
    Q_PROPERTY(QString tileDay READ tileDay NOTIFY changed)
    Q_PROPERTY(bool offersMessages READ offersMessages NOTIFY changed)

  public:
    using Record =
        std::variant<KivAppState::Reminder, brevane::KivManualTask, brevane::KivScheduledAgentTask>;

    explicit KivRecordRowModel(QObject *parent = nullptr);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString kind() const { return m_kind; }
    void setKind(const QString &kind);
    QString recordID() const { return m_recordID; }
    void setRecordID(const QString &id);

    bool found() const { return m_record.has_value(); }
    QString title() const;
    // The needs-you subtitle: a reminder's person and due label, a task's detail.
    QString dueSubtitle() const;
    // Due before now: the subtitle is drawn warm.
    bool overdue() const;
    // The popover's second line: a reminder's person and schedule, a task's detail, an agent
    // task's instruction.
    QString scheduledDetail() const;
    // An agent task's cadence and next run.
    QString cadenceLine() const;
    bool hasTile() const;
    QString tileMonth() const;
    QString tileDay() const;
    // "Open in Messages" of the task rows and the popover's reminder row: a handle that is not a
    // group chat. (The needs-you reminder row always offers it.)
    bool offersMessages() const;

    Q_INVOKABLE void complete();
    // Removes a task or reminder, cancels an agent task; no confirmation here.
    Q_INVOKABLE void remove();
    Q_INVOKABLE void openMessages();

  signals:
    void inputsChanged();
    void changed();

  private:
    void reload();
    std::optional<brevane::Date> date() const;
    std::string personName(const std::string &handleID) const;
    lumora::KivScheduledWorkText::Clock clock() const; // needs the state

    QPointer<KivAppState> m_state;
    QString m_kind;
    QString m_recordID;
    std::optional<Record> m_record;
    brevane::Calendar m_calendar;
    std::string m_locale;
};
