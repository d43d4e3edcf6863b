#include "LumoraKivApp/documents/KivDocumentEditorModel.hpp"

#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"
#include "LumoraKivApp/desk/KivInlineMarkdown.hpp"
#include "LumoraKivApp/documents/KivDocumentPDF.hpp"
#include "LumoraKivApp/documents/KivMarkdownRichText.hpp"
#include "LumoraKivApp/state/KivCoreNeighbours.hpp"
#include "LumoraKivApp/support/KivBidi.hpp"
#include "LumoraKivApp/support/KivDates.hpp"
#include "LumoraKivApp/support/KivStartFolder.hpp"

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Text.hpp"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string_view>

namespace {

QString qs(const std::string &text) { return QString::fromStdString(text); }

// Only spaces and tabs count as empty here, so a request of line breaks shows the button.
bool blankOfSpacesAndTabs(const QString &text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

// The sentence that refuses a chosen file before it is opened; empty when it may be written.
QString refusal(const QString &path, const char *notDone) {
    try {
        if (const auto kind = brevane::files::unwritableKind(path.toStdString()))
            return QStringLiteral("%1: %2 is %3, not a regular file. Choose another file.")
                .arg(QString::fromUtf8(notDone), path, QString::fromStdString(*kind));
    } catch (const brevane::FileError &error) {
        return QStringLiteral("%1: %2").arg(QString::fromUtf8(notDone), QString::fromUtf8(error.what()));
    }
    return {};
}

// The file's name as the notice shows it.
QString shownName(const QUrl &file) {
    return file.fileName().isEmpty() ? file.toDisplayString() : file.fileName();
}

// Why a chosen file could not be written, in the words of a notice: the cause the system gave,
// and what the user can do about it.
QString writeFailure(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full. Free some space, or choose another place");
    case EFBIG:
        return QStringLiteral("the file is too large for that disk. Choose another place");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("you can\u2019t write there. Choose another place");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("that folder doesn\u2019t exist. Choose another place");
    default:
        return QStringLiteral("check that the folder exists and you can write to it");
    }
}

constexpr const char *kMarkdownNotDone = "Not saved";
constexpr const char *kPdfNotDone = "Not exported";

} // namespace

KivDocumentEditorModel::KivDocumentEditorModel(QObject *parent) : QObject(parent) {
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] {
        emit savePendingChanged();
        persist();
    });
    m_copiedTimer.setSingleShot(true);
    m_copiedTimer.setInterval(kCopiedMs);
    connect(&m_copiedTimer, &QTimer::timeout, this, [this] {
        m_copied = false;
        emit copiedChanged();
    });
}

// Leaving the screen saves what is pending, like choosing another document.
KivDocumentEditorModel::~KivDocumentEditorModel() {
    if (m_saveTimer.isActive()) {
        m_saveTimer.stop();
        persist();
    }
}

void KivDocumentEditorModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    flush();
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    disconnect(m_engineConnection);
    m_state = state;
    if (m_state) {
        connect(m_state, &KivAppState::documentListChanged, this,
                &KivDocumentEditorModel::documentListChanged);
        connect(m_state, &KivAppState::unsavedChanged, this, &KivDocumentEditorModel::unsavedChanged);
        if (auto *agent = engine())
            m_engineConnection = connect(agent, &KivRelationshipAgentEngine::progressChanged, this,
                                         &KivDocumentEditorModel::agentChanged);
    }
    emit appStateChanged();
    emit agentChanged();
}

