#pragma once
// The draft sheet's decisions: who it writes to, the goal, the evidence the draft was built from
// ("Why this draft"), which caption, notice and button texts show, and the two ways out, Copy and
// Open in Messages. Nothing here sends: Open in Messages hands the text to the messaging
// application through the state, and the user sends it there.
//
// The sheet makes one model per presentation; the model owns the sheet's draft engine. The
// evidence is rebuilt from one draft context each time the state reports a change (never kept
// from an earlier one). Main thread only.
#include "LumoraKivApp/documents/KivDraftEngine.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/intelligence/KivDraftComposer.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class KivDraftComposerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY relationshipChanged)
    // The relationship the sheet writes to.
    Q_PROPERTY(QString handleID READ handleID WRITE setHandleID NOTIFY relationshipChanged)
    // The name as the presenter knows it; empty: the relationship's name for the handle.
    Q_PROPERTY(QString personName READ personName WRITE setPersonName NOTIFY relationshipChanged)
    Q_PROPERTY(QString name READ name NOTIFY relationshipChanged) // the name the sheet shows
    // What the message should do, as typed.
    Q_PROPERTY(QString goal READ goal WRITE setGoal NOTIFY goalChanged)
    Q_PROPERTY(KivDraftEngine *engine READ engine CONSTANT)

    Q_PROPERTY(QString title READ title NOTIFY relationshipChanged)
    Q_PROPERTY(QString firstName READ firstName NOTIFY relationshipChanged)
    Q_PROPERTY(QString groupName READ groupName NOTIFY evidenceChanged)     // empty without a group
    Q_PROPERTY(QString groupAccent READ groupAccent NOTIFY evidenceChanged) // the accent's word
    Q_PROPERTY(QString voiceDescription READ voiceDescription NOTIFY evidenceChanged)
    Q_PROPERTY(QString comparedLine READ comparedLine NOTIFY evidenceChanged) // empty: hidden
    // Empty (hidden) unless the draft shown is the model's, which read the learned edits.
    Q_PROPERTY(QString appliedLine READ appliedLine NOTIFY appliedChanged)
    // {id, title, quote} of the first three open items.
    Q_PROPERTY(QVariantList openWork READ openWork NOTIFY evidenceChanged)
    // {speaker, fromMe, text, when} of the last five recent messages, oldest first.
    Q_PROPERTY(QVariantList recentMessages READ recentMessages NOTIFY evidenceChanged)

    Q_PROPERTY(QString generateLabel READ generateLabel NOTIFY viewChanged)
    // "edited", "suggested" or "" (no caption).
    Q_PROPERTY(QString caption READ caption NOTIFY viewChanged)
    Q_PROPERTY(bool placeholderVisible READ placeholderVisible NOTIFY viewChanged)
    Q_PROPERTY(bool learning READ learning NOTIFY viewChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY viewChanged)
    // Open in Messages found nothing to take the message; the notice says so.
    Q_PROPERTY(bool openFailed READ openFailed NOTIFY viewChanged)
    Q_PROPERTY(bool canAct READ canAct NOTIFY viewChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY viewChanged)

  public:
    static constexpr const char *kReviewNotice = "You review every word before Messages opens.";
    static constexpr const char *kNotOpenedNotice =
        "Nothing on this computer could open the message, so copy it and send it yourself.";

    explicit KivDraftComposerModel(QObject *parent = nullptr);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString handleID() const { return QString::fromStdString(m_handleID); }
    void setHandleID(const QString &handle);
    QString personName() const { return QString::fromStdString(m_name); }
    void setPersonName(const QString &name);
    QString name() const { return QString::fromStdString(resolvedName()); }
    QString goal() const { return m_goal; }
    void setGoal(const QString &goal);
    KivDraftEngine *engine() const { return m_engine; }

    QString title() const;
    QString firstName() const;
    QString groupName() const { return m_groupName; }
    QString groupAccent() const { return m_groupAccent; }
    QString voiceDescription() const { return m_voice; }
    QString comparedLine() const { return m_compared; }
    QString appliedLine() const;
    QVariantList openWork() const { return m_openWork; }
    QVariantList recentMessages() const { return m_recent; }

    QString generateLabel() const;
    QString caption() const;
    bool placeholderVisible() const;
    bool learning() const;
    QString notice() const;
    bool openFailed() const { return m_openFailed; }
    bool canAct() const;
    bool copied() const { return m_copied; }

    // The sheet appeared: drafts at once when there is no text yet.
    Q_INVOKABLE void appear();
    // Generate, Regenerate and Return in the goal field: a new draft for the goal as typed.
    Q_INVOKABLE void generate();
    // Puts the draft on the clipboard as plain text.
    Q_INVOKABLE void copy();
    // Files the user's edit (the state keeps only a real one), then hands the draft to Messages.
    // True when something took it (the sheet closes); false leaves the sheet, and the edit, open.
    Q_INVOKABLE bool openInMessages();
    // The sheet is going away: nothing of a running draft arrives after this.
    Q_INVOKABLE void close();

    // The sentence about the user's writing to this person.
    static std::string voiceSentence(const std::string &firstName, std::optional<std::int64_t> averageLength,
                                     std::optional<double> emojiRate);
    // The first space-separated word of the name, or the whole name when it has none.
    static std::string firstWord(const std::string &name);
    // Line feeds and runs of white space as single spaces, none at either end.
    static QString collapsed(const std::string &text);

  signals:
    void relationshipChanged();
    void goalChanged();
    void evidenceChanged();
    void viewChanged();
    void appliedChanged();

  private:
    std::string resolvedName() const;
    // What the side panel calls the person: the first word of their name, or a nameless name whole.
    std::string shortName() const;
    KivAppState::Relationship relationship() const;
    std::optional<brevane::KivDraftComposer::Context> context() const;
    void refreshEvidence();

    QPointer<KivAppState> m_state;
    std::string m_handleID;
    std::string m_name;
    QString m_goal;
    bool m_copied = false;
    bool m_openFailed = false;
    // The goal, proposal and edit last filed: another click when nothing opened files it once.
    std::optional<std::array<std::string, 3>> m_filed;
    KivDraftEngine *m_engine; // owned (child)

    QString m_groupName;
    QString m_groupAccent;
    QString m_voice;
    QString m_compared;
    std::size_t m_learnedEdits = 0;
    QVariantList m_openWork;
    QVariantList m_recent;
};
