#pragma once
// The decisions of the two reminder sheets: the add sheet (a new reminder about one person, with
// its starting title and due time) and the edit sheet (a stored reminder's title and due time,
// or its deletion). Edits live here until the user adds, saves or deletes; nothing is written
// while the user types or picks a date. Nothing about a reminder leaves this computer.
//
// The due time is edited as two texts, a date and a time of day in the user's locale, read and
// written in the local zone; any date parses, past ones included.
//
// Made by a sheet once per presentation; the starting values are fixed when the sheet has set
// its properties (componentComplete). Main thread only.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Date.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>

#include <optional>
#include <string>

class KivReminderEditorModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY changed)
    // The add sheet: the person and, when given (also empty), the starting title.
    Q_PROPERTY(QString handleID READ handleID WRITE setHandleID NOTIFY changed)
    Q_PROPERTY(QString personName READ personName WRITE setPersonName NOTIFY changed)
    Q_PROPERTY(QVariant initialTitle READ initialTitle WRITE setInitialTitle NOTIFY changed)
    // The edit sheet: the stored reminder's id.
    Q_PROPERTY(QString reminderID READ reminderID WRITE setReminderID NOTIFY changed)

    Q_PROPERTY(QString sheetTitle READ sheetTitle NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    // Add reminder and Save, and their Return key.
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY changed)

  public:
    explicit KivReminderEditorModel(QObject *parent = nullptr);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString handleID() const { return QString::fromStdString(m_handleID); }
    void setHandleID(const QString &handle);
    QString personName() const { return QString::fromStdString(m_name); }
    void setPersonName(const QString &name);
    QVariant initialTitle() const { return m_initialTitle; }
    void setInitialTitle(const QVariant &title);
    QString reminderID() const { return QString::fromStdString(m_reminderID); }
    void setReminderID(const QString &id);

    bool editing() const { return !m_reminderID.empty(); }
    QString sheetTitle() const;
    QString subtitle() const;
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool canConfirm() const;
    QString dateText() const;
    QString timeText() const;
    bool confirmingDelete() const { return m_confirmingDelete; }
    brevane::Date dueAt() const { return m_dueAt; }
    void setDueAt(brevane::Date date);

    void classBegin() override {}
    // Fixes the starting title and due time from the properties set.
    void componentComplete() override;

    // A typed date or time of day; text that does not read as one changes nothing and answers false.
    Q_INVOKABLE bool setDateText(const QString &text);
    Q_INVOKABLE bool setTimeText(const QString &text);
    // The keyboard's steps: whole calendar days, and minutes.
    Q_INVOKABLE void stepDays(int days);
    Q_INVOKABLE void stepMinutes(int minutes);

    // Adds the reminder (a blank title adds nothing); the sheet closes after it.
    Q_INVOKABLE void add();
    // Stores the title and due time on the reminder through the state; the sheet closes after it.
    Q_INVOKABLE void save();
    Q_INVOKABLE void requestDelete();
    Q_INVOKABLE void cancelDelete();
    // Deletes the reminder; the sheet closes after it.
    Q_INVOKABLE void confirmDelete();

    // 09:00 on the local day of the instant 86,400 seconds after now (the next existing time
    // when a clock change skips it, the first when it repeats).
    static brevane::Date initialDueAt(brevane::Date now, const brevane::Calendar &calendar);
    // "Follow up with <name>" without an initial title; the initial title exactly otherwise.
    static QString startingTitle(const QVariant &initialTitle, const std::string &name);

  signals:
    void changed();

  private:
    QPointer<KivAppState> m_state;
    std::string m_handleID;
    std::string m_name;
    QVariant m_initialTitle; // invalid or null: none given
    std::string m_reminderID;
    std::optional<KivAppState::Reminder> m_reminder; // the edit sheet's copy, taken at the start
    QString m_title;
    brevane::Date m_dueAt;
    bool m_confirmingDelete = false;
};