void KivDocumentEditorModel::setDocumentID(const QString &id) {
    if (id.toStdString() == m_document.id) return;
    flush();
    // A save that failed keeps this document open with its text and the failure shown: switching
    // now would drop the edit without a word.
    if (!m_saveError.isEmpty() && !m_document.id.empty() && listed(m_document.id)) {
        if (m_state) m_state->setSelectedDocumentID(m_document.id);
        emit documentChanged();
        return;
    }
    // A fresh editor: the document's fields and every piece of view state from the start.
    m_document = listed(id.toStdString()).value_or(brevane::KivDocument{});
    m_ownVersion.reset();
    m_copiedTimer.stop();
    m_copied = false;
    m_editingBody = false;
    m_agentAsk.clear();
    m_askedAgent = false;
    setSaveError(keptEdit() ? QString::fromUtf8(kSaveFailed) : QString());
    m_fileNotice.clear();
    m_fileNoticeFailed = false;
    emit fileNoticeChanged();
    showStored();
    emit documentChanged();
    emit copiedChanged();
    emit editingBodyChanged();
    emit agentChanged();
}

void KivDocumentEditorModel::setTitle(const QString &title) {
    if (title == m_title) return;
    m_title = title;
    emit titleChanged();
    scheduleSave();
}

void KivDocumentEditorModel::setBody(const QString &body) {
    if (body == m_body) return;
    m_body = body;
    bodyEdited();
    scheduleSave();
}

void KivDocumentEditorModel::setGlyphColor(const QString &color) {
    if (color == m_glyphColor) return;
    m_glyphColor = color;
    emit bodyChanged();
}

QString KivDocumentEditorModel::bodyHtml() const {
    return qs(lumora::KivMarkdownRichText::html(m_body.toStdString(), m_glyphColor.toStdString()));
}

QString KivDocumentEditorModel::metaLine() const {
    if (m_document.id.empty()) return {};
    std::string line;
    if (m_document.personName && !m_document.personName->empty())
        line = "For " + lumora::bidi::isolated(*m_document.personName) + " \u00b7 ";
    using Style = lumora::KivDates::Style;
    line +=
        "Drafted " + lumora::KivDates::formatStyle(m_document.createdAt, Style::mediumDate, Style::shortTime);
    if (m_document.editedByUser) line += " \u00b7 Edited by you";
    return qs(line);
}

QString KivDocumentEditorModel::deleteMessage() const {
    return qs("\u201c" + m_document.title + "\u201d will be removed. This can't be undone.");
}

void KivDocumentEditorModel::setAgentAsk(const QString &text) {
    if (text == m_agentAsk) return;
    m_agentAsk = text;
    emit agentChanged();
}

bool KivDocumentEditorModel::thinking() const {
    const auto *agent = engine();
    return agent && agent->thinking();
}

bool KivDocumentEditorModel::showsSend() const { return !blankOfSpacesAndTabs(m_agentAsk); }

void KivDocumentEditorModel::scheduleSave() {
    const bool wasPending = m_saveTimer.isActive();
    m_saveTimer.start();
    if (!wasPending) emit savePendingChanged();
}

void KivDocumentEditorModel::stopSaveTimer() {
    if (!m_saveTimer.isActive()) return;
    m_saveTimer.stop();
    emit savePendingChanged();
}

void KivDocumentEditorModel::flush() {
    stopSaveTimer();
    persist();
}

void KivDocumentEditorModel::persist() {
    if (!m_state || m_document.id.empty()) return;
    const std::string title = m_title.toStdString();
    const std::string body = m_body.toStdString();
    // A kept edit is what the fields show: every flush tries it again.
    if (title == m_document.title && body == m_document.body && !keptEdit()) return;
    auto *adapter = dynamic_cast<lumora::KivDocumentStoreAdapter *>(&m_state->documents());
    try {
        if (!adapter) throw brevane::KivDocumentWriteError("this store keeps no edits");
        // None when the store no longer holds the id (deleted): nothing is written.
        if (auto updated = adapter->store().update(m_document.id, title, body, true, m_state->now()))
            m_ownVersion = std::move(*updated);
        // What was kept of this document is older than what was just written.
        m_state->takeKeptRewrite(m_document.id);
        setSaveError({});
    } catch (const std::exception &) {
        // The text stays in the fields, and the state keeps it among the changes Save again and the
        // quit look after, so closing the editor loses nothing.
        if (adapter)
            m_state->keepUnsavedEdit({title, body, m_document.personName, m_document.handleID,
                                      m_document.sourceItemID, m_document.id, true});
        setSaveError(QString::fromUtf8(kSaveFailed));
    }
    m_state->setDocumentList(m_state->documents().list());
}

