/*
 * Feeds a list from a snapshot of the state's documents, taken whole at each list change, and
 * tracks which listed document is open. The state's signals drive it: a changed list resets the
 * rows, a changed selection refreshes their marks, and both then settle the open document again. A
 * click goes the other way, into the state, and the selected mark is read from there, so no row
 * holds a mark of its own.
 */
#include "LumoraKivApp/documents/KivDocumentsModel.hpp"

#include "LumoraKivApp/support/KivBidi.hpp"
#include "LumoraKivApp/support/KivRelativeDate.hpp"

#include <algorithm>

KivDocumentsModel::KivDocumentsModel(QObject *parent) : QAbstractListModel(parent) {}

void KivDocumentsModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    // Without this the former state's signals would go on reloading the rows from the new one.
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        connect(m_state, &KivAppState::documentListChanged, this, &KivDocumentsModel::reload);
        connect(m_state, &KivAppState::selectedDocumentIDChanged, this, &KivDocumentsModel::selectionChanged);
        connect(m_state, &KivAppState::unsavedChanged, this, &KivDocumentsModel::unsavedChanged);
    }
    reload();
    emit appStateChanged();
}

void KivDocumentsModel::reload() {
    beginResetModel();
    m_rows = m_state ? m_state->documentList() : std::vector<brevane::KivDocument>{};
    endResetModel();
    emit rowsChanged();
    // Runs after the new rows are in, because the open document must be one of them: a selected
    // document that left the list closes here.
    updateOpenDocument();
}

QString KivDocumentsModel::unsavedNotice() const {
    if (!m_state) return {};
    // The count is tested first, so the later cases may speak of the single front entry: three
    // kept entries give "3 drafted documents…", whatever they are.
    const auto &kept = m_state->unsavedDocuments();
    if (kept.empty()) return {};
    if (kept.size() > 1)
        return QStringLiteral("%1 drafted documents couldn't be saved yet.").arg(kept.size());
    if (!kept.front().documentID) return QStringLiteral("A drafted document couldn't be saved yet.");
    if (kept.front().editedByUser)
        return QStringLiteral("Your edit of \u201c%1\u201d couldn't be saved yet.")
            .arg(QString::fromStdString(lumora::bidi::isolated(kept.front().title)));
    return QStringLiteral("The new version of \u201c%1\u201d couldn't be saved yet.")
        .arg(QString::fromStdString(lumora::bidi::isolated(kept.front().title)));
}

void KivDocumentsModel::saveUnsaved() {
    if (m_state) m_state->saveUnsavedChanges();
}

void KivDocumentsModel::selectionChanged() {
    // Which row was selected before isn't known, so the whole range is refreshed: rows 0 to 2 for
    // three documents. An empty list has no last row to name.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1), {SelectedRole});
    updateOpenDocument();
}

void KivDocumentsModel::updateOpenDocument() {
    std::string id;
    if (m_state && m_state->selectedDocumentID()) {
        const auto &selected = *m_state->selectedDocumentID();
        if (std::any_of(m_rows.begin(), m_rows.end(), [&](const auto &d) { return d.id == selected; }))
            id = selected;
    }
    // A reload that leaves the same document open stays silent, so the editor pane isn't told to
    // change.
    if (id == m_openID) return;
    m_openID = std::move(id);
    emit openDocumentChanged();
}

int KivDocumentsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant KivDocumentsModel::data(const QModelIndex &index, int role) const {
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const auto &document = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case DocumentIDRole:
        return QString::fromStdString(document.id);
    case TitleRole:
        return QString::fromStdString(document.title);
    case SubtitleRole:
        // Computed at each draw, so the relative date is fresh whenever the list redraws.
        return QString::fromStdString(subtitle(document, m_state ? m_state->now() : brevane::Date()));
    case SelectedRole:
        // An absent selection equals no id, so then no row is marked.
        return m_state && m_state->selectedDocumentID() == document.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> KivDocumentsModel::roleNames() const {
    return {{DocumentIDRole, "documentID"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {SelectedRole, "selected"}};
}

void KivDocumentsModel::select(const QString &id) {
    if (m_state) m_state->setSelectedDocumentID(id.toStdString());
}

std::string KivDocumentsModel::subtitle(const brevane::KivDocument &document, brevane::Date now) {
    std::string out;
    if (document.personName && !document.personName->empty())
        out = lumora::bidi::isolated(*document.personName) + " \u00b7 ";
    return out + lumora::KivRelativeDate::text(document.updatedAt, now);
}
