#pragma once
// The Documents page's list: the state's documentList in its own order (newest first) with each
// row's subtitle and selection, and which document the editor pane shows. The page keeps no
// data of its own: a row's click sets the state's selection; a selection that names no listed
// document opens nothing.
//
// Main thread. Borrows the state (set from QML).
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Date.hpp"
#include "Brevane/intelligence/KivDocument.hpp"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <string>

class KivDocumentsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY rowsChanged)
    // The selected document when it is listed, empty otherwise (the empty state shows).
    Q_PROPERTY(QString openDocumentID READ openDocumentID NOTIFY openDocumentChanged)
    // Drafted documents or rewrites the folder refused, kept to save again; empty when none.
    Q_PROPERTY(QString unsavedNotice READ unsavedNotice NOTIFY unsavedChanged)

  public:
    enum Role { DocumentIDRole = Qt::UserRole + 1, TitleRole, SubtitleRole, SelectedRole };
    Q_ENUM(Role)

    explicit KivDocumentsModel(QObject *parent = nullptr);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    bool isEmpty() const { return m_rows.empty(); }
    QString openDocumentID() const { return QString::fromStdString(m_openID); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void select(const QString &id);
    QString unsavedNotice() const;
    // Save again: the kept drafts and every other kept change; a refusal shows its sentence again.
    Q_INVOKABLE void saveUnsaved();

    // The person's name when there is one, then the update relative to now, joined by " · ".
    static std::string subtitle(const brevane::KivDocument &document, brevane::Date now);

  signals:
    void appStateChanged();
    void rowsChanged();
    void openDocumentChanged();
    void unsavedChanged();

  private:
    void reload();
    void selectionChanged();
    void updateOpenDocument();

    QPointer<KivAppState> m_state;
    std::vector<brevane::KivDocument> m_rows; // the state's list at the last reload
    std::string m_openID;                     // empty when the editor pane shows the empty state
};
