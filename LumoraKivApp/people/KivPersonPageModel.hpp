#pragma once
// The person page's view-model: one relationship's standing (state, days quiet, the "Where
// things stand" card), its figures and tints, the next calendar events with the person, the
// open and recently closed work, the memory note, and the page's actions. It recomputes when
// the state says an input changed, never on a read.
//
// Main thread only. Borrows the state (set from QML; it outlives the page).
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Calendar.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <optional>
#include <string>

class KivPersonPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY inputsChanged)
    Q_PROPERTY(QString handleID READ handleID WRITE setHandleID NOTIFY inputsChanged)
    // False when the state has no conversation for the handle: the page shows its missing view.
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(QString groupName READ groupName NOTIFY changed)
    Q_PROPERTY(QString groupAccent READ groupAccent NOTIFY changed) // a KivGroupAccent word
    Q_PROPERTY(QString backLabel READ backLabel NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString sentence READ sentence NOTIFY changed)
    // Stat values with their tints, each a KivTheme colour name ("ink", "accent", "warm").
    Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
    Q_PROPERTY(QString stateTint READ stateTint NOTIFY changed)
    Q_PROPERTY(QString lastExchange READ lastExchange NOTIFY changed)
    Q_PROPERTY(QString lastExchangeTint READ lastExchangeTint NOTIFY changed)
    Q_PROPERTY(QString relationshipType READ relationshipType NOTIFY changed)
    Q_PROPERTY(QString openLoops READ openLoops NOTIFY changed)
    Q_PROPERTY(QString openLoopsTint READ openLoopsTint NOTIFY changed)
    Q_PROPERTY(QString rhythmKey READ rhythmKey NOTIFY changed)
    Q_PROPERTY(QStringList openItemIDs READ openItemIDs NOTIFY changed)
    // Maps of month, day, title, time.
    Q_PROPERTY(QVariantList events READ events NOTIFY changed)
    // Maps of id, title, status ("DONE"/"DISMISSED"), done.
    Q_PROPERTY(QVariantList history READ history NOTIFY changed)
    // The stored note, or the placeholder when there is none (memoryIsEmpty).
    Q_PROPERTY(QString memoryText READ memoryText NOTIFY changed)
    Q_PROPERTY(bool memoryIsEmpty READ memoryIsEmpty NOTIFY changed)
    Q_PROPERTY(QString muteLabel READ muteLabel NOTIFY changed)

  public:
    static constexpr int kQuietAfterDays = 20; // more than this reads "Quiet"
    static constexpr int kWarmFromDays = 30;   // "Last exchange" turns warm from here
    static constexpr int kCalendarDays = 60;
    static constexpr std::size_t kEventLimit = 3;
    static constexpr std::size_t kHistoryLimit = 6;
    static constexpr const char *kMemoryPlaceholder =
        "Nothing yet. Ostrel adds durable facts here as it works; you can write your own.";

    explicit KivPersonPageModel(QObject *parent = nullptr);
    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString handleID() const { return m_handleID; }
    void setHandleID(const QString &handleID);
    // The calendar's zone and the ICU locale of the date texts (tests pin them).
    void setDateSettings(brevane::Calendar calendar, std::string locale);

    bool exists() const { return m_exists; }
    QString name() const { return m_name; }
    bool muted() const { return m_muted; }
    QString groupName() const { return m_groupName; }
    QString groupAccent() const { return m_groupAccent; }
    QString backLabel() const { return m_backLabel; }
    QString headline() const { return m_headline; }
    QString sentence() const { return m_sentence; }
    QString stateText() const { return m_stateText; }
    QString stateTint() const { return m_stateTint; }
    QString lastExchange() const { return m_lastExchange; }
    QString lastExchangeTint() const { return m_lastExchangeTint; }
    QString relationshipType() const { return m_relationshipType; }
    QString openLoops() const { return m_openLoops; }
    QString openLoopsTint() const { return m_openLoopsTint; }
    QString rhythmKey() const { return QStringLiteral("person:") + m_handleID; }
    QStringList openItemIDs() const { return m_openItemIDs; }
    QVariantList events() const { return m_events; }
    QVariantList history() const { return m_history; }
    QString memoryText() const { return m_memoryText; }
    bool memoryIsEmpty() const { return m_memoryIsEmpty; }
    QString muteLabel() const {
        return m_muted ? QStringLiteral("Unmute \u2014 surface to-dos again")
                       : QStringLiteral("Mute \u2014 personal, never a to-do");
    }

    // "Personal", "Needs you", "Quiet" or "In motion".
    static QString relationshipState(bool muted, std::int64_t openLoopCount,
                                     std::optional<std::int64_t> daysQuiet);
    // "—" without a value, "Today" under a day, else "Nd ago"; warm from 30 days.
    static QString lastExchangeText(std::optional<std::int64_t> daysQuiet);
    static QString lastExchangeTintFor(std::optional<std::int64_t> daysQuiet);
    // The last message on one line between typographic quotes, or the attachment sentence.
    static QString lastMessageQuote(const std::string &preview);

    // Switches to the Agent tab and asks for a briefing on this person.
    Q_INVOKABLE void askOstrel();
    Q_INVOKABLE void openMessages();
    Q_INVOKABLE void toggleMute();
    // The stored note, read again for the editor.
    Q_INVOKABLE QString noteForEditing() const;
    // Replaces the whole note (trimmed; blank clears it).
    Q_INVOKABLE void saveNote(const QString &text);

  public slots:
    void recompute();

  signals:
    void inputsChanged();
    void changed();

  private:
    void computeEvents(const std::vector<KivAppState::Relationship> &all, brevane::Date now);
    void computeHistory();

    KivAppState *m_state = nullptr;
    QString m_handleID;
    brevane::Calendar m_calendar;
    std::string m_locale;

    bool m_exists = false;
    QString m_name;
    bool m_muted = false;
    QString m_groupName;
    QString m_groupAccent;
    QString m_backLabel = QStringLiteral("Back");
    QString m_headline;
    QString m_sentence;
    QString m_stateText;
    QString m_stateTint;
    QString m_lastExchange;
    QString m_lastExchangeTint;
    QString m_relationshipType;
    QString m_openLoops;
    QString m_openLoopsTint;
    QStringList m_openItemIDs;
    QVariantList m_events;
    QVariantList m_history;
    QString m_memoryText;
    bool m_memoryIsEmpty = true;
};
