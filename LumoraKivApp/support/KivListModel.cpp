/*
 * Answers Qt's model calls for a flat list from the subclass's rowTotal() and dataAt(), and holds
 * the loading state, error text and row notifications that subclasses share.
 */
#include "LumoraKivApp/support/KivListModel.hpp"

KivListModel::KivListModel(QObject *parent) : QAbstractListModel(parent) {}

int KivListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rowTotal(); }

QVariant KivListModel::data(const QModelIndex &index, int role) const {
    // Views and proxies only ask for indexes of this model's rows.
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    // Built-in roles such as Qt::DisplayRole lie below Qt::UserRole, so dataAt() never sees them.
    if (!index.isValid() || role < Qt::UserRole) return {};
    return dataAt(index.row(), role);
}

void KivListModel::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    emit loadingChanged();
}

void KivListModel::setErrorText(const QString &text) {
    if (m_errorText == text) return;
    m_errorText = text;
    emit errorTextChanged();
}

void KivListModel::cancelLoad() {
    m_worker.stop();
    setLoading(false);
}

lumora::KivRowSignals KivListModel::rowSignals() {
    // The initialisers follow the field order of KivRowSignals; several have the same signature,
    // so a swapped pair would still compile.
    return {[this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); },
            [this] { endRemoveRows(); },
            [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); },
            [this] { endInsertRows(); },
            [this](int from, int before) {
                // beginMoveRows() refuses a `before` equal to from or from + 1, as the row would
                // not move.
                const bool valid = beginMoveRows(QModelIndex(), from, from, QModelIndex(), before);
                Q_ASSERT(valid); // the sync never asks for a move onto itself
                Q_UNUSED(valid);
            },
            [this] { endMoveRows(); },
            [this](int first, int last) { emit dataChanged(index(first), index(last)); }};
}