std::optional<KivAppState::DraftedDocument> KivDocumentEditorModel::keptEdit() const {
    if (!m_state || m_document.id.empty()) return std::nullopt;
    for (const auto &kept : m_state->unsavedDocuments())
        if (kept.documentID == m_document.id) return kept;
    return std::nullopt;
}

void KivDocumentEditorModel::unsavedChanged() {
    // Save again wrote what this editor kept.
    if (!m_saveError.isEmpty() && !keptEdit() && !m_saveTimer.isActive()) setSaveError({});
}

std::optional<brevane::KivDocument> KivDocumentEditorModel::listed(const std::string &id) const {
    if (!m_state || id.empty()) return std::nullopt;
    const auto &list = m_state->documentList();
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto &d) { return d.id == id; });
    if (found == list.end()) return std::nullopt;
    return *found;
}

void KivDocumentEditorModel::documentListChanged() {
    const auto version = listed(m_document.id);
    if (!version || *version == m_document) return;
    m_document = *version;
    emit documentChanged();
    if (m_ownVersion && *version == *m_ownVersion) {
        // Our own save: the fields take the stored (normalised) title unless the user typed on.
        if (!m_saveTimer.isActive()) showStored();
        return;
    }
    // Someone else's version: the user's unsaved typing wins unless they asked the agent.
    if (m_saveTimer.isActive() && !m_askedAgent) return;
    stopSaveTimer();
    showStored();
    setAskedAgent(false);
}

void KivDocumentEditorModel::showStored() {
    // A version kept unsaved is newer than the stored one.
    const auto kept = keptEdit();
    const QString title = qs(kept ? kept->title : m_document.title);
    const QString body = qs(kept ? kept->body : m_document.body);
    if (title != m_title) {
        m_title = title;
        emit titleChanged();
    }
    if (body != m_body) {
        m_body = body;
        bodyEdited();
    }
}

// The raw editor must never hold a long stretch while it wraps between words, even for the
// moment between two signals: it wraps anywhere before it takes such a text, and goes back to
// wrapping between words only once it holds the new text.
void KivDocumentEditorModel::bodyEdited() {
    const bool anywhere = lumora::KivInlineMarkdown::BreakOpportunities::needed(m_body.toStdString());
    const bool turnsOn = anywhere && !m_bodyWrapsAnywhere;
    const bool turnsOff = !anywhere && m_bodyWrapsAnywhere;
    m_bodyWrapsAnywhere = anywhere;
    if (turnsOn) emit bodyWrapChanged();
    emit bodyChanged();
    if (turnsOff) emit bodyWrapChanged();
}

void KivDocumentEditorModel::setSaveError(const QString &text) {
    if (text == m_saveError) return;
    m_saveError = text;
    emit saveErrorChanged();
}

void KivDocumentEditorModel::setAskedAgent(bool asked) {
    if (asked == m_askedAgent) return;
    m_askedAgent = asked;
    emit agentChanged();
}

void KivDocumentEditorModel::toggleEditing() {
    if (m_editingBody) flush();
    m_editingBody = !m_editingBody;
    emit editingBodyChanged();
}

void KivDocumentEditorModel::copy() {
    flush();
    QGuiApplication::clipboard()->setText(m_body);
    // A second press within the 1.6 s does not extend them.
    if (m_copiedTimer.isActive()) return;
    m_copied = true;
    emit copiedChanged();
    m_copiedTimer.start();
}

