#include "LumoraKivApp/support/KivListModel.hpp"

KivListModel::KivListModel(QObject *parent) : QAbstractListModel(parent) {}

int KivListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rowTotal(); }

QVariant KivListModel::data(const QModelIndex &index, int role) const {
    // Views and proxies only ask for indexes of this model's rows.
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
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
