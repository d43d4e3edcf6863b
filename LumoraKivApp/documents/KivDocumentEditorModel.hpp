#pragma once
// The document editor's view state and actions: the edited title and body, saved by themselves
// 0.8 s after the last change and at once by every action that hands the document on (Done,
// Copy, Share, export, asking the agent, choosing another document); the meta line; Copy's
// 1.6 s "Copied"; the agent bar; delete. Choosing another document (a new documentID) flushes
// the edits to the document they belong to, then starts fresh view state.
//
// A save the store reports as failed keeps the text and sets saveError, and the state keeps the
// edit among its unsaved changes: Save again writes it, the quit asks about it, and opening the
// document again shows it. A Markdown or PDF file
// the user chose that is not a regular file (a folder, a pipe, a device, a link to one) is
// refused before it is opened, and that refusal, like a file that could not be written (with its
// cause: a full disk, a folder that refuses writes), is told in fileNotice, as is a file written.
// A file is written whole or not at all: an earlier one stays as it was when a write fails. The version the
// editor's own flush produced is remembered, so only another version (the agent's rewrite) clears askedAgent.
//
// Main thread. Borrows the state (set from QML) and, through it, the agent engine.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/intelligence/KivDocument.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

class KivRelationshipAgentEngine;

class KivDocumentEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QString documentID READ documentID WRITE setDocumentID NOTIFY documentChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY bodyChanged)
    // The rendered body; `glyphColor` tints its bullets and dividers.
    Q_PROPERTY(QString glyphColor READ glyphColor WRITE setGlyphColor NOTIFY bodyChanged)
    Q_PROPERTY(QString bodyHtml READ bodyHtml NOTIFY bodyChanged)
    // Whether the raw body wraps anywhere rather than between words: while it holds a stretch
    // without white space as long as the renderer's break bound, which Qt would lay out in time
    // quadratic in its length. The text itself is never touched, so nothing reaches the file.
    Q_PROPERTY(bool bodyWrapsAnywhere READ bodyWrapsAnywhere NOTIFY bodyWrapChanged)
    Q_PROPERTY(QString metaLine READ metaLine NOTIFY documentChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY documentChanged)
    Q_PROPERTY(bool editingBody READ editingBody NOTIFY editingBodyChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(bool savePending READ savePending NOTIFY savePendingChanged)
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    // What became of the last Save as Markdown or Export as PDF; empty before either.
    Q_PROPERTY(QString fileNotice READ fileNotice NOTIFY fileNoticeChanged)
    Q_PROPERTY(bool fileNoticeFailed READ fileNoticeFailed NOTIFY fileNoticeChanged)
    Q_PROPERTY(QString agentAsk READ agentAsk WRITE setAgentAsk NOTIFY agentChanged)
    Q_PROPERTY(bool askedAgent READ askedAgent NOTIFY agentChanged)
    Q_PROPERTY(bool thinking READ thinking NOTIFY agentChanged)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY agentChanged)
    Q_PROPERTY(bool showsSend READ showsSend NOTIFY agentChanged)

  public:
    static constexpr int kSaveDelayMs = 800;
    static constexpr int kCopiedMs = 1600;
    static constexpr const char *kSaveFailed =
        "Couldn\u2019t save this document \u2014 your text is still here.";

    explicit KivDocumentEditorModel(QObject *parent = nullptr);
    ~KivDocumentEditorModel() override;

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString documentID() const { return QString::fromStdString(m_document.id); }
    void setDocumentID(const QString &id);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString body() const { return m_body; }
    void setBody(const QString &body);
    QString glyphColor() const { return m_glyphColor; }
    void setGlyphColor(const QString &color);
    QString bodyHtml() const;
    bool bodyWrapsAnywhere() const { return m_bodyWrapsAnywhere; }
    QString metaLine() const;
    QString deleteMessage() const;
    bool editingBody() const { return m_editingBody; }
    bool copied() const { return m_copied; }
    bool savePending() const { return m_saveTimer.isActive(); }
    QString saveError() const { return m_saveError; }
    QString fileNotice() const { return m_fileNotice; }
    bool fileNoticeFailed() const { return m_fileNoticeFailed; }
    QString agentAsk() const { return m_agentAsk; }
    void setAgentAsk(const QString &text);
    bool askedAgent() const { return m_askedAgent; }
    bool thinking() const;
    bool showsProgress() const { return thinking() && m_askedAgent; }
    bool showsSend() const;
    // The stored version the editor shows (empty id when none).
    const brevane::KivDocument &document() const { return m_document; }

    // Saves pending edits now.
    Q_INVOKABLE void flush();
    // Edit switches to the raw text; Done saves and switches back.
    Q_INVOKABLE void toggleEditing();
    // Saves, then puts the body (not the title) on the clipboard.
    Q_INVOKABLE void copy();
    // Saves, then opens a new mail with the body.
    Q_INVOKABLE void emailBody();
    // Saves, then writes the body to a local file; false when it was refused (a path that is
    // not a regular file) or could not be written. Either way fileNotice says what happened.
    Q_INVOKABLE bool saveMarkdown(const QUrl &file);
    // Saves, then prints the title and body to a local PDF file; as saveMarkdown.
    Q_INVOKABLE bool exportPdf(const QUrl &file);
    // The file a save dialog proposes in `folder`: the title made safe as a name, plus `suffix`.
    Q_INVOKABLE QUrl proposedFile(const QUrl &folder, const QString &suffix) const;
    // The folder a save dialog opens in: the one last written to while it still exists, else the
    // user's documents folder (XDG), else home; never the working folder.
    Q_INVOKABLE QUrl startFolder() const;
    Q_INVOKABLE void sendToAgent();
    // Drops pending edits unsaved and removes the document.
    Q_INVOKABLE void deleteDocument();

  signals:
    void appStateChanged();
    void documentChanged();
    void titleChanged();
    void bodyChanged();
    void bodyWrapChanged();
    void editingBodyChanged();
    void copiedChanged();
    void savePendingChanged();
    void saveErrorChanged();
    void fileNoticeChanged();
    void agentChanged();

  private:
    void persist();
    // This document's version the state keeps unsaved (the editor's or the agent's).
    std::optional<KivAppState::DraftedDocument> keptEdit() const;
    void unsavedChanged();
    void scheduleSave();
    void stopSaveTimer();
    void documentListChanged();
    // The stored version's title and body into the fields, without a save of their own.
    void showStored();
    void setSaveError(const QString &text);
    // m_body changed: what follows it, then bodyChanged.
    void bodyEdited();
    // The words of one kind of file the user chooses: refused, written, failed.
    struct FileWords {
        const char *notDone;
        const char *done;
        const char *failed;
    };
    // Writes the chosen file through `write` (whole or not at all) and tells what became of it.
    bool writeChosenFile(const QUrl &file, const FileWords &words,
                         const std::function<void(const std::string &path)> &write);
    void noteFile(const QString &notice, bool failed = true);
    void setAskedAgent(bool asked);
    KivRelationshipAgentEngine *engine() const;
    std::optional<brevane::KivDocument> listed(const std::string &id) const;

    QPointer<KivAppState> m_state;
    QMetaObject::Connection m_engineConnection;
    brevane::KivDocument m_document; // the stored version last seen in the list; id empty: none
    // The version the editor's own last save produced; a list carrying it is no news.
    std::optional<brevane::KivDocument> m_ownVersion;
    QString m_title;
    QString m_body;
    bool m_bodyWrapsAnywhere = false; // follows m_body
    QString m_glyphColor = QStringLiteral("#8a8a8a");
    bool m_editingBody = false;
    bool m_copied = false;
    QString m_saveError;
    QString m_fileNotice;
    bool m_fileNoticeFailed = false;
    QString m_lastFolder; // of the last file written; empty: none yet
    QString m_agentAsk;
    bool m_askedAgent = false;
    QTimer m_saveTimer; // active iff an edit waits to be saved
    QTimer m_copiedTimer;
};
