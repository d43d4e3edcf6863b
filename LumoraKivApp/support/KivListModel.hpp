#pragma once
// The base of the application's list models: one column of rows whose roles are numbered from
// Qt::UserRole, plus the `loading` and `errorText` every list page shows.
//
// A subclass keeps its rows as core values, wraps every change in begin/end...Rows or
// begin/endResetModel, and answers rowTotal(), dataAt() and roleNames(). Background work goes
// through load(), which runs on the model's own KivWorker and reports its failure in errorText.
// Lives on the main thread.
#include "LumoraKivApp/support/KivErrorText.hpp"
#include "LumoraKivApp/support/KivSyncedRows.hpp"
#include "LumoraKivApp/support/KivWorker.hpp"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QString>

#include <exception>
#include <utility>

class KivListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

  public:
    explicit KivListModel(QObject *parent = nullptr);

    // No rows under a valid parent: a list has one level.
    int rowCount(const QModelIndex &parent = QModelIndex()) const final;
    // Checks the index; roles below Qt::UserRole have no data.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const final;
    // Every role the subclass answers in dataAt(), each at Qt::UserRole or above.
    QHash<int, QByteArray> roleNames() const override = 0;

    bool loading() const { return m_loading; }
    // Empty when the last load succeeded or none failed yet.
    const QString &errorText() const { return m_errorText; }

  signals:
    void loadingChanged();
    void errorTextChanged();

  protected:
    virtual int rowTotal() const = 0;
    // `row` is in range; `role` is one of roleNames() or another role >= Qt::UserRole.
    virtual QVariant dataAt(int row, int role) const = 0;

    // Each notifies only when the value changes.
    void setLoading(bool loading);
    void setErrorText(const QString &text);

    // Clears errorText, sets loading and runs `work` (see KivWorker) in place of any load still
    // running. `apply(result)` then runs on the model's thread; a failure of the work or of apply
    // becomes errorText. loading ends either way, unless a later load or cancelLoad() came first.
    template <class Work, class Apply> void load(Work work, Apply apply);
    // Drops the running load's result and asks it to stop; loading ends now.
    void cancelLoad();
    // This model's row notifications, for KivSyncedRows::sync().
    lumora::KivRowSignals rowSignals();

  private:
    bool m_loading = false;
    QString m_errorText;
    lumora::KivWorker m_worker{this};
};

template <class Work, class Apply> void KivListModel::load(Work work, Apply apply) {
    setErrorText(QString());
    setLoading(true);
    m_worker.start(
        std::move(work),
        [this, apply = std::move(apply)](auto &&...result) mutable {
            try {
                apply(std::forward<decltype(result)>(result)...);
            } catch (...) {
                setErrorText(lumora::KivErrorText::describe(std::current_exception()));
            }
            setLoading(false);
        },
        [this](const std::exception_ptr &error) {
            setErrorText(lumora::KivErrorText::describe(error));
            setLoading(false);
        });
}
