#pragma once
// The Agent page's model: the engine's answers as turns keyed by result id (each summary
// rendered once), the live turn, the empty state's suggestions, the history labels, and the
// page's decisions: what a question sends, which person and goal a draft or reminder sheet
// opens with, and whether an answer is already a saved list. QML only lays these out.
//
// Main thread. Borrows the state (set from QML) and, through it, the application's engine.
#include "LumoraKivApp/agent/KivAgentLiveBlocks.hpp"
#include "LumoraKivApp/agent/KivAgentRichText.hpp"
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <string>
#include <vector>

class KivAgentConversationModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY progressChanged)
    Q_PROPERTY(bool thinking READ thinking NOTIFY progressChanged)
    Q_PROPERTY(QString pendingQuery READ pendingQuery NOTIFY progressChanged)
    Q_PROPERTY(QString liveStatus READ liveStatus NOTIFY progressChanged)
    Q_PROPERTY(QString liveText READ liveText NOTIFY liveChanged)
    // The live text in pieces, shown one under the other: blocks that no longer change, then the
    // open part (empty when nothing is open), the only piece a streamed update redraws.
    Q_PROPERTY(KivAgentLiveBlocks *liveBlocks READ liveBlocks CONSTANT)
    Q_PROPERTY(QString liveTail READ liveTail NOTIFY liveChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY progressChanged)
    // {id, label} per archived conversation, in the engine's order.
    Q_PROPERTY(QVariantList history READ history NOTIFY historyChanged)
    // {id, handleID, name, goal} / {id, handleID, name, title}; empty when no sheet is asked for.
    Q_PROPERTY(QVariantMap draftTarget READ draftTargetMap NOTIFY draftTargetChanged)
    Q_PROPERTY(QVariantMap reminderTarget READ reminderTargetMap NOTIFY reminderTargetChanged)

  public:
    using AgentResult = KivAppState::AgentResult;
    using AgentAction = KivAppState::AgentAction;
    using Relationship = KivAppState::Relationship;

    static constexpr int kShownContacts = 5;
    static constexpr int kShownSuggestions = 3;

    enum Role {
        resultIDRole = Qt::UserRole,
        queryRole,
        titleRole,
        summaryRole,       // rich text
        summaryPiecesRole, // the same in pieces shown one under the other (KivAgentRichText::pieces)
        contactsRole,      // {id, handleID, name, preview} of the first five
        moreContactsRole,  // "+2 more", or empty
        actionsRole,       // actionMap of each
        canSaveRole,
        savedRole
    };

    // A sheet to open: a new id per opening, the person, and the goal or title it starts with.
    struct Target {
        std::string id;
        Relationship relationship;
        std::string text;
    };

    explicit KivAgentConversationModel(QObject *parent = nullptr);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    // The application's engine behind the state; null without one.
    KivRelationshipAgentEngine *engine() const;
    // Replaces how finished answers are rendered (tests force a refused parse).
    void setRenderer(lumora::KivAgentRichText::Renderer renderer) { m_renderer = std::move(renderer); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    QStringList suggestions() const;
    bool showsEmptyState() const;
    bool thinking() const;
    QString pendingQuery() const;
    QString liveStatus() const;
    // The running question's status line; "Synthesizing…" when the engine gives none.
    static QString liveStatusText(const std::optional<std::string> &toolStatus);
    // The streamed text rendered whole.
    QString liveText() const;
    KivAgentLiveBlocks *liveBlocks() const { return m_liveBlocks; }
    QString liveTail() const { return m_liveTail; }
    QString errorText() const;
    // The archive, newest first as the engine keeps it: {id, label "title · day", title, day}.
    QVariantList history() const;
    QVariantMap draftTargetMap() const;
    QVariantMap reminderTargetMap() const;
    const std::optional<Target> &draftTarget() const { return m_draftTarget; }
    const std::optional<Target> &reminderTarget() const { return m_reminderTarget; }

    // The page came on screen: binds the engine to the state.
    Q_INVOKABLE void attach();
    // Asks the trimmed text; false (nothing sent, the field keeps its text) when it is blank.
    // The engine itself ignores a question while a run is out.
    Q_INVOKABLE bool submit(const QString &text);
    // The empty state's suggestion at `index`, asked as the user's choice of our composed line.
    Q_INVOKABLE bool submitSuggestion(int index);
    Q_INVOKABLE static bool canSend(const QString &text);
    Q_INVOKABLE void stop();
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void openHistory(const QString &conversationID);

    // The draft control of a contact row: the person's first open item's title, else a reach-out.
    std::string draftGoal(const Relationship &relationship, const AgentResult &result) const;
    Q_INVOKABLE void draftFor(const QString &resultID, const QString &handleID);
    // {id, symbol, heading, title, button, wholeTitle, done, problem} of one prepared action.
    static QVariantMap actionMap(const AgentAction &action);
    // A prepared action's sheet, for the first relationship of its handle; none without one.
    void review(const AgentAction &action);
    // The row's button: a draft's or a reminder's sheet, or the user's confirmation of a change
    // the agent could only prepare (applied once).
    Q_INVOKABLE void review(const QString &resultID, const QString &actionID);
    Q_INVOKABLE void closeDraft();
    Q_INVOKABLE void closeReminder();
    Q_INVOKABLE void openMessages(const QString &handleID);
    // Saved when a saved list has the answer's question, letter case aside.
    bool isSaved(const AgentResult &result) const;
    Q_INVOKABLE void saveList(const QString &resultID);

  signals:
    void appStateChanged();
    void suggestionsChanged();
    void countChanged();
    void progressChanged();
    // The streamed text changed (liveText, liveBlocks, liveTail); before the progressChanged with it.
    void liveChanged();
    void historyChanged();
    void draftTargetChanged();
    void reminderTargetChanged();

  private:
    struct Row {
        AgentResult result;
        QString summary; // rendered once
        QStringList summaryPieces;
    };

    void bindEngine();
    void syncResults();
    // The live pieces brought to the engine's streamed text, rendering only what is new.
    void refreshLive();
    void refreshRows(const QModelIndex &from, const QModelIndex &to);
    Row makeRow(const AgentResult &result) const;
    const AgentResult *result(const QString &resultID) const;
    Target target(const Relationship &relationship, std::string text) const;

    QPointer<KivAppState> m_state;
    QPointer<KivRelationshipAgentEngine> m_engine;
    std::vector<Row> m_rows;
    lumora::KivAgentRichText::Renderer m_renderer = lumora::KivAgentRichText::render;
    // The live turn's text renders as it grows: each update only the lines since the last
    // complete one.
    lumora::KivAgentRichText::Streamed m_live;
    KivAgentLiveBlocks *m_liveBlocks;
    QString m_liveTail;
    mutable std::optional<QString> m_liveText; // made when first read after an update
    std::optional<Target> m_draftTarget;
    std::optional<Target> m_reminderTarget;
};
