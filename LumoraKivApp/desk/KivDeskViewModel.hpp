#pragma once
// The Today page's view model: rebuilds a KivDeskModel from the state and the engine's brief
// whenever either changes and hands QML the page's texts, the needs-you rows (a keyed list that
// never resets), the follow-ups and the page's actions. The page's own view state (show all,
// the confirmation line) lives here so tests reach it.
//
// Main thread. Borrows the state (set from QML) and, through it, the engine neighbour.
#include "LumoraKivApp/desk/KivDeskActionsModel.hpp"
#include "LumoraKivApp/desk/KivDeskModel.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>

class KivDeskViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(KivDeskActionsModel *actions READ actions CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString queueDetail READ queueDetail NOTIFY changed)
    Q_PROPERTY(bool briefShown READ briefShown NOTIFY changed)
    Q_PROPERTY(QString briefHeadline READ briefHeadline NOTIFY changed)
    Q_PROPERTY(QString briefBody READ briefBody NOTIFY changed)
    Q_PROPERTY(QString briefFootnote READ briefFootnote NOTIFY changed)
    Q_PROPERTY(QString emptyCard READ emptyCard NOTIFY changed)
    Q_PROPERTY(QString emptyCardTitle READ emptyCardTitle NOTIFY changed)
    Q_PROPERTY(QString emptyCardDetail READ emptyCardDetail NOTIFY changed)
    Q_PROPERTY(QString analysisDetail READ analysisDetail NOTIFY changed)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY changed)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(double progressTotal READ progressTotal NOTIFY changed)
    Q_PROPERTY(bool showsPartialNote READ showsPartialNote NOTIFY changed)
    // The failure and partial cards' Try again, which cannot help while the relay is the problem.
    Q_PROPERTY(bool showsTryAgain READ showsTryAgain NOTIFY changed)
    // The relay's sentence above the list when no failure card already says it; empty: hidden.
    Q_PROPERTY(QString relayNote READ relayNote NOTIFY changed)
    Q_PROPERTY(int futureWorkCount READ futureWorkCount NOTIFY changed)
    Q_PROPERTY(QString futureWorkToggle READ futureWorkToggle NOTIFY changed)
    Q_PROPERTY(bool showAllActions READ showAllActions NOTIFY changed)
    Q_PROPERTY(QString showMoreText READ showMoreText NOTIFY changed)
    Q_PROPERTY(QVariantList followUps READ followUps NOTIFY changed)
    Q_PROPERTY(QString followUpsDetail READ followUpsDetail NOTIFY changed)
    Q_PROPERTY(QString scheduleAllText READ scheduleAllText NOTIFY changed)
    Q_PROPERTY(QString scheduleConfirmation READ scheduleConfirmation NOTIFY changed)
    // The later-work popover: {entryID, kind ("task", "reminder", "agentTask"), recordID} per entry.
    Q_PROPERTY(QVariantList futureWork READ futureWorkEntries NOTIFY changed)
    Q_PROPERTY(QString futureWorkCountLine READ futureWorkCountLine NOTIFY changed)
    Q_PROPERTY(int futureWorkListHeight READ futureWorkListHeight NOTIFY changed)
    // The page's editor sheet and its two confirmations, filled from the popover.
    Q_PROPERTY(QString editingReminderID READ editingReminderID NOTIFY pendingChanged)
    Q_PROPERTY(QString editingReminderTitle READ editingReminderTitle NOTIFY pendingChanged)
    Q_PROPERTY(QString reminderRemovalText READ reminderRemovalText NOTIFY pendingChanged)
    Q_PROPERTY(QString taskCancellationText READ taskCancellationText NOTIFY pendingChanged)

  public:
    // Runs `fire` after `ms` milliseconds; a single-shot QTimer unless a test replaces it.
    using Timer = std::function<void(int ms, std::function<void()> fire)>;
    static constexpr int kConfirmationMs = 4000;

    explicit KivDeskViewModel(QObject *parent = nullptr);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    KivDeskActionsModel *actions() { return &m_actions; }
    void setTimer(Timer timer) { m_timer = std::move(timer); }
    // The page model of now; rebuilt on every change.
    const lumora::KivDeskModel &model() const { return *m_model; }

    QString subtitle() const;
    QString queueDetail() const;
    bool briefShown() const { return m_card.has_value(); }
    QString briefHeadline() const;
    QString briefBody() const;
    QString briefFootnote() const;
    QString emptyCard() const;
    QString emptyCardTitle() const;
    QString emptyCardDetail() const;
    QString analysisDetail() const;
    bool hasProgress() const;
    double progressValue() const;
    double progressTotal() const;
    bool showsPartialNote() const;
    bool showsTryAgain() const;
    QString relayNote() const;
    int futureWorkCount() const;
    QString futureWorkToggle() const;
    bool showAllActions() const { return m_showAll; }
    QString showMoreText() const;
    QVariantList followUps() const;
    QString followUpsDetail() const;
    QString scheduleAllText() const;
    QString scheduleConfirmation() const { return QString::fromStdString(m_confirmation.value_or("")); }

    // The page came on screen: binds the engine to the state (harmless when repeated).
    Q_INVOKABLE void attach();
    Q_INVOKABLE void toggleShowAll();
    // "Try again" of the failure and partial cards.
    Q_INVOKABLE void tryAgain();
    // One follow-up (by work-item id) or all of them become reminders on their day.
    Q_INVOKABLE void schedule(const QString &itemID);
    Q_INVOKABLE void scheduleAll();

    static constexpr int kFutureRowHeight = 66;
    static constexpr int kFutureListMaxHeight = 420;
    QVariantList futureWorkEntries() const;
    QString futureWorkCountLine() const;
    int futureWorkListHeight() const;
    // Completes (or removes) a later task or reminder; true when it was the only entry, so the
    // popover closes with it.
    Q_INVOKABLE bool finishFutureWork(const QString &kind, const QString &recordID, bool remove);
    // "Remove": a task goes at once (as above); a reminder asks first (true: the popover closes).
    Q_INVOKABLE bool removeFutureWork(const QString &kind, const QString &recordID);
    // Hand-offs of the popover (which closes first): the editor, or a confirmation.
    Q_INVOKABLE void editReminder(const QString &recordID);
    Q_INVOKABLE void askRemoveReminder(const QString &recordID);
    Q_INVOKABLE void askCancelTask(const QString &recordID);
    Q_INVOKABLE void confirmRemoval();
    Q_INVOKABLE void confirmCancellation();
    // Closes the editor and either confirmation without a change.
    Q_INVOKABLE void dismissPending();
    QString editingReminderID() const;
    QString editingReminderTitle() const;
    QString reminderRemovalText() const;
    QString taskCancellationText() const;
    // Shows the line at once and clears it after four seconds, whatever it then shows.
    void confirmSchedule(const std::string &message);

  signals:
    void appStateChanged();
    void changed();
    void pendingChanged();

  private:
    void rebuild();

    QPointer<KivAppState> m_state;
    KivDeskActionsModel m_actions;
    std::optional<lumora::KivDeskModel> m_model;
    std::optional<lumora::KivDeskModel::BriefCard> m_card;
    bool m_showAll = false;
    std::optional<std::string> m_confirmation;
    Timer m_timer;
    std::optional<KivAppState::Reminder> m_editingReminder;
    std::optional<KivAppState::Reminder> m_reminderToDelete;
    std::optional<brevane::KivScheduledAgentTask> m_taskToCancel;
};