void KivDocumentEditorModel::emailBody() {
    flush();
    if (m_state && m_state->openLink)
        m_state->openLink("mailto:?body=" + QUrl::toPercentEncoding(m_body).toStdString());
}

bool KivDocumentEditorModel::saveMarkdown(const QUrl &file) {
    flush();
    const QByteArray body = m_body.toUtf8();
    return writeChosenFile(
        file, {kMarkdownNotDone, "Saved", "Couldn\u2019t save"}, [&body](const std::string &path) {
            brevane::files::writeAtomicOutput(
                path, std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                brevane::files::OutputAccess::document);
        });
}

bool KivDocumentEditorModel::exportPdf(const QUrl &file) {
    flush();
    return writeChosenFile(file, {kPdfNotDone, "Exported", "Couldn\u2019t export"},
                           [this](const std::string &path) {
                               lumora::KivDocumentPDF::write(m_title, m_body, QString::fromStdString(path));
                           });
}

bool KivDocumentEditorModel::writeChosenFile(const QUrl &file, const FileWords &words,
                                             const std::function<void(const std::string &)> &write) {
    if (!file.isLocalFile()) {
        noteFile(QStringLiteral("%1 \u201c%2\u201d: choose a folder on this computer.")
                     .arg(QString::fromUtf8(words.failed), shownName(file)));
        return false;
    }
    const QString path = file.toLocalFile();
    QString refused = refusal(path, words.notDone);
    if (!refused.isEmpty()) {
        noteFile(refused);
        return false;
    }
    try {
        write(path.toStdString());
    } catch (const brevane::FileError &error) {
        // Something put at the path meanwhile is told as the refusal it is.
        refused = refusal(path, words.notDone);
        noteFile(!refused.isEmpty() ? refused
                                    : QStringLiteral("%1 \u201c%2\u201d: %3.")
                                          .arg(QString::fromUtf8(words.failed), shownName(file),
                                               writeFailure(error.error())));
        return false;
    }
    m_lastFolder = QFileInfo(path).absolutePath();
    noteFile(QStringLiteral("%1 \u201c%2\u201d.").arg(QString::fromUtf8(words.done), shownName(file)), false);
    return true;
}

void KivDocumentEditorModel::noteFile(const QString &notice, bool failed) {
    m_fileNotice = notice;
    m_fileNoticeFailed = failed;
    emit fileNoticeChanged();
}

QUrl KivDocumentEditorModel::proposedFile(const QUrl &folder, const QString &suffix) const {
    QUrl url = folder;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + lumora::KivDocumentPDF::proposedName(m_title) + suffix);
    return url;
}

QUrl KivDocumentEditorModel::startFolder() const { return lumora::startFolder(m_lastFolder); }

void KivDocumentEditorModel::sendToAgent() {
    const std::string request = brevane::text::trim(m_agentAsk.toStdString());
    if (request.empty() || thinking() || !m_state) return;
    flush();
    m_askedAgent = true;
    m_agentAsk.clear();
    emit agentChanged();
    const std::string title = m_title.toStdString();
    const auto prompt = brevane::text::Line::compose(
        "Update the document “{}” (id {}) with save_document (pass its documentID): {}",
        {brevane::text::Outside{title}, brevane::text::Ours{m_document.id},
         brevane::text::UserWords{request}});
    // The typed request is the user's words; the title and id around it are data.
    if (auto *agent = engine())
        agent->begin(prompt, KivRelationshipAgentEngine::Surface::panel, request);
    else if (auto *service = m_state->agentEngine())
        service->begin(prompt);
}

void KivDocumentEditorModel::deleteDocument() {
    stopSaveTimer();
    if (m_state && !m_document.id.empty()) m_state->deleteDocument(m_document.id);
}

KivRelationshipAgentEngine *KivDocumentEditorModel::engine() const {
    return m_state ? dynamic_cast<KivRelationshipAgentEngine *>(m_state->agentEngine()) : nullptr;
}
